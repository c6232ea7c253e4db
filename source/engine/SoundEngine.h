#pragma once

#include "ChorusStage.h"
#include "CrushStage.h"
#include "DirectPath.h"
#include "EngineSettings.h"
#include "GrainCloud.h"
#include "TapeColouring.h"
#include "TapeStopStage.h"

#include <cstdint>

namespace vorlune
{
// The whole signal chain: grain cloud with its tape colouring, the direct path,
// cloud mix, chorus, bitcrusher, output level, tape stop and global bypass.
//
// Once input and output have been silent for longer than the longest recording the engine
// could replay, with the settings unchanged and nothing frozen or held, every buffer holds
// silence and the engine idles: silent blocks return silence without running the chain, and
// every state, control state included, stands still until the input or the settings change.
class SoundEngine
{
public:
    static constexpr int kMaxGrains = GrainCloud::kMaxGrains;

    void prepare (double sampleRateHz, int numOutputChannels);
    void process (float* const* channels, int numSamples, const EngineSettings& settings) noexcept;

    // Decaying peak of the cloud's coloured wet signal, scaled by the cloud mix.
    float wetLevel = 0.0f;

    bool isIdle() const noexcept { return idle; }
    // Tests and tools compare against an engine that always runs the whole chain.
    void allowIdle (bool allowed) noexcept { idleAllowed = allowed; }

    // Read-only views for tests and tools.
    double getReadHead() const noexcept { return cloud.getReadHead(); }
    std::int64_t getTotalWritten() const noexcept { return cloud.getTotalWritten(); }
    int getWritePosition() const noexcept { return cloud.getWritePosition(); }
    int getCaptureLength() const noexcept { return cloud.getCaptureLength(); }
    const std::array<Grain, kMaxGrains>& getGrains() const noexcept { return cloud.getGrains(); }
    const float* getFeedback() const noexcept { return tape.getFeedback(); }
    double getTapeRatio() const noexcept { return tape.getTapeRatio(); }
    float getTapeAmount() const noexcept { return tapeAmount; }
    float getAgeCoefficient() const noexcept { return tape.getAgeCoefficient(); }
    float getBypassAmount() const noexcept { return bypassAmount; }
    float getDirectAmount() const noexcept { return directAmount; }
    float getDropGain() const noexcept { return tape.getDropGain(); }

    // Moves every sample counter and absolute position forward as if the engine had already
    // run that long. Only for tests of long sessions; call it straight after prepare.
    void advanceCountersForTesting (std::int64_t samples) noexcept
    {
        cloud.advanceCountersForTesting (samples);
        directPath.advanceCountersForTesting (samples);
        tapeStopStage.advanceCountersForTesting (samples);
    }

private:
    // What one block glides toward, and how fast.
    struct Targets
    {
        float mix, gain, bypass, tape, direct;
        float k30, k60;
    };

    // Every sample's control values over one stretch, worked out before its sound.
    struct Stretch
    {
        static constexpr int kMaxSamples = GrainCloud::kMaxStretchSamples;

        float cloudMix[kMaxSamples], outputGain[kMaxSamples], bypassAmount[kMaxSamples];
        float tapeAmount[kMaxSamples], directAmount[kMaxSamples];
        double tapeRatio[kMaxSamples];
        float wowSignal[kMaxSamples], flutterSignal[kMaxSamples], dropGainBefore[kMaxSamples], dropGainAfter[kMaxSamples];
        StereoPair wet[kMaxSamples];
        float wetPeak[kMaxSamples];
        float directLeft[kMaxSamples], directRight[kMaxSamples];
        float outLeft[kMaxSamples], outRight[kMaxSamples];
        // Every sample's signals so far, or-ed together without their signs.
        std::uint32_t soundBits[kMaxSamples];
        float feedbackLeft[kMaxSamples], feedbackRight[kMaxSamples];
    };

    void render (float* left, float* right, int numSamples, const EngineSettings& settings) noexcept;
    // The settings as the section switches leave them, the targets, and every stage's per-block
    // values but the tape colouring's.
    void applySettings (const EngineSettings& settings) noexcept;
    void renderStretch (float* left, float* right, int numSamples) noexcept;
    bool mayIdle (const EngineSettings& settings) const noexcept;

    float sampleRate = 44100.0f;
    int numChannels = 2;
    float cloudMix = -1.0f;
    float outputGain = -1.0f;
    float tapeAmount = -1.0f;
    float bypassAmount = 0.0f;
    float directAmount = 0.0f;
    std::uint32_t randomState = 0x9E3779B9u;
    GrainCloud cloud;
    TapeColouring tape;
    DirectPath directPath;
    ChorusStage chorusStage;
    CrushStage crushStage;
    TapeStopStage tapeStopStage;
    Stretch stretch;

    // What the stages were last updated for.
    bool stagesUpdated = false;
    EngineSettings updatedSettings;
    EngineSettings effectiveSettings;
    float tapeUpdatedAt = 0.0f;
    Targets targets {};

    // Samples in a row in which input, output and the cloud were exactly silent, with the
    // settings unchanged.
    std::int64_t quietSamples = 0;
    std::int64_t idleAfterSamples = 0;
    EngineSettings lastSettings;
    bool idle = false;
    bool idleAllowed = true;
};
} // namespace vorlune
