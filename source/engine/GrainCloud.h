#pragma once

#include "EngineSettings.h"

#include <algorithm>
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
    // The multiple of the ring length below `position`, so the read wraps by subtraction.
    double ringBase = 0.0;
    // The window's cosine, turned on by one step per sample.
    double windowCos = 1.0;
    double windowSin = 0.0;
    double windowStepCos = 1.0;
    double windowStepSin = 0.0;
};

// Where an absolute capture position reads in a ring of `length` samples: the
// sample, its successor and the fraction between them.
struct CaptureReadPoint
{
    int index = 0;
    int next = 0;
    float fraction = 0.0f;
};

// `wrapped` is the position less a multiple of the ring length, in [0, length] (the length
// itself only where a tiny negative remainder rounds up to it).
inline CaptureReadPoint capturePoint (double wrapped, int length) noexcept
{
    int index = static_cast<int> (wrapped);
    const float fraction = static_cast<float> (wrapped - index);
    if (index >= length)
        index -= length;
    return { index, index + 1 < length ? index + 1 : 0, fraction };
}

inline CaptureReadPoint wrapCapturePosition (double position, int length) noexcept
{
    const double ringLength = static_cast<double> (length);
    double p = std::fmod (position, ringLength);
    if (p < 0.0)
        p += ringLength;
    return capturePoint (p, length);
}

// The grain cloud: a six-second capture ring, a read head that trails the input, and up to
// `kMaxGrains` windowed grains started at random around it. The active grains are kept side by
// side in slot order, so a sparse cloud costs little and a dense one reads memory in order.
class GrainCloud
{
public:
    static constexpr int kMaxGrains = 96;

    void prepare (float sampleRateHz);
    void update (const EngineSettings& settings) noexcept;

    // Records the input with the haze feedback (unless frozen) and moves the read head on.
    void record (float inLeft, float inRight, float feedbackLeft, float feedbackRight, float hazeSend) noexcept
    {
        if (! block.freeze)
        {
            captureBuffer[0][static_cast<size_t> (writePos)] = inLeft + hazeSend * feedbackLeft;
            captureBuffer[1][static_cast<size_t> (writePos)] = inRight + hazeSend * feedbackRight;
            ++totalWritten;
            if (++writePos >= captureLength)
                writePos = 0;
        }
        advanceReadHead();
    }

    // Starts a grain when an onset is due, then sums the grains read at the tape's speed.
    void render (double tapeRatio, std::uint32_t& randomState, float& wetLeft, float& wetRight) noexcept;

    // Read-only views for tests and tools.
    double getReadHead() const noexcept { return readHead; }
    std::int64_t getTotalWritten() const noexcept { return totalWritten; }
    int getWritePosition() const noexcept { return writePos; }
    int getCaptureLength() const noexcept { return captureLength; }
    // Every slot, active or not, as the grains stand now.
    const std::array<Grain, kMaxGrains>& getGrains() const noexcept;

    // Moves the capture counter and the read head forward as if the cloud had already run
    // that long. Only for tests of long sessions; call it straight after prepare.
    void advanceCountersForTesting (std::int64_t samples) noexcept
    {
        totalWritten += samples;
        writePos = static_cast<int> (totalWritten % captureLength);
        readHead += static_cast<double> (samples);
    }

private:
    // Per-block constants.
    struct Block
    {
        int grainLength = 0; // none yet, so the first update sets the window step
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
        // One sample's turn of the window for `grainLength`.
        double windowStepCos = 1.0;
        double windowStepSin = 0.0;
    };

    void advanceReadHead() noexcept
    {
        const double written = static_cast<double> (totalWritten);
        readHead += block.headStep;
        const double newest = written - 4.0 * block.grainLength;
        const double oldest = written - block.maxLag;
        if (readHead > newest)
            readHead = block.freeze ? std::max (written - captureLength + 2.0 * block.grainLength, oldest) : newest;
        if (readHead < oldest)
            readHead = newest;
    }

    void startGrain (std::uint32_t& randomState) noexcept;

    float sampleRate = 44100.0f;
    int captureLength = 1;
    int writePos = 0;
    std::int64_t totalWritten = 0;
    double readHead = 0.0;
    float onsetCounter = 0.0f;
    std::array<std::vector<float>, 2> captureBuffer;
    // The active grains side by side in ascending slot order, with their slots beside them.
    std::array<Grain, kMaxGrains> activeGrains {};
    std::array<int, kMaxGrains> activeSlots {};
    int activeCount = 0;
    // What getGrains() shows, filled in when asked.
    mutable std::array<Grain, kMaxGrains> slotView {};
    Block block;
};
} // namespace vorlune
