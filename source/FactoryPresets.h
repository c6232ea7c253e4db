#pragma once

#include <initializer_list>
#include <string_view>

namespace vorlune
{
// One value a program sets: plain units, item index for a choice, 0 or 1 for a switch.
struct PresetValue
{
    std::string_view id;
    float value;
};

// A program is a short list of values laid over a reset of the sound parameters.
struct FactoryPreset
{
    std::string_view name;
    bool weird;
    std::initializer_list<PresetValue> values;
};

inline constexpr int kNumFactoryPresets = 40;

extern const FactoryPreset factoryPresets[kNumFactoryPresets];

// True for the programs listed under "WEIRD"; false for "CHILL" and for any index out of range.
bool isWeirdProgram (int index) noexcept;

// Whether a program change puts this parameter back to its default before applying the
// program's values. The tape-stop settings, the global bypass, the section switches other
// than cloud and bitcrusher, and the editor's motion stay as the user left them.
bool resetsOnProgramChange (std::string_view id) noexcept;
} // namespace vorlune
