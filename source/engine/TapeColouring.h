#pragma once

#include "AllpassLine.h"
#include "EngineMath.h"
#include "EngineSettings.h"
#include "GrainCloud.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace vorlune
{
// The tape's colour on the cloud: wow, flutter and drift bend the grains' speed, random
// dropouts dip the level, and the wet signal runs through the blur diffuser, the age low-pass
// and a high-pass. Its haze feedback, limited to a ceiling, goes back into the capture.
class TapeColouring
{
public:
    static constexpr int kDiffuserStages = 4;

    void prepare (float sampleRateHz);
    // Once per block; `tapeAmount` is the tape switch's glide at the start of the block.
    void update (const EngineSettings& settings, float tapeAmount) noexcept;

    // Samples from now to the next at which the drift or the dropouts draw, that one included.
    int samplesToDraw() const noexcept { return std::max (1, std::min (driftCountdown, dropCountdown)); }
    // Moves wow, flutter and drift on over samples [from, from + count) of a stretch. The drift
    // takes its random draws here, in their order among the cloud's and the dropouts'.
    void advanceModulators (int from, int count, std::uint32_t& randomState) noexcept;
    // The modulation of a stretch's first `count` samples from their phases and drift, with the
    // tape switch's glide at each: the signals for the direct path and the speed ratio for the
    // grains. Returns the largest ratio. The sines are the phasors' (within a unit in the last
    // place of the exact ones).
    double modulate (const float* tapeAmount, int count, float* wowSignals, float* flutterSignals, double* tapeRatios) noexcept;
    // Moves the dropouts on over `count` samples, with their random draws, and writes each
    // sample's gain.
    void runDropouts (float* gains, int count, std::uint32_t& randomState) noexcept;
    // Colours `count` wet pairs in place, with the tape switch's glide and the dropout gain of
    // each sample; writes each pair's peak and the limited feedback taken from it.
    void colour (StereoPair* wet, int count, const float* tapeAmount, const float* dropGains, float* peaks,
                 float* feedbackLeft, float* feedbackRight) noexcept;

    float getHaze() const noexcept { return block.haze; }
    double getTapeRatio() const noexcept { return tapeRatio; }
    float getWowSignal() const noexcept { return wowSignal; }
    float getFlutterSignal() const noexcept { return flutterSignal; }
    float getDropGain() const noexcept { return dropGain; }
    const float* getFeedback() const noexcept { return feedback; }
    float getAgeCoefficient() const noexcept { return block.ageCoefficient; }

private:
    // The work of `modulate` and `colour`.
    double modulateStretch (const float* tapeAmount, int count, float* wowSignals, float* flutterSignals,
                            double* tapeRatios) noexcept;
    void colourRun (StereoPair* wet, int count, const float* tapeAmount, const float* dropGains, float* peaks,
                    float* feedbackLeft, float* feedbackRight) noexcept;

    // Per-block constants.
    struct Block
    {
        float wowDepth = 0.0f;
        float flutterDepth = 0.0f;
        float wowStep = 0.0f;
        float flutterStep = 0.0f;
        float effectiveAge = 0.0f;
        float ageCoefficient = 1.0f;
        float highpassCoefficient = 0.0f;
        float haze = 0.0f;
        float blurMix = 0.0f;
        float allpassGain = 0.25f;
        float feedbackRelease = 0.0f;
    };

    static constexpr int kMaxRunSamples = GrainCloud::kMaxStretchSamples;
    static constexpr float kWowSpeedWander = 0.35f;

    float sampleRate = 44100.0f;
    // Per-rate constants, so the per-sample code only multiplies.
    float driftGlideStep = 0.0f;
    float dropGlideStep = 0.0f;
    int driftTargetSamples = 1;
    std::array<AllpassLine, 2 * kDiffuserStages> diffuser;
    StereoPair ageLowpass {};
    StereoPair highpass {};
    float feedback[2] {};
    std::array<std::array<float, kMaxRunSamples>, 2> diffused {};
    float feedbackEnvelope = 0.0f;
    float wowPhase = 0.0f, flutterPhase = 0.0f;
    PhaseSines phasors;
    bool phasorsStale = true;
    // The phases and drift at each sample of the stretch under way.
    float wowPhaseAt[kMaxRunSamples] {}, flutterPhaseAt[kMaxRunSamples] {}, driftAt[kMaxRunSamples] {};
    float drift = 0.0f, driftTarget = 0.0f;
    float dropGain = 1.0f, dropTarget = 1.0f;
    int driftCountdown = 0, dropCountdown = 0;
    Block block;
    // This sample's tape modulation.
    double tapeRatio = 1.0;
    float wowSignal = 0.0f;
    float flutterSignal = 0.0f;
};

} // namespace vorlune
