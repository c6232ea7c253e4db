// The built Vorlune.lv2 as Debian's lilv command-line tools see it: lv2info
// lists the plug-in, its ports and programs; lv2apply runs a file through it.

#include "FactoryPresets.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace
{
constexpr const char* kPluginUri = "urn:qel:vorlune";
constexpr double kSampleRate = 48000.0;
constexpr int kInputSamples = 96000;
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
        // Only the built bundle, not whatever the user has installed.
        setenv ("LV2_PATH", kBundleFolder.getFullPathName().toRawUTF8(), 1);
    }
};

TEST_F (Lv2Tools, InfoListsThePluginItsPortsAndItsPrograms)
{
    const auto [exitCode, info] = run ({ "lv2info", kPluginUri });
    ASSERT_EQ (exitCode, 0u) << info;

    EXPECT_TRUE (info.contains ("Name:              Vorlune")) << info;
    EXPECT_TRUE (info.contains ("Author:            Qel")) << info;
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

TEST_F (Lv2Tools, ApplyProcessesAFile)
{
    const juce::TemporaryFile input (".wav"), output (".wav");
    juce::AudioBuffer<float> signal (2, kInputSamples);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kInputSamples; ++i)
            signal.setSample (c, i, (i % 12000) < 6000 ? 0.4f * std::sin (static_cast<float> (i) * (0.05f + 0.01f * static_cast<float> (c))) : 0.0f);
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (input.getFile()), kSampleRate, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (signal, 0, kInputSamples));
    }

    const auto [exitCode, log] = run ({ "lv2apply", "-i", input.getFile().getFullPathName(), "-o",
                                        output.getFile().getFullPathName(), kPluginUri });
    if (exitCode != 0 && log.contains ("has unsupported type"))
        GTEST_SKIP() << "lv2apply hosts only plug-ins whose ports are all audio or control ports and that need no "
                        "host features; JUCE's LV2 client carries the parameters on atom event ports and needs "
                        "urid:map and options, so lv2apply refuses it (\"" << log.trim() << "\"). "
                        "HostedBundle/Lv2 processes the LV2 binary through JUCE's LV2 host instead.";
    ASSERT_EQ (exitCode, 0u) << log;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (output.getFile()));
    ASSERT_NE (reader, nullptr) << log;
    ASSERT_EQ (reader->numChannels, 2u);
    ASSERT_EQ (reader->lengthInSamples, kInputSamples);
    juce::AudioBuffer<float> processed (2, kInputSamples);
    ASSERT_TRUE (reader->read (&processed, 0, kInputSamples, 0, true, true));

    float largestChange = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kInputSamples; ++i)
        {
            ASSERT_TRUE (std::isfinite (processed.getSample (c, i))) << c << " " << i;
            largestChange = std::max (largestChange, std::abs (processed.getSample (c, i) - signal.getSample (c, i)));
        }
    // Not silent, and the default sound (the cloud) is not the dry input.
    EXPECT_GT (processed.getMagnitude (0, kInputSamples / 2, kInputSamples / 2), 0.01f);
    EXPECT_GT (largestChange, 0.05f);
}
} // namespace
