#pragma once

#include "EngineMath.h"

#include <array>
#include <cmath>
#include <vector>

namespace vorlune
{
// Bucket-brigade style ensemble chorus: one short line per channel, read at a delay
// swept by one triangle oscillator, the right channel in opposite phase, with a
// warmth low-pass on the delayed signal and a wet/dry mix.
class ChorusStage
{
public:
    void prepare (float sampleRateHz)
    {
        sampleRate = sampleRateHz;
        length = static_cast<int> (kLineSeconds * sampleRate) + kLineSpareSamples;
        for (auto& channelLine : line)
            channelLine.assign (static_cast<size_t> (length), 0.0f);
        writeIndex = 0;
        voice = {};
        rate = 0.0f;
        mix = 0.0f;
        depth = -1.0f;
    }

    // mode: 0 "Off", 1 "I", 2 "II", 3 "I+II" (0 as well while the section is bypassed).
    void update (int chorusMode, float chorusDepth, float chorusRate, float chorusMix, float chorusWarmth) noexcept
    {
        const auto& shape = kModeShapes[static_cast<size_t> (std::clamp (chorusMode, 0, kModeCount - 1))];
        depthTarget = (clampValue (chorusDepth, 0.0f, 1.0f) * kDepthSpanMs + kDepthFloorMs) * shape.depthFactor;
        rateTarget = shape.rateHz * clampValue (chorusRate, kMinRate, kMaxRate) / sampleRate;
        if (depth < 0.0f)
        {
            depth = depthTarget;
            rate = rateTarget;
        }
        mixTarget = chorusMode <= 0 ? 0.0f : clampValue (chorusMix, 0.0f, 1.0f);
        const float warmHz = kWarmTopHz * std::pow (kWarmBottomRatio, clampValue (chorusWarmth, 0.0f, 1.0f));
        warmCoefficient = lowpassCoefficient (std::min (kMaxCutoffShare * sampleRate, warmHz), sampleRate);
        smoothing = smoothingCoefficient (kGlideSeconds, sampleRate);
    }

    void process (float* left, float* right, int count) noexcept
    {
        const bool arrived = hasArrived (mix, mixTarget) && hasArrived (rate, rateTarget) && hasArrived (depth, depthTarget);
        // At rest all along the lines only record.
        if (arrived && mix <= kRestingMix)
        {
            writeRing (line[0].data(), length, writeIndex, left, count);
            writeIndex = writeRing (line[1].data(), length, writeIndex, right, count);
            return;
        }
        if (! arrived)
        {
            for (int i = 0; i < count; ++i)
                processSample (left[i], right[i]);
            return;
        }
        // Arrived, the glides stand still, and what moves stays in registers over the block.
        Voice moving = voice;
        int newest = writeIndex;
        for (int i = 0; i < count; ++i)
        {
            line[0][static_cast<size_t> (newest)] = left[i];
            line[1][static_cast<size_t> (newest)] = right[i];
            sound (moving, newest, left[i], right[i]);
            if (++newest >= length)
                newest = 0;
        }
        voice = moving;
        writeIndex = newest;
    }

    void processSample (float& left, float& right) noexcept
    {
        glide (rate, rateTarget, smoothing);
        glide (mix, mixTarget, smoothing);
        glide (depth, depthTarget, smoothing);

        line[0][static_cast<size_t> (writeIndex)] = left;
        line[1][static_cast<size_t> (writeIndex)] = right;

        // At rest the oscillator and the warmth filters hold still so a fade-in
        // resumes where the fade-out left off; the lines keep recording.
        if (mix > kRestingMix)
            sound (voice, writeIndex, left, right);

        if (++writeIndex >= length)
            writeIndex = 0;
    }

    // Linear read `delay` samples behind the sample written at `writeIndex`, so a
    // delay of 1 is the previous input. The position is formed in float and can
    // round up to exactly `length`, which is the line's first sample again.
    static float readLine (const float* samples, int lineLength, int newestIndex, float delay) noexcept
    {
        float position = static_cast<float> (newestIndex) - delay;
        if (position < 0.0f)
            position += static_cast<float> (lineLength);
        int index = static_cast<int> (position);
        const float fraction = position - static_cast<float> (index);
        if (index >= lineLength)
            index -= lineLength;
        const int next = index + 1 < lineLength ? index + 1 : 0;
        return samples[index] + (samples[next] - samples[index]) * fraction;
    }

    // Read-only views for tests and tools.
    int getLength() const noexcept { return length; }
    // The index the next sample is written to.
    int getWriteIndex() const noexcept { return writeIndex; }
    float getMix() const noexcept { return mix; }
    float getPhase() const noexcept { return voice.phase; }
    // Delay of the left (channel 0) or right tap at the present phase, as read last.
    float tapDelaySamples (int channel) const noexcept
    {
        const float sweepMs = sweepMilliseconds (voice.phase);
        return delaySamples (channel == 0 ? kCentreDelayMs + sweepMs : kCentreDelayMs - sweepMs);
    }

private:
    // What moves from sample to sample while the chorus sounds: the oscillator and the warmth
    // filters.
    struct Voice
    {
        float phase = 0.0f;
        float warmLeft1 = 0.0f, warmLeft2 = 0.0f, warmRight1 = 0.0f, warmRight2 = 0.0f;
    };

    // One sample through the lines, the sample at `newestIndex` already written.
    void sound (Voice& v, int newestIndex, float& left, float& right) const noexcept
    {
        v.phase += rate;
        if (v.phase >= 1.0f)
            v.phase -= 1.0f;

        const float sweepMs = sweepMilliseconds (v.phase);
        const float wetLeft = readLine (line[0].data(), length, newestIndex, delaySamples (kCentreDelayMs + sweepMs));
        onePole (v.warmLeft1, wetLeft, warmCoefficient);
        onePole (v.warmLeft2, v.warmLeft1, warmCoefficient);
        const float wetRight = readLine (line[1].data(), length, newestIndex, delaySamples (kCentreDelayMs - sweepMs));
        onePole (v.warmRight1, wetRight, warmCoefficient);
        onePole (v.warmRight2, v.warmRight1, warmCoefficient);

        left += (v.warmLeft2 - left) * mix;
        right += (v.warmRight2 - right) * mix;
    }

    struct ModeShape
    {
        float rateHz;       // sweep rate at a rate setting of 1
        float depthFactor;
    };

    static constexpr int kModeCount = 4;
    // "Off" keeps the shape of "I" so that a fade-out does not change the sweep.
    static constexpr ModeShape kModeShapes[kModeCount] {
        { 0.513f, 1.85f },  // Off
        { 0.513f, 1.85f },  // I
        { 0.863f, 1.85f },  // II
        { 9.75f, 0.3f } };  // I+II

    static constexpr float kLineSeconds = 0.02f;
    static constexpr int kLineSpareSamples = 4;
    static constexpr float kCentreDelayMs = 4.0f;
    static constexpr float kDepthSpanMs = 1.5f;
    static constexpr float kDepthFloorMs = 0.25f;
    static constexpr float kMinRate = 0.25f;
    static constexpr float kMaxRate = 4.0f;
    static constexpr float kWarmTopHz = 16000.0f;
    static constexpr float kWarmBottomRatio = 0.1875f;  // 3 kHz at full warmth
    static constexpr float kMaxCutoffShare = 0.45f;
    static constexpr float kGlideSeconds = 0.05f;
    static constexpr float kRestingMix = 0.0001f;
    // The longest delay stays a few samples short of the whole line.
    static constexpr int kInterpolationMarginSamples = 3;

    // Triangle between -depth and +depth milliseconds.
    float sweepMilliseconds (float phase) const noexcept { return (std::abs (phase - 0.5f) * 4.0f - 1.0f) * depth; }

    float delaySamples (float milliseconds) const noexcept
    {
        return clampValue (milliseconds * 0.001f * sampleRate, 1.0f, static_cast<float> (length - kInterpolationMarginSamples));
    }

    float sampleRate = 44100.0f;
    int length = 1;
    int writeIndex = 0;
    std::array<std::vector<float>, 2> line;
    Voice voice;
    float rate = 0.0f;
    float rateTarget = 0.0f;
    float depth = -1.0f;
    float depthTarget = 0.0f;
    float mix = 0.0f;
    float mixTarget = 0.0f;
    float warmCoefficient = 1.0f;
    float smoothing = 0.001f;
};
} // namespace vorlune
