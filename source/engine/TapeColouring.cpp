/*
 * Adds tape-style motion and colour to the cloud's wet signal, one stretch at a time. The calls
 * come in a set order. update sets the per-block constants. advanceModulators and runDropouts go
 * run by run and share one random state, so the draws keep their order. advanceModulators fills
 * wowPhaseAt, flutterPhaseAt and driftAt at the run's own offsets. modulate then reads those
 * arrays from index 0, makes the wow and flutter signals and pitch ratios, and returns the largest
 * ratio. colour diffuses, blurs, darkens, high-passes and gates the wet signal, and writes its
 * peaks and a limited feedback copy. The last feedback sample stays in feedback for the next
 * recording.
 */
#include "TapeColouring.h"

#include "EngineMath.h"
#include "TapeCharacter.h"
#include "WideInstructions.h"

#include <algorithm>
#include <cmath>

namespace vorlune
{
namespace
{
// Full depths in semitones. update scales them by the wow and flutter settings, which are clamped
// to 0..1.
constexpr float kWowDepthSemitones = 0.45f;
constexpr float kFlutterDepthSemitones = 0.12f;
constexpr float kWowRadiansPerSecond = 3.4557521f;      // 2π × 0.55 Hz
constexpr float kFlutterRadiansPerSecond = 40.840706f;  // 2π × 6.5 Hz
// A new drift target every quarter second; at 48 kHz that is 12000 samples.
constexpr float kDriftTargetSeconds = 0.25f;
constexpr float kDriftGlideSeconds = 0.4f;
constexpr float kDropGlideSeconds = 0.03f;
constexpr float kHighpassHz = 30.0f;
constexpr float kFeedbackCeiling = 0.5f;
constexpr float kFeedbackReleaseSeconds = 0.3f;
constexpr float kDiffuserSeconds[2 * TapeColouring::kDiffuserStages] {
    0.0047f, 0.0073f, 0.0119f, 0.0173f,   // left, in processing order
    0.0053f, 0.0081f, 0.0127f, 0.0189f }; // right
} // namespace

void TapeColouring::prepare (float sampleRateHz)
{
    sampleRate = sampleRateHz;
    // One-pole steps per sample. At 48 kHz the drift step is 1/19200 and the dropout step is
    // 1/1440.
    driftGlideStep = 1.0f / (kDriftGlideSeconds * sampleRate);
    dropGlideStep = 1.0f / (kDropGlideSeconds * sampleRate);
    driftTargetSamples = static_cast<int> (sampleRate * kDriftTargetSeconds);
    for (size_t i = 0; i < diffuser.size(); ++i)
        diffuser[i].prepare (static_cast<int> (sampleRate * kDiffuserSeconds[i]));
    for (int c = 0; c < 2; ++c)
        feedback[c] = 0.0f;
    ageLowpass = highpass = StereoPair {};
    feedbackEnvelope = 0.0f;
    wowPhase = flutterPhase = 0.0f;
    // Makes the next modulate restart its phasors from the first recorded phase, not from stale
    // state.
    phasorsStale = true;
    drift = driftTarget = 0.0f;
    dropGain = dropTarget = 1.0f;
    // With the countdowns at zero, the first sample after prepare draws a new drift and dropout
    // target at once.
    driftCountdown = dropCountdown = 0;
    tapeRatio = 1.0;
    wowSignal = flutterSignal = 0.0f;
}

void TapeColouring::update (const EngineSettings& settings, float tapeAmount) noexcept
{
    auto& b = block;
    b.wowDepth = clampValue (settings.wow, 0.0f, 1.0f) * kWowDepthSemitones;
    b.flutterDepth = clampValue (settings.flutter, 0.0f, 1.0f) * kFlutterDepthSemitones;
    b.wowStep = kWowRadiansPerSecond / sampleRate;
    b.flutterStep = kFlutterRadiansPerSecond / sampleRate;
    // Age follows the gliding tape amount, so switching tape off also fades the darkening and the
    // dropouts.
    b.effectiveAge = std::max (tapeAmount, 0.0f) * clampValue (settings.age, 0.0f, 1.0f);
    b.ageCoefficient = ageLowpassCoefficient (b.effectiveAge, sampleRate);
    b.highpassCoefficient = lowpassCoefficient (kHighpassHz, sampleRate);
    b.haze = clampValue (settings.haze, 0.0f, kMaxHaze);
    b.blurMix = clampValue (settings.blur, 0.0f, 1.0f);
    b.allpassGain = blurAllpassGain (b.blurMix);
    // A per-sample release factor for the feedback limiter; at 48 kHz it is about 0.99993.
    b.feedbackRelease = std::exp (-1.0f / (kFeedbackReleaseSeconds * sampleRate));
}

void TapeColouring::advanceModulators (int from, int count, std::uint32_t& randomState) noexcept
{
    // The state in registers over the run.
    const float wowStep = block.wowStep, flutterStep = block.flutterStep, glideStep = driftGlideStep;
    const float twoPi = static_cast<float> (kTwoPi);
    float driftNow = drift, target = driftTarget, wow = wowPhase, flutter = flutterPhase;
    int countdown = driftCountdown;
    for (int i = from; i < from + count; ++i)
    {
        // The countdown decrements before the test, so the redraw falls every driftTargetSamples
        // samples.
        if (--countdown <= 0)
        {
            countdown = driftTargetSamples;
            target = 2.0f * nextRandom (randomState) - 1.0f;
        }
        driftNow += (target - driftNow) * glideStep;

        flutter += flutterStep;
        // Drift bends the wow speed as well as the wow signal.
        wow += (1.0f + kWowSpeedWander * driftNow) * wowStep;
        // One subtraction is enough: even at the lowest rate of 1000 Hz, the flutter step is only
        // about 0.04 radians.
        if (wow > twoPi)
            wow -= twoPi;
        if (flutter > twoPi)
            flutter -= twoPi;

        // Indexed by position in the stretch, from `from`, so modulateStretch can read the whole
        // stretch from 0.
        const auto at = static_cast<size_t> (i);
        wowPhaseAt[at] = wow;
        flutterPhaseAt[at] = flutter;
        driftAt[at] = driftNow;
    }
    drift = driftNow;
    driftTarget = target;
    wowPhase = wow;
    flutterPhase = flutter;
    driftCountdown = countdown;
}

void TapeColouring::runDropouts (float* gains, int count, std::uint32_t& randomState) noexcept
{
    const float age = block.effectiveAge, glideStep = dropGlideStep;
    float gain = dropGain, target = dropTarget;
    int countdown = dropCountdown;
    for (int i = 0; i < count; ++i)
    {
        if (--countdown <= 0)
        {
            // u1 and u2 are drawn at every countdown, and u3 only on a dropout; the engine's draw
            // order depends on this. With u1 = 0.5 at 48 kHz, the next check comes 0.23 s later,
            // after 11040 samples.
            const float u1 = nextRandom (randomState);
            countdown = static_cast<int> ((u1 * 0.3f + 0.08f) * sampleRate);
            const float u2 = nextRandom (randomState);
            // A dropout needs u2 below a quarter of the age; at age 0.4 that is below 0.1.
            if (age * 0.25f > u2)
            {
                const float u3 = nextRandom (randomState);
                // With age 1 and u3 = 0.5, the gain heads for 1 − 0.425 = 0.575.
                target = 1.0f - (u3 * 0.35f + 0.25f) * age;
            }
            else
            {
                target = 1.0f;
            }
        }
        gain += (target - gain) * glideStep;
        gains[i] = gain;
    }
    dropGain = gain;
    dropTarget = target;
    dropCountdown = countdown;
}

double TapeColouring::modulate (const float* tapeAmount, int count, float* wowSignals, float* flutterSignals,
                                double* tapeRatios) noexcept
{
    double largest = 0.0;
    runFastest ([&] { largest = modulateStretch (tapeAmount, count, wowSignals, flutterSignals, tapeRatios); });
    return largest;
}

double TapeColouring::modulateStretch (const float* tapeAmount, int count, float* wowSignals, float* flutterSignals,
                                       double* tapeRatios) noexcept
{
    // The sines apart from the phases' steps, so that no sample waits on those of the one before;
    // then the ratios by the series in a loop that takes a few samples at a time, or by
    // semitoneRatio all along a stretch that reaches beyond the series.
    const auto& b = block;
    float semitones[kMaxRunSamples];
    bool beyondReach = false;
    // The phasors turn at every sample they give, so each sine is the same whatever the blocks
    // and stretches. In registers over the stretch.
    PhaseSines turning = phasors;
    // Seeded from this stretch's first phase; after that, the phasors run on across stretches
    // untouched.
    if (phasorsStale)
        turning.start (StereoPair { flutterPhaseAt[0], wowPhaseAt[0] });
    phasorsStale = false;
    for (int i = 0; i < count; ++i)
    {
        const auto at = static_cast<size_t> (i);
        const StereoPair sines = turning.next (StereoPair { flutterPhaseAt[at], wowPhaseAt[at] });
        const float flutter = flutterSignals[i] = sines[0];
        // Lane 0 is flutter and lane 1 is wow. Drift adds a quarter of its value to the wow
        // signal.
        const float wow = wowSignals[i] = 0.75f * sines[1] + 0.25f * driftAt[at];
        // Full wow and no flutter, with a wow signal of 1 and tape amount 1, gives 0.45 semitones.
        semitones[i] = (flutter * b.flutterDepth + wow * b.wowDepth) * tapeAmount[i];
        // The negated test also marks NaN as beyond reach.
        beyondReach = beyondReach || ! (std::abs (semitones[i]) <= kSemitoneSeriesReach);
    }
    phasors = turning;
    for (int i = 0; i < count; ++i)
        tapeRatios[i] = semitoneSeries (static_cast<double> (semitones[i]));
    // If any sample is out of the series' reach, the whole stretch is redone with semitoneRatio,
    // so it uses one method throughout.
    if (beyondReach)
        for (int i = 0; i < count; ++i)
            tapeRatios[i] = semitoneRatio (semitones[i]);
    // The largest, two lanes at a time.
    DoublePair top {};
    // With count 0 the pairs stay at zero, so the function returns 0.
    for (int i = 0; i + 1 < count; i += 2)
    {
        const DoublePair ratios { tapeRatios[i], tapeRatios[i + 1] };
        top = top < ratios ? ratios : top;
    }
    double largest = std::max (top[0], top[1]);
    if (count % 2 != 0)
        largest = std::max (largest, tapeRatios[count - 1]);
    // An empty stretch leaves the last signals and ratio as they were.
    if (count > 0)
    {
        flutterSignal = flutterSignals[count - 1];
        wowSignal = wowSignals[count - 1];
        tapeRatio = tapeRatios[count - 1];
    }
    return largest;
}

void TapeColouring::colour (StereoPair* wet, int count, const float* tapeAmount, const float* dropGains, float* peaks,
                            float* feedbackLeft, float* feedbackRight) noexcept
{
    runFastest ([&] { colourRun (wet, count, tapeAmount, dropGains, peaks, feedbackLeft, feedbackRight); });
}

void TapeColouring::colourRun (StereoPair* wet, int count, const float* tapeAmount, const float* dropGains, float* peaks,
                               float* feedbackLeft, float* feedbackRight) noexcept
{
    // The block's constants and the filters' and the limiter's state in registers while the run
    // goes through them: the stores below could otherwise stand for any of them.
    const Block b = block;
    StereoPair age = ageLowpass, low = highpass;
    float envelope = feedbackEnvelope;
    for (int from = 0; from < count; from += kMaxRunSamples)
    {
        const int run = std::min (kMaxRunSamples, count - from);
        StereoPair* const pairs = wet + from;
        // Each channel is copied out and passed through its own chain of allpass stages. Left uses
        // the first half of kDiffuserSeconds and right the second half.
        for (size_t c = 0; c < 2; ++c)
        {
            auto& channel = diffused[c];
            for (int i = 0; i < run; ++i)
                channel[static_cast<size_t> (i)] = pairs[i][c];
            for (size_t stage = 0; stage < kDiffuserStages; ++stage)
                diffuser[c * kDiffuserStages + stage].processBlock (channel.data(), run, b.allpassGain);
        }

        for (int i = 0; i < run; ++i)
        {
            const auto at = static_cast<size_t> (i);
            const StereoPair x = pairs[i];
            // Blur crossfades toward the diffused sound by blurMix times the tape amount; 0.5 and
            // 1 land halfway.
            const StereoPair blurred = x + (StereoPair { diffused[0][at], diffused[1][at] } - x) * b.blurMix * tapeAmount[from + i];
            age = cutBelowFloor (age + (blurred - age) * b.ageCoefficient);
            // The high-pass state keeps its smallest values, so it removes DC at any level; the
            // wet signal is cut below the floor instead, so the haze loop ends in silence.
            low += (age - low) * b.highpassCoefficient;
            // The age low-pass output minus the slow low-pass leaves the high-passed signal, which
            // the dropout gain then scales.
            const StereoPair y = cutBelowFloor ((age - low) * dropGains[from + i]);
            pairs[i] = y;

            float peak = 0.0f;
            peak = std::max (peak, std::abs (y[0]));
            peak = std::max (peak, std::abs (y[1]));
            // The envelope jumps to each new peak and decays by the release factor. An envelope of
            // 0.8 gives a limit of 0.625, so the feedback peak stays at or below 0.5.
            envelope = std::max (envelope * b.feedbackRelease, peak);
            const float limit = envelope > kFeedbackCeiling ? kFeedbackCeiling / envelope : 1.0f;
            const StereoPair limited = cutBelowFloor (y * limit);
            feedbackLeft[from + i] = limited[0];
            feedbackRight[from + i] = limited[1];
            // These peaks are taken before limiting; the engine's meter reads them.
            peaks[from + i] = peak;
        }
    }
    ageLowpass = age;
    highpass = low;
    feedbackEnvelope = envelope;
    // An empty run keeps the previous feedback pair.
    if (count > 0)
    {
        feedback[0] = feedbackLeft[count - 1];
        feedback[1] = feedbackRight[count - 1];
    }
}
} // namespace vorlune
