#pragma once

#include "SavedState.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <string_view>

namespace vorlune
{
// The parameters that make up a sound: what presets hold, A/B compares and the edited
// marker watches. The editor's motion, the global bypass and the momentary tape stop are
// the player's, not the sound's.
constexpr bool isSoundParameter (std::string_view id) noexcept
{
    return id != "motion" && id != "bypass" && id != "tapeStop";
}

// Where the current sound came from: a factory program or a user preset, by its path in
// the preset folder without the extension ("Pads/My Pad"), or nothing that still has a
// name (the preset it came from was deleted).
struct SoundOrigin
{
    enum class Kind { program, preset, unnamed };

    Kind kind = Kind::program;
    int program = 0;
    juce::String preset;

    static SoundOrigin ofProgram (int index) { return { Kind::program, index, {} }; }
    static SoundOrigin ofPreset (const juce::String& path) { return { Kind::preset, 0, path }; }
    static SoundOrigin unnamed() { return { Kind::unnamed, 0, {} }; }

    bool isPreset() const noexcept { return kind == Kind::preset; }
    // The preset's own name, without its category folders.
    juce::String presetName() const { return preset.fromLastOccurrenceOf ("/", false, false); }

    bool operator== (const SoundOrigin&) const = default;
};

// What a sound was loaded as, and the values that load set: a sound differs from its
// origin (is edited) while a sound parameter differs from `reference`, and always when
// it has no name.
struct SoundContext
{
    SoundOrigin origin;
    ParameterValues reference {};

    bool isEdited (const ParameterValues& values) const;
    bool operator== (const SoundContext&) const = default;
};

// A whole sound put aside: its values and what it was loaded as.
struct SoundSlot
{
    SoundContext context;
    ParameterValues values {};

    bool operator== (const SoundSlot&) const = default;
};

// Two slots of settings, A and B. The active one is the live sound in the parameters;
// the other is kept here. Both start equal: the other slot is taken from the live sound
// the first time it is needed.
class CompareSlots
{
public:
    enum Slot { a = 0, b = 1 };

    Slot active() const noexcept { return activeSlot; }
    bool isInUse() const noexcept { return other.has_value(); }
    static char letter (Slot slot) noexcept { return slot == a ? 'A' : 'B'; }

    // Puts the live sound aside and returns the other one, which becomes live.
    SoundSlot switchSlots (const SoundSlot& live);

    // Makes the slots equal by copying `from` over the other one. Returns the sound to
    // make live when the live slot is the one overwritten.
    std::optional<SoundSlot> copy (Slot from, const SoundSlot& live);

    const std::optional<SoundSlot>& otherSlot() const noexcept { return other; }

    // The slots as the saved state holds them, and back. Anything unusable in the
    // element gives unused slots.
    void writeTo (juce::XmlElement& root) const;
    void readFrom (const juce::XmlElement& root, const ParameterValues& live, int numPrograms);

    bool operator== (const CompareSlots&) const = default;

private:
    Slot activeSlot = a;
    std::optional<SoundSlot> other;
};

// The "LOADED" element of the saved state: the origin, whether it was edited and the
// values it set. Names are written percent-encoded, so the XML stays plain ASCII for
// every reader of the state.
void writeSoundContext (juce::XmlElement& parent, const SoundContext& context, const ParameterValues& values);
std::optional<SoundContext> readSoundContext (const juce::XmlElement& parent, const ParameterValues& values,
                                              int numPrograms);
} // namespace vorlune
