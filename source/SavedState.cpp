#include "SavedState.h"

#include "files/GuardedXml.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace vorlune
{
namespace
{
// A state never holds more than a root and one child per parameter; far beyond that the
// blob is not ours, and the recursive XML reader must not get deep enough to exhaust a
// host thread's stack.
constexpr XmlLimits kStateXmlLimits { 1 << 20, 512, 512 };

// The magic number and length that precede the XML text of a state blob.
constexpr int kStateHeaderBytes = 8;
constexpr juce::uint32 kStateMagic = 0x21324356;

juce::String toJuceString (std::string_view text)
{
    return juce::String (text.data(), text.size());
}

// The XML of a state blob, its text cut to the bytes present like the framework's reader
// cuts it; nothing when the header is not ours or the text is refused.
std::unique_ptr<juce::XmlElement> stateXml (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= kStateHeaderBytes || juce::ByteOrder::littleEndianInt (data) != kStateMagic)
        return {};
    const auto length = static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));
    if (length <= 0)
        return {};
    const auto* text = static_cast<const char*> (data) + kStateHeaderBytes;
    return parseGuardedXml (text, static_cast<size_t> (std::min (sizeInBytes - kStateHeaderBytes, length)), kStateXmlLimits).xml;
}

const juce::Identifier kParamType { "PARAM" };
const juce::Identifier kIdKey { "id" };
const juce::Identifier kValueKey { "value" };

// A child's value as a float, when it is written as a plain decimal number that a float
// holds. Anything else (not a number, infinity, beyond the float range, trailing text, a
// binary value) is unusable: the framework's own reading would let NaN reach a parameter,
// and its exponent parsing overflows on long exponents.
std::optional<float> plainNumber (const juce::var& value)
{
    if (! value.isString())
        return {};
    const auto text = value.toString().toStdString();
    double number = 0.0;
    const auto [end, error] = std::from_chars (text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || ! std::isfinite (number)
        || std::abs (number) > static_cast<double> (std::numeric_limits<float>::max()))
        return {};
    return static_cast<float> (number);
}

// How many floats either side of a value's normalised position may set it exactly.
constexpr int kMaxPositionSearchSteps = 16;

juce::String parameterId (const ParameterSpec& row) { return toJuceString (row.id); }

// A parameter's default in plain units.
float defaultPlainValue (const ParameterSpec& row)
{
    const auto parameter = makeParameter (row);
    return parameter->convertFrom0to1 (parameter->getDefaultValue());
}

const ParameterValues& defaultValues()
{
    static const ParameterValues values = []
    {
        ParameterValues result {};
        for (size_t i = 0; i < result.size(); ++i)
            result[i] = defaultPlainValue (kParameters[i]);
        return result;
    }();
    return values;
}

// The root tag, which is also the value tree state's type.
constexpr const char* kStateType = "Qel";

juce::ValueTree stateTree (const ParameterValues& values)
{
    juce::ValueTree tree (kStateType);
    for (size_t i = 0; i < values.size(); ++i)
    {
        juce::ValueTree child (kParamType);
        child.setProperty (kIdKey, parameterId (kParameters[i]), nullptr);
        child.setProperty (kValueKey, values[i], nullptr);
        tree.appendChild (child, nullptr);
    }
    return tree;
}
} // namespace

void writeStateBlob (const ParameterValues& values, juce::MemoryBlock& destination)
{
    if (const auto xml = createStateXml (values))
        juce::AudioProcessor::copyXmlToBinary (*xml, destination);
}

std::unique_ptr<juce::XmlElement> createStateXml (const ParameterValues& values)
{
    return stateTree (values).createXml();
}

std::unique_ptr<juce::XmlElement> createParameterXml (const juce::String& tag, const ParameterValues& values,
                                                      bool (*includes) (std::string_view id))
{
    auto tree = stateTree (values);
    for (int i = tree.getNumChildren(); --i >= 0;)
        if (! includes (kParameters[i].id))
            tree.removeChild (i, nullptr);
    auto xml = tree.createXml();
    if (xml != nullptr)
        xml->setTagName (tag);
    return xml;
}

std::optional<float> readPlainNumber (const juce::var& value)
{
    return plainNumber (value);
}

std::unique_ptr<juce::XmlElement> parseStateBlob (const void* data, int sizeInBytes)
{
    auto xml = stateXml (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (kStateType))
        return {};
    return xml;
}

std::optional<ParameterValues> readStateBlob (const void* data, int sizeInBytes, const ParameterValues& current)
{
    const auto xml = parseStateBlob (data, sizeInBytes);
    if (xml == nullptr)
        return {};
    return readParameterChildren (*xml, current);
}

ParameterValues readParameterChildren (const juce::XmlElement& parent, const ParameterValues& current)
{
    // Applied in document order, as the value tree state would apply them. A child of
    // another type with a matching "id" is not a parameter's.
    auto values = current;
    const auto restored = juce::ValueTree::fromXml (parent);
    for (size_t i = 0; i < values.size(); ++i)
    {
        const auto id = parameterId (kParameters[i]);
        for (const auto& child : restored)
        {
            if (! child.hasType (kParamType) || child.getProperty (kIdKey).toString() != id)
                continue;
            if (! child.hasProperty (kValueKey))
                values[i] = defaultValues()[i];
            else if (const auto number = plainNumber (child.getProperty (kValueKey)))
                values[i] = *number;
        }
    }
    return values;
}

float plainValue (const juce::RangedAudioParameter& parameter)
{
    if (const auto* number = dynamic_cast<const juce::AudioParameterFloat*> (&parameter))
        return number->get();
    if (const auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
        return static_cast<float> (choice->getIndex());
    if (const auto* toggle = dynamic_cast<const juce::AudioParameterBool*> (&parameter))
        return toggle->get() ? 1.0f : 0.0f;
    return parameter.convertFrom0to1 (parameter.getValue());
}

bool setPlainValueExactly (juce::RangedAudioParameter& parameter, float value)
{
    const float legal = parameter.getNormalisableRange().snapToLegalValue (value);
    const float position = parameter.convertTo0to1 (legal);

    // The conversions of a skewed range round, so the position of a value may set a
    // neighbouring float; one of the next few positions sets the value itself.
    float normalised = position;
    float below = position, above = position;
    for (int step = 0; step <= kMaxPositionSearchSteps; ++step)
    {
        if (juce::exactlyEqual (parameter.convertFrom0to1 (below), legal))
        {
            normalised = below;
            break;
        }
        if (juce::exactlyEqual (parameter.convertFrom0to1 (above), legal))
        {
            normalised = above;
            break;
        }
        below = std::max (0.0f, std::nextafter (below, 0.0f));
        above = std::min (1.0f, std::nextafter (above, 1.0f));
    }

    // Nothing to tell when nothing would change. A host that hears of a value only later
    // (the framework's VST3 client reports changes made off its message thread with the
    // next audio block) would otherwise write that value back over a state restored in
    // between, as Ardour does after reopening a project on a factory program.
    if (juce::exactlyEqual (parameter.getValue(), position)
        && juce::exactlyEqual (plainValue (parameter), parameter.convertFrom0to1 (normalised)))
        return false;

    parameter.setValue (normalised);
    // The host learns what the parameter now reports, which is the value's own position.
    parameter.sendValueChangedMessageToListeners (parameter.getValue());
    return true;
}
} // namespace vorlune
