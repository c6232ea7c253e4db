#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace vorlune
{
// Loads a built Vorlune.vst3 or Vorlune.lv2 through JUCE's own plug-in hosting,
// as a DAW would, and speaks to it by the plug-in's string parameter identifiers.
class PluginHost
{
public:
    // Returns the error text, or an empty string on success.
    juce::String load (const juce::File& bundle, double sampleRate, int blockSize);

    juce::AudioPluginInstance* instance() const noexcept { return plugin.get(); }
    const juce::PluginDescription& description() const noexcept { return pluginDescription; }

    // The hosted parameter with the plug-in's identifier, or nullptr.
    juce::AudioProcessorParameter* parameter (const juce::String& id) const;
    // Sets a plain (denormalised) value, snapped and bounded to the parameter's range.
    bool setPlainValue (const juce::String& id, float plainValue) const;
    std::optional<float> plainValue (const juce::String& id) const;

    // Tempo the play head reports to the plug-in, in beats per minute.
    void setTempo (double bpm);

private:
    class FixedTempoPlayHead : public juce::AudioPlayHead
    {
    public:
        juce::Optional<PositionInfo> getPosition() const override;
        double bpm = 120.0;
    };

    // The plug-in's range as the host normalises it.
    juce::NormalisableRange<float> hostRange (const juce::RangedAudioParameter& own) const;

    juce::AudioPluginFormatManager formats;
    bool lv2 = false;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::PluginDescription pluginDescription;
    FixedTempoPlayHead playHead;
    // The plug-in's own parameter objects, for their identifiers, names and ranges.
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> ranges;
};

// Where the build puts the bundles, for the tests (tools/BuiltBundles.cpp).
juce::File builtBundle();
juce::File builtLv2Bundle();
} // namespace vorlune
