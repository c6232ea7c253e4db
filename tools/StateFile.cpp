/*
 * Checks saved host state files, and reads or changes parameter values inside a hosted plug-in's
 * state. readStateFile loads a file and passes it to the VST3 or LV2 check. Each check tells apart
 * the other format, the plug-in's own state and unrelated files, so the error can say what the
 * file is. heldValues and holdValues both get the state from the hosted plug-in, pull out the
 * plug-in's blob and parse it as XML. holdValues then rewrites the PARAM values, puts the new blob
 * back where the old one was, and hands the whole state back to the host.
 */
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
// The LV2 state property that holds the plug-in's own blob, as the framework's LV2 client
// stores it: a Turtle string of the blob in the framework's base-64 form, which needs no escapes.
const char* const kLv2StateProperty = "<urn:qel:vorlune:StateString> \"";

bool isBlob (const juce::MemoryBlock& bytes)
{
    // Needs the whole 8-byte header before the first 4 bytes are read, little-endian, as the magic
    // number.
    return bytes.getSize() >= kBlobHeaderBytes && juce::ByteOrder::littleEndianInt (bytes.getData()) == kBlobMagic;
}

// Whether the plug-in's own restore would take these bytes.
bool holdsVorluneSettings (const juce::MemoryBlock& inner)
{
    // Parses against empty default values; only whether a result comes back matters.
    return readStateBlob (inner.getData(), static_cast<int> (inner.getSize()), ParameterValues {}).has_value();
}

juce::String checkVst3State (const juce::MemoryBlock& bytes)
{
    if (! isBlob (bytes))
        return bytes.toString().contains ("lv2:appliesTo") ? "holds an LV2 state; load it with --plugin and the Vorlune.lv2 it came from"
                                                           : "is not a saved Vorlune state";
    // The length is read as signed 32-bit and then widened, so a header with the top bit set
    // becomes negative and fails below instead of looking huge.
    const auto length = static_cast<juce::int64> (static_cast<juce::int32> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (bytes.getData(), 4))));
    // The declared text must fit after the header; a 108-byte file allows up to 100, so a claim of
    // 0 or 101 is refused.
    if (length <= 0 || length > static_cast<juce::int64> (bytes.getSize() - kBlobHeaderBytes))
        return "is truncated or damaged (its header claims " + juce::String (length) + " bytes of text)";
    // Only the declared length is parsed, under kHostStateLimits, so any bytes after it are
    // ignored.
    const auto parsed = parseGuardedXml (juce::addBytesToPointer (bytes.getData(), kBlobHeaderBytes), static_cast<size_t> (length), kHostStateLimits);
    if (parsed.xml == nullptr)
        return parsed.error;
    if (parsed.xml->hasTagName ("Qel"))
        return "holds the plug-in's own state, not the VST3 state vorlune-render saves";
    if (! parsed.xml->hasTagName ("VST3PluginState"))
        return "is not a VST3 state";
    juce::MemoryBlock component;
    const auto* componentXml = parsed.xml->getChildByName ("IComponent");
    // The IComponent child must decode from base-64 and pass the plug-in's own restore; a failure
    // at any step gives the same message.
    if (componentXml == nullptr || ! component.fromBase64Encoding (componentXml->getAllSubText()) || ! holdsVorluneSettings (component))
        return "holds no Vorlune settings";
    return {};
}

// Where the plug-in's blob lies in an LV2 state's text, quotes excluded.
std::optional<juce::Range<int>> lv2BlobText (const juce::String& state)
{
    const auto start = state.indexOf (kLv2StateProperty);
    if (start < 0)
        return {};
    const auto from = start + static_cast<int> (std::strlen (kLv2StateProperty));
    // The closing quote is the first '"' after the opening, and base-64 text contains no quotes;
    // the range covers only the text between them.
    const auto to = state.indexOfChar (from, '"');
    if (to < 0)
        return {};
    return juce::Range<int> (from, to);
}

// The plug-in's own blob inside a state its host saved, and that state with another blob in its
// place; the VST3's is its "IComponent" stream, the LV2's the state string.
std::optional<juce::MemoryBlock> pluginBlob (const juce::MemoryBlock& hostState, bool lv2)
{
    juce::MemoryBlock blob;
    if (lv2)
    {
        const auto text = hostState.toString();
        const auto range = lv2BlobText (text);
        if (! range || ! blob.fromBase64Encoding (text.substring (range->getStart(), range->getEnd())))
            return {};
        return blob;
    }
    // The VST3 host state is read with the framework's binary XML reader; a missing or undecodable
    // IComponent yields no blob.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize()));
    const auto* component = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr;
    if (component == nullptr || ! blob.fromBase64Encoding (component->getAllSubText()))
        return {};
    return blob;
}

juce::MemoryBlock withPluginBlob (const juce::MemoryBlock& hostState, bool lv2, const juce::MemoryBlock& blob)
{
    if (lv2)
    {
        const auto text = hostState.toString();
        const auto range = lv2BlobText (text);
        // Only the base-64 text between the quotes is swapped, so the rest of the LV2 text stays
        // unchanged.
        const auto replaced = text.replaceSection (range->getStart(), range->getLength(), blob.toBase64Encoding());
        return { replaced.toRawUTF8(), replaced.getNumBytesAsUTF8() };
    }
    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize()));
    auto* component = xml->getChildByName ("IComponent");
    // The old text is removed first, so the element holds only the new stream.
    component->deleteAllTextElements();
    component->addTextElement (blob.toBase64Encoding());
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (*xml, state);
    return state;
}

// The plug-in's own state as XML, from the state its host saves.
std::unique_ptr<juce::XmlElement> hostedStateXml (juce::AudioProcessor& hosted, bool lv2, juce::MemoryBlock& hostState)
{
    // hostState is filled here and kept by the caller, so holdValues can splice a new blob into
    // the same state it read.
    hosted.getStateInformation (hostState);
    const auto blob = pluginBlob (hostState, lv2);
    return blob ? parseStateBlob (blob->getData(), static_cast<int> (blob->getSize())) : nullptr;
}

juce::String checkLv2State (const juce::MemoryBlock& bytes)
{
    if (isBlob (bytes))
        return "holds a VST3 state; load it without --plugin, or with the Vorlune.vst3 it came from";
    const auto* text = static_cast<const char*> (bytes.getData());
    if (std::memchr (text, 0, bytes.getSize()) != nullptr || ! juce::CharPointer_UTF8::isValidString (text, static_cast<int> (bytes.getSize())))
        return "is not a saved Vorlune state";
    // The only content check is that the plug-in's URI appears somewhere in the text; the blob
    // inside is not parsed here.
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
    // An empty file is refused before either format check runs.
    if (blob.isEmpty())
        return "state file " + name + " is empty";
    const auto error = lv2 ? checkLv2State (blob) : checkVst3State (blob);
    return error.isEmpty() ? juce::String() : "state file " + name + " " + error;
}

std::optional<ParameterValues> heldValues (juce::AudioProcessor& hosted, bool lv2)
{
    juce::MemoryBlock hostState;
    const auto xml = hostedStateXml (hosted, lv2, hostState);
    if (xml == nullptr)
        return {};
    return readParameterChildren (*xml, ParameterValues {});
}

bool holdValues (juce::AudioProcessor& hosted, bool lv2, const ParameterValues& values)
{
    juce::MemoryBlock hostState;
    const auto xml = hostedStateXml (hosted, lv2, hostState);
    if (xml == nullptr)
        return false;
    // Each value written as the plug-in's own state writes it.
    const auto written = createStateXml (values);
    // Only PARAM elements already in the hosted state change, each matched by id; values whose ids
    // the state lacks are dropped, and unmatched elements keep their old value.
    for (auto* parameter : xml->getChildWithTagNameIterator ("PARAM"))
        if (const auto* same = written->getChildByAttribute ("id", parameter->getStringAttribute ("id")))
            parameter->setAttribute ("value", same->getStringAttribute ("value"));
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*xml, blob);
    const auto state = withPluginBlob (hostState, lv2, blob);
    // true means the state was read, edited and sent back, not that the plug-in accepted it.
    hosted.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    return true;
}
} // namespace vorlune
