/*
 * Drives QelProcessor headlessly: a fixture sets a matching mono or stereo bus layout and prepares
 * at 48 kHz, then feeds silent or generated blocks through processBlock and reads the atomics the
 * processor publishes, namely hostTempo, the scope ring and peakLevel. A fake play head lets a
 * test choose whether a position and a tempo are reported. Parameters are set in plain units
 * through each parameter's own range conversion. The free tests check the static tape-stop length,
 * the scope ring's counter wrap, and finite output at extreme sample rates.
 */
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Play head whose answer the test controls: with reportsPosition false getPosition returns an
// empty Optional, as from a host with no transport; otherwise it returns a PositionInfo that
// carries a tempo only when bpm holds one.
class TempoPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! reportsPosition)
            return {};
        PositionInfo info;
        if (bpm)
            info.setBpm (*bpm);
        return info;
    }

    bool reportsPosition = true;
    // Empty means a position is reported without a tempo, which is the second step of the tempo
    // test.
    std::optional<double> bpm;
};

struct ProcessorFixture : ::testing::Test
{
    // Run before any processBlock call in a fixture test; the layout is applied first so
    // prepareToPlay sees the chosen channel count. ASSERT_TRUE in a void helper returns only from
    // the helper, so a refused layout marks the test failed but does not stop it.
    void prepare (int channels)
    {
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        ASSERT_TRUE (processor.setBusesLayout (layout));
        processor.prepareToPlay (kSampleRate, 512);
    }

    // An empty MIDI buffer is enough because the processor neither accepts nor produces MIDI, as
    // IdentityAndTail checks.
    void processBlock (juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    }

    // The default of two channels matches prepare (2); the mono test passes 1 so the buffer
    // matches its layout.
    void processSilence (int numSamples, int channels = 2)
    {
        juce::AudioBuffer<float> buffer (channels, numSamples);
        buffer.clear();
        processBlock (buffer);
    }

    // Takes a plain value, such as 50 ms or 1 for a switch, and converts it with the parameter's
    // own range, so the host is notified as for an automation move. The id is not checked, so it
    // must name an existing parameter.
    void set (const char* id, float plainValue)
    {
        auto* p = processor.valueTreeState.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
    }

    // At this rate the 4800-sample silent runs in later tests are 0.1 s long.
    static constexpr double kSampleRate = 48000.0;
    QelProcessor processor;
};
} // namespace

// Checks the fixed facts a host reads before playing: a 6 second tail, no MIDI, no latency, and
// that the host's bypass control is the very object of the "bypass" parameter, so both routes
// switch the same state.
TEST_F (ProcessorFixture, IdentityAndTail)
{
    EXPECT_EQ (processor.getName(), "Vorlune");
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 6.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_EQ (processor.getBypassParameter(), processor.valueTreeState.getParameter ("bypass"));
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
}

// Only mono to mono or stereo to stereo is accepted; a mismatch, a surround set or a disabled
// input is refused. The streamed descriptions name the failing pair.
TEST_F (ProcessorFixture, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set input, output;
        bool accepted;
    };
    const Case cases[] {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::stereo(), Set::mono(), false },
        { Set::mono(), Set::stereo(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::disabled(), Set::stereo(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted)
            << c.input.getDescription() << " -> " << c.output.getDescription();
    }
}

// The cases show the rule: synced, the choice indexes note lengths from 1/16 at 0 to 4 bars at 6,
// turned into seconds by the tempo, so index 4 at 120 BPM is 4 beats of 0.5 s = 2 s and index 6 at
// 60 BPM is 16 beats of 1 s = 16 s. Free, timeMs alone counts, 1200 ms giving 1.2 s. Indices
// outside 0 to 6 clamp to the ends.
TEST (TapeStopLength, FreeOrSyncedToTheTempo)
{
    struct Case
    {
        bool synced;
        float beatsChoice, timeMs, tempo, seconds;
    };
    const Case cases[] {
        { true, 4.0f, 1200.0f, 120.0f, 2.0f },     // "1 bar" at 120 BPM
        { false, 4.0f, 1200.0f, 120.0f, 1.2f },
        { true, 0.0f, 1200.0f, 120.0f, 0.125f },   // "1/16"
        { true, 6.0f, 1200.0f, 60.0f, 16.0f },     // "4 bars" at 60 BPM
        { true, -3.0f, 1200.0f, 120.0f, 0.125f },  // below the choices: clamped
        { true, 9.0f, 1200.0f, 120.0f, 8.0f },     // above the choices: clamped
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (QelProcessor::tapeStopSeconds (c.synced, c.beatsChoice, c.timeMs, c.tempo), c.seconds)
            << c.synced << " " << c.beatsChoice << " " << c.tempo;
}

// Traces how hostTempo carries across blocks: from 120, a missing position, a missing tempo, 0 and
// 1 all leave it; 1.5 is taken, so the floor lies above 1 and at or below 1.5; 97 replaces it and
// a negative tempo keeps 97.
TEST_F (ProcessorFixture, HostTempoIgnoresMissingAndImplausibleValues)
{
    prepare (2);
    TempoPlayHead playHead;
    processor.setPlayHead (&playHead);

    struct Step
    {
        bool reportsPosition;
        std::optional<double> bpm;
        float expected;
    };
    const Step steps[] {
        { false, std::nullopt, 120.0f },
        { true, std::nullopt, 120.0f },
        { true, 0.0, 120.0f },
        { true, 1.0, 120.0f },
        { true, 1.5, 1.5f },
        { true, 97.0, 97.0f },
        { true, -5.0, 97.0f },
    };
    for (const auto& step : steps)
    {
        playHead.reportsPosition = step.reportsPosition;
        playHead.bpm = step.bpm;
        processSilence (16);
        EXPECT_FLOAT_EQ (processor.hostTempo.load(), step.expected);
    }
    // Detached before the local play head goes out of scope; the processor then still holds the
    // last good tempo.
    processor.setPlayHead (nullptr);
    processSilence (16);
    EXPECT_FLOAT_EQ (processor.hostTempo.load(), 97.0f);
}

// The scope keeps one sample in eight and the count carries across blocks: seven 1-sample blocks
// publish nothing, the eighth publishes one, and a 0-sample block changes nothing.
TEST_F (ProcessorFixture, ScopeTakesEveryEighthSampleWhateverTheBlockSizes)
{
    prepare (2);
    for (int i = 0; i < 7; ++i)
        processSilence (1);
    EXPECT_EQ (processor.scope.writeCount.load(), 0u);
    processSilence (1);
    EXPECT_EQ (processor.scope.writeCount.load(), 1u);

    processSilence (0);
    EXPECT_EQ (processor.scope.writeCount.load(), 1u);

    // 299 more scope samples in uneven blocks.
    int remaining = 299 * 8;
    // After the first block of 1, sizes step by 3 and wrap, staying between 3 and 39, so block
    // edges fall at every phase of the 8-sample step; the last block is cut to what remains, so
    // exactly 2392 samples go in.
    for (int block = 1; remaining > 0; block = block % 37 + 3)
    {
        const int n = std::min (block, remaining);
        processSilence (n);
        remaining -= n;
    }
    EXPECT_EQ (processor.scope.writeCount.load(), 300u);
}

// With bypass on the output is the input, so the scope value can be predicted. The silence is
// counted into before, so only the 300 scope samples of the 2400-sample block are compared.
TEST_F (ProcessorFixture, ScopeNewestSampleSitsInSlotOfCountMinusOne)
{
    prepare (2);
    set ("bypass", 1.0f); // the output is the dry input: the scope sees what we feed
    processSilence (4800);
    const auto before = processor.scope.writeCount.load();

    juce::AudioBuffer<float> buffer (2, 8 * 300);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        buffer.setSample (0, i, static_cast<float> (i) * 0.001f);
        buffer.setSample (1, i, 0.5f);
    }
    processBlock (buffer);
    const auto count = processor.scope.writeCount.load();
    ASSERT_EQ (count - before, 300u);
    // The last scope sample is the block's last sample: mean of both channels.
    const float last = (static_cast<float> (8 * 300 - 1) * 0.001f + 0.5f) * 0.5f;
    // The ring has 256 slots, so the newest of count writes is in slot (count - 1) % 256, here
    // about 1.4495 = (2.399 + 0.5) / 2; newest (count, 0) must read the same slot.
    EXPECT_FLOAT_EQ (processor.scope.samples[(count - 1) % 256].load(), last);
    EXPECT_FLOAT_EQ (processor.scope.newest (count, 0), last);
}

// With one channel the scope sample is that channel's value, 0.25, not a mean with an absent
// second channel.
TEST_F (ProcessorFixture, MonoScopeTakesTheOnlyChannel)
{
    prepare (1);
    set ("bypass", 1.0f);
    processSilence (4800, 1);
    juce::AudioBuffer<float> buffer (1, 64);
    for (int i = 0; i < 64; ++i)
        buffer.setSample (0, i, 0.25f);
    processBlock (buffer);
    EXPECT_FLOAT_EQ (processor.scope.newest (processor.scope.writeCount.load(), 0), 0.25f);
}

// Starting at 0xFFFFFFFE, whose slot is 254, the first two pushes fill slots 254 and 255, the
// counter wraps to 0 and the third lands in slot 0, leaving the count at 1. As 256 divides 2^32
// the slot sequence stays continuous over the wrap; newest (count, 2) reaches two writes back to
// 1.0.
TEST (ScopeRing, CountWrapsWithoutLeavingTheRing)
{
    vorlune::ScopeRing ring;
    ring.writeCount.store (0xFFFFFFFEu);
    ring.push (1.0f);
    ring.push (2.0f);
    ring.push (3.0f);
    EXPECT_EQ (ring.writeCount.load(), 1u);
    EXPECT_FLOAT_EQ (ring.samples[254].load(), 1.0f);
    EXPECT_FLOAT_EQ (ring.samples[255].load(), 2.0f);
    EXPECT_FLOAT_EQ (ring.samples[0].load(), 3.0f);
    EXPECT_FLOAT_EQ (ring.newest (ring.writeCount.load(), 2), 1.0f);
}

// Bypass must pass the input bit for bit, hence ASSERT_EQ with no tolerance. A fixed seed of 7
// makes failures repeatable, and the input copy is taken before processBlock, which works in
// place.
TEST_F (ProcessorFixture, GlobalBypassGivesTheExactInputThroughTheProcessor)
{
    prepare (2);
    set ("bypass", 1.0f);
    juce::Random random (7);
    juce::AudioBuffer<float> buffer (2, 512);
    for (int block = 0; block < 20; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
        juce::AudioBuffer<float> input (buffer);
        processBlock (buffer);
        if (block == 0)
            continue; // the first block after prepare starts at the target already
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (buffer.getSample (c, i), input.getSample (c, i)) << block << " " << c << " " << i;
    }
}

// peakLevel is 0 after prepare and, after 200 blocks of a 0.5 amplitude sine, is above 0.01 and
// finite; the exact value is not pinned.
TEST_F (ProcessorFixture, PublishesTheCloudLevel)
{
    prepare (2);
    EXPECT_FLOAT_EQ (processor.peakLevel.load(), 0.0f);
    juce::AudioBuffer<float> buffer (2, 512);
    for (int block = 0; block < 200; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (c, i, 0.5f * std::sin (static_cast<float> (block * 512 + i) * 0.05f));
        processBlock (buffer);
    }
    EXPECT_GT (processor.peakLevel.load(), 0.01f);
    EXPECT_TRUE (std::isfinite (processor.peakLevel.load()));
}

// No rate a host passes may crash the engine or let it grow without bound: the lengths it
// derives stay usable at absurdly low rates and bounded at absurdly high ones. Every section
// is on, so each one's buffers are read.
TEST (ProcessorSampleRates, AnyPositiveRateGivesFiniteSound)
{
    // Spans 1 Hz to 1 GHz; 2147483648 is 2^31, one past the largest 32-bit int.
    for (const double rate : { 1.0, 100.0, 999.0, 1.0e6, 2147483648.0, 1.0e9 })
    {
        SCOPED_TRACE (rate);
        // A fresh processor for each rate, with every parameter set before prepareToPlay, so each
        // rate is prepared from the start.
        QelProcessor processor;
        for (const auto& [id, value] : { std::pair { "bypassCloud", 1.0f }, { "harmony", 3.0f }, { "reverse", 1.0f },
                                         { "haze", 0.9f }, { "chorus", 3.0f }, { "bypassCrush", 0.0f }, { "tapeStop", 1.0f },
                                         { "tapeSync", 0.0f }, { "tapeTime", 50.0f } })
        {
            auto* parameter = processor.valueTreeState.getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }
        processor.prepareToPlay (rate, 256);
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        for (int block = 0; block < 40; ++block)
        {
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, 0.5f * std::sin (0.05f * static_cast<float> (block * 256 + i + c)));
            processor.processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (c, i))) << "block " << block << " sample " << i;
        }
        // Freeze switched on after something was recorded, then played from its loops.
        auto* freeze = processor.valueTreeState.getParameter ("freeze");
        // 1.0 is the top of the normalised range, switching freeze on.
        freeze->setValueNotifyingHost (1.0f);
        for (int block = 0; block < 20; ++block)
        {
            processor.processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (c, i)));
        }
    }
}
