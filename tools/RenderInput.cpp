/*
 * Opens an audio file for rendering and works out how many frames can really be read from it.
 * openRenderInput checks that the file is readable, then scanChunks walks WAV or AIFF chunk
 * headers directly to find the sample data, the format fields, and chunks whose claimed size runs
 * past the file. 64-bit float WAVs go to Float64WavReader and everything else to the format
 * manager's readers. The frame count is then cut to what the file holds, fully decoding FLAC to
 * count it, and the reader's length is set to that count. Errors and warnings come back as text in
 * RenderInput.
 */
#include "RenderInput.h"

#include "files/GuardedXml.h"

#include <FLAC/stream_decoder.h>

#include <bit>
#include <limits>

namespace vorlune
{
namespace
{
// A four-byte id followed by a 32-bit size.
constexpr int kChunkHeaderBytes = 8;
// Form id, overall size and form type, as in "RIFF", size, "WAVE".
constexpr int kFormHeaderBytes = 12;
// An AIFF sound data chunk starts with its offset and block size before the samples.
constexpr int kSoundDataPrefixBytes = 8;
// WAV format tags, and the float one's sample size that the framework's reader lacks.
constexpr int kWavPcm = 1, kWavFloat = 3, kWavExtensible = 0xfffe;
constexpr unsigned kDoubleBits = 64;
// Frames per read in Float64WavReader; the scratch buffer holds this many frames of all channels,
// 16384 bytes for stereo.
constexpr int kFloat64ReadFrames = 1024;

// Chunks the framework's readers copy into a buffer of the size the chunk claims: a claim
// beyond the file must never reach them.
constexpr const char* kClaimTrustingChunks[] { "bext", "smpl", "inst", "INST", "cue ", "MARK", "COMT" };

// Compares exactly four bytes, so ids such as "fmt " and "cue " must keep their trailing space.
bool hasId (const char* bytes, const char* id)
{
    return std::memcmp (bytes, id, 4) == 0;
}

// AIFF sizes are big-endian and RIFF sizes little-endian; scanChunks passes scan.aiff to choose.
juce::uint32 readUint32 (const char* bytes, bool bigEndian)
{
    return bigEndian ? juce::ByteOrder::bigEndianInt (bytes) : juce::ByteOrder::littleEndianInt (bytes);
}

// What a walk over the chunks of a WAV or AIFF stream found.
struct ChunkScan
{
    // At most one of these is true; if neither is, no chunks were walked.
    bool riff = false, aiff = false;
    // For AIFF this already includes the offset field of the SSND chunk.
    std::optional<juce::int64> dataOffset;
    juce::int64 dataBytes = 0;             // as the data chunk claims
    std::optional<juce::uint32> aiffFrames; // the common chunk's frame count, unsigned
    // Tags from the fmt chunk; the subformat is set only when the chunk is at least 26 bytes.
    int wavFormat = 0, wavSubFormat = 0;
    unsigned channels = 0, bits = 0;
    juce::uint32 wavSampleRate = 0;
    juce::String problem; // a chunk that claims more than the stream holds
};

// Walks the chunks that follow the form header until one of these happens: a read fails, a second
// data chunk appears, the data chunk reaches the end of the file, or another chunk claims more
// than remains. Any of these returns what has been found so far. A problem is set only for
// oversized chunks whose id is in kClaimTrustingChunks.
ChunkScan scanChunks (juce::InputStream& stream)
{
    ChunkScan scan;
    char form[kFormHeaderBytes];
    // If the stream is shorter than a form header, both flags stay false.
    if (! stream.setPosition (0) || stream.read (form, kFormHeaderBytes) != kFormHeaderBytes)
        return scan;
    scan.riff = (hasId (form, "RIFF") || hasId (form, "RF64")) && hasId (form + 8, "WAVE");
    scan.aiff = hasId (form, "FORM") && (hasId (form + 8, "AIFF") || hasId (form + 8, "AIFC"));
    if (! scan.riff && ! scan.aiff)
        return scan;

    const auto total = stream.getTotalLength();
    for (juce::int64 position = kFormHeaderBytes;;)
    {
        char chunk[kChunkHeaderBytes];
        if (! stream.setPosition (position) || stream.read (chunk, kChunkHeaderBytes) != kChunkHeaderBytes)
            return scan;
        const auto size = static_cast<juce::int64> (readUint32 (chunk + 4, scan.aiff));
        const auto body = position + kChunkHeaderBytes;
        if (hasId (chunk, scan.riff ? "data" : "SSND"))
        {
            // A second data chunk ends the walk, and the first one is kept.
            if (scan.dataOffset)
                return scan;
            scan.dataBytes = size;
            if (scan.riff)
            {
                scan.dataOffset = body;
            }
            else
            {
                char prefix[kSoundDataPrefixBytes];
                if (stream.read (prefix, kSoundDataPrefixBytes) != kSoundDataPrefixBytes)
                    return scan;
                // The SSND offset counts bytes skipped after the 8-byte prefix. dataBytes
                // subtracts the prefix and the offset and is clamped at 0.
                const auto offset = static_cast<juce::int64> (readUint32 (prefix, true));
                scan.dataOffset = body + kSoundDataPrefixBytes + offset;
                scan.dataBytes = juce::jmax<juce::int64> (0, size - kSoundDataPrefixBytes - offset);
            }
            // The framework reads nothing past samples that run to the end of the file.
            if (body + size >= total)
                return scan;
        }
        else if (body + size > total)
        {
            // An oversized chunk whose id is not in the list still ends the walk, but without a
            // problem.
            for (const auto* id : kClaimTrustingChunks)
                if (hasId (chunk, id))
                    scan.problem = "its '" + juce::String (id).trim() + "' chunk claims " + juce::String (size)
                                   + " bytes, more than the file holds";
            return scan;
        }
        else if (scan.riff && hasId (chunk, "fmt ") && size >= 16)
        {
            char format[26] {};
            // Reads at most 26 bytes into a zeroed buffer, so a short read leaves zeros. The
            // fields sit at offsets 0 (tag), 2 (channels), 4 (rate) and 14 (bits), and 24 holds
            // the first two bytes of the extensible subformat GUID.
            stream.read (format, static_cast<int> (juce::jmin<juce::int64> (size, sizeof (format))));
            scan.wavFormat = juce::ByteOrder::littleEndianShort (format);
            scan.channels = juce::ByteOrder::littleEndianShort (format + 2);
            scan.wavSampleRate = juce::ByteOrder::littleEndianInt (format + 4);
            scan.bits = juce::ByteOrder::littleEndianShort (format + 14);
            if (size >= 26)
                scan.wavSubFormat = juce::ByteOrder::littleEndianShort (format + 24);
        }
        else if (scan.aiff && hasId (chunk, "COMM") && size >= 8)
        {
            char common[8];
            if (stream.read (common, 8) == 8)
            {
                // The COMM fields are read in order, big-endian: channels, frame count, sample
                // size. The extended-float sample rate that follows is not read.
                scan.channels = static_cast<unsigned> (juce::ByteOrder::bigEndianShort (common));
                scan.aiffFrames = readUint32 (common + 2, true);
                scan.bits = static_cast<unsigned> (juce::ByteOrder::bigEndianShort (common + 6));
            }
        }
        // Chunks are padded to an even length.
        position = body + size + (size & 1);
    }
}

// A 64-bit float WAV is tagged either as plain float or as extensible with a float subformat.
bool isFloat64Wav (const ChunkScan& scan)
{
    return scan.riff && scan.bits == kDoubleBits
           && (scan.wavFormat == kWavFloat || (scan.wavFormat == kWavExtensible && scan.wavSubFormat == kWavFloat));
}

// 64-bit float WAV, which the framework's reader refuses, read as 32-bit float.
class Float64WavReader final : public juce::AudioFormatReader
{
public:
    // The caller must make sure dataOffset is set and channels is nonzero. The reader reports
    // 32-bit float. For example, 2 channels and 160000 data bytes give 10000 frames.
    Float64WavReader (juce::InputStream* in, const ChunkScan& scan)
        : AudioFormatReader (in, "WAV file"), dataStart (*scan.dataOffset)
    {
        sampleRate = scan.wavSampleRate;
        numChannels = scan.channels;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        lengthInSamples = scan.dataBytes / frameBytes();
    }

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                      int numSamples) override
    {
        // Zeroes the requested frames that lie past the length, and shortens numSamples to the
        // part inside it.
        clearSamplesBeyondAvailableLength (destSamples, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples,
                                           lengthInSamples);
        if (numSamples <= 0)
            return true;
        input->setPosition (dataStart + startSampleInFile * frameBytes());
        std::vector<char> bytes (static_cast<size_t> (kFloat64ReadFrames * frameBytes()));
        for (int done = 0; done < numSamples;)
        {
            const int frames = juce::jmin (kFloat64ReadFrames, numSamples - done);
            const auto wanted = frames * static_cast<int> (frameBytes());
            const auto got = juce::jmax (0, input->read (bytes.data(), wanted));
            // Bytes a short read did not fill are zeroed, so they decode as 0.0 samples.
            std::fill (bytes.begin() + got, bytes.begin() + wanted, 0);
            // Destination channels beyond the file's channels are left untouched, and null ones
            // are skipped.
            for (int c = 0; c < juce::jmin (numDestChannels, static_cast<int> (numChannels)); ++c)
            {
                if (destSamples[c] == nullptr)
                    continue;
                auto* dest = reinterpret_cast<float*> (destSamples[c]) + startOffsetInDestBuffer + done;
                for (int i = 0; i < frames; ++i)
                {
                    // Frames interleave channels, so sample c of frame i starts at (i times
                    // channels plus c) times 8 bytes; its bit pattern is read as a double and
                    // narrowed to float.
                    const auto* sample = bytes.data() + (static_cast<size_t> (i) * numChannels + static_cast<size_t> (c)) * sizeof (double);
                    dest[i] = static_cast<float> (std::bit_cast<double> (juce::ByteOrder::littleEndianInt64 (sample)));
                }
            }
            done += frames;
        }
        return true;
    }

private:
    juce::int64 frameBytes() const noexcept { return static_cast<juce::int64> (numChannels) * static_cast<juce::int64> (sizeof (double)); }

    juce::int64 dataStart;
};

// The frames a FLAC stream really decodes to, which its header may overstate.
juce::int64 decodedFlacFrames (const juce::File& file)
{
    struct Count
    {
        juce::int64 frames = 0;
    } count;
    auto* decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr)
        return 0;
    const auto onFrame = [] (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const[], void* data) {
        // Adds the block size of each frame the decoder delivers.
        static_cast<Count*> (data)->frames += frame->header.blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    // Decode errors are not reported; the count holds only frames that were delivered.
    const auto onError = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};
    // If the decoder cannot be created or initialised, the count stays at 0.
    if (FLAC__stream_decoder_init_file (decoder, file.getFullPathName().toRawUTF8(), onFrame, nullptr, onError, &count)
        == FLAC__STREAM_DECODER_INIT_STATUS_OK)
        FLAC__stream_decoder_process_until_end_of_stream (decoder);
    FLAC__stream_decoder_delete (decoder);
    return count.frames;
}

juce::String rateProblem (double rateHz)
{
    // Both bounds are inclusive.
    if (rateHz >= kLowestInputRateHz && rateHz <= kHighestInputRateHz)
        return {};
    // Rates are printed as whole numbers, truncated.
    return "a sample rate of " + juce::String (static_cast<juce::int64> (rateHz)) + " Hz is outside the "
           + juce::String (static_cast<juce::int64> (kLowestInputRateHz)) + " to " + juce::String (static_cast<juce::int64> (kHighestInputRateHz))
           + " Hz rendered";
}

juce::String disagreement (juce::int64 claimed, juce::int64 present)
{
    return "the header claims " + juce::String (claimed) + " frames but the file holds " + juce::String (present);
}
} // namespace

std::optional<juce::int64> sampleDataOffset (juce::InputStream& stream)
{
    return scanChunks (stream).dataOffset;
}

RenderInput openRenderInput (juce::AudioFormatManager& formats, const juce::File& file)
{
    RenderInput input;
    const auto describe = file.getFullPathName();
    // Checks that the file is readable, with no size limit.
    if (const auto error = checkReadableFile (file, std::numeric_limits<size_t>::max()); error.isNotEmpty())
    {
        input.error = "input " + describe + " " + error;
        return input;
    }

    // The content decides the format, whatever the name says.
    auto scan = [&] {
        // The scan uses its own stream, which closes before any reader opens the file again.
        juce::FileInputStream stream (file);
        return stream.openedOk() ? scanChunks (stream) : ChunkScan {};
    }();
    // The framework's reader takes a WAV's rate as a signed number, so a huge one turns negative.
    if (scan.riff && scan.problem.isEmpty() && scan.wavSampleRate != 0)
        scan.problem = rateProblem (scan.wavSampleRate);
    // A scan problem stops here, before any reader is created.
    if (scan.problem.isNotEmpty())
    {
        input.error = describe + ": " + scan.problem;
        return input;
    }
    // Float64WavReader divides by the frame size, so it is used only when a data chunk and at
    // least one channel were found.
    if (isFloat64Wav (scan) && scan.dataOffset && scan.channels > 0)
        input.reader = std::make_unique<Float64WavReader> (new juce::FileInputStream (file), scan);
    else
        input.reader.reset (formats.createReaderFor (std::make_unique<juce::FileInputStream> (file)));
    if (input.reader == nullptr)
    {
        input.error = "cannot read audio from " + describe + " (WAV, AIFF or FLAC expected)";
        return input;
    }

    auto& reader = *input.reader;
    // The rate is checked again on the reader, which covers AIFF and FLAC, whose rates the scan
    // does not read.
    if (const auto problem = rateProblem (reader.sampleRate); problem.isNotEmpty())
    {
        input.error = describe + ": " + problem;
        return input;
    }
    if (reader.getFormatName().startsWith ("FLAC"))
    {
        // The stream header may state more than the frames that follow it, or nothing.
        const auto claimed = reader.lengthInSamples;
        const auto present = decodedFlacFrames (file);
        // A header count of 0 means unknown, so the decoded count is used; otherwise the smaller
        // one wins. For example, a claim of 48000 with 40000 decoded gives 40000 and a warning.
        input.frames = claimed > 0 ? juce::jmin (claimed, present) : present;
        if (input.frames <= 0)
            input.error = "no audio in " + describe + (claimed > 0 ? ": " + disagreement (claimed, 0) : juce::String());
        else if (claimed > present)
            input.warning = describe + ": " + disagreement (claimed, present) + "; rendering those";
        reader.lengthInSamples = input.frames;
        return input;
    }
    // For stereo 16-bit this is 4. For a 64-bit float WAV the reader reports 32 bits, so the frame
    // size in the file is computed separately below.
    const auto bytesPerFrame = static_cast<juce::int64> (reader.numChannels) * reader.bitsPerSample / 8;
    if (! scan.dataOffset || bytesPerFrame <= 0)
    {
        input.error = "cannot find the sample data in " + describe;
        return input;
    }

    const auto fileFrameBytes = isFloat64Wav (scan) ? static_cast<juce::int64> (scan.channels) * 8 : bytesPerFrame;
    // Frames physically present after the data offset, whatever the chunk claims. For example, a
    // 1000044-byte stereo 16-bit file with offset 44 holds 250000 frames.
    const auto present = juce::jmax<juce::int64> (0, file.getSize() - *scan.dataOffset) / fileFrameBytes;
    // An AIFF frame count of 2^31 or more reaches the framework's reader as a negative number.
    auto claimed = reader.lengthInSamples;
    // For AIFF the claim is the COMM frame count read unsigned, capped by what the SSND chunk's
    // size can hold.
    if (scan.aiffFrames)
        claimed = juce::jmin (static_cast<juce::int64> (*scan.aiffFrames), scan.dataBytes / fileFrameBytes);
    // Rendering uses the smaller of the claimed and present counts.
    input.frames = juce::jmin (claimed, present);
    if (input.frames <= 0)
    {
        input.frames = 0;
        input.error = "no audio in " + describe + (claimed > 0 ? ": " + disagreement (claimed, present) : juce::String());
        return input;
    }
    if (claimed > present)
        input.warning = describe + ": " + disagreement (claimed, present) + "; rendering those";
    // The reader pads whatever lies past its length with silence, so it must not reach further.
    reader.lengthInSamples = input.frames;
    // On success, frames is positive and the reader's length equals it.
    return input;
}
} // namespace vorlune
