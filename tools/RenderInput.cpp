#include "RenderInput.h"

namespace vorlune
{
namespace
{
constexpr int kChunkHeaderBytes = 8;
constexpr int kFormHeaderBytes = 12;
// An AIFF sound data chunk starts with its offset and block size before the samples.
constexpr int kSoundDataPrefixBytes = 8;

bool hasId (const char* bytes, const char* id)
{
    return std::memcmp (bytes, id, 4) == 0;
}

juce::uint32 readUint32 (const char* bytes, bool bigEndian)
{
    return bigEndian ? juce::ByteOrder::bigEndianInt (bytes) : juce::ByteOrder::littleEndianInt (bytes);
}
} // namespace

std::optional<juce::int64> sampleDataOffset (juce::InputStream& stream)
{
    char form[kFormHeaderBytes];
    if (! stream.setPosition (0) || stream.read (form, kFormHeaderBytes) != kFormHeaderBytes)
        return std::nullopt;

    const bool riff = (hasId (form, "RIFF") || hasId (form, "RF64")) && hasId (form + 8, "WAVE");
    const bool aiff = hasId (form, "FORM") && (hasId (form + 8, "AIFF") || hasId (form + 8, "AIFC"));
    if (! riff && ! aiff)
        return std::nullopt;

    const char* const dataId = riff ? "data" : "SSND";
    for (juce::int64 position = kFormHeaderBytes;;)
    {
        char chunk[kChunkHeaderBytes];
        if (! stream.setPosition (position) || stream.read (chunk, kChunkHeaderBytes) != kChunkHeaderBytes)
            return std::nullopt;
        const auto size = static_cast<juce::int64> (readUint32 (chunk + 4, aiff));
        const auto body = position + kChunkHeaderBytes;
        if (hasId (chunk, dataId))
        {
            if (riff)
                return body;
            char prefix[kSoundDataPrefixBytes];
            if (stream.read (prefix, kSoundDataPrefixBytes) != kSoundDataPrefixBytes)
                return std::nullopt;
            return body + kSoundDataPrefixBytes + static_cast<juce::int64> (readUint32 (prefix, true));
        }
        // Chunks are padded to an even length.
        position = body + size + (size & 1);
    }
}

RenderInput openRenderInput (juce::AudioFormatManager& formats, const juce::File& file)
{
    RenderInput input;
    const auto describe = file.getFullPathName();
    if (! file.existsAsFile())
    {
        input.error = "input file not found: " + describe;
        return input;
    }
    input.reader.reset (formats.createReaderFor (file));
    if (input.reader == nullptr)
    {
        input.error = "cannot read audio from " + describe + " (WAV, AIFF or FLAC expected)";
        return input;
    }

    auto& reader = *input.reader;
    // A FLAC stream states its length in its own stream header and its decoder stops at the
    // real end, so only the chunked PCM containers need their length checked against the file.
    if (reader.getFormatName().startsWith ("FLAC"))
    {
        input.frames = reader.lengthInSamples;
        if (input.frames <= 0)
            input.error = "no audio in " + describe;
        return input;
    }
    const auto bytesPerFrame = static_cast<juce::int64> (reader.numChannels) * reader.bitsPerSample / 8;
    juce::FileInputStream stream (file);
    const auto offset = stream.openedOk() ? sampleDataOffset (stream) : std::nullopt;
    if (! offset || bytesPerFrame <= 0)
    {
        input.error = "cannot find the sample data in " + describe;
        return input;
    }

    const auto present = juce::jmax<juce::int64> (0, file.getSize() - *offset) / bytesPerFrame;
    const auto claimed = reader.lengthInSamples;
    input.frames = juce::jmin (claimed, present);
    const auto disagreement = "the header claims " + juce::String (claimed) + " frames but the file holds " + juce::String (present);
    if (input.frames == 0)
    {
        input.error = "no audio in " + describe + (claimed > 0 ? ": " + disagreement : juce::String());
        return input;
    }
    if (claimed > present)
        input.warning = describe + ": " + disagreement + "; rendering those";
    // The reader pads whatever lies past its length with silence, so it must not reach further.
    reader.lengthInSamples = input.frames;
    return input;
}
} // namespace vorlune
