#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <string_view>

namespace vorlune
{
enum class Kind { Float, Choice, Switch, Percent };

// Every parameter in the order the host sees it. Floats: range, step, skew
// centre (0 = linear), default and unit label. Choices: '|'-separated items and
// default index. Switches: default 0 or 1.
struct ParameterSpec
{
    Kind kind;
    std::string_view id;
    const char* name;
    float start, end, step, centre, defaultValue;
    const char* labelOrItems;
};

inline constexpr ParameterSpec kParameters[] {
    { Kind::Float, "smear", "Smear", 0.0f, 1.0f, 0.0f, 0.0f, 0.6f, "" },
    { Kind::Float, "stretch", "Stretch", 1.0f, 16.0f, 0.0f, 5.0f, 6.0f, "x" },
    { Kind::Float, "grain", "Grain", 20.0f, 500.0f, 0.0f, 150.0f, 220.0f, "ms" },
    { Kind::Float, "density", "Density", 2.0f, 60.0f, 0.0f, 16.0f, 16.0f, "/s" },
    { Kind::Float, "scatter", "Scatter", 0.0f, 1.0f, 0.0f, 0.0f, 0.35f, "" },
    { Kind::Float, "pitch", "Pitch", -12.0f, 12.0f, 0.01f, 0.0f, 0.0f, "st" },
    { Kind::Float, "width", "Width", 0.0f, 1.0f, 0.0f, 0.0f, 0.6f, "" },
    { Kind::Float, "wow", "Wow", 0.0f, 1.0f, 0.0f, 0.0f, 0.3f, "" },
    { Kind::Float, "flutter", "Flutter", 0.0f, 1.0f, 0.0f, 0.0f, 0.15f, "" },
    { Kind::Float, "age", "Age", 0.0f, 1.0f, 0.0f, 0.0f, 0.35f, "" },
    { Kind::Float, "haze", "Haze", 0.0f, 0.9f, 0.0f, 0.0f, 0.3f, "" },
    { Kind::Float, "blur", "Blur", 0.0f, 1.0f, 0.0f, 0.0f, 0.4f, "" },
    { Kind::Choice, "harmony", "Harmony", 0, 0, 0, 0, 0.0f, "Off|Octaves|Fifths|Shimmer" },
    { Kind::Float, "reverse", "Reverse", 0.0f, 1.0f, 0.0f, 0.0f, 0.1f, "" },
    { Kind::Switch, "freeze", "Freeze", 0, 0, 0, 0, 0.0f, "" },
    { Kind::Float, "output", "Output", -24.0f, 6.0f, 0.01f, 0.0f, 0.0f, "dB" },
    { Kind::Choice, "chorus", "Chorus", 0, 0, 0, 0, 0.0f, "Off|I|II|I+II" },
    { Kind::Float, "chorusDepth", "Chorus Depth", 0.0f, 1.0f, 0.0f, 0.0f, 0.5f, "" },
    { Kind::Float, "chorusRate", "Chorus Rate", 0.25f, 4.0f, 0.0f, 1.0f, 1.0f, "x" },
    { Kind::Float, "chorusMix", "Chorus Mix", 0.0f, 1.0f, 0.0f, 0.0f, 0.5f, "" },
    { Kind::Float, "chorusWarm", "Chorus Warmth", 0.0f, 1.0f, 0.0f, 0.0f, 0.5f, "" },
    { Kind::Switch, "tapeStop", "Tape Stop", 0, 0, 0, 0, 0.0f, "" },
    { Kind::Switch, "tapeSync", "Tape Stop Sync", 0, 0, 0, 0, 1.0f, "" },
    { Kind::Choice, "tapeBeats", "Tape Stop Length (Sync)", 0, 0, 0, 0, 4.0f, "1/16|1/8|1/4|1/2|1 bar|2 bars|4 bars" },
    { Kind::Float, "tapeTime", "Tape Stop Length", 50.0f, 8000.0f, 0.0f, 900.0f, 1200.0f, "ms" },
    { Kind::Float, "tapeDive", "Tape Stop Dive", 0.0f, 1.0f, 0.0f, 0.0f, 0.6f, "" },
    { Kind::Float, "crushBits", "Crush Bits", 1.0f, 16.0f, 0.0f, 0.0f, 6.0f, "bit" },
    { Kind::Float, "crushRate", "Crush Rate", 300.0f, 44100.0f, 0.0f, 4000.0f, 6000.0f, "Hz" },
    { Kind::Float, "crushTone", "Crush Tone", 0.0f, 1.0f, 0.0f, 0.0f, 0.6f, "" },
    { Kind::Float, "crushMix", "Crush Mix", 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, "" },
    { Kind::Choice, "crushMode", "Crush Mode", 0, 0, 0, 0, 0.0f, "Digital|Vintage|Console" },
    { Kind::Float, "crushDrive", "Crush Drive", 0.0f, 24.0f, 0.0f, 0.0f, 6.0f, "dB" },
    { Kind::Float, "crushWobble", "Crush Wobble", 0.0f, 1.0f, 0.0f, 0.0f, 0.2f, "" },
    { Kind::Switch, "bypassCrush", "Bypass Bitcrush", 0, 0, 0, 0, 1.0f, "" },
    { Kind::Switch, "bypassCloud", "Bypass Cloud", 0, 0, 0, 0, 0.0f, "" },
    { Kind::Switch, "bypassTape", "Bypass Tape", 0, 0, 0, 0, 0.0f, "" },
    { Kind::Switch, "bypassSpace", "Bypass Space", 0, 0, 0, 0, 0.0f, "" },
    { Kind::Switch, "bypassChorus", "Bypass Chorus", 0, 0, 0, 0, 0.0f, "" },
    { Kind::Switch, "bypassStop", "Bypass Tape Stop", 0, 0, 0, 0, 0.0f, "" },
    { Kind::Switch, "bypass", "Bypass All", 0, 0, 0, 0, 0.0f, "" },
    { Kind::Percent, "motion", "UI Motion", 0.0f, 1.0f, 0.0f, 0.0f, 0.5f, "" },
};

constexpr int kNumParameters = static_cast<int> (std::size (kParameters));

// Position of a parameter in the layout, resolved at compile time.
consteval int parameterIndex (std::string_view id)
{
    for (int i = 0; i < kNumParameters; ++i)
        if (kParameters[i].id == id)
            return i;
    throw "unknown parameter identifier";
}

// A continuous range whose skew puts `centre` at the middle of the travel.
juce::NormalisableRange<float> rangeWithCentre (float start, float end, float centre);

// A float parameter whose value text has as many decimals as its span calls for.
std::unique_ptr<juce::AudioParameterFloat> makeFloatParameter (const juce::String& id, const juce::String& name,
                                                               juce::NormalisableRange<float> range, float defaultValue,
                                                               const juce::String& label);

// Value texts, exposed for the parameter tests.
juce::String floatValueText (float value, float span);
juce::String percentText (float value);
// The inverse of percentText: "off", "N%" or a bare "N" (in percent), bounded to 0..1.
float percentValue (const juce::String& text);

// A fresh parameter object for one row of the table.
std::unique_ptr<juce::RangedAudioParameter> makeParameter (const ParameterSpec& row);

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
} // namespace vorlune
