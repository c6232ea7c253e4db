// Engine speed as "x real time": seconds of audio processed per second of one
// core, at 48 kHz stereo in 512-sample blocks, on a plucked guitar-like line.

#include "EngineTestSupport.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace vorlune;

constexpr double kSampleRateHz = 48000.0;
constexpr int kBlockSamples = 512;
constexpr double kInputSeconds = 10.0;
// Long enough for the capture buffer to fill and the cloud to reach its steady load.
constexpr double kWarmUpSeconds = 7.0;

void engineSpeed (benchmark::State& state, const EngineSettings& settings)
{
    const auto input = testing::pluckSequence (static_cast<size_t> (kInputSeconds * kSampleRateHz), kSampleRateHz);
    SoundEngine engine;
    engine.prepare (kSampleRateHz, 2);

    std::vector<float> left (kBlockSamples), right (kBlockSamples);
    float* channels[] { left.data(), right.data() };
    size_t position = 0;
    const auto processNextBlock = [&]
    {
        if (position + kBlockSamples > input.size())
            position = 0;
        const auto from = static_cast<std::ptrdiff_t> (position);
        std::copy_n (input.left.begin() + from, kBlockSamples, left.begin());
        std::copy_n (input.right.begin() + from, kBlockSamples, right.begin());
        position += kBlockSamples;
        engine.process (channels, kBlockSamples, settings);
    };

    for (int block = 0; block < static_cast<int> (kWarmUpSeconds * kSampleRateHz / kBlockSamples); ++block)
        processNextBlock();

    for ([[maybe_unused]] auto _ : state)
    {
        processNextBlock();
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        benchmark::ClobberMemory();
    }

    const double audioSeconds = static_cast<double> (state.iterations()) * kBlockSamples / kSampleRateHz;
    // A rate counter is divided by the CPU time of the run.
    state.counters["x_realtime"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK_CAPTURE (engineSpeed, Defaults, vorlune::EngineSettings {})->MinTime (3.0);
BENCHMARK_CAPTURE (engineSpeed, WorstCase, vorlune::testing::worstCaseSettings())->MinTime (3.0);
BENCHMARK_CAPTURE (engineSpeed, CloudOffDirectPath, vorlune::testing::cloudOffSettings())->MinTime (3.0);

BENCHMARK_MAIN();
