/*
 * Checks the processor's host-facing parameters against the vorlune::kParameters table and against
 * the engine's settings record. Each fixture test builds a fresh QelProcessor, and the parameter()
 * helper looks parameters up by id in its valueTreeState. The tests cover order and ids, display
 * text and labels, choice defaults, snapping intervals, skewed centres, and default values. The
 * final test moves each parameter through the host path and requires readSettings to report
 * exactly one matching change in EngineSettings.
 */
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

namespace
{
// Looks up a parameter by its string id and tags any failed lookup with that id, so a typo in a
// case table is named in the output.
juce::RangedAudioParameter& parameter (QelProcessor& processor, const char* id)
{
    auto* p = processor.valueTreeState.getParameter (id);
    EXPECT_NE (p, nullptr) << id;
    return *p;
}

struct ParameterFixture : ::testing::Test
{
    QelProcessor processor;
};
} // namespace

TEST_F (ParameterFixture, HostSeesFortyOneParametersInTableOrder)
{
    const auto& parameters = processor.getParameters();
    // 41 is the size of the table; the wiring test's coverage count at its end must agree with it.
    ASSERT_EQ (parameters.size(), 41);
    for (int i = 0; i < parameters.size(); ++i)
    {
        // The static_cast relies on every parameter the processor registers being a
        // RangedAudioParameter.
        auto* ranged = static_cast<juce::RangedAudioParameter*> (parameters[i]);
        const auto& row = vorlune::kParameters[i];
        EXPECT_EQ (ranged->getParameterID(), juce::String (row.id.data(), row.id.size())) << i;
        // A length limit of 100 is large enough that no table name is shortened.
        EXPECT_EQ (ranged->getName (100), juce::String (row.name)) << i;
        EXPECT_EQ (ranged->getVersionHint(), 1) << i;
    }
    // Pins motion as the last entry, so a new parameter added after it breaks this test.
    EXPECT_EQ (static_cast<juce::RangedAudioParameter*> (parameters.getLast())->getParameterID(), "motion");
}

TEST_F (ParameterFixture, ValueTextsFollowTheSpanOfTheRange)
{
    struct Case
    {
        const char* id;
        float plainValue;
        const char* text;
        const char* label;
    };
    // The number of decimals depends on the range. grain keeps up to three and drops trailing
    // zeros, so 123.45678 rounds to "123.457". Normalised ranges show two decimals. motion shows
    // "off" below 0.005 and a whole percent from there up, so 0.125 shows as "12%".
    const Case cases[] {
        { "grain", 220.0f, "220", "ms" },
        { "grain", 123.456f, "123.456", "ms" },
        { "grain", 123.45678f, "123.457", "ms" },
        { "crushRate", 44100.0f, "44100", "Hz" },
        { "tapeTime", 1200.0f, "1200", "ms" },
        { "pitch", -12.0f, "-12.0", "st" },
        { "stretch", 6.0f, "6.0", "x" },
        { "crushBits", 6.0f, "6.0", "bit" },
        { "output", 0.0f, "0.0", "dB" },
        { "smear", 0.6f, "0.60", "" },
        { "haze", 0.9f, "0.90", "" },
        { "chorusRate", 1.0f, "1.00", "x" },
        { "motion", 0.004f, "off", "" },
        { "motion", 0.005f, "0%", "" },
        { "motion", 0.125f, "12%", "" },
        { "motion", 0.5f, "50%", "" },
        { "motion", 1.0f, "100%", "" },
    };
    for (const auto& c : cases)
    {
        auto& p = parameter (processor, c.id);
        // The plain value goes through convertTo0to1 first because getText takes the normalised
        // value the host would pass.
        EXPECT_EQ (p.getText (p.convertTo0to1 (c.plainValue), 64), c.text) << c.id << " " << c.plainValue;
        EXPECT_EQ (p.getLabel(), c.label) << c.id;
    }
}

TEST_F (ParameterFixture, ChoicesAndSwitchesUseTheirItemsAndDefaults)
{
    struct Case
    {
        const char* id;
        const char* defaultText;
        int numSteps;
    };
    const Case cases[] {
        { "harmony", "Off", 4 }, { "chorus", "Off", 4 }, { "tapeBeats", "1 bar", 7 }, { "crushMode", "Digital", 3 },
    };
    for (const auto& c : cases)
    {
        auto& p = parameter (processor, c.id);
        EXPECT_EQ (p.getCurrentValueAsText(), c.defaultText) << c.id;
        EXPECT_EQ (p.getNumSteps(), c.numSteps) << c.id;
    }

    const std::pair<const char*, bool> switches[] {
        { "freeze", false }, { "tapeStop", false }, { "tapeSync", true }, { "bypassCrush", true },
        { "bypassCloud", false }, { "bypassTape", false }, { "bypassSpace", false }, { "bypassChorus", false },
        { "bypassStop", false }, { "bypass", false },
    };
    for (const auto& [id, on] : switches)
        EXPECT_EQ (parameter (processor, id).getValue() > 0.5f, on) << id;
}

TEST_F (ParameterFixture, OnlyPitchAndOutputSnapToHundredths)
{
    for (const auto& row : vorlune::kParameters)
    {
        if (row.kind != vorlune::Kind::Float)
            continue;
        const auto& range = parameter (processor, row.id.data()).getNormalisableRange();
        // Only pitch and output have an interval of 0.01. Every other float range is continuous,
        // with interval 0.
        const bool stepped = row.id == "pitch" || row.id == "output";
        EXPECT_FLOAT_EQ (range.interval, stepped ? 0.01f : 0.0f) << row.id;
    }
    auto& pitch = parameter (processor, "pitch");
    // A round trip through the normalised range snaps to the 0.01 grid: 3.14159 becomes 3.14.
    EXPECT_NEAR (pitch.convertFrom0to1 (pitch.convertTo0to1 (3.14159f)), 3.14f, 1.0e-5f);
}

TEST_F (ParameterFixture, CentredRangesPutTheCentreAtMidTravel)
{
    const std::pair<const char*, float> centres[] {
        { "stretch", 5.0f }, { "grain", 150.0f }, { "density", 16.0f }, { "chorusRate", 1.0f },
        { "tapeTime", 900.0f }, { "crushRate", 4000.0f },
    };
    for (const auto& [id, centre] : centres)
        EXPECT_NEAR (parameter (processor, id).convertTo0to1 (centre), 0.5f, 1.0e-6f) << id;

    // Default equals centre: the host sees these start exactly mid-travel.
    EXPECT_FLOAT_EQ (parameter (processor, "density").getDefaultValue(), 0.5f);
    EXPECT_FLOAT_EQ (parameter (processor, "chorusRate").getDefaultValue(), 0.5f);
}

TEST_F (ParameterFixture, DefaultsMatchTheEngineRecord)
{
    // The engine's initial settings and the parameter defaults describe the same sound.
    const vorlune::EngineSettings engineDefaults;
    const std::pair<const char*, float> floats[] {
        { "smear", engineDefaults.smear }, { "stretch", engineDefaults.stretch }, { "grain", engineDefaults.grain },
        { "density", engineDefaults.density }, { "scatter", engineDefaults.scatter }, { "width", engineDefaults.width },
        { "wow", engineDefaults.wow }, { "flutter", engineDefaults.flutter }, { "age", engineDefaults.age },
        { "haze", engineDefaults.haze }, { "blur", engineDefaults.blur }, { "reverse", engineDefaults.reverse },
        { "crushBits", engineDefaults.crushBits }, { "crushRate", engineDefaults.crushRate },
        { "crushDrive", engineDefaults.crushDrive }, { "crushWobble", engineDefaults.crushWobble },
    };
    for (const auto& [id, value] : floats)
    {
        // dynamic_cast both checks that the parameter is a float parameter and gives access to
        // get(), which returns the plain value for comparison with the engine's default.
        auto* p = dynamic_cast<juce::AudioParameterFloat*> (&parameter (processor, id));
        ASSERT_NE (p, nullptr) << id;
        EXPECT_FLOAT_EQ (p->get(), value) << id;
    }
}

// Each parameter, moved away from its default through the processor, changes exactly its own
// field of the engine's record. Values differ from every default, so a field wired to the
// wrong parameter shows in one case or the other.
TEST (ParameterWiring, EachParameterChangesItsOwnFieldOfTheEngineRecordAndNoOther)
{
    using vorlune::EngineSettings;
    struct Case
    {
        // A case sets one or more parameters in order, then applies its expected change to a copy
        // of the baseline settings.
        std::vector<std::pair<const char*, float>> sets;
        // The lambda receives the last value as it was read back, so a value snapped by the range,
        // such as pitch's 0.01 grid, is still the value compared.
        std::function<void (EngineSettings&, float lastValue)> expect;
    };
    QelProcessor untouched;
    // A separate untouched processor supplies tapeTime's default in milliseconds, which the
    // tapeSync-off case expects as the stop length in seconds.
    const float defaultTapeTimeMs = vorlune::plainValue (parameter (untouched, "tapeTime"));
    const Case cases[] {
        { { { "smear", 0.11f } }, [] (EngineSettings& s, float v) { s.smear = v; } },
        { { { "stretch", 13.0f } }, [] (EngineSettings& s, float v) { s.stretch = v; } },
        { { { "grain", 77.0f } }, [] (EngineSettings& s, float v) { s.grain = v; } },
        { { { "density", 41.0f } }, [] (EngineSettings& s, float v) { s.density = v; } },
        { { { "scatter", 0.82f } }, [] (EngineSettings& s, float v) { s.scatter = v; } },
        { { { "pitch", -7.25f } }, [] (EngineSettings& s, float v) { s.pitch = v; } },
        { { { "width", 0.13f } }, [] (EngineSettings& s, float v) { s.width = v; } },
        { { { "wow", 0.71f } }, [] (EngineSettings& s, float v) { s.wow = v; } },
        { { { "flutter", 0.66f } }, [] (EngineSettings& s, float v) { s.flutter = v; } },
        { { { "age", 0.93f } }, [] (EngineSettings& s, float v) { s.age = v; } },
        { { { "haze", 0.77f } }, [] (EngineSettings& s, float v) { s.haze = v; } },
        { { { "blur", 0.07f } }, [] (EngineSettings& s, float v) { s.blur = v; } },
        { { { "harmony", 2.0f } }, [] (EngineSettings& s, float) { s.harmony = 2; } },
        { { { "reverse", 0.57f } }, [] (EngineSettings& s, float v) { s.reverse = v; } },
        { { { "freeze", 1.0f } }, [] (EngineSettings& s, float) { s.freeze = true; } },
        { { { "output", -9.5f } }, [] (EngineSettings& s, float v) { s.output = v; } },
        { { { "chorus", 3.0f } }, [] (EngineSettings& s, float) { s.chorus = 3; } },
        { { { "chorusDepth", 0.23f } }, [] (EngineSettings& s, float v) { s.chorusDepth = v; } },
        { { { "chorusRate", 2.7f } }, [] (EngineSettings& s, float v) { s.chorusRate = v; } },
        { { { "chorusMix", 0.21f } }, [] (EngineSettings& s, float v) { s.chorusMix = v; } },
        { { { "chorusWarm", 0.89f } }, [] (EngineSettings& s, float v) { s.chorusWarm = v; } },
        { { { "tapeStop", 1.0f } }, [] (EngineSettings& s, float) { s.tapeStop = true; } },
        // Free length instead of one bar at 120 bpm: the default length.
        { { { "tapeSync", 0.0f } }, [&] (EngineSettings& s, float) { s.tapeStopSeconds = defaultTapeTimeMs * 0.001f; } },
        // Four bars at 120 bpm.
        { { { "tapeBeats", 6.0f } }, [] (EngineSettings& s, float) { s.tapeStopSeconds = 8.0f; } },
        { { { "tapeSync", 0.0f }, { "tapeTime", 3300.0f } }, [] (EngineSettings& s, float v) { s.tapeStopSeconds = v * 0.001f; } },
        { { { "tapeDive", 0.17f } }, [] (EngineSettings& s, float v) { s.tapeDive = v; } },
        { { { "crushBits", 3.5f } }, [] (EngineSettings& s, float v) { s.crushBits = v; } },
        { { { "crushRate", 12345.0f } }, [] (EngineSettings& s, float v) { s.crushRate = v; } },
        { { { "crushTone", 0.31f } }, [] (EngineSettings& s, float v) { s.crushTone = v; } },
        { { { "crushMix", 0.44f } }, [] (EngineSettings& s, float v) { s.crushMix = v; } },
        { { { "crushMode", 2.0f } }, [] (EngineSettings& s, float) { s.crushMode = 2; } },
        { { { "crushDrive", 17.0f } }, [] (EngineSettings& s, float v) { s.crushDrive = v; } },
        { { { "crushWobble", 0.62f } }, [] (EngineSettings& s, float v) { s.crushWobble = v; } },
        { { { "bypassCrush", 0.0f } }, [] (EngineSettings& s, float) { s.bypassCrush = false; } },
        { { { "bypassCloud", 1.0f } }, [] (EngineSettings& s, float) { s.bypassCloud = true; } },
        { { { "bypassTape", 1.0f } }, [] (EngineSettings& s, float) { s.bypassTape = true; } },
        { { { "bypassSpace", 1.0f } }, [] (EngineSettings& s, float) { s.bypassSpace = true; } },
        { { { "bypassChorus", 1.0f } }, [] (EngineSettings& s, float) { s.bypassChorus = true; } },
        { { { "bypassStop", 1.0f } }, [] (EngineSettings& s, float) { s.bypassStop = true; } },
        { { { "bypass", 1.0f } }, [] (EngineSettings& s, float) { s.bypass = true; } },
        // The editor's animation alone: the engine never sees it.
        { { { "motion", 0.9f } }, [] (EngineSettings&, float) {} },
    };

    std::set<juce::String> covered;
    for (const auto& c : cases)
    {
        // Each case uses a new processor, so values set by earlier cases cannot leak into this
        // comparison.
        QelProcessor processor;
        EngineSettings expected;
        // The baseline is whatever readSettings reports at the defaults. The case lambda then
        // changes only the field it names.
        processor.readSettings (expected);

        float lastValue = 0.0f;
        for (const auto& [id, value] : c.sets)
        {
            SCOPED_TRACE (id);
            auto& p = parameter (processor, id);
            // setValueNotifyingHost follows the same path a host automation change takes.
            p.setValueNotifyingHost (p.convertTo0to1 (value));
            lastValue = vorlune::plainValue (p);
            // The value read back must land within 0.01 of the requested plain value, which allows
            // for pitch's snapping.
            ASSERT_NEAR (lastValue, value, 0.01f);
            // Records each id this loop touches, so the final count shows whether any parameter
            // was left out.
            covered.insert (id);
        }
        c.expect (expected, lastValue);

        EngineSettings actual;
        processor.readSettings (actual);
        // Comparing whole records is what catches a parameter that also writes some other field.
        EXPECT_TRUE (actual == expected) << "after setting " << c.sets.back().first;
    }
    // 41 distinct ids must be touched, one for each parameter, so every parameter is wired by at
    // least one case.
    EXPECT_EQ (covered.size(), 41u);
}
