#pragma once

#include "EngineMath.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace vorlune
{
enum class TapeStopState
{
    Idle,
    Stopping,
    Resuming,
    Releasing
};

// Momentary tape stop: records everything the chain produces and, while engaged,
// plays it back through a variable-speed reader that slows to standstill along the
// dive curve, with wobble and treble loss growing as the tape slows. Let go, the
// tape spins back up and the effect fades out to the live signal.
class TapeStopStage
{
public:
    void prepare (float sampleRateHz);

    // Once per block. `stopSeconds` is the stop length, free or synced to the tempo.
    void update (bool tapeStop, float stopSeconds, float dive) noexcept;

    void process (float* left, float* right, int count) noexcept
    {
        // Idle all along it only records.
        if (state == TapeStopState::Idle && ! engaged)
        {
            writeRing (buffer[0].data(), length, static_cast<int> (writeIndex), left, count);
            writeIndex = static_cast<std::size_t> (writeRing (buffer[1].data(), length, static_cast<int> (writeIndex), right, count));
            writeCount += count;
            return;
        }
        processRun (left, right, count);
    }

    void processSample (float& left, float& right) noexcept
    {
        const double now = record (left, right);
        if (state == TapeStopState::Idle && ! engaged)
            return;
        processActive (left, right, now);
    }

    // Read-only views for tests and tools.
    TapeStopState getState() const noexcept { return state; }
    float getSpeed() const noexcept { return speed; }
    float getEffectMix() const noexcept { return effectMix; }
    double getReadPosition() const noexcept { return readPosition; }
    std::int64_t getWriteCount() const noexcept { return writeCount; }
    int getLength() const noexcept { return length; }

    // Moves the recording counter forward as if the stage had already run that long. Only
    // for tests of long sessions; call it straight after prepare, while the buffer is silent.
    void advanceCountersForTesting (std::int64_t samples) noexcept
    {
        writeCount += samples;
        writeIndex = static_cast<std::size_t> (writeCount % length);
    }

private:
    static constexpr std::int64_t kReadLagSamples = 2;

    // Records a sample; returns the newest position at which the four-point read has its
    // fourth point.
    double record (float left, float right) noexcept
    {
        const double now = static_cast<double> (writeCount - kReadLagSamples);
        buffer[0][writeIndex] = left;
        buffer[1][writeIndex] = right;
        ++writeCount;
        if (++writeIndex >= static_cast<std::size_t> (length))
            writeIndex = 0;
        return now;
    }

    // `process` once the stage is (or becomes) active.
    void processRun (float* left, float* right, int count) noexcept;
    // Everything past recording, once the stage is (or becomes) active.
    void processActive (float& left, float& right, double now) noexcept;
    // Held at standstill with the effect all in, nothing changes from sample to sample but
    // the wobble's phase, the readers and the filters, so a run there takes only those.
    bool isHeldAtStandstill() const noexcept
    {
        return engaged && state == TapeStopState::Stopping && stopProgress >= 1.0f && jumpFade <= 0.0f && effectMix >= 1.0f;
    }
    void holdAtStandstill (float* left, float* right, int count) noexcept;
    void advanceWobblePhase() noexcept;
    void moveReaders (float increment, double now) noexcept;
    // Reads both channels at the reader, into `lastRead`.
    void readAtReader() noexcept;
    // The filters' cutoff for the present speed.
    float toneCoefficientFor (float tapeSpeed) noexcept;
    // The read through the tone filters of coefficient `k`, gated and mixed into a sample.
    void filterInto (const float* read, float gate, float mix, float k, float* const* io) noexcept;
    void start (float inLeft, float inRight, double now) noexcept;
    void release (double now) noexcept;
    void moveSpeed (double now) noexcept;
    void readBoth (double position, float& outLeft, float& outRight) const noexcept;

    float sampleRate = 44100.0f;
    int length = 1;
    std::array<std::vector<float>, 2> buffer;
    std::int64_t writeCount = 0;
    // The slot of `writeCount` in the buffer.
    std::size_t writeIndex = 0;
    double readPosition = 0.0;
    double oldReadPosition = 0.0;
    float jumpFade = 0.0f;
    float jumpFadeStep = 0.01f;
    float effectMix = 0.0f;
    float fadeInStep = 0.01f;
    float fadeOutStep = 0.01f;
    float stopProgress = 0.0f;
    float resumeProgress = 1.0f;
    float speed = 1.0f;
    float diveExponent = 2.0f;
    float stopStep = 0.0001f;
    float resumeStep = 0.001f;
    float halfStopLength = 1000.0f;
    float wobblePhase = 0.0f;
    float highpassCoefficient = 0.001f;
    // Where the reader last read, and what.
    double lastReadPosition = std::numeric_limits<double>::quiet_NaN();
    float lastRead[2] {};
    // The tone filters' last cutoff and its coefficient.
    float toneCutoffHz = -1.0f;
    float toneCoefficient = 1.0f;
    bool engaged = false;
    TapeStopState state = TapeStopState::Idle;
    float lowpass1[2] {};
    float lowpass2[2] {};
    float highpass[2] {};
};
} // namespace vorlune
