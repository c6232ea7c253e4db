#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vorlune
{
// A fresh instance of the plug-in's own processor, built into this tool.
std::unique_ptr<juce::AudioProcessor> createProcessor();

// Sets a plain (denormalised) value by identifier, exactly as given once made legal.
bool setPlainValue (juce::AudioProcessor& processor, const juce::String& id, float plainValue);

// Opens the processor's editor without a window, lets its timer state settle,
// paints it as a screen of `scale` device pixels per editor pixel shows it, with the
// program menu open if asked, and writes it as PNG. Returns the error text, or an empty
// string on success.
juce::String writeEditorSnapshot (juce::AudioProcessor& processor, const juce::File& output, float scale, bool withProgramMenu = false);

// A parameter's plain value by identifier; 0 for an unknown one.
float plainValue (juce::AudioProcessor& processor, const juce::String& id);

// Loads a user preset file into the processor as the editor's menu does. Returns the error.
juce::String loadUserPreset (juce::AudioProcessor& processor, const juce::File& file);
} // namespace vorlune
