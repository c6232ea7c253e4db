#pragma once

#include "PresetLibrary.h"
#include "SoundSlots.h"
#include "UndoHistory.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <bitset>

namespace vorlune
{
// The user's work with sounds, kept by the processor so that it outlives any editor: what
// was loaded and whether it has been edited since, the A/B slots, the undo history and the
// preset library. The editor's actions come here; what the host does (automation, program
// changes, state restores) is followed but never recorded.
//
// Every call but writeState and stateRestored comes from the message thread; the two
// state calls may come from the host's thread and share the lock.
class SoundSession : private juce::AudioProcessorParameter::Listener
{
public:
    SoundSession (juce::AudioProcessor& processor, juce::File presetFolder);
    ~SoundSession() override;

    static constexpr const char* unnamedSoundName = "Unnamed";

    SoundOrigin origin() const;
    // The origin's name: the program's, the preset's without its category, or unnamedSoundName.
    juce::String originName() const;
    bool isEdited() const;
    // The active slot's letter once A/B compare is in use.
    std::optional<char> activeSlot() const;

    // The editor's actions; each is one undo step. The preset ones return the error for
    // the editor's one line, empty on success; a failure changes nothing.
    void loadProgram (int index);
    juce::String loadPreset (const PresetEntry& preset);
    juce::String savePreset (const juce::String& path);
    juce::String renamePreset (const juce::String& newName);
    juce::String deletePreset();
    void switchCompare();
    void copySlot (CompareSlots::Slot from);

    bool undo();
    bool redo();
    // The name of the step that undo or redo would take back or redo; empty when none.
    juce::String undoName() const;
    juce::String redoName() const;

    PresetLibrary& library() noexcept { return presets; }

    // Followed, not recorded: a program selected by anyone, the host included.
    void programSelected (int index);

    // The saved state's part of the session, and its restore after the parameters.
    void writeState (juce::XmlElement& root) const;
    void stateRestored (const juce::XmlElement& root, int currentProgram);

    // All plain parameter values now.
    ParameterValues currentValues() const;

private:
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    SessionContext context() const;
    void restore (const SessionContext& saved);
    // Moves each listed parameter inside a gesture of its own, so hosts record it.
    void apply (const std::vector<ParameterChange>& changes, bool forward);
    void setSound (const ParameterValues& target);
    void record (const juce::String& name, const ParameterValues& before, std::optional<SessionContext> contextBefore);
    bool step (bool forward);

    juce::AudioProcessor& processor;
    std::vector<juce::RangedAudioParameter*> parameters;
    PresetLibrary presets;

    juce::CriticalSection lock;
    SoundContext sound;
    CompareSlots compare;
    UndoHistory history;

    // A gesture group from the editor: the values before it and the parameters it moved.
    int openGestures = 0;
    ParameterValues gestureBefore {};
    std::bitset<kNumParameters> gestureTouched;
    // Set while the session moves parameters itself.
    bool applying = false;

    JUCE_DECLARE_NON_COPYABLE (SoundSession)
};
} // namespace vorlune
