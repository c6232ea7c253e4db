// The parameter table and the factory programs as the product defines them, typed in here
// on their own, so that a wrong value in the code's tables cannot agree with itself.

#include "FactoryPresets.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
// Selects which JUCE parameter class the first test casts each hosted parameter to, and which
// fields of a row that test reads: range fields for Float, items for Choice, and only the default
// for Switch.
enum class Kind { Float, Choice, Switch };

// One row per hosted parameter, kept in the processor's parameter order, because the first test
// pairs row i with parameter i and checks its identifier. Fields a kind does not use are left at
// zero or empty and are never read for that kind.
struct ReferenceParameter
{
    const char* id;
    Kind kind;
    // start and end are compared exactly with the range, and step with its interval, where 0 means
    // continuous. A nonzero centre is the plain value that must land at normalised 0.5; for
    // example stretch runs 1 to 16 with centre 5, so convertTo0to1 (5) must come out near 0.5.
    // With a centre of 0 the skew must be exactly 1.
    float start, end, step, centre; // a centre of 0 means a linear range
    // tapeBeats holds 4.0, which is read as item index 4, "1 bar". tapeSync and bypassCrush hold
    // 1.0 and are expected on, because a switch counts as on when this is above 0.5.
    float defaultValue;             // plain units; the item index of a choice; 0 or 1 for a switch
    // Must match the choice's item strings in text and in order, so renaming or reordering an item
    // fails the test.
    std::vector<const char*> items;
};

// The row count must equal the processor's parameter count. The second test also looks up every
// row by id, so a parameter missing here, or an id here that the processor lacks, fails both
// tests.
const ReferenceParameter kReferenceParameters[] {
    { "smear", Kind::Float, 0.0f, 1.0f, 0.0f, 0.0f, 0.6f, {} },
    { "stretch", Kind::Float, 1.0f, 16.0f, 0.0f, 5.0f, 6.0f, {} },
    { "grain", Kind::Float, 20.0f, 500.0f, 0.0f, 150.0f, 220.0f, {} },
    { "density", Kind::Float, 2.0f, 60.0f, 0.0f, 16.0f, 16.0f, {} },
    { "scatter", Kind::Float, 0.0f, 1.0f, 0.0f, 0.0f, 0.35f, {} },
    { "pitch", Kind::Float, -12.0f, 12.0f, 0.01f, 0.0f, 0.0f, {} },
    { "width", Kind::Float, 0.0f, 1.0f, 0.0f, 0.0f, 0.6f, {} },
    { "wow", Kind::Float, 0.0f, 1.0f, 0.0f, 0.0f, 0.3f, {} },
    { "flutter", Kind::Float, 0.0f, 1.0f, 0.0f, 0.0f, 0.15f, {} },
    { "age", Kind::Float, 0.0f, 1.0f, 0.0f, 0.0f, 0.35f, {} },
    { "haze", Kind::Float, 0.0f, 0.9f, 0.0f, 0.0f, 0.3f, {} },
    { "blur", Kind::Float, 0.0f, 1.0f, 0.0f, 0.0f, 0.4f, {} },
    { "harmony", Kind::Choice, 0, 0, 0, 0, 0.0f, { "Off", "Octaves", "Fifths", "Shimmer" } },
    { "reverse", Kind::Float, 0.0f, 1.0f, 0.0f, 0.0f, 0.1f, {} },
    { "freeze", Kind::Switch, 0, 0, 0, 0, 0.0f, {} },
    { "output", Kind::Float, -24.0f, 6.0f, 0.01f, 0.0f, 0.0f, {} },
    { "chorus", Kind::Choice, 0, 0, 0, 0, 0.0f, { "Off", "I", "II", "I+II" } },
    { "chorusDepth", Kind::Float, 0.0f, 1.0f, 0.0f, 0.0f, 0.5f, {} },
    { "chorusRate", Kind::Float, 0.25f, 4.0f, 0.0f, 1.0f, 1.0f, {} },
    { "chorusMix", Kind::Float, 0.0f, 1.0f, 0.0f, 0.0f, 0.5f, {} },
    { "chorusWarm", Kind::Float, 0.0f, 1.0f, 0.0f, 0.0f, 0.5f, {} },
    { "tapeStop", Kind::Switch, 0, 0, 0, 0, 0.0f, {} },
    { "tapeSync", Kind::Switch, 0, 0, 0, 0, 1.0f, {} },
    { "tapeBeats", Kind::Choice, 0, 0, 0, 0, 4.0f, { "1/16", "1/8", "1/4", "1/2", "1 bar", "2 bars", "4 bars" } },
    { "tapeTime", Kind::Float, 50.0f, 8000.0f, 0.0f, 900.0f, 1200.0f, {} },
    { "tapeDive", Kind::Float, 0.0f, 1.0f, 0.0f, 0.0f, 0.6f, {} },
    { "crushBits", Kind::Float, 1.0f, 16.0f, 0.0f, 0.0f, 6.0f, {} },
    { "crushRate", Kind::Float, 300.0f, 44100.0f, 0.0f, 4000.0f, 6000.0f, {} },
    { "crushTone", Kind::Float, 0.0f, 1.0f, 0.0f, 0.0f, 0.6f, {} },
    { "crushMix", Kind::Float, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, {} },
    { "crushMode", Kind::Choice, 0, 0, 0, 0, 0.0f, { "Digital", "Vintage", "Console" } },
    { "crushDrive", Kind::Float, 0.0f, 24.0f, 0.0f, 0.0f, 6.0f, {} },
    { "crushWobble", Kind::Float, 0.0f, 1.0f, 0.0f, 0.0f, 0.2f, {} },
    { "bypassCrush", Kind::Switch, 0, 0, 0, 0, 1.0f, {} },
    { "bypassCloud", Kind::Switch, 0, 0, 0, 0, 0.0f, {} },
    { "bypassTape", Kind::Switch, 0, 0, 0, 0, 0.0f, {} },
    { "bypassSpace", Kind::Switch, 0, 0, 0, 0, 0.0f, {} },
    { "bypassChorus", Kind::Switch, 0, 0, 0, 0, 0.0f, {} },
    { "bypassStop", Kind::Switch, 0, 0, 0, 0, 0.0f, {} },
    { "bypass", Kind::Switch, 0, 0, 0, 0, 0.0f, {} },
    { "motion", Kind::Float, 0.0f, 1.0f, 0.0f, 0.0f, 0.5f, {} },
};

// What a program change leaves as the user had it.
const std::set<std::string> kKeptByProgramChange { "motion", "tapeStop", "tapeSync", "tapeBeats", "tapeTime", "tapeDive",
                                                   "bypassTape", "bypassSpace", "bypassChorus", "bypassStop", "bypass" };

// One factory program, listed in program index order. The second test checks entry i's name
// against getProgramName (i) and its weird flag against vorlune::isWeirdProgram (i).
struct ReferenceProgram
{
    const char* name;
    bool weird;
    // Only the parameters the program sets, in plain units, item indices or 0/1. Every parameter
    // left out is expected at its default, or at the user's value if it is in
    // kKeptByProgramChange. An id may appear at most once and must name a parameter.
    std::vector<std::pair<const char*, float>> values;
};

// Exactly 40 entries, asserted by the second test. Entry 0 sets nothing, so selecting it must give
// every reset parameter its default.
const ReferenceProgram kReferencePrograms[] {
    { "Vorlune", false, {  } },
    { "Cumulus", false, { { "smear", 0.75f }, { "stretch", 8.0f }, { "grain", 380.0f }, { "density", 22.0f }, { "scatter", 0.5f }, { "width", 0.85f }, { "wow", 0.2f }, { "haze", 0.45f }, { "blur", 0.7f }, { "age", 0.25f }, { "chorus", 1.0f } } },
    { "Overcast", false, { { "smear", 0.85f }, { "stretch", 12.0f }, { "grain", 460.0f }, { "density", 18.0f }, { "pitch", -5.0f }, { "wow", 0.45f }, { "age", 0.7f }, { "haze", 0.5f }, { "blur", 0.6f }, { "width", 0.7f } } },
    { "Daydream", false, { { "smear", 0.7f }, { "stretch", 5.0f }, { "grain", 300.0f }, { "density", 24.0f }, { "harmony", 3.0f }, { "haze", 0.55f }, { "blur", 0.65f }, { "age", 0.15f }, { "width", 0.95f }, { "wow", 0.2f }, { "chorus", 2.0f } } },
    { "Old Cassette", false, { { "smear", 0.65f }, { "stretch", 3.0f }, { "grain", 160.0f }, { "density", 20.0f }, { "wow", 0.75f }, { "flutter", 0.6f }, { "age", 0.85f }, { "haze", 0.15f }, { "blur", 0.25f }, { "width", 0.35f }, { "chorus", 1.0f }, { "chorusWarm", 0.8f } } },
    { "Fifth Heaven", false, { { "smear", 0.7f }, { "stretch", 7.0f }, { "grain", 420.0f }, { "density", 18.0f }, { "harmony", 2.0f }, { "haze", 0.6f }, { "blur", 0.75f }, { "age", 0.3f }, { "width", 0.9f } } },
    { "Heaven", false, { { "smear", 0.8f }, { "stretch", 8.0f }, { "grain", 440.0f }, { "density", 22.0f }, { "harmony", 3.0f }, { "haze", 0.6f }, { "blur", 0.8f }, { "age", 0.2f }, { "width", 1.0f }, { "wow", 0.15f }, { "chorus", 3.0f }, { "chorusMix", 0.45f } } },
    { "Choir Loft", false, { { "smear", 0.7f }, { "stretch", 6.0f }, { "grain", 360.0f }, { "harmony", 2.0f }, { "haze", 0.45f }, { "blur", 0.7f }, { "width", 0.9f }, { "chorus", 2.0f }, { "chorusDepth", 0.7f } } },
    { "Just Chorus", false, { { "smear", 0.0f }, { "chorus", 1.0f } } },
    { "Drizzle", false, { { "smear", 0.6f }, { "stretch", 2.0f }, { "grain", 45.0f }, { "density", 50.0f }, { "scatter", 0.8f }, { "width", 1.0f }, { "reverse", 0.35f }, { "harmony", 1.0f }, { "blur", 0.5f }, { "haze", 0.2f } } },
    { "Lo-Fi Nap", false, { { "smear", 0.5f }, { "stretch", 3.0f }, { "grain", 260.0f }, { "wow", 0.5f }, { "flutter", 0.3f }, { "age", 0.7f }, { "haze", 0.2f }, { "blur", 0.5f }, { "chorus", 1.0f }, { "chorusWarm", 0.8f }, { "bypassCrush", 0.0f }, { "crushBits", 12.0f }, { "crushRate", 22000.0f }, { "crushTone", 0.45f }, { "crushMix", 0.5f }, { "crushMode", 1.0f }, { "crushDrive", 3.0f }, { "crushWobble", 0.3f } } },
    { "Sunday Tape", false, { { "smear", 0.45f }, { "stretch", 2.0f }, { "grain", 300.0f }, { "density", 14.0f }, { "wow", 0.4f }, { "flutter", 0.2f }, { "age", 0.5f }, { "blur", 0.3f }, { "haze", 0.15f }, { "width", 0.5f } } },
    { "Warm Blanket", false, { { "smear", 0.7f }, { "stretch", 10.0f }, { "grain", 480.0f }, { "density", 20.0f }, { "scatter", 0.3f }, { "age", 0.6f }, { "haze", 0.4f }, { "blur", 0.85f }, { "harmony", 1.0f }, { "width", 0.8f } } },
    { "Rainy Window", false, { { "smear", 0.55f }, { "stretch", 4.0f }, { "grain", 90.0f }, { "density", 40.0f }, { "scatter", 0.7f }, { "reverse", 0.25f }, { "age", 0.5f }, { "blur", 0.5f }, { "haze", 0.3f }, { "width", 0.9f } } },
    { "Night Drive", false, { { "smear", 0.5f }, { "stretch", 5.0f }, { "grain", 240.0f }, { "wow", 0.35f }, { "chorus", 2.0f }, { "chorusMix", 0.4f }, { "haze", 0.35f }, { "blur", 0.55f }, { "age", 0.4f } } },
    { "Slow Motion", false, { { "smear", 0.75f }, { "stretch", 16.0f }, { "grain", 420.0f }, { "density", 18.0f }, { "scatter", 0.2f }, { "haze", 0.3f }, { "blur", 0.6f }, { "wow", 0.2f } } },
    { "Pillow Talk", false, { { "smear", 0.6f }, { "stretch", 6.0f }, { "grain", 350.0f }, { "age", 0.8f }, { "blur", 0.7f }, { "haze", 0.25f }, { "width", 0.6f }, { "chorus", 1.0f }, { "chorusDepth", 0.3f } } },
    { "Starlight", false, { { "smear", 0.7f }, { "stretch", 7.0f }, { "grain", 380.0f }, { "harmony", 3.0f }, { "haze", 0.5f }, { "blur", 0.8f }, { "age", 0.1f }, { "width", 1.0f }, { "chorus", 3.0f }, { "chorusMix", 0.35f } } },
    { "Soft Focus", false, { { "bypassCloud", 1.0f }, { "wow", 0.25f }, { "flutter", 0.1f }, { "age", 0.45f }, { "blur", 0.6f }, { "haze", 0.3f }, { "chorus", 1.0f } } },
    { "Vinyl Dust", false, { { "bypassCloud", 1.0f }, { "age", 0.75f }, { "wow", 0.3f }, { "flutter", 0.25f }, { "blur", 0.3f }, { "haze", 0.15f }, { "bypassCrush", 0.0f }, { "crushBits", 10.0f }, { "crushRate", 16000.0f }, { "crushTone", 0.4f }, { "crushMix", 0.45f }, { "crushMode", 1.0f }, { "crushWobble", 0.4f } } },
    { "Rewind Fog", true, { { "smear", 0.8f }, { "stretch", 9.0f }, { "grain", 340.0f }, { "reverse", 0.8f }, { "haze", 0.4f }, { "blur", 0.55f }, { "age", 0.45f }, { "wow", 0.35f } } },
    { "Frozen Sky", true, { { "smear", 1.0f }, { "stretch", 10.0f }, { "grain", 480.0f }, { "density", 20.0f }, { "scatter", 0.6f }, { "freeze", 1.0f }, { "blur", 0.8f }, { "haze", 0.0f }, { "width", 1.0f } } },
    { "Game Over", true, { { "smear", 0.4f }, { "stretch", 2.0f }, { "grain", 60.0f }, { "density", 40.0f }, { "harmony", 1.0f }, { "bypassCrush", 0.0f }, { "crushBits", 3.0f }, { "crushRate", 3000.0f }, { "crushTone", 0.7f }, { "crushMix", 1.0f }, { "crushMode", 2.0f }, { "crushWobble", 0.0f } } },
    { "Broken Robot", true, { { "smear", 0.6f }, { "stretch", 1.0f }, { "grain", 25.0f }, { "density", 60.0f }, { "scatter", 1.0f }, { "pitch", -7.0f }, { "reverse", 0.5f }, { "bypassCrush", 0.0f }, { "crushBits", 5.0f }, { "crushRate", 1500.0f }, { "crushTone", 0.5f }, { "crushMix", 0.8f }, { "crushMode", 2.0f }, { "crushDrive", 12.0f }, { "crushWobble", 0.7f } } },
    { "Melted Toy", true, { { "smear", 0.7f }, { "stretch", 9.0f }, { "pitch", -5.0f }, { "wow", 1.0f }, { "flutter", 1.0f }, { "age", 0.6f }, { "blur", 0.4f }, { "haze", 0.5f } } },
    { "Glitch Swarm", true, { { "smear", 0.8f }, { "stretch", 1.0f }, { "grain", 20.0f }, { "density", 60.0f }, { "scatter", 1.0f }, { "reverse", 0.6f }, { "width", 1.0f }, { "haze", 0.2f }, { "blur", 0.1f } } },
    { "Underwater", true, { { "smear", 0.85f }, { "stretch", 8.0f }, { "pitch", -12.0f }, { "age", 1.0f }, { "wow", 0.6f }, { "blur", 0.9f }, { "haze", 0.6f }, { "chorus", 2.0f }, { "chorusWarm", 1.0f } } },
    { "Chipmunk Choir", true, { { "smear", 0.8f }, { "stretch", 4.0f }, { "grain", 200.0f }, { "pitch", 12.0f }, { "harmony", 3.0f }, { "chorus", 3.0f }, { "chorusMix", 0.6f } } },
    { "Ghost Reverse", true, { { "smear", 1.0f }, { "stretch", 12.0f }, { "grain", 480.0f }, { "reverse", 1.0f }, { "haze", 0.7f }, { "blur", 0.8f }, { "age", 0.3f }, { "width", 1.0f } } },
    { "Haunted Radio", true, { { "bypassCloud", 1.0f }, { "age", 1.0f }, { "wow", 0.8f }, { "flutter", 0.9f }, { "haze", 0.6f }, { "harmony", 2.0f }, { "bypassCrush", 0.0f }, { "crushBits", 7.0f }, { "crushRate", 4000.0f }, { "crushTone", 0.3f }, { "crushMix", 0.7f }, { "crushMode", 1.0f }, { "crushWobble", 0.6f } } },
    { "Time Melt", true, { { "smear", 1.0f }, { "stretch", 16.0f }, { "grain", 500.0f }, { "density", 8.0f }, { "scatter", 0.9f }, { "pitch", -3.0f }, { "haze", 0.85f }, { "blur", 1.0f }, { "wow", 0.5f } } },
    { "Insect Cloud", true, { { "smear", 0.7f }, { "stretch", 2.0f }, { "grain", 30.0f }, { "density", 55.0f }, { "scatter", 0.9f }, { "pitch", 12.0f }, { "harmony", 3.0f }, { "width", 1.0f }, { "reverse", 0.3f } } },
    { "Crunch Cloud", true, { { "smear", 0.7f }, { "stretch", 6.0f }, { "haze", 0.5f }, { "blur", 0.6f }, { "bypassCrush", 0.0f }, { "crushBits", 4.0f }, { "crushRate", 8000.0f }, { "crushTone", 0.4f }, { "crushMix", 0.9f }, { "crushDrive", 14.0f } } },
    { "Feedback Loop", true, { { "smear", 0.9f }, { "stretch", 3.0f }, { "grain", 120.0f }, { "density", 30.0f }, { "scatter", 0.5f }, { "haze", 0.9f }, { "blur", 1.0f } } },
    { "Alien Shimmer", true, { { "smear", 0.8f }, { "stretch", 5.0f }, { "pitch", 7.0f }, { "harmony", 3.0f }, { "haze", 0.8f }, { "chorus", 3.0f }, { "chorusRate", 4.0f }, { "chorusDepth", 1.0f } } },
    { "Seasick", true, { { "smear", 0.5f }, { "stretch", 3.0f }, { "width", 1.0f }, { "wow", 1.0f }, { "flutter", 0.5f }, { "chorus", 2.0f }, { "chorusRate", 0.25f }, { "chorusDepth", 1.0f }, { "chorusMix", 0.7f } } },
    { "Dial Up", true, { { "bypassCloud", 1.0f }, { "flutter", 1.0f }, { "harmony", 1.0f }, { "reverse", 0.2f }, { "bypassCrush", 0.0f }, { "crushBits", 2.0f }, { "crushRate", 1200.0f }, { "crushTone", 0.8f }, { "crushMix", 0.6f }, { "crushMode", 2.0f }, { "crushWobble", 1.0f } } },
    { "Lost Signal", true, { { "smear", 0.9f }, { "grain", 40.0f }, { "density", 12.0f }, { "scatter", 1.0f }, { "reverse", 0.5f }, { "age", 0.9f }, { "bypassCrush", 0.0f }, { "crushBits", 6.0f }, { "crushRate", 2500.0f }, { "crushTone", 0.3f }, { "crushMix", 0.5f }, { "crushMode", 1.0f }, { "crushWobble", 0.8f } } },
    { "Frozen Glitch", true, { { "smear", 1.0f }, { "grain", 35.0f }, { "density", 50.0f }, { "scatter", 1.0f }, { "reverse", 0.5f }, { "pitch", 5.0f }, { "width", 1.0f }, { "freeze", 1.0f } } },
    { "Wrong Planet", true, { { "smear", 0.75f }, { "stretch", 13.0f }, { "pitch", -7.0f }, { "harmony", 2.0f }, { "reverse", 0.4f }, { "haze", 0.6f }, { "chorus", 3.0f }, { "bypassCrush", 0.0f }, { "crushBits", 8.0f }, { "crushRate", 11025.0f }, { "crushTone", 0.5f }, { "crushMix", 0.6f }, { "crushMode", 2.0f }, { "crushDrive", 9.0f } } },
};

// Reads the parameter's live value in plain units rather than normalised, so it can be compared
// directly with the tables. The returned pointer is dereferenced without a check, so every id
// passed must be a parameter of the processor.
float plain (QelProcessor& processor, const char* id) { return processor.valueTreeState.getRawParameterValue (id)->load(); }

// A Float may drift by 1e-5 of its span after the normalised round trip; grain (20 to 500) gets
// 0.0048 and crushRate (300 to 44100) gets about 0.44. Choices and switches hold whole numbers, so
// they get a fixed 1e-6.
float tolerance (const ReferenceParameter& row) { return row.kind == Kind::Float ? (row.end - row.start) * 1.0e-5f : 1.0e-6f; }
} // namespace

TEST (ReferenceTables, ParametersHaveTheirIdentifiersRangesStepsAndDefaults)
{
    QelProcessor processor;
    const auto& parameters = processor.getParameters();
    // Fails at once on a count mismatch, because the loop below indexes the parameters by table
    // position and would otherwise read past the end.
    ASSERT_EQ (parameters.size(), static_cast<int> (std::size (kReferenceParameters)));

    for (size_t i = 0; i < std::size (kReferenceParameters); ++i)
    {
        const auto& row = kReferenceParameters[i];
        SCOPED_TRACE (row.id);
        // An ASSERT inside the loop returns from the whole test, so the first parameter that is
        // not ranged stops the check of every later row.
        auto* hosted = dynamic_cast<juce::RangedAudioParameter*> (parameters[static_cast<int> (i)]);
        ASSERT_NE (hosted, nullptr);
        // Because parameters are fetched by position, this identifier check also proves the table
        // order matches the processor's.
        EXPECT_EQ (hosted->getParameterID(), row.id);

        switch (row.kind)
        {
            case Kind::Float:
            {
                auto* number = dynamic_cast<juce::AudioParameterFloat*> (hosted);
                ASSERT_NE (number, nullptr);
                const auto& range = number->getNormalisableRange();
                EXPECT_EQ (range.start, row.start);
                EXPECT_EQ (range.end, row.end);
                EXPECT_EQ (range.interval, row.step);
                // Only the midpoint is checked, so any skew that puts centre at 0.5 passes. Rows
                // without a centre must have no skew at all.
                if (row.centre > 0.0f)
                    EXPECT_NEAR (range.convertTo0to1 (row.centre), 0.5f, 1.0e-6f);
                else
                    EXPECT_EQ (range.skew, 1.0f);
                // The default is read back through the range into plain units. The next line
                // checks that a freshly built processor also starts at that default.
                EXPECT_NEAR (range.convertFrom0to1 (hosted->getDefaultValue()), row.defaultValue, tolerance (row));
                EXPECT_NEAR (number->get(), row.defaultValue, tolerance (row));
                break;
            }
            case Kind::Choice:
            {
                auto* choice = dynamic_cast<juce::AudioParameterChoice*> (hosted);
                ASSERT_NE (choice, nullptr);
                juce::StringArray items;
                for (const auto* item : row.items)
                    items.add (item);
                EXPECT_EQ (choice->choices, items);
                // The default stored as a float is truncated to the item index, which must be the
                // index of a fresh processor.
                EXPECT_EQ (choice->getIndex(), static_cast<int> (row.defaultValue));
                break;
            }
            case Kind::Switch:
            {
                auto* toggle = dynamic_cast<juce::AudioParameterBool*> (hosted);
                ASSERT_NE (toggle, nullptr);
                // A switch's default counts as on when it is above 0.5, matching how row 24
                // encodes it.
                EXPECT_EQ (toggle->get(), row.defaultValue > 0.5f);
                break;
            }
        }
    }
}

// Each program, selected over a user's edits: its values land, the other reset parameters
// are at their defaults and the kept ones as the user left them.
TEST (ReferenceTables, EveryProgramGivesItsValuesOverTheDefaults)
{
    // Both the table and the processor must hold 40 programs, since the loop below runs over
    // exactly 40 indices.
    ASSERT_EQ (std::size (kReferencePrograms), 40u);
    QelProcessor processor;
    ASSERT_EQ (processor.getNumPrograms(), 40);

    for (int i = 0; i < 40; ++i)
    {
        const auto& program = kReferencePrograms[i];
        SCOPED_TRACE (program.name);
        EXPECT_EQ (processor.getProgramName (i), program.name);
        // Checks the table's weird flag against the one the factory preset code reports for the
        // same index.
        EXPECT_EQ (vorlune::isWeirdProgram (i), program.weird);

        // The user's edits: every parameter away from its default.
        for (auto* p : processor.getParameters())
            p->setValueNotifyingHost (p->getDefaultValue() > 0.5f ? 0.1f : 0.9f);
        // Captured after the edits and before the program change, these are the values a kept
        // parameter must still show afterwards. The edits use normalised 0.1 when the default is
        // above 0.5 and 0.9 otherwise, so tapeSync, which defaults on, goes off and freeze, which
        // defaults off, goes on.
        std::map<std::string, float> user;
        for (const auto& row : kReferenceParameters)
            user[row.id] = plain (processor, row.id);

        // Each iteration starts from the previous program's result, but the edits above overwrite
        // every parameter first, so programs do not leak into one another.
        processor.setCurrentProgram (i);
        EXPECT_EQ (processor.getCurrentProgram(), i);

        // If an id is listed twice, the map keeps only one entry and comes out shorter than the
        // list, which the next line reports.
        std::map<std::string, float> programValues (program.values.begin(), program.values.end());
        EXPECT_EQ (programValues.size(), program.values.size()) << "a parameter set twice";
        for (const auto& row : kReferenceParameters)
        {
            SCOPED_TRACE (row.id);
            // Precedence: a value the program sets wins, then a kept parameter keeps the user's
            // edit, then the default applies. For example, under Cumulus smear is 0.75 from the
            // program, tapeTime stays as edited, and pitch returns to 0.
            float expected = row.defaultValue;
            if (const auto found = programValues.find (row.id); found != programValues.end())
                expected = found->second;
            else if (kKeptByProgramChange.contains (row.id))
                expected = user.at (row.id);
            // Uses the Float tolerance of row 128, because program values pass through the
            // normalised range when they are applied.
            EXPECT_NEAR (plain (processor, row.id), expected, tolerance (row));
            // Removes each matched id, so anything left over after the loop is a program value for
            // an id that is not in the parameter table.
            programValues.erase (row.id);
        }
        EXPECT_TRUE (programValues.empty()) << "a program value for no parameter";
    }
}
