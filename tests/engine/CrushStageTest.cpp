#include "CrushStage.h"
#include "EngineMath.h"
#include "SoundEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

using vorlune::CrushStage;

namespace
{
constexpr float kSampleRate = 48000.0f;
constexpr int kDigital = CrushStage::digital, kVintage = CrushStage::vintage, kConsole = CrushStage::console;
constexpr float kNoNoise = 0.5f; // centres the "Vintage" dither

float levelsFor (float bits)
{
    return std::exp2 (bits - 1.0f);
}

// A crusher with every colouring but the one under test out of the way: no drive,
// tone wide open, full mix, no wobble.
struct CrushSettings
{
    float bits = 16.0f;
    float rateHz = kSampleRate;
    float tone = 1.0f;
    float mix = 1.0f;
    int mode = kDigital;
    float driveDb = 0.0f;
    float wobble = 0.0f;
    bool bypassed = false;
};

void apply (CrushStage& stage, const CrushSettings& s)
{
    stage.update (s.bits, s.rateHz, s.tone, s.mix, s.mode, s.driveDb, s.wobble, s.bypassed);
}

// Bit-exact comparison, for the places where the output must be the input itself.
bool sameSample (float a, float b)
{
    return std::equal_to<float>() (a, b);
}

// Deterministic broadband test signal in [-0.5, 0.5).
float noiseSample (std::uint32_t& state)
{
    return vorlune::nextRandom (state) - 0.5f;
}
} // namespace

TEST (CrushQuantise, WholeBitTransferValues)
{
    struct Case { int mode; float bits; float in; float expected; };
    const Case cases[] {
        { kDigital, 16.0f, 0.3f, 9830.0f / 32768.0f },
        { kDigital, 3.0f, 0.3f, 0.25f },
        { kDigital, 3.0f, 0.375f, 0.5f },     // halves round away from zero
        { kDigital, 3.0f, -0.375f, -0.5f },
        { kDigital, 1.0f, 0.4f, 0.0f },
        { kDigital, 1.0f, -0.6f, -1.0f },
        { kConsole, 1.0f, 0.0f, 0.5f },       // mid-rise: silence sits half a step up
        { kConsole, 1.0f, 0.3f, 0.5f },
        { kConsole, 1.0f, -0.3f, -0.5f },
        { kConsole, 1.0f, 1.0f, 0.5f },       // full scale stays on the top level
        { kConsole, 1.0f, -1.0f, -0.5f },
        { kConsole, 3.0f, 0.0f, 0.125f },
        { kConsole, 3.0f, 0.3f, 0.375f },
        { kConsole, 3.0f, -0.3f, -0.375f },
        { kConsole, 3.0f, 1.0f, 0.875f },
        { kConsole, 3.0f, -1.0f, -0.875f },
        { kVintage, 8.0f, 0.0f, 0.0f },
        { kVintage, 8.0f, 1.0f, 1.0f },
        { kVintage, 8.0f, -1.0f, -1.0f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (CrushStage::quantise (c.in, levelsFor (c.bits), c.mode, kNoNoise), c.expected)
            << "mode " << c.mode << ", " << c.bits << " bits, input " << c.in;
}

TEST (CrushQuantise, ConsoleHasExactlyTheTwoLevelsAtOneBit)
{
    for (int i = -1000; i <= 1000; ++i)
    {
        const float s = static_cast<float> (i) / 1000.0f;
        EXPECT_EQ (std::abs (CrushStage::quantise (s, 1.0f, kConsole, kNoNoise)), 0.5f) << "input " << s;
    }
}

TEST (CrushQuantise, ConsoleTopLevelIsHalfAStepBelowFullScale)
{
    for (int bits = 1; bits <= 16; ++bits)
    {
        const float levels = levelsFor (static_cast<float> (bits));
        const float top = (levels - 0.5f) / levels;
        EXPECT_FLOAT_EQ (CrushStage::quantise (1.0f, levels, kConsole, kNoNoise), top) << bits << " bits";
        EXPECT_FLOAT_EQ (CrushStage::quantise (-1.0f, levels, kConsole, kNoNoise), -top) << bits << " bits";
    }
}

// Vintage's dither adds at most 0.002 on top of full scale.
TEST (CrushQuantise, FractionalBitsStayWithinFullScaleInEveryMode)
{
    constexpr float ditherMargin = 0.0021f;
    for (int mode : { kDigital, kVintage, kConsole })
        for (int hundredths = 100; hundredths <= 1600; ++hundredths)
        {
            const float levels = levelsFor (static_cast<float> (hundredths) / 100.0f);
            float worst = 0.0f;
            for (int i = -200; i <= 200; ++i)
                for (float noise : { 0.0f, 0.999f })
                    worst = std::max (worst, std::abs (CrushStage::quantise (static_cast<float> (i) / 200.0f, levels, mode, noise)));
            ASSERT_LE (worst, 1.0f + ditherMargin) << "mode " << mode << ", " << static_cast<float> (hundredths) / 100.0f << " bits";
        }
}

// The case that expanded to four times full scale: "Vintage", 1.68 bits, 0.9 in, 0 dB.
TEST (CrushStage, VintageAtFractionalBitsKeepsFullScale)
{
    CrushStage stage;
    stage.prepare (kSampleRate);
    CrushSettings s;
    s.mode = kVintage;
    s.bits = 1.68f;
    apply (stage, s);
    float loudest = 0.0f;
    for (int n = 0; n < 4800; ++n)
    {
        float left = 0.9f, right = -0.9f;
        stage.processSample (left, right);
        loudest = std::max ({ loudest, std::abs (left), std::abs (right), std::abs (stage.getHeld (0)) });
    }
    EXPECT_LE (loudest, 1.0021f);
}

TEST (CrushStage, RateAtOrAboveSampleRateHoldsEverySample)
{
    for (float rateHz : { kSampleRate, 2.0f * kSampleRate })
    {
        CrushStage stage;
        stage.prepare (kSampleRate);
        CrushSettings s;
        s.rateHz = rateHz;
        apply (stage, s);
        std::uint32_t noise = 7;
        for (int n = 0; n < 2000; ++n)
        {
            const float x = noiseSample (noise);
            float left = x, right = -x;
            stage.processSample (left, right);
            ASSERT_EQ (stage.getHeld (0), CrushStage::quantise (std::tanh (x), levelsFor (16.0f), kDigital, 0.0f))
                << "sample " << n << " at " << rateHz << " Hz";
        }
    }
}

namespace
{
// New held values in each of `windows` windows, with an input that differs every sample.
std::vector<int> holdsPerWindow (const CrushSettings& s, float windowSeconds, int windows)
{
    CrushStage stage;
    stage.prepare (kSampleRate);
    apply (stage, s);
    std::uint32_t noise = 11;
    std::vector<int> counts;
    float previous = stage.getHeld (0);
    const int windowSamples = static_cast<int> (windowSeconds * kSampleRate);
    for (int w = 0; w < windows; ++w)
    {
        int count = 0;
        for (int n = 0; n < windowSamples; ++n)
        {
            float left = noiseSample (noise), right = left;
            stage.processSample (left, right);
            count += sameSample (stage.getHeld (0), previous) ? 0 : 1;
            previous = stage.getHeld (0);
        }
        counts.push_back (count);
    }
    return counts;
}
} // namespace

TEST (CrushStage, HoldRateFollowsTheRateWithItsFloor)
{
    struct Case { float rateHz; int expectedPerSecond; };
    for (const auto& c : { Case { 1000.0f, 1000 }, Case { 50.0f, 50 }, Case { 10.0f, 50 } })
    {
        CrushSettings s;
        s.rateHz = c.rateHz;
        const int count = holdsPerWindow (s, 2.0f, 1).front();
        EXPECT_NEAR (count, 2 * c.expectedPerSecond, 2) << c.rateHz << " Hz";
    }
}

TEST (CrushStage, FullWobbleSwingsTheRateWithinHalfEitherWay)
{
    CrushSettings s;
    s.rateHz = 2000.0f;
    s.wobble = 1.0f;
    const auto counts = holdsPerWindow (s, 0.05f, 200); // 10 s in 50 ms windows
    const auto [fewest, most] = std::minmax_element (counts.begin(), counts.end());
    EXPECT_GE (*fewest, 50 - 2);   // 2 kHz × 0.5 over 50 ms
    EXPECT_LE (*most, 150 + 2);    // 2 kHz × 1.5 over 50 ms
    EXPECT_GT (*most - *fewest, 20) << "the rate actually wobbles";
}

// With "Vintage" and silence each hold is pure dither, so the held values show the
// stage's own generator: seeded 0x01234567, one draw per drift target (first at the
// first active sample, then every 0.2 s) and one per channel per hold, left first.
TEST (CrushStage, VintageDrawsOncePerChannelPerHoldFromItsOwnGenerator)
{
    CrushStage stage;
    stage.prepare (kSampleRate);
    CrushSettings s;
    s.mode = kVintage;
    apply (stage, s);

    std::uint32_t expected = 0x01234567u;
    const int driftInterval = static_cast<int> (kSampleRate * 0.2f);
    for (int n = 0; n < 3 * driftInterval; ++n)
    {
        if (n % driftInterval == 0)
            vorlune::nextRandom (expected);
        const float expectedLeft = (vorlune::nextRandom (expected) - 0.5f) * 0.004f;
        const float expectedRight = (vorlune::nextRandom (expected) - 0.5f) * 0.004f;
        float left = 0.0f, right = 0.0f;
        stage.processSample (left, right);
        ASSERT_EQ (stage.getHeld (0), expectedLeft) << "sample " << n;
        ASSERT_EQ (stage.getHeld (1), expectedRight) << "sample " << n;
    }
}

TEST (CrushStage, RestsOnTheInputAndRestartsWithAFreshSample)
{
    CrushStage stage;
    stage.prepare (kSampleRate);
    CrushSettings s;
    s.bits = 4.0f;
    s.rateHz = 50.0f;
    s.tone = 0.0f;
    s.bypassed = true;
    apply (stage, s);

    bool untouched = true;
    for (int n = 0; n < 1000; ++n)
    {
        float left = 0.3f, right = -0.25f;
        stage.processSample (left, right);
        untouched = untouched && sameSample (left, 0.3f) && sameSample (right, -0.25f);
    }
    EXPECT_TRUE (untouched);
    EXPECT_EQ (stage.getHeld (0), 0.3f) << "the resting stage tracks its input";
    EXPECT_EQ (stage.getHeld (1), -0.25f);

    // The first active sample takes a new one at once instead of waiting 20 ms.
    s.bypassed = false;
    apply (stage, s);
    float left = 0.3f, right = -0.25f;
    stage.processSample (left, right);
    EXPECT_EQ (stage.getHeld (0), CrushStage::quantise (std::tanh (0.3f), levelsFor (4.0f), kDigital, 0.0f));

    // Tone and mix start from the dry signal: the output moves smoothly from the
    // input to the crushed value, never stepping.
    float previous = left, largestStep = 0.0f;
    for (int n = 0; n < 4800; ++n)
    {
        left = 0.3f;
        right = -0.25f;
        stage.processSample (left, right);
        largestStep = std::max (largestStep, std::abs (left - previous));
        previous = left;
    }
    EXPECT_LT (largestStep, 0.002f);
    EXPECT_NEAR (left, stage.getHeld (0), 0.001f);
}

TEST (CrushStage, BypassFadesOutInAboutTwentyMillisecondsThenPassesExactly)
{
    CrushStage stage;
    stage.prepare (kSampleRate);
    CrushSettings s;
    s.bits = 3.0f;
    s.rateHz = 4000.0f;
    apply (stage, s);
    std::uint32_t noise = 3;
    for (int n = 0; n < static_cast<int> (0.5f * kSampleRate); ++n)
    {
        float left = noiseSample (noise), right = left;
        stage.processSample (left, right);
    }
    ASSERT_EQ (stage.getMix(), 1.0f);

    s.bypassed = true;
    apply (stage, s);
    for (int n = 0; n < static_cast<int> (0.02f * kSampleRate); ++n)
    {
        float left = noiseSample (noise), right = left;
        stage.processSample (left, right);
    }
    EXPECT_NEAR (stage.getMix(), std::exp (-1.0f), 0.01f);

    for (int n = 0; n < static_cast<int> (0.3f * kSampleRate); ++n)
    {
        float left = noiseSample (noise), right = left;
        stage.processSample (left, right);
    }
    bool untouched = true;
    for (int n = 0; n < 1000; ++n)
    {
        const float x = noiseSample (noise);
        float left = x, right = -x;
        stage.processSample (left, right);
        untouched = untouched && sameSample (left, x) && sameSample (right, -x);
    }
    EXPECT_TRUE (untouched);
}

namespace
{
// Settings under which everything but the section under test hands the input on
// untouched: cloud, tape and space off, chorus off, 0 dB.
vorlune::EngineSettings quietChain()
{
    vorlune::EngineSettings s;
    s.bypassCloud = s.bypassTape = s.bypassSpace = true;
    s.chorus = 0;
    return s;
}

// Runs `seconds` of noise through the engine in 480-sample blocks; true when every
// output sample equals its input sample.
bool runEngine (vorlune::SoundEngine& engine, const vorlune::EngineSettings& settings, float seconds, std::uint32_t& noise)
{
    constexpr int blockSize = 480;
    std::vector<float> left (blockSize), right (blockSize), dryLeft (blockSize), dryRight (blockSize);
    bool untouched = true;
    for (int block = 0; block < static_cast<int> (seconds * kSampleRate) / blockSize; ++block)
    {
        for (size_t i = 0; i < blockSize; ++i)
        {
            dryLeft[i] = left[i] = noiseSample (noise);
            dryRight[i] = right[i] = noiseSample (noise);
        }
        float* channels[] { left.data(), right.data() };
        engine.process (channels, blockSize, settings);
        for (size_t i = 0; i < blockSize; ++i)
            untouched = untouched && sameSample (left[i], dryLeft[i]) && sameSample (right[i], dryRight[i]);
    }
    return untouched;
}
} // namespace

TEST (CrushThroughEngine, RestsWhileBypassedAndReturnsToTheExactInput)
{
    vorlune::SoundEngine engine;
    engine.prepare (kSampleRate, 2);
    std::uint32_t noise = 5;
    auto settings = quietChain();
    settings.crushBits = 3.0f;
    settings.crushRate = 3000.0f;

    ASSERT_TRUE (settings.bypassCrush);
    EXPECT_TRUE (runEngine (engine, settings, 0.5f, noise)) << "the crusher is off by default";

    settings.bypassCrush = false;
    EXPECT_FALSE (runEngine (engine, settings, 0.5f, noise));

    settings.bypassCrush = true;
    runEngine (engine, settings, 0.3f, noise);
    EXPECT_TRUE (runEngine (engine, settings, 0.5f, noise));
}
