// The render tool takes only the frames an input file really holds, whatever its header
// claims, and says so in one line when they disagree.

#include "RenderInput.h"

#include <gtest/gtest.h>

namespace
{
constexpr int kFrames = 1000;
constexpr int kChannels = 2;
constexpr int kBytesPerFrame = kChannels * 2;

enum class Format { wav, aiff };

// How a well-formed file is spoiled.
enum class Damage
{
    none,
    truncatedInData,      // cut 400 frames and one byte into the samples
    headerOnlyClaimingHuge, // cut where the samples start, header claiming 2^31 bytes
    unknownLength,        // the data chunk's length left at 0xFFFFFFFF, as a streaming writer does
    trailingChunk,        // a metadata chunk after the samples, which is not audio
};

struct Case
{
    const char* name;
    Format format;
    Damage damage;
    juce::int64 expectedFrames; // 0: the file is refused
    bool warns;
};

const Case kCases[] {
    { "intact WAV", Format::wav, Damage::none, kFrames, false },
    { "intact AIFF", Format::aiff, Damage::none, kFrames, false },
    { "WAV truncated in its samples", Format::wav, Damage::truncatedInData, 400, true },
    { "AIFF truncated in its samples", Format::aiff, Damage::truncatedInData, 400, true },
    { "WAV header alone claiming 2^31 bytes", Format::wav, Damage::headerOnlyClaimingHuge, 0, false },
    { "AIFF header alone claiming 2^31 bytes", Format::aiff, Damage::headerOnlyClaimingHuge, 0, false },
    { "WAV of unknown length", Format::wav, Damage::unknownLength, kFrames, true },
    { "AIFF of unknown length", Format::aiff, Damage::unknownLength, kFrames, true },
    { "WAV with a chunk after its samples", Format::wav, Damage::trailingChunk, kFrames, false },
};

float rampSample (int channel, int frame) { return static_cast<float> ((frame * 7 + channel * 3) % 200 - 100) / 128.0f; }

juce::MemoryBlock writeRamp (Format format)
{
    juce::MemoryBlock bytes;
    auto stream = std::make_unique<juce::MemoryOutputStream> (bytes, false);
    std::unique_ptr<juce::AudioFormat> audioFormat;
    if (format == Format::wav)
        audioFormat = std::make_unique<juce::WavAudioFormat>();
    else
        audioFormat = std::make_unique<juce::AiffAudioFormat>();
    std::unique_ptr<juce::AudioFormatWriter> writer (audioFormat->createWriterFor (stream.get(), 44100.0, kChannels, 16, {}, 0));
    EXPECT_NE (writer, nullptr);
    stream.release();
    juce::AudioBuffer<float> ramp (kChannels, kFrames);
    for (int c = 0; c < kChannels; ++c)
        for (int i = 0; i < kFrames; ++i)
            ramp.setSample (c, i, rampSample (c, i));
    writer->writeFromAudioSampleBuffer (ramp, 0, kFrames);
    writer.reset();
    return bytes;
}

size_t findChunk (const juce::MemoryBlock& bytes, const char* id)
{
    const auto* begin = static_cast<const char*> (bytes.getData());
    const auto* found = std::search (begin, begin + bytes.getSize(), id, id + 4);
    EXPECT_NE (found, begin + bytes.getSize()) << id;
    return static_cast<size_t> (found - begin);
}

void writeUint32 (juce::MemoryBlock& bytes, size_t at, juce::uint32 value, Format format)
{
    const auto stored = format == Format::wav ? juce::ByteOrder::swapIfBigEndian (value) : juce::ByteOrder::swapIfLittleEndian (value);
    bytes.copyFrom (&stored, at, sizeof (stored));
}

juce::MemoryBlock damaged (Format format, Damage damage)
{
    auto bytes = writeRamp (format);
    const auto dataChunk = findChunk (bytes, format == Format::wav ? "data" : "SSND");
    // An AIFF sound chunk has an offset and a block size before its samples.
    const size_t samplesStart = dataChunk + 8 + (format == Format::aiff ? 8 : 0);
    const auto setClaim = [&] (juce::uint32 dataBytes) {
        writeUint32 (bytes, dataChunk + 4, dataBytes, format);
        if (format == Format::aiff) // the frame count in the common chunk claims the same
            writeUint32 (bytes, findChunk (bytes, "COMM") + 10, dataBytes / kBytesPerFrame, format);
    };

    switch (damage)
    {
        case Damage::none: break;
        case Damage::truncatedInData: bytes.setSize (samplesStart + 400 * kBytesPerFrame + 1); break;
        case Damage::headerOnlyClaimingHuge:
            bytes.setSize (samplesStart);
            setClaim (0x80000000u);
            break;
        case Damage::unknownLength: setClaim (0xffffffffu); break;
        case Damage::trailingChunk:
            bytes.append ("LIST\x04\x00\x00\x00INFO", 12);
            writeUint32 (bytes, 4, static_cast<juce::uint32> (bytes.getSize() - 8), format);
            break;
    }
    return bytes;
}

class RenderInputTest : public ::testing::TestWithParam<Case> {};
} // namespace

TEST_P (RenderInputTest, TakesOnlyTheFramesTheFileHolds)
{
    const auto& c = GetParam();
    juce::TemporaryFile temporary (c.format == Format::wav ? ".wav" : ".aiff");
    const auto bytes = damaged (c.format, c.damage);
    ASSERT_TRUE (temporary.getFile().replaceWithData (bytes.getData(), bytes.getSize()));

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto input = vorlune::openRenderInput (formats, temporary.getFile());
    if (c.expectedFrames == 0)
    {
        EXPECT_TRUE (input.error.startsWith ("no audio in ")) << input.error;
        EXPECT_TRUE (input.error.contains ("the header claims")) << input.error;
        return;
    }
    ASSERT_TRUE (input.error.isEmpty()) << input.error;
    EXPECT_EQ (input.frames, c.expectedFrames);
    EXPECT_EQ (input.warning.isNotEmpty(), c.warns) << input.warning;
    EXPECT_FALSE (input.warning.containsChar ('\n'));

    // The frames taken are the ones written, and none beyond them is read.
    juce::AudioBuffer<float> read (kChannels, static_cast<int> (input.frames) + 10);
    read.clear();
    ASSERT_TRUE (input.reader->read (&read, 0, read.getNumSamples(), 0, true, true));
    for (int c2 = 0; c2 < kChannels; ++c2)
    {
        for (int i = 0; i < static_cast<int> (input.frames); ++i)
            ASSERT_NEAR (read.getSample (c2, i), rampSample (c2, i), 1.0e-4f) << "frame " << i;
        for (int i = static_cast<int> (input.frames); i < read.getNumSamples(); ++i)
            ASSERT_EQ (read.getSample (c2, i), 0.0f) << "frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P (Headers, RenderInputTest, ::testing::ValuesIn (kCases),
                          [] (const auto& testCase) {
                              return juce::String (testCase.param.name).retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789").toStdString();
                          });

// Walking the chunks ends at the end of the stream when no sample data chunk comes.
TEST (RenderInput, FindsNoSampleDataWhereThereIsNone)
{
    const std::pair<const char*, size_t> streams[] {
        { "RIFF\x14\x00\x00\x00" "WAVEfmt \x02\x00\x00\x00" "abJUNK", 26 },
        { "FORM\x00\x00\x00\x14" "AIFFCOMM\x00\x00\x00\x02" "ab", 22 },
        { "not an audio file at all", 24 },
    };
    for (const auto& [bytes, size] : streams)
    {
        juce::MemoryInputStream stream (bytes, size, false);
        EXPECT_FALSE (vorlune::sampleDataOffset (stream).has_value()) << bytes;
    }
}
