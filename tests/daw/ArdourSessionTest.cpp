// Vorlune in a real DAW: Debian's Ardour, driven headless through its Lua session tool
// on the dummy audio backend. A session is built, saved, reopened in a fresh process and
// exported with Ardour's own export tool; the test compares what the host holds and what
// it renders.

#include "Parameters.h"
#include "PluginHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>

namespace
{
// Deadlines for a machine busy with other work; they only end a process that hangs.
constexpr int kProcessTimeoutSeconds = 300;
constexpr int kExportTimeoutSeconds = 120;
// A process that ignores the polite end is killed this much later.
constexpr int kKillAfterSeconds = 10;
constexpr int kExportAttempts = 3;
constexpr int kMaxExportShiftSamples = 2048;
constexpr float kBypassTolerance = 1.0e-6f;
constexpr double kSessionSeconds = 3.0;
constexpr double kSampleRate = 48000.0;
// Ardour counts session positions in superclock ticks.
constexpr juce::int64 kSuperclockTicksPerSecond = 282240000;
// The bypass crossfade and the generator's own gain glide are long over by then.
constexpr double kSettledSeconds = 0.25;
// Smear, normalised, away from both its default and the value "Cumulus" gives it.
constexpr double kSmearEdited = 0.2;

// Ardour's own scanner programs and their libraries.
const juce::File kArdourLibraries { "/usr/lib/ardour7" };

// One plug-in format as the host sees it: how Ardour names its type, finds its bundles
// and indexes them (a scanner program that the session tool does not run by itself),
// the values of the two controls the test sets, in the host's units, and whether the
// host's controls show a reopened plug-in's values: Ardour 7.3 restores an LV2 plug-in's
// state but leaves its controls for the plug-in's patch properties at zero, so there the
// state the reopened plug-in saves again and the render show what came back.
struct DawPlugin
{
    const char* type;
    const char* name;
    const char* pathVariable;
    const char* scanner;
    juce::File bundle;
    float outputLowest;
    const char* bypassLabel;
    float bypassOn;
    bool controlsShowReopenedValues;
};

std::ostream& operator<< (std::ostream& stream, const DawPlugin& plugin) { return stream << plugin.type; }

using Controls = std::map<juce::String, double>;
using Sessions = std::map<juce::String, Controls>;

juce::String scriptText (const juce::String& name)
{
    return juce::File (VORLUNE_DAW_SCRIPTS).getChildFile (name).loadFileAsString();
}

juce::String findProgram (const juce::String& name)
{
    for (const auto& directory : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", ""))
        if (juce::File (directory).getChildFile (name).existsAsFile())
            return juce::File (directory).getChildFile (name).getFullPathName();
    return {};
}

struct Finished
{
    bool finished = false;
    juce::uint32 exitCode = 1;
    juce::String output;
};

// Runs the command to its end, or until the deadline ends it.
Finished run (const juce::StringArray& command, int timeoutSeconds = kProcessTimeoutSeconds)
{
    juce::StringArray timed { "timeout", "-k", juce::String (kKillAfterSeconds), juce::String (timeoutSeconds) };
    timed.addArray (command);
    juce::ChildProcess process;
    Finished result;
    if (! process.start (timed, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return result;
    result.output = process.readAllProcessOutput();
    // The output ends when the process closes it, which may be a little before it ends.
    result.finished = process.waitForProcessToFinish ((timeoutSeconds + kKillAfterSeconds) * 1000);
    result.exitCode = process.getExitCode();
    return result;
}

// "VALUE <tab> label <tab> value" lines, grouped under the "SESSION <tab> name" before them.
Sessions parseControls (const juce::String& output)
{
    Sessions sessions;
    juce::String current;
    for (const auto& line : juce::StringArray::fromLines (output))
    {
        const auto fields = juce::StringArray::fromTokens (line, "\t", "");
        if (fields.size() == 2 && fields[0] == "SESSION")
            current = fields[1];
        else if (fields.size() == 3 && fields[0] == "VALUE")
            sessions[current][fields[1]] = fields[2].getDoubleValue();
    }
    return sessions;
}

class ArdourSession : public ::testing::TestWithParam<DawPlugin>
{
protected:
    void SetUp() override
    {
        luaTool = findProgram ("ardour7-lua");
        exportTool = findProgram ("ardour7-export");
        if (luaTool.isEmpty() || exportTool.isEmpty())
            GTEST_SKIP() << "Ardour 7 is not installed (Debian package \"ardour\"); the DAW test cannot run here";

        const auto& plugin = GetParam();
        ASSERT_TRUE (plugin.bundle.exists()) << plugin.bundle.getFullPathName();
        work = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("vorlune-ardour", "");
        ASSERT_TRUE (work.createDirectory());

        // A private home keeps Ardour's configuration and plug-in cache out of the user's,
        // and a private plug-in path shows it the bundle under test alone.
        const auto pluginPath = work.getChildFile ("plugins");
        ASSERT_TRUE (pluginPath.createDirectory());
        const auto installed = pluginPath.getChildFile (plugin.bundle.getFileName());
        ASSERT_TRUE (plugin.bundle.copyDirectoryTo (installed));
        // Ardour takes a scan's cache for outdated unless it is newer than the module, and
        // its scanner stamps the cache with whole seconds.
        const auto aMinuteAgo = juce::Time::getCurrentTime() - juce::RelativeTime::minutes (1);
        for (const auto& entry : juce::RangedDirectoryIterator (installed, true, "*", juce::File::findFilesAndDirectories))
            entry.getFile().setLastModificationTime (aMinuteAgo);
        setenv ("HOME", work.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
        setenv (plugin.pathVariable, pluginPath.getFullPathName().toRawUTF8(), 1);

        if (plugin.scanner != nullptr)
        {
            setenv ("LD_LIBRARY_PATH", kArdourLibraries.getFullPathName().toRawUTF8(), 1);
            const auto scanned = run ({ kArdourLibraries.getChildFile (plugin.scanner).getFullPathName(), "-f",
                                        installed.getFullPathName() });
            unsetenv ("LD_LIBRARY_PATH");
            ASSERT_TRUE (scanned.finished && scanned.exitCode == 0) << scanned.output;
        }
    }

    void TearDown() override
    {
        if (work.isDirectory() && ! HasFailure())
            work.deleteRecursively();
    }

    // Runs a session script with the settings and shared functions in front of it.
    Finished runScript (const juce::String& scriptName, const juce::String& extraSettings = {})
    {
        const auto& plugin = GetParam();
        const auto settings = "plugin_name = \"" + juce::String (plugin.name) + "\"\n"
                            + "plugin_type = \"" + plugin.type + "\"\n"
                            + "work_dir = \"" + work.getFullPathName() + "\"\n"
                            + "output_lowest = " + juce::String (plugin.outputLowest) + "\n"
                            + "bypass_label = \"" + plugin.bypassLabel + "\"\n"
                            + "bypass_on = " + juce::String (plugin.bypassOn) + "\n"
                            + "smear_edited = " + juce::String (kSmearEdited) + "\n"
                            + extraSettings;
        const auto common = scriptText ("ardour-common.lua"), body = scriptText (scriptName);
        if (common.isEmpty() || body.isEmpty())
            return { true, 1, "missing session script " + scriptName };
        const auto script = work.getChildFile (scriptName);
        script.replaceWithText (settings + common + body);
        return run ({ luaTool, script.getFullPathName() });
    }

    // The Lua bindings cannot make a session range, which the export tool renders; it is
    // written into the saved session instead.
    bool giveSessionARange (const juce::String& name)
    {
        const auto file = work.getChildFile (name).getChildFile (name + ".ardour");
        auto text = file.loadFileAsString();
        const juce::String range = "<Locations><Location id=\"424242\" name=\"session\" start=\"a0\" end=\"a"
                                 + juce::String (static_cast<juce::int64> (kSessionSeconds * kSuperclockTicksPerSecond))
                                 + "\" flags=\"IsSessionRange\" locked=\"0\" timestamp=\"0\" cue=\"0\"/></Locations>";
        if (! text.contains ("<Locations/>"))
            return false;
        return file.replaceWithText (text.replace ("<Locations/>", range));
    }

    // The plug-in state a snapshot of a session refers to: Ardour keeps an LV2 plug-in's
    // state in a directory of its own beside the session file.
    juce::String savedLv2State (const juce::String& name, const juce::String& snapshot)
    {
        const auto session = work.getChildFile (name);
        const auto xml = juce::XmlDocument::parse (session.getChildFile (snapshot + ".ardour"));
        if (xml == nullptr)
            return {};
        juce::String stateDirectory;
        std::function<void (const juce::XmlElement&)> find = [&] (const juce::XmlElement& element)
        {
            if (element.hasAttribute ("state-dir"))
                stateDirectory = element.getStringAttribute ("state-dir");
            for (const auto* child : element.getChildIterator())
                find (*child);
        };
        find (*xml);
        if (stateDirectory.isEmpty())
            return {};
        for (const auto& entry : juce::RangedDirectoryIterator (session.getChildFile ("plugins"), false, "*", juce::File::findDirectories))
        {
            const auto state = entry.getFile().getChildFile (stateDirectory).getChildFile ("state.ttl");
            if (state.existsAsFile())
                return state.loadFileAsString().fromFirstOccurrenceOf ("state:state", false, false);
        }
        return {};
    }

    std::unique_ptr<juce::AudioBuffer<float>> exportSession (const juce::String& name)
    {
        // Ardour 7.3's export tool now and then hangs after it starts writing, and on a busy
        // machine it has ended well with an empty file; a fresh process exports the same
        // session. Each attempt writes a file of its own, and only the file of an export
        // that ended well and holds the whole session is taken: an attempt that was ended
        // may have left its file half written.
        juce::String failures;
        for (int attempt = 0; attempt < kExportAttempts; ++attempt)
        {
            const auto wav = work.getChildFile (name + "-" + juce::String (attempt) + ".wav");
            const auto result = run ({ exportTool, "-b", "float", "-o", wav.getFullPathName(), work.getChildFile (name).getFullPathName(), name },
                                     kExportTimeoutSeconds);
            if (! (result.finished && result.exitCode == 0))
            {
                failures << "attempt " << attempt << " did not end well:\n" << result.output << "\n";
                continue;
            }
            juce::WavAudioFormat format;
            std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (wav.createInputStream().release(), true));
            if (reader == nullptr || reader->lengthInSamples != static_cast<juce::int64> (kSessionSeconds * kSampleRate))
            {
                failures << "attempt " << attempt << " wrote " << (reader == nullptr ? juce::String ("no readable file")
                                                                                       : juce::String (reader->lengthInSamples) + " samples")
                         << ":\n" << result.output << "\n";
                continue;
            }
            auto audio = std::make_unique<juce::AudioBuffer<float>> (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
            reader->read (audio.get(), 0, audio->getNumSamples(), 0, true, true);
            return audio;
        }
        ADD_FAILURE() << "no export of " << name << " holds the session\n" << failures;
        return {};
    }

    juce::String luaTool, exportTool;
    juce::File work;
};

bool allFinite (const juce::AudioBuffer<float>& audio)
{
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (! std::isfinite (audio.getSample (c, i)))
                return false;
    return true;
}

double settledLevel (const juce::AudioBuffer<float>& audio)
{
    const int start = static_cast<int> (kSettledSeconds * kSampleRate);
    double sum = 0.0;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        sum += static_cast<double> (audio.getRMSLevel (c, start, audio.getNumSamples() - start));
    return sum / audio.getNumChannels();
}

TEST_P (ArdourSession, EditsAfterAFactoryPresetSurviveReopeningAndRender)
{
    Sessions saved;
    for (const auto& name : { "edited", "preset", "bypassed", "dry" })
    {
        const auto created = runScript ("ardour-create.lua", "session_name = \"" + juce::String (name) + "\"\n");
        ASSERT_TRUE (created.finished && created.exitCode == 0) << created.output;
        saved.merge (parseControls (created.output));
    }
    ASSERT_EQ (saved.size(), 3u);
    const auto& edited = saved.at ("edited");
    ASSERT_EQ (edited.size(), static_cast<size_t> (vorlune::kNumParameters));
    EXPECT_EQ (edited.at ("Output"), GetParam().outputLowest);
    EXPECT_NE (saved.at ("preset").at ("Output"), GetParam().outputLowest);
    EXPECT_NEAR (edited.at ("Smear"), kSmearEdited, 1.0e-6);

    for (const auto& name : { "edited", "preset", "bypassed" })
    {
        const auto reopened = runScript ("ardour-reopen.lua", "session_name = \"" + juce::String (name) + "\"\n");
        ASSERT_TRUE (reopened.finished && reopened.exitCode == 0) << reopened.output;
        const auto values = parseControls (reopened.output);
        ASSERT_TRUE (values.contains (name)) << reopened.output;
        if (! GetParam().controlsShowReopenedValues)
        {
            const auto before = savedLv2State (name, name), after = savedLv2State (name, "reopened");
            EXPECT_TRUE (before.isNotEmpty()) << name;
            EXPECT_EQ (after, before) << name << ": the reopened plug-in's state differs from the saved one";
            continue;
        }
        for (const auto& [label, value] : saved.at (name))
            EXPECT_NEAR (values.at (name).at (label), value, 1.0e-6) << name << ": " << label;
    }

    std::map<juce::String, std::unique_ptr<juce::AudioBuffer<float>>> audio;
    for (const auto& name : { "edited", "preset", "bypassed", "dry" })
    {
        ASSERT_TRUE (giveSessionARange (name)) << name;
        audio[name] = exportSession (name);
        ASSERT_NE (audio[name], nullptr);
        ASSERT_EQ (audio[name]->getNumChannels(), 2) << name;
        ASSERT_EQ (audio[name]->getNumSamples(), static_cast<int> (kSessionSeconds * kSampleRate)) << name;
        EXPECT_TRUE (allFinite (*audio[name])) << name;
    }

    const double presetLevel = settledLevel (*audio["preset"]);
    EXPECT_GT (presetLevel, 1.0e-3) << "the preset renders silence";
    EXPECT_NEAR (juce::Decibels::gainToDecibels (settledLevel (*audio["edited"]) / presetLevel), -24.0, 0.5)
        << "the reopened Output setting is not what was saved";

    // Ardour's export start may shift between runs by a few blocks; the bypassed output
    // must be the dry signal at some such shift, but for the generator's own gain glide,
    // which has not quite settled a shift earlier.
    const auto& dry = *audio["dry"];
    const auto& bypassed = *audio["bypassed"];
    const int start = static_cast<int> (kSettledSeconds * kSampleRate);
    const int length = dry.getNumSamples() - start - kMaxExportShiftSamples;
    float closest = std::numeric_limits<float>::max();
    for (int shift = -kMaxExportShiftSamples; shift <= kMaxExportShiftSamples; ++shift)
    {
        float largest = 0.0f;
        for (int c = 0; c < 2 && largest < closest; ++c)
            for (int i = start; i < start + length && largest < closest; ++i)
                largest = std::max (largest, std::abs (bypassed.getSample (c, i) - dry.getSample (c, i + shift)));
        closest = std::min (closest, largest);
    }
    EXPECT_LT (closest, kBypassTolerance) << "the bypassed output is not the input";
}

INSTANTIATE_TEST_SUITE_P (Formats, ArdourSession,
                          ::testing::Values (DawPlugin { "VST3", "Vorlune", "VST3_PATH", "ardour-vst3-scanner", vorlune::builtBundle(), 0.0f, "Bypass All", 1.0f, true },
                                             DawPlugin { "LV2", "Vorlune", "LV2_PATH", nullptr, vorlune::builtLv2Bundle(), -24.0f, "", 0.0f, false }),
                          [] (const auto& suite) { return std::string (suite.param.type); });
} // namespace
