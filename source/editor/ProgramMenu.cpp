/*
 * Builds the program box's popup menu from a snapshot of the processor's programs, the saved
 * presets, the undo and redo names and the compare slot, then maps the chosen item id back to an
 * action and runs it on the session. The ProgramMenu constructor points the box's onShowMenu at
 * showMenu, so opening the box shows this menu instead of the combo's own list. Saving, renaming
 * and deleting go through the name entry, whose callbacks do the work later. After an action,
 * showCurrentSound rewrites the box text from the session's origin, shortened to fit the box.
 */
#include "ProgramMenu.h"

#include "FactoryPresets.h"
#include "PixelFont.h"
#include "session/SoundSession.h"

namespace
{
// Presets take ids from this base plus their index in the model's list, programs take 1 up to
// their count, and commands take the fixed ids below, so menuChoice can tell them apart by range.
constexpr int kPresetIdBase = 10000;

// The commands below the presets, in menu order; a separator before each group.
struct CommandItem
{
    MenuAction action;
    int itemId;
    bool startsGroup;
};

// The ids step by hundreds per group: preset file commands, then undo and redo, then the compare
// slots.
constexpr CommandItem kCommands[] {
    { MenuAction::save, 1001, true },         { MenuAction::rename, 1002, false },
    { MenuAction::remove, 1003, false },      { MenuAction::showFolder, 1004, false },
    { MenuAction::undo, 1101, true },         { MenuAction::redo, 1102, false },
    { MenuAction::switchSlots, 1201, true },  { MenuAction::copyAToB, 1202, false },
    { MenuAction::copyBToA, 1203, false },
};

const juce::juce_wchar kMiddleDot = 0xb7;
// The box's text stays at the pixel font's normal size; a long name is cut instead.
constexpr float kBoxTextPixels = 2.0f;

// Appends the single ellipsis character U+2026, not three dots.
juce::String ellipsised (const char* text) { return juce::String (text) + juce::String::charToString (0x2026); }

// A command's text and whether it can be chosen now.
std::pair<juce::String, bool> commandText (MenuAction action, const ProgramMenuModel& model)
{
    // Rename and delete apply only to a loaded preset, which the model marks with a non-empty
    // ticked preset path.
    const auto presetLoaded = model.tickedPreset.isNotEmpty();
    const auto other = model.activeSlot == 'A' ? 'B' : 'A';
    switch (action)
    {
        case MenuAction::save: return { ellipsised ("Save Preset"), true };
        case MenuAction::rename: return { ellipsised ("Rename Preset"), presetLoaded };
        case MenuAction::remove: return { ellipsised ("Delete Preset"), presetLoaded };
        case MenuAction::showFolder: return { "Show Presets Folder", true };
        // With no undo name the text would end in a space; trimEnd leaves a plain "Undo", shown
        // disabled.
        case MenuAction::undo: return { ("Undo " + model.undoName).trimEnd(), model.undoName.isNotEmpty() };
        case MenuAction::redo: return { ("Redo " + model.redoName).trimEnd(), model.redoName.isNotEmpty() };
        case MenuAction::switchSlots: return { juce::String ("Compare: switch to ") + other, true };
        case MenuAction::copyAToB: return { "Copy A to B", true };
        case MenuAction::copyBToA: return { "Copy B to A", true };
        // These actions are not commands, so they get empty text and false.
        case MenuAction::none:
        case MenuAction::program:
        case MenuAction::preset: break;
    }
    return {};
}

// The presets of one folder: its categories first, then its own presets.
struct PresetFolder
{
    std::vector<std::pair<juce::String, PresetFolder>> categories;
    std::vector<std::pair<juce::String, int>> presets;

    // Searches linearly and adds a category on first use, so categories keep the order in which
    // the presets first name them.
    PresetFolder& category (const juce::String& name)
    {
        for (auto& [existing, folder] : categories)
            if (existing == name)
                return folder;
        return categories.emplace_back (name, PresetFolder {}).second;
    }

    // Each category becomes a submenu filled recursively; a preset is ticked when its path equals
    // the model's ticked preset.
    void addTo (juce::PopupMenu& menu, const ProgramMenuModel& model) const
    {
        for (const auto& [name, folder] : categories)
        {
            juce::PopupMenu sub;
            folder.addTo (sub, model);
            menu.addSubMenu (name, sub);
        }
        for (const auto& [name, index] : presets)
            menu.addItem (kPresetIdBase + index, name, true, model.presets[(size_t) index].path == model.tickedPreset);
    }
};
} // namespace

// Without an onShowMenu handler the box falls back to the plain combo list.
void ProgramBox::showPopup()
{
    if (onShowMenu)
        onShowMenu();
    else
        juce::ComboBox::showPopup();
}

juce::PopupMenu buildProgramMenu (const ProgramMenuModel& model)
{
    juce::PopupMenu menu;
    for (int k = 0; k < model.programNames.size(); ++k)
    {
        const auto weird = vorlune::isWeirdProgram (k);
        // A header goes before the first program and wherever isWeirdProgram changes between
        // neighbours: if programs 0 to 3 are chill and 4 to 7 weird, headers go before 0 and 4. An
        // unnamed program gets no item but keeps its id of k + 1.
        if (k == 0 || weird != vorlune::isWeirdProgram (k - 1))
            menu.addSectionHeader (weird ? "WEIRD" : "CHILL");
        if (model.programNames[k].isNotEmpty())
            menu.addItem (k + 1, model.programNames[k], true, k == model.tickedProgram);
    }

    menu.addSectionHeader ("USER");
    PresetFolder top;
    for (int i = 0; i < (int) model.presets.size(); ++i)
    {
        juce::StringArray parts;
        // A path such as "Pads/Soft/Glass" splits into the categories Pads and Soft with the
        // preset "Glass" inside them; the last part is always the preset's name.
        parts.addTokens (model.presets[(size_t) i].path, "/", "");
        auto* folder = &top;
        for (int p = 0; p < parts.size() - 1; ++p)
            folder = &folder->category (parts[p]);
        folder->presets.emplace_back (parts[parts.size() - 1], i);
    }
    if (model.presets.empty())
        menu.addItem ("No presets saved yet", false, false, nullptr);
    top.addTo (menu, model);

    for (const auto& command : kCommands)
    {
        if (command.startsGroup)
            menu.addSeparator();
        const auto [text, enabled] = commandText (command.action, model);
        menu.addItem (command.itemId, text, enabled);
    }
    return menu;
}

MenuChoice menuChoice (int itemId, const ProgramMenuModel& model)
{
    // The ranges mirror buildProgramMenu; an id that matches none of them, such as 0 when the menu
    // is dismissed, yields the default MenuChoice.
    if (itemId >= 1 && itemId <= model.programNames.size())
        return { MenuAction::program, itemId - 1 };
    if (itemId >= kPresetIdBase && itemId - kPresetIdBase < (int) model.presets.size())
        return { MenuAction::preset, itemId - kPresetIdBase };
    for (const auto& command : kCommands)
        if (command.itemId == itemId)
            return { command.action, 0 };
    return {};
}

MenuAction undoKeyAction (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (! mods.isCommandDown() || mods.isAltDown())
        return MenuAction::none;
    // The key code is upper-cased so that Z and z both match. Command with Z undoes, with Shift
    // and Z redoes, and with Y but without Shift redoes; Alt disables all of them.
    const auto letter = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode());
    if (letter == 'Z')
        return mods.isShiftDown() ? MenuAction::redo : MenuAction::undo;
    if (letter == 'Y' && ! mods.isShiftDown())
        return MenuAction::redo;
    return MenuAction::none;
}

juce::String programBoxText (const juce::String& name, bool edited, std::optional<char> activeSlot, float width)
{
    // Example: an edited sound in slot A gets the suffix " * · A".
    juce::String suffix = edited ? " *" : "";
    if (activeSlot)
        suffix << " " << juce::String::charToString (kMiddleDot) << " " << juce::String::charToString ((juce::juce_wchar) *activeSlot);
    if (pixelTextWidth (name + suffix, kBoxTextPixels) <= width)
        return name + suffix;
    auto shortened = name;
    // Drops one character at a time until name, ".." and suffix fit; e.g. "Glass Pad" may become
    // "Glass P.. *". If even an empty name is too wide, the result is ".." and the suffix.
    while (shortened.isNotEmpty() && pixelTextWidth (shortened + ".." + suffix, kBoxTextPixels) > width)
        shortened = shortened.dropLastCharacters (1);
    // trimEnd keeps a cut that ends at a space from showing "Glass .."; the suffix is never
    // shortened.
    return shortened.trimEnd() + ".." + suffix;
}

ProgramMenu::ProgramMenu (juce::AudioProcessor& p, vorlune::SoundSession& s, ProgramBox& b, NameEntry& e)
    : processor (p), session (s), box (b), entry (e)
{
    box.onShowMenu = [this] { showMenu(); };
}

ProgramMenuModel ProgramMenu::currentModel() const
{
    ProgramMenuModel model;
    for (int k = 0; k < processor.getNumPrograms(); ++k)
        model.programNames.add (processor.getProgramName (k));
    const auto origin = session.origin();
    // Exactly one of program and preset is ticked, chosen by whether the origin is a preset.
    model.tickedProgram = origin.isPreset() ? -1 : origin.program;
    model.tickedPreset = origin.isPreset() ? origin.preset : juce::String();
    model.presets = session.library().list();
    model.undoName = session.undoName();
    model.redoName = session.redoName();
    // When the session reports no active slot, the model uses 'A', so the switch command offers B.
    model.activeSlot = session.activeSlot().value_or ('A');
    return model;
}

void ProgramMenu::showMenu()
{
    const auto model = currentModel();
    buildProgramMenu (model).showMenuAsync (
        juce::PopupMenu::Options().withTargetComponent (&box).withMinimumWidth (box.getWidth()),
        [this, safeBox = juce::Component::SafePointer<ProgramBox> (&box), model] (int result) {
            if (safeBox == nullptr)
                return;
            safeBox->hidePopup();
            run (menuChoice (result, model));
        });
}

void ProgramMenu::run (MenuChoice choice)
{
    switch (choice.action)
    {
        case MenuAction::none: return;
        case MenuAction::program:
            session.loadProgram (choice.index);
            // Tells the host that the program changed so its display follows.
            processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withProgramChanged (true));
            break;
        case MenuAction::preset:
        {
            // The preset list is read again, and an index beyond the current list reports "that
            // preset is gone" instead of loading.
            const auto presets = currentModel().presets;
            report (choice.index < (int) presets.size() ? session.loadPreset (presets[(size_t) choice.index])
                                                        : juce::String ("that preset is gone"));
            break;
        }
        case MenuAction::save: askForPresetName(); break;
        case MenuAction::rename: askForNewName(); break;
        case MenuAction::remove: askToDelete(); break;
        case MenuAction::showFolder: showFolder(); break;
        case MenuAction::undo: session.undo(); break;
        case MenuAction::redo: session.redo(); break;
        case MenuAction::switchSlots: session.switchCompare(); break;
        case MenuAction::copyAToB: session.copySlot (vorlune::CompareSlots::a); break;
        case MenuAction::copyBToA: session.copySlot (vorlune::CompareSlots::b); break;
    }
    // Runs after every action but none; the save, rename and delete cases have only opened the
    // name entry by this point.
    showCurrentSound (true);
}

bool ProgramMenu::keyPressed (const juce::KeyPress& key)
{
    const auto action = undoKeyAction (key);
    // Only undo and redo keys are consumed, so the caller can pass any other key on.
    if (action == MenuAction::none)
        return false;
    run ({ action, 0 });
    return true;
}

void ProgramMenu::report (const juce::String& error)
{
    // Session calls return an empty string on success, so only errors reach the entry.
    if (error.isNotEmpty())
        entry.showLine (error);
}

void ProgramMenu::askForPresetName()
{
    const auto origin = session.origin();
    // The entry is prefilled with the loaded preset's name, or left empty. The callback returns
    // text starting "The name" for a name that presetNameProblem rejects, and an empty string once
    // it has saved or asked to confirm.
    entry.askForName ("SAVE PRESET AS", origin.isPreset() ? origin.presetName() : juce::String(), [this] (const juce::String& name) {
        if (const auto problem = vorlune::presetNameProblem (name); problem.isNotEmpty())
            return "The name " + problem;
        // The loaded preset is saved where it is, in its category; any other name at the top.
        const auto loaded = session.origin();
        // Example: with "Pads/Glass" loaded, saving as "Glass" writes "Pads/Glass", while "Glass
        // 2" writes "Glass 2" at the top.
        const auto path = loaded.isPreset() && loaded.presetName() == name ? loaded.preset : name;
        // An existing path is written only after the user confirms the replacement.
        if (session.library().exists (path))
            entry.askToConfirm ("REPLACE " + name + "?", [this, path] { save (path); });
        else
            save (path);
        return juce::String();
    });
}

void ProgramMenu::save (const juce::String& path)
{
    report (session.savePreset (path));
    showCurrentSound (true);
}

void ProgramMenu::askForNewName()
{
    entry.askForName ("RENAME PRESET TO", session.origin().presetName(), [this] (const juce::String& name) {
        const auto error = session.renamePreset (name);
        showCurrentSound (true);
        return error;
    });
}

void ProgramMenu::askToDelete()
{
    entry.askToConfirm ("DELETE " + session.origin().presetName() + "?", [this] { report (session.deletePreset()); });
}

void ProgramMenu::showFolder()
{
    const auto folder = session.library().getFolder();
    // A missing folder is created first; a failure to create it or to open it reports the full
    // path.
    if (! folder.isDirectory() && folder.createDirectory().failed())
        report ("cannot create " + folder.getFullPathName());
    else if (! folder.startAsProcess())
        report ("cannot open " + folder.getFullPathName());
}

void ProgramMenu::showCurrentSound (bool programChanged)
{
    // Without a program change, the box is updated only while it still shows the text this method
    // last wrote, so text placed there by anything else stays.
    if (! programChanged && box.getText() != shownText)
        return;

    float width = (float) box.getWidth();
    // The combo's label child is narrower than the box, so its width, when present, is the width
    // the text must fit.
    for (auto* child : box.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            width = (float) label->getWidth();

    const auto text = programBoxText (session.originName(), session.isEdited(), session.activeSlot(), width);
    // setText runs only on a change and without notification, so the combo's change handling is
    // not triggered.
    if (text != box.getText())
        box.setText (text, juce::dontSendNotification);
    shownText = box.getText();
}
