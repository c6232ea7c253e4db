#include "TapeStopStage.h"

#include "EngineMath.h"
#include "WideInstructions.h"

#include <bit>
#include <cmath>

namespace vorlune
{
namespace
{
constexpr float kBufferSeconds = 9.5f;
constexpr int kBufferSpareSamples = 16;
constexpr int kReadMarginSamples = 8;
constexpr float kJumpFadeSeconds = 0.02f;
constexpr float kFadeInSeconds = 0.008f;
constexpr float kFadeOutSeconds = 0.025f;
constexpr float kHighpassHz = 18.0f;
constexpr float kMinStopSeconds = 0.03f;
constexpr float kMaxStopSeconds = 12.0f;
constexpr float kDiveRange = 1.6f;
constexpr float kWobbleRadiansPerSecond = 27.017698f; // 2π × 4.3 Hz
constexpr float kWobbleDepth = 0.045f;
constexpr float kSlowWobbleDepth = 0.02f;
constexpr float kSlowWobbleRatio = 0.37f;
constexpr float kToneTopHz = 19500.0f;
constexpr float kToneFloorHz = 180.0f;
constexpr float kMaxCutoffShare = 0.45f;
constexpr float kSilentBelowSpeed = 0.18f;

float smoothstep (float t) noexcept
{
    return t * t * (3.0f - 2.0f * t);
}
} // namespace

void TapeStopStage::prepare (float sampleRateHz)
{
    sampleRate = sampleRateHz;
    length = static_cast<int> (kBufferSeconds * sampleRate) + kBufferSpareSamples;
    for (auto& channel : buffer)
        channel.assign (static_cast<std::size_t> (length), 0.0f);
    writeCount = 0;
    writeIndex = 0;
    readPosition = oldReadPosition = 0.0;
    jumpFade = 0.0f;
    effectMix = 0.0f;
    stopProgress = 0.0f;
    resumeProgress = 1.0f;
    speed = 1.0f;
    state = TapeStopState::Idle;
    wobblePhase = 0.0f;
    for (int c = 0; c < 2; ++c)
        lowpass1[c] = lowpass2[c] = highpass[c] = 0.0f;
    jumpFadeStep = 1.0f / (kJumpFadeSeconds * sampleRate);
    fadeInStep = 1.0f / (kFadeInSeconds * sampleRate);
    fadeOutStep = 1.0f / (kFadeOutSeconds * sampleRate);
    highpassCoefficient = lowpassCoefficient (kHighpassHz, sampleRate);
    toneCutoffHz = -1.0f;
    lastReadPosition = std::numeric_limits<double>::quiet_NaN();
}

void TapeStopStage::update (bool tapeStop, float stopSeconds, float dive) noexcept
{
    engaged = tapeStop;
    const float stopLength = clampValue (stopSeconds, kMinStopSeconds, kMaxStopSeconds) * sampleRate;
    stopStep = 1.0f / stopLength;
    halfStopLength = 0.5f * stopLength;
    resumeStep = 1.0f / halfStopLength;
    diveExponent = 1.0f + kDiveRange * clampValue (dive, 0.0f, 1.0f);
}

void TapeStopStage::start (float inLeft, float inRight, double now) noexcept
{
    readPosition = now;
    jumpFade = 0.0f;
    state = TapeStopState::Stopping;
    stopProgress = 0.0f;
    speed = 1.0f;
    // The tone filters start on the input so the effect does not begin with a step.
    lowpass1[0] = lowpass2[0] = inLeft;
    lowpass1[1] = lowpass2[1] = inRight;
    highpass[0] = highpass[1] = 0.0f;
}

// Let go before or at standstill: the restart runs the rest of the spin-up curve
// from the present speed, and the reader jumps to lag the live input by as much as
// that spin-up will lose again, crossfading from where it was.
void TapeStopStage::release (double now) noexcept
{
    state = TapeStopState::Resuming;
    const float remaining = std::sqrt (std::max (0.0f, 1.0f - speed));
    resumeProgress = 1.0f - remaining;
    const double target = now - static_cast<double> (halfStopLength * remaining * remaining * remaining / 3.0f);
    if (std::abs (target - readPosition) > 1.0)
    {
        jumpFade = 1.0f;
        oldReadPosition = readPosition;
        readPosition = target;
    }
}

void TapeStopStage::moveSpeed (double now) noexcept
{
    if (engaged)
    {
        // Pressed again during the restart: carry on stopping from the present speed.
        if (state != TapeStopState::Stopping)
        {
            stopProgress = 1.0f - std::pow (std::max (0.0f, speed), 1.0f / diveExponent);
            state = TapeStopState::Stopping;
        }
        stopProgress = std::min (1.0f, stopProgress + stopStep);
        // At standstill the power is zero; held there, it need not be worked out every sample.
        speed = stopProgress < 1.0f ? std::pow (1.0f - stopProgress, diveExponent) : 0.0f;
    }
    else if (state == TapeStopState::Stopping)
    {
        release (now);
    }
    else if (state == TapeStopState::Resuming)
    {
        resumeProgress = std::min (1.0f, resumeProgress + resumeStep);
        const float left = 1.0f - resumeProgress;
        speed = 1.0f - left * left;
        if (resumeProgress >= 1.0f)
            state = TapeStopState::Releasing;
    }
    else
    {
        speed = 1.0f;
    }
}

// Catmull-Rom read of both channels at an absolute position.
void TapeStopStage::readBoth (double position, float& outLeft, float& outRight) const noexcept
{
    const double whole = std::floor (position);
    const float t = static_cast<float> (position - whole);
    const auto lineLength = static_cast<std::int64_t> (length);
    // The next write's slot is where sample `writeCount` goes.
    const std::int64_t b = ringSlot (static_cast<std::int64_t> (whole), writeCount, static_cast<std::int64_t> (writeIndex), lineLength);
    const auto wrapped = [lineLength] (std::int64_t i) { return static_cast<std::size_t> (i >= lineLength ? i - lineLength : i); };
    const std::size_t ia = wrapped (b + lineLength - 1), ib = wrapped (b), ic = wrapped (b + 1), id = wrapped (b + 2);

    float* const out[2] { &outLeft, &outRight };
    for (std::size_t c = 0; c < 2; ++c)
    {
        const auto& s = buffer[c];
        const float a = s[ia], pb = s[ib], pc = s[ic], d = s[id];
        *out[c] = (((pb - pc) * 1.5f + (d - a) * 0.5f) * t + (a - 2.5f * pb + 2.0f * pc - 0.5f * d)) * t * t
                  + (pc - a) * 0.5f * t + pb;
    }
}

void TapeStopStage::processRun (float* left, float* right, int count) noexcept
{
    runFastest ([&]
    {
        int i = 0;
        for (; i < count && ! isHeldAtStandstill(); ++i)
            processSample (left[i], right[i]);
        // Nothing in a block lets go of a standstill: the switch moves only between blocks.
        if (i < count)
            holdAtStandstill (left + i, right + i, count - i);
    });
}

void TapeStopStage::holdAtStandstill (float* left, float* right, int count) noexcept
{
    // What processActive does at speed 0 with the effect all in: no wobble, a gate of 0.
    const float k = toneCoefficientFor (0.0f);
    for (int i = 0; i < count; ++i)
    {
        const double now = record (left[i], right[i]);
        advanceWobblePhase();
        moveReaders (0.0f, now);
        readAtReader();
        float* const io[2] { left + i, right + i };
        filterInto (lastRead, 0.0f, 1.0f, k, io);
    }
}

void TapeStopStage::advanceWobblePhase() noexcept
{
    const float twoPi = static_cast<float> (kTwoPi);
    wobblePhase += kWobbleRadiansPerSecond / sampleRate;
    if (wobblePhase > twoPi)
        wobblePhase -= twoPi;
}

void TapeStopStage::moveReaders (float increment, double now) noexcept
{
    const double oldest = now - static_cast<double> (length - kReadMarginSamples);
    readPosition = std::clamp (readPosition + static_cast<double> (increment), oldest, now);
    oldReadPosition = std::clamp (oldReadPosition + static_cast<double> (increment), oldest, now);
}

void TapeStopStage::readAtReader() noexcept
{
    // A position names recorded samples that stay as they are for as long as the reader may
    // read them, so the reader held at standstill reads what it read the sample before.
    if (std::bit_cast<std::uint64_t> (readPosition) != std::bit_cast<std::uint64_t> (lastReadPosition))
    {
        readBoth (readPosition, lastRead[0], lastRead[1]);
        lastReadPosition = readPosition;
    }
}

float TapeStopStage::toneCoefficientFor (float tapeSpeed) noexcept
{
    // Treble goes as the tape slows. The coefficient follows the speed, so it stays as it is
    // while the speed does.
    const float cutoffHz = std::min (kMaxCutoffShare * sampleRate, kToneTopHz * tapeSpeed * std::sqrt (tapeSpeed) + kToneFloorHz);
    if (std::bit_cast<std::uint32_t> (cutoffHz) != std::bit_cast<std::uint32_t> (toneCutoffHz))
    {
        toneCutoffHz = cutoffHz;
        toneCoefficient = lowpassCoefficient (cutoffHz, sampleRate);
    }
    return toneCoefficient;
}

void TapeStopStage::filterInto (const float* read, float gate, float mix, float k, float* const* io) noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        lowpass1[c] += (read[c] - lowpass1[c]) * k;
        lowpass2[c] += (lowpass1[c] - lowpass2[c]) * k;
        highpass[c] += (lowpass2[c] - highpass[c]) * highpassCoefficient;
        const float z = (lowpass2[c] - highpass[c]) * gate;
        *io[c] += (z - *io[c]) * mix;
    }
}

void TapeStopStage::processActive (float& left, float& right, double now) noexcept
{
    const float inLeft = left, inRight = right;
    if (state == TapeStopState::Idle)
        start (inLeft, inRight, now);

    moveSpeed (now);
    advanceWobblePhase();

    // The wobble vanishes at full speed and at standstill, so its sines are only needed between.
    const float slack = 1.0f - speed;
    float increment = speed;
    if (slack > 0.0f && speed > 0.0f)
        increment = speed * (1.0f + kWobbleDepth * slack * std::sin (wobblePhase)
                             + kSlowWobbleDepth * slack * std::sin (kSlowWobbleRatio * wobblePhase + 1.0f));
    moveReaders (increment, now);

    readAtReader();
    float y[2] { lastRead[0], lastRead[1] };
    if (jumpFade > 0.0f)
    {
        const float w = 0.5f - 0.5f * std::cos (static_cast<float> (kPi) * jumpFade);
        float old[2];
        readBoth (oldReadPosition, old[0], old[1]);
        for (int c = 0; c < 2; ++c)
            y[c] += (old[c] - y[c]) * w;
        jumpFade = std::max (0.0f, jumpFade - jumpFadeStep);
    }

    // Below 18 % of the speed the level fades to silence.
    const float k = toneCoefficientFor (speed);
    const float gate = smoothstep (clampValue (speed / kSilentBelowSpeed, 0.0f, 1.0f));

    if (state == TapeStopState::Releasing && jumpFade <= 0.0f)
        effectMix = std::max (0.0f, effectMix - fadeOutStep);
    else
        effectMix = std::min (1.0f, effectMix + fadeInStep);

    float* const io[2] { &left, &right };
    filterInto (y, gate, smoothstep (effectMix), k, io);

    if (state == TapeStopState::Releasing && effectMix <= 0.0f)
        state = TapeStopState::Idle;
}
} // namespace vorlune
