// The audio formats the render tool reads, FLAC through Debian's libFLAC.

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <cmath>

TEST (RenderInputFormats, ReadsBackAFlacFileSampleForSample)
{
    constexpr double sampleRate = 44100.0;
    constexpr int channels = 2, samples = 20000, bits = 24;
    juce::AudioBuffer<float> written (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            written.setSample (c, i, 0.5f * std::sin (static_cast<float> (i) * (0.03f + 0.01f * static_cast<float> (c))));

    const juce::TemporaryFile file (".flac");
    {
        juce::FlacAudioFormat flac;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            flac.createWriterFor (new juce::FileOutputStream (file.getFile()), sampleRate, channels, bits, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (written, 0, samples));
    }

    // The same reader set the render tool uses.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file.getFile()));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->getFormatName(), "FLAC file");
    EXPECT_EQ (reader->sampleRate, sampleRate);
    EXPECT_EQ (reader->numChannels, static_cast<unsigned> (channels));
    ASSERT_EQ (reader->lengthInSamples, samples);

    juce::AudioBuffer<float> read (channels, samples);
    ASSERT_TRUE (reader->read (&read, 0, samples, 0, true, true));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            ASSERT_NEAR (read.getSample (c, i), written.getSample (c, i), 1.0e-6f) << c << " " << i;
}
