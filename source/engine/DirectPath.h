#pragma once

#include "AllpassLine.h"
#include "EngineMath.h"
#include "EngineSettings.h"

#include <array>
#include <cstdint>
#include <vector>

namespace vorlune
{
// Tape and space on the direct signal, heard when the grain cloud is off: a modulated delay for
// wow and flutter, delay-line pitch voices, backward readers, a diffuser, the age low-pass, a
// ping-pong echo and freeze loops. While inactive it only keeps its buffers filled, so it can
// take over at any moment without a gap; what only an active stretch produced (echoes, the
// diffuser's and filters' memory) is dropped, so none of it returns on the next activation.
//
// Every read point is worked out in double, the freeze loops' from absolute sample positions and
// the other readers' from their delay behind the newest sample: in float the fraction would be
// gone after 2^24 samples and the moving readers would turn to zipper noise.
class DirectPath
{
public:
    static constexpr int kMaxVoices = 3;
    static constexpr int kDiffuserStages = 4;

    // The amounts that glide while the path is active, in the order of their target table.
    enum Amount
    {
        wowAmount,
        flutterAmount,
        blurAmount,
        hazeAmount,
        reverseAmount,
        freezeAmount,
        harmonyAmount,
        amountCount
    };

    void prepare (float sampleRateHz);
    void update (const EngineSettings& settings, float tapeTarget) noexcept;
    void processSample (float& left, float& right, float wowSignal, float flutterSignal, float dropGain, bool active) noexcept;
    // `count` samples active all along, with each sample's tape modulation and dropout gain. The
    // stages take the stretch one after the other, so none waits on the others' steps.
    void processActive (float* left, float* right, const float* wowSignal, const float* flutterSignal,
                        const float* dropGain, int count) noexcept;
    // `count` inactive samples at once: the buffers take the input, the signal stays as it is.
    void keepFilled (const float* left, const float* right, int count) noexcept;

    // Read-only views for tests and tools.
    float getSmoothed (Amount amount) const noexcept { return smoothed[static_cast<size_t> (amount)]; }
    float getAgeCoefficient() const noexcept { return ageCoefficient; }
    double getFreezeStart (int reader) const noexcept { return freezeStart[static_cast<size_t> (reader)]; }
    float getFreezeLoopSamples() const noexcept { return freezeLoop; }
    int getFreezeLengthSamples() const noexcept { return freezeLength; }
    std::int64_t getSampleCount() const noexcept { return sampleCount; }
    std::int64_t getFreezeCount() const noexcept { return freezeCount; }

    // Moves both sample counters forward as if the path had already run that long. Only for
    // tests of long sessions; call it straight after prepare, while the buffers are silent.
    void advanceCountersForTesting (std::int64_t samples) noexcept
    {
        sampleCount += samples;
        freezeCount += samples;
        resetCursors();
    }

private:
    // Both channels of a sample side by side: readers that share a position load them at once.
    using StereoRing = std::vector<StereoPair>;

    // Where a linear-interpolating read lands in a ring buffer.
    struct ReadPoint
    {
        size_t index; // the sample before the point; the one after it is the next slot
        float fraction;
    };

    // The slot of a ring that an absolute sample count writes to, moved on by one per sample
    // instead of divided out at every access.
    struct RingCursor
    {
        size_t index = 0;
        int length = 1;

        void reset (std::int64_t count, int ringLength) noexcept
        {
            length = ringLength;
            index = static_cast<size_t> (count % ringLength);
        }

        void advance() noexcept
        {
            if (++index >= static_cast<size_t> (length))
                index = 0;
        }

        void advance (int samples) noexcept { index = (index + static_cast<size_t> (samples)) % static_cast<size_t> (length); }
    };

    // `cursor` is the slot of absolute sample `count`, so a read near it is found by stepping back.
    [[gnu::always_inline]] static ReadPoint readPoint (double position, std::int64_t count, RingCursor cursor) noexcept;
    // `delaySamples` (at least 0) before the cursor's sample.
    [[gnu::always_inline]] static ReadPoint readBehind (double delaySamples, RingCursor cursor) noexcept;
    [[gnu::always_inline]] static float read (const float* line, ReadPoint point) noexcept;
    [[gnu::always_inline]] static StereoPair read (const StereoPair* ring, ReadPoint point) noexcept;
    // Two readers of a stereo ring, each `delaySamples` (at least 0) before the cursor's sample:
    // the first reader's left and right, then the second's.
    [[gnu::always_inline]] static StereoQuad readTwoBehind (const StereoPair* ring, DoublePair delaySamples, RingCursor cursor) noexcept;
    // Writes the cursor's slot, and the mirror of the first slot past the end.
    template <typename Sample>
    [[gnu::always_inline]] static void writeSlot (Sample* ring, RingCursor cursor, Sample value) noexcept;
    void resetCursors() noexcept;
    double nextLoopStart() noexcept;

    void recordFreeze (float left, float right) noexcept;
    void forgetActiveStretch() noexcept;
    // The stages, each over a run of samples from the cursors' slots on.
    void applyVibrato (float* left, float* right, const float* wowSignal, const float* flutterSignal, int count) noexcept;
    void applyHarmony (float* left, float* right, int count) noexcept;
    void applyReverse (float* left, float* right, int count) noexcept;
    // The blur's diffuser over a run, into `diffused`.
    void diffuse (const float* left, const float* right, int count) noexcept;
    void applyBlurAgeAndEcho (float* left, float* right, const float* dropGain, int count) noexcept;
    void applyFreeze (float* left, float* right, int count) noexcept;

    float sampleRate = 44100.0f;
    int vibratoLength = 1;
    int voiceLength = 1;
    int reverseLength = 1;
    int freezeLength = 1;
    int echoLength = 1;
    float reverseWindow = 1.0f;
    float freezeLoop = 1.0f;
    StereoRing vibratoBuffer;
    StereoRing voiceBuffer;
    StereoRing reverseBuffer;
    StereoRing freezeBuffer;
    std::array<std::vector<float>, 2> echoBuffer;
    std::array<AllpassLine, 2 * kDiffuserStages> diffuser;
    std::int64_t sampleCount = 0;
    std::int64_t freezeCount = 0;
    RingCursor vibratoCursor, voiceCursor, reverseCursor, echoCursor, freezeCursor;
    std::array<float, 2> echoDelay { 1.0f, 1.0f };
    std::array<float, kMaxVoices> voicePhase {};
    std::array<float, kMaxVoices> voiceRatio { 1.0f, 1.0f, 1.0f };
    std::array<float, kMaxVoices> voiceGainTarget {};
    std::array<float, kMaxVoices> voiceGain {};
    std::array<float, 2> reversePhase {};
    std::array<float, 2> freezePhase {};
    std::array<double, 2> freezeStart {};
    std::array<float, amountCount> targets {};
    std::array<float, amountCount> smoothed {};
    float ageCoefficient = 1.0f;
    float allpassGain = 0.25f;
    float smoothing = 0.001f;
    StereoPair ageLowpass {};
    // The gliding amounts and voice gains at every sample of a stretch, and the diffuser's
    // working copy.
    static constexpr int kMaxStretchSamples = 256;
    float amountAt[amountCount][kMaxStretchSamples] {};
    float voiceGainAt[kMaxVoices][kMaxStretchSamples] {};
    float diffused[2][kMaxStretchSamples] {};
    float echoTap[2] {};
    float echoEnvelope = 0.0f;
    float echoRelease = 0.999f;
    bool frozen = false;
    bool wasActive = false;
    std::uint32_t randomState = 0x2545F491u;

    // Per-rate constants derived in prepare so the per-sample code only multiplies.
    float samplesPerMillisecond = 44.1f;
    float voiceSweepSamples = 1.0f;
};
} // namespace vorlune
