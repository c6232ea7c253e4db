/*
 * Saves and restores the part of the saved state that names the sound: what the live sound was
 * loaded as (LOADED) and the A/B slot put aside (COMPARE holding one SLOT). Writing keeps only
 * sound parameters. Reading lays them over the live values, so non-sound parameters follow the
 * live ones. Each reader gives nothing, or unused slots, at the first value it cannot take, rather
 * than keep part of a damaged element.
 */
#include "SoundSlots.h"

#include "PresetLibrary.h"

namespace vorlune
{
namespace
{
const char* const kLoadedTag = "LOADED";
const char* const kCompareTag = "COMPARE";
const char* const kSlotTag = "SLOT";
const char* const kSourceAttribute = "source";
const char* const kProgramAttribute = "program";
const char* const kPresetAttribute = "preset";
const char* const kEditedAttribute = "edited";
const char* const kActiveAttribute = "active";
const char* const kProgramSource = "program";
const char* const kPresetSource = "preset";
const char* const kUnnamedSource = "unnamed";

bool soundOnly (std::string_view id) { return isSoundParameter (id); }

// The sound parameters of `parent`'s "PARAM" children laid over `fallback`; nothing when a
// child holds a value the parameter cannot take.
std::optional<ParameterValues> readSoundValues (const juce::XmlElement& parent, const ParameterValues& fallback)
{
    const auto values = readParameterChildren (parent, fallback);
    for (size_t i = 0; i < values.size(); ++i)
    {
        const auto parameter = makeParameter (kParameters[i]);
        const auto& range = parameter->getNormalisableRange();
        if (! isSoundParameter (kParameters[i].id))
            continue;
        // Snapping changes a value outside the parameter's range, or off its step when it has one,
        // so any such value rejects the whole element; non-sound parameters are not checked.
        if (! juce::exactlyEqual (range.snapToLegalValue (values[i]), values[i]))
            return {};
    }
    return values;
}

// Only the sound parameters of `values`, the others taken from `base`.
ParameterValues withSoundOf (ParameterValues base, const ParameterValues& values)
{
    for (size_t i = 0; i < base.size(); ++i)
        if (isSoundParameter (kParameters[i].id))
            base[i] = values[i];
    return base;
}
} // namespace

bool SoundContext::isEdited (const ParameterValues& values) const
{
    // A sound with no name has nothing to match, so it counts as edited even when its values equal
    // the reference.
    if (origin.kind == SoundOrigin::Kind::unnamed)
        return true;
    for (size_t i = 0; i < values.size(); ++i)
        if (isSoundParameter (kParameters[i].id) && ! juce::exactlyEqual (values[i], reference[i]))
            return true;
    return false;
}

SoundSlot CompareSlots::switchSlots (const SoundSlot& live)
{
    // Before the first switch there is no kept slot. With A active, the call returns live
    // unchanged, keeps a copy of it and makes B active.
    auto next = other.value_or (live);
    other = live;
    activeSlot = activeSlot == a ? b : a;
    return next;
}

std::optional<SoundSlot> CompareSlots::copy (Slot from, const SoundSlot& live)
{
    // Copying the live slot onto the other only stores it, so nothing is returned and nothing live
    // changes.
    if (from == activeSlot)
    {
        other = live;
        return {};
    }
    // Copying the kept slot over the live one returns it for the caller to make live, so both end
    // equal; before any switch it is taken from live.
    auto source = other.value_or (live);
    other = source;
    return source;
}

void CompareSlots::writeTo (juce::XmlElement& root) const
{
    // Unused slots write no COMPARE element, which readFrom reads back as unused.
    if (! other)
        return;
    auto* compare = root.createNewChildElement (kCompareTag);
    compare->setAttribute (kActiveAttribute, juce::String::charToString (letter (activeSlot)));
    auto slot = createParameterXml (kSlotTag, other->values, soundOnly);
    writeSoundContext (*slot, other->context, other->values);
    compare->addChildElement (slot.release());
}

void CompareSlots::readFrom (const juce::XmlElement& root, const ParameterValues& live, int numPrograms)
{
    *this = {};
    const auto* compare = root.getChildByName (kCompareTag);
    const auto* slot = compare != nullptr ? compare->getChildByName (kSlotTag) : nullptr;
    if (slot == nullptr)
        return;
    const auto active = compare->getStringAttribute (kActiveAttribute);
    if (active != "A" && active != "B")
        return;
    const auto values = readSoundValues (*slot, live);
    if (! values)
        return;
    const auto context = readSoundContext (*slot, *values, numPrograms);
    if (! context)
        return;
    activeSlot = active == "A" ? a : b;
    other = SoundSlot { *context, *values };
}

void writeSoundContext (juce::XmlElement& parent, const SoundContext& context, const ParameterValues& values)
{
    // LOADED stores the reference, not the current values; edited is written as 1 or 0, and
    // readSoundContext does not read it back.
    auto loaded = createParameterXml (kLoadedTag, context.reference, soundOnly);
    switch (context.origin.kind)
    {
        case SoundOrigin::Kind::preset:
            loaded->setAttribute (kSourceAttribute, kPresetSource);
            loaded->setAttribute (kPresetAttribute, juce::URL::addEscapeChars (context.origin.preset, false));
            break;
        case SoundOrigin::Kind::program:
            loaded->setAttribute (kSourceAttribute, kProgramSource);
            loaded->setAttribute (kProgramAttribute, context.origin.program);
            break;
        case SoundOrigin::Kind::unnamed: loaded->setAttribute (kSourceAttribute, kUnnamedSource); break;
    }
    loaded->setAttribute (kEditedAttribute, context.isEdited (values) ? 1 : 0);
    parent.addChildElement (loaded.release());
}

std::optional<SoundContext> readSoundContext (const juce::XmlElement& parent, const ParameterValues& values,
                                              int numPrograms)
{
    const auto* loaded = parent.getChildByName (kLoadedTag);
    if (loaded == nullptr)
        return {};
    const auto reference = readSoundValues (*loaded, values);
    if (! reference)
        return {};

    SoundContext context { {}, withSoundOf (values, *reference) };
    // A missing or unknown source matches none of the three branches and rejects the whole
    // context.
    const auto source = loaded->getStringAttribute (kSourceAttribute);
    if (source == kPresetSource)
    {
        const auto path = juce::URL::removeEscapeChars (loaded->getStringAttribute (kPresetAttribute));
        if (! isValidPresetPath (path))
            return {};
        context.origin = SoundOrigin::ofPreset (path);
    }
    else if (source == kProgramSource)
    {
        const auto text = loaded->getStringAttribute (kProgramAttribute);
        const auto index = text.getIntValue();
        // Comparing with the number written back rejects anything but plain decimal, such as "07"
        // or "3 ", and any index outside 0 to numPrograms - 1.
        if (text != juce::String (index) || index < 0 || index >= numPrograms)
            return {};
        context.origin = SoundOrigin::ofProgram (index);
    }
    else if (source == kUnnamedSource)
        context.origin = SoundOrigin::unnamed();
    else
        return {};
    return context;
}
} // namespace vorlune
