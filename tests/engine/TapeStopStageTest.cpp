/*
 * Tests the tape stop stage against a timeline of samples. Most tests drive one stage through
 * TapeStopRig, which feeds a fixed sine, flips the stop on and off and records whether the output
 * stayed exactly dry or exactly silent and how far it stepped. The stage's state, speed, read
 * position and write count are read between runs. Other tests compare block processing with
 * per-sample processing, or run the stage inside the whole SoundEngine.
 */
#include "SoundEngine.h"
#include "TapeStopStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

using vorlune::TapeStopStage;
using vorlune::TapeStopState;

namespace
{
// Sets the stage's rate and is also the rate that seconds() converts at.
constexpr float kSampleRate = 48000.0f;
// Every update in these tests passes this same dive amount, so only engagement and stop length
// vary.
constexpr float kDive = 0.6f;

bool sameSample (float a, float b)
{
    // Exact equality, so "dry" and "silent" mean the very same value and not merely a close one;
    // 0.0 and -0.0 count as equal.
    return std::equal_to<float>() (a, b);
}

// Drives a stage with a 110 Hz sine (and its negative on the right), recording what
// comes out, so that tests read like a timeline.
struct TapeStopRig
{
    TapeStopStage stage;
    // Running sample index across every run, so the sine carries on without a jump between calls.
    long n = 0;
    // Kept across runs, so the first step measured by a run is taken from the previous run's last
    // output.
    float lastLeft = 0.0f, lastRight = 0.0f;
    // Only the left channel is measured.
    float largestStep = 0.0f;
    bool allSilent = true;
    bool allDry = true;

    explicit TapeStopRig (float stopSeconds = 0.2f)
    {
        stage.prepare (kSampleRate);
        stage.update (false, stopSeconds, kDive);
    }

    // Steps 0.0144 radians per sample, about 110 Hz at 48 kHz; its largest step per sample is
    // about 0.5 × 0.0144 = 0.0072.
    static float input (long i) { return 0.5f * std::sin (0.0144f * static_cast<float> (i)); }

    // The change is seen from the next processed sample onward.
    void setEngaged (bool engaged, float stopSeconds = 0.2f) { stage.update (engaged, stopSeconds, kDive); }

    void run (long samples)
    {
        // The flags therefore describe only this call's samples.
        resetObservations();
        for (long i = 0; i < samples; ++i, ++n)
        {
            const float x = input (n);
            float left = x, right = -x;
            stage.processSample (left, right);
            largestStep = std::max (largestStep, std::abs (left - lastLeft));
            allSilent = allSilent && sameSample (left, 0.0f) && sameSample (right, 0.0f);
            allDry = allDry && sameSample (left, x) && sameSample (right, -x);
            lastLeft = left;
            lastRight = right;
        }
    }

    // Runs until `done` holds; returns the samples it took, or -1 after `limit`.
    long runUntil (const std::function<bool (const TapeStopStage&)>& done, long limit)
    {
        // Each step is run(1), which resets the observations, so afterwards the flags cover only
        // the final sample.
        for (long taken = 1; taken <= limit; ++taken)
        {
            run (1);
            if (done (stage))
                return taken;
        }
        return -1;
    }

    void resetObservations()
    {
        largestStep = 0.0f;
        allSilent = allDry = true;
    }
};

long seconds (float s)
{
    // Rounds to whole samples: seconds(0.1f) is 4800.
    return static_cast<long> (std::lround (s * kSampleRate));
}

// Written as a negated comparison, so it holds for zero, a negative speed or NaN.
const auto atStandstill = [] (const TapeStopStage& s) { return ! (s.getSpeed() > 0.0f); };
// Releasing is the state after the spin-up, which the release tests time.
const auto resumed = [] (const TapeStopStage& s) { return s.getState() == TapeStopState::Releasing; };
const auto idle = [] (const TapeStopStage& s) { return s.getState() == TapeStopState::Idle; };
} // namespace

TEST (TapeStop, IdlePassesTheInputExactlyWhileStillRecording)
{
    TapeStopRig rig;
    rig.run (seconds (0.5f));
    EXPECT_TRUE (rig.allDry);
    EXPECT_EQ (rig.stage.getState(), TapeStopState::Idle);
    // The stage records while idle: one write per sample processed.
    EXPECT_EQ (rig.stage.getWriteCount(), seconds (0.5f));
}

TEST (TapeStop, HeldPastTheStopLengthIsExactSilence)
{
    TapeStopRig rig;
    // Gives the recording 1000 samples before the stop starts.
    rig.run (1000);
    rig.setEngaged (true);
    rig.run (seconds (0.1f));
    EXPECT_FALSE (rig.allSilent) << "still audible half way down";
    EXPECT_GT (rig.stage.getSpeed(), 0.0f);
    // The rest of the 0.2 s stop, plus 100 samples of margin, so the next run starts at
    // standstill.
    rig.run (seconds (0.1f) + 100);
    rig.run (seconds (1.0f));
    EXPECT_TRUE (rig.allSilent);
    EXPECT_EQ (rig.stage.getSpeed(), 0.0f);
}

// A block takes a standstill as a whole; a long hold pushes the reader on with the oldest
// recording.
TEST (TapeStop, BlocksSoundAsSampleBySampleThroughAHoldLongerThanTheTape)
{
    // At 8 kHz the tape holds 9.5 × 8000 + 16 = 76016 samples (see PrepareResetsToIdle), so the 12
    // s hold of 96000 samples runs past it.
    constexpr float sampleRate = 8000.0f;
    TapeStopStage bySample, byBlock;
    for (auto* stage : { &bySample, &byBlock })
        stage->prepare (sampleRate);

    // Idle, stop and hold for longer than the tape records, let go half way up, press again
    // and let go at standstill, then back to idle.
    struct Phase { bool engaged; float seconds; };
    const Phase phases[] { { false, 0.3f }, { true, 12.0f }, { false, 0.05f }, { true, 0.5f }, { false, 1.0f } };
    // An odd size that does not divide the phase lengths, so state changes fall inside blocks.
    constexpr int blockSize = 97;
    std::vector<float> left (blockSize), right (blockSize);
    long n = 0;
    for (const auto& phase : phases)
    {
        for (auto* stage : { &bySample, &byBlock })
            stage->update (phase.engaged, 0.2f, kDive);
        // Whole blocks only: 0.3 s is 2400 samples, which takes 25 blocks, or 2425 samples.
        for (long done = 0; done < static_cast<long> (phase.seconds * sampleRate); done += blockSize, n += blockSize)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                left[static_cast<size_t> (i)] = TapeStopRig::input (n + i);
                // The right channel is at a different level from the left, so a mixed-up channel
                // would show.
                right[static_cast<size_t> (i)] = -0.5f * left[static_cast<size_t> (i)];
            }
            // The copies are taken before byBlock overwrites left and right in place.
            auto expectedLeft = left, expectedRight = right;
            for (size_t i = 0; i < blockSize; ++i)
                bySample.processSample (expectedLeft[i], expectedRight[i]);
            byBlock.process (left.data(), right.data(), blockSize);
            // Exact vector comparison; ASSERT stops at the first block that differs.
            ASSERT_EQ (left, expectedLeft) << "block from sample " << n;
            ASSERT_EQ (right, expectedRight) << "block from sample " << n;
        }
    }
    EXPECT_EQ (byBlock.getState(), TapeStopState::Idle);
}

// The stop lasts the bounded length; measured as the samples to standstill.
TEST (TapeStop, StopLengthIsBoundedToThirtyMillisecondsAndTwelveSeconds)
{
    struct Case { float setSeconds; float expectedSeconds; };
    // The cases cover below, at and above each bound: 0.001 s is raised to 0.03 s, and 30 s is
    // lowered to 12 s.
    for (const auto& c : { Case { 0.001f, 0.03f }, Case { 0.03f, 0.03f }, Case { 2.0f, 2.0f }, Case { 12.0f, 12.0f }, Case { 30.0f, 12.0f } })
    {
        TapeStopRig rig (c.setSeconds);
        rig.setEngaged (true, c.setSeconds);
        const long taken = rig.runUntil (atStandstill, seconds (20.0f));
        // The tolerance is 1% plus 2 samples: at 2 s, 96000 ± 962.
        EXPECT_NEAR (static_cast<double> (taken), static_cast<double> (seconds (c.expectedSeconds)), 0.01 * static_cast<double> (seconds (c.expectedSeconds)) + 2.0)
            << "set to " << c.setSeconds << " s";
    }
}

TEST (TapeStop, ReleaseFromStandstillTakesHalfTheStopLengthThenFadesToDry)
{
    for (float stopSeconds : { 0.2f, 1.0f, 4.0f })
    {
        TapeStopRig rig (stopSeconds);
        rig.setEngaged (true, stopSeconds);
        // Greater than zero also rejects -1, which means standstill never came.
        ASSERT_GT (rig.runUntil (atStandstill, seconds (stopSeconds + 1.0f)), 0);
        rig.run (1000);

        // From standstill, release must take about half the stop length: at 1 s, 24000 ± 122
        // samples.
        rig.setEngaged (false, stopSeconds);
        const long restart = rig.runUntil (resumed, seconds (stopSeconds));
        const double half = static_cast<double> (seconds (0.5f * stopSeconds));
        EXPECT_NEAR (static_cast<double> (restart), half, 0.005 * half + 2.0) << stopSeconds << " s";

        // Then the 0.025 s fade back to the live signal, which is passed exactly.
        const long fade = rig.runUntil (idle, seconds (1.0f));
        // 0.025 s is 1200 samples, allowed ±2.
        EXPECT_NEAR (static_cast<double> (fade), static_cast<double> (seconds (0.025f)), 2.0);
        rig.run (1000);
        EXPECT_TRUE (rig.allDry);
    }
}

TEST (TapeStop, ReleaseBeforeStandstillRestartsFromThePresentSpeed)
{
    constexpr float stopSeconds = 1.0f;
    TapeStopRig rig (stopSeconds);
    rig.setEngaged (true, stopSeconds);
    rig.run (seconds (0.25f));
    const float speedAtRelease = rig.stage.getSpeed();
    // The speed must be well inside the curve for the square-root timing below to be tested.
    ASSERT_GT (speedAtRelease, 0.05f);
    ASSERT_LT (speedAtRelease, 0.95f);

    rig.setEngaged (false, stopSeconds);
    // After one sample the stage is Resuming but still at the speed it had at release.
    rig.run (1);
    EXPECT_EQ (rig.stage.getState(), TapeStopState::Resuming);
    EXPECT_EQ (rig.stage.getSpeed(), speedAtRelease) << "the speed does not jump at release";
    rig.run (1);
    // It then rises, but by less than 0.001 in one sample.
    EXPECT_GT (rig.stage.getSpeed(), speedAtRelease);
    EXPECT_LT (rig.stage.getSpeed() - speedAtRelease, 0.001f);

    // The restart is the rest of the spin-up curve: √(1 − speed) of its full length.
    const long restart = rig.runUntil (resumed, seconds (stopSeconds)) + 2;
    // For example, a speed of 0.75 leaves √0.25 = 0.5 of the 24000-sample spin-up, so about 12000
    // samples.
    const double expected = std::sqrt (1.0 - static_cast<double> (speedAtRelease)) * static_cast<double> (seconds (0.5f * stopSeconds));
    EXPECT_NEAR (static_cast<double> (restart), expected, 0.01 * expected + 2.0);
}

TEST (TapeStop, PressedAgainDuringTheRestartStopsFromThePresentSpeed)
{
    TapeStopRig rig;
    rig.setEngaged (true);
    // 0.3 s is past the 0.2 s stop, so the tape is at standstill.
    rig.run (seconds (0.3f));
    rig.setEngaged (false);
    // 0.03 s into a 0.1 s spin-up, so the stage is still Resuming.
    rig.run (seconds (0.03f));
    ASSERT_EQ (rig.stage.getState(), TapeStopState::Resuming);
    const float speedBefore = rig.stage.getSpeed();

    rig.setEngaged (true);
    rig.run (1);
    EXPECT_EQ (rig.stage.getState(), TapeStopState::Stopping);
    EXPECT_LE (rig.stage.getSpeed(), speedBefore);
    EXPECT_GT (rig.stage.getSpeed(), speedBefore - 0.001f);
}

// At release the reader jumps behind the live input; the 0.02 s raised-cosine
// crossfade from where it was keeps the output free of a step.
TEST (TapeStop, ReleaseJumpIsCrossfadedWithoutAStep)
{
    constexpr float sineStep = 0.5f * 0.0144f; // largest step of the input itself
    TapeStopRig rig (1.0f);
    rig.setEngaged (true, 1.0f);
    // Stops 0.4 s into a 1 s stop, so the reader has fallen well behind the input.
    rig.run (seconds (0.4f));
    const double before = rig.stage.getReadPosition();
    rig.run (1);
    rig.setEngaged (false, 1.0f);
    rig.run (1);
    EXPECT_GT (std::abs (rig.stage.getReadPosition() - before), 100.0) << "the reader jumped";
    rig.run (seconds (0.1f));
    // The 0.1 s run covers the 960-sample crossfade; steps stay within twice the sine's own step.
    EXPECT_LT (rig.largestStep, 2.0f * sineStep);
}

TEST (TapeStop, StartFadesInWithoutAStep)
{
    constexpr float sineStep = 0.5f * 0.0144f;
    TapeStopRig rig;
    rig.run (1000);
    rig.setEngaged (true);
    rig.run (seconds (0.05f));
    // The first step is measured against the last idle sample, so a jump at the start would count.
    EXPECT_LT (rig.largestStep, 1.5f * sineStep);
}

TEST (TapeStop, PrepareResetsToIdle)
{
    TapeStopRig rig;
    rig.setEngaged (true);
    rig.run (seconds (0.3f));
    rig.stage.prepare (44100.0f);
    EXPECT_EQ (rig.stage.getState(), TapeStopState::Idle);
    EXPECT_EQ (rig.stage.getWriteCount(), 0);
    // For example, 9.5 × 44100 + 16 = 418966 samples.
    EXPECT_EQ (rig.stage.getLength(), static_cast<int> (9.5f * 44100.0f) + 16);
}

// Through the whole engine, with the rest of the chain handing the input on.
TEST (TapeStopThroughEngine, HeldIsExactSilenceAndBypassActsAsARelease)
{
    constexpr int blockSize = 256;
    vorlune::SoundEngine engine;
    engine.prepare (kSampleRate, 2);
    vorlune::EngineSettings settings;
    // With these sections bypassed, only the tape stop changes the signal.
    settings.bypassCloud = settings.bypassTape = settings.bypassSpace = true;
    settings.tapeStopSeconds = 0.2f;
    settings.tapeStop = true;

    long n = 0;
    // Processes whole blocks only: 0.25 s is 12000 samples, which makes 46 blocks, or 11776
    // samples. The flags restart on each call.
    const auto run = [&] (float secondsToRun, bool& silent, bool& dry)
    {
        silent = dry = true;
        std::vector<float> left (blockSize), right (blockSize);
        for (long block = 0; block < seconds (secondsToRun) / blockSize; ++block)
        {
            for (size_t i = 0; i < blockSize; ++i, ++n)
            {
                left[i] = TapeStopRig::input (n);
                right[i] = -left[i];
            }
            float* channels[] { left.data(), right.data() };
            engine.process (channels, blockSize, settings);
            for (size_t i = 0; i < blockSize; ++i)
            {
                // n has already moved past this block, so the input is recomputed from the block's
                // start.
                const float x = TapeStopRig::input (n - blockSize + static_cast<long> (i));
                silent = silent && sameSample (left[i], 0.0f) && sameSample (right[i], 0.0f);
                dry = dry && sameSample (left[i], x) && sameSample (right[i], -x);
            }
        }
    };

    bool silent = false, dry = false;
    run (0.25f, silent, dry);
    run (1.0f, silent, dry);
    // Only the 1 s run after the stop is checked.
    EXPECT_TRUE (silent) << "held past the stop length";

    // The switch releases the stop: half the length to spin up, 0.025 s to fade.
    settings.bypassStop = true;
    // 0.135 s is 25 blocks, or 6400 samples. This covers the 4800-sample spin-up and the
    // 1200-sample fade.
    run (0.1f + 0.025f + 0.01f, silent, dry);
    EXPECT_FALSE (silent);
    run (0.5f, silent, dry);
    EXPECT_TRUE (dry) << "the stage is idle again and the input passes exactly";
}
