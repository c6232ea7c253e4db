// Every section of the engine sounds the same late in a session as at its start: no
// sample counter or absolute position wraps or loses its fraction past 2^31 and 2^32
// samples. The counters are set forward instead of running for a day.

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

using namespace vorlune;
using namespace vorlune::testing;

namespace
{
constexpr double kSampleRateHz = 44100.0;
constexpr int kBlockSamples = 256;

size_t seconds (double s) { return static_cast<size_t> (s * kSampleRateHz); }

// One stretch of the session: how long it lasts and the settings it runs with.
struct Stage
{
    const char* name;
    double seconds;
    EngineSettings settings;
};

std::vector<Stage> everySection()
{
    // A whole-sample read-head step: a fractional one gathers rounding that depends on the
    // position's magnitude, which can move a read-head jump by a sample and so reshuffle the
    // grains. That is no fault, but it would hide one.
    EngineSettings cloud = worstCaseSettings();
    cloud.stretch = 1.0f;
    cloud.tapeStop = false;
    cloud.crushMode = 1;
    cloud.pitch = 7.0f;

    EngineSettings direct = cloudOffSettings();
    direct.freeze = true;
    direct.harmony = 2;
    direct.chorus = 1;
    direct.bypassCrush = false;
    direct.crushMode = 2;

    EngineSettings stopping = cloud;
    stopping.tapeStop = true;
    stopping.tapeStopSeconds = 0.4f;
    stopping.tapeDive = 1.0f;
    EngineSettings releasing = stopping;
    releasing.tapeStop = false;

    EngineSettings frozenCloud = cloud;
    frozenCloud.freeze = true;
    frozenCloud.chorus = 2;

    return { { "cloud, chorus and crusher", 1.0, cloud },
             { "direct path with freeze and harmony", 1.0, direct },
             { "tape stop", 0.5, stopping },
             { "tape restart", 0.5, releasing },
             { "frozen cloud", 0.75, frozenCloud } };
}

// Renders a plucked line through the stages, starting `offset` samples into a session.
Stereo renderSession (std::int64_t offset)
{
    SoundEngine engine;
    engine.prepare (kSampleRateHz, 2);
    engine.advanceCountersForTesting (offset);

    const auto stages = everySection();
    double total = 0.0;
    for (const auto& stage : stages)
        total += stage.seconds;
    Stereo signal = pluckSequence (seconds (total), kSampleRateHz);

    size_t start = 0;
    for (const auto& stage : stages)
    {
        const size_t length = seconds (stage.seconds);
        for (size_t done = 0; done < length; done += kBlockSamples)
        {
            const auto count = std::min<size_t> (kBlockSamples, length - done);
            float* channels[] { signal.left.data() + start + done, signal.right.data() + start + done };
            engine.process (channels, static_cast<int> (count), stage.settings);
        }
        start += length;
    }
    return signal;
}

class EngineLongRun : public ::testing::TestWithParam<std::int64_t> {};
} // namespace

TEST_P (EngineLongRun, EverySectionSoundsAsAtTheStartOfTheSession)
{
    static const Stereo reference = renderSession (0);
    const Stereo late = renderSession (GetParam());

    size_t start = 0;
    for (const auto& stage : everySection())
    {
        const size_t end = start + seconds (stage.seconds);
        // The stage is heard at all, so the comparison means something.
        EXPECT_GT (peakOf (reference.left, start, end), 0.01f) << stage.name;
        float worst = 0.0f;
        size_t worstAt = start;
        for (size_t n = start; n < end; ++n)
        {
            const float difference = std::max (std::abs (late.left[n] - reference.left[n]), std::abs (late.right[n] - reference.right[n]));
            if (difference > worst)
            {
                worst = difference;
                worstAt = n;
            }
        }
        // Positions late in a session round a little differently, far below hearing.
        EXPECT_LT (worst, 1e-3f) << stage.name << " differs by " << worst << " at sample " << worstAt - start;
        start = end;
    }
}

// Each offset puts a 2^31 or 2^32 boundary inside a different stage.
INSTANTIATE_TEST_SUITE_P (Offsets, EngineLongRun,
                          ::testing::Values ((std::int64_t { 1 } << 31) - static_cast<std::int64_t> (seconds (0.5)),
                                             (std::int64_t { 1 } << 31) - static_cast<std::int64_t> (seconds (2.25)),
                                             (std::int64_t { 1 } << 32) - static_cast<std::int64_t> (seconds (1.5)),
                                             (std::int64_t { 1 } << 32) - static_cast<std::int64_t> (seconds (3.2)),
                                             (std::int64_t { 1 } << 32) + 12345));
