// The built Vorlune.lv2 as Debian's lilv command-line tools see it: lv2info
// lists the plug-in, its ports and programs; lv2apply cannot run it.

#include "FactoryPresets.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
constexpr const char* kPluginUri = "urn:qel:vorlune";
constexpr double kSampleRate = 48000.0;
constexpr int kInputSamples = 4800;
constexpr int kToolTimeoutMs = 120000;

const juce::File kBundleFolder { VORLUNE_BUILT_LV2_FOLDER };

bool onPath (const juce::String& tool)
{
    for (const auto& folder : juce::StringArray::fromTokens (std::getenv ("PATH"), ":", ""))
        if (juce::File (folder).getChildFile (tool).existsAsFile())
            return true;
    return false;
}

// Runs a tool to its end; returns its exit code and everything it printed.
std::pair<juce::uint32, juce::String> run (const juce::StringArray& command)
{
    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return { 127u, "cannot start " + command[0] };
    const auto output = process.readAllProcessOutput();
    if (! process.waitForProcessToFinish (kToolTimeoutMs))
    {
        process.kill();
        return { 124u, command[0] + " timed out\n" + output };
    }
    return { process.getExitCode(), output };
}

struct Lv2Tools : ::testing::Test
{
    void SetUp() override
    {
        for (const char* tool : { "lv2info", "lv2apply" })
            if (! onPath (tool))
                GTEST_SKIP() << tool << " not found: Debian's lilv-utils could not be installed here "
                             << "(see the output of the lv2-tools-install test)";
    }
};

TEST_F (Lv2Tools, InfoListsThePluginItsPortsAndItsPrograms)
{
    const auto [exitCode, info] = run ({ "lv2info", kPluginUri });
    ASSERT_EQ (exitCode, 0u) << info;

    EXPECT_TRUE (info.contains ("Name:              Vorlune")) << info;
    EXPECT_TRUE (info.contains ("Author:            Qel")) << info;
    // No email or homepage is configured, so none is shown, rather than a link to dsp.ttl.
    EXPECT_FALSE (info.contains ("Author Email:")) << info;
    EXPECT_FALSE (info.contains ("Author Homepage:")) << info;
    EXPECT_TRUE (info.contains ("Bundle:            file://" + kBundleFolder.getChildFile ("Vorlune.lv2").getFullPathName()))
        << info;

    // Stereo audio in and out, the event ports that carry the parameters, latency, free-wheeling
    // and the host's bypass, in this order.
    const char* const portSymbols[] { "audio_in_1", "audio_in_2", "audio_out_1", "audio_out_2", "in",
                                      "out", "latency", "freeWheeling", "enabled" };
    int searchFrom = 0;
    for (int port = 0; port < static_cast<int> (std::size (portSymbols)); ++port)
    {
        const auto entry = "Port " + juce::String (port) + ":";
        const int at = info.indexOf (searchFrom, entry);
        ASSERT_GE (at, 0) << entry << info;
        const int symbolAt = info.indexOf (at, "Symbol:");
        EXPECT_EQ (info.substring (symbolAt).fromFirstOccurrenceOf ("Symbol:", false, false).upToFirstOccurrenceOf ("\n", false, false).trim(),
                   portSymbols[port]);
        searchFrom = symbolAt;
    }
    EXPECT_FALSE (info.contains ("Port " + juce::String (std::size (portSymbols)) + ":")) << info;

    // Every factory program, as an LV2 preset of the plug-in, and nothing else.
    juce::StringArray presets, programs;
    presets.addLines (info.fromFirstOccurrenceOf ("Presets:", false, false).upToFirstOccurrenceOf ("\n\n", false, false));
    presets.trim();
    presets.removeEmptyStrings();
    for (const auto& program : vorlune::factoryPresets)
        programs.add (juce::String (program.name.data(), program.name.size()));
    presets.sort (false);
    programs.sort (false);
    EXPECT_EQ (presets, programs) << info;
}

// lv2apply runs only plug-ins whose ports are all audio or control ports; this one carries
// its parameters on atom event ports, so lv2apply cannot run it at all, as the README says.
TEST_F (Lv2Tools, ApplyRefusesThePluginForItsAtomPorts)
{
    const juce::TemporaryFile input (".wav"), output (".wav");
    {
        juce::AudioBuffer<float> silence (2, kInputSamples);
        silence.clear();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (input.getFile()), kSampleRate, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (silence, 0, kInputSamples));
    }

    const auto [exitCode, log] = run ({ "lv2apply", "-i", input.getFile().getFullPathName(), "-o",
                                        output.getFile().getFullPathName(), kPluginUri });
    EXPECT_NE (exitCode, 0u) << log;
    EXPECT_TRUE (log.contains ("has unsupported type")) << log;
}
} // namespace
