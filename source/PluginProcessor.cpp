#include "PluginProcessor.h"

#include "FactoryPresets.h"
#include "Parameters.h"
#include "SavedState.h"
#include "editor/PluginEditor.h"

#include <cmath>

namespace
{
constexpr int kScopeDecimation = 8;
constexpr float kBeatsPerChoice[] { 0.25f, 0.5f, 1.0f, 2.0f, 4.0f, 8.0f, 16.0f };

juce::String toJuceString (std::string_view text)
{
    return juce::String (text.data(), text.size());
}

} // namespace

using vorlune::parameterIndex;

float QelProcessor::plain (int parameter) const noexcept
{
    return rawValues[static_cast<size_t> (parameter)]->load (std::memory_order_relaxed);
}

bool QelProcessor::isOn (int parameter) const noexcept { return plain (parameter) > 0.5f; }

// Choices are read as their item index, truncated toward zero.
int QelProcessor::choice (int parameter) const noexcept { return static_cast<int> (plain (parameter)); }

QelProcessor::QelProcessor (const juce::File& settingsFile)
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      valueTreeState (*this, nullptr, "Qel", vorlune::createParameterLayout()),
      userSettings (settingsFile)
{
    for (int i = 0; i < vorlune::kNumParameters; ++i)
        rawValues[static_cast<size_t> (i)] = valueTreeState.getRawParameterValue (juce::String (vorlune::kParameters[i].id.data(), vorlune::kParameters[i].id.size()));

    // Defaults as a host could set them: a default that no normalised value reaches
    // exactly would not come back from a saved state as the same bytes.
    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            vorlune::setPlainValueExactly (*ranged, vorlune::plainValue (*ranged));

    // The defaults are what program 0 gives, so that is the sound loaded so far.
    session.programSelected (0);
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
    renderBlock (buffer, false);
}

// Called only by a wrapper that has no bypass parameter of ours (the LV2's, for its host's
// enabled port): the host's bypass fades like "Bypass All" and then gives the dry input.
void QelProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    renderBlock (buffer, true);
}

void QelProcessor::renderBlock (juce::AudioBuffer<float>& buffer, bool bypassedByHost) noexcept
{
    juce::ScopedNoDenormals noDenormals;
    const int numSamples = buffer.getNumSamples();
    for (int channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, numSamples);

    refuseNonFiniteInput (buffer);

    updateHostTempo();
    vorlune::EngineSettings settings;
    readSettings (settings);
    settings.bypass = settings.bypass || bypassedByHost;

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
    // The LV2 wrapper would write its host's enabled port into this parameter before every
    // block, undoing the editor and automation and reporting it to the host each time; there
    // "Bypass All" stays an ordinary parameter and the host bypasses through processBlockBypassed.
    if (wrapperType == wrapperType_LV2)
        return nullptr;
    return valueTreeState.getParameter ("bypass");
}

juce::AudioProcessorEditor* QelProcessor::createEditor()
{
    return new QelEditor (*this);
}

bool QelProcessor::hasEditor() const { return true; }

int QelProcessor::getNumPrograms() { return vorlune::kNumFactoryPresets; }
int QelProcessor::getCurrentProgram() { return currentProgram.load(); }

void QelProcessor::setCurrentProgram (int index)
{
    if (static_cast<unsigned> (index) >= static_cast<unsigned> (getNumPrograms()))
        return;
    currentProgram.store (index);

    for (const auto& row : vorlune::kParameters)
        if (vorlune::resetsOnProgramChange (row.id))
            if (auto* parameter = valueTreeState.getParameter (toJuceString (row.id)))
                vorlune::setPlainValueExactly (*parameter, parameter->convertFrom0to1 (parameter->getDefaultValue()));

    for (const auto& [id, value] : vorlune::factoryPresets[index].values)
        if (auto* parameter = valueTreeState.getParameter (toJuceString (id)))
            vorlune::setPlainValueExactly (*parameter, value);

    session.programSelected (index);
}

const juce::String QelProcessor::getProgramName (int index)
{
    if (static_cast<unsigned> (index) >= static_cast<unsigned> (getNumPrograms()))
        return {};
    return toJuceString (vorlune::factoryPresets[index].name);
}

void QelProcessor::changeProgramName (int, const juce::String&) {}

vorlune::ParameterValues QelProcessor::currentValues() const
{
    vorlune::ParameterValues values {};
    for (size_t i = 0; i < values.size(); ++i)
        if (auto* parameter = valueTreeState.getParameter (toJuceString (vorlune::kParameters[i].id)))
            values[i] = vorlune::plainValue (*parameter);
    return values;
}

void QelProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The parameters as before, then what was loaded and the A/B slots in elements of
    // their own, which a reader of the parameters alone passes over.
    const auto xml = vorlune::createStateXml (currentValues());
    session.writeState (*xml);
    copyXmlToBinary (*xml, destData);
}

void QelProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = vorlune::parseStateBlob (data, sizeInBytes);
    if (xml == nullptr)
        return;
    const auto values = vorlune::readParameterChildren (*xml, currentValues());

    // Set one by one rather than through the value tree state's replaceState, which would
    // skip values that look unchanged and set the others through their normalised position,
    // moving a skewed value to a neighbouring float.
    for (size_t i = 0; i < values.size(); ++i)
        if (auto* parameter = valueTreeState.getParameter (toJuceString (vorlune::kParameters[i].id)))
            vorlune::setPlainValueExactly (*parameter, values[i]);

    session.stateRestored (*xml, currentProgram.load());
    if (const auto loaded = session.origin(); ! loaded.isPreset())
        currentProgram.store (loaded.program);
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
