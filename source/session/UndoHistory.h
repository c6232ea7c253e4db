#pragma once

#include "SoundSlots.h"

#include <deque>
#include <vector>

namespace vorlune
{
// One parameter that a step moved, in plain units.
struct ParameterChange
{
    int index;
    float before, after;
};

// What names the sound and holds the A/B slots; steps that load or compare sounds
// change it along with the parameters.
struct SessionContext
{
    SoundContext sound;
    CompareSlots compare;

    bool operator== (const SessionContext&) const = default;
};

// One user action in the editor: a drag, a typed value, a click, a load, an A/B switch.
struct UndoStep
{
    juce::String name; // "Smear", "Load Cumulus", "Switch to B"
    std::vector<ParameterChange> changes;
    std::optional<SessionContext> contextBefore, contextAfter;
};

// The user's steps, oldest first, with a cursor between those done and those undone.
class UndoHistory
{
public:
    static constexpr size_t capacity = 200;

    // Adds a step after the done ones, dropping the undone ones and, past the capacity,
    // the oldest.
    void push (UndoStep step);
    void clear();

    const UndoStep* nextUndo() const;
    const UndoStep* nextRedo() const;

    // Moves the cursor over the step that is to be undone or redone and returns it.
    const UndoStep* undo();
    const UndoStep* redo();

    size_t size() const noexcept { return steps.size(); }

private:
    std::deque<UndoStep> steps;
    size_t done = 0;
};
} // namespace vorlune
