#pragma once

// Speed as "x real time": seconds of audio processed per second of one core's CPU time, at
// 48 kHz stereo in 512-sample blocks, on a plucked guitar-like line.
//
// The thread's own CPU clock times a batch of blocks at a time, so other work on a busy machine
// does not count and the clock's own cost (a system call) hardly does; run with
// --benchmark_repetitions and read the median. Only the processing is timed: the input is in
// place before the clock starts.

#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

namespace vorlune::bench
{
constexpr double kSampleRateHz = 48000.0;
constexpr int kBlockSamples = 512;
constexpr int kBlocksPerTiming = 16;

enum class Input
{
    signal,
    // Silence right after loud material, timed in stretches shorter than the engine's idle
    // threshold, each after a few seconds of loud material again.
    silenceAfterLoud,
    // A long silence, after which the engine idles.
    longSilence
};

// Processes one stereo block in place.
using ProcessBlock = std::function<void (float* left, float* right, int numSamples)>;

// Batches of audio timed as a whole.
int batchesIn (double seconds);

// Warms the processors up on the input, then times batches of it through all of them, each
// processor on its own stretch of the input. Sets the counter "x_real_time" (seconds of audio
// through every processor per CPU second) and returns the CPU seconds per second of audio.
double measureSpeed (benchmark::State& state, Input input, const std::vector<ProcessBlock>& processors);

// The engine alone, scenario by scenario.
void registerEngineBenchmarks();
// The built VST3 through the framework's hosting, as a host runs it, and a big session of it.
void registerHostedBenchmarks();
} // namespace vorlune::bench
