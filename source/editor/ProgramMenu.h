#pragma once

#include "NameEntry.h"
#include "session/PresetLibrary.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vorlune
{
class SoundSession;
}

// The program box: a combo box that lists the factory programs and opens the program
// menu instead of its own list.
class ProgramBox : public juce::ComboBox
{
public:
    std::function<void()> onShowMenu;

    void showPopup() override;
};

// What the program menu offers, gathered on the message thread when it opens.
struct ProgramMenuModel
{
    juce::StringArray programNames;
    int tickedProgram = -1;
    std::vector<vorlune::PresetEntry> presets;
    juce::String tickedPreset;
    juce::String undoName, redoName;
    char activeSlot = 'A';
};

enum class MenuAction { none, program, preset, save, rename, remove, showFolder, undo, redo, switchSlots, copyAToB, copyBToA };

struct MenuChoice
{
    MenuAction action = MenuAction::none;
    int index = 0; // the program or the entry of `presets`
};

// The factory programs under CHILL and WEIRD (item ID = program + 1, as in the box), the
// user's presets under USER with their categories as submenus, then the preset, undo
// and A/B commands.
juce::PopupMenu buildProgramMenu (const ProgramMenuModel& model);
MenuChoice menuChoice (int itemId, const ProgramMenuModel& model);

// Ctrl+Z undoes; Ctrl+Shift+Z and Ctrl+Y redo (Cmd on a Mac).
MenuAction undoKeyAction (const juce::KeyPress& key);

// "Cumulus", "My Pad *", "Cumulus · B": the name cut short where the whole does not fit
// the width at the pixel font's normal size.
juce::String programBoxText (const juce::String& name, bool edited, std::optional<char> activeSlot, float width);

// Shows the session in the program box and carries out the program menu's commands, with
// the name entry for names, questions and errors.
class ProgramMenu
{
public:
    ProgramMenu (juce::AudioProcessor& processor, vorlune::SoundSession& session, ProgramBox& box, NameEntry& entry);

    ProgramMenuModel currentModel() const;
    void showMenu();
    void run (MenuChoice choice);
    // The undo and redo keys; false for any other key.
    bool keyPressed (const juce::KeyPress& key);

    // Brings the box's text in step with the session. A choice the box shows but has not
    // delivered yet stays, unless the program has changed since.
    void showCurrentSound (bool programChanged);

private:
    void askForPresetName();
    void save (const juce::String& path);
    void askForNewName();
    void askToDelete();
    void showFolder();
    void report (const juce::String& error);

    juce::AudioProcessor& processor;
    vorlune::SoundSession& session;
    ProgramBox& box;
    NameEntry& entry;
    juce::String shownText;
};
