/*
 * Checks the factory program table and what selecting a program does to the processor's
 * parameters. Table tests read factoryPresets and kParameters directly; fixture tests move
 * parameters in plain units, call setCurrentProgram and compare snapshots of every parameter's
 * plain value. A program writes its listed values and resets the rest to defaults, except those
 * resetsOnProgramChange keeps; an index outside 0 to 39 changes neither the index nor any value.
 */
#include "FactoryPresets.h"
#include "Parameters.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <set>
#include <string>

namespace
{
using vorlune::factoryPresets;
using vorlune::kNumFactoryPresets;
using vorlune::kParameters;

// A string_view need not end in a null, so its length is passed with the pointer.
juce::String idText (std::string_view id) { return juce::String (id.data(), id.size()); }

class ProgramTest : public ::testing::Test
{
protected:
    QelProcessor processor;

    juce::RangedAudioParameter& parameter (std::string_view id) { return *processor.valueTreeState.getParameter (idText (id)); }

    // Raw values are in plain units, unlike getValue, which is normalised.
    float plain (std::string_view id) { return processor.valueTreeState.getRawParameterValue (idText (id))->load(); }

    void setPlain (std::string_view id, float value)
    {
        auto& p = parameter (id);
        p.setValueNotifyingHost (p.convertTo0to1 (value));
    }

    float defaultPlain (std::string_view id)
    {
        auto& p = parameter (id);
        return p.convertFrom0to1 (p.getDefaultValue());
    }

    // Keyed by id in a std::map, so two snapshots compare equal only when every parameter matches
    // exactly.
    std::map<std::string, float> snapshot()
    {
        std::map<std::string, float> values;
        for (const auto& row : kParameters)
            values[std::string (row.id)] = plain (row.id);
        return values;
    }

    // Moves every parameter away from its default, as a user's session would.
    void scramble()
    {
        // Each parameter goes to the far side of its normalised range, a default above 0.5 to 0.1
        // and the rest to 0.9, so a later reset to default shows as a change.
        for (auto* p : processor.getParameters())
            p->setValueNotifyingHost (p->getDefaultValue() > 0.5f ? 0.1f : 0.9f);
    }

    float tolerance (std::string_view id)
    {
        const auto& range = parameter (id).getNormalisableRange();
        // One part in 100000 of the plain range, 0.05 for a 0 to 5000 range, covering the rounding
        // of the trip through normalised form.
        return (range.end - range.start) * 1.0e-5f;
    }
};

// Programs 0 to 19 are the first heading and 20 to 39 the weird one; the static_assert keeps the
// expected list as long as the table.
TEST (FactoryTable, HasFortyNamedProgramsInTwoHeadings)
{
    const char* const expectedNames[] {
        "Vorlune", "Cumulus", "Overcast", "Daydream", "Old Cassette", "Fifth Heaven", "Heaven", "Choir Loft",
        "Just Chorus", "Drizzle", "Lo-Fi Nap", "Sunday Tape", "Warm Blanket", "Rainy Window", "Night Drive",
        "Slow Motion", "Pillow Talk", "Starlight", "Soft Focus", "Vinyl Dust", "Rewind Fog", "Frozen Sky",
        "Game Over", "Broken Robot", "Melted Toy", "Glitch Swarm", "Underwater", "Chipmunk Choir", "Ghost Reverse",
        "Haunted Radio", "Time Melt", "Insect Cloud", "Crunch Cloud", "Feedback Loop", "Alien Shimmer", "Seasick",
        "Dial Up", "Lost Signal", "Frozen Glitch", "Wrong Planet",
    };
    static_assert (std::size (expectedNames) == kNumFactoryPresets);

    QelProcessor processor;
    EXPECT_EQ (processor.getNumPrograms(), 40);
    for (int i = 0; i < kNumFactoryPresets; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (factoryPresets[i].name, expectedNames[i]);
        EXPECT_EQ (processor.getProgramName (i), juce::String (expectedNames[i]));
        EXPECT_EQ (factoryPresets[i].weird, i >= 20);
    }
}

// Each program sets each id at most once, to an existing parameter, at a value its range already
// allows without snapping. Program 0 lists nothing, so it is all defaults.
TEST (FactoryTable, EveryValueNamesAnExistingParameterOnceAndIsLegal)
{
    QelProcessor processor;
    for (int i = 0; i < kNumFactoryPresets; ++i)
    {
        std::set<std::string_view> seen;
        for (const auto& [id, value] : factoryPresets[i].values)
        {
            SCOPED_TRACE (std::string (factoryPresets[i].name) + " / " + std::string (id));
            EXPECT_TRUE (seen.insert (id).second) << "set twice";
            auto* p = processor.valueTreeState.getParameter (idText (id));
            ASSERT_NE (p, nullptr);
            // Table values are meant exactly: none should rely on snapping or bounding.
            EXPECT_FLOAT_EQ (p->getNormalisableRange().snapToLegalValue (value), value);
        }
    }
    EXPECT_TRUE (factoryPresets[0].values.size() == 0);
}

TEST (FactoryTable, WeirdHeadingCoversTheSecondHalfOnly)
{
    // Covers both int extremes and the neighbours of each boundary.
    const std::pair<int, bool> cases[] { { INT_MIN, false }, { -1, false }, { 0, false }, { 19, false },
                                         { 20, true }, { 39, true }, { 40, false }, { INT_MAX, false } };
    for (const auto& [index, weird] : cases)
        EXPECT_EQ (vorlune::isWeirdProgram (index), weird) << index;
}

TEST (FactoryTable, ResetSparesExactlyTheUsersSettings)
{
    std::set<std::string_view> kept;
    for (const auto& row : kParameters)
        if (! vorlune::resetsOnProgramChange (row.id))
            kept.insert (row.id);
    // Kept are the tape-stop settings, motion, and every switch except bypassCloud and
    // bypassCrush, which reset with the rest.
    const std::set<std::string_view> expected { "motion", "tapeStop", "tapeSync", "tapeBeats", "tapeTime", "tapeDive",
                                                "bypassTape", "bypassSpace", "bypassChorus", "bypassStop", "bypass" };
    EXPECT_EQ (kept, expected);
}

TEST_F (ProgramTest, OutOfRangeIndicesChangeNothing)
{
    // Program 5 plus an edit gives a state that a bad index must leave alone: index, values, and
    // an empty name.
    processor.setCurrentProgram (5);
    setPlain ("grain", 77.0f);
    const auto before = snapshot();
    for (const int index : { -1, 40, INT_MIN, INT_MAX })
    {
        processor.setCurrentProgram (index);
        EXPECT_EQ (processor.getCurrentProgram(), 5) << index;
        EXPECT_EQ (snapshot(), before) << index;
        EXPECT_TRUE (processor.getProgramName (index).isEmpty()) << index;
    }
}

// Every program, selected over a user's edits: listed values land, reset parameters
// return to their defaults and the user's tape-stop, switches and motion stay.
TEST_F (ProgramTest, EveryProgramIsItsValuesOverResetDefaults)
{
    for (int i = 0; i < kNumFactoryPresets; ++i)
    {
        scramble();
        const auto user = snapshot();
        processor.setCurrentProgram (i);
        EXPECT_EQ (processor.getCurrentProgram(), i);

        std::map<std::string_view, float> programValues;
        for (const auto& [id, value] : factoryPresets[i].values)
            programValues[id] = value;

        for (const auto& row : kParameters)
        {
            SCOPED_TRACE (std::string (factoryPresets[i].name) + " / " + std::string (row.id));
            // The expected value is the program's listed one if any, else the default for a reset
            // parameter, else the scrambled user value.
            float expected = user.at (std::string (row.id));
            if (const auto found = programValues.find (row.id); found != programValues.end())
                expected = found->second;
            else if (vorlune::resetsOnProgramChange (row.id))
                expected = defaultPlain (row.id);
            EXPECT_NEAR (plain (row.id), expected, tolerance (row.id));
        }
    }
}

TEST_F (ProgramTest, JustChorusAfterUserEdits)
{
    setPlain ("grain", 400.0f);
    setPlain ("smear", 0.9f);
    setPlain ("bypassCrush", 0.0f);
    setPlain ("harmony", 2.0f);
    setPlain ("tapeTime", 3000.0f);

    // Program 8 is Just Chorus: grain, smear, the crush switch and harmony take program or default
    // values, while tapeTime keeps the user's 3000 ms.
    processor.setCurrentProgram (8);

    EXPECT_EQ (plain ("smear"), 0.0f);
    EXPECT_EQ (parameter ("chorus").getCurrentValueAsText(), "I");
    EXPECT_FLOAT_EQ (plain ("grain"), 220.0f);
    EXPECT_EQ (plain ("bypassCrush"), 1.0f);
    EXPECT_EQ (plain ("harmony"), 0.0f);
    EXPECT_NEAR (plain ("tapeTime"), 3000.0f, tolerance ("tapeTime"));
}

TEST_F (ProgramTest, CloudAndCrusherSwitchesComeBackWhileUserSwitchesStay)
{
    setPlain ("bypassTape", 1.0f);
    setPlain ("bypass", 1.0f);

    // bypassTape and bypass are user switches and survive both changes; bypassCloud and
    // bypassCrush follow each program.
    processor.setCurrentProgram (19); // Vinyl Dust
    EXPECT_EQ (plain ("bypassCloud"), 1.0f);
    EXPECT_EQ (plain ("bypassCrush"), 0.0f);

    processor.setCurrentProgram (1); // Cumulus
    EXPECT_EQ (plain ("bypassCloud"), 0.0f);
    EXPECT_EQ (plain ("bypassCrush"), 1.0f);
    EXPECT_EQ (plain ("bypassTape"), 1.0f);
    EXPECT_EQ (plain ("bypass"), 1.0f);
}

TEST_F (ProgramTest, OnlyTheFrozenProgramsFreeze)
{
    for (int i = 0; i < kNumFactoryPresets; ++i)
    {
        // freeze is raised before each change; only programs 21 and 38, Frozen Sky and Frozen
        // Glitch, leave it on.
        setPlain ("freeze", 1.0f);
        processor.setCurrentProgram (i);
        EXPECT_EQ (plain ("freeze"), (i == 21 || i == 38) ? 1.0f : 0.0f) << factoryPresets[i].name;
    }
}

TEST_F (ProgramTest, ProgramZeroIsTheDefaultSound)
{
    // Parameters kept on a change were never moved in this test, so after program 0 every one must
    // read its default.
    processor.setCurrentProgram (26);
    processor.setCurrentProgram (0);
    for (const auto& row : kParameters)
        EXPECT_NEAR (plain (row.id), defaultPlain (row.id), tolerance (row.id)) << row.id;
}

TEST_F (ProgramTest, EditsAfterAProgramKeepItsIndex)
{
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    processor.setCurrentProgram (33);
    setPlain ("smear", 0.1f);
    EXPECT_EQ (processor.getCurrentProgram(), 33);
    // A factory program's name does not change; the rename is ignored.
    processor.changeProgramName (33, "Renamed");
    EXPECT_EQ (processor.getProgramName (33), "Feedback Loop");
}

// The host must hear about every change, or its automation and display fall out of step.
TEST_F (ProgramTest, ChangesReachTheHost)
{
    // Records the index of every parameter reported changed while it is attached.
    struct Recorder : juce::AudioProcessorListener
    {
        std::set<int> changed;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changed.insert (index); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    } recorder;

    // grain is moved before the listener attaches, so only the program change is recorded; grain
    // and chorus are reported, while tapeTime, kept at its default, is not.
    setPlain ("grain", 400.0f);
    processor.addListener (&recorder);
    processor.setCurrentProgram (8);
    processor.removeListener (&recorder);

    EXPECT_TRUE (recorder.changed.contains (vorlune::parameterIndex ("grain")));
    EXPECT_TRUE (recorder.changed.contains (vorlune::parameterIndex ("chorus")));
    EXPECT_FALSE (recorder.changed.contains (vorlune::parameterIndex ("tapeTime")));
}
} // namespace
