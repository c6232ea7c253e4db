#pragma once

#include <juce_core/juce_core.h>

namespace vorlune
{
// Reads a state saved by --save-state and checks it before the hosted plug-in sees it: the
// framework's hosting parses the bytes itself, with readers that recurse without bound,
// hang or run away on hostile input. A VST3 state is the framework's binary XML blob around
// the plug-in's own blob; an LV2 state is the Turtle text LV2 hosts save. Returns the error,
// naming the file and what is wrong, or an empty string with `blob` filled.
juce::String readStateFile (const juce::File& file, bool lv2, juce::MemoryBlock& blob);

// The largest state file read; a Vorlune state takes a few kilobytes.
constexpr size_t kMaxStateFileBytes = 1 << 20;
} // namespace vorlune
