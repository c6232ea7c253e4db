#include "StateFile.h"

#include "files/GuardedXml.h"
#include "SavedState.h"

namespace vorlune
{
namespace
{
constexpr juce::uint32 kBlobMagic = 0x21324356; // "VC2!"
constexpr size_t kBlobHeaderBytes = 8;
constexpr XmlLimits kHostStateLimits { kMaxStateFileBytes, 16, 8 };
const char* const kLv2Uri = "urn:qel:vorlune";

bool isBlob (const juce::MemoryBlock& bytes)
{
    return bytes.getSize() >= kBlobHeaderBytes && juce::ByteOrder::littleEndianInt (bytes.getData()) == kBlobMagic;
}

// Whether the plug-in's own restore would take these bytes.
bool holdsVorluneSettings (const juce::MemoryBlock& inner)
{
    return readStateBlob (inner.getData(), static_cast<int> (inner.getSize()), ParameterValues {}).has_value();
}

juce::String checkVst3State (const juce::MemoryBlock& bytes)
{
    if (! isBlob (bytes))
        return bytes.toString().contains ("lv2:appliesTo") ? "holds an LV2 state; load it with --plugin and the Vorlune.lv2 it came from"
                                                           : "is not a saved Vorlune state";
    const auto length = static_cast<juce::int64> (static_cast<juce::int32> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (bytes.getData(), 4))));
    if (length <= 0 || length > static_cast<juce::int64> (bytes.getSize() - kBlobHeaderBytes))
        return "is truncated or damaged (its header claims " + juce::String (length) + " bytes of text)";
    const auto parsed = parseGuardedXml (juce::addBytesToPointer (bytes.getData(), kBlobHeaderBytes), static_cast<size_t> (length), kHostStateLimits);
    if (parsed.xml == nullptr)
        return parsed.error;
    if (parsed.xml->hasTagName ("Qel"))
        return "holds the plug-in's own state, not the VST3 state vorlune-render saves";
    if (! parsed.xml->hasTagName ("VST3PluginState"))
        return "is not a VST3 state";
    juce::MemoryBlock component;
    const auto* componentXml = parsed.xml->getChildByName ("IComponent");
    if (componentXml == nullptr || ! component.fromBase64Encoding (componentXml->getAllSubText()) || ! holdsVorluneSettings (component))
        return "holds no Vorlune settings";
    return {};
}

juce::String checkLv2State (const juce::MemoryBlock& bytes)
{
    if (isBlob (bytes))
        return "holds a VST3 state; load it without --plugin, or with the Vorlune.vst3 it came from";
    const auto* text = static_cast<const char*> (bytes.getData());
    if (std::memchr (text, 0, bytes.getSize()) != nullptr || ! juce::CharPointer_UTF8::isValidString (text, static_cast<int> (bytes.getSize())))
        return "is not a saved Vorlune state";
    if (! bytes.toString().contains (kLv2Uri))
        return "is not a state of the Vorlune LV2";
    return {};
}
} // namespace

juce::String readStateFile (const juce::File& file, bool lv2, juce::MemoryBlock& blob)
{
    const auto name = file.getFullPathName();
    if (const auto error = checkReadableFile (file, kMaxStateFileBytes); error.isNotEmpty())
        return "state file " + name + " " + error;
    if (! file.loadFileAsData (blob))
        return "state file " + name + " cannot be read";
    if (blob.isEmpty())
        return "state file " + name + " is empty";
    const auto error = lv2 ? checkLv2State (blob) : checkVst3State (blob);
    return error.isEmpty() ? juce::String() : "state file " + name + " " + error;
}
} // namespace vorlune
