// Loads the built Vorlune.vst3 and Vorlune.lv2 through JUCE's plug-in hosting, the
// way a DAW does: both formats must show a host the same plug-in.

#include "FactoryPresets.h"
#include "Parameters.h"
#include "../MessagePump.h"
#include "PluginHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <utility>


namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSamples = 256;
constexpr int kReplayRounds = 20;
constexpr int kReplayRoundMilliseconds = 5;
// Blocks after which a bypass switched on while playing has faded to the dry input exactly.
constexpr int kFadedBlocks = 150;

enum class Format { Vst3, Lv2 };

// What each format can carry of the plug-in. LV2 has no tail, fixed port counts (so
// stereo only), and no order among parameters; its host adds its own bypass switch.
struct FormatTraits
{
    const char* name;
    const char* category;
    double tailSeconds;
    bool offersMono, keepsParameterOrder;
};

const FormatTraits& traits (Format format)
{
    static const FormatTraits vst3 { "VST3", "Fx|Delay", 6.0, true, true };
    static const FormatTraits lv2 { "LV2", nullptr, 0.0, false, false };
    return format == Format::Vst3 ? vst3 : lv2;
}

struct HostedBundle : ::testing::TestWithParam<Format>
{
    void SetUp() override
    {
        const auto bundle = GetParam() == Format::Vst3 ? vorlune::builtBundle() : vorlune::builtLv2Bundle();
        const auto error = host.load (bundle, kSampleRate, kBlockSamples);
        ASSERT_TRUE (error.isEmpty()) << error;
        plugin = host.instance();
    }

    const FormatTraits& format() const { return traits (GetParam()); }

    // LV2 plug-ins report parameter changes of their own (programs, state) while they
    // process; a few blocks bring the host's view up to date in every format.
    void settle() { processSine (2, 4); }

    int programNamed (const juce::String& name) const
    {
        for (int i = 0; i < plugin->getNumPrograms(); ++i)
            if (plugin->getProgramName (i) == name)
                return i;
        return -1;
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

TEST_P (HostedBundle, ReportsItsIdentity)
{
    const auto& description = host.description();
    EXPECT_EQ (description.name, "Vorlune");
    EXPECT_EQ (description.manufacturerName, "Qel");
    EXPECT_EQ (description.pluginFormatName, format().name);
    if (format().category != nullptr)
    {
        EXPECT_EQ (description.category, format().category);
    }
    if (GetParam() == Format::Vst3)
    {
        EXPECT_EQ (description.version, "1.0.0");
    }
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (plugin->getName(), "Vorlune");
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_TRUE (plugin->hasEditor());
}

TEST_P (HostedBundle, OffersMatchingMonoAndStereoLayoutsOnly)
{
    using Set = juce::AudioChannelSet;
    const std::tuple<Set, Set, bool> cases[] {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), format().offersMono },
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

TEST_P (HostedBundle, ExposesEveryParameterByName)
{
    juce::StringArray hosted, expected;
    for (auto* parameter : plugin->getParameters())
        hosted.add (parameter->getName (100));
    for (const auto& row : vorlune::kParameters)
        expected.add (row.name);

    ASSERT_NE (plugin->getBypassParameter(), nullptr);
    if (format().keepsParameterOrder)
    {
        hosted.removeRange (vorlune::kNumParameters, hosted.size());
        EXPECT_EQ (hosted, expected);
        EXPECT_EQ (plugin->getBypassParameter()->getName (100), "Bypass All");
    }
    else
    {
        // The host's own bypass comes on top of the plug-in's parameters.
        hosted.removeString (plugin->getBypassParameter()->getName (100));
        hosted.sort (false);
        expected.sort (false);
        EXPECT_EQ (hosted, expected);
    }
}

TEST_P (HostedBundle, ProcessesWithATailAndNoLatency)
{
    for (const auto& set : { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono() })
    {
        if (set.size() == 1 && ! format().offersMono)
            continue;
        prepare (set);
        EXPECT_EQ (plugin->getLatencySamples(), 0);
        EXPECT_NEAR (plugin->getTailLengthSeconds(), format().tailSeconds, 0.01);
        const auto output = processSine (set.size(), 200);
        EXPECT_TRUE (allFinite (output));
        EXPECT_GT (output.getMagnitude (0, output.getNumSamples() / 2, output.getNumSamples() / 2), 0.01f);
        plugin->releaseResources();
    }
}

TEST_P (HostedBundle, HostBypassGivesTheDryInput)
{
    prepare (juce::AudioChannelSet::stereo());
    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    bypass->setValueNotifyingHost (1.0f);
    juce::AudioBuffer<float> input (2, 40 * kBlockSamples);
    const auto output = processSine (2, 40, &input);
    // After the 30 ms crossfade the output is the input, bit for bit.
    for (int c = 0; c < 2; ++c)
        for (int i = 20 * kBlockSamples; i < output.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (c, i), input.getSample (c, i)) << c << " " << i;
}

// "Bypass All" set by the host stays set and gives the dry input; in the LV2, where it is an
// ordinary parameter beside the host's own bypass, too.
TEST_P (HostedBundle, BypassAllSetByTheHostSticks)
{
    prepare (juce::AudioChannelSet::stereo());
    settle();
    ASSERT_TRUE (host.setPlainValue ("bypass", 1.0f));
    juce::AudioBuffer<float> input (2, kFadedBlocks * kBlockSamples);
    const auto output = processSine (2, kFadedBlocks, &input);
    EXPECT_EQ (*host.plainValue ("bypass"), 1.0f);
    for (int c = 0; c < 2; ++c)
        for (int i = (kFadedBlocks - 10) * kBlockSamples; i < output.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (c, i), input.getSample (c, i)) << c << " " << i;

    ASSERT_TRUE (host.setPlainValue ("bypass", 0.0f));
    const auto resumed = processSine (2, 40, &input);
    EXPECT_EQ (*host.plainValue ("bypass"), 0.0f);
    bool effectIsBack = false;
    for (int i = 20 * kBlockSamples; i < resumed.getNumSamples(); ++i)
        effectIsBack = effectIsBack || ! juce::exactlyEqual (resumed.getSample (0, i), input.getSample (0, i));
    EXPECT_TRUE (effectIsBack);
}

// A plug-in tells its host of a parameter only when its value changes; a host hears any
// report as a change (an LV2 host as a patch:Set message) and records or forwards it.
TEST_P (HostedBundle, ReportsNoParameterWhileNothingChanges)
{
    prepare (juce::AudioChannelSet::stereo());
    settle();
    struct Counter : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int index, float) override { ++reports[index]; }
        void parameterGestureChanged (int, bool) override {}
        std::map<int, int> reports;
    } counter;
    for (auto* parameter : plugin->getParameters())
        parameter->addListener (&counter);
    processSine (2, 400);
    for (auto* parameter : plugin->getParameters())
        parameter->removeListener (&counter);
    for (const auto& [index, count] : counter.reports)
        ADD_FAILURE() << plugin->getParameters()[index]->getName (100) << " reported " << count << " times";
}

// Two renders of the same input, with the host stopping and starting the plug-in between
// them, are the same: a bounce does not depend on what the instance played before. (JUCE's
// LV2 hosting makes a new instance on prepareToPlay; the plain LV2 host's test restarts the
// same instance, as other LV2 hosts do.)
TEST_P (HostedBundle, RendersTheSameAfterTheHostRestartsIt)
{
    prepare (juce::AudioChannelSet::stereo());
    const auto first = processSine (2, 200);
    plugin->releaseResources();
    plugin->prepareToPlay (kSampleRate, kBlockSamples);
    const auto second = processSine (2, 200);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < first.getNumSamples(); ++i)
            ASSERT_EQ (first.getSample (c, i), second.getSample (c, i)) << c << " " << i;
}

TEST_P (HostedBundle, SetsParametersByPlainValue)
{
    ASSERT_TRUE (host.setPlainValue ("grain", 333.0f));
    ASSERT_TRUE (host.setPlainValue ("harmony", 2.0f));
    EXPECT_NEAR (*host.plainValue ("grain"), 333.0f, 0.01f);
    EXPECT_NEAR (*host.plainValue ("harmony"), 2.0f, 1.0e-4f);
    EXPECT_EQ (host.parameter ("harmony")->getCurrentValueAsText(), "Fifths");
    EXPECT_FALSE (host.setPlainValue ("noSuchParameter", 1.0f));
}

TEST_P (HostedBundle, SelectsAFactoryProgramAndRoundTripsItsState)
{
    ASSERT_EQ (plugin->getNumPrograms(), 40);
    juce::StringArray hostedNames, programNames;
    for (int i = 0; i < 40; ++i)
    {
        hostedNames.add (plugin->getProgramName (i));
        programNames.add (juce::String (vorlune::factoryPresets[i].name.data(), vorlune::factoryPresets[i].name.size()));
    }
    if (GetParam() == Format::Vst3)
    {
        EXPECT_EQ (hostedNames, programNames);
    }
    hostedNames.sort (false);
    programNames.sort (false);
    EXPECT_EQ (hostedNames, programNames);

    const int justChorus = programNamed ("Just Chorus");
    ASSERT_GE (justChorus, 0);
    prepare (juce::AudioChannelSet::stereo());
    host.setPlainValue ("grain", 400.0f);
    settle();
    plugin->setCurrentProgram (justChorus);
    settle();
    EXPECT_NEAR (*host.plainValue ("smear"), 0.0f, 1.0e-4f);
    EXPECT_NEAR (*host.plainValue ("chorus"), 1.0f, 1.0e-4f);
    EXPECT_NEAR (*host.plainValue ("grain"), 220.0f, 0.01f);

    host.setPlainValue ("density", 33.0f);
    host.setPlainValue ("bypassCrush", 0.0f);
    settle();
    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);

    host.setPlainValue ("density", 5.0f);
    host.setPlainValue ("bypassCrush", 1.0f);
    host.setPlainValue ("chorus", 3.0f);
    settle();
    plugin->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    settle();
    EXPECT_NEAR (*host.plainValue ("density"), 33.0f, 0.01f);
    EXPECT_NEAR (*host.plainValue ("bypassCrush"), 0.0f, 1.0e-4f);
    EXPECT_NEAR (*host.plainValue ("chorus"), 1.0f, 1.0e-4f);
    EXPECT_NEAR (*host.plainValue ("smear"), 0.0f, 1.0e-4f);
}

TEST_P (HostedBundle, ChoicesAndSwitchesShowTheirItemNamesAtEachStep)
{
    for (const auto& row : vorlune::kParameters)
    {
        if (row.kind != vorlune::Kind::Choice && row.kind != vorlune::Kind::Switch)
            continue;
        const juce::String id (row.id.data(), row.id.size());
        const auto items = row.kind == vorlune::Kind::Choice ? juce::StringArray::fromTokens (row.labelOrItems, "|", "")
                                                              : juce::StringArray { "Off", "On" };
        const auto* hosted = host.parameter (id);
        ASSERT_NE (hosted, nullptr) << id;
        EXPECT_TRUE (hosted->isDiscrete()) << id;
        ASSERT_EQ (hosted->getNumSteps(), items.size()) << id;
        for (int i = 0; i < items.size(); ++i)
            EXPECT_EQ (hosted->getText (static_cast<float> (i) / static_cast<float> (items.size() - 1), 64), items[i]) << id;
    }
}

// What VST3 hosts do around restores and program changes; an LV2 host hears of the
// plug-in's own changes only while it processes, so these replays are the VST3's.
struct HostedVst3 : HostedBundle
{
};

// Automation curves leave switches and choices between their steps; a restore must still
// hand the host exactly the saved values.
TEST_P (HostedVst3, ARestoreGivesTheHostTheSavedValuesExactly)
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
// first, then the saved state, then every value the host hears of afterwards written
// back. The host applies the program off the plug-in's message thread (JUCE's hosting
// hands it to the edit controller when the state is set), so the wrapper holds the
// program's reports until the next block. The saved state must win, also for a value
// the program sets and the user then changed.
TEST_P (HostedVst3, ASavedStateWinsOverTheProgramChangeBeforeIt)
{
    constexpr int kCumulus = 1;
    plugin->setCurrentProgram (kCumulus);
    settle();
    ASSERT_TRUE (host.setPlainValue ("output", -24.0f));
    ASSERT_TRUE (host.setPlainValue ("smear", 0.2f));
    settle();
    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);

    vorlune::PluginHost reopened;
    ASSERT_TRUE (reopened.load (vorlune::builtBundle(), kSampleRate, kBlockSamples).isEmpty());
    auto* instance = reopened.instance();
    instance->prepareToPlay (kSampleRate, kBlockSamples);

    struct Heard : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { values[index] = value; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        std::map<int, float> values;
    } heard;
    juce::AudioBuffer<float> block (2, kBlockSamples);
    juce::MidiBuffer midi;
    instance->addListener (&heard);
    // Ardour calls both from a thread of its own; the host's message loop runs meanwhile
    // for the message-manager lock that JUCE's hosting takes.
    std::atomic<bool> restored { false };
    std::thread hostThread ([&]
    {
        instance->setCurrentProgram (kCumulus);
        instance->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        restored = true;
    });
    while (! restored)
        vorlune::test::pumpMessages (1);
    hostThread.join();

    // The host goes on processing, writing back each value it hears, with its message
    // loop running in between.
    for (int round = 0; round < kReplayRounds; ++round)
    {
        block.clear();
        instance->processBlock (block, midi);
        const auto toWriteBack = std::exchange (heard.values, {});
        for (const auto& [index, value] : toWriteBack)
            if (index < vorlune::kNumParameters)
                instance->getParameters()[index]->setValueNotifyingHost (value);
        vorlune::test::pumpMessages (kReplayRoundMilliseconds);
    }
    instance->removeListener (&heard);

    for (const auto& row : vorlune::kParameters)
    {
        const juce::String id (row.id.data(), row.id.size());
        EXPECT_NEAR (*reopened.plainValue (id), *host.plainValue (id), 1.0e-4f) << id;
    }
    EXPECT_NEAR (*reopened.plainValue ("output"), -24.0f, 1.0e-4f);
    EXPECT_NEAR (*reopened.plainValue ("smear"), 0.2f, 1.0e-4f);
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedBundle, ::testing::Values (Format::Vst3, Format::Lv2),
                          [] (const auto& format) { return format.param == Format::Vst3 ? "Vst3" : "Lv2"; });
INSTANTIATE_TEST_SUITE_P (Formats, HostedVst3, ::testing::Values (Format::Vst3), [] (const auto&) { return "Vst3"; });
