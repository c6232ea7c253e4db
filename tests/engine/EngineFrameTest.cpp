/*
 * Checks how SoundEngine behaves from one frame to the next: starting state after prepare, bypass,
 * mono versus stereo, silence, determinism, and independence from block size. Each test prepares
 * fresh engines and feeds them synthetic input (sines, noise, pluck sequences). The input goes
 * through render or through hand-chunked process calls. Outputs are compared sample by sample
 * against a closed-form scale, the untouched input, a twin engine or a run at another block size.
 * Engine state carries over between successive calls on the same engine, and the bypass and
 * block-size tests rely on that to compare histories.
 */
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace vorlune;
using namespace vorlune::testing;

namespace
{
constexpr double kSampleRateHz = 48000.0;

// Truncates a duration to a whole sample count at 48 kHz, so seconds (0.5) gives 24000 and seconds
// (3.0) gives 144000.
size_t seconds (double s) { return static_cast<size_t> (s * kSampleRateHz); }
} // namespace

//==============================================================================
// The first block after prepare starts the cloud mix and the output level at their
// targets. The cloud has recorded nothing in reach yet, so only the dry share of
// the input, at the output level, comes out from the very first sample.
struct FirstBlockCase
{
    // Share of the input taken by the cloud; the test expects the dry path to keep 1 - smear of
    // it.
    float smear;
    // Output level in decibels, turned into a linear gain by 10^(dB/20).
    float outputDb;
};

class EngineFirstBlock : public ::testing::TestWithParam<FirstBlockCase> {};

TEST_P (EngineFirstBlock, StartsAtTheTargetsWithoutFadeIn)
{
    const auto c = GetParam();
    EngineSettings settings;
    settings.smear = c.smear;
    settings.output = c.outputDb;

    SoundEngine engine;
    engine.prepare (kSampleRateHz, 2);
    const auto input = sine (220.0f, static_cast<float> (kSampleRateHz), 1000, 0.8f);
    auto signal = input;
    render (engine, signal, settings);

    // Expected gain of the dry path. For smear 0.6 at +6 dB it is 0.4 * 1.995 ≈ 0.798; for smear
    // 0.3 at -12 dB it is 0.7 * 0.251 ≈ 0.176.
    const float scale = (1.0f - c.smear) * std::pow (10.0f, c.outputDb / 20.0f);
    for (size_t i = 0; i < input.size(); ++i)
    {
        // The tolerance only absorbs float rounding, so any ramp or fade-in from zero would fail
        // at the first samples.
        ASSERT_NEAR (signal.left[i], input.left[i] * scale, 1.0e-6f) << "sample " << i;
        ASSERT_NEAR (signal.right[i], input.right[i] * scale, 1.0e-6f) << "sample " << i;
    }
}

// With smear 1.0 the expected scale is zero, so that case demands exact-ish silence while the
// cloud has nothing to play.
INSTANTIATE_TEST_SUITE_P (MixAndLevel, EngineFirstBlock,
                          ::testing::Values (FirstBlockCase { 1.0f, 0.0f },
                                             FirstBlockCase { 0.0f, -6.0f },
                                             FirstBlockCase { 0.6f, 6.0f },
                                             FirstBlockCase { 0.3f, -12.0f }));

TEST (EngineFirstBlock, BypassAndTapeStartAtTheirTargetsWhileTheDirectPathFadesIn)
{
    // Runs once with the tape stage active and once bypassed, because the tape amount must start
    // at 1 or 0 to match.
    for (const bool bypassTape : { false, true })
    {
        EngineSettings settings;
        settings.bypass = true;
        settings.bypassCloud = true;
        settings.bypassTape = bypassTape;

        SoundEngine engine;
        engine.prepare (kSampleRateHz, 2);
        const auto input = noise (64, 0.5f);
        auto signal = input;
        render (engine, signal, settings);

        // Exact equality: the bypassed output must not pass through any crossfade even on the
        // first block.
        EXPECT_EQ (signal.left, input.left) << "bypassed from the first sample";
        EXPECT_EQ (signal.right, input.right);
        EXPECT_EQ (engine.getBypassAmount(), 1.0f);
        EXPECT_EQ (engine.getTapeAmount(), bypassTape ? 0.0f : 1.0f);
        // After 64 samples the direct path has started its ramp but is still far from full, which
        // shows it fades in rather than jumping.
        EXPECT_GT (engine.getDirectAmount(), 0.0f);
        EXPECT_LT (engine.getDirectAmount(), 0.05f);
    }
}

//==============================================================================
// The global bypass crossfades to the exact input while everything keeps running
// underneath: once released, the engine sounds exactly as one never bypassed.
TEST (EngineBypass, ReachesTheExactInputAndKeepsTheStateUnderneath)
{
    // All of the input goes to the cloud, so once the tone stops only what the cloud recorded can
    // be heard.
    EngineSettings settings;
    settings.smear = 1.0f;
    SoundEngine toggled, steady;
    toggled.prepare (kSampleRateHz, 2);
    steady.prepare (kSampleRateHz, 2);

    // Both engines record the same three seconds of tone, so their states match before the bypass
    // toggle.
    auto tone = sine (330.0f, static_cast<float> (kSampleRateHz), seconds (3.0));
    auto toneCopy = tone;
    render (toggled, tone, settings);
    render (steady, toneCopy, settings);

    // Freezing keeps the recorded tone in place so the noise that follows does not overwrite it,
    // which is what lets the tone be heard again after release.
    settings.freeze = true;
    auto bypassSettings = settings;
    bypassSettings.bypass = true;
    const auto input = noise (seconds (1.0), 0.5f);
    auto toggledOut = input;
    auto steadyOut = input;
    render (toggled, toggledOut, bypassSettings);
    render (steady, steadyOut, settings);
    // The first half second is left for the crossfade into bypass; after that the output must be
    // the input bit for bit.
    for (size_t i = seconds (0.5); i < input.size(); ++i)
    {
        ASSERT_EQ (toggledOut.left[i], input.left[i]) << "sample " << i;
        ASSERT_EQ (toggledOut.right[i], input.right[i]) << "sample " << i;
    }

    toggledOut = input;
    steadyOut = input;
    render (toggled, toggledOut, settings);
    render (steady, steadyOut, settings);
    // Again half a second is allowed for the crossfade out of bypass before the two engines must
    // agree exactly.
    const auto settled = seconds (0.5);
    EXPECT_TRUE (std::equal (toggledOut.left.begin() + static_cast<std::ptrdiff_t> (settled), toggledOut.left.end(),
                             steadyOut.left.begin() + static_cast<std::ptrdiff_t> (settled)));
    EXPECT_TRUE (std::equal (toggledOut.right.begin() + static_cast<std::ptrdiff_t> (settled), toggledOut.right.end(),
                             steadyOut.right.begin() + static_cast<std::ptrdiff_t> (settled)));
    EXPECT_GT (rmsOf (toggledOut.left, settled, toggledOut.size()), 0.02) << "the frozen tone is heard again";
    // Equal read heads show the cloud kept advancing underneath the bypass instead of pausing.
    EXPECT_EQ (toggled.getReadHead(), steady.getReadHead());
}

//==============================================================================
TEST (EngineChannels, MonoEngineNeverTouchesTheSecondChannel)
{
    SoundEngine engine;
    engine.prepare (kSampleRateHz, 1);
    auto signal = pluckSequence (seconds (1.0), kSampleRateHz);
    const auto input = signal.left;
    // A sentinel value in the unused channel reveals any write to it.
    std::fill (signal.right.begin(), signal.right.end(), 7.0f);
    render (engine, signal, worstCaseSettings());

    EXPECT_EQ (std::count (signal.right.begin(), signal.right.end(), 7.0f), static_cast<std::ptrdiff_t> (signal.size()));
    // Confirms the worst-case chain really altered the first channel, so the untouched second
    // channel is not a trivial result.
    EXPECT_NE (signal.left, input);
}

TEST (EngineChannels, MonoOutputIsTheMeanOfTheStereoChain)
{
    auto settings = worstCaseSettings();
    SoundEngine stereo, mono;
    stereo.prepare (kSampleRateHz, 2);
    mono.prepare (kSampleRateHz, 1);

    auto stereoSignal = pluckSequence (seconds (2.0), kSampleRateHz);
    // Both channels get identical input, so any left/right difference in the stereo output comes
    // from the chain itself.
    stereoSignal.right = stereoSignal.left;
    std::vector<float> monoSignal = stereoSignal.left;
    render (stereo, stereoSignal, settings);
    // Feeds the mono engine in 512-sample chunks, with the final chunk clipped to whatever
    // remains.
    for (size_t start = 0; start < monoSignal.size(); start += 512)
    {
        float* channels[] { monoSignal.data() + start };
        mono.process (channels, static_cast<int> (std::min<size_t> (512, monoSignal.size() - start)), settings);
    }

    EXPECT_NE (stereoSignal.left, stereoSignal.right) << "width spreads the chain, so the mean matters";
    for (size_t i = 0; i < monoSignal.size(); ++i)
        ASSERT_EQ (monoSignal[i], (stereoSignal.left[i] + stereoSignal.right[i]) * 0.5f) << "sample " << i;
}

//==============================================================================
// Nothing in the chain makes sound of its own. (The crusher's "Vintage" and
// "Console" characters do, by design, so it stays off here.)
struct SilenceCase
{
    const char* name;
    EngineSettings settings;
};

// Turns off the crusher, whose characters add sound of their own and would break the silence
// check.
EngineSettings withoutCrusher (EngineSettings settings)
{
    settings.bypassCrush = true;
    return settings;
}

EngineSettings frozenSettings()
{
    EngineSettings settings;
    settings.freeze = true;
    return settings;
}

class EngineSilence : public ::testing::TestWithParam<SilenceCase> {};

TEST_P (EngineSilence, SilenceInGivesExactSilenceOut)
{
    SoundEngine engine;
    engine.prepare (kSampleRateHz, 2);
    Stereo signal (seconds (3.0));
    render (engine, signal, GetParam().settings);
    EXPECT_EQ (peakOf (signal.left), 0.0f);
    EXPECT_EQ (peakOf (signal.right), 0.0f);
    // The wet meter must also stay at zero, not just the audio.
    EXPECT_EQ (engine.wetLevel, 0.0f);
}

// Each case's name becomes its test name.
INSTANTIATE_TEST_SUITE_P (Settings, EngineSilence,
                          ::testing::Values (SilenceCase { "Defaults", EngineSettings {} },
                                             SilenceCase { "WorstCase", withoutCrusher (worstCaseSettings()) },
                                             SilenceCase { "Frozen", frozenSettings() },
                                             SilenceCase { "CloudOff", cloudOffSettings() }),
                          [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

//==============================================================================
TEST (EngineDeterminism, SameInputAndSettingsGiveBitIdenticalOutput)
{
    // Checks defaults, the heaviest settings and the cloud-off path, each with two independent
    // engines fed identical input.
    for (const auto& settings : { EngineSettings {}, worstCaseSettings(), cloudOffSettings() })
    {
        SoundEngine first, second;
        first.prepare (kSampleRateHz, 2);
        second.prepare (kSampleRateHz, 2);
        auto a = pluckSequence (seconds (3.0), kSampleRateHz);
        auto b = a;
        render (first, a, settings);
        render (second, b, settings);
        EXPECT_EQ (a.left, b.left);
        EXPECT_EQ (a.right, b.right);
    }
}

// The wet meter falls by a constant factor per sample; a block takes that decay as a whole,
// which must read as the sample-by-sample meter does, whatever the block size.
TEST (EngineMeter, BlockSizeDoesNotChangeTheWetMeter)
{
    constexpr int kBlockSamples = 512;
    const auto input = pluckSequence (seconds (3.0), kSampleRateHz);
    const auto meterAtBlockEnds = [&] (int blockSize)
    {
        SoundEngine engine;
        engine.prepare (kSampleRateHz, 2);
        Stereo signal = input;
        std::vector<float> meter;
        // Only whole 512-sample blocks are read. Three seconds at 48 kHz gives 281 meter readings,
        // and the last 128 samples are dropped.
        for (size_t start = 0; start + kBlockSamples <= signal.size(); start += kBlockSamples)
        {
            // The block size has to divide 512 evenly, as 1 and 512 do, so both runs read the
            // meter at the same sample positions.
            for (int offset = 0; offset < kBlockSamples; offset += blockSize)
            {
                float* channels[] { signal.left.data() + start + static_cast<size_t> (offset),
                                    signal.right.data() + start + static_cast<size_t> (offset) };
                engine.process (channels, blockSize, EngineSettings {});
            }
            meter.push_back (engine.wetLevel);
        }
        return meter;
    };
    const auto perSample = meterAtBlockEnds (1);
    const auto perBlock = meterAtBlockEnds (kBlockSamples);
    ASSERT_EQ (perSample.size(), perBlock.size());
    // Ensures the meter actually rose, so matching readings are not just two zeros.
    EXPECT_GT (*std::max_element (perBlock.begin(), perBlock.end()), 0.01f);
    for (size_t k = 0; k < perBlock.size(); ++k)
        EXPECT_NEAR (perBlock[k], perSample[k], 1.0e-4f * perSample[k]) << "block " << k;
}

// The cloud reads its grains a run at a time, so large blocks must give what one sample at a
// time gives, also where grains read right behind what is being recorded with the haze feedback
// in it, across a freeze and thaw, and while the direct path takes the stretches as a whole.
struct BlockSizeCase
{
    // Names the case and also serves as its test name.
    const char* name;
    // Edits applied to default settings for the middle third of the input.
    void (*first) (EngineSettings&);
    // Edits applied on top of the first ones for the final third.
    void (*second) (EngineSettings&);
};

class EngineBlockSize : public ::testing::TestWithParam<BlockSizeCase> {};

TEST_P (EngineBlockSize, BlockSizeDoesNotChangeTheSound)
{
    EngineSettings first;
    GetParam().first (first);
    EngineSettings second = first;
    GetParam().second (second);
    EngineSettings recording = first;
    // Recording always runs unfrozen, so the capture is filled whatever the case freezes later.
    recording.freeze = false;

    // At a low rate as well, where the engine's lines are shorter than its stretches.
    for (const double sampleRateHz : { kSampleRateHz, 8000.0 })
    {
        // Three seconds at each rate: 144000 samples at 48 kHz, 24000 at 8 kHz.
        const auto input = pluckSequence (static_cast<size_t> (3.0 * sampleRateHz), sampleRateHz);
        const auto renderInBlocks = [&] (int blockSize)
        {
            SoundEngine engine;
            engine.prepare (sampleRateHz, 2);
            Stereo signal = input;
            // A third to fill the capture, then the case's two settings.
            const size_t third = signal.size() / 3;
            for (const auto& [from, to, settings] : { std::tuple { size_t { 0 }, third, recording },
                                                      std::tuple { third, 2 * third, first },
                                                      std::tuple { 2 * third, signal.size(), second } })
                for (size_t start = from; start < to; start += static_cast<size_t> (blockSize))
                {
                    // Clips each block at the segment boundary so settings change on the same
                    // sample for every block size. At 8 kHz with blocks of 37, each 8000-sample
                    // segment ends with a block of 8.
                    const int count = static_cast<int> (std::min (to - start, static_cast<size_t> (blockSize)));
                    float* channels[] { signal.left.data() + start, signal.right.data() + start };
                    engine.process (channels, count, settings);
                }
            return signal;
        };
        // Sample-by-sample rendering is the reference every block size must match exactly.
        const auto single = renderInBlocks (1);
        // 37 divides none of the segment lengths, which exercises ragged blocks. 2048 is larger
        // than the engine's shorter lines at 8 kHz.
        for (const int blockSize : { 37, 512, 2048 })
        {
            const auto blocks = renderInBlocks (blockSize);
            EXPECT_EQ (blocks.left, single.left) << sampleRateHz << " Hz, blocks of " << blockSize;
            EXPECT_EQ (blocks.right, single.right) << sampleRateHz << " Hz, blocks of " << blockSize;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (
    Clouds, EngineBlockSize,
    ::testing::Values (
        BlockSizeCase { "Defaults", [] (EngineSettings&) {}, [] (EngineSettings& s) { s.density = 40.0f; } },
        BlockSizeCase { "ShortFastGrainsBehindTheRecording",
                        [] (EngineSettings& s)
                        {
                            // Small, dense, high-pitched grains with heavy haze feedback, so
                            // grains read close behind the write position.
                            s.grain = 1.0f; s.density = 200.0f; s.pitch = 24.0f; s.stretch = 1.0f;
                            s.reverse = 0.5f; s.haze = 0.9f; s.wow = s.flutter = 1.0f;
                        },
                        [] (EngineSettings& s) { s.pitch = 12.0f; s.harmony = 3; s.scatter = 1.0f; } },
        BlockSizeCase { "DirectPathThenFrozenThenCloud",
                        [] (EngineSettings& s) { s = cloudOffSettings(); },
                        [] (EngineSettings& s) { s.freeze = true; s.harmony = 2; s.bypassCloud = false; } },
        BlockSizeCase { "SlowGrainsFrozenThenThawed",
                        [] (EngineSettings& s)
                        {
                            // Long slow grains are frozen in the middle third and released in the
                            // last third, covering the thaw transition.
                            s.freeze = true; s.pitch = -24.0f; s.grain = 500.0f; s.density = 60.0f; s.scatter = 1.0f;
                            s.haze = 0.9f;
                        },
                        [] (EngineSettings& s) { s.freeze = false; } }),
    [] (const auto& test) { return std::string (test.param.name); });
