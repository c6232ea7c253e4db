#include "ChorusStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using vorlune::ChorusStage;

namespace
{
constexpr int kOff = 0, kModeOne = 1, kModeTwo = 2, kModeBoth = 3;
constexpr float kDefaultDepth = 0.5f, kDefaultRate = 1.0f, kDefaultMix = 0.5f, kDefaultWarmth = 0.5f;

bool sameSample (float a, float b)
{
    return std::equal_to<float>() (a, b);
}

// Index the sample just processed was written to.
int lastWriteIndex (const ChorusStage& chorus)
{
    return (chorus.getWriteIndex() + chorus.getLength() - 1) % chorus.getLength();
}
} // namespace

// A read position formed in float can round up to exactly the line length; that
// is the line's first sample, never the memory past the line.
TEST (ChorusRead, PositionRoundingToTheLengthWrapsToTheStart)
{
    constexpr int lineLength = 886; // 44.1 kHz
    std::vector<float> line (lineLength + 1);
    for (int i = 0; i < lineLength; ++i)
        line[static_cast<size_t> (i)] = static_cast<float> (i);
    line.back() = std::numeric_limits<float>::quiet_NaN();

    // 250 - 250.000031 is just below zero; plus 886 it rounds to 886 exactly.
    ASSERT_EQ (static_cast<float> (250) - 250.000031f + static_cast<float> (lineLength), static_cast<float> (lineLength));
    EXPECT_EQ (ChorusStage::readLine (line.data(), lineLength, 250, 250.000031f), 0.0f);

    struct Case { int newestIndex; float delay; float expected; };
    const Case cases[] {
        { 10, 1.0f, 9.0f },                                 // one sample back is the previous input
        { 10, 2.5f, 7.5f },                                 // linear between neighbours
        { 0, 1.0f, static_cast<float> (lineLength - 1) },   // wraps below zero
        { 1, 1.5f, static_cast<float> (lineLength - 1) * 0.5f }, // between the last and the first sample
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (ChorusStage::readLine (line.data(), lineLength, c.newestIndex, c.delay), c.expected)
            << "newest " << c.newestIndex << ", delay " << c.delay;
}

// Mode "I" with the default depth and rate at 44.1 kHz first forms such a position
// at sample 686014 after prepare, whatever the input. Every tap the stage reads is
// replayed against a copy of the line with a NaN just past its end.
TEST (ChorusRead, DefaultModeOneAt44kNeverReadsPastTheLine)
{
    ChorusStage chorus;
    chorus.prepare (44100.0f);
    chorus.update (kModeOne, kDefaultDepth, kDefaultRate, kDefaultMix, kDefaultWarmth);

    const int lineLength = chorus.getLength();
    std::vector<float> poisoned (static_cast<size_t> (lineLength) + 1, 0.0f);
    poisoned.back() = std::numeric_limits<float>::quiet_NaN();

    long firstBadSample = -1;
    for (long n = 0; n < 690000 && firstBadSample < 0; ++n)
    {
        float left = 0.25f, right = -0.25f;
        chorus.processSample (left, right);
        for (int channel = 0; channel < 2; ++channel)
            if (! std::isfinite (ChorusStage::readLine (poisoned.data(), lineLength, lastWriteIndex (chorus), chorus.tapDelaySamples (channel))))
                firstBadSample = n;
        if (! std::isfinite (left) || ! std::isfinite (right))
            firstBadSample = n;
    }
    EXPECT_EQ (firstBadSample, -1);
}

// Delay measured from ramp inputs: the left line holds the sample index and the right
// line its negative, so with the mix at 1 each output is the (signed) index its tap read,
// and the delay follows. A tap that read the other channel's line would be far off.
struct SweepCase
{
    int mode;
    float minMs;
    float maxMs;
};

std::string sweepCaseName (const ::testing::TestParamInfo<SweepCase>& info)
{
    constexpr const char* names[] { "Off", "I", "II", "IandII" };
    return names[info.param.mode];
}

class ChorusSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P (ChorusSweep, FullDepthDelayRangeAndOppositePhase)
{
    constexpr float sampleRate = 48000.0f;
    constexpr float toleranceMs = 0.03f; // the warmth filters' lag and the sampled triangle peaks
    const auto c = GetParam();

    ChorusStage chorus;
    chorus.prepare (sampleRate);
    chorus.update (c.mode, 1.0f, 4.0f, 1.0f, 0.0f);

    float minLeft = 1.0e9f, maxLeft = -1.0e9f, minRight = 1.0e9f, maxRight = -1.0e9f, worstSumError = 0.0f;
    const int settle = static_cast<int> (sampleRate), total = 3 * static_cast<int> (sampleRate);
    for (int n = 0; n < total; ++n)
    {
        float left = static_cast<float> (n), right = -static_cast<float> (n);
        chorus.processSample (left, right);
        if (n < settle)
            continue;
        const float leftMs = (static_cast<float> (n) - left) * 1000.0f / sampleRate;
        const float rightMs = (static_cast<float> (n) + right) * 1000.0f / sampleRate;
        minLeft = std::min (minLeft, leftMs);
        maxLeft = std::max (maxLeft, leftMs);
        minRight = std::min (minRight, rightMs);
        maxRight = std::max (maxRight, rightMs);
        worstSumError = std::max (worstSumError, std::abs (leftMs + rightMs - 8.0f));
    }
    EXPECT_NEAR (minLeft, c.minMs, toleranceMs);
    EXPECT_NEAR (maxLeft, c.maxMs, toleranceMs);
    EXPECT_NEAR (minRight, c.minMs, toleranceMs);
    EXPECT_NEAR (maxRight, c.maxMs, toleranceMs);
    // Opposite phase: the two taps always sit symmetrically around 4 ms.
    EXPECT_LT (worstSumError, 2.0f * toleranceMs);
}

INSTANTIATE_TEST_SUITE_P (Modes, ChorusSweep,
                          ::testing::Values (SweepCase { kModeOne, 0.7625f, 7.2375f },
                                             SweepCase { kModeTwo, 0.7625f, 7.2375f },
                                             SweepCase { kModeBoth, 3.475f, 4.525f }),
                          sweepCaseName);

TEST (ChorusSweep, ModesDifferInSweepRate)
{
    constexpr float sampleRate = 48000.0f;
    const auto sweepsPerSecond = [] (int mode)
    {
        ChorusStage chorus;
        chorus.prepare (sampleRate);
        chorus.update (mode, 1.0f, 1.0f, 1.0f, 0.0f);
        int wraps = 0;
        float previousPhase = 0.0f;
        const int seconds = 20;
        for (int n = 0; n < seconds * static_cast<int> (sampleRate); ++n)
        {
            float left = 0.0f, right = 0.0f;
            chorus.processSample (left, right);
            wraps += chorus.getPhase() < previousPhase ? 1 : 0;
            previousPhase = chorus.getPhase();
        }
        return static_cast<float> (wraps) / static_cast<float> (seconds);
    };
    EXPECT_NEAR (sweepsPerSecond (kModeOne), 0.513f, 0.05f);
    EXPECT_NEAR (sweepsPerSecond (kModeTwo), 0.863f, 0.05f);
    EXPECT_NEAR (sweepsPerSecond (kModeBoth), 9.75f, 0.05f);
}

TEST (ChorusOff, StartsUntouchedFadesOutAndResumesWhereItStopped)
{
    constexpr float sampleRate = 48000.0f;
    ChorusStage chorus;
    chorus.prepare (sampleRate);
    chorus.update (kOff, kDefaultDepth, kDefaultRate, kDefaultMix, kDefaultWarmth);

    const auto input = [] (int n) { return 0.5f * std::sin (0.01f * static_cast<float> (n)); };
    int n = 0;
    bool untouched = true;
    for (; n < 1000; ++n)
    {
        float left = input (n), right = -input (n);
        chorus.processSample (left, right);
        untouched = untouched && sameSample (left, input (n)) && sameSample (right, -input (n));
    }
    EXPECT_TRUE (untouched) << "a chorus that is off from the start passes the signal untouched";

    chorus.update (kModeOne, kDefaultDepth, kDefaultRate, kDefaultMix, kDefaultWarmth);
    bool changed = false;
    for (; n < 1000 + static_cast<int> (sampleRate); ++n)
    {
        float left = input (n), right = -input (n);
        chorus.processSample (left, right);
        changed = changed || ! sameSample (left, input (n));
    }
    EXPECT_TRUE (changed);

    // The 0.05 s fade is still under way after 10 ms and over within half a second.
    chorus.update (kOff, kDefaultDepth, kDefaultRate, kDefaultMix, kDefaultWarmth);
    for (int i = 0; i < static_cast<int> (0.01f * sampleRate); ++i, ++n)
    {
        float left = input (n), right = -input (n);
        chorus.processSample (left, right);
    }
    EXPECT_GT (chorus.getMix(), 0.1f);
    for (int i = 0; i < static_cast<int> (0.5f * sampleRate); ++i, ++n)
    {
        float left = input (n), right = -input (n);
        chorus.processSample (left, right);
    }
    const float stoppedPhase = chorus.getPhase();
    untouched = true;
    for (int i = 0; i < 1000; ++i, ++n)
    {
        float left = input (n), right = -input (n);
        chorus.processSample (left, right);
        untouched = untouched && sameSample (left, input (n)) && sameSample (right, -input (n));
    }
    EXPECT_TRUE (untouched) << "once faded out the signal passes bit for bit";
    EXPECT_EQ (chorus.getPhase(), stoppedPhase) << "the oscillator stands still at rest";

    chorus.update (kModeOne, kDefaultDepth, kDefaultRate, kDefaultMix, kDefaultWarmth);
    float left = input (n), right = -input (n);
    chorus.processSample (left, right);
    const float oneStep = 0.513f / sampleRate;
    EXPECT_NEAR (chorus.getPhase(), stoppedPhase + oneStep, 0.01f * oneStep) << "the sweep resumes where it stopped";
}
