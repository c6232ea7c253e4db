// Engine speed as "x real time": seconds of audio processed per second of one core's CPU time,
// at 48 kHz stereo in 512-sample blocks, on a plucked guitar-like line. One scenario per section
// and mode, plus silence right after loud material and the long silence on which the engine idles.
//
// The thread's own CPU clock times a batch of blocks at a time, so other work on a busy machine
// does not count and the clock's own cost (a system call) hardly does; run with
// --benchmark_repetitions and read the median. Only the engine is timed: the input is in place
// before the clock starts. Denormals are flushed around the engine, as the plug-in's audio
// callback does.

#include "EngineTestSupport.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <functional>
#include <iterator>

namespace
{
using namespace vorlune;

constexpr double kSampleRateHz = 48000.0;
constexpr int kBlockSamples = 512;
constexpr int kBlocksPerTiming = 16;
constexpr double kInputSeconds = 10.0;
// Long enough for the capture buffer to fill and the cloud to reach its steady load.
constexpr double kWarmUpSeconds = 7.0;
// Silence right after loud material is measured in stretches shorter than the engine's idle
// threshold, each after a few seconds of loud material again.
constexpr double kTimedSilenceSeconds = 4.0;
constexpr double kReloadSeconds = 3.0;
// Longer than the tails of the idle scenarios and the wait after them, so the engine idles.
constexpr double kSilenceBeforeIdleSeconds = 60.0;

enum class Input
{
    signal,
    silenceAfterLoud,
    longSilence
};

struct Scenario
{
    const char* name;
    Input input;
    std::function<void (EngineSettings&)> change;
};

const Scenario kScenarios[] {
    { "Defaults", Input::signal, [] (EngineSettings&) {} },
    { "WorstCase", Input::signal, [] (EngineSettings& s) { s = testing::worstCaseSettings(); } },
    { "CloudOffDirectPath", Input::signal, [] (EngineSettings& s) { s = testing::cloudOffSettings(); } },
    { "CloudOffDirectPathFrozen", Input::signal, [] (EngineSettings& s) { s = testing::cloudOffSettings(); s.freeze = true; } },
    { "HarmonyOctaves", Input::signal, [] (EngineSettings& s) { s.harmony = 1; } },
    { "HarmonyFifths", Input::signal, [] (EngineSettings& s) { s.harmony = 2; } },
    { "HarmonyShimmer", Input::signal, [] (EngineSettings& s) { s.harmony = 3; } },
    { "ReverseFull", Input::signal, [] (EngineSettings& s) { s.reverse = 1.0f; } },
    { "Freeze", Input::signal, [] (EngineSettings& s) { s.freeze = true; } },
    { "DenseShortGrains", Input::signal, [] (EngineSettings& s) { s.density = 60.0f; s.grain = 20.0f; } },
    { "TapeOff", Input::signal, [] (EngineSettings& s) { s.bypassTape = true; } },
    { "SpaceOff", Input::signal, [] (EngineSettings& s) { s.bypassSpace = true; } },
    { "ChorusI", Input::signal, [] (EngineSettings& s) { s.chorus = 1; } },
    { "ChorusII", Input::signal, [] (EngineSettings& s) { s.chorus = 2; } },
    { "ChorusIandII", Input::signal, [] (EngineSettings& s) { s.chorus = 3; } },
    { "CrushDigital", Input::signal, [] (EngineSettings& s) { s.bypassCrush = false; } },
    { "CrushVintage", Input::signal, [] (EngineSettings& s) { s.bypassCrush = false; s.crushMode = 1; } },
    { "CrushConsole", Input::signal, [] (EngineSettings& s) { s.bypassCrush = false; s.crushMode = 2; } },
    { "TapeStopHeld", Input::signal, [] (EngineSettings& s) { s.tapeStop = true; } },
    { "Bypassed", Input::signal, [] (EngineSettings& s) { s.bypass = true; } },
    { "SilenceAfterLoudDefaults", Input::silenceAfterLoud, [] (EngineSettings&) {} },
    { "SilenceAfterLoudWorstCase", Input::silenceAfterLoud, [] (EngineSettings& s) { s = testing::worstCaseSettings(); } },
    { "IdleDefaults", Input::longSilence, [] (EngineSettings&) {} },
    { "IdleWorstCaseReleased", Input::longSilence, [] (EngineSettings& s) { s = testing::worstCaseSettings(); s.tapeStop = false; } },
};

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double> (now.tv_sec) + 1.0e-9 * static_cast<double> (now.tv_nsec);
}

int batchesIn (double seconds)
{
    return static_cast<int> (seconds * kSampleRateHz / (kBlockSamples * kBlocksPerTiming));
}

void engineSpeed (benchmark::State& state, const Scenario& scenario)
{
    EngineSettings settings;
    scenario.change (settings);
    const auto input = testing::pluckSequence (static_cast<size_t> (kInputSeconds * kSampleRateHz), kSampleRateHz);
    SoundEngine engine;
    engine.prepare (kSampleRateHz, 2);

    std::vector<float> left (kBlockSamples * kBlocksPerTiming), right (kBlockSamples * kBlocksPerTiming);
    size_t position = 0;
    const auto fillBatch = [&] (bool silent)
    {
        if (silent)
        {
            std::fill (left.begin(), left.end(), 0.0f);
            std::fill (right.begin(), right.end(), 0.0f);
            return;
        }
        for (size_t at = 0; at < left.size(); at += kBlockSamples)
        {
            if (position + kBlockSamples > input.size())
                position = 0;
            const auto from = static_cast<std::ptrdiff_t> (position);
            std::copy_n (input.left.begin() + from, kBlockSamples, left.begin() + static_cast<std::ptrdiff_t> (at));
            std::copy_n (input.right.begin() + from, kBlockSamples, right.begin() + static_cast<std::ptrdiff_t> (at));
            position += kBlockSamples;
        }
    };
    const auto processBatch = [&]
    {
        const testing::ScopedFlushDenormals flushDenormals;
        for (size_t at = 0; at < left.size(); at += kBlockSamples)
        {
            float* channels[] { left.data() + at, right.data() + at };
            engine.process (channels, kBlockSamples, settings);
        }
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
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

    runBatches (kWarmUpSeconds, false);
    if (scenario.input == Input::longSilence)
        runBatches (kSilenceBeforeIdleSeconds, true);

    const bool timeSilence = scenario.input != Input::signal;
    int silentBatches = 0;
    double cpuSeconds = 0.0;
    for ([[maybe_unused]] auto _ : state)
    {
        if (scenario.input == Input::silenceAfterLoud && ++silentBatches > batchesIn (kTimedSilenceSeconds))
        {
            runBatches (kReloadSeconds, false);
            silentBatches = 1;
        }
        fillBatch (timeSilence);
        const double start = threadCpuSeconds();
        processBatch();
        const double elapsed = threadCpuSeconds() - start;
        cpuSeconds += elapsed;
        state.SetIterationTime (elapsed);
    }

    const double audioSeconds = static_cast<double> (state.iterations()) * kBlocksPerTiming * kBlockSamples / kSampleRateHz;
    state.counters["x_real_time"] = cpuSeconds > 0.0 ? audioSeconds / cpuSeconds : 0.0;
}
} // namespace

int main (int argc, char** argv)
{
    for (const auto& scenario : kScenarios)
        benchmark::RegisterBenchmark (scenario.name, engineSpeed, scenario)->UseManualTime()->Unit (benchmark::kMicrosecond);
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
