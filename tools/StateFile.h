#pragma once

#include "SavedState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace vorlune
{
// Reads a state saved by --save-state and checks it before the hosted plug-in sees it: the
// framework's hosting parses the bytes itself, with readers that recurse without bound,
// hang or run away on hostile input. A VST3 state is the framework's binary XML blob around
// the plug-in's own blob; an LV2 state is the Turtle text LV2 hosts save. Returns the error,
// naming the file and what is wrong, or an empty string with `blob` filled.
juce::String readStateFile (const juce::File& file, bool lv2, juce::MemoryBlock& blob);

// Every parameter's plain value exactly as the hosted plug-in holds it, read from its saved
// state, which writes them in full; the host's normalised view of them is rounded. Nothing
// when the plug-in's state holds no Vorlune settings.
std::optional<ParameterValues> heldValues (juce::AudioProcessor& hosted, bool lv2);

// Gives the hosted plug-in these plain values as its own restore sets them: set through the
// host's normalised parameters they would land on neighbouring floats. The rest of its
// state (what was loaded, the A/B slots) stays. The host hears of them with the next block.
// Returns false when the plug-in's state holds no Vorlune settings.
bool holdValues (juce::AudioProcessor& hosted, bool lv2, const ParameterValues& values);

// The largest state file read; a Vorlune state takes a few kilobytes.
constexpr size_t kMaxStateFileBytes = 1 << 20;
} // namespace vorlune
