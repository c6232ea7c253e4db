#pragma once

#include "AllpassLine.h"
#include "ChorusStage.h"
#include "CrushStage.h"
#include "DirectPath.h"
#include "EngineSettings.h"
#include "TapeStopStage.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace vorlune
{
// One grain of the cloud. Positions are absolute capture indices, kept in double
// so they stay exact however long the engine runs.
struct Grain
{
    bool active = false;
    double position = 0.0;
    double rate = 1.0;
    int elapsed = 0;
    int length = 1;
    float gainLeft = 1.0f;
    float gainRight = 1.0f;
};

// Where an absolute capture position reads in a ring of `length` samples: the
// sample, its successor and the fraction between them.
struct CaptureReadPoint
{
    int index = 0;
    int next = 0;
    float fraction = 0.0f;
};

inline CaptureReadPoint wrapCapturePosition (double position, int length) noexcept
{
    const double ringLength = static_cast<double> (length);
    double p = std::fmod (position, ringLength);
    if (p < 0.0)
        p += ringLength;
    int index = static_cast<int> (p);
    const float fraction = static_cast<float> (p - index);
    // A tiny negative remainder plus the length can round up to the length itself.
    if (index >= length)
        index -= length;
    return { index, index + 1 < length ? index + 1 : 0, fraction };
}

// The whole signal chain: grain cloud with its tape colouring, the direct path,
// cloud mix, chorus, bitcrusher, output level, tape stop and global bypass.
class SoundEngine
{
public:
    static constexpr int kMaxGrains = 96;
    static constexpr int kDiffuserStages = 4;

    void prepare (double sampleRateHz, int numOutputChannels);
    void process (float* const* channels, int numSamples, const EngineSettings& settings) noexcept;

    // Decaying peak of the cloud's coloured wet signal, scaled by the cloud mix.
    float wetLevel = 0.0f;

    // Read-only views for tests and tools.
    double getReadHead() const noexcept { return readHead; }
    std::int64_t getTotalWritten() const noexcept { return totalWritten; }
    int getWritePosition() const noexcept { return writePos; }
    int getCaptureLength() const noexcept { return captureLength; }
    const std::array<Grain, kMaxGrains>& getGrains() const noexcept { return grains; }
    const float* getFeedback() const noexcept { return feedback; }
    double getTapeRatio() const noexcept { return tapeRatio; }
    float getTapeAmount() const noexcept { return tapeAmount; }
    float getAgeCoefficient() const noexcept { return tapeBlock.ageCoefficient; }
    float getBypassAmount() const noexcept { return bypassAmount; }
    float getDirectAmount() const noexcept { return directAmount; }
    float getDropGain() const noexcept { return dropGain; }

    // Moves every sample counter and absolute position forward as if the engine had already
    // run that long. Only for tests of long sessions; call it straight after prepare.
    void advanceCountersForTesting (std::int64_t samples) noexcept
    {
        totalWritten += samples;
        writePos = static_cast<int> (totalWritten % captureLength);
        readHead += static_cast<double> (samples);
        directPath.advanceCountersForTesting (samples);
        tapeStopStage.advanceCountersForTesting (samples);
    }

private:
    // Per-block constants of the grain cloud.
    struct CloudBlock
    {
        int grainLength = 32;
        float pitchRatio = 1.0f;
        float onsetInterval = 1.0f;
        float grainGain = 1.0f;
        double headStep = 1.0;
        double maxLag = 1.0;
        float scatterAmount = 0.0f;
        const float* intervals = nullptr;
        int intervalCount = 1;
        float reverse = 0.0f;
        float width = 0.0f;
        bool freeze = false;
    };

    // Per-block constants of the tape colouring.
    struct TapeBlock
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

    // Grain cloud (GrainCloud.cpp).
    void beginCloudBlock (const EngineSettings& settings) noexcept;
    void writeCapture (float inLeft, float inRight) noexcept;
    void advanceReadHead() noexcept;
    void runOnsets() noexcept;
    void startGrain() noexcept;
    void sumGrains (float& wetLeft, float& wetRight) noexcept;

    // Tape colouring (TapeColouring.cpp).
    void beginTapeBlock (const EngineSettings& settings) noexcept;
    void runModulators() noexcept;
    void runDropouts() noexcept;
    float colourWet (float& wetLeft, float& wetRight) noexcept;
    void limitFeedback (float wetLeft, float wetRight, float peak) noexcept;

    float sampleRate = 44100.0f;
    int numChannels = 2;
    int captureLength = 1;
    int writePos = 0;
    std::int64_t totalWritten = 0;
    double readHead = 0.0;
    float onsetCounter = 0.0f;
    std::array<std::vector<float>, 2> captureBuffer;
    std::array<Grain, kMaxGrains> grains {};
    std::array<AllpassLine, 2 * kDiffuserStages> diffuser;
    float ageLowpass[2] {};
    float highpass[2] {};
    float feedback[2] {};
    float feedbackEnvelope = 0.0f;
    float wowPhase = 0.0f, flutterPhase = 0.0f;
    float drift = 0.0f, driftTarget = 0.0f;
    float dropGain = 1.0f, dropTarget = 1.0f;
    int driftCountdown = 0, dropCountdown = 0;
    float cloudMix = -1.0f;
    float outputGain = -1.0f;
    float tapeAmount = -1.0f;
    float bypassAmount = 0.0f;
    ChorusStage chorusStage;
    TapeStopStage tapeStopStage;
    DirectPath directPath;
    CrushStage crushStage;
    float directAmount = 0.0f;
    std::uint32_t randomState = 0x9E3779B9u;

    CloudBlock cloudBlock;
    TapeBlock tapeBlock;
    // This sample's tape modulation.
    double tapeRatio = 1.0;
    float wowSignal = 0.0f;
    float flutterSignal = 0.0f;
};
} // namespace vorlune
