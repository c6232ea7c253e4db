/*
 * Tracks where the current sound came from (a program, a preset or nothing named), the A/B compare
 * slots and an undo history, on top of the processor's parameters. Edits made in the editor arrive
 * as gesture callbacks and become undo steps. Program and preset loads and compare switches each
 * record one step that also carries the session context from before and after. The session's own
 * parameter changes go through `apply`, which sets `applying` so that the gesture callbacks ignore
 * them. `lock` guards `sound`, `compare` and `history`; parameter values are read before it is
 * taken.
 */
#include "SoundSession.h"

namespace vorlune
{
namespace
{
// A hold of the tape stop is a moment of playing, not an edit to take back.
constexpr int kTapeStop = parameterIndex ("tapeStop");
} // namespace

// Each processor parameter is cast to `RangedAudioParameter` and kept at its layout index, since
// changes and values use that index. The session listens to every parameter, and the starting
// origin is program 0 with the current values.
SoundSession::SoundSession (juce::AudioProcessor& p, juce::File presetFolder)
    : processor (p), presets (std::move (presetFolder))
{
    for (auto* parameter : processor.getParameters())
    {
        parameters.push_back (dynamic_cast<juce::RangedAudioParameter*> (parameter));
        parameter->addListener (this);
    }
    jassert (parameters.size() == static_cast<size_t> (kNumParameters));
    sound = { SoundOrigin::ofProgram (0), currentValues() };
}

// Removes the listener from every parameter it was added to, so no callback reaches a destroyed
// session.
SoundSession::~SoundSession()
{
    for (auto* parameter : processor.getParameters())
        parameter->removeListener (this);
}

// One plain value per parameter, in the same order as `parameters`.
ParameterValues SoundSession::currentValues() const
{
    ParameterValues values {};
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = plainValue (*parameters[i]);
    return values;
}

SoundOrigin SoundSession::origin() const
{
    const juce::ScopedLock locked (lock);
    return sound.origin;
}

juce::String SoundSession::originName() const
{
    const auto current = origin();
    switch (current.kind)
    {
        case SoundOrigin::Kind::preset: return current.presetName();
        case SoundOrigin::Kind::program: return processor.getProgramName (current.program);
        case SoundOrigin::Kind::unnamed: break;
    }
    return unnamedSoundName;
}

// Values are read before the lock is taken, as in every other method here.
bool SoundSession::isEdited() const
{
    const auto values = currentValues();
    const juce::ScopedLock locked (lock);
    return sound.isEdited (values);
}

std::optional<char> SoundSession::activeSlot() const
{
    const juce::ScopedLock locked (lock);
    // There is no slot letter while the compare slots are not in use.
    if (! compare.isInUse())
        return {};
    return CompareSlots::letter (compare.active());
}

SessionContext SoundSession::context() const
{
    const juce::ScopedLock locked (lock);
    return { sound, compare };
}

void SoundSession::restore (const SessionContext& saved)
{
    const juce::ScopedLock locked (lock);
    sound = saved.sound;
    compare = saved.compare;
}

// `forward` picks each change's `after` value, and undo uses `before`. Each change is wrapped in a
// begin and end gesture so the host sees an edit. `applying` stays true for the whole loop, and
// the setter puts back its previous value at the end.
void SoundSession::apply (const std::vector<ParameterChange>& changes, bool forward)
{
    const juce::ScopedValueSetter<bool> ownChanges (applying, true);
    for (const auto& change : changes)
    {
        auto& parameter = *parameters[static_cast<size_t> (change.index)];
        parameter.beginChangeGesture();
        setPlainValueExactly (parameter, forward ? change.after : change.before);
        parameter.endChangeGesture();
    }
}

// Only sound parameters whose value differs from the target become changes, so every other
// parameter keeps its value and unchanged ones send no gesture.
void SoundSession::setSound (const ParameterValues& target)
{
    const auto now = currentValues();
    std::vector<ParameterChange> changes;
    for (int i = 0; i < kNumParameters; ++i)
        if (isSoundParameter (kParameters[i].id) && ! juce::exactlyEqual (now[(size_t) i], target[(size_t) i]))
            changes.push_back ({ i, now[(size_t) i], target[(size_t) i] });
    apply (changes, true);
}

// The step's changes are the differences between `before` and the values now, leaving out the tape
// stop. The context after is taken only when a context before was given. A step with no changes
// and no context change is dropped.
void SoundSession::record (const juce::String& name, const ParameterValues& before, std::optional<SessionContext> contextBefore)
{
    const auto after = currentValues();
    UndoStep step { name, {}, std::move (contextBefore), {} };
    for (int i = 0; i < kNumParameters; ++i)
        if (i != kTapeStop && ! juce::exactlyEqual (before[(size_t) i], after[(size_t) i]))
            step.changes.push_back ({ i, before[(size_t) i], after[(size_t) i] });
    if (step.contextBefore)
        step.contextAfter = context();
    // Two missing contexts compare equal, so a gesture that moved nothing records nothing.
    if (step.changes.empty() && step.contextBefore == step.contextAfter)
        return;

    const juce::ScopedLock locked (lock);
    history.push (std::move (step));
}

void SoundSession::parameterGestureChanged (int index, bool starting)
{
    // Ignores the session's own changes, indices outside the layout, and the tape stop.
    if (applying || index < 0 || index >= kNumParameters || index == kTapeStop)
        return;

    if (starting)
    {
        // The snapshot is taken only when the first of several overlapping gestures opens. Every
        // gesture that opens marks its own parameter as touched.
        if (openGestures++ == 0)
        {
            gestureBefore = currentValues();
            gestureTouched.reset();
        }
        gestureTouched.set (static_cast<size_t> (index));
        return;
    }

    // An end with no open gesture is ignored. With two knobs held, the first end only lowers the
    // count and the second records one step for both.
    if (openGestures == 0 || --openGestures > 0)
        return;

    // Only what the editor moved: automation of other parameters during a drag is the host's.
    auto before = currentValues();
    juce::String name;
    for (int i = 0; i < kNumParameters; ++i)
    {
        if (! gestureTouched[static_cast<size_t> (i)])
            continue;
        before[(size_t) i] = gestureBefore[(size_t) i];
        if (name.isEmpty())
            name = kParameters[i].name;
    }
    record (name, before, {});
}

void SoundSession::loadProgram (int index)
{
    // An out-of-range program index is ignored and nothing is recorded.
    if (index < 0 || index >= processor.getNumPrograms())
        return;
    const auto before = currentValues();
    const auto contextBefore = context();
    processor.setCurrentProgram (index);
    record ("Load " + processor.getProgramName (index), before, contextBefore);
}

void SoundSession::programSelected (int index)
{
    // The current values become the reference the origin is judged against for edits.
    const auto values = currentValues();
    const juce::ScopedLock locked (lock);
    sound = { SoundOrigin::ofProgram (index), values };
}

juce::String SoundSession::loadPreset (const PresetEntry& preset)
{
    juce::String error;
    const auto values = PresetLibrary::read (preset.file, error);
    if (! values)
        return error;

    const auto before = currentValues();
    const auto contextBefore = context();
    // The preset's values are laid over the current ones, so any parameter the file lacks keeps
    // its value.
    auto target = before;
    for (const auto& [index, value] : *values)
        target[(size_t) index] = value;
    setSound (target);
    {
        // The values are read back after `setSound`, so the reference is what the parameters
        // actually hold. `sound` is set before `record`, so the step's context after carries the
        // preset origin.
        const auto loaded = currentValues();
        const juce::ScopedLock locked (lock);
        sound = { SoundOrigin::ofPreset (preset.path), loaded };
    }
    record ("Load " + SoundOrigin::ofPreset (preset.path).presetName(), before, contextBefore);
    return {};
}

juce::String SoundSession::savePreset (const juce::String& path)
{
    // The origin becomes the preset only when the save succeeds. Saving is not recorded in the
    // undo history.
    const auto values = currentValues();
    if (const auto error = presets.save (path, values); error.isNotEmpty())
        return error;
    const juce::ScopedLock locked (lock);
    sound = { SoundOrigin::ofPreset (path), values };
    return {};
}

juce::String SoundSession::renamePreset (const juce::String& newName)
{
    const auto current = origin();
    if (! current.isPreset())
        return "no preset is loaded";
    juce::String newPath;
    // The file is renamed without holding the lock.
    if (const auto error = presets.rename (current.preset, newName, newPath); error.isNotEmpty())
        return error;
    const juce::ScopedLock locked (lock);
    // The origin is updated only if no other call changed it while the file was renamed.
    if (sound.origin == current)
        sound.origin = SoundOrigin::ofPreset (newPath);
    return {};
}

juce::String SoundSession::deletePreset()
{
    const auto current = origin();
    if (! current.isPreset())
        return "no preset is loaded";
    if (const auto error = presets.remove (current.preset); error.isNotEmpty())
        return error;
    // The sound stays as it is, but nothing of its name is left.
    const juce::ScopedLock locked (lock);
    if (sound.origin == current)
        sound.origin = SoundOrigin::unnamed();
    return {};
}

void SoundSession::switchCompare()
{
    const auto before = currentValues();
    const auto contextBefore = context();
    SoundSlot next;
    {
        const juce::ScopedLock locked (lock);
        // The current context and values go into the slot being left, and the other slot comes
        // back. Its values are applied first, then its context is restored.
        next = compare.switchSlots ({ sound, before });
    }
    setSound (next.values);
    {
        const juce::ScopedLock locked (lock);
        sound = next.context;
    }
    record (juce::String ("Switch to ") + CompareSlots::letter (compare.active()), before, contextBefore);
}

void SoundSession::copySlot (CompareSlots::Slot from)
{
    const auto before = currentValues();
    const auto contextBefore = context();
    std::optional<SoundSlot> next;
    {
        const juce::ScopedLock locked (lock);
        next = compare.copy (from, { sound, before });
    }
    // When `copy` returns nothing, the values stay as they are. `record` still runs but drops the
    // step if neither values nor context changed.
    if (next)
    {
        setSound (next->values);
        const juce::ScopedLock locked (lock);
        sound = next->context;
    }
    // The other slot, used only in the step's name.
    const auto to = from == CompareSlots::a ? CompareSlots::b : CompareSlots::a;
    record (juce::String ("Copy ") + CompareSlots::letter (from) + " to " + CompareSlots::letter (to), before, contextBefore);
}

bool SoundSession::step (bool forward)
{
    // The step is copied out under the lock and applied after it is released. Steps from gestures
    // carry no context, so undoing them changes values only.
    std::optional<UndoStep> taken;
    {
        const juce::ScopedLock locked (lock);
        if (const auto* found = forward ? history.redo() : history.undo())
            taken = *found;
    }
    if (! taken)
        return false;
    apply (taken->changes, forward);
    if (const auto& saved = forward ? taken->contextAfter : taken->contextBefore)
        restore (*saved);
    return true;
}

bool SoundSession::undo() { return step (false); }
bool SoundSession::redo() { return step (true); }

juce::String SoundSession::undoName() const
{
    const juce::ScopedLock locked (lock);
    const auto* next = history.nextUndo();
    return next != nullptr ? next->name : juce::String();
}

juce::String SoundSession::redoName() const
{
    const juce::ScopedLock locked (lock);
    const auto* next = history.nextRedo();
    return next != nullptr ? next->name : juce::String();
}

void SoundSession::writeState (juce::XmlElement& root) const
{
    const auto values = currentValues();
    const juce::ScopedLock locked (lock);
    writeSoundContext (root, sound, values);
    compare.writeTo (root);
}

void SoundSession::stateRestored (const juce::XmlElement& root, int currentProgram)
{
    const auto values = currentValues();
    const auto restored = readSoundContext (root, values, processor.getNumPrograms());
    const juce::ScopedLock locked (lock);
    // The history is cleared on every restore. Without a readable sound context in `root`, the
    // origin falls back to the current program with the current values.
    history.clear();
    sound = restored.value_or (SoundContext { SoundOrigin::ofProgram (currentProgram), values });
    compare.readFrom (root, values, processor.getNumPrograms());
}
} // namespace vorlune
