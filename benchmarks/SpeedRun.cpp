/*
 * Times processors in batches of blocks against this thread's CPU clock and turns the total into
 * speed relative to real time. measureSpeed gives each processor a lane with its own batch buffers
 * and read position in one shared input, runs untimed warm-up audio through every lane (and, for
 * the idle case, a long silence), then in each benchmark iteration fills a batch and times only
 * its processing. Each iteration's CPU time goes to the library as manual time, and the sums
 * become the "x_real_time" counter and the return value. Lane positions carry over from batch to
 * batch, so consecutive batches continue the input rather than repeat it.
 */
#include "SpeedRun.h"

#include "EngineTestSupport.h"

#include <algorithm>
#include <ctime>

namespace vorlune::bench
{
namespace
{
// Ten seconds at 48 kHz is 480000 samples per channel, generated once and shared by every call and
// lane.
constexpr double kInputSeconds = 10.0;
// Long enough for the capture buffer to fill and the cloud to reach its steady load.
constexpr double kWarmUpSeconds = 7.0;
// In the silenceAfterLoud case, this many seconds of silent batches are timed before loud material
// is played again.
constexpr double kTimedSilenceSeconds = 4.0;
// Loud audio played untimed between silent stretches, so each stretch starts right after loud
// material again.
constexpr double kReloadSeconds = 3.0;
// Longer than the tails of the idle scenarios and the wait after them, so the engine idles.
constexpr double kSilenceBeforeIdleSeconds = 60.0;
// 512 × 16 = 8192 samples per batch, about 0.17 s of audio at 48 kHz.
constexpr size_t kBatchSamples = static_cast<size_t> (kBlockSamples * kBlocksPerTiming);

// Only this thread's CPU time counts, so waiting and other threads' work are left out; the return
// value of clock_gettime is not checked.
double threadCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double> (now.tv_sec) + 1.0e-9 * static_cast<double> (now.tv_nsec);
}

// One processor's batch buffers and where it stands in the shared input.
struct Lane
{
    ProcessBlock process;
    // Each buffer holds one whole batch and is sized when the lane is built.
    std::vector<float> left = std::vector<float> (kBatchSamples), right = std::vector<float> (kBatchSamples);
    // Sample index into the shared input; it only ever moves in whole blocks.
    size_t position = 0;
};
} // namespace

int batchesIn (double seconds)
{
    // Truncates to whole batches: 7 s gives 336000 / 8192 = 41.0, so 41; 300 s gives 1757.8, so
    // 1757.
    return static_cast<int> (seconds * kSampleRateHz / static_cast<double> (kBatchSamples));
}

double measureSpeed (benchmark::State& state, Input input, const std::vector<ProcessBlock>& processors)
{
    static const auto signal = testing::pluckSequence (static_cast<size_t> (kInputSeconds * kSampleRateHz), kSampleRateHz);
    // Whole blocks only: 480000 / 512 = 937.5, so 937.
    const size_t inputBlocks = signal.size() / kBlockSamples;

    // Each lane starts its own stretch of the input, so no two hear the same at once.
    std::vector<Lane> lanes;
    for (size_t index = 0; index < processors.size(); ++index)
    {
        auto& lane = lanes.emplace_back();
        lane.process = processors[index];
        // Multiplying before dividing spreads the lanes evenly and keeps each start on a block
        // boundary; with 32 lanes, lane 1 starts at 1 × 937 / 32 = 29 blocks, sample 14848, and
        // lane 0 always starts at 0.
        lane.position = index * inputBlocks / processors.size() * kBlockSamples;
    }

    const auto fillBatch = [&] (bool silent)
    {
        for (auto& lane : lanes)
        {
            if (silent)
            {
                std::fill (lane.left.begin(), lane.left.end(), 0.0f);
                std::fill (lane.right.begin(), lane.right.end(), 0.0f);
                continue;
            }
            for (size_t at = 0; at < kBatchSamples; at += kBlockSamples)
            {
                // Wraps before a block would run past the end, so the last half block (256
                // samples) is never played; from sample 479744 the next start would end at 480256,
                // so reading restarts at 0.
                if (lane.position + kBlockSamples > signal.size())
                    lane.position = 0;
                const auto from = static_cast<std::ptrdiff_t> (lane.position);
                const auto to = static_cast<std::ptrdiff_t> (at);
                std::copy_n (signal.left.begin() + from, kBlockSamples, lane.left.begin() + to);
                std::copy_n (signal.right.begin() + from, kBlockSamples, lane.right.begin() + to);
                lane.position += kBlockSamples;
            }
        }
    };
    // Block by block through every lane, as a host's audio callback goes through its tracks.
    const auto processBatch = [&]
    {
        const testing::ScopedFlushDenormals flushDenormals;
        // Each block offset goes through every lane before the next offset, so the lanes advance
        // together as tracks do.
        for (size_t at = 0; at < kBatchSamples; at += kBlockSamples)
            for (auto& lane : lanes)
                lane.process (lane.left.data() + at, lane.right.data() + at, kBlockSamples);
        for (auto& lane : lanes)
        {
            benchmark::DoNotOptimize (lane.left.data());
            benchmark::DoNotOptimize (lane.right.data());
        }
        // Keeps the compiler from dropping processing whose output is never read.
        benchmark::ClobberMemory();
    };
    const auto runBatches = [&] (double seconds, bool silent)
    {
        for (int batch = 0; batch < batchesIn (seconds); ++batch)
        {
            fillBatch (silent);
            processBatch();
        }
    };

    // Untimed, so the timed batches see steady state rather than an empty engine.
    runBatches (kWarmUpSeconds, false);
    if (input == Input::longSilence)
        runBatches (kSilenceBeforeIdleSeconds, true);

    // Both silence inputs time silent batches; only Input::signal times loud ones.
    const bool timeSilence = input != Input::signal;
    int silentBatches = 0;
    double cpuSeconds = 0.0;
    for ([[maybe_unused]] auto _ : state)
    {
        // batchesIn (4.0) is 23, so on the 24th iteration 17 untimed loud batches (3 s) run first,
        // and the counter restarts at 1 because this iteration is the first silent one of the new
        // stretch.
        if (input == Input::silenceAfterLoud && ++silentBatches > batchesIn (kTimedSilenceSeconds))
        {
            runBatches (kReloadSeconds, false);
            silentBatches = 1;
        }
        fillBatch (timeSilence);
        // The batch is filled before the clock starts, so copying the input is never timed.
        const double start = threadCpuSeconds();
        processBatch();
        const double elapsed = threadCpuSeconds() - start;
        cpuSeconds += elapsed;
        state.SetIterationTime (elapsed);
    }

    // Counts the batch length once however many lanes there are: 1757 iterations give 1757 × 8192
    // / 48000 ≈ 299.9 s, and with several lanes both results describe all of them together.
    const double audioSeconds = static_cast<double> (state.iterations()) * static_cast<double> (kBatchSamples) / kSampleRateHz;
    state.counters["x_real_time"] = cpuSeconds > 0.0 ? audioSeconds / cpuSeconds : 0.0;
    // Both results fall back to 0 when nothing was timed, avoiding a division by zero.
    return audioSeconds > 0.0 ? cpuSeconds / audioSeconds : 0.0;
}
} // namespace vorlune::bench
