// What the VST3 framework does per block on the audio thread, counted through the built
// bundle: the host's side of JUCE's VST3 hosting, the plug-in's VST3 wrapper and the
// plug-in itself together. The plug-in's own part is zero (see ProcessorHygieneTest);
// these figures show what the framework adds.

#include "AudioThreadCounter.h"
#include "Parameters.h"
#include "PluginHost.h"

#include <gtest/gtest.h>

#include <iostream>

namespace
{
using vorlune::hygiene::Counts;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kWarmUpBlocks = 50;
constexpr int kMeasuredBlocks = 1000;

struct Measurement
{
    const char* name;
    bool automateEveryBlock;
};
} // namespace

TEST (HostedHygiene, CountsWhatTheFrameworkDoesPerBlock)
{
    vorlune::PluginHost host;
    const auto error = host.load (vorlune::builtBundle(), kRate, kBlock);
    ASSERT_TRUE (error.isEmpty()) << error;
    auto& plugin = *host.instance();
    plugin.prepareToPlay (kRate, kBlock);

    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    int clock = 0;
    const auto processBlock = [&] (bool automate) {
        if (automate)
            for (int i = 0; i < vorlune::kNumParameters; ++i)
                if (i != vorlune::parameterIndex ("bypass"))
                    plugin.getParameters()[i]->setValue (static_cast<float> ((clock / kBlock + i) % 10) / 10.0f);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kBlock; ++i)
                buffer.setSample (c, i, 0.5f * std::sin (0.01f * static_cast<float> (clock + i)));
        clock += kBlock;
        vorlune::hygiene::startCounting();
        plugin.processBlock (buffer, midi);
        return vorlune::hygiene::stopCounting();
    };

    for (const auto& measurement : { Measurement { "steady", false }, Measurement { "every parameter automated", true } })
    {
        for (int block = 0; block < kWarmUpBlocks; ++block)
            processBlock (measurement.automateEveryBlock);
        Counts total;
        for (int block = 0; block < kMeasuredBlocks; ++block)
            total += processBlock (measurement.automateEveryBlock);

        const auto perBlock = [] (long long count) { return juce::String (static_cast<double> (count) / kMeasuredBlocks, 2); };
        const auto figures = juce::String (measurement.name) + ": per block " + perBlock (total.allocations) + " allocations, "
                             + perBlock (total.frees) + " frees, " + perBlock (total.locks) + " locks";
        std::cout << "VST3 framework, " << figures << std::endl;
        RecordProperty (measurement.name, figures.toStdString());
        // Whatever the framework allocates in a block it frees again: nothing piles up.
        EXPECT_EQ (total.allocations, total.frees) << figures;
    }
    plugin.releaseResources();
}
