// The user's session with sounds: undo and redo of editor actions, the edited marker,
// A/B compare, and what the saved state keeps of it, for this build and an older one.

#include "Parameters.h"
#include "PluginProcessor.h"
#include "SavedState.h"

#include <gtest/gtest.h>

namespace
{
using vorlune::kParameters;
using vorlune::ParameterValues;

// Builds the string from the view's pointer and length, because a string_view need not end in a
// terminating zero.
juce::String idText (std::string_view id) { return juce::String (id.data(), id.size()); }

// Each test gets a fresh processor and a scratch location for the preset library. The session
// member is a reference into that processor, so it must be declared after processor to bind to a
// built object.
struct SessionTest : ::testing::Test
{
    juce::TemporaryFile scratch;
    QelProcessor processor;
    vorlune::SoundSession& session = processor.session;

    // Saved presets land under the temporary file's path. TearDown removes that path recursively,
    // so presets do not carry over between tests.
    void SetUp() override { session.library().setFolder (scratch.getFile()); }
    void TearDown() override { scratch.getFile().deleteRecursively(); }

    // Dereferences the lookup without a check, so every id a test uses must name a parameter.
    juce::RangedAudioParameter& parameter (const juce::String& id) { return *processor.valueTreeState.getParameter (id); }
    float plain (const juce::String& id) { return vorlune::plainValue (parameter (id)); }

    // A knob drag in the editor: one gesture over many values.
    void drag (const juce::String& id, std::initializer_list<float> positions)
    {
        // Everything between the begin and the end of one gesture is expected to become a single
        // undo step, as the first test checks.
        auto& p = parameter (id);
        p.beginChangeGesture();
        for (const auto position : positions)
            p.setValueNotifyingHost (position);
        p.endChangeGesture();
    }

    // Host automation: values without a gesture.
    void automate (const juce::String& id, float plainValue)
    {
        // Converts the plain value to normalised and sets it with no gesture around it, which the
        // session is expected not to record.
        auto& p = parameter (id);
        p.setValueNotifyingHost (p.convertTo0to1 (plainValue));
    }

    // Produces the same blob a host would store, so tests can restore it into this processor or a
    // new one.
    juce::MemoryBlock state()
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }
};
} // namespace

TEST_F (SessionTest, AnUndoneDragIsOneStepAndRestoresTheValueExactly)
{
    // Starts from program 1 so the drag is undone back to a program value rather than a default.
    processor.setCurrentProgram (1);
    const auto before = session.currentValues();
    const auto grainBefore = plain ("grain");

    drag ("grain", { 0.1f, 0.37f, 0.81234f });
    const auto after = session.currentValues();
    EXPECT_EQ (session.undoName(), "Grain");

    ASSERT_TRUE (session.undo());
    // Requires bit-exact equality rather than a tolerance, so undo must restore the stored value
    // instead of one rebuilt from a normalised position.
    EXPECT_TRUE (juce::exactlyEqual (plain ("grain"), grainBefore));
    EXPECT_EQ (session.currentValues(), before);
    EXPECT_TRUE (session.undoName().isEmpty()) << "the drag was a single step";
    EXPECT_EQ (session.redoName(), "Grain");

    ASSERT_TRUE (session.redo());
    EXPECT_EQ (session.currentValues(), after);
    // After one redo nothing is left to redo, which confirms the drag was recorded as exactly one
    // step.
    EXPECT_FALSE (session.redo());
}

TEST_F (SessionTest, AutomationAndHostProgramChangesAreNotRecorded)
{
    automate ("smear", 0.1f);
    // A program change made through the processor, as a host would make it, must not leave a step
    // either.
    processor.setCurrentProgram (5);
    automate ("haze", 0.8f);
    EXPECT_TRUE (session.undoName().isEmpty());
    EXPECT_FALSE (session.undo());
    EXPECT_FLOAT_EQ (plain ("haze"), 0.8f);

    // Automation of another parameter during a drag is not part of the drag's step.
    auto& smear = parameter ("smear");
    const auto smearBefore = plain ("smear");
    // This is a gesture on smear with blur automation arriving inside it. Undo must restore smear
    // but leave blur at 0.05, so values without a gesture never join an open gesture's step.
    smear.beginChangeGesture();
    smear.setValueNotifyingHost (0.9f);
    automate ("blur", 0.05f);
    smear.endChangeGesture();
    ASSERT_TRUE (session.undo());
    EXPECT_FLOAT_EQ (plain ("blur"), 0.05f);
    EXPECT_FLOAT_EQ (plain ("smear"), smearBefore);
}

TEST_F (SessionTest, EachUserActionIsAStepAndTheHistoryHoldsAtLeastAHundred)
{
    for (int i = 0; i < 150; ++i)
        drag ("smear", { (float) (i % 10) / 10.0f + 0.05f });
    int steps = 0;
    while (session.undo())
        ++steps;
    // Undoing until it fails counts the steps the history kept, which must be at least 100 of the
    // 150 made.
    EXPECT_GE (steps, 100);

    // A hold of the tape stop is playing, not editing.
    drag ("tapeStop", { 1.0f, 0.0f });
    EXPECT_TRUE (session.undoName().isEmpty());

    // Unlike processor.setCurrentProgram, a program loaded through the session is an undoable
    // step, named "Load " followed by the program name.
    session.loadProgram (22);
    EXPECT_EQ (session.undoName(), "Load Game Over");
    EXPECT_EQ (processor.getCurrentProgram(), 22);
    // The drags were all undone, so undoing the load brings back the fresh processor's origin,
    // program 0, without the edited marker.
    session.undo();
    EXPECT_EQ (session.originName(), "Vorlune");
    EXPECT_FALSE (session.isEdited());
}

TEST_F (SessionTest, UndoAndRedoWriteThroughGestures)
{
    drag ("chorusMix", { 0.9f });

    struct Recorder : juce::AudioProcessorParameter::Listener
    {
        // Records calls in the order they arrive. The expected "begin value end" means undo writes
        // its value inside a gesture of its own.
        void parameterValueChanged (int, float) override { events.add ("value"); }
        void parameterGestureChanged (int, bool starting) override { events.add (starting ? "begin" : "end"); }
        juce::StringArray events;
    } recorder;
    parameter ("chorusMix").addListener (&recorder);
    session.undo();
    parameter ("chorusMix").removeListener (&recorder);
    EXPECT_EQ (recorder.events.joinIntoString (" "), "begin value end");
}

TEST_F (SessionTest, TheEditedMarkerAppearsAndClears)
{
    processor.setCurrentProgram (1);
    EXPECT_EQ (session.originName(), "Cumulus");
    EXPECT_FALSE (session.isEdited());

    // Writing the value that is already there must not mark the sound as edited.
    automate ("smear", plain ("smear")); // the value already there
    EXPECT_FALSE (session.isEdited());
    automate ("motion", 0.9f);
    automate ("bypass", 1.0f);
    // motion and bypass changes must not mark the sound edited.
    EXPECT_FALSE (session.isEdited()) << "the player's controls are not the sound";

    const auto smear = plain ("smear");
    automate ("smear", 0.123f);
    EXPECT_TRUE (session.isEdited());
    // Putting the old value back clears the marker. The marker follows the values compared with
    // the origin, not whether an edit ever happened.
    automate ("smear", smear);
    EXPECT_FALSE (session.isEdited());

    automate ("smear", 0.2f);
    const auto savedHaze = plain ("haze");
    // Both savePreset and loadPreset return an empty string on success, which is why these tests
    // assert isEmpty.
    ASSERT_TRUE (session.savePreset ("Mine").isEmpty());
    EXPECT_FALSE (session.isEdited()) << "saving clears it";
    EXPECT_EQ (session.originName(), "Mine");

    automate ("haze", 0.77f);
    EXPECT_TRUE (session.isEdited());
    // A preset is loaded by its name and library file. haze must come back to its value at save
    // time.
    ASSERT_TRUE (session.loadPreset ({ "Mine", session.library().fileFor ("Mine") }).isEmpty());
    EXPECT_FALSE (session.isEdited()) << "loading clears it";
    EXPECT_FLOAT_EQ (plain ("haze"), savedHaze);
}

TEST_F (SessionTest, LoadingAPresetIsOneStepWithAGesturePerChangedParameter)
{
    automate ("grain", 400.0f);
    automate ("chorus", 2.0f);
    ASSERT_TRUE (session.savePreset ("Pads").isEmpty());
    // Returns grain and chorus to their defaults after the save. The undo name checked after the
    // undo shows that neither this nor the automation left a step.
    vorlune::setPlainValueExactly (parameter ("grain"), 220.0f);
    vorlune::setPlainValueExactly (parameter ("chorus"), 0.0f);

    struct Recorder : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        // The index given to the listener is mapped through vorlune::kParameters, which assumes
        // the processor's parameter indices follow that table's order.
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { begun.add (idText (kParameters[index].id)); }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ended.add (idText (kParameters[index].id)); }
        juce::StringArray begun, ended;
    } host;
    processor.addListener (&host);
    ASSERT_TRUE (session.loadPreset ({ "Pads", session.library().fileFor ("Pads") }).isEmpty());
    processor.removeListener (&host);

    // Only the two parameters whose values differ from the preset's get a gesture, and they arrive
    // in parameter order. Parameters the load leaves unchanged get none.
    EXPECT_EQ (host.begun.joinIntoString (" "), "grain chorus");
    EXPECT_EQ (host.ended, host.begun);
    EXPECT_EQ (session.undoName(), "Load Pads");
    session.undo();
    EXPECT_TRUE (session.undoName().isEmpty());
    EXPECT_FLOAT_EQ (plain ("grain"), 220.0f);
    EXPECT_EQ (session.originName(), "Pads");
    // Undoing the load keeps the preset as origin but shows the sound as edited, since grain is
    // back at 220 rather than the preset's 400.
    EXPECT_TRUE (session.isEdited()) << "as it was before the load";
}

TEST_F (SessionTest, CompareSwapsCopiesAndUndoes)
{
    processor.setCurrentProgram (1);
    const auto smearA = plain ("smear");
    // With compare off there is no active slot. The first switch turns compare on with B active.
    EXPECT_FALSE (session.activeSlot());

    // B starts as a copy of the live sound, so it has the same origin and no edits.
    session.switchCompare();
    EXPECT_EQ (session.activeSlot(), 'B');
    EXPECT_EQ (session.originName(), "Cumulus") << "both start equal";
    automate ("smear", 0.05f);
    EXPECT_TRUE (session.isEdited());

    // Switching back to A must bring A's own value back, and A must not be edited.
    session.switchCompare();
    EXPECT_EQ (session.activeSlot(), 'A');
    EXPECT_FLOAT_EQ (plain ("smear"), smearA);
    EXPECT_FALSE (session.isEdited());
    session.switchCompare();
    EXPECT_FLOAT_EQ (plain ("smear"), 0.05f);
    EXPECT_TRUE (session.isEdited());

    // Copying onto the live slot is an undoable step named "Copy A to B". The second undo after it
    // undoes the last slot switch, so switching slots is itself a step.
    session.copySlot (vorlune::CompareSlots::a); // B is live: A comes over it
    EXPECT_FLOAT_EQ (plain ("smear"), smearA);
    EXPECT_EQ (session.undoName(), "Copy A to B");
    session.undo();
    EXPECT_FLOAT_EQ (plain ("smear"), 0.05f);
    session.undo();
    EXPECT_EQ (session.activeSlot(), 'A');
    EXPECT_FLOAT_EQ (plain ("smear"), smearA);
}

TEST_F (SessionTest, TheStateRemembersTheSoundTheSlotsAndNotTheHistory)
{
    // The sequence below leaves slot A as an edited "Game Over" and slot B as a saved "My Pad"
    // with a later edit, so the blob carries both slots, the origins and the edited state.
    processor.setCurrentProgram (22);
    automate ("crushBits", 9.0f);
    session.switchCompare();
    automate ("smear", 0.9f);
    ASSERT_TRUE (session.savePreset ("My Pad").isEmpty());
    automate ("haze", 0.85f);
    const auto values = session.currentValues();
    const auto blob = state();

    QelProcessor reopened;
    // The reopened instance uses the same library folder, so the preset saved above can be found
    // there.
    reopened.session.library().setFolder (scratch.getFile());
    reopened.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (reopened.session.currentValues(), values);
    EXPECT_EQ (reopened.session.originName(), "My Pad");
    EXPECT_TRUE (reopened.session.isEdited());
    EXPECT_EQ (reopened.session.activeSlot(), 'B');
    // The restored state holds the sound, the origin and the slots but no undo history.
    EXPECT_TRUE (reopened.session.undoName().isEmpty());

    reopened.session.switchCompare();
    // Switching back to A in the reopened instance shows A's origin and its crushBits edit.
    EXPECT_EQ (reopened.session.originName(), "Game Over");
    EXPECT_TRUE (reopened.session.isEdited());
    EXPECT_FLOAT_EQ (vorlune::plainValue (*reopened.valueTreeState.getParameter ("crushBits")), 9.0f);
    automate ("crushBits", 3.0f);

    // A restore clears the history of the instance it lands in.
    drag ("wow", { 0.9f });
    // Restoring into the fixture's own processor discards the wow drag from its history.
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_TRUE (session.undoName().isEmpty());
}

// Deleting the loaded preset leaves its sound unnamed and edited, in this instance and in
// the project reopened from its state; a save names it again.
TEST_F (SessionTest, ADeletedPresetLeavesTheSoundUnnamedAndEdited)
{
    automate ("smear", 0.3f);
    ASSERT_TRUE (session.savePreset ("Gone").isEmpty());
    const auto values = session.currentValues();
    ASSERT_TRUE (session.deletePreset().isEmpty());
    // Deleting the loaded preset turns the origin into the unnamed one while leaving the values as
    // they were.
    EXPECT_EQ (session.origin(), vorlune::SoundOrigin::unnamed());
    EXPECT_EQ (session.currentValues(), values) << "the sound stays";
    const auto blob = state();

    QelProcessor reopened;
    reopened.session.library().setFolder (scratch.getFile());
    reopened.setStateInformation (blob.getData(), (int) blob.getSize());
    for (auto* unnamed : { &session, &reopened.session })
    {
        EXPECT_EQ (unnamed->originName(), "Unnamed");
        EXPECT_TRUE (unnamed->isEdited());
        // With no loaded preset left, a second delete reports an error instead of succeeding.
        EXPECT_FALSE (unnamed->deletePreset().isEmpty()) << "nothing left to delete";
    }

    ASSERT_TRUE (session.savePreset ("Back").isEmpty());
    EXPECT_EQ (session.originName(), "Back");
    EXPECT_FALSE (session.isEdited());
}

TEST_F (SessionTest, AProgramChosenBeforeSavingIsShownAfterReopening)
{
    processor.setCurrentProgram (22);
    const auto blob = state();
    QelProcessor reopened;
    // This instance never sets a library folder; a program origin is expected to need none.
    reopened.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (reopened.getCurrentProgram(), 22);
    EXPECT_EQ (reopened.session.originName(), "Game Over");
    EXPECT_FALSE (reopened.session.isEdited());
}

// A state of the parameters alone, as builds before this one wrote it, loads as it did.
TEST_F (SessionTest, AnOlderStateLoadsAsBefore)
{
    processor.setCurrentProgram (7);
    session.switchCompare();
    ParameterValues older = session.currentValues();
    // Gives grain a value no program holds, so the test can see that the restore takes the blob's
    // values and not program 7's.
    older[(size_t) vorlune::parameterIndex ("grain")] = parameter ("grain").convertFrom0to1 (0.7f);
    juce::MemoryBlock blob;
    // Writes a state of parameter values only, the form older builds stored.
    vorlune::writeStateBlob (older, blob);

    processor.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (session.currentValues(), older);
    // The older state names no program, so the processor keeps program 7. The sound is taken as
    // that program's, unedited even with grain changed, and compare is switched off.
    EXPECT_EQ (processor.getCurrentProgram(), 7);
    EXPECT_EQ (session.originName(), processor.getProgramName (7));
    EXPECT_FALSE (session.isEdited());
    EXPECT_FALSE (session.activeSlot());
}

// The reader of earlier builds takes the root's "PARAM" children only and refuses more
// than 512 elements or any character reference: a state written now must pass it whole.
TEST_F (SessionTest, AStateSavedNowGivesTheSameValuesToTheParametersOnlyReader)
{
    processor.setCurrentProgram (30);
    automate ("pitch", -4.5f);
    session.switchCompare();
    automate ("smear", 0.33f);
    // A preset name that mixes non-ASCII text with characters that XML must escape.
    const auto oddName = juce::String::fromUTF8 ("Caf\xc3\xa9 & \"Nuage\" 'd'\xe2\x98\x81 <x>");
    // Angle brackets and double quotes are replaced or removed before saving, and the check at the
    // end applies the same replacement to the expected name.
    ASSERT_TRUE (session.savePreset (oddName.replace ("<", "(").replace (">", ")").replace ("\"", "")).isEmpty());
    automate ("age", 0.01f);
    const auto blob = state();

    // Skips the eight-byte header and the trailing zero that juce::AudioProcessor::copyXmlToBinary
    // writes around the XML text.
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8, (int) blob.getSize() - 9);
    EXPECT_FALSE (text.contains ("&#")) << text;
    // Each element opens with at least one '<', so keeping the count of '<' under 512 also keeps
    // the element count under the older reader's limit.
    EXPECT_LT (text.retainCharacters ("<").length(), 512);

    ParameterValues somewhereElse {};
    // The parameters-only reader must succeed and yield exactly the live sound, which is slot B's
    // current values.
    const auto parametersOnly = vorlune::readStateBlob (blob.getData(), (int) blob.getSize(), somewhereElse);
    ASSERT_TRUE (parametersOnly);
    EXPECT_EQ (*parametersOnly, session.currentValues());

    QelProcessor reopened;
    reopened.setStateInformation (blob.getData(), (int) blob.getSize());
    // The preset name, written without character references, must still come back intact after a
    // restore.
    EXPECT_EQ (reopened.session.originName(), oddName.replace ("<", "(").replace (">", ")").replace ("\"", ""));
}

TEST_F (SessionTest, HostileSessionElementsFallBackToTheProgram)
{
    // Each LOADED element is one the restore has to reject: preset names that give no loadable
    // file, program numbers outside 0 to 39 or not a number, an unknown source, or a program whose
    // PARAM value is not finite or lies outside the range.
    const char* const loadedElements[] {
        "<LOADED source=\"preset\" preset=\"..%2F..%2Fetc%2Fpasswd\"/>",
        "<LOADED source=\"preset\" preset=\"\"/>",
        "<LOADED source=\"program\" program=\"40\"/>",
        "<LOADED source=\"program\" program=\"-1\"/>",
        "<LOADED source=\"program\" program=\"3x\"/>",
        "<LOADED source=\"somewhere\"/>",
        "<LOADED source=\"program\" program=\"3\"><PARAM id=\"smear\" value=\"nan\"/></LOADED>",
        "<LOADED source=\"program\" program=\"3\"><PARAM id=\"grain\" value=\"9999\"/></LOADED>",
    };
    // The same processor takes every blob in turn, so each case must also clear what the previous
    // restore left.
    for (const auto* element : loadedElements)
    {
        SCOPED_TRACE (element);
        // Every case carries a valid root PARAM for smear and an invalid COMPARE, one with an
        // unknown active slot and an empty SLOT. So the parameter values must still load while the
        // origin and compare fall back.
        const auto text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Qel><PARAM id=\"smear\" value=\"0.4\"/>"
                          + juce::String (element)
                          + "<COMPARE active=\"C\"><SLOT/></COMPARE></Qel>";
        juce::MemoryBlock blob;
        // Packs the XML the same way a saved state is packed, so setStateInformation reads it as a
        // real blob.
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (text), blob);
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_FLOAT_EQ (plain ("smear"), 0.4f);
        // When the LOADED element is rejected, the origin becomes whichever program is current,
        // shown unedited and with compare off.
        EXPECT_EQ (session.origin(), vorlune::SoundOrigin::ofProgram (processor.getCurrentProgram()));
        EXPECT_FALSE (session.isEdited());
        EXPECT_FALSE (session.activeSlot());
    }
}
