#pragma once

#include "SavedState.h"

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

namespace vorlune
{
// Why a text cannot name a preset, in a few words ("cannot contain /"), or empty when it
// can: the name must make a file name on every common system.
juce::String presetNameProblem (const juce::String& name);

// A path of preset names below the preset folder, '/'-separated ("Pads/My Pad").
bool isValidPresetPath (const juce::String& path);

// The sound parameters a preset file holds, by layout index, in plain units.
using PresetValues = std::map<int, float>;

struct PresetEntry
{
    juce::String path; // below the folder, without the extension: "Pads/My Pad"
    juce::File file;
};

// The user's presets: one file NAME.vorlune per preset in one folder, whose subfolders
// are categories. Runs on the message thread only.
class PresetLibrary
{
public:
    static constexpr const char* fileExtension = ".vorlune";

    explicit PresetLibrary (juce::File presetFolder) : folder (std::move (presetFolder)) {}

    // The folder of this user: Vorlune/Presets in the application-data folder, or the
    // folder named by VORLUNE_PRESET_FOLDER (read once) for tests and scripts.
    static juce::File defaultFolder();

    const juce::File& getFolder() const noexcept { return folder; }
    void setFolder (const juce::File& newFolder) { folder = newFolder; }

    // Every preset, categories first in each folder, sorted without regard to case.
    std::vector<PresetEntry> list() const;

    juce::File fileFor (const juce::String& path) const;
    bool exists (const juce::String& path) const { return fileFor (path).existsAsFile(); }

    // Each returns the error for the editor's one line, empty on success.
    juce::String save (const juce::String& path, const ParameterValues& values) const;
    juce::String rename (const juce::String& path, const juce::String& newName, juce::String& newPath) const;
    juce::String remove (const juce::String& path) const;

    // The values a preset file holds; the whole file is refused, with the error set, when
    // any part of it is unusable.
    static std::optional<PresetValues> read (const juce::File& file, juce::String& error);

    // The file's text: the saved state's XML for the sound parameters.
    static juce::MemoryBlock encode (const ParameterValues& values);

private:
    juce::File folder;
};
} // namespace vorlune
