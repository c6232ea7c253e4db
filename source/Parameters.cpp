/*
 * Turns the kParameters table into the framework's parameter objects and supplies their value
 * texts. createParameterLayout goes through the table in order, and makeParameter picks the
 * parameter class from the row's kind. Float rows get either a skewed range centred on a chosen
 * value or a linear stepped range, with decimals chosen from the range's span. Percent rows show
 * and parse text through percentText and percentValue. Every parameter ID carries the same version
 * hint.
 */
#include "Parameters.h"

#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>

namespace vorlune
{
namespace
{
// Version hint given with every parameter ID.
constexpr int kVersionHint = 1;
} // namespace

juce::NormalisableRange<float> rangeWithCentre (float start, float end, float centre)
{
    // The range maps a proportion p to start + (end − start) · p^(1/skew), so this skew puts
    // centre at p = 0.5; for grain (20 to 500, centre 150), (150 − 20) / 480 ≈ 0.271 gives a skew
    // of about 0.53. The centre must lie strictly between start and end for the logarithm to be
    // defined.
    const float skew = std::log (0.5f) / std::log ((centre - start) / (end - start));
    return { start, end, 0.0f, skew };
}

juce::String floatValueText (float value, float span)
{
    std::ostringstream stream;
    // The classic locale keeps '.' as the decimal mark whatever the user's locale is.
    stream.imbue (std::locale::classic());
    // A span of 50 or more prints default stream formatting (crushRate 6000 shows "6000"), 10 to
    // 50 one decimal (output 0 shows "0.0"), anything smaller two decimals (smear 0.6 shows
    // "0.60").
    if (span >= 50.0f)
        stream << static_cast<double> (value);
    else
        stream << std::fixed << std::setprecision (span >= 10.0f ? 1 : 2) << value;
    return stream.str();
}

juce::String percentText (float value)
{
    // Values that would round to 0% show as "off" instead.
    if (value < 0.005f)
        return "off";
    const float percent = value * 100.0f;
    // Rounds to whole percent: 0.126 shows "13%".
    return juce::String (static_cast<int> (std::nearbyint (percent))) + "%";
}

float percentValue (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.equalsIgnoreCase ("off"))
        return 0.0f;
    // The trailing '%' is optional, so "50%" and "50" both give 0.5; out-of-range text is clamped,
    // so "150%" gives 1.0.
    return juce::jlimit (0.0f, 1.0f, trimmed.trimCharactersAtEnd ("%").getFloatValue() / 100.0f);
}

std::unique_ptr<juce::AudioParameterFloat> makeFloatParameter (const juce::String& id, const juce::String& name,
                                                               juce::NormalisableRange<float> range, float defaultValue,
                                                               const juce::String& label)
{
    // The span is captured by value, so a parameter's text precision is fixed when it is made.
    const float span = range.end - range.start;
    return std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { id, kVersionHint }, name, range, defaultValue,
        juce::AudioParameterFloatAttributes()
            .withLabel (label)
            .withStringFromValueFunction ([span] (float value, int) { return floatValueText (value, span); }));
}

std::unique_ptr<juce::RangedAudioParameter> makeParameter (const ParameterSpec& row)
{
    // The explicit length is needed because a string_view need not end in a null character.
    const juce::ParameterID id { juce::String (row.id.data(), row.id.size()), kVersionHint };
    switch (row.kind)
    {
        case Kind::Float:
        {
            // A zero centre selects the linear range with the row's step, as for pitch (−12 to 12
            // in steps of 0.01).
            auto range = row.centre > 0.0f ? rangeWithCentre (row.start, row.end, row.centre)
                                            : juce::NormalisableRange<float> (row.start, row.end, row.step);
            return makeFloatParameter (id.getParamID(), row.name, range, row.defaultValue, row.labelOrItems);
        }
        case Kind::Choice:
            // Items are split at '|' and the float default is cast to an item index, so tapeBeats'
            // 4.0 selects "1 bar".
            return std::make_unique<juce::AudioParameterChoice> (id, row.name, juce::StringArray::fromTokens (row.labelOrItems, "|", ""),
                                                                 static_cast<int> (row.defaultValue));
        case Kind::Switch:
            // Switch defaults above 0.5 start on.
            return std::make_unique<juce::AudioParameterBool> (id, row.name, row.defaultValue > 0.5f);
        // Linear range with no label; motion's default 0.5 shows as "50%".
        case Kind::Percent:
            return std::make_unique<juce::AudioParameterFloat> (
                id, row.name, juce::NormalisableRange<float> (row.start, row.end), row.defaultValue,
                juce::AudioParameterFloatAttributes()
                    .withStringFromValueFunction ([] (float value, int) { return percentText (value); })
                    .withValueFromStringFunction (percentValue));
    }
    return {};
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    // The table's order becomes the host's order, which parameterIndex relies on.
    for (const auto& row : kParameters)
        layout.add (makeParameter (row));
    return layout;
}
} // namespace vorlune
