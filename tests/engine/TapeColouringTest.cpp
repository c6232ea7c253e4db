#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

using namespace vorlune;
using namespace vorlune::testing;

namespace
{
double semitonesOf (double ratio) { return 12.0 * std::log2 (ratio); }

double lowpassHzOf (float coefficient, double sampleRateHz)
{
    return -std::log (1.0 - static_cast<double> (coefficient)) * sampleRateHz / kTwoPi;
}

// Cloud settings where the tape is on but leaves the grain rate alone.
EngineSettings steadyTapeSettings()
{
    auto settings = transparentCloudSettings();
    settings.bypassTape = false;
    settings.wow = 0.0f;
    settings.flutter = 0.0f;
    settings.age = 0.0f;
    settings.haze = 0.0f;
    return settings;
}
} // namespace

//==============================================================================
// The grains' speed follows this ratio sample by sample, so it must match the exact power to
// the last place or two, and be exactly 1 with the tape at rest.
TEST (TapeRatio, MatchesThePowerOfTwoWithinTwoUnitsInTheLastPlace)
{
    EXPECT_EQ (semitoneRatio (0.0f), 1.0);
    EXPECT_EQ (semitoneRatio (-0.0f), 1.0);
    double worst = 0.0;
    for (int i = -200000; i <= 200000; ++i)
    {
        const float semitones = static_cast<float> (i) * 1.0e-5f * 1.3f; // past the series' reach
        const double exact = std::exp2 (static_cast<double> (semitones) / 12.0);
        worst = std::max (worst, std::abs (semitoneRatio (semitones) - exact) / exact);
    }
    EXPECT_LE (worst, 2.0 * std::numeric_limits<double>::epsilon());
    for (const float far : { 1.5f, -3.0f, 12.0f, -24.0f })
        EXPECT_EQ (semitoneRatio (far), std::exp2 (static_cast<double> (far) / 12.0));
}

//==============================================================================
// The loops cut a stereo pair below the feedback floor lane by lane exactly as they cut one
// sample: to +0 below it (either sign), kept as it is at and above it, infinities and NaN too.
TEST (FeedbackFloor, APairIsCutAsEachOfItsSamplesAlone)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float justBelow = std::nextafter (kFeedbackFloor, 0.0f);
    const float values[] { 0.0f, -0.0f, kFeedbackFloor, -kFeedbackFloor, justBelow, -justBelow, 1.0e-40f, -1.0e-40f,
                           0.5f, -3.0f, inf, -inf, nan, std::numeric_limits<float>::denorm_min() };
    const auto bitsOf = [] (float x) { return std::bit_cast<std::uint32_t> (x); };
    for (const float a : values)
        for (const float b : values)
        {
            const StereoPair cut = cutBelowFloor (StereoPair { a, b });
            EXPECT_EQ (bitsOf (cut[0]), bitsOf (cutBelowFloor (a))) << a << ", " << b;
            EXPECT_EQ (bitsOf (cut[1]), bitsOf (cutBelowFloor (b))) << a << ", " << b;
        }
}

//==============================================================================
// The cloud's wow and flutter take their sines from phasors turned by each float step of the
// phase. Over half an hour of both, started over only where a phase wraps, every sine
// stays within a unit in the last place of the exact sine of its phase, and nearly all are that
// sine rounded; so do those after steps too long for the series, or backward, where the phasors
// start over.
namespace
{
// Floats apart, counted across zero.
int unitsApart (float a, float b)
{
    const auto ordered = [] (float x)
    {
        const auto bits = static_cast<std::int64_t> (std::bit_cast<std::uint32_t> (x) & 0x7fffffffu);
        return x < 0.0f ? -bits : bits;
    };
    return static_cast<int> (std::abs (ordered (a) - ordered (b)));
}

// The sine of a float phase, rounded once to float.
float exactSine (float phase) { return static_cast<float> (std::sin (static_cast<double> (phase))); }
} // namespace

class PhaseSinesOverTime : public ::testing::TestWithParam<double> {};

// At the lowest rates the flutter's step is too long for the series at every sample.
INSTANTIATE_TEST_SUITE_P (SampleRates, PhaseSinesOverTime, ::testing::Values (48000.0, 8000.0, 1000.0));

TEST_P (PhaseSinesOverTime, StayWithinAUnitInTheLastPlaceOfTheExactSineForHalfAnHour)
{
    const double sampleRateHz = GetParam();
    const auto samples = static_cast<long> (30 * 60 * sampleRateHz);
    const float twoPi = static_cast<float> (kTwoPi);
    const float flutterStep = static_cast<float> (2.0 * kPi * 6.5 / sampleRateHz);
    const float wowStep = static_cast<float> (2.0 * kPi * 0.55 / sampleRateHz);
    float flutter = 0.0f, wow = 0.0f, wander = 0.0f;
    PhaseSines sines;
    sines.start (StereoPair { flutter, wow });
    int worst = 0;
    long differing = 0, checked = 0;
    for (long n = 1; n <= samples; ++n)
    {
        // The wow's speed wanders as the drift moves it.
        if (n % 256 == 0)
            wander = 0.35f * static_cast<float> (std::sin (static_cast<double> (n) * 1.0e-5));
        flutter += flutterStep;
        wow += (1.0f + wander) * wowStep;
        if (wow > twoPi)
            wow -= twoPi;
        if (flutter > twoPi)
            flutter -= twoPi;
        const StereoPair turned = sines.next (StereoPair { flutter, wow });
        if (n % 7 != 0)
            continue;
        for (const auto& [sine, phase] : { std::pair { turned[0], flutter }, std::pair { turned[1], wow } })
        {
            const int apart = unitsApart (sine, exactSine (phase));
            worst = std::max (worst, apart);
            differing += apart != 0 ? 1 : 0;
            ++checked;
        }
    }
    EXPECT_LE (worst, 1);
    EXPECT_LT (differing, checked / 10000);
}

TEST (PhaseSines, StartOverAfterLongOrBackwardSteps)
{
    PhaseSines sines;
    sines.start (StereoPair { 1.0f, 2.0f });
    const StereoPair steps[] { { 1.0001f, 2.5f },    // the second too long for the series
                               { 0.5f, 2.5001f },    // the first backward
                               { 6.2f, 0.001f },     // both far
                               { 6.2001f, 0.0011f } };
    for (const auto& phases : steps)
    {
        const StereoPair turned = sines.next (phases);
        EXPECT_LE (unitsApart (turned[0], exactSine (phases[0])), 1) << phases[0];
        EXPECT_LE (unitsApart (turned[1], exactSine (phases[1])), 1) << phases[1];
    }
}

//==============================================================================
// Wow and flutter bend every grain's rate; read per sample from the tape ratio.
struct ModulationCase
{
    const char* name;
    float wow;
    float flutter;
    double peakSemitonesLow, peakSemitonesHigh;
    double rateHzLow, rateHzHigh;
};

class TapeModulation : public ::testing::TestWithParam<ModulationCase> {};

TEST_P (TapeModulation, DepthAndSpeedOfThePitchBend)
{
    const auto& c = GetParam();
    constexpr double sampleRateHz = 48000.0;
    EngineSettings settings;
    settings.wow = c.wow;
    settings.flutter = c.flutter;

    SoundEngine engine;
    engine.prepare (sampleRateHz, 2);
    std::vector<float> bend;
    renderSilenceWatching (engine, static_cast<int> (20 * sampleRateHz), settings, [&] (const SoundEngine& e, float, float)
    {
        bend.push_back (static_cast<float> (semitonesOf (e.getTapeRatio())));
    });

    const double peak = peakOf (bend);
    EXPECT_GE (peak, c.peakSemitonesLow);
    EXPECT_LE (peak, c.peakSemitonesHigh);
    if (c.rateHzHigh > 0.0)
    {
        const double rateHz = zeroCrossingFrequencyHz (bend, sampleRateHz, 0, bend.size());
        EXPECT_GE (rateHz, c.rateHzLow);
        EXPECT_LE (rateHz, c.rateHzHigh);
    }
}

INSTANTIATE_TEST_SUITE_P (
    Depths, TapeModulation,
    ::testing::Values (ModulationCase { "Still", 0.0f, 0.0f, 0.0, 0.0, 0.0, 0.0 },
                       ModulationCase { "FlutterOnly", 0.0f, 1.0f, 0.1199, 0.1201, 6.49, 6.51 },
                       // Wow speed wanders by up to 35 % around 0.55 Hz; drift adds an offset.
                       ModulationCase { "WowOnly", 1.0f, 0.0f, 0.3, 0.45, 0.55 * 0.65, 0.55 * 1.35 },
                       ModulationCase { "BeyondFullIsFull", 3.0f, 3.0f, 0.4, 0.57, 0.0, 0.0 }),
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

//==============================================================================
// Switching the tape off lets the grains play at their own rate and opens the
// age filter to 18 kHz, or to 0.45 of the sample rate where that is lower.
struct TapeOffCase
{
    double sampleRateHz;
    double openAgeHz;
};

class TapeOff : public ::testing::TestWithParam<TapeOffCase> {};

TEST_P (TapeOff, RatioGlidesToOneAndAgeFilterOpens)
{
    const auto c = GetParam();
    EngineSettings settings;
    settings.wow = 1.0f;
    settings.flutter = 1.0f;
    settings.age = 1.0f;

    SoundEngine engine;
    engine.prepare (c.sampleRateHz, 2);
    double largestBend = 0.0;
    renderSilenceWatching (engine, static_cast<int> (c.sampleRateHz / 2), settings, [&] (const SoundEngine& e, float, float)
    {
        largestBend = std::max (largestBend, std::abs (semitonesOf (e.getTapeRatio())));
    });
    EXPECT_GT (largestBend, 0.1);
    EXPECT_NEAR (lowpassHzOf (engine.getAgeCoefficient(), c.sampleRateHz), 2200.0, 2.0);

    settings.bypassTape = true;
    Stereo fading (static_cast<size_t> (c.sampleRateHz / 2));
    render (engine, fading, settings);
    EXPECT_LT (std::abs (semitonesOf (engine.getTapeRatio())), 1.0e-3);

    Stereo settled (static_cast<size_t> (8 * c.sampleRateHz));
    render (engine, settled, settings);
    EXPECT_EQ (engine.getTapeAmount(), 0.0f);
    EXPECT_EQ (engine.getTapeRatio(), 1.0);
    EXPECT_NEAR (lowpassHzOf (engine.getAgeCoefficient(), c.sampleRateHz), c.openAgeHz, c.openAgeHz * 1.0e-3);
}

INSTANTIATE_TEST_SUITE_P (SampleRates, TapeOff,
                          ::testing::Values (TapeOffCase { 48000.0, 18000.0 },
                                             TapeOffCase { 44100.0, 18000.0 },
                                             TapeOffCase { 32000.0, 14400.0 }));

//==============================================================================
// Age dips the level at random; the dips need age and the tape section.
struct DropoutCase
{
    const char* name;
    float age;
    bool bypassTape;
    bool dips;
};

class TapeDropouts : public ::testing::TestWithParam<DropoutCase> {};

TEST_P (TapeDropouts, DipsOnlyWithAgeAndWithinTheirDepth)
{
    const auto& c = GetParam();
    constexpr double sampleRateHz = 48000.0;
    EngineSettings settings;
    settings.age = c.age;
    settings.bypassTape = c.bypassTape;

    SoundEngine engine;
    engine.prepare (sampleRateHz, 2);
    float lowest = 1.0f, highest = 1.0f;
    Stereo block (64);
    for (int b = 0; b < static_cast<int> (20 * sampleRateHz / 64); ++b)
    {
        render (engine, block, settings);
        lowest = std::min (lowest, engine.getDropGain());
        highest = std::max (highest, engine.getDropGain());
    }

    EXPECT_EQ (highest, 1.0f);
    if (! c.dips)
    {
        EXPECT_EQ (lowest, 1.0f);
        return;
    }
    // At full age a dip lowers the level by 25 % to 60 %.
    EXPECT_LT (lowest, 0.75f);
    EXPECT_GE (lowest, 0.4f);

    // With age back at 0 the next decision ends any dip.
    settings.age = 0.0f;
    Stereo recovery (static_cast<size_t> (sampleRateHz));
    render (engine, recovery, settings);
    EXPECT_GT (engine.getDropGain(), 0.999f);
}

INSTANTIATE_TEST_SUITE_P (Cases, TapeDropouts,
                          ::testing::Values (DropoutCase { "FullAge", 1.0f, false, true },
                                             DropoutCase { "NoAge", 0.0f, false, false },
                                             DropoutCase { "TapeOff", 1.0f, true, false }),
                          [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

//==============================================================================
// Haze feeds the cloud back into its recording through a limiter.
TEST (TapeHaze, FeedbackStaysWithinHalfWhileTheWetSignalMayNot)
{
    constexpr double sampleRateHz = 48000.0;
    auto settings = steadyTapeSettings();
    settings.haze = 0.9f;
    settings.blur = 1.0f;

    SoundEngine engine;
    engine.prepare (sampleRateHz, 2);
    auto loud = noise (static_cast<size_t> (2 * sampleRateHz), 2.0f);
    render (engine, loud, settings);

    float largestFeedback = 0.0f, largestWet = 0.0f;
    for (int i = 0; i < static_cast<int> (sampleRateHz); ++i)
    {
        float left = 2.0f * std::sin (0.05f * static_cast<float> (i)), right = -left;
        float* channels[] { &left, &right };
        engine.process (channels, 1, settings);
        largestFeedback = std::max ({ largestFeedback, std::abs (engine.getFeedback()[0]), std::abs (engine.getFeedback()[1]) });
        largestWet = std::max ({ largestWet, std::abs (left), std::abs (right) });
    }
    EXPECT_LE (largestFeedback, 0.5f);
    EXPECT_GT (largestFeedback, 0.4f) << "the limiter should be working, not idle";
    EXPECT_GT (largestWet, 0.5f);
}

TEST (TapeHaze, HazeAboveTheCeilingBehavesAsTheCeiling)
{
    auto ceiling = steadyTapeSettings();
    ceiling.haze = 0.9f;
    auto beyond = ceiling;
    beyond.haze = 4.0f;

    SoundEngine first, second;
    first.prepare (48000.0, 2);
    second.prepare (48000.0, 2);
    auto a = noise (96000, 0.8f);
    auto b = a;
    render (first, a, ceiling);
    render (second, b, beyond);
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
}

TEST (TapeHaze, FeedbackKeepsTheCloudGoingAfterTheInputStops)
{
    constexpr double sampleRateHz = 48000.0;
    auto settings = steadyTapeSettings();
    SoundEngine dry, hazy;
    dry.prepare (sampleRateHz, 2);
    hazy.prepare (sampleRateHz, 2);
    settings.haze = 0.0f;
    auto hazeSettings = settings;
    hazeSettings.haze = 0.9f;

    auto burst = noise (static_cast<size_t> (sampleRateHz), 0.5f);
    burst.left.resize (static_cast<size_t> (4 * sampleRateHz), 0.0f);
    burst.right.resize (burst.left.size(), 0.0f);
    auto hazyBurst = burst;
    render (dry, burst, settings);
    render (hazy, hazyBurst, hazeSettings);

    const auto from = static_cast<size_t> (3 * sampleRateHz);
    EXPECT_LT (rmsOf (burst.left, from, burst.size()), 1.0e-4);
    EXPECT_GT (rmsOf (hazyBurst.left, from, hazyBurst.size()), 1.0e-3);
}

//==============================================================================
// Blur runs the wet signal through the allpass diffuser: an impulse turns into a
// spread-out burst, while at blur 0 it stays a single click.
struct BlurCase
{
    float blur;
    double clickShareLow, clickShareHigh;
};

class TapeBlur : public ::testing::TestWithParam<BlurCase> {};

TEST_P (TapeBlur, ImpulseEnergyNearTheClick)
{
    const auto c = GetParam();
    auto settings = steadyTapeSettings();
    settings.blur = c.blur;

    SoundEngine engine;
    engine.prepare (48000.0, 2);
    const size_t impulseAt = 1000;
    const size_t arrival = impulseAt + 4 * 10560 - 1;
    Stereo signal (arrival + 4800);
    signal.left[impulseAt] = signal.right[impulseAt] = 1.0f;
    render (engine, signal, settings);

    for (const auto* channel : { &signal.left, &signal.right })
    {
        EXPECT_EQ (peakOf (*channel, 0, arrival), 0.0f);
        const double click = rmsOf (*channel, arrival, arrival + 3);
        const double total = rmsOf (*channel, arrival, channel->size());
        const double clickShare = click * click * 3.0 / (total * total * static_cast<double> (channel->size() - arrival));
        EXPECT_GE (clickShare, c.clickShareLow);
        EXPECT_LE (clickShare, c.clickShareHigh);
    }
}

INSTANTIATE_TEST_SUITE_P (Amounts, TapeBlur,
                          ::testing::Values (BlurCase { 0.0f, 0.95, 1.0 },
                                             BlurCase { 1.0f, 0.0, 0.3 }));

//==============================================================================
// The fixed 30 Hz high-pass removes a DC offset from the cloud, tape on or off.
class TapeHighpass : public ::testing::TestWithParam<bool> {};

TEST_P (TapeHighpass, DirectCurrentDecaysAway)
{
    // Four grains overlap exactly, so their windows add up to a constant gain.
    auto settings = steadyTapeSettings();
    settings.bypassTape = GetParam();
    settings.grain = 200.0f;
    settings.density = 20.0f;

    SoundEngine engine;
    engine.prepare (48000.0, 2);
    Stereo offset (3 * 48000);
    std::fill (offset.left.begin(), offset.left.end(), 0.5f);
    std::fill (offset.right.begin(), offset.right.end(), 0.5f);
    render (engine, offset, settings);

    EXPECT_GT (peakOf (offset.left), 0.1f) << "the offset does reach the cloud";
    EXPECT_LT (peakOf (offset.left, offset.size() - 4800), 1.0e-3f);
    EXPECT_LT (peakOf (offset.right, offset.size() - 4800), 1.0e-3f);
}

INSTANTIATE_TEST_SUITE_P (TapeOnAndOff, TapeHighpass, ::testing::Bool());
