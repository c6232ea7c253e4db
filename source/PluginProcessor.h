#pragma once

#include "Parameters.h"
#include "SavedState.h"
#include "session/UserSettings.h"
#include "ScopeRing.h"
#include "session/SoundSession.h"
#include "engine/SoundEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

class QelProcessor : public juce::AudioProcessor
{
public:
    // Tests pass a settings file of their own, away from the user's.
    explicit QelProcessor (const juce::File& settingsFile = vorlune::UserSettings::defaultFile());
    ~QelProcessor() override;

    // How long the effect rings on after its input stops.
    static constexpr double kTailSeconds = 6.0;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Tape-stop length in seconds from the sync switch, beat choice, free time and tempo.
    static float tapeStopSeconds (bool synced, float beatsChoice, float timeMs, float tempoBpm) noexcept;

    // The engine's record for the next block, as the parameters stand.
    void readSettings (vorlune::EngineSettings& settings) const noexcept;

    juce::AudioProcessorValueTreeState valueTreeState;
    std::atomic<float> peakLevel { 0.0f };
    vorlune::ScopeRing scope;
    std::atomic<float> hostTempo { 120.0f };
    // The user's choices for every instance (the editor's zoom); not part of the state.
    vorlune::UserSettings userSettings;
    // What the user loaded, compared and may undo; the editor shows and drives it.
    vorlune::SoundSession session { *this, vorlune::PresetLibrary::defaultFolder() };

private:
    void renderBlock (juce::AudioBuffer<float>& buffer, bool bypassedByHost) noexcept;
    void updateHostTempo() noexcept;
    void refuseNonFiniteInput (juce::AudioBuffer<float>& buffer) noexcept;
    vorlune::ParameterValues currentValues() const;

    vorlune::SoundEngine engine;
    std::atomic<int> currentProgram { 0 };
    int scopeCounter = 0;

    float plain (int parameter) const noexcept;
    bool isOn (int parameter) const noexcept;
    int choice (int parameter) const noexcept;

    // Raw parameter values in layout order, looked up once instead of every block.
    std::array<std::atomic<float>*, vorlune::kNumParameters> rawValues {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QelProcessor)
};
