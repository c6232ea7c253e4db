// Engine speed as "x real time": seconds of audio processed per second of one
// core, at 48 kHz stereo in 512-sample blocks, on a plucked guitar-like line; and the
// cost of silence after loud material, where denormal numbers could slow it down.

#include "EngineTestSupport.h"

#include <benchmark/benchmark.h>
#include <xmmintrin.h>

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

// What follows loud material: silence, while every filter, feedback path and delay line
// rings down through the range of denormal numbers, or more signal. The silent stretch
// should cost no more than the signal. Timed with the flush-to-zero and denormals-are-zero
// modes the plug-in's processBlock sets, and without them for the engine on its own.
enum class AfterLoud
{
    signal,
    silence
};

constexpr double kLoudSeconds = 1.0;
constexpr double kAfterSeconds = 4.0;
constexpr unsigned kFlushDenormalsBits = 0x8040; // MXCSR flush-to-zero and denormals-are-zero

void afterLoudMaterial (benchmark::State& state, AfterLoud after, bool flushDenormals)
{
    const auto loud = testing::noise (static_cast<size_t> (kLoudSeconds * kSampleRateHz), 1.0f);
    const auto signal = testing::pluckSequence (static_cast<size_t> (kAfterSeconds * kSampleRateHz), kSampleRateHz);
    auto settings = testing::worstCaseSettings();
    settings.tapeStop = false;

    const unsigned savedMode = _mm_getcsr();
    _mm_setcsr (flushDenormals ? savedMode | kFlushDenormalsBits : savedMode & ~kFlushDenormalsBits);
    SoundEngine engine;
    testing::Stereo block;
    for ([[maybe_unused]] auto _ : state)
    {
        state.PauseTiming();
        engine.prepare (kSampleRateHz, 2);
        block = loud;
        testing::render (engine, block, settings, kBlockSamples);
        block = after == AfterLoud::signal ? signal : testing::Stereo (signal.size());
        state.ResumeTiming();

        testing::render (engine, block, settings, kBlockSamples);
        benchmark::DoNotOptimize (block.left.data());
        benchmark::ClobberMemory();
    }
    _mm_setcsr (savedMode);

    const double audioSeconds = static_cast<double> (state.iterations()) * kAfterSeconds;
    state.counters["x_realtime"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK_CAPTURE (afterLoudMaterial, Signal, AfterLoud::signal, true)->MinTime (3.0)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (afterLoudMaterial, Silence, AfterLoud::silence, true)->MinTime (3.0)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (afterLoudMaterial, SignalWithoutFlushToZero, AfterLoud::signal, false)->MinTime (3.0)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (afterLoudMaterial, SilenceWithoutFlushToZero, AfterLoud::silence, false)->MinTime (3.0)->Unit (benchmark::kMillisecond);

BENCHMARK_CAPTURE (engineSpeed, Defaults, vorlune::EngineSettings {})->MinTime (3.0);
BENCHMARK_CAPTURE (engineSpeed, WorstCase, vorlune::testing::worstCaseSettings())->MinTime (3.0);
BENCHMARK_CAPTURE (engineSpeed, CloudOffDirectPath, vorlune::testing::cloudOffSettings())->MinTime (3.0);

BENCHMARK_MAIN();
