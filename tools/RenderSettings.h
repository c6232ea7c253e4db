#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace vorlune
{
// One change a render makes: a parameter to a plain value, or a factory program by name or
// number, at a time from the start of the input.
struct SettingChange
{
    double seconds = 0.0;
    juce::String id;      // a parameter identifier, or empty for a program
    float value = 0.0f;   // plain units: the item index of a choice, 0 or 1 for a switch
    juce::String program; // set when `id` is empty
};

// A number as a person writes it: "20", "0.25", "-12".
juce::String numberText (double value);

// A number the whole of the text spells, and finite.
std::optional<double> parseNumber (const juce::String& text);

// Reads "ID=VALUE" (or "program=NAME"). A value is a number within the parameter's range, or
// one of the item names its table shows ("Off", "Fifths", "1 bar"), in any case. Returns the
// error, or an empty string with `change` filled in.
juce::String parseSetting (const juce::String& text, SettingChange& change);

// Reads an automation file: one change a line, "SECONDS ID=VALUE", blank lines and "#"
// comments skipped. Returns the error naming the file and line, or an empty string.
juce::String readAutomationFile (const juce::File& file, std::vector<SettingChange>& changes);

// The longest automation file read, and the latest time a change may name.
constexpr size_t kMaxAutomationBytes = 1 << 20;
constexpr double kMaxChangeSeconds = 24.0 * 60.0 * 60.0;
} // namespace vorlune
