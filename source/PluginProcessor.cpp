#include "PluginProcessor.h"

#include "FactoryPresets.h"
#include "Parameters.h"
#include "editor/PluginEditor.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace
{
constexpr double kTailSeconds = 6.0;
constexpr int kScopeDecimation = 8;
constexpr float kBeatsPerChoice[] { 0.25f, 0.5f, 1.0f, 2.0f, 4.0f, 8.0f, 16.0f };

} // namespace

using vorlune::parameterIndex;

float QelProcessor::plain (int parameter) const noexcept
{
    return rawValues[static_cast<size_t> (parameter)]->load (std::memory_order_relaxed);
}

bool QelProcessor::isOn (int parameter) const noexcept { return plain (parameter) > 0.5f; }

// Choices are read as their item index, truncated toward zero.
int QelProcessor::choice (int parameter) const noexcept { return static_cast<int> (plain (parameter)); }

QelProcessor::QelProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      valueTreeState (*this, nullptr, "Qel", vorlune::createParameterLayout())
{
    for (int i = 0; i < vorlune::kNumParameters; ++i)
        rawValues[static_cast<size_t> (i)] = valueTreeState.getRawParameterValue (juce::String (vorlune::kParameters[i].id.data(), vorlune::kParameters[i].id.size()));
}

QelProcessor::~QelProcessor() = default;

const juce::String QelProcessor::getName() const { return "Vorlune"; }

void QelProcessor::prepareToPlay (double sampleRate, int)
{
    engine.prepare (sampleRate, getTotalNumOutputChannels());
}

void QelProcessor::releaseResources() {}

float QelProcessor::tapeStopSeconds (bool synced, float beatsChoice, float timeMs, float tempoBpm) noexcept
{
    if (! synced)
        return timeMs * 0.001f;
    const int choice = juce::jlimit (0, static_cast<int> (std::size (kBeatsPerChoice)) - 1, static_cast<int> (beatsChoice));
    return kBeatsPerChoice[choice] * 60.0f / tempoBpm;
}

void QelProcessor::updateHostTempo() noexcept
{
    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            if (const auto bpm = position->getBpm())
                if (*bpm > 1.0)
                    hostTempo.store (static_cast<float> (*bpm));
}

void QelProcessor::readSettings (vorlune::EngineSettings& s) const noexcept
{
    s.smear = plain (parameterIndex ("smear"));
    s.stretch = plain (parameterIndex ("stretch"));
    s.grain = plain (parameterIndex ("grain"));
    s.density = plain (parameterIndex ("density"));
    s.scatter = plain (parameterIndex ("scatter"));
    s.pitch = plain (parameterIndex ("pitch"));
    s.width = plain (parameterIndex ("width"));
    s.wow = plain (parameterIndex ("wow"));
    s.flutter = plain (parameterIndex ("flutter"));
    s.age = plain (parameterIndex ("age"));
    s.haze = plain (parameterIndex ("haze"));
    s.blur = plain (parameterIndex ("blur"));
    s.harmony = choice (parameterIndex ("harmony"));
    s.reverse = plain (parameterIndex ("reverse"));
    s.freeze = isOn (parameterIndex ("freeze"));
    s.output = plain (parameterIndex ("output"));
    s.chorus = choice (parameterIndex ("chorus"));
    s.chorusDepth = plain (parameterIndex ("chorusDepth"));
    s.chorusRate = plain (parameterIndex ("chorusRate"));
    s.chorusMix = plain (parameterIndex ("chorusMix"));
    s.chorusWarm = plain (parameterIndex ("chorusWarm"));
    s.tapeStop = isOn (parameterIndex ("tapeStop"));
    s.tapeStopSeconds = tapeStopSeconds (isOn (parameterIndex ("tapeSync")), plain (parameterIndex ("tapeBeats")),
                                         plain (parameterIndex ("tapeTime")), hostTempo.load());
    s.tapeDive = plain (parameterIndex ("tapeDive"));
    s.bypassCloud = isOn (parameterIndex ("bypassCloud"));
    s.bypassTape = isOn (parameterIndex ("bypassTape"));
    s.bypassSpace = isOn (parameterIndex ("bypassSpace"));
    s.bypassChorus = isOn (parameterIndex ("bypassChorus"));
    s.bypassStop = isOn (parameterIndex ("bypassStop"));
    s.bypass = isOn (parameterIndex ("bypass"));
    s.bypassCrush = isOn (parameterIndex ("bypassCrush"));
    s.crushBits = plain (parameterIndex ("crushBits"));
    s.crushRate = plain (parameterIndex ("crushRate"));
    s.crushTone = plain (parameterIndex ("crushTone"));
    s.crushMix = plain (parameterIndex ("crushMix"));
    s.crushMode = choice (parameterIndex ("crushMode"));
    s.crushDrive = plain (parameterIndex ("crushDrive"));
    s.crushWobble = plain (parameterIndex ("crushWobble"));
}

// A NaN or infinity would stay in the engine's feedback loops and buffers for good, so
// non-finite input samples are heard as silence instead.
void QelProcessor::refuseNonFiniteInput (juce::AudioBuffer<float>& buffer) noexcept
{
    for (int channel = 0; channel < getTotalNumInputChannels(); ++channel)
    {
        float* samples = buffer.getWritePointer (channel);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            samples[i] = std::abs (samples[i]) <= std::numeric_limits<float>::max() ? samples[i] : 0.0f;
    }
}

void QelProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    const int numSamples = buffer.getNumSamples();
    for (int channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, numSamples);

    refuseNonFiniteInput (buffer);

    updateHostTempo();
    vorlune::EngineSettings settings;
    readSettings (settings);

    engine.process (buffer.getArrayOfWritePointers(), numSamples, settings);
    peakLevel.store (engine.wetLevel);

    const float* left = buffer.getReadPointer (0);
    const float* right = buffer.getNumChannels() > 1 ? buffer.getReadPointer (1) : nullptr;
    for (int i = 0; i < numSamples; ++i)
    {
        if (++scopeCounter < kScopeDecimation)
            continue;
        scopeCounter = 0;
        scope.push (right != nullptr ? (left[i] + right[i]) * 0.5f : left[i]);
    }
}

double QelProcessor::getTailLengthSeconds() const { return kTailSeconds; }
bool QelProcessor::acceptsMidi() const { return false; }
bool QelProcessor::producesMidi() const { return false; }

juce::AudioProcessorParameter* QelProcessor::getBypassParameter() const
{
    return valueTreeState.getParameter ("bypass");
}

juce::AudioProcessorEditor* QelProcessor::createEditor()
{
    return new QelEditor (*this);
}

bool QelProcessor::hasEditor() const { return true; }

namespace
{
// A state never holds more than a root and one child per parameter; far beyond that the
// blob is not ours, and the recursive XML reader must not get deep enough to exhaust a
// host thread's stack.
constexpr int kMaxStateElements = 512;

// The magic number and length that precede the XML text of a state blob.
constexpr int kStateHeaderBytes = 8;
constexpr juce::uint32 kStateMagic = 0x21324356;

// Zero bytes after the text, more than the XML reader ever steps past its end.
constexpr size_t kStatePaddingBytes = 4;

juce::String toJuceString (std::string_view text)
{
    return juce::String (text.data(), text.size());
}

// Well-formed UTF-8 only: the framework's text iterators trust a lead byte's length and
// would step over the end of a string whose last sequence is broken.
bool isWellFormedUtf8 (const juce::uint8* bytes, size_t numBytes)
{
    for (size_t i = 0; i < numBytes;)
    {
        const auto lead = bytes[i];
        size_t length = 1;
        juce::uint8 secondMin = 0x80, secondMax = 0xbf;
        if (lead >= 0xc2 && lead <= 0xdf)
            length = 2;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            length = 3;
            secondMin = lead == 0xe0 ? 0xa0 : 0x80; // no overlong forms
            secondMax = lead == 0xed ? 0x9f : 0xbf; // no surrogates
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            length = 4;
            secondMin = lead == 0xf0 ? 0x90 : 0x80;
            secondMax = lead == 0xf4 ? 0x8f : 0xbf;
        }
        else if (lead >= 0x80)
            return false;

        if (length > numBytes - i)
            return false;
        for (size_t k = 1; k < length; ++k)
        {
            const auto low = k == 1 ? secondMin : juce::uint8 { 0x80 };
            const auto high = k == 1 ? secondMax : juce::uint8 { 0xbf };
            if (bytes[i + k] < low || bytes[i + k] > high)
                return false;
        }
        i += length;
    }
    return true;
}

// The XML text of a state blob, cut to the bytes present like the framework's reader cuts
// it and ending at its first zero byte, where the XML reader stops anyway; empty when the
// header is not ours or the text is not well-formed UTF-8. Zero bytes follow the text,
// since the reader has been seen to step once past the end of its text.
juce::String stateXmlText (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= kStateHeaderBytes || juce::ByteOrder::littleEndianInt (data) != kStateMagic)
        return {};
    const auto length = static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));
    if (length <= 0)
        return {};

    const auto* text = static_cast<const char*> (data) + kStateHeaderBytes;
    const auto* end = std::find (text, text + std::min (sizeInBytes - kStateHeaderBytes, length), '\0');
    const auto textBytes = static_cast<size_t> (end - text);
    if (! isWellFormedUtf8 (reinterpret_cast<const juce::uint8*> (text), textBytes))
        return {};

    juce::MemoryBlock padded (textBytes + kStatePaddingBytes, true);
    padded.copyFrom (text, 0, textBytes);
    return juce::String::fromUTF8 (static_cast<const char*> (padded.getData()), static_cast<int> (padded.getSize()));
}

// Whether the text after an ampersand names one of the five predefined entities, the only
// references the framework's XML writer puts into a state of ours.
bool startsPredefinedEntity (juce::CharPointer_UTF8 afterAmpersand)
{
    for (const char* name : { "amp;", "lt;", "gt;", "quot;", "apos;" })
        if (afterAmpersand.compareUpTo (juce::CharPointer_ASCII (name), static_cast<int> (std::strlen (name))) == 0)
            return true;
    return false;
}

// Rejects what the XML reader cannot take safely: a document type declaration (its
// entities may refer to themselves and recurse without end), a processing instruction
// other than the leading declaration (one followed by text inside an element makes the
// reader loop for ever), character references and unknown entities (the reader parses
// one that yields '<' as markup from a string of its own, past whose end it can read),
// or more elements than any state of ours could hold, which bounds the nesting depth of
// the recursive reader.
bool isSafeToParse (const juce::String& text)
{
    const auto body = text.trimStart().startsWith ("<?") ? text.fromFirstOccurrenceOf ("?>", false, false) : text;
    if (text.contains ("<!DOCTYPE") || body.contains ("<?"))
        return false;

    int elementOpenings = 0;
    for (auto next = text.getCharPointer(); ! next.isEmpty();)
    {
        const auto character = next.getAndAdvance();
        if (character == '&' && ! startsPredefinedEntity (next))
            return false;
        if (character == '<' && *next != '/' && ++elementOpenings > kMaxStateElements)
            return false;
    }
    return true;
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

// The state to make current from a restored tree: one "PARAM" child per parameter, with
// the value of the last usable child for it (as the value tree state would apply them in
// order), its default after a child without a value, and its current value when nothing
// usable is there. Left to itself, the value tree state would apply a matching "id" on a
// child of any type, reset every parameter without a child to its default, and save a
// child with a repeated attribute differently from how it read it.
juce::ValueTree cleanState (const juce::ValueTree& restored, juce::AudioProcessorValueTreeState& current)
{
    juce::ValueTree clean (current.state.getType());
    for (const auto& spec : vorlune::kParameters)
    {
        const auto id = toJuceString (spec.id);
        auto* parameter = current.getParameter (id);
        float value = current.getRawParameterValue (id)->load();
        for (const auto& child : restored)
        {
            if (! child.hasType (kParamType) || child.getProperty (kIdKey).toString() != id)
                continue;
            if (! child.hasProperty (kValueKey))
                value = parameter->convertFrom0to1 (parameter->getDefaultValue());
            else if (const auto number = plainNumber (child.getProperty (kValueKey)))
                value = *number;
        }

        juce::ValueTree child (kParamType);
        child.setProperty (kIdKey, id, nullptr);
        child.setProperty (kValueKey, value, nullptr);
        clean.appendChild (child, nullptr);
    }
    return clean;
}
} // namespace

int QelProcessor::getNumPrograms() { return vorlune::kNumFactoryPresets; }
int QelProcessor::getCurrentProgram() { return currentProgram.load(); }

void QelProcessor::setCurrentProgram (int index)
{
    if (static_cast<unsigned> (index) >= static_cast<unsigned> (getNumPrograms()))
        return;
    currentProgram.store (index);

    for (const auto& spec : vorlune::kParameters)
        if (vorlune::resetsOnProgramChange (spec.id))
            if (auto* parameter = valueTreeState.getParameter (toJuceString (spec.id)))
                parameter->setValueNotifyingHost (parameter->getDefaultValue());

    for (const auto& [id, value] : vorlune::factoryPresets[index].values)
    {
        if (auto* parameter = valueTreeState.getParameter (toJuceString (id)))
        {
            const auto& range = parameter->getNormalisableRange();
            parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (value)));
        }
    }
}

const juce::String QelProcessor::getProgramName (int index)
{
    if (static_cast<unsigned> (index) >= static_cast<unsigned> (getNumPrograms()))
        return {};
    return toJuceString (vorlune::factoryPresets[index].name);
}

void QelProcessor::changeProgramName (int, const juce::String&) {}

void QelProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = valueTreeState.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void QelProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto text = stateXmlText (data, sizeInBytes);
    if (text.isEmpty() || ! isSafeToParse (text))
        return;

    const auto xml = juce::parseXML (text);
    const auto stateType = valueTreeState.state.getType();
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (stateType.toString()))
        return;

    valueTreeState.replaceState (cleanState (juce::ValueTree::fromXml (*xml), valueTreeState));
}

bool QelProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == output;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QelProcessor();
}
