// Loads the built Vorlune.vst3 through JUCE's VST3 hosting, the way a DAW does.

#include "Parameters.h"
#include "PluginHost.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSamples = 256;

struct HostedBundle : ::testing::Test
{
    void SetUp() override
    {
        const auto error = host.load (vorlune::builtBundle(), kSampleRate, kBlockSamples);
        ASSERT_TRUE (error.isEmpty()) << error;
        plugin = host.instance();
    }

    void prepare (const juce::AudioChannelSet& set)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        ASSERT_TRUE (plugin->setBusesLayout (layout));
        plugin->prepareToPlay (kSampleRate, kBlockSamples);
    }

    // Processes a sine through the plug-in; returns the output.
    juce::AudioBuffer<float> processSine (int channels, int blocks, juce::AudioBuffer<float>* input = nullptr)
    {
        juce::AudioBuffer<float> all (channels, blocks * kBlockSamples);
        juce::AudioBuffer<float> block (channels, kBlockSamples);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < kBlockSamples; ++i)
                    block.setSample (c, i, 0.5f * std::sin (static_cast<float> (b * kBlockSamples + i) * 0.0576f + static_cast<float> (c)));
            if (input != nullptr)
                for (int c = 0; c < channels; ++c)
                    input->copyFrom (c, b * kBlockSamples, block, c, 0, kBlockSamples);
            plugin->processBlock (block, midi);
            for (int c = 0; c < channels; ++c)
                all.copyFrom (c, b * kBlockSamples, block, c, 0, kBlockSamples);
        }
        return all;
    }

    vorlune::PluginHost host;
    juce::AudioPluginInstance* plugin = nullptr;
};

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
                return false;
    return true;
}
} // namespace

TEST_F (HostedBundle, ReportsItsIdentity)
{
    const auto& description = host.description();
    EXPECT_EQ (description.name, "Vorlune");
    EXPECT_EQ (description.manufacturerName, "Qel");
    EXPECT_EQ (description.version, "1.0.0");
    EXPECT_EQ (description.category, "Fx|Delay");
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (plugin->getName(), "Vorlune");
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_TRUE (plugin->hasEditor());
}

TEST_F (HostedBundle, OffersMatchingMonoAndStereoLayoutsOnly)
{
    using Set = juce::AudioChannelSet;
    const std::tuple<Set, Set, bool> cases[] {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::mono(), false },
    };
    for (const auto& [input, output, accepted] : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (input);
        layout.outputBuses.add (output);
        EXPECT_EQ (plugin->checkBusesLayoutSupported (layout), accepted) << input.getDescription() << " -> " << output.getDescription();
    }
}

TEST_F (HostedBundle, ExposesEveryParameterByNameInOrder)
{
    const auto& parameters = plugin->getParameters();
    ASSERT_GE (parameters.size(), vorlune::kNumParameters);
    for (int i = 0; i < vorlune::kNumParameters; ++i)
        EXPECT_EQ (parameters[i]->getName (100), juce::String (vorlune::kParameters[i].name)) << i;
    ASSERT_NE (plugin->getBypassParameter(), nullptr);
    EXPECT_EQ (plugin->getBypassParameter()->getName (100), "Bypass All");
}

TEST_F (HostedBundle, ProcessesStereoAndMonoWithATailAndNoLatency)
{
    for (const auto& set : { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono() })
    {
        prepare (set);
        EXPECT_EQ (plugin->getLatencySamples(), 0);
        EXPECT_NEAR (plugin->getTailLengthSeconds(), 6.0, 0.01);
        const auto output = processSine (set.size(), 200);
        EXPECT_TRUE (allFinite (output));
        EXPECT_GT (output.getMagnitude (0, output.getNumSamples() / 2, output.getNumSamples() / 2), 0.01f);
        plugin->releaseResources();
    }
}

TEST_F (HostedBundle, BypassParameterGivesTheDryInput)
{
    prepare (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (host.setPlainValue ("bypass", 1.0f));
    juce::AudioBuffer<float> input (2, 40 * kBlockSamples);
    const auto output = processSine (2, 40, &input);
    // After the 30 ms crossfade the output is the input, bit for bit.
    for (int c = 0; c < 2; ++c)
        for (int i = 20 * kBlockSamples; i < output.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (c, i), input.getSample (c, i)) << c << " " << i;
}

TEST_F (HostedBundle, SetsParametersByPlainValue)
{
    ASSERT_TRUE (host.setPlainValue ("grain", 333.0f));
    ASSERT_TRUE (host.setPlainValue ("harmony", 2.0f));
    EXPECT_NEAR (*host.plainValue ("grain"), 333.0f, 0.01f);
    EXPECT_NEAR (*host.plainValue ("harmony"), 2.0f, 1.0e-4f);
    EXPECT_EQ (host.parameter ("harmony")->getCurrentValueAsText(), "Fifths");
    EXPECT_FALSE (host.setPlainValue ("noSuchParameter", 1.0f));
}

TEST_F (HostedBundle, SelectsAFactoryProgramAndRoundTripsItsState)
{
    ASSERT_EQ (plugin->getNumPrograms(), 40);
    EXPECT_EQ (plugin->getProgramName (8), "Just Chorus");

    host.setPlainValue ("grain", 400.0f);
    plugin->setCurrentProgram (8);
    EXPECT_NEAR (*host.plainValue ("smear"), 0.0f, 1.0e-4f);
    EXPECT_NEAR (*host.plainValue ("chorus"), 1.0f, 1.0e-4f);
    EXPECT_NEAR (*host.plainValue ("grain"), 220.0f, 0.01f);

    host.setPlainValue ("density", 33.0f);
    host.setPlainValue ("bypassCrush", 0.0f);
    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);

    host.setPlainValue ("density", 5.0f);
    host.setPlainValue ("bypassCrush", 1.0f);
    host.setPlainValue ("chorus", 3.0f);
    plugin->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    EXPECT_NEAR (*host.plainValue ("density"), 33.0f, 0.01f);
    EXPECT_NEAR (*host.plainValue ("bypassCrush"), 0.0f, 1.0e-4f);
    EXPECT_NEAR (*host.plainValue ("chorus"), 1.0f, 1.0e-4f);
    EXPECT_NEAR (*host.plainValue ("smear"), 0.0f, 1.0e-4f);
}

// Automation curves leave switches and choices between their steps; a restore must still
// hand the host exactly the saved values.
TEST_F (HostedBundle, ARestoreGivesTheHostTheSavedValuesExactly)
{
    ASSERT_TRUE (host.setPlainValue ("chorus", 1.0f));
    ASSERT_TRUE (host.setPlainValue ("bypassTape", 0.0f));
    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);

    const std::pair<const char*, float> betweenSteps[] { { "bypassTape", 0.43f }, { "freeze", 0.43f }, { "chorus", 0.40f }, { "harmony", 0.40f } };
    for (const auto& [id, normalised] : betweenSteps)
        host.parameter (id)->setValueNotifyingHost (normalised);
    plugin->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));

    EXPECT_EQ (host.parameter ("bypassTape")->getValue(), 0.0f);
    EXPECT_EQ (host.parameter ("freeze")->getValue(), 0.0f);
    EXPECT_EQ (host.parameter ("chorus")->getValue(), 1.0f / 3.0f);
    EXPECT_EQ (host.parameter ("harmony")->getValue(), 0.0f);
}

// The order Ardour uses when it reopens a project saved on a factory program: the program
// first, then the saved state, then every value the host heard of during the program
// change written back. The saved state must win.
TEST_F (HostedBundle, ASavedStateWinsOverTheProgramChangeBeforeIt)
{
    constexpr int kCumulus = 1;
    plugin->setCurrentProgram (kCumulus);
    ASSERT_TRUE (host.setPlainValue ("output", -24.0f));
    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);

    vorlune::PluginHost reopened;
    ASSERT_TRUE (reopened.load (vorlune::builtBundle(), kSampleRate, kBlockSamples).isEmpty());
    auto* instance = reopened.instance();

    struct Heard : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { values[index] = value; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        std::map<int, float> values;
    } heard;
    instance->addListener (&heard);
    instance->setCurrentProgram (kCumulus);
    instance->removeListener (&heard);

    instance->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    for (const auto& [index, value] : heard.values)
        if (index < vorlune::kNumParameters)
            instance->getParameters()[index]->setValueNotifyingHost (value);

    for (const auto& spec : vorlune::kParameters)
    {
        const juce::String id (spec.id.data(), spec.id.size());
        EXPECT_NEAR (*reopened.plainValue (id), *host.plainValue (id), 1.0e-4f) << id;
    }
    EXPECT_NEAR (*reopened.plainValue ("output"), -24.0f, 1.0e-4f);
}
