// The audio formats the render tool reads, FLAC through Debian's libFLAC.

#include "RenderInput.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double sampleRate = 44100.0;
// At 24 bits a full-scale step is 1/8388608, about 1.2e-7, so rounding stays well inside the
// 1.0e-6 tolerance the tests allow.
constexpr int channels = 2, samples = 20000, bits = 24;

// Amplitude 0.5 sines with a step of 0.03 radians per sample in channel 0 and 0.04 in channel 1,
// so swapped channels would fail the comparison.
juce::AudioBuffer<float> sines()
{
    juce::AudioBuffer<float> written (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            written.setSample (c, i, 0.5f * std::sin (static_cast<float> (i) * (0.03f + 0.01f * static_cast<float> (c))));
    return written;
}

void writeFlac (const juce::File& file, const juce::AudioBuffer<float>& written)
{
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        flac.createWriterFor (new juce::FileOutputStream (file), sampleRate, channels, bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    // The writer is destroyed when this returns, which finishes the file before either test opens
    // it.
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (written, 0, samples));
}
} // namespace

TEST (RenderInputFormats, ReadsBackAFlacFileSampleForSample)
{
    const auto written = sines();
    const juce::TemporaryFile file (".flac");
    writeFlac (file.getFile(), written);

    // The same reader set the render tool uses.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file.getFile()));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->getFormatName(), "FLAC file");
    EXPECT_EQ (reader->sampleRate, sampleRate);
    EXPECT_EQ (reader->numChannels, static_cast<unsigned> (channels));
    // 20000 frames were written, so the full length must come back.
    ASSERT_EQ (reader->lengthInSamples, samples);

    juce::AudioBuffer<float> read (channels, samples);
    ASSERT_TRUE (reader->read (&read, 0, samples, 0, true, true));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            ASSERT_NEAR (read.getSample (c, i), written.getSample (c, i), 1.0e-6f) << c << " " << i;
}

// A FLAC stream cut short states its full length in its header; the render takes the frames
// that decode, says so in one line, and pads nothing.
TEST (RenderInputFormats, TruncatedFlacIsCutToTheFramesThatDecode)
{
    const auto written = sines();
    const juce::TemporaryFile file (".flac");
    writeFlac (file.getFile(), written);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.getFile().loadFileAsData (bytes));
    // Halving the bytes keeps the header, which still states all 20000 frames, while dropping the
    // later frames.
    bytes.setSize (bytes.getSize() / 2);
    // Named as WAV: the content decides the format.
    const juce::TemporaryFile cut (".wav");
    ASSERT_TRUE (cut.getFile().replaceWithData (bytes.getData(), bytes.getSize()));

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // Opened through the render tool's own path, not a bare reader, so its frame count and warning
    // are what get tested.
    const auto input = vorlune::openRenderInput (formats, cut.getFile());
    ASSERT_TRUE (input.error.isEmpty()) << input.error;
    EXPECT_GT (input.frames, 0);
    EXPECT_LT (input.frames, samples);
    EXPECT_TRUE (input.warning.contains ("the header claims 20000 frames but the file holds " + juce::String (input.frames))) << input.warning;

    // Sized to the frames the input reports, so only samples that decoded are compared with the
    // written sines.
    juce::AudioBuffer<float> read (channels, static_cast<int> (input.frames));
    ASSERT_TRUE (input.reader->read (&read, 0, read.getNumSamples(), 0, true, true));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < read.getNumSamples(); ++i)
            ASSERT_NEAR (read.getSample (c, i), written.getSample (c, i), 1.0e-6f) << c << " " << i;
}
