/*
 * Checks that the engine's idle state, entered after a long silence, never changes what is heard.
 * Each test feeds the same input to an engine that may idle and to one built with
 * allowIdle(false), recording isIdle() after every 512-sample block. It then compares the two
 * outputs sample by sample, or by level once the input resumes. The parameterised cases vary the
 * settings and the length of the silence. Further tests check that freeze, a held tape stop and
 * crush hiss keep the engine awake, and that a change of settings wakes it.
 */
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace vorlune;
using namespace vorlune::testing;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// Truncates toward zero; for example 2.0 s gives 96000 samples at 48 kHz.
size_t samplesIn (double seconds) { return static_cast<size_t> (seconds * kRate); }

// Loud material, a long silence and (unless `loudAgain` is false) loud material again.
Stereo loudSilenceLoud (double silenceSeconds, bool loudAgain = true)
{
    const auto loud = pluckSequence (samplesIn (2.0), kRate);
    // Holds 2 s of plucks, then the silence, then 2 s more when loudAgain is set; the middle stays
    // at the zeros the Stereo constructor writes.
    Stereo signal (samplesIn (2.0 + silenceSeconds + (loudAgain ? 2.0 : 0.0)));
    std::copy (loud.left.begin(), loud.left.end(), signal.left.begin());
    std::copy (loud.right.begin(), loud.right.end(), signal.right.begin());
    if (! loudAgain)
        return signal;
    // The second copy of the same plucks begins on the first sample after the silence, which is
    // where the test's resume index points.
    const auto resume = static_cast<std::ptrdiff_t> (samplesIn (2.0 + silenceSeconds));
    std::copy (loud.left.begin(), loud.left.end(), signal.left.begin() + resume);
    std::copy (loud.right.begin(), loud.right.end(), signal.right.begin() + resume);
    return signal;
}

// Renders in blocks and notes after each block whether the engine idled.
Stereo renderNotingIdle (SoundEngine& engine, Stereo signal, const EngineSettings& settings, std::vector<bool>& idleAfterBlock)
{
    // The signal is taken by value, so one input can be rendered through two engines; the last
    // block may be shorter than kBlock.
    for (size_t start = 0; start < signal.size(); start += kBlock)
    {
        const int count = static_cast<int> (std::min (signal.size() - start, static_cast<size_t> (kBlock)));
        float* channels[] { signal.left.data() + start, signal.right.data() + start };
        engine.process (channels, count, settings);
        // Appends rather than clears, so one vector can record several renders in turn, as the
        // wake test does.
        idleAfterBlock.push_back (engine.isIdle());
    }
    return signal;
}

struct IdleCase
{
    const char* name;
    double silenceSeconds; // long enough for the tails, at -160 dB, and the wait after them
    std::function<void (EngineSettings&)> change;
};

class EngineIdle : public ::testing::TestWithParam<IdleCase> {};
} // namespace

// Idling changes nothing that can be heard during the silence, and once the input resumes the
// cloud sounds at the same level as in an engine that never idled.
TEST_P (EngineIdle, SilentStretchIsExactlyTheFullEnginesAndTheResumeKeepsItsLevel)
{
    EngineSettings settings;
    // Applies the case's change on top of the default settings.
    GetParam().change (settings);
    const double silenceSeconds = GetParam().silenceSeconds;
    const auto input = loudSilenceLoud (silenceSeconds);

    SoundEngine idling, running;
    idling.prepare (kRate, 2);
    running.prepare (kRate, 2);
    // The reference engine must never idle; ranIdle is checked for that below.
    running.allowIdle (false);
    std::vector<bool> idled, ranIdle;
    const auto out = renderNotingIdle (idling, input, settings, idled);
    const auto reference = renderNotingIdle (running, input, settings, ranIdle);

    EXPECT_TRUE (std::find (idled.begin(), idled.end(), true) != idled.end()) << "never idled";
    EXPECT_TRUE (std::find (ranIdle.begin(), ranIdle.end(), true) == ranIdle.end());
    // The last block falls inside the resumed plucks, so the engine must have left idle by then.
    EXPECT_FALSE (idled.back()) << "still idle with the input back";

    const size_t resume = samplesIn (2.0 + silenceSeconds);
    // Bit-exact match over the first loud stretch and the whole silence, including every block
    // rendered while idle.
    for (size_t i = 0; i < resume; ++i)
    {
        ASSERT_EQ (out.left[i], reference.left[i]) << "at " << i;
        ASSERT_EQ (out.right[i], reference.right[i]) << "at " << i;
    }
    // The index of the first block that reported idle, times kBlock, is where that block began;
    // the never-idling engine must already be at exact zero from there.
    const size_t idleFrom = static_cast<size_t> (std::find (idled.begin(), idled.end(), true) - idled.begin()) * kBlock;
    EXPECT_EQ (peakOf (reference.left, idleFrom, resume), 0.0f) << "the full engine still sounds while idle";

    // The resumed cloud may draw different details, which move a two-second level by a dB or
    // so, but not a different level.
    const double level = rmsOf (out.left, resume, out.size());
    const double referenceLevel = rmsOf (reference.left, resume, reference.size());
    ASSERT_GT (referenceLevel, 0.01);
    // The two levels must agree within 2 dB; a ratio of 1.26 is about 2 dB.
    EXPECT_NEAR (20.0 * std::log10 (level / referenceLevel), 0.0, 2.0);
}

// Test names come from IdleCase::name; the heavier or longer-tailed settings get longer silences,
// up to 100 s with blur off and haze 0.9.
INSTANTIATE_TEST_SUITE_P (
    Settings, EngineIdle,
    ::testing::Values (
        IdleCase { "Defaults", 35.0, [] (EngineSettings&) {} },
        IdleCase { "HeavyTapeChorusAndDigitalCrush", 50.0, [] (EngineSettings& s)
                   {
                       s.haze = 0.9f; s.blur = 1.0f; s.age = 1.0f; s.harmony = 3; s.chorus = 3; s.bypassCrush = false;
                   } },
        IdleCase { "BlurOffLongHaze", 100.0, [] (EngineSettings& s) { s.blur = 0.0f; s.haze = 0.9f; } },
        IdleCase { "CloudOffDirectPath", 50.0, [] (EngineSettings& s) { s = cloudOffSettings(); } }),
    [] (const auto& test) { return std::string (test.param.name); });

// Each case renders 2 s of plucks and then 45 s of silence with no resume, and must not report
// idle after any block.
TEST (EngineIdle, NeverWhileFrozenHeldOrSoundingOnItsOwn)
{
    const std::pair<const char*, std::function<void (EngineSettings&)>> cases[] {
        { "frozen cloud", [] (EngineSettings& s) { s.freeze = true; } },
        { "frozen direct path", [] (EngineSettings& s) { s = cloudOffSettings(); s.freeze = true; } },
        { "tape stop held", [] (EngineSettings& s) { s.tapeStop = true; } },
        { "vintage crush hiss", [] (EngineSettings& s) { s.bypassCrush = false; s.crushMode = 1; } },
    };
    for (const auto& [name, change] : cases)
    {
        EngineSettings settings;
        change (settings);
        SoundEngine engine;
        engine.prepare (kRate, 2);
        std::vector<bool> idled;
        renderNotingIdle (engine, loudSilenceLoud (45.0, false), settings, idled);
        EXPECT_TRUE (std::find (idled.begin(), idled.end(), true) == idled.end()) << name;
    }
}

TEST (EngineIdle, ChangedSettingsWakeTheEngineAndSoundAsTheFullEngine)
{
    EngineSettings settings;
    // Starts as a copy of the defaults, so only chorus and tape stop differ.
    auto changed = settings;
    changed.chorus = 3;
    changed.tapeStop = true;

    SoundEngine idling, running;
    idling.prepare (kRate, 2);
    running.prepare (kRate, 2);
    running.allowIdle (false);
    const auto input = loudSilenceLoud (35.0, false);
    std::vector<bool> idled, ranIdle;
    // Both engines run the same 37 s first, so they differ only in whether they idle.
    renderNotingIdle (idling, input, settings, idled);
    renderNotingIdle (running, input, settings, ranIdle);
    // The wake check below is only meaningful if the engine is idle at this point.
    ASSERT_TRUE (idling.isIdle());

    const Stereo silence (samplesIn (3.0));
    // The idled vector keeps growing here; only isIdle() afterwards is checked.
    const auto out = renderNotingIdle (idling, silence, changed, idled);
    const auto reference = renderNotingIdle (running, silence, changed, ranIdle);
    EXPECT_FALSE (idling.isIdle());
    // Waking must restore the full engine's output bit for bit, even though the input is silent.
    EXPECT_EQ (out.left, reference.left);
    EXPECT_EQ (out.right, reference.right);
}
