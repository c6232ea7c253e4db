/*
 * Tests DirectPath by driving it the way the engine does: update with the settings and a tape
 * target once per 64-sample block, then processSample for every sample with wow and flutter
 * signals, a drop gain and an active flag. Small helpers build stereo test signals (silence,
 * sines, noise, impulses) and measure the results (area, centroid, windowed tone amplitude, RMS,
 * largest step, peak). The cases cover the 10 ms base delay, wow and flutter, harmony voices,
 * reverse, blur, age, echoes and their limiter, freeze, the tape switch, the inactive path and
 * very late sample counters. The last group runs the same path inside SoundEngine, with and
 * without the cloud section.
 */
#include "DirectPath.h"
#include "EngineMath.h"
#include "SoundEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numeric>
#include <ostream>
#include <vector>

using namespace vorlune;

namespace
{
// Rate for every test that does not name its own; 10 ms is 441 samples here.
constexpr float kRate = 44100.0f;
// Update cadence: run calls update every 64 samples, and the freeze test repeats this cadence by
// hand.
constexpr int kBlockSamples = 64;

// Two channels of equal length; size reads only the left one, so every generator fills both sides
// to the same length.
struct Stereo
{
    std::vector<float> left, right;
    int size() const { return static_cast<int> (left.size()); }
};

// Zero-filled base from which the other generators start.
Stereo silence (int samples)
{
    return { std::vector<float> (static_cast<size_t> (samples)), std::vector<float> (static_cast<size_t> (samples)) };
}

// The same sine on both channels, with the phase computed from n each time, so long signals do not
// drift.
Stereo sine (int samples, float hz, float sampleRate, float amplitude = 1.0f)
{
    Stereo s = silence (samples);
    for (int n = 0; n < samples; ++n)
        s.left[static_cast<size_t> (n)] = s.right[static_cast<size_t> (n)]
            = amplitude * static_cast<float> (std::sin (kTwoPi * hz * n / sampleRate));
    return s;
}

// Independent uniform noise per channel in [-1, 1), drawn left then right each sample; the seed is
// taken by value, so one seed always gives one signal.
Stereo noise (int samples, std::uint32_t seed)
{
    Stereo s = silence (samples);
    for (size_t n = 0; n < s.left.size(); ++n)
    {
        s.left[n] = 2.0f * nextRandom (seed) - 1.0f;
        s.right[n] = 2.0f * nextRandom (seed) - 1.0f;
    }
    return s;
}

// Tape on at zero amounts and space off: the path is only its base delay and the open age filter.
EngineSettings plainSettings()
{
    EngineSettings s;
    // All tape amounts at zero, so wow, flutter, blur, echo and age add nothing.
    s.wow = s.flutter = s.age = s.haze = s.blur = 0.0f;
    // Harmony 0 is the dry signal only, at unity gain in the harmony cases.
    s.harmony = 0;
    s.reverse = 0.0f;
    s.freeze = false;
    return s;
}

// Per-sample inputs the engine would supply; the defaults are tape fully on, no modulation, unity
// drop gain and an active path.
struct Drive
{
    // Passed to update; 0 is what the tape-bypass test uses to glide the tape amounts out.
    float tapeTarget = 1.0f;
    float wowSignal = 0.0f;
    float flutterSignal = 0.0f;
    // Multiplies the output; at 0.5 the age test expects exactly half of the unscaled output.
    float dropGain = 1.0f;
    // False passes the input through unchanged, while the takeover tests expect the buffers to
    // keep filling.
    bool active = true;
};

// Runs the path as the engine would: one update per block, then every sample.
Stereo run (DirectPath& path, const EngineSettings& settings, Stereo signal, Drive drive = {})
{
    // The block count restarts with each call, so the first sample of every run always gets a
    // fresh update.
    for (int n = 0; n < signal.size(); ++n)
    {
        if (n % kBlockSamples == 0)
            path.update (settings, drive.tapeTarget);
        // Works in place on the by-value copy, so the caller's signal is left as it was.
        path.processSample (signal.left[static_cast<size_t> (n)], signal.right[static_cast<size_t> (n)],
                            drive.wowSignal, drive.flutterSignal, drive.dropGain, drive.active);
    }
    return signal;
}

// A single unit sample at index `at`, on the left channel unless `right` is set.
Stereo impulse (int samples, int at, bool right = false)
{
    Stereo s = silence (samples);
    (right ? s.right : s.left)[static_cast<size_t> (at)] = 1.0f;
    return s;
}

// Sum over [from, to); for an impulse response this is the DC gain.
double area (const std::vector<float>& x, int from, int to)
{
    // The 0.0 initial value makes the sum run in double; with 0.0f it would be accumulated in
    // float.
    return std::accumulate (x.begin() + from, x.begin() + to, 0.0);
}

// Mean time of a response in samples, its delay measured independently of its shape.
double centroid (const std::vector<float>& x, int from, int to)
{
    // Dividing by the area means the window must hold the response; a clean 441-sample delay gives
    // exactly 441.
    double weighted = 0.0;
    for (int n = from; n < to; ++n)
        weighted += static_cast<double> (n) * x[static_cast<size_t> (n)];
    return weighted / area (x, from, to);
}

// Amplitude of the component at `hz`, from a Hann-windowed transform evaluated at exactly that frequency.
double toneAmplitude (const std::vector<float>& x, int from, int count, double hz, double sampleRate)
{
    // Correlates against a complex tone at exactly `hz` under a Hann window, so nearby components
    // leak little.
    std::complex<double> sum;
    double windowSum = 0.0;
    for (int n = 0; n < count; ++n)
    {
        const double w = 0.5 - 0.5 * std::cos (kTwoPi * n / count);
        sum += w * x[static_cast<size_t> (from + n)] * std::polar (1.0, -kTwoPi * hz * n / sampleRate);
        windowSum += w;
    }
    // A real sine of amplitude A correlates to A/2 times the window sum, hence the factor 2; a
    // unit 400 Hz sine gives about 1.
    return 2.0 * std::abs (sum) / windowSum;
}

float largestStep (const std::vector<float>& x, int from)
{
    // Largest jump between neighbouring samples from `from` on; a glitched read shows up as a step
    // above the clean bound.
    float largest = 0.0f;
    for (size_t n = static_cast<size_t> (from) + 1; n < x.size(); ++n)
        largest = std::max (largest, std::abs (x[n] - x[n - 1]));
    return largest;
}

float rms (const std::vector<float>& x, int from, int count)
{
    // Accumulated in double so that a second of samples loses no precision.
    double sum = 0.0;
    for (int n = from; n < from + count; ++n)
        sum += static_cast<double> (x[static_cast<size_t> (n)]) * x[static_cast<size_t> (n)];
    return static_cast<float> (std::sqrt (sum / count));
}

float peakOf (const std::vector<float>& x)
{
    float peak = 0.0f;
    for (const float value : x)
        peak = std::max (peak, std::abs (value));
    return peak;
}

float peakOf (const Stereo& s)
{
    return std::max (peakOf (s.left), peakOf (s.right));
}

// Truncates; seconds(0.05) is 2205 samples at 44.1 kHz.
int seconds (double s, float sampleRate = kRate) { return static_cast<int> (s * sampleRate); }

// Every TEST_F gets a fresh path prepared at kRate.
class DirectPathTest : public ::testing::Test
{
protected:
    void SetUp() override { path.prepare (kRate); }
    DirectPath path;
};
} // namespace

//==============================================================================
// Base delay, wow and flutter

struct RateCase
{
    // 10 ms at sampleRate, for example 480 samples at 48 kHz.
    float sampleRate;
    int delaySamples;
};

// Names each parameter by its rate in the test output.
void PrintTo (const RateCase& c, std::ostream* os) { *os << c.sampleRate << " Hz"; }

class DirectPathRateTest : public ::testing::TestWithParam<RateCase> {};

TEST_P (DirectPathRateTest, ZeroAmountsGiveACleanTenMillisecondDelayAtUnitGain)
{
    const auto [rate, delay] = GetParam();
    DirectPath path;
    path.prepare (rate);
    const auto out = run (path, plainSettings(), impulse (delay + 200, 0));

    // Exact zeros: nothing of the impulse may leak ahead of the delay.
    for (int n = 0; n < delay; ++n)
        ASSERT_EQ (out.left[static_cast<size_t> (n)], 0.0f) << "output before the delay at " << n;
    const auto peak = std::max_element (out.left.begin(), out.left.end()) - out.left.begin();
    // The peak lands exactly on the delay sample, so the base delay is a whole number of samples.
    EXPECT_EQ (peak, delay);
    // Unit area means the open age filter passes DC at unity gain.
    EXPECT_NEAR (area (out.left, 0, out.size()), 1.0, 1e-4);
    // With echoes off, nothing crosses from left to right.
    EXPECT_EQ (area (out.right, 0, out.size()), 0.0);
}

INSTANTIATE_TEST_SUITE_P (Rates, DirectPathRateTest,
                          ::testing::Values (RateCase { 44100.0f, 441 }, RateCase { 48000.0f, 480 }, RateCase { 96000.0f, 960 }));

struct VibratoCase
{
    float wow, flutter, wowSignal, flutterSignal, delayMilliseconds;
};

void PrintTo (const VibratoCase& c, std::ostream* os)
{
    *os << "wow " << c.wow << " x " << c.wowSignal << ", flutter " << c.flutter << " x " << c.flutterSignal;
}

class DirectPathVibratoTest : public ::testing::TestWithParam<VibratoCase> {};

TEST_P (DirectPathVibratoTest, WowAndFlutterMoveTheDelay)
{
    const auto c = GetParam();
    // Each measurement uses a fresh path, so the two runs differ only in their amounts.
    auto measureDelay = [&] (float wow, float flutter)
    {
        DirectPath path;
        path.prepare (kRate);
        auto settings = plainSettings();
        settings.wow = wow;
        settings.flutter = flutter;
        const Drive drive { 1.0f, c.wowSignal, c.flutterSignal, 1.0f, true };
        // One second of silence lets the smoothed amounts reach their targets before the impulse.
        run (path, settings, silence (seconds (1.0)), drive); // let the amounts arrive
        const auto out = run (path, settings, impulse (seconds (0.05), 0), drive);
        return centroid (out.left, 0, out.size());
    };

    // Subtracting the zero-amount delay removes the base delay and the age filter's lag, leaving
    // only the modulation shift.
    const double shift = measureDelay (c.wow, c.flutter) - measureDelay (0.0f, 0.0f);
    // For 17.5 ms the shift is 7.5 ms × 44.1 = 330.75 samples, to within a hundredth of a sample.
    EXPECT_NEAR (shift, (c.delayMilliseconds - 10.0f) * 0.001 * kRate, 0.01);
}

INSTANTIATE_TEST_SUITE_P (Modulation, DirectPathVibratoTest,
                          ::testing::Values (VibratoCase { 1.0f, 0.0f, 1.0f, 0.0f, 17.5f },
                                             VibratoCase { 1.0f, 0.0f, -1.0f, 0.0f, 2.5f },
                                             VibratoCase { 0.5f, 0.0f, 0.6f, 0.0f, 12.25f },
                                             VibratoCase { 0.0f, 1.0f, 0.0f, 1.0f, 10.17f },
                                             VibratoCase { 1.0f, 1.0f, -1.0f, -1.0f, 2.33f },
                                             VibratoCase { 2.0f, -1.0f, 1.0f, 1.0f, 17.5f })); // bounded

//==============================================================================
// Harmony voices

namespace
{
// Expected dry amplitude, voice intervals in semitones and the amplitude of each voice.
struct HarmonyCase
{
    int harmony;
    float dryGain;
    std::vector<float> voiceSemitones;
    float voiceGain;
};

void PrintTo (const HarmonyCase& c, std::ostream* os) { *os << "harmony " << c.harmony; }

class DirectPathHarmonyTest : public ::testing::TestWithParam<HarmonyCase> {};
} // namespace

TEST_P (DirectPathHarmonyTest, BandsCarryTheDryAndVoiceShares)
{
    const auto& c = GetParam();
    // 400 Hz fits a whole number of cycles into the readers' half-sweep, so each voice is a pure tone.
    constexpr double toneHz = 400.0;
    DirectPath path;
    path.prepare (kRate);
    auto settings = plainSettings();
    settings.harmony = c.harmony;
    // 2.5 s of tone; the analysis below skips the first 1.5 s while harmony fades in.
    const auto out = run (path, settings, sine (seconds (2.5), static_cast<float> (toneHz), kRate));

    const int from = seconds (1.5), count = seconds (1.0);
    EXPECT_NEAR (toneAmplitude (out.left, from, count, toneHz, kRate), c.dryGain, 0.01);
    double voicePower = 0.0;
    for (const float semitones : c.voiceSemitones)
    {
        // For example +7 semitones gives 400 × 2^(7/12) ≈ 599.3 Hz.
        const double hz = toneHz * std::pow (2.0, semitones / 12.0);
        const double amplitude = toneAmplitude (out.left, from, count, hz, kRate);
        EXPECT_NEAR (amplitude, c.voiceGain, 0.01) << semitones << " semitones";
        // A sine of amplitude A carries power A²/2.
        voicePower += amplitude * amplitude / 2.0;
    }
    // Nothing else sounds: the dry tone and the voices account for all of the output.
    const double dryPower = c.dryGain * c.dryGain / 2.0;
    const double total = static_cast<double> (rms (out.left, from, count));
    // Total power must match the dry tone and the voices within 1%; any other product would push
    // it above.
    EXPECT_NEAR (total * total, dryPower + voicePower, 0.01 * (dryPower + voicePower));
}

// Sets 1 to 3 share a voice power of 0.36 equally, so each voice is 0.6/√n; harmony 9 is expected
// to sound like set 3.
INSTANTIATE_TEST_SUITE_P (Sets, DirectPathHarmonyTest,
                          ::testing::Values (HarmonyCase { 0, 1.0f, {}, 0.0f },
                                             HarmonyCase { 1, 0.7f, { 12.0f, -12.0f }, 0.6f / std::sqrt (2.0f) },
                                             HarmonyCase { 2, 0.7f, { 7.0f, -5.0f, 12.0f }, 0.6f / std::sqrt (3.0f) },
                                             HarmonyCase { 3, 0.7f, { 12.0f, 19.0f, 24.0f }, 0.6f / std::sqrt (3.0f) },
                                             HarmonyCase { 9, 0.7f, { 12.0f, 19.0f, 24.0f }, 0.6f / std::sqrt (3.0f) }));

//==============================================================================
// Reverse

TEST_F (DirectPathTest, FullReverseReplacesTheSignalWithBackwardReaders)
{
    auto settings = plainSettings();
    settings.reverse = 1.0f;
    run (path, settings, silence (seconds (1.0))); // let the amount arrive

    // A positive pulse followed by a negative one; played backwards the negative one comes first.
    constexpr int gap = 200, start = 1000;
    auto input = silence (seconds (1.5));
    input.left[start] = 1.0f;
    input.left[start + gap] = -1.0f;
    const auto out = run (path, settings, input);

    // The forward pulse would arrive 441 samples (10 ms) later; full reverse must remove it.
    EXPECT_LT (std::abs (out.left[start + 441]), 1e-3f) << "the forward signal is gone";
    int echoes = 0;
    // Scans for positive local peaks above 0.1, the backward copies of the positive pulse.
    for (int n = gap; n + gap < out.size(); ++n)
    {
        const float y = out.left[static_cast<size_t> (n)];
        if (y < 0.1f || y < out.left[static_cast<size_t> (n - 1)] || y < out.left[static_cast<size_t> (n + 1)])
            continue;
        ++echoes;
        // Backwards, the negative pulse must come gap samples before each positive peak.
        EXPECT_LT (out.left[static_cast<size_t> (n - gap)], -0.01f) << "at " << n;
        // Gap samples after the peak must be silent, where forward playback would put the negative
        // pulse.
        EXPECT_LT (std::abs (out.left[static_cast<size_t> (n + gap)]), 1e-3f) << "at " << n;
    }
    EXPECT_GE (echoes, 1);

    // The two windowed readers always sum to one: a steady level passes at unit gain.
    auto steady = silence (seconds (1.0));
    // A constant 0.5 on the left; from 0.7 s the readers play back only this level.
    std::fill (steady.left.begin(), steady.left.end(), 0.5f);
    const auto held = run (path, settings, steady);
    for (int n = seconds (0.7); n < held.size(); ++n)
        ASSERT_NEAR (held.left[static_cast<size_t> (n)], 0.5f, 5e-4f) << "at " << n;
}

//==============================================================================
// Blur, age and dropouts

TEST_F (DirectPathTest, BlurSpreadsAnImpulseWithoutChangingTheLevel)
{
    auto settings = plainSettings();
    settings.blur = 1.0f;
    run (path, settings, silence (seconds (1.0)));
    const auto out = run (path, settings, impulse (seconds (1.0), 0));

    // A peak under half shows the impulse energy is spread over many samples.
    EXPECT_LT (*std::max_element (out.left.begin(), out.left.end()), 0.5f);
    // The area stays at one, so blur keeps unit gain at DC.
    EXPECT_NEAR (area (out.left, 0, out.size()), 1.0, 1e-3);
}

TEST_F (DirectPathTest, AgeDarkensAndDropGainScalesTheOutput)
{
    auto settings = plainSettings();
    const auto open = run (path, settings, sine (seconds (0.5), 5000.0f, kRate));

    DirectPath dropped;
    dropped.prepare (kRate);
    // Drive fields in order: tape target, wow, flutter, drop gain 0.5, active.
    const auto half = run (dropped, settings, sine (seconds (0.5), 5000.0f, kRate), { 1.0f, 0.0f, 0.0f, 0.5f, true });
    // Every output sample must be half of the unscaled run within float tolerance.
    for (size_t n = 0; n < open.left.size(); ++n)
        ASSERT_FLOAT_EQ (half.left[n], 0.5f * open.left[n]);

    DirectPath aged;
    aged.prepare (kRate);
    settings.age = 1.0f;
    const auto dark = run (aged, settings, sine (seconds (0.5), 5000.0f, kRate));
    // Measured over the second half, after the age filter has settled.
    const int from = seconds (0.25), count = seconds (0.25);
    // Full age must take more than half the RMS off a 5 kHz tone.
    EXPECT_LT (rms (dark.left, from, count), 0.5f * rms (open.left, from, count));
}

//==============================================================================
// Haze echo

struct EchoCase
{
    bool inputRight;
    bool outputRight;
    double delaySeconds;
    int passes;      // echo lines crossed, each smoothing the tap by three samples on average
    // Number of times the tap crossed to the other side, each crossing scaling by 0.85 × haze.
    int crossFeeds;
};

void PrintTo (const EchoCase& c, std::ostream* os)
{
    *os << (c.inputRight ? "right" : "left") << " to " << (c.outputRight ? "right" : "left");
}

class DirectPathEchoTest : public ::testing::TestWithParam<EchoCase> {};

TEST_P (DirectPathEchoTest, FirstTapsLandAtTheirDelaysWithTheCrossFeedGains)
{
    const auto c = GetParam();
    constexpr float haze = 0.5f;
    DirectPath path;
    path.prepare (kRate);
    auto settings = plainSettings();
    settings.haze = haze;
    run (path, settings, silence (seconds (1.0)));
    const auto out = run (path, settings, impulse (seconds (1.0), 0, c.inputRight));

    const auto& direct = c.inputRight ? out.right : out.left;
    const auto& echo = c.outputRight ? out.right : out.left;
    // The direct impulse arrives within the first 600 samples; its centroid includes the filters'
    // lag, which the echo shares.
    const double directTime = centroid (direct, 0, 600);
    // For left to right: direct time + 0.437 s × 44100 (19271.7 samples) + 6 samples of smoothing.
    const double expectedTime = directTime + c.delaySeconds * kRate + 3.0 * c.passes;
    const int from = static_cast<int> (expectedTime) - 100, to = static_cast<int> (expectedTime) + 200;

    EXPECT_NEAR (centroid (echo, from, to), expectedTime, 0.05);
    // At haze 0.5 the same-side tap is 0.6 × 0.5 = 0.3 and the crossed tap 0.3 × 0.425 = 0.1275.
    const double expectedGain = 0.6 * haze * std::pow (0.85 * haze, c.crossFeeds);
    EXPECT_NEAR (area (echo, from, to), expectedGain, 1e-3 * expectedGain);
    // Nothing arrives on that side between the direct sound and this tap.
    EXPECT_LT (std::abs (area (echo, 600, from)), 1e-6);
}

// The left line is 0.19 s and the right 0.247 s; crossing sides passes through both lines.
INSTANTIATE_TEST_SUITE_P (Taps, DirectPathEchoTest,
                          ::testing::Values (EchoCase { false, false, 0.19, 1, 0 },
                                             EchoCase { false, true, 0.19 + 0.247, 2, 1 },
                                             EchoCase { true, true, 0.247, 1, 0 },
                                             EchoCase { true, false, 0.247 + 0.19, 2, 1 }));

TEST_F (DirectPathTest, EchoLimiterHoldsTheLoopAtItsCeiling)
{
    // A steady input of 4 would circulate at 17 without the limiter; with it, what is written
    // back is scaled by 0.5 / envelope, so the tap T settles where T² = 2 + 0.3825 × T.
    auto settings = plainSettings();
    settings.haze = 2.0f; // bounded to 0.9
    auto steady = silence (seconds (8.0));
    std::fill (steady.left.begin(), steady.left.end(), 4.0f);
    std::fill (steady.right.begin(), steady.right.end(), 4.0f);
    // Eight seconds let the loop and its envelope settle.
    const auto out = run (path, settings, steady);

    // Positive root of T² − 0.3825 T − 2 = 0, about 1.618.
    const double tap = (0.3825 + std::sqrt (0.3825 * 0.3825 + 8.0)) / 2.0;
    // Dry 4 plus the tap at 0.54, the bounded haze 0.9 times 0.6: about 4.874.
    EXPECT_NEAR (out.left.back(), 4.0 + 0.54 * tap, 1e-3);
    EXPECT_NEAR (out.right.back(), 4.0 + 0.54 * tap, 1e-3);
}

//==============================================================================
// Freeze

TEST_F (DirectPathTest, FreezeKeepsPlayingAfterTheInputStops)
{
    auto settings = plainSettings();
    // Two seconds of noise are recorded before the freeze.
    run (path, settings, noise (seconds (2.0), 7u));
    settings.freeze = true;
    const auto out = run (path, settings, silence (seconds (4.0)));

    // RMS of uniform noise in [-1, 1) is 1/√3, about 0.577.
    const float inputRms = 1.0f / std::sqrt (3.0f);
    // Each 50 ms window from 0.2 s on must stay above about 0.23 RMS, so the loops never go quiet.
    for (int from = seconds (0.2); from + seconds (0.05) <= out.size(); from += seconds (0.05))
        ASSERT_GT (rms (out.left, from, seconds (0.05)), 0.4f * inputRms) << "silent at " << from;
}

TEST_F (DirectPathTest, FreezeLoopsWanderInsideTheFrozenRecordingWhichStandsStill)
{
    auto settings = plainSettings();
    run (path, settings, noise (seconds (2.0), 11u));
    settings.freeze = true;
    // One block of silence, so update has seen the freeze before the readings.
    run (path, settings, silence (kBlockSamples));

    const auto frozenCount = path.getFreezeCount();
    const double loop = path.getFreezeLoopSamples();
    // The frozen recording spans [oldest, newest] in recording positions.
    const double oldest = static_cast<double> (frozenCount - path.getFreezeLengthSamples());
    const double newest = static_cast<double> (frozenCount);

    double current[2] { path.getFreezeStart (0), path.getFreezeStart (1) };
    std::vector<double> starts { current[0], current[1] };
    auto input = noise (seconds (5.0), 13u);
    // Same per-block update as run, done by hand so the loop starts can be checked after every
    // sample.
    for (int n = 0; n < input.size(); ++n)
    {
        if (n % kBlockSamples == 0)
            path.update (settings, 1.0f);
        path.processSample (input.left[static_cast<size_t> (n)], input.right[static_cast<size_t> (n)], 0.0f, 0.0f, 1.0f, true);
        for (int reader = 0; reader < 2; ++reader)
        {
            const double start = path.getFreezeStart (reader);
            // Records each change of a reader's start without an equality test on doubles.
            if (std::isless (start, current[reader]) || std::isgreater (start, current[reader]))
            {
                current[reader] = start;
                starts.push_back (start);
            }
        }
    }

    // Five seconds of new input must not move the recording position while frozen.
    EXPECT_EQ (path.getFreezeCount(), frozenCount);
    // The last Drive field is false: an inactive path.
    run (path, settings, noise (seconds (0.5), 14u), { 1.0f, 0.0f, 0.0f, 1.0f, false });
    EXPECT_EQ (path.getFreezeCount(), frozenCount) << "recorded while inactive";
    // Five seconds at one move per 0.35 s is about 14 per reader, plus the two initial starts.
    EXPECT_GE (starts.size(), 20u); // a new place every 0.35 s for each reader
    for (const double start : starts)
    {
        EXPECT_GE (start, oldest);
        // The whole loop, start plus length, must lie inside the frozen recording.
        EXPECT_LE (start + loop, newest);
    }
    std::sort (starts.begin(), starts.end());
    // The starts must spread over more than half of the range they can take.
    EXPECT_GT (starts.back() - starts.front(), 0.5 * (newest - oldest - loop)) << "loop starts barely move";
}

TEST_F (DirectPathTest, FrozenLoopsHoldNoNewInput)
{
    // Freeze over silence, then play loud input: only the dry share of 0.6 may pass.
    auto settings = plainSettings();
    run (path, settings, silence (seconds (2.0)));
    settings.freeze = true;
    auto input = noise (seconds (2.0), 17u);
    const auto frozen = run (path, settings, input);

    DirectPath plain;
    plain.prepare (kRate);
    // A path with the same history of silence, unfrozen, as the reference.
    run (plain, plainSettings(), silence (seconds (2.0)));
    const auto reference = run (plain, plainSettings(), input);

    // From one second on, the frozen path must be exactly 0.6 of the plain one; the loops hold
    // only the earlier silence.
    for (int n = seconds (1.0); n < input.size(); ++n)
        ASSERT_NEAR (frozen.left[static_cast<size_t> (n)], 0.6f * reference.left[static_cast<size_t> (n)], 1e-5f) << "at " << n;
}

//==============================================================================
// Tape switch

TEST_F (DirectPathTest, BypassTapeGlidesTheTapeAmountsOutAndOpensTheAgeFilterAtOnce)
{
    auto settings = plainSettings();
    settings.wow = 0.8f;
    settings.flutter = 0.7f;
    settings.blur = 0.6f;
    settings.haze = 0.5f;
    settings.age = 1.0f;
    // One second for the tape amounts to reach their targets.
    run (path, settings, silence (seconds (1.0)));

    DirectPath open;
    open.prepare (kRate);
    // A single update gives the coefficient of an open age filter, without processing any sample.
    open.update (plainSettings(), 1.0f);

    const DirectPath::Amount amounts[] { DirectPath::wowAmount, DirectPath::flutterAmount,
                                         DirectPath::blurAmount, DirectPath::hazeAmount };
    std::vector<float> before;
    for (const auto amount : amounts)
        before.push_back (path.getSmoothed (amount));
    // Full age must give a smaller coefficient than the open filter.
    EXPECT_LT (path.getAgeCoefficient(), open.getAgeCoefficient());

    // Tape target 0, the tape section bypassed.
    const Drive bypassed { 0.0f, 0.0f, 0.0f, 1.0f, true };
    // One sample is enough: the age filter opens at once rather than gliding.
    run (path, settings, silence (1), bypassed);
    EXPECT_EQ (path.getAgeCoefficient(), open.getAgeCoefficient());

    // Forty milliseconds in all: each amount should have fallen to e⁻¹ ≈ 0.368 of its start, one
    // time constant of its glide.
    run (path, settings, silence (seconds (0.04) - 1), bypassed);
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_NEAR (path.getSmoothed (amounts[i]) / before[i], std::exp (-1.0f), 0.01f) << "amount " << i;

    // Another half second, over twelve time constants further, leaves every amount below 1e-5.
    run (path, settings, silence (seconds (0.5)), bypassed);
    for (const auto amount : amounts)
        EXPECT_LT (path.getSmoothed (amount), 1e-5f);
}

//==============================================================================
// Inactive path

TEST_F (DirectPathTest, InactivePathLeavesTheSignalAlone)
{
    auto settings = plainSettings();
    settings.wow = 1.0f;
    settings.harmony = 3;
    settings.reverse = 1.0f;
    settings.haze = 0.9f;
    const auto input = noise (seconds (0.5), 19u);
    // Drop gain 0.5 with the path inactive: even the drop gain must not touch the signal.
    const auto out = run (path, settings, input, { 1.0f, 1.0f, 1.0f, 0.5f, false });
    // Whole-vector equality: every sample bit for bit.
    EXPECT_EQ (out.left, input.left);
    EXPECT_EQ (out.right, input.right);
}

TEST_F (DirectPathTest, TakesOverAtOnceFromBuffersFilledWhileInactive)
{
    const auto input = sine (seconds (1.0), 200.0f, kRate);
    auto inactivePart = input;
    inactivePart.left.resize (static_cast<size_t> (seconds (0.5)));
    inactivePart.right.resize (inactivePart.left.size());
    // The first half second runs inactive, filling the delay line without sounding.
    run (path, plainSettings(), inactivePart, { 1.0f, 0.0f, 0.0f, 1.0f, false });

    auto activePart = input;
    activePart.left.erase (activePart.left.begin(), activePart.left.begin() + seconds (0.5));
    activePart.right.erase (activePart.right.begin(), activePart.right.begin() + seconds (0.5));
    // The second half runs active, continuing the same sine.
    const auto out = run (path, plainSettings(), activePart);

    // After the few samples the age filter needs to settle, the output is the input 10 ms ago.
    for (int n = 20; n < 441; ++n)
        ASSERT_NEAR (out.left[static_cast<size_t> (n)], input.left[static_cast<size_t> (seconds (0.5) + n - 441)], 0.01f) << "at " << n;
}

TEST_F (DirectPathTest, VoicesSoundAtOnceAfterAnInactiveStretch)
{
    // Harmony came fully on over silence before; the tone arrives while the path is inactive, and
    // the voices, heard at once on return, can only find it if their buffers were kept filled.
    constexpr float toneHz = 400.0f;
    // 0.6 s of 400 Hz, split into an inactive and an active half.
    const auto input = sine (seconds (0.6), toneHz, kRate);
    Stereo inactivePart, activePart;
    inactivePart.left.assign (input.left.begin(), input.left.begin() + seconds (0.3));
    activePart.left.assign (input.left.begin() + seconds (0.3), input.left.end());
    inactivePart.right = inactivePart.left;
    activePart.right = activePart.left;

    auto settings = plainSettings();
    settings.harmony = 1;
    // Harmony 1 comes fully on over a second of silence.
    run (path, settings, silence (seconds (1.0)));
    run (path, settings, inactivePart, { 1.0f, 0.0f, 0.0f, 1.0f, false });
    const auto out = run (path, settings, activePart);

    const int from = 20, count = seconds (0.05);
    // Dry tone at 0.7, voices an octave up and down at 0.6/√2 each, measured over the first 50 ms
    // back.
    EXPECT_NEAR (toneAmplitude (out.left, from, count, toneHz, kRate), 0.7, 0.02);
    EXPECT_NEAR (toneAmplitude (out.left, from, count, 2.0 * toneHz, kRate), 0.6 / std::sqrt (2.0), 0.02);
    EXPECT_NEAR (toneAmplitude (out.left, from, count, 0.5 * toneHz, kRate), 0.6 / std::sqrt (2.0), 0.02);
}

// Echoes, diffuser and filters are full of loud noise when the path goes inactive; silence follows.
// Once the input is silent for longer than the path's base delay, whether the inactive stretch is
// shorter or longer than the echo lines, nothing of the earlier active stretch returns.
class DirectPathReactivationTest : public ::testing::TestWithParam<double> {};

TEST_P (DirectPathReactivationTest, NothingFromTheEarlierActiveStretchReturns)
{
    DirectPath path;
    path.prepare (kRate);
    auto settings = plainSettings();
    settings.haze = 0.9f;
    settings.blur = 1.0f;
    settings.age = 1.0f;
    // Half a second of loud noise fills the echoes, diffuser and filters.
    const auto before = run (path, settings, noise (seconds (0.5), 23u));
    ASSERT_GT (rms (before.left, seconds (0.3), seconds (0.2)), 0.1f);

    // The inactive stretch: 0.02 s is just over the 10 ms base delay, 0.2 s is shorter than the
    // 0.247 s echo line and 0.5 s longer.
    run (path, settings, silence (seconds (GetParam())), { 1.0f, 0.0f, 0.0f, 1.0f, false });
    const auto out = run (path, settings, silence (seconds (0.6)));
    for (size_t n = 0; n < out.left.size(); ++n)
    {
        // Exact zeros: any trace of the earlier noise fails.
        ASSERT_EQ (out.left[n], 0.0f) << "sound from before at " << n;
        ASSERT_EQ (out.right[n], 0.0f) << "sound from before at " << n;
    }
}

INSTANTIATE_TEST_SUITE_P (InactiveSeconds, DirectPathReactivationTest, ::testing::Values (0.02, 0.2, 0.5));

//==============================================================================
// Long sessions: read positions keep their fraction past 2^24 samples

class DirectPathLongSessionTest : public ::testing::TestWithParam<std::int64_t> {};

TEST_P (DirectPathLongSessionTest, MovingReadersStayCleanLateInASession)
{
    auto settings = plainSettings();
    settings.harmony = 1;
    const auto input = sine (seconds (1.5), 400.0f, kRate);

    DirectPath fresh, late;
    fresh.prepare (kRate);
    late.prepare (kRate);
    // Offsets just past 2^24 (where float loses whole-sample precision), 2^31 and 2^33.
    late.advanceCountersForTesting (GetParam());
    const auto reference = run (fresh, settings, input);
    const auto out = run (late, settings, input);

    // Dry tone at 0.7 plus voices an octave either side at 0.6 / √2: the largest step of a clean sum.
    const float cleanStep = static_cast<float> (kTwoPi / kRate * (0.7 * 400.0 + 0.6 / std::sqrt (2.0) * (800.0 + 200.0)));
    // A read position that lost its fraction would show steps well above this bound.
    EXPECT_LT (largestStep (out.left, seconds (0.5)), 1.02f * cleanStep);
    for (size_t n = 0; n < out.left.size(); ++n)
        ASSERT_NEAR (out.left[n], reference.left[n], 1e-4f) << "at " << n;

    // The modulated delay and the backward readers too.
    settings.harmony = 0;
    settings.wow = 1.0f;
    settings.reverse = 0.5f;
    const Drive wobbling { 1.0f, 0.37f, -0.8f, 1.0f, true };
    // Both paths carry on from their harmony runs, so their histories still match.
    const auto modulatedReference = run (fresh, settings, input, wobbling);
    const auto modulated = run (late, settings, input, wobbling);
    for (size_t n = 0; n < modulated.left.size(); ++n)
        ASSERT_NEAR (modulated.left[n], modulatedReference.left[n], 1e-4f) << "at " << n;
}

INSTANTIATE_TEST_SUITE_P (Offsets, DirectPathLongSessionTest,
                          ::testing::Values ((std::int64_t { 1 } << 24) + 3,
                                             (std::int64_t { 1 } << 31) + 7,
                                             (std::int64_t { 1 } << 33) + 11));

//==============================================================================
// Through the engine

namespace
{
// Cloud off, tape on at zero amounts, space on with nothing set.
EngineSettings cloudOffSettings()
{
    auto s = plainSettings();
    s.bypassCloud = true;
    return s;
}

// In place on the by-value copy, in 64-sample blocks; the last block may be shorter.
Stereo runEngine (SoundEngine& engine, const EngineSettings& settings, Stereo signal)
{
    for (int start = 0; start < signal.size(); start += kBlockSamples)
    {
        const int count = std::min (kBlockSamples, signal.size() - start);
        float* channels[2] { signal.left.data() + start, signal.right.data() + start };
        engine.process (channels, count, settings);
    }
    return signal;
}
} // namespace

class EngineDirectPathRateTest : public ::testing::TestWithParam<RateCase> {};

TEST_P (EngineDirectPathRateTest, CloudOffIsACleanTenMillisecondDelay)
{
    const auto [rate, delay] = GetParam();
    SoundEngine engine;
    engine.prepare (rate, 2);
    // A second of silence lets the direct path fade fully in.
    runEngine (engine, cloudOffSettings(), silence (seconds (1.0, rate))); // the direct path fades in
    // Exactly 1: the fade has finished, not merely come close.
    ASSERT_EQ (engine.getDirectAmount(), 1.0f);

    const auto out = runEngine (engine, cloudOffSettings(), impulse (delay + 200, 0));
    for (int n = 0; n < delay; ++n)
        ASSERT_EQ (out.left[static_cast<size_t> (n)], 0.0f) << "output before the delay at " << n;
    const auto peak = std::max_element (out.left.begin(), out.left.end()) - out.left.begin();
    EXPECT_EQ (peak, delay);
    EXPECT_NEAR (area (out.left, 0, out.size()), 1.0, 1e-4);
}

INSTANTIATE_TEST_SUITE_P (Rates, EngineDirectPathRateTest,
                          ::testing::Values (RateCase { 44100.0f, 441 }, RateCase { 48000.0f, 480 }, RateCase { 96000.0f, 960 }));

TEST (EngineDirectPath, WithTheCloudOnTheDirectPathChangesNothing)
{
    // Smear 0 leaves only the dry share of the cloud mix, so any trace of the path would show.
    EngineSettings settings;
    // Smear 0 leaves only the dry share of the cloud mix.
    settings.smear = 0.0f;
    settings.wow = settings.flutter = settings.age = settings.blur = 1.0f;
    settings.haze = 0.9f;
    settings.harmony = 3;
    settings.reverse = 1.0f;
    settings.freeze = true;
    SoundEngine engine;
    engine.prepare (kRate, 2);
    const auto input = noise (seconds (2.0), 29u);
    const auto out = runEngine (engine, settings, input);
    // With the cloud on, the direct path must be fully out.
    EXPECT_EQ (engine.getDirectAmount(), 0.0f);
    EXPECT_EQ (out.left, input.left);
    EXPECT_EQ (out.right, input.right);
}

TEST (EngineDirectPath, SwitchingTheCloudOffAgainReplaysNothingFromTheLastTime)
{
    auto loud = cloudOffSettings();
    loud.haze = 0.9f;
    auto cloudOn = loud;
    cloudOn.bypassCloud = false;

    SoundEngine engine;
    engine.prepare (kRate, 2);
    // One second of noise through loud echoes with the cloud off.
    const auto before = runEngine (engine, loud, noise (seconds (1.0), 31u));
    const float earlier = rms (before.left, seconds (0.5), seconds (0.5));
    ASSERT_GT (earlier, 0.1f);

    // Silence with the cloud on until the cloud, its tail and feedback have gone quiet.
    const auto block = silence (seconds (0.5));
    int waited = 0;
    // Up to 40 half-second blocks (20 s) for the cloud and its tail to fall below 1e-6 of the
    // earlier level.
    for (; waited < 40; ++waited)
        if (peakOf (runEngine (engine, cloudOn, block)) < 1e-6f * earlier)
            break;
    ASSERT_LT (waited, 40) << "the cloud never fell silent";

    // Back to the cloud-off settings, with silent input.
    const auto out = runEngine (engine, loud, silence (seconds (1.0)));
    // −90 dB below the earlier level, about 3.2e-5 of it.
    const float limit = earlier * std::pow (10.0f, -90.0f / 20.0f);
    EXPECT_LT (peakOf (out.left), limit);
    EXPECT_LT (peakOf (out.right), limit);
}
