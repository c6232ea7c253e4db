#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>

namespace vorlune
{
// Byte offset of the first sample frame in a WAV (RIFF or RF64) or AIFF stream, found by
// walking its chunks; empty when the stream holds no sample data chunk.
std::optional<juce::int64> sampleDataOffset (juce::InputStream& stream);

// An audio file opened for rendering, cut to the frames the file really holds: a header
// may claim more than was ever written (a truncated recording, a streaming WAV whose
// length was never filled in), and the reader would pad the rest with silence.
struct RenderInput
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::int64 frames = 0;
    // One line when the header's length and the file disagree, else empty.
    juce::String warning;
    // Why the file cannot be rendered (not audio, no audio, a sample rate outside the
    // rendered ones), else empty.
    juce::String error;
};

// The sample rates rendered; far outside them a header is more likely damaged than real.
constexpr double kLowestInputRateHz = 8000.0;
constexpr double kHighestInputRateHz = 768000.0;

RenderInput openRenderInput (juce::AudioFormatManager& formats, const juce::File& file);
} // namespace vorlune
