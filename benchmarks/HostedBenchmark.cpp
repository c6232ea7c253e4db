// The built Vorlune.vst3 through the framework's VST3 hosting, as a host runs it: the host's side
// of the hosting, the plug-in's VST3 wrapper, the processor and the engine together, in
// "x real time" (see SpeedRun.h) over five minutes of audio. Beside it a big session: many
// instances in one process, each on its own stretch of the input, with their total CPU time per
// second of audio and the memory each one keeps resident.

#include "PluginHost.h"
#include "SpeedRun.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <span>
#include <unistd.h>

namespace vorlune::bench
{
namespace
{
constexpr double kHostedSeconds = 300.0;
constexpr int kSessionInstances = 32;
constexpr double kSessionSeconds = 20.0;

struct PlainValue
{
    const char* id;
    float value;
};

// The engine benchmark's worst case, as parameter values.
constexpr PlainValue kWorstCase[] { { "density", 60.0f }, { "grain", 500.0f }, { "scatter", 1.0f }, { "harmony", 3.0f },
                                    { "reverse", 0.5f },   { "width", 1.0f },   { "haze", 0.9f },    { "blur", 1.0f },
                                    { "age", 1.0f },       { "chorus", 3.0f },  { "bypassCrush", 0.0f }, { "tapeStop", 1.0f } };

struct HostedCase
{
    const char* name;
    std::span<const PlainValue> values;
};

const HostedCase kHostedCases[] { { "Hosted/Defaults", {} }, { "Hosted/WorstCase", kWorstCase } };

// The built bundle, prepared to start at `values`; null after reporting why it would not load.
std::unique_ptr<PluginHost> loadBundle (benchmark::State& state, std::span<const PlainValue> values)
{
    auto host = std::make_unique<PluginHost>();
    if (const auto error = host->load (builtBundle(), kSampleRateHz, kBlockSamples); error.isNotEmpty())
    {
        state.SkipWithError (error.toRawUTF8());
        return nullptr;
    }
    auto& plugin = *host->instance();
    plugin.prepareToPlay (kSampleRateHz, kBlockSamples);
    for (const auto& value : values)
        host->setPlainValue (value.id, value.value);
    // The values reach the plug-in with a block; prepared again, it starts at them.
    juce::AudioBuffer<float> noSamples (2, 0);
    juce::MidiBuffer midi;
    plugin.processBlock (noSamples, midi);
    plugin.prepareToPlay (kSampleRateHz, kBlockSamples);
    return host;
}

ProcessBlock processThrough (juce::AudioPluginInstance& plugin)
{
    return [&plugin, midi = juce::MidiBuffer()] (float* left, float* right, int numSamples) mutable
    {
        float* channels[] { left, right };
        juce::AudioBuffer<float> buffer (channels, 2, numSamples);
        plugin.processBlock (buffer, midi);
    };
}

double residentMiB()
{
    long totalPages = 0, residentPages = 0;
    if (FILE* statm = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (statm, "%ld %ld", &totalPages, &residentPages) != 2)
            residentPages = 0;
        std::fclose (statm);
    }
    return static_cast<double> (residentPages) * static_cast<double> (sysconf (_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void hostedSpeed (benchmark::State& state, const HostedCase& hostedCase)
{
    const auto host = loadBundle (state, hostedCase.values);
    if (host == nullptr)
        return;
    measureSpeed (state, Input::signal, { processThrough (*host->instance()) });
}

// Every instance at the defaults. The first instance brings the module's code and the
// framework's shared state; the resident memory per instance is what each further one adds.
void bigSession (benchmark::State& state)
{
    std::vector<std::unique_ptr<PluginHost>> hosts;
    double firstResidentMiB = 0.0;
    for (int i = 0; i < kSessionInstances; ++i)
    {
        auto host = loadBundle (state, {});
        if (host == nullptr)
            return;
        hosts.push_back (std::move (host));
        if (i == 0)
            firstResidentMiB = residentMiB();
    }
    const double perInstanceMiB = (residentMiB() - firstResidentMiB) / (kSessionInstances - 1);

    std::vector<ProcessBlock> processors;
    for (const auto& host : hosts)
        processors.push_back (processThrough (*host->instance()));
    const double cpuPerAudioSecond = measureSpeed (state, Input::signal, processors);
    state.counters["cpu_ms_per_audio_second"] = 1000.0 * cpuPerAudioSecond;
    state.counters["resident_MiB_per_instance"] = perInstanceMiB;
}
} // namespace

void registerHostedBenchmarks()
{
    for (const auto& hostedCase : kHostedCases)
        benchmark::RegisterBenchmark (hostedCase.name, hostedSpeed, hostedCase)
            ->Iterations (batchesIn (kHostedSeconds))
            ->UseManualTime()
            ->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark (("Hosted/Session" + std::to_string (kSessionInstances)).c_str(), bigSession)
        ->Iterations (batchesIn (kSessionSeconds))
        ->UseManualTime()
        ->Unit (benchmark::kMillisecond);
}
} // namespace vorlune::bench
