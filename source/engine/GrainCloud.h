#pragma once

#include "EngineMath.h"
#include "EngineSettings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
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
// `kMaxGrains` windowed grains started at random around it.
//
// It runs in stretches of up to `kMaxStretchSamples`. The control comes first (`plan`: counters,
// read head and onsets, and `startOnset` with its random draws), since none of it depends on the
// sound. The grains are then read over runs of the stretch (`renderGrains`), a few side by
// side, in which none of them reaches what is recorded during the run, so each sample still hears
// exactly what a sample-by-sample engine would; the haze feedback is recorded between runs
// (`record`).
class GrainCloud
{
public:
    static constexpr int kMaxGrains = 96;
    static constexpr int kMaxStretchSamples = 256;

    void prepare (float sampleRateHz);
    void update (const EngineSettings& settings) noexcept;

    // Starts planning a stretch.
    void beginStretch() noexcept;
    // Moves the write counter and the read head on for at most `count` samples, and stops after
    // a sample at which an onset is due, setting `onsetDue`. Returns the samples moved on.
    int plan (int count, bool& onsetDue) noexcept;
    // Starts the grain of the onset due at the last sample planned, with its random draws.
    void startOnset (std::uint32_t& randomState) noexcept;

    // How many samples from `offset` on (at most `count`) the grains can read before any of them
    // reaches a sample recorded after the one at `offset`, with the tape running at most
    // `maxTapeRatio`. At least one.
    int safeRunLength (int offset, int count, double maxTapeRatio) const noexcept;

    // Records `count` samples of input, each with the haze feedback at its send (the tape switch's
    // glide times the haze), unless frozen.
    void record (const float* inLeft, const float* inRight, const float* feedbackLeft, const float* feedbackRight,
                 const float* tapeAmount, float haze, int count) noexcept
    {
        if (block.freeze)
            return;
        for (int done = 0; done < count;)
        {
            const int run = std::min (count - done, captureLength - writePos);
            // Four samples at a time, each channel in a lane of its own, then side by side.
            const auto recorded = [haze] (auto inLeftNow, auto inRightNow, auto feedbackLeftNow, auto feedbackRightNow,
                                          auto tapeAmountNow)
            {
                const auto hazeSend = tapeAmountNow * haze;
                return std::pair { inLeftNow + hazeSend * feedbackLeftNow, inRightNow + hazeSend * feedbackRightNow };
            };
            StereoPair* const slots = captureBuffer.data() + writePos - done;
            const int end = done + run, quadsEnd = done + run / 4 * 4;
            for (int i = done; i < quadsEnd; i += 4)
            {
                const auto [left, right] = recorded (loadQuad (inLeft + i), loadQuad (inRight + i), loadQuad (feedbackLeft + i),
                                                     loadQuad (feedbackRight + i), loadQuad (tapeAmount + i));
                const StereoQuad first = __builtin_shufflevector (left, right, 0, 4, 1, 5);
                const StereoQuad second = __builtin_shufflevector (left, right, 2, 6, 3, 7);
                std::memcpy (slots + i, &first, sizeof (first));
                std::memcpy (slots + i + 2, &second, sizeof (second));
            }
            for (int i = quadsEnd; i < end; ++i)
            {
                const auto [left, right] = recorded (inLeft[i], inRight[i], feedbackLeft[i], feedbackRight[i], tapeAmount[i]);
                slots[i] = StereoPair { left, right };
            }
            for (int slot = writePos; slot < std::min (writePos + run, kMirroredSlots); ++slot)
                captureBuffer[static_cast<size_t> (captureLength + slot)] = captureBuffer[static_cast<size_t> (slot)];
            done += run;
            writePos += run;
            if (writePos >= captureLength)
                writePos = 0;
        }
    }

    // Adds the grains at samples [offset, offset + count) of the stretch, read at the tape's
    // speed (at most `maxTapeRatio`), to `wet` (indexed from the stretch's start), in slot order.
    void renderGrains (int offset, int count, const double* tapeRatio, double maxTapeRatio, StereoPair* wet) noexcept;

    // Read-only views for tests and tools.
    double getReadHead() const noexcept { return readHead; }
    std::int64_t getTotalWritten() const noexcept { return totalWritten; }
    int getWritePosition() const noexcept { return writePos; }
    int getCaptureLength() const noexcept { return captureLength; }
    // Every slot, active or not, as the grains stand now.
    const std::array<Grain, kMaxGrains>& getGrains() const noexcept { return grains; }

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

    // A grain planned to start in the present stretch, behind whatever else its slot plays first.
    struct PlannedGrain
    {
        int offset = 0;
        int nextInSlot = -1;
        Grain grain;
    };

    // A grain and the samples of a run it plays.
    struct Segment
    {
        Grain* grain;
        int from, to;
    };

    // The slots as a bit set, walked in ascending order.
    struct SlotSet
    {
        std::uint64_t words[2] {};
        void insert (int slot) noexcept { words[slot >> 6] |= std::uint64_t { 1 } << (slot & 63); }
        void erase (int slot) noexcept { words[slot >> 6] &= ~(std::uint64_t { 1 } << (slot & 63)); }
        bool contains (int slot) const noexcept { return ((words[slot >> 6] >> (slot & 63)) & 1u) != 0; }
    };

    // Where the read head moves from `head`, with `samplesWritten` samples written.
    double nextReadHead (double head, std::int64_t samplesWritten) const noexcept
    {
        const double written = static_cast<double> (samplesWritten);
        head += block.headStep;
        const double newest = written - 4.0 * block.grainLength;
        const double oldest = written - block.maxLag;
        if (head > newest)
            head = block.freeze ? std::max (written - captureLength + 2.0 * block.grainLength, oldest) : newest;
        if (head < oldest)
            head = newest;
        return head;
    }

    // The work of `renderGrains`.
    void renderRun (int offset, int count, const double* tapeRatio, double maxTapeRatio, StereoPair* wet) noexcept;
    // Plans a grain to start at sample `offset` of the stretch.
    void startGrain (int offset, std::uint32_t& randomState) noexcept;
    // Reads `count` grains side by side over stretch samples [from, to), active for all of them,
    // and adds them in their order; side by side their window and position steps overlap in time.
    template <size_t count>
    void renderTogether (Grain* const* group, int from, int to, const double* tapeRatio, double maxTapeRatio,
                         StereoPair* wet) noexcept;
    // The same, given whether any of the grains may reach an end of the ring on the way.
    template <size_t count, bool mayWrap>
    void readTogether (Grain* const* group, int from, int to, const double* tapeRatio, StereoPair* wet) noexcept;
    // The run length, at most `limit`, over which a grain at `position` that starts reading
    // `firstSample` samples into the run and reads `samples` samples stays clear of what the run
    // records after its first sample.
    std::int64_t clearRunLength (double position, double rate, std::int64_t firstSample, std::int64_t samples,
                                 std::int64_t limit, std::int64_t runStartWritten, double maxTapeRatio) const noexcept;

    float sampleRate = 44100.0f;
    int captureLength = 1;
    int writePos = 0;
    std::int64_t totalWritten = 0;
    double readHead = 0.0;
    float onsetCounter = 0.0f;
    // The ring, and its first slots again past its end.
    static constexpr int kMirroredSlots = 2;
    std::vector<StereoPair> captureBuffer;
    std::array<Grain, kMaxGrains> grains {};
    SlotSet activeSlots;
    // The plan of the present stretch: where it starts, how far it has come, the sample from
    // which each slot is free, and the grains to start with their queue per slot.
    std::int64_t stretchStartWritten = 0;
    int plannedSamples = 0;
    std::array<int, kMaxGrains> freeFrom {};
    std::array<PlannedGrain, kMaxStretchSamples> planned {};
    int plannedCount = 0;
    std::array<int, kMaxGrains> queueHead {};
    std::array<int, kMaxGrains> queueTail {};
    SlotSet queuedSlots;
    // One run's grains in slot order with the samples each plays, and where each slot's grain
    // ends up.
    std::array<Segment, kMaxGrains + kMaxStretchSamples> segments {};
    std::array<Grain*, kMaxGrains> lastInSlot {};
    Block block;
};
} // namespace vorlune
