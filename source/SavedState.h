#pragma once

#include "Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <optional>

namespace vorlune
{
// Plain values, one per parameter in layout order: units of the range, the item index of
// a choice, 0 or 1 for a switch.
using ParameterValues = std::array<float, kNumParameters>;

// The framework's binary XML blob around a tree with one "PARAM" child per parameter,
// always in layout order, so that the same values always make the same bytes.
void writeStateBlob (const ParameterValues& values, juce::MemoryBlock& destination);

// The values a blob restores: the last usable value of each parameter's "PARAM" child,
// its default after a child without a value, and `current` where there is nothing usable.
// Nothing when the blob is to be ignored as a whole (not ours, malformed, or unsafe for the
// framework's XML reader).
std::optional<ParameterValues> readStateBlob (const void* data, int sizeInBytes, const ParameterValues& current);

// The blob's XML, when it is ours and safe to read; the root is "Qel" in any case.
std::unique_ptr<juce::XmlElement> parseStateBlob (const void* data, int sizeInBytes);

// The values the "PARAM" children of `parent` give, as readStateBlob reads them.
ParameterValues readParameterChildren (const juce::XmlElement& parent, const ParameterValues& current);

// The state's XML: a "Qel" root with one "PARAM" child per parameter.
std::unique_ptr<juce::XmlElement> createStateXml (const ParameterValues& values);

// An element `tag` with a "PARAM" child, written as the state writes it, for each
// parameter that `includes` accepts.
std::unique_ptr<juce::XmlElement> createParameterXml (const juce::String& tag, const ParameterValues& values,
                                                      bool (*includes) (std::string_view id));

// A "value" attribute as a float, when it is a plain decimal number a float holds.
std::optional<float> readPlainNumber (const juce::var& value);

// The value a parameter holds in plain units, as the state saves it.
float plainValue (const juce::RangedAudioParameter& parameter);

// Sets a parameter to a plain value, made legal, and tells the host the normalised value
// the parameter then reports, which is that value's position exactly; also when the plain
// value looks unchanged but the normalised one is not at its position (the framework's
// own restore skips those, and so leaves a value between the steps of a switch or choice
// where a host had put it). A parameter already there is left alone and not reported.
// Returns whether the host was told.
bool setPlainValueExactly (juce::RangedAudioParameter& parameter, float value);
} // namespace vorlune
