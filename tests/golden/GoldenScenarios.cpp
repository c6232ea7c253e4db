/*
 * Builds the golden scenarios and renders them through a fresh SoundEngine. Indices first cover a
 * hand-written table, then one entry for each factory preset. scenarioInfo and renderScenario both
 * map an index onto that combined range. Each render plays the first settings up to the block that
 * crosses the middle, then the second settings. The output channels are returned one after the
 * other.
 */
#include "GoldenScenarios.h"

#include "EngineSettings.h"
#include "FactoryPresets.h"
#include "SoundEngine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string_view>
#include <type_traits>

namespace vorlune::golden
{
namespace
{
using Change = void (*) (EngineSettings&);

// Settings for the first half, and what changes on top of them at the middle of the render.
struct Scenario
{
    const char* name;
    double sampleRateHz;
    int channels;
    // The length in seconds times the rate gives the sample count, truncated.
    double seconds;
    // The engine's block size. Some odd sizes leave a short last block.
    int blockSamples;
    Change first;
    // Applied to a copy of what first produced, so it changes only what it sets.
    Change second;
};

// Used by the direct-path scenarios, which add their own changes after it.
void cloudOff (EngineSettings& s)
{
    s.bypassCloud = true;
    s.wow = s.flutter = s.blur = s.age = 1.0f;
    s.haze = 0.9f;
}

// The lambdas capture nothing, so they convert to the Change function pointers.
const Scenario kScenarios[] {
    { "defaults-then-denser", 48000.0, 2, 7.0, 512,
      [] (EngineSettings&) {},
      [] (EngineSettings& s) { s.density = 40.0f; s.grain = 90.0f; s.smear = 0.9f; } },
    { "octaves-then-pitch-and-reverse", 44100.0, 1, 3.0, 333,
      [] (EngineSettings& s) { s.harmony = 1; s.scatter = 0.8f; },
      [] (EngineSettings& s) { s.pitch = -5.0f; s.reverse = 0.7f; s.width = 1.0f; } },
    { "fifths-then-stretch", 48000.0, 2, 3.0, 256,
      [] (EngineSettings& s) { s.harmony = 2; s.stretch = 1.0f; },
      [] (EngineSettings& s) { s.stretch = 40.0f; s.scatter = 1.0f; } },
    { "shimmer-then-freeze", 44100.0, 2, 3.5, 512,
      [] (EngineSettings& s) { s.harmony = 3; s.haze = 0.9f; s.blur = 1.0f; },
      [] (EngineSettings& s) { s.freeze = true; } },
    { "frozen-then-thawed", 48000.0, 1, 3.0, 1024,
      [] (EngineSettings& s) { s.freeze = true; s.reverse = 1.0f; },
      [] (EngineSettings& s) { s.freeze = false; s.grain = 20.0f; s.density = 60.0f; } },
    { "tape-heavy-then-tape-off", 48000.0, 2, 3.0, 512,
      [] (EngineSettings& s) { s.wow = s.flutter = s.age = 1.0f; s.haze = 0.9f; s.blur = 1.0f; },
      [] (EngineSettings& s) { s.bypassTape = true; } },
    { "space-off-then-on", 44100.0, 2, 3.0, 64,
      [] (EngineSettings& s) { s.bypassSpace = true; s.harmony = 3; s.freeze = true; },
      [] (EngineSettings& s) { s.bypassSpace = false; } },
    { "chorus-one-then-two", 48000.0, 2, 3.0, 512,
      [] (EngineSettings& s) { s.chorus = 1; },
      [] (EngineSettings& s) { s.chorus = 2; s.chorusDepth = 1.0f; s.chorusRate = 3.0f; s.chorusWarm = 1.0f; } },
    { "chorus-both-then-bypassed", 44100.0, 1, 3.0, 512,
      [] (EngineSettings& s) { s.chorus = 3; s.chorusMix = 1.0f; },
      [] (EngineSettings& s) { s.bypassChorus = true; } },
    { "crush-digital-then-vintage", 48000.0, 2, 3.0, 512,
      [] (EngineSettings& s) { s.bypassCrush = false; s.crushBits = 4.5f; s.crushRate = 3000.0f; },
      [] (EngineSettings& s) { s.crushMode = 1; s.crushWobble = 1.0f; s.crushDrive = 18.0f; } },
    { "crush-console-then-off", 44100.0, 2, 3.0, 100,
      [] (EngineSettings& s) { s.bypassCrush = false; s.crushMode = 2; s.crushTone = 0.1f; s.crushMix = 0.6f; },
      [] (EngineSettings& s) { s.bypassCrush = true; } },
    { "tape-stop-held-then-released", 48000.0, 2, 4.0, 512,
      [] (EngineSettings& s) { s.tapeStop = true; s.tapeStopSeconds = 1.2f; s.tapeDive = 1.0f; },
      [] (EngineSettings& s) { s.tapeStop = false; } },
    { "tape-stop-bypassed-then-held", 44100.0, 1, 3.0, 512,
      [] (EngineSettings& s) { s.bypassStop = true; s.tapeStop = true; },
      [] (EngineSettings& s) { s.bypassStop = false; s.tapeStopSeconds = 0.3f; s.tapeDive = 0.0f; } },
    { "direct-path-then-voices", 48000.0, 2, 3.0, 512,
      [] (EngineSettings& s) { cloudOff (s); },
      [] (EngineSettings& s) { s.harmony = 3; s.reverse = 0.5f; } },
    { "direct-path-fifths-then-frozen", 44100.0, 1, 3.0, 77,
      [] (EngineSettings& s) { cloudOff (s); s.harmony = 2; },
      [] (EngineSettings& s) { s.harmony = 1; s.freeze = true; } },
    { "direct-path-then-cloud", 48000.0, 2, 3.0, 512,
      [] (EngineSettings& s) { cloudOff (s); s.reverse = 1.0f; },
      [] (EngineSettings& s) { s.bypassCloud = false; s.chorus = 1; } },
    { "cloud-then-direct-path", 44100.0, 2, 3.0, 512,
      [] (EngineSettings& s) { s.haze = 0.6f; },
      [] (EngineSettings& s) { cloudOff (s); s.bypassSpace = true; } },
    { "bypassed-then-live", 48000.0, 1, 3.0, 512,
      [] (EngineSettings& s) { s.bypass = true; },
      [] (EngineSettings& s) { s.bypass = false; s.output = -12.0f; } },
    { "worst-case-then-quieter", 48000.0, 2, 3.0, 512,
      [] (EngineSettings& s)
      {
          // Sets many sections at their heaviest together, with the tape stop held.
          s.density = 60.0f; s.grain = 500.0f; s.scatter = 1.0f; s.harmony = 3; s.reverse = 0.5f; s.width = 1.0f;
          s.haze = 0.9f; s.blur = 1.0f; s.age = 1.0f; s.chorus = 3; s.bypassCrush = false; s.tapeStop = true;
      },
      [] (EngineSettings& s) { s.tapeStop = false; s.output = 6.0f; } },
};
// Every factory program after the scenarios above, from the defaults as a program change sets them.
// Freeze comes on at the middle, after the cloud has started to sound, so that a frozen program
// holds sound rather than silence.
constexpr double kProgramSampleRateHz = 48000.0;
// 5 s at 48 kHz is 240000 samples; in 512-sample blocks that is 468 full blocks and a last block
// of 384.
constexpr double kProgramSeconds = 5.0;
constexpr int kProgramBlockSamples = 512;

// The record's field for each parameter a program may set, by the parameter's identifier.
template <typename Value>
struct Field
{
    // Compared with the preset value's identifier.
    std::string_view id;
    // A pointer to a member, so the same entry can set a field in any EngineSettings.
    Value EngineSettings::*member;
};

constexpr Field<float> kFloatFields[] {
    { "smear", &EngineSettings::smear },           { "stretch", &EngineSettings::stretch },
    { "grain", &EngineSettings::grain },           { "density", &EngineSettings::density },
    { "scatter", &EngineSettings::scatter },       { "pitch", &EngineSettings::pitch },
    { "width", &EngineSettings::width },           { "wow", &EngineSettings::wow },
    { "flutter", &EngineSettings::flutter },       { "age", &EngineSettings::age },
    { "haze", &EngineSettings::haze },             { "blur", &EngineSettings::blur },
    { "reverse", &EngineSettings::reverse },       { "output", &EngineSettings::output },
    { "chorusDepth", &EngineSettings::chorusDepth }, { "chorusRate", &EngineSettings::chorusRate },
    { "chorusMix", &EngineSettings::chorusMix },   { "chorusWarm", &EngineSettings::chorusWarm },
    { "crushBits", &EngineSettings::crushBits },   { "crushRate", &EngineSettings::crushRate },
    { "crushTone", &EngineSettings::crushTone },   { "crushMix", &EngineSettings::crushMix },
    { "crushDrive", &EngineSettings::crushDrive }, { "crushWobble", &EngineSettings::crushWobble },
};
// These values are cast to int, which truncates toward zero.
constexpr Field<int> kChoiceFields[] {
    { "harmony", &EngineSettings::harmony }, { "chorus", &EngineSettings::chorus }, { "crushMode", &EngineSettings::crushMode },
};
// A stored value above 0.5 counts as on.
constexpr Field<bool> kSwitchFields[] {
    { "freeze", &EngineSettings::freeze },           { "bypassCrush", &EngineSettings::bypassCrush },
    { "bypassCloud", &EngineSettings::bypassCloud }, { "bypassTape", &EngineSettings::bypassTape },
    { "bypassSpace", &EngineSettings::bypassSpace }, { "bypassChorus", &EngineSettings::bypassChorus },
};

template <typename Value, std::size_t count>
bool setField (const Field<Value> (&fields)[count], EngineSettings& settings, const PresetValue& value)
{
    // A linear search in which the first matching identifier wins.
    for (const auto& field : fields)
        if (field.id == value.id)
        {
            // Chosen at compile time from the table's value type.
            if constexpr (std::is_same_v<Value, bool>)
                settings.*field.member = value.value > 0.5f;
            else
                settings.*field.member = static_cast<Value> (value.value);
            return true;
        }
    // Tells the caller to try the next table.
    return false;
}

EngineSettings programSettings (int program)
{
    // Starts from the default settings, so the preset sets only what it lists.
    EngineSettings settings;
    for (const auto& value : factoryPresets[program].values)
        if (! setField (kFloatFields, settings, value) && ! setField (kChoiceFields, settings, value)
            && ! setField (kSwitchFields, settings, value))
        {
            std::fprintf (stderr, "program %d sets '%.*s', which the golden renders do not know\n", program,
                          static_cast<int> (value.id.size()), value.id.data());
            // An identifier found in none of the tables stops the run, so a preset parameter is
            // never skipped without notice.
            std::abort();
        }
    return settings;
}

std::string programName (int program)
{
    // Gives, for example, "program-3-" followed by the preset's name.
    std::string name = "program-" + std::to_string (program) + "-";
    name += factoryPresets[program].name;
    return name;
}
} // namespace

std::size_t scenarioCount()
{
    // Hand-written scenarios come first, then one entry for each factory preset.
    return std::size (kScenarios) + kNumFactoryPresets;
}

ScenarioInfo scenarioInfo (std::size_t index)
{
    if (index >= std::size (kScenarios))
        return { programName (static_cast<int> (index - std::size (kScenarios))), kProgramSampleRateHz, 2,
                 static_cast<std::size_t> (kProgramSeconds * kProgramSampleRateHz) };
    const auto& scenario = kScenarios[index];
    // For example, 3.5 s at 44100 Hz is 154350 samples.
    return { scenario.name, scenario.sampleRateHz, scenario.channels,
             static_cast<std::size_t> (scenario.seconds * scenario.sampleRateHz) };
}

std::vector<float> renderScenario (std::size_t index, const std::vector<float>& left, const std::vector<float>& right)
{
    const auto info = scenarioInfo (index);
    EngineSettings first, second;
    int blockSamples = kProgramBlockSamples;
    if (index >= std::size (kScenarios))
    {
        // The second half plays the program exactly as set.
        second = programSettings (static_cast<int> (index - std::size (kScenarios)));
        first = second;
        // The first half is the same program with freeze off. Freeze then starts at the middle,
        // after the cloud has begun to sound.
        first.freeze = false;
    }
    else
    {
        const auto& scenario = kScenarios[index];
        scenario.first (first);
        // The change is applied on top of a copy of the first settings.
        second = first;
        scenario.second (second);
        blockSamples = scenario.blockSamples;
    }

    const std::size_t numSamples = left.size();
    // The left channel, followed for stereo by the right. The engine processes this buffer in
    // place.
    std::vector<float> out (left);
    if (info.channels == 2)
        out.insert (out.end(), right.begin(), right.end());

    // A fresh engine for each render, so renders do not depend on one another.
    SoundEngine engine;
    engine.prepare (info.sampleRateHz, info.channels);
    const auto block = static_cast<std::size_t> (blockSamples);
    for (std::size_t start = 0; start < numSamples; start += block)
    {
        // The last block may be shorter: 3 s at 44100 Hz in blocks of 333 leaves 99 samples.
        const int count = static_cast<int> (std::min (block, numSamples - start));
        // In mono, the second channel pointer is null.
        float* channels[] { out.data() + start, info.channels == 2 ? out.data() + numSamples + start : nullptr };
        // The settings change per block. With 132300 samples in blocks of 333, the block starting
        // at 65934 still uses first, and second begins at 66267.
        engine.process (channels, count, start < numSamples / 2 ? first : second);
    }
    return out;
}
} // namespace vorlune::golden
