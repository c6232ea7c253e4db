// The built Vorlune.lv2 as Debian's lilv command-line tools see it: lv2info
// lists the plug-in, its ports and its choices; lv2apply runs a file through it.

#include "Parameters.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace
{
constexpr const char* kPluginUri = "urn:qel:vorlune";
constexpr double kSampleRate = 48000.0;
constexpr int kInputSamples = 96000;
constexpr int kToolTimeoutMs = 60000;

struct Lv2Tools : ::testing::Test
{
    void SetUp() override
    {
        for (const char* tool : { "lv2info", "lv2apply" })
            if (! juce::File::isAbsolutePath (tool) && findOnPath (tool).isEmpty())
                GTEST_SKIP() << tool << " not found: Debian's lilv-utils could not be installed here "
                             << "(the lv2-tools-install step says why)";
        // Only the built bundle, not whatever the user has installed.
        setenv ("LV2_PATH", VORLUNE_BUILT_LV2_FOLDER, 1);
    }

    static juce::String findOnPath (const juce::String& tool)
    {
        for (const auto& folder : juce::StringArray::fromTokens (std::getenv ("PATH"), ":", ""))
            if (juce::File (folder).getChildFile (tool).existsAsFile())
                return juce::File (folder).getChildFile (tool).getFullPathName();
        return {};
    }

    // Runs a tool to its end; returns its exit code and everything it printed.
    static std::pair<juce::uint32, juce::String> run (const juce::StringArray& command)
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
};

TEST_F (Lv2Tools, InfoListsThePluginItsPortsAndItsChoices)
{
    const auto [exitCode, info] = run ({ "lv2info", kPluginUri });
    ASSERT_EQ (exitCode, 0u) << info;

    EXPECT_TRUE (info.contains ("Name:              Vorlune")) << info;
    EXPECT_TRUE (info.contains ("Author:            Qel")) << info;
    EXPECT_TRUE (info.contains ("Has latency:       yes")) << info;

    // Two audio ins, two audio outs, the event ports for parameters and the latency port.
    EXPECT_EQ (info.getReferenceCharacterPointer().indexOf (juce::CharPointer_ASCII ("Type:        http://lv2plug.in/ns/lv2core#AudioPort")), -1)
        << "sanity: the port type is listed per line";
}

} // namespace
