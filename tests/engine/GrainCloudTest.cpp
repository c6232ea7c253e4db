/*
 * Tests the grain cloud of SoundEngine through its public state: impulse delay, transposition,
 * harmony tables, reverse share and mirroring, freeze, read-head lag, slot exhaustion, the order
 * of random draws and capture-ring wrapping. Most tests start from transparentCloudSettings, so
 * the cloud acts as a plain delay and one setting can be varied at a time. Grain-level checks read
 * getGrains() after short blocks through forEachNewGrain, or after every sample through
 * renderSilenceWatching. Figures such as 10560 samples are 220 ms at 48 kHz, the same length the
 * 220 ms impulse case expects; the tests without a grain setting use that length.
 */
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <map>

using namespace vorlune;
using namespace vorlune::testing;

namespace
{
constexpr int kGrainWatchBlock = 16; // shorter than the shortest grain, so no new grain ends unseen

// Rates of the grains started while `seconds` of silence run through a fresh engine.
// A quiet input keeps the engine from idling on silence, so the cloud runs all along.
constexpr float kQuietInput = 0.001f;

// Each block is refilled with kQuietInput, because render overwrites it in place. A grain whose
// elapsed count is at most 16 after a block started inside that block, so each grain is collected
// in the block where it started.
std::vector<double> newGrainRates (const EngineSettings& settings, double seconds, float sampleRateHz = 48000.0f)
{
    SoundEngine engine;
    engine.prepare (sampleRateHz, 2);
    std::vector<double> rates;
    Stereo block (kGrainWatchBlock);
    // Truncates; 40 s at 48 kHz gives 120000 blocks of 16.
    const auto blocks = static_cast<int> (seconds * sampleRateHz / kGrainWatchBlock);
    for (int b = 0; b < blocks; ++b)
    {
        std::fill (block.left.begin(), block.left.end(), kQuietInput);
        std::fill (block.right.begin(), block.right.end(), kQuietInput);
        render (engine, block, settings, kGrainWatchBlock);
        forEachNewGrain (engine, kGrainWatchBlock, [&] (const Grain& grain) { rates.push_back (grain.rate); });
    }
    return rates;
}
} // namespace

//==============================================================================
// With every grain on the read head at its own pitch, the cloud is a pure delay of
// four grain lengths less one sample.
struct ImpulseCase
{
    float sampleRateHz;
    float grainMs;
    float density;
    // The expected grain length in samples, for example 220 ms at 44.1 kHz is 9702; the last two
    // rows test the 32-sample minimum and the density floor.
    int grainSamples;
};

class CloudImpulseDelay : public ::testing::TestWithParam<ImpulseCase> {};

TEST_P (CloudImpulseDelay, ImpulseReturnsFourGrainLengthsLessOneLater)
{
    const auto c = GetParam();
    auto settings = transparentCloudSettings();
    settings.grain = c.grainMs;
    settings.density = c.density;

    SoundEngine engine;
    engine.prepare (c.sampleRateHz, 2);
    const size_t impulseAt = 1000;
    // For example 48 kHz at 220 ms: 1000 + 4 × 10560 − 1 = 43239.
    const size_t expectedAt = impulseAt + static_cast<size_t> (4 * c.grainSamples - 1);
    Stereo signal (expectedAt + 200);
    signal.left[impulseAt] = signal.right[impulseAt] = 1.0f;
    render (engine, signal, settings);

    for (const auto* channel : { &signal.left, &signal.right })
    {
        // Must be exactly zero, so the grain envelope cannot leak anything ahead of the delayed
        // impulse.
        EXPECT_EQ (peakOf (*channel, 0, expectedAt), 0.0f) << "nothing may come out before the delayed impulse";
        EXPECT_GT (std::abs ((*channel)[expectedAt]), 0.01f);
        // The delayed impulse must also be the loudest sample anywhere in the channel.
        EXPECT_EQ (std::abs ((*channel)[expectedAt]), peakOf (*channel));
    }
}

INSTANTIATE_TEST_SUITE_P (SampleRatesAndLengths, CloudImpulseDelay,
                          ::testing::Values (ImpulseCase { 44100.0f, 220.0f, 16.0f, 9702 },
                                             ImpulseCase { 48000.0f, 220.0f, 16.0f, 10560 },
                                             ImpulseCase { 44100.0f, 50.0f, 60.0f, 2205 },
                                             // Shorter than 32 samples plays 32; dense onsets keep a grain sounding.
                                             ImpulseCase { 48000.0f, 0.1f, 3000.0f, 32 },
                                             // Density below the floor behaves as the floor.
                                             ImpulseCase { 48000.0f, 500.0f, 0.01f, 24000 }));

//==============================================================================
// Transposition heard as frequency. The onset spacing (2400 samples) holds a whole
// number of input cycles at every tested rate, so overlapping grains stay in phase.
struct PitchCase
{
    float pitchSemitones;
    double expectedHz;
};

class CloudPitch : public ::testing::TestWithParam<PitchCase> {};

TEST_P (CloudPitch, SineComesOutTransposed)
{
    const auto c = GetParam();
    constexpr float sampleRateHz = 48000.0f;
    auto settings = transparentCloudSettings();
    settings.pitch = c.pitchSemitones;
    // At 48 kHz a density of 20 per second spaces onsets 2400 samples apart, the spacing the
    // comment above relies on.
    settings.density = 20.0f;

    SoundEngine engine;
    engine.prepare (sampleRateHz, 2);
    auto signal = sine (440.0f, sampleRateHz, static_cast<size_t> (4 * sampleRateHz));
    render (engine, signal, settings);

    // Skips the first 2 s so that the frequency is measured on a cloud that is already full.
    const auto from = static_cast<size_t> (2 * sampleRateHz);
    // The tolerance is 0.2% of the target, for example ±1.76 Hz at 880 Hz.
    EXPECT_NEAR (zeroCrossingFrequencyHz (signal.left, sampleRateHz, from, signal.size()), c.expectedHz, c.expectedHz * 0.002);
    // Guards against a pass on near-silence, where stray zero crossings could still land close to
    // the target.
    EXPECT_GT (rmsOf (signal.left, from, signal.size()), 0.05);
}

INSTANTIATE_TEST_SUITE_P (Transpositions, CloudPitch,
                          ::testing::Values (PitchCase { 0.0f, 440.0 },
                                             PitchCase { 12.0f, 880.0 },
                                             PitchCase { -12.0f, 220.0 },
                                             PitchCase { 24.0f, 1760.0 },
                                             // Beyond four times the speed a grain is held at four.
                                             PitchCase { 30.0f, 1760.0 }));

//==============================================================================
// Harmony tables: the share of grains at each rate.
namespace
{
struct HarmonyCase
{
    const char* name;
    int harmony;
    float pitchSemitones;
    // Maps each expected grain rate to the share of grains expected at that rate.
    std::map<double, double> shareByRate;
};

class CloudHarmony : public ::testing::TestWithParam<HarmonyCase> {};
} // namespace

TEST_P (CloudHarmony, GrainsSpreadOverTheTableEntries)
{
    const auto& c = GetParam();
    auto settings = transparentCloudSettings();
    settings.harmony = c.harmony;
    settings.pitch = c.pitchSemitones;
    settings.density = 60.0f;
    // Sixty short grains a second over 40 s give about 2400 grains, above the 2000 the test
    // requires.
    settings.grain = 20.0f;

    const auto rates = newGrainRates (settings, 40.0);
    ASSERT_GT (rates.size(), 2000u);

    std::map<double, int> counts;
    for (const double rate : rates)
    {
        // Matches within a relative 1e-5, since computed rates need not equal the table's doubles
        // exactly.
        const auto match = std::find_if (c.shareByRate.begin(), c.shareByRate.end(),
                                         [rate] (const auto& entry) { return std::abs (rate / entry.first - 1.0) < 1.0e-5; });
        // A grain rate outside the table fails at once.
        ASSERT_NE (match, c.shareByRate.end()) << "unexpected grain rate " << rate;
        ++counts[match->first];
    }
    for (const auto& [rate, share] : c.shareByRate)
        EXPECT_NEAR (static_cast<double> (counts[rate]) / static_cast<double> (rates.size()), share, 0.04) << "rate " << rate;
}

// Harmony 7 falls outside the tables and acts as off; Fifths spreads grains evenly over 0, +7,
// +12, −12, −5 and +19 semitones.
INSTANTIATE_TEST_SUITE_P (
    Tables, CloudHarmony,
    ::testing::Values (
        HarmonyCase { "Off", 0, 0.0f, { { 1.0, 1.0 } } },
        HarmonyCase { "OutOfRangeIsOff", 7, 0.0f, { { 1.0, 1.0 } } },
        HarmonyCase { "Octaves", 1, 0.0f, { { 1.0, 0.5 }, { 2.0, 0.25 }, { 0.5, 0.25 } } },
        HarmonyCase { "Fifths", 2, 0.0f,
                      { { 1.0, 1.0 / 6 }, { std::pow (2.0, 7.0 / 12), 1.0 / 6 }, { 2.0, 1.0 / 6 },
                        { 0.5, 1.0 / 6 }, { std::pow (2.0, -5.0 / 12), 1.0 / 6 }, { std::pow (2.0, 19.0 / 12), 1.0 / 6 } } },
        // An octave up plus "Shimmer": everything above four times is held at four.
        HarmonyCase { "ShimmerHeldAtFour", 3, 12.0f, { { 2.0, 0.2 }, { 4.0, 0.8 } } }),
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

//==============================================================================
struct ReverseCase
{
    float reverse;
    // The expected fraction of grains with a negative rate, which is how the test tells a reversed
    // grain.
    double reversedShare;
    double tolerance;
};

class CloudReverse : public ::testing::TestWithParam<ReverseCase> {};

TEST_P (CloudReverse, ShareOfReversedGrains)
{
    const auto c = GetParam();
    auto settings = transparentCloudSettings();
    settings.reverse = c.reverse;
    settings.density = 60.0f;
    settings.grain = 20.0f;

    // 20 s at 60 grains a second gives about 1200 grains, above the 1000 required.
    const auto rates = newGrainRates (settings, 20.0);
    ASSERT_GT (rates.size(), 1000u);
    const auto reversed = std::count_if (rates.begin(), rates.end(), [] (double rate) { return rate < 0.0; });
    EXPECT_NEAR (static_cast<double> (reversed) / static_cast<double> (rates.size()), c.reversedShare, c.tolerance);
}

// Amounts outside 0 to 1 act as the nearest end: 3 reverses every grain and −1 reverses none.
INSTANTIATE_TEST_SUITE_P (Amounts, CloudReverse,
                          ::testing::Values (ReverseCase { 0.0f, 0.0, 0.0 },
                                             ReverseCase { 1.0f, 1.0, 0.0 },
                                             ReverseCase { 0.5f, 0.5, 0.05 },
                                             ReverseCase { 3.0f, 1.0, 0.0 },
                                             ReverseCase { -1.0f, 0.0, 0.0 }));

TEST (CloudReverse, ReversedGrainReadsTheSameStretchBackwards)
{
    // Identical random draws, so each reversed grain mirrors the forward one.
    auto forwardSettings = transparentCloudSettings();
    forwardSettings.scatter = 1.0f;
    forwardSettings.pitch = 5.0f;
    auto reverseSettings = forwardSettings;
    reverseSettings.reverse = 1.0f;

    SoundEngine forward, reversed;
    forward.prepare (48000.0, 2);
    reversed.prepare (48000.0, 2);
    auto forwardSignal = noise (48000, 0.5f);
    auto reversedSignal = forwardSignal;
    render (forward, forwardSignal, forwardSettings);
    render (reversed, reversedSignal, reverseSettings);

    int compared = 0;
    // Both engines start fresh on the same input, so every slot active in the forward engine must
    // hold the mirrored grain in the same slot of the other.
    for (size_t slot = 0; slot < SoundEngine::kMaxGrains; ++slot)
    {
        const auto& f = forward.getGrains()[slot];
        const auto& r = reversed.getGrains()[slot];
        if (! f.active)
            continue;
        ASSERT_TRUE (r.active);
        ASSERT_EQ (f.elapsed, r.elapsed);
        EXPECT_EQ (r.rate, -f.rate);
        // Recovers the forward grain's first read position from where it is now, then its last
        // position one grain length further on.
        const double start = f.position - f.elapsed * f.rate;
        const double end = start + f.length * f.rate;
        // The reversed grain starts at the forward grain's end and moves back at the same speed,
        // so after elapsed samples it sits at end minus elapsed × forward rate.
        EXPECT_NEAR (r.position, end - r.elapsed * f.rate, 1.0e-6);
        ++compared;
    }
    EXPECT_GT (compared, 0);
}

//==============================================================================
TEST (CloudFreeze, ToneOutlivesTheInputAndWritingResumesAtTheSameIndex)
{
    constexpr float sampleRateHz = 48000.0f;
    auto settings = transparentCloudSettings();
    SoundEngine frozen, flowing;
    frozen.prepare (sampleRateHz, 2);
    flowing.prepare (sampleRateHz, 2);

    auto tone = sine (440.0f, sampleRateHz, static_cast<size_t> (3 * sampleRateHz));
    auto toneCopy = tone;
    render (frozen, tone, settings);
    // The two engines get identical 3 s of 440 Hz, so they hold the same material when one of them
    // is frozen.
    render (flowing, toneCopy, settings);

    const int frozenWritePosition = frozen.getWritePosition();
    const auto frozenTotal = frozen.getTotalWritten();
    // The window the frozen head must stay in: no newer than four grain lengths behind the last
    // written sample and no older than 2.5 s behind it.
    const double newest = static_cast<double> (frozenTotal) - 4.0 * 10560;
    const double oldest = static_cast<double> (frozenTotal) - 2.5 * sampleRateHz;

    auto frozenSettings = settings;
    frozenSettings.freeze = true;
    double previousHead = frozen.getReadHead();
    // A head that moves backward between blocks counts as one loop through the held material.
    int wraps = 0;
    Stereo frozenOut (static_cast<size_t> (5 * sampleRateHz));
    Stereo block (64);
    for (size_t start = 0; start < frozenOut.size(); start += block.size())
    {
        // A fresh silent block each time, because render overwrites the previous one in place.
        block = Stereo (block.size());
        render (frozen, block, frozenSettings);
        std::copy (block.left.begin(), block.left.end(), frozenOut.left.begin() + static_cast<std::ptrdiff_t> (start));
        const double head = frozen.getReadHead();
        EXPECT_GE (head, oldest);
        EXPECT_LE (head, newest);
        wraps += head < previousHead ? 1 : 0;
        previousHead = head;
    }
    Stereo flowingOut (frozenOut.size());
    // The unfrozen engine gets the same 5 s of silence as a reference for how fast the sound dies
    // away.
    render (flowing, flowingOut, settings);

    // Writing stops while frozen: neither the ring index nor the running total moves.
    EXPECT_EQ (frozen.getWritePosition(), frozenWritePosition);
    EXPECT_EQ (frozen.getTotalWritten(), frozenTotal);
    EXPECT_GE (wraps, 1) << "the frozen head loops through the held material";

    const auto lastSecond = frozenOut.size() - static_cast<size_t> (sampleRateHz);
    EXPECT_GT (rmsOf (frozenOut.left, lastSecond, frozenOut.size()), 0.05);
    // After 5 s of silence the flowing engine is almost quiet, while the frozen one must still
    // play the 440 Hz tone.
    EXPECT_LT (rmsOf (flowingOut.left, lastSecond, flowingOut.size()), 1.0e-4);
    EXPECT_NEAR (zeroCrossingFrequencyHz (frozenOut.left, sampleRateHz, lastSecond, frozenOut.size()), 440.0, 2.0);

    Stereo resumed (100);
    render (frozen, resumed, settings);
    // Leaving freeze resumes writing at the held index: 100 samples advance both counters by
    // exactly 100.
    EXPECT_EQ (frozen.getWritePosition(), frozenWritePosition + 100);
    EXPECT_EQ (frozen.getTotalWritten(), frozenTotal + 100);
}

//==============================================================================
// The read head trails the input by four grain lengths and, when stretched, falls
// behind until 2.5 s and then jumps back.
struct ReadHeadCase
{
    float stretch;
    // For example stretch 2 loses 0.5 s of lag per second, so going from 0.88 s (42240 samples) to
    // 2.5 s takes 3.24 s.
    double jumpPeriodSeconds; // 0: never jumps
};

class CloudReadHead : public ::testing::TestWithParam<ReadHeadCase> {};

TEST_P (CloudReadHead, LagStaysWithinReachAndJumpsBackPeriodically)
{
    const auto c = GetParam();
    constexpr double sampleRateHz = 48000.0;
    constexpr double grainSamples = 10560.0;
    auto settings = transparentCloudSettings();
    settings.stretch = c.stretch;

    SoundEngine engine;
    engine.prepare (sampleRateHz, 2);
    // One second of warm-up before lag is sampled.
    Stereo warmUp (static_cast<size_t> (sampleRateHz));
    render (engine, warmUp, settings);

    std::vector<double> jumpTimes;
    // Starts at the smallest allowed lag, so the first block is not taken for a jump.
    double previousLag = 4.0 * grainSamples;
    Stereo block (32);
    for (int b = 0; b < static_cast<int> (20.0 * sampleRateHz / 32); ++b)
    {
        // The quiet input keeps the engine from idling, so the read head keeps moving.
        std::fill (block.left.begin(), block.left.end(), kQuietInput);
        std::fill (block.right.begin(), block.right.end(), kQuietInput);
        render (engine, block, settings, 32);
        const double lag = static_cast<double> (engine.getTotalWritten()) - engine.getReadHead();
        ASSERT_GE (lag, 4.0 * grainSamples);
        ASSERT_LE (lag, 2.5 * sampleRateHz);
        // A fall of more than 1000 samples between two blocks counts as a jump back; its time is
        // taken from the samples written so far.
        if (lag < previousLag - 1000.0)
            jumpTimes.push_back (static_cast<double> (engine.getTotalWritten()) / sampleRateHz);
        previousLag = lag;
    }

    if (c.jumpPeriodSeconds <= 0.0)
    {
        EXPECT_TRUE (jumpTimes.empty());
        // Without a stretch above 1, the lag stays at exactly 4 × 10560 = 42240 samples; stretch
        // 0.25 must not pull the head ahead of that.
        EXPECT_EQ (previousLag, 4.0 * grainSamples);
        return;
    }
    // At least three jumps give at least two intervals to compare; each interval must match the
    // period within 2 ms.
    ASSERT_GE (jumpTimes.size(), 3u);
    for (size_t i = 1; i < jumpTimes.size(); ++i)
        EXPECT_NEAR (jumpTimes[i] - jumpTimes[i - 1], c.jumpPeriodSeconds, 0.002);
}

// Falling behind at 1 - 1/stretch from 0.88 s to 2.5 s of lag.
INSTANTIATE_TEST_SUITE_P (Stretches, CloudReadHead,
                          ::testing::Values (ReadHeadCase { 1.0f, 0.0 },
                                             ReadHeadCase { 0.25f, 0.0 },
                                             ReadHeadCase { 2.0f, (2.5 - 0.88) / 0.5 },
                                             ReadHeadCase { 6.0f, (2.5 - 0.88) / (5.0 / 6.0) }));

//==============================================================================
TEST (CloudSlots, AllSlotsBusySkipsOnsetsWithoutHoldingTheirTiming)
{
    // Onsets every 100 samples; a grain of 24048 samples frees its slot between two onsets.
    constexpr int onsetSpacing = 100;
    // 501 ms at 48 kHz is 24048 samples.
    constexpr int grainSamples = 24048;
    auto settings = transparentCloudSettings();
    // At 48 kHz a density of 480 per second puts onsets 100 samples apart.
    settings.density = 480.0f;
    settings.grain = 501.0f;

    SoundEngine engine;
    engine.prepare (48000.0, 2);
    std::vector<int> starts;
    int mostActive = 0;
    int sample = 0;
    // Observed after every sample; an elapsed count of 1 marks a grain started on that sample,
    // whose zero-based index is recorded.
    renderSilenceWatching (engine, 40000, settings, [&] (const SoundEngine& e, float, float)
    {
        int active = 0;
        for (const auto& grain : e.getGrains())
        {
            active += grain.active ? 1 : 0;
            if (grain.active && grain.elapsed == 1)
                starts.push_back (sample);
        }
        mostActive = std::max (mostActive, active);
        ++sample;
    });

    // At some point every slot must be busy, so onsets really are being skipped.
    EXPECT_EQ (mostActive, SoundEngine::kMaxGrains);
    for (const int start : starts)
        EXPECT_EQ ((start + 1) % onsetSpacing, 0) << "grain started off the onset grid at " << start;

    const int lastOfFirstFill = (SoundEngine::kMaxGrains * onsetSpacing) - 1;
    // The grain started on sample 99 frees its slot at 99 + 24048 = 24147.
    const int firstSlotFree = (onsetSpacing - 1) + grainSamples;
    const auto firstAfterFill = std::upper_bound (starts.begin(), starts.end(), lastOfFirstFill);
    ASSERT_NE (firstAfterFill, starts.end());
    // The next start must be the next onset on the grid, (24147 / 100 + 1) × 100 − 1 = 24199,
    // which shows that skipped onsets do not move the timing.
    EXPECT_EQ (*firstAfterFill, (firstSlotFree / onsetSpacing + 1) * onsetSpacing - 1);
}

//==============================================================================
// The order of the random draws in a sample: drift target, onset jitter, the five
// grain draws, then the dropout decision.
TEST (CloudRandomDraws, FirstSampleDrawsInTheDocumentedOrder)
{
    constexpr float sampleRateHz = 48000.0f;
    EngineSettings settings;
    settings.density = sampleRateHz; // an onset on the very first sample
    settings.grain = 500.0f;
    settings.scatter = 1.0f;
    settings.width = 1.0f;
    settings.reverse = 0.5f;
    settings.harmony = 2;
    settings.age = 1.0f;

    SoundEngine engine;
    engine.prepare (sampleRateHz, 2);
    float left = 0.0f, right = 0.0f;
    float* channels[] { &left, &right };
    // One sample renders the first onset and all of its draws.
    engine.process (channels, 1, settings);

    // Replays the random sequence a fresh engine is expected to start from, so each draw can be
    // matched to the grain it shaped.
    std::uint32_t state = 0x9E3779B9u;
    float draws[11];
    for (auto& draw : draws)
        draw = nextRandom (state);
    // Interval, detune, scatter, pan and reverse, in that order, followed by the dropout decision
    // and its depth.
    const float u1 = draws[2], u2 = draws[3], u3 = draws[4], u4 = draws[5], u5 = draws[6];
    const float decision = draws[8], depth = draws[9];

    const float fifths[] { 0.0f, 7.0f, 12.0f, -12.0f, -5.0f, 19.0f };
    // u1 × 6, truncated, picks one of the six fifths; for example u1 = 0.5 picks index 3, −12
    // semitones, a rate of 0.5.
    const double interval = std::pow (2.0, fifths[static_cast<int> (u1 * 6.0f)] / 12.0);
    // Detune stays within ±1% of the chosen interval.
    const double rate = interval * (1.0 + 0.01 * (2.0 * u2 - 1.0));
    const bool reversed = 0.5f > u5;
    const double span = 24000.0 * rate;
    // The newest read position is 1 − 4 × 24000, one sample written less four 500 ms grains.
    // Scatter moves it back by up to 0.75 s, and a reversed grain starts one span later so that it
    // reads the same stretch backwards.
    const double start = (1.0 - 4.0 * 24000.0) - u3 * 0.75 * sampleRateHz + (reversed ? span : 0.0);

    const auto& grain = engine.getGrains()[0];
    ASSERT_TRUE (grain.active);
    EXPECT_FALSE (engine.getGrains()[1].active);
    EXPECT_NEAR (grain.rate, reversed ? -rate : rate, 1.0e-5);
    // After one sample the grain has already moved by its rate, so that step is taken off before
    // comparing.
    EXPECT_NEAR (grain.position - grain.rate, start, 0.01);
    // An equal-power pan scaled by √2 makes the centre, u4 = 0.5, unity on both sides.
    EXPECT_NEAR (grain.gainLeft, std::sqrt (1.0f - u4) * 1.4142135f, 1.0e-5f);
    EXPECT_NEAR (grain.gainRight, std::sqrt (u4) * 1.4142135f, 1.0e-5f);

    // A decision below 0.25 starts a dropout toward 1 − (0.25 to 0.6). The gain then moves toward
    // its target by 1/(0.03 × rate) of the gap each sample, 1/1440 at 48 kHz.
    const float dropTarget = 0.25f > decision ? 1.0f - (depth * 0.35f + 0.25f) : 1.0f;
    EXPECT_NEAR (engine.getDropGain(), 1.0f + (dropTarget - 1.0f) / (0.03f * sampleRateHz), 1.0e-6f);
}

//==============================================================================
// Reading the capture ring at any absolute position, including just below a
// multiple of its length, where the remainder can round up to the length itself.
struct WrapCase
{
    double position;
    int length;
    int index;
    int next;
    float fraction;
};

class CaptureWrap : public ::testing::TestWithParam<WrapCase> {};

TEST_P (CaptureWrap, IndexStaysInsideTheRing)
{
    const auto c = GetParam();
    // Maps an absolute, possibly negative position to the ring index, the following index
    // (wrapping to 0) and the fraction between them.
    const auto read = wrapCapturePosition (c.position, c.length);
    EXPECT_EQ (read.index, c.index);
    EXPECT_EQ (read.next, c.next);
    EXPECT_NEAR (read.fraction, c.fraction, 1.0e-6f);
}

// Negative positions wrap from the top, for example −0.25 reads between 999 and 0 at 0.75. Tiny
// negatives whose remainder rounds up to the length must give index 0, and a position just below
// −1000 must give index 999 with a fraction of 1.
INSTANTIATE_TEST_SUITE_P (Positions, CaptureWrap,
                          ::testing::Values (WrapCase { 0.0, 1000, 0, 1, 0.0f },
                                             WrapCase { 2500.25, 1000, 500, 501, 0.25f },
                                             WrapCase { 999.5, 1000, 999, 0, 0.5f },
                                             WrapCase { 1000.0, 1000, 0, 1, 0.0f },
                                             WrapCase { -0.25, 1000, 999, 0, 0.75f },
                                             WrapCase { -2000.0, 1000, 0, 1, 0.0f },
                                             WrapCase { -1.0e-20, 1000, 0, 1, 0.0f },
                                             WrapCase { -1.0e-12, 288000, 0, 1, 0.0f },
                                             WrapCase { -1000.0 - 1.0e-13, 1000, 999, 0, 1.0f }));
