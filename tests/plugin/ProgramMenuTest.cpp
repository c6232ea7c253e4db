// The program box's menu, its name entry and keys, and what the box shows, headless.

#include "PluginProcessor.h"
#include "editor/NameEntry.h"
#include "editor/PixelFont.h"
#include "editor/PluginEditor.h"
#include "editor/ProgramMenu.h"

#include <gtest/gtest.h>

namespace
{
// Separator the box puts between the sound's name and the compare slot letter, as the box tests
// expect.
const juce::String kDot = juce::String::charToString (0xb7);

// Members are built in declaration order, so folder is read from scratch and the menu is built
// after the processor, box and entry it refers to.
struct ProgramMenuTest : ::testing::Test
{
    juce::TemporaryFile scratch;
    juce::File folder = scratch.getFile();
    QelProcessor processor;
    ProgramBox box;
    NameEntry entry;
    ProgramMenu menu { processor, processor.session, box, entry };

    void SetUp() override
    {
        // Points the library at the scratch folder before any save, so no test writes into a real
        // presets folder.
        processor.session.library().setFolder (folder);
        box.setBounds (0, 0, 190, 33);
        // Fills the box as a host's combo box would, program k under id k + 1, since id 0 means no
        // selection.
        for (int k = 0; k < processor.getNumPrograms(); ++k)
            box.addItem (processor.getProgramName (k), k + 1);
    }
    // Removes the folder and every preset the test saved into it.
    void TearDown() override { folder.deleteRecursively(); }

    juce::RangedAudioParameter& parameter (const juce::String& id) { return *processor.valueTreeState.getParameter (id); }

    // The path may hold a subfolder, as "Pads/Airy" does; an empty returned message means the save
    // worked.
    void savePreset (const juce::String& path)
    {
        auto library = processor.session.library();
        ASSERT_TRUE (library.save (path, processor.session.currentValues()).isEmpty());
    }

    // Each character goes in as a key press whose text character is itself, as typing delivers it.
    void type (const juce::String& text)
    {
        for (auto c : text)
            entry.keyPressed (juce::KeyPress (c, {}, c));
    }
    // Sends a key with no text character, for navigation, Return, Escape and shortcuts.
    void press (int keyCode, juce::ModifierKeys mods = {}) { entry.keyPressed (juce::KeyPress (keyCode, mods, 0)); }

    // The menu as lines: "#HEADING", "-" for a separator, "text" (with "(off)" when it
    // cannot be chosen), and "name>" followed by a submenu's lines indented.
    static void describe (const juce::PopupMenu& popup, juce::StringArray& lines, const juce::String& indent = {})
    {
        // Recursion adds two spaces per level; a disabled item gets " (off)" and a ticked one "
        // (ticked)", so a disabled Undo reads "Undo (off)".
        for (juce::PopupMenu::MenuItemIterator it (popup); it.next();)
        {
            const auto& item = it.getItem();
            if (item.isSectionHeader)
                lines.add (indent + "#" + item.text);
            else if (item.isSeparator)
                lines.add (indent + "-");
            else if (item.subMenu != nullptr)
            {
                lines.add (indent + item.text + ">");
                describe (*item.subMenu, lines, indent + "  ");
            }
            else
                lines.add (indent + item.text + (item.isEnabled ? "" : " (off)") + (item.isTicked ? " (ticked)" : ""));
        }
    }

    // Builds from a fresh model each call, so the lines show the session as it is at that moment.
    juce::StringArray menuLines()
    {
        juce::StringArray lines;
        describe (buildProgramMenu (menu.currentModel()), lines);
        return lines;
    }
};
} // namespace

// With program 3 current, the lines run: CHILL heading, 20 programs, WEIRD heading at 21, 20 more,
// then USER at 42 = 1 + 20 + 1 + 20. The subfolder comes before loose presets, then separators and
// commands; Rename and Delete are off with no preset loaded, Undo and Redo off with nothing
// changed.
TEST_F (ProgramMenuTest, ProgramsThenUserPresetsThenTheCommands)
{
    savePreset ("beta");
    savePreset ("Alpha");
    savePreset ("Pads/Airy");
    processor.setCurrentProgram (3);
    const auto lines = menuLines();

    EXPECT_EQ (lines[0], "#CHILL");
    EXPECT_EQ (lines[1], "Vorlune");
    EXPECT_EQ (lines[4], processor.getProgramName (3) + " (ticked)");
    EXPECT_EQ (lines[21], "#WEIRD");
    const auto user = lines.indexOf ("#USER");
    EXPECT_EQ (user, 42);
    const juce::StringArray rest { "Pads>", "  Airy", "Alpha", "beta", "-",
                                   juce::String::fromUTF8 ("Save Preset\xe2\x80\xa6"),
                                   juce::String::fromUTF8 ("Rename Preset\xe2\x80\xa6 (off)"),
                                   juce::String::fromUTF8 ("Delete Preset\xe2\x80\xa6 (off)"), "Show Presets Folder", "-",
                                   "Undo (off)", "Redo (off)", "-",
                                   "Compare: switch to B", "Copy A to B", "Copy B to A" };
    // Compares everything after the USER heading at once, so an extra, missing or reordered item
    // fails here.
    EXPECT_EQ (juce::StringArray (lines.begin() + user + 1, lines.size() - user - 1), rest);
}

// A smear gesture is one step and the first switch another; undo takes the switch back, and the
// second switch is a new step that drops that redo. lines is taken then, while slot B is active
// and the folder is empty; two later undos reach the smear step, so Redo names it.
TEST_F (ProgramMenuTest, TheCommandsNameTheStepsAndTheOtherSlot)
{
    auto& smear = parameter ("smear");
    smear.beginChangeGesture();
    smear.setValueNotifyingHost (0.1f);
    smear.endChangeGesture();
    processor.session.switchCompare();
    processor.session.undo();
    processor.session.switchCompare();

    const auto lines = menuLines();
    EXPECT_TRUE (lines.contains ("Undo Switch to B"));
    EXPECT_TRUE (lines.contains ("Redo (off)")) << "a new step drops what was undone";
    processor.session.undo();
    processor.session.undo();
    EXPECT_TRUE (menuLines().contains ("Redo Smear"));
    EXPECT_TRUE (lines.contains ("Compare: switch to A"));
    EXPECT_TRUE (lines.contains ("No presets saved yet (off)"));
}

// Walks the menu with its submenus, maps each item id back through menuChoice with the same model
// and counts actions: every program once, the one saved preset once, each command once, and no
// listed id gives none. Headings and separators have id 0 and are skipped.
TEST_F (ProgramMenuTest, EveryItemLeadsToItsAction)
{
    savePreset ("Solo");
    const auto model = menu.currentModel();
    std::map<MenuAction, int> found;
    std::function<void (const juce::PopupMenu&)> walk = [&] (const juce::PopupMenu& popup) {
        for (juce::PopupMenu::MenuItemIterator it (popup); it.next();)
            if (it.getItem().subMenu != nullptr)
                walk (*it.getItem().subMenu);
            else if (it.getItem().itemID != 0)
                ++found[menuChoice (it.getItem().itemID, model).action];
    };
    walk (buildProgramMenu (model));

    EXPECT_EQ (found[MenuAction::program], processor.getNumPrograms());
    EXPECT_EQ (found[MenuAction::preset], 1);
    for (auto action : { MenuAction::save, MenuAction::rename, MenuAction::remove, MenuAction::showFolder, MenuAction::undo,
                         MenuAction::redo, MenuAction::switchSlots, MenuAction::copyAToB, MenuAction::copyBToA })
        EXPECT_EQ (found[action], 1) << (int) action;
    EXPECT_EQ (found.count (MenuAction::none), 0u);
    EXPECT_EQ (menuChoice (0, model).action, MenuAction::none);
    EXPECT_EQ (menuChoice (10001, model).action, MenuAction::none) << "past the presets listed";
}

// "CON" is refused as a name the system keeps and the entry stays open with that message; three
// Backspaces clear it before the real name.
TEST_F (ProgramMenuTest, SavingAsksForANameAndBeforeReplacing)
{
    menu.run ({ MenuAction::save });
    ASSERT_TRUE (entry.isAsking());
    type ("CON");
    press (juce::KeyPress::returnKey);
    EXPECT_TRUE (entry.isAsking()) << "a refused name keeps the entry open";
    EXPECT_TRUE (entry.getShownText().contains ("system keeps")) << entry.getShownText();

    for (int i = 0; i < 3; ++i)
        press (juce::KeyPress::backspaceKey);
    type ("My Pad");
    press (juce::KeyPress::returnKey);
    EXPECT_FALSE (entry.isVisible());
    EXPECT_TRUE (processor.session.library().exists ("My Pad"));
    // Right after the save the box shows the preset's name with no change marker.
    menu.showCurrentSound (true);
    EXPECT_EQ (box.getText(), "My Pad");

    // The same name again: the question comes first, and Escape keeps the old file.
    parameter ("haze").setValueNotifyingHost (0.9f);
    // The haze edit makes the box add " *" to mark the loaded preset as changed.
    menu.showCurrentSound (false);
    EXPECT_EQ (box.getText(), "My Pad *");
    // The file text is kept to prove that a declined replace leaves the file untouched.
    const auto before = processor.session.library().fileFor ("My Pad").loadFileAsString();
    menu.run ({ MenuAction::save });
    EXPECT_EQ (entry.getText(), "My Pad") << "offered the loaded preset's name";
    press (juce::KeyPress::returnKey);
    EXPECT_TRUE (entry.getShownText().startsWith ("REPLACE My Pad?"));
    press (juce::KeyPress::escapeKey);
    EXPECT_FALSE (entry.isVisible());
    EXPECT_EQ (processor.session.library().fileFor ("My Pad").loadFileAsString(), before);

    // The first Return takes the offered name and the second answers the replace question, so the
    // file is rewritten and the marker goes.
    menu.run ({ MenuAction::save });
    press (juce::KeyPress::returnKey);
    press (juce::KeyPress::returnKey);
    EXPECT_NE (processor.session.library().fileFor ("My Pad").loadFileAsString(), before);
    EXPECT_EQ (box.getText(), "My Pad");
}

// Escape during naming writes nothing, so the library still lists no preset.
TEST_F (ProgramMenuTest, EscapeLeavesEverythingAsItWas)
{
    menu.run ({ MenuAction::save });
    type ("Never");
    press (juce::KeyPress::escapeKey);
    EXPECT_FALSE (entry.isVisible());
    EXPECT_TRUE (processor.session.library().list().empty());
}

// Cursor trace: "Pd", Left, "a" gives "Pad"; Home, "My " gives "My Pad"; End, Backspace, "d" keeps
// "My Pad"; Home, Delete, "m" gives "my Pad". Then 200 more characters stop at maxNameLength, and
// Ctrl+Z goes to the entry rather than undoing.
TEST_F (ProgramMenuTest, TheEntryEditsLikeATextField)
{
    menu.run ({ MenuAction::save });
    type ("Pd");
    press (juce::KeyPress::leftKey);
    type ("a");
    press (juce::KeyPress::homeKey);
    type ("My ");
    press (juce::KeyPress::endKey);
    press (juce::KeyPress::backspaceKey);
    type ("d");
    press (juce::KeyPress::homeKey);
    press (juce::KeyPress::deleteKey);
    type ("m");
    EXPECT_EQ (entry.getText(), "my Pad");
    type (juce::String::repeatedString ("x", 200));
    EXPECT_EQ (entry.getText().length(), NameEntry::maxNameLength);
    entry.keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0));
    EXPECT_TRUE (entry.isAsking()) << "keys belong to the entry while it is open";
    press (juce::KeyPress::escapeKey);
}

// The callback returns an empty String whatever the name. Ctrl+A selects the whole name, so typing
// replaces it and Backspace empties it; with "ab" selected, Left drops the selection and leaves
// the cursor at its start, so "x" lands in front, giving "xab".
TEST_F (ProgramMenuTest, CtrlASelectsTheOfferedNameSoTypingReplacesIt)
{
    const auto selectAll = [this] { press ('a', juce::ModifierKeys::commandModifier); };
    entry.askForName ("SAVE PRESET AS", "Warm Pad", [] (const juce::String&) { return juce::String(); });
    selectAll();
    EXPECT_TRUE (entry.isTextSelected());
    type ("Velvet");
    EXPECT_EQ (entry.getText(), "Velvet");
    selectAll();
    press (juce::KeyPress::backspaceKey);
    EXPECT_EQ (entry.getText(), "");
    type ("ab");
    selectAll();
    press (juce::KeyPress::leftKey);
    EXPECT_FALSE (entry.isTextSelected()) << "an arrow ends the selection at its side";
    type ("x");
    EXPECT_EQ (entry.getText(), "xab");
    press (juce::KeyPress::escapeKey);
}

// Rename offers the loaded preset's name; after the new name the file exists only under "New" and
// the box follows. Delete asks with the name and Return removes the file.
TEST_F (ProgramMenuTest, RenameAndDeleteActOnTheLoadedPreset)
{
    savePreset ("Old");
    ASSERT_TRUE (processor.session.loadPreset ({ "Old", processor.session.library().fileFor ("Old") }).isEmpty());
    menu.run ({ MenuAction::rename });
    EXPECT_EQ (entry.getText(), "Old");
    for (int i = 0; i < 3; ++i)
        press (juce::KeyPress::backspaceKey);
    type ("New");
    press (juce::KeyPress::returnKey);
    EXPECT_TRUE (processor.session.library().exists ("New"));
    EXPECT_FALSE (processor.session.library().exists ("Old"));
    EXPECT_EQ (box.getText(), "New");

    menu.run ({ MenuAction::remove });
    EXPECT_TRUE (entry.getShownText().startsWith ("DELETE New?"));
    press (juce::KeyPress::returnKey);
    EXPECT_FALSE (processor.session.library().exists ("New"));
}

TEST_F (ProgramMenuTest, AnUnreadablePresetGivesOneLineAndChangesNothing)
{
    folder.createDirectory();
    // The text stops mid-tag, so it cannot be read as a whole document.
    folder.getChildFile ("Broken.vorlune").replaceWithText ("<Qel><PARAM id=\"smear\" value=\"0.2\"");
    const auto before = processor.session.currentValues();
    // The entry shows one notice starting with the file's name without asking, and neither the
    // values nor the box change.
    menu.run ({ MenuAction::preset, 0 });
    EXPECT_TRUE (entry.isVisible());
    EXPECT_FALSE (entry.isAsking());
    EXPECT_TRUE (entry.getShownText().startsWith ("Broken.vorlune ")) << entry.getShownText();
    EXPECT_EQ (processor.session.currentValues(), before);
    EXPECT_EQ (box.getText(), "Vorlune");
}

// Program 1 shows its name and box id 2, the k + 1 id from SetUp. Switching slots appends the slot
// letter, an edit puts the marker before it, and switching back shows slot A.
TEST_F (ProgramMenuTest, TheBoxShowsTheSoundItsMarkerAndTheSlot)
{
    processor.setCurrentProgram (1);
    menu.showCurrentSound (true);
    EXPECT_EQ (box.getText(), "Cumulus");
    EXPECT_EQ (box.getSelectedId(), 2);

    menu.run ({ MenuAction::switchSlots });
    EXPECT_EQ (box.getText(), "Cumulus " + kDot + " B");
    parameter ("blur").setValueNotifyingHost (0.99f);
    menu.showCurrentSound (false);
    EXPECT_EQ (box.getText(), "Cumulus * " + kDot + " B");
    menu.run ({ MenuAction::switchSlots });
    EXPECT_EQ (box.getText(), "Cumulus " + kDot + " A");

    // A long name is cut short to fit, keeping the marker and the slot.
    const auto longName = juce::String::repeatedString ("Wide ", 20).trimEnd();
    // Shortened to a 152-pixel width while keeping the marker and slot at the end, with ".." where
    // the name was cut; the width is measured at the font's scale of 2.
    const auto shown = programBoxText (longName, true, 'B', 152.0f);
    EXPECT_TRUE (shown.endsWith (".. * " + kDot + " B")) << shown;
    EXPECT_LE (pixelTextWidth (shown, 2.0f), 152.0f) << "at the font's normal size";
}

TEST (ProgramMenuKeys, UndoAndRedoKeys)
{
    const auto command = juce::ModifierKeys::commandModifier, shift = juce::ModifierKeys::shiftModifier,
               alt = juce::ModifierKeys::altModifier;
    // Command+Z undoes in either letter case; Command+Shift+Z and Command+Y redo; Shift with Y, no
    // modifier, an added Alt or another letter give none.
    const std::tuple<int, int, MenuAction> cases[] {
        { 'z', command, MenuAction::undo },        { 'Z', command, MenuAction::undo },
        { 'z', command | shift, MenuAction::redo }, { 'y', command, MenuAction::redo },
        { 'y', command | shift, MenuAction::none }, { 'z', 0, MenuAction::none },
        { 'z', command | alt, MenuAction::none },   { 'x', command, MenuAction::none },
    };
    for (const auto& [code, mods, action] : cases)
        EXPECT_EQ (undoKeyAction (juce::KeyPress (code, juce::ModifierKeys (mods), 0)), action) << code << " " << mods;
}

namespace
{
// Finds the entry among the editor's direct children; throwing instead of returning null stops the
// test rather than letting it use a missing entry.
NameEntry& entryOf (QelEditor& editor)
{
    for (auto* child : editor.getChildren())
        if (auto* entry = dynamic_cast<NameEntry*> (child))
            return *entry;
    throw std::logic_error ("the editor has no name entry");
}
} // namespace

// Hosts hand keys to the editor itself rather than to the part that has the focus; the
// entry takes them while it asks, and closes as Escape would when the sound or the zoom changes.
TEST (EditorKeys, TheOpenEntryTakesTheEditorsKeysAndClosesAtAProgramOrZoomChange)
{
    QelProcessor processor;
    QelEditor editor (processor);
    auto& entry = entryOf (editor);
    const auto ask = [&] { entry.askForName ("SAVE PRESET AS", {}, [] (const juce::String&) { return juce::String(); }); };

    // While the entry asks, the editor passes both a typed letter and Ctrl+Z to it: the text
    // becomes "v" and no undo happens.
    ask();
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress ('v', {}, 'v')));
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_EQ (entry.getText(), "v");
    EXPECT_TRUE (entry.isAsking()) << "Ctrl+Z is the entry's while it asks, not an undo";

    processor.setCurrentProgram (3);
    // The program change is seen at the editor's tick, which closes the entry.
    editor.tick (juce::Time::getMillisecondCounterHiRes());
    EXPECT_FALSE (entry.isVisible()) << "a program change closes the entry";

    ask();
    editor.getZoom().setZoomPercent (150);
    EXPECT_FALSE (entry.isVisible()) << "a zoom step closes the entry";

    // A notice appears in the same entry without asking, and a later tick does not close it.
    editor.showNotice ("No audio device could be opened");
    EXPECT_TRUE (entry.isVisible());
    EXPECT_FALSE (entry.isAsking());
    editor.tick (juce::Time::getMillisecondCounterHiRes());
    EXPECT_TRUE (entry.isVisible()) << "a notice stays until the user answers it";
}

// The undo history belongs to the processor's session, not to the editor: a change made under one
// editor is undone and redone by Ctrl+Z and Ctrl+Y in a new editor. A key the editor does not
// handle returns false, leaving it to the host.
TEST (EditorKeys, CtrlZInTheEditorUndoesAndTheHistoryOutlivesIt)
{
    QelProcessor processor;
    auto& grain = *processor.valueTreeState.getParameter ("grain");
    const auto before = grain.getValue();
    {
        QelEditor editor (processor);
        EXPECT_TRUE (editor.getWantsKeyboardFocus());
        grain.beginChangeGesture();
        grain.setValueNotifyingHost (0.9f);
        grain.endChangeGesture();
    }
    QelEditor reopened (processor);
    EXPECT_TRUE (reopened.keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_EQ (grain.getValue(), before);
    EXPECT_TRUE (reopened.keyPressed (juce::KeyPress ('y', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_FLOAT_EQ (grain.getValue(), 0.9f);
    EXPECT_FALSE (reopened.keyPressed (juce::KeyPress ('q', {}, 'q')));
}
