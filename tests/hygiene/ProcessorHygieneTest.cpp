// The audio thread never allocates, frees or locks inside processBlock: in every section
// and mode, mono and stereo, at block sizes from 0 to beyond the prepared size, and while
// another thread changes programs and saves and restores states.

#include "AudioThreadCounter.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
using vorlune::hygiene::Counts;

constexpr double kRate = 48000.0;
constexpr int kPreparedBlock = 512;
// Sizes are picked in turn by block index, so block 4 processes 4096 samples. The 0 and 1 entries
// cover empty and single-sample blocks, and 4096 and 8192 exceed the 512 the processor was
// prepared for.
constexpr int kBlockSizes[] { 512, 0, 1, 7, 4096, 8192 };
constexpr int kBlocksPerCase = 60;

struct SectionCase
{
    const char* name;
    std::vector<std::pair<const char*, float>> values;
};

// Values are in plain parameter units, converted to normalised form by setPlain. Each case lists
// only what differs from the defaults.
const SectionCase kSections[] {
    { "defaults", {} },
    { "heaviest cloud", { { "density", 60.0f }, { "grain", 500.0f }, { "scatter", 1.0f }, { "harmony", 3.0f },
                          { "reverse", 0.5f }, { "haze", 0.9f }, { "blur", 1.0f }, { "age", 1.0f }, { "pitch", 12.0f } } },
    { "frozen cloud", { { "freeze", 1.0f }, { "harmony", 1.0f } } },
    { "direct path", { { "bypassCloud", 1.0f }, { "harmony", 2.0f }, { "reverse", 0.6f }, { "haze", 0.9f }, { "wow", 1.0f } } },
    { "frozen direct path", { { "bypassCloud", 1.0f }, { "freeze", 1.0f } } },
    { "chorus I", { { "chorus", 1.0f } } },
    { "chorus II", { { "chorus", 2.0f } } },
    { "chorus I+II", { { "chorus", 3.0f }, { "chorusMix", 1.0f } } },
    { "crusher digital", { { "bypassCrush", 0.0f }, { "crushMode", 0.0f }, { "crushWobble", 1.0f } } },
    { "crusher vintage", { { "bypassCrush", 0.0f }, { "crushMode", 1.0f }, { "crushBits", 1.0f } } },
    { "crusher console", { { "bypassCrush", 0.0f }, { "crushMode", 2.0f }, { "crushRate", 300.0f } } },
    { "tape stop, free", { { "tapeStop", 1.0f }, { "tapeSync", 0.0f }, { "tapeTime", 50.0f } } },
    { "tape stop, synced", { { "tapeStop", 1.0f }, { "tapeSync", 1.0f }, { "tapeBeats", 0.0f } } },
    { "sections bypassed", { { "bypassTape", 1.0f }, { "bypassSpace", 1.0f }, { "bypassChorus", 1.0f }, { "bypassStop", 1.0f } } },
    { "everything bypassed", { { "bypass", 1.0f } } },
};

// id must name a parameter in valueTreeState; the plain value is converted to the 0-to-1 range
// before the host is notified.
void setPlain (QelProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.valueTreeState.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

void applyCase (QelProcessor& processor, const SectionCase& section)
{
    // Every parameter goes back to its default first, so a case never inherits a setting left by
    // the case before it.
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue());
    for (const auto& [id, value] : section.values)
        setPlain (processor, id, value);
}

void prepare (QelProcessor& processor, int channels)
{
    // The same set goes on the one input and the one output bus, so channels 1 gives mono in and
    // mono out.
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    processor.setBusesLayout (layout);
    processor.setRateAndBufferSizeDetails (kRate, kPreparedBlock);
    // Preparing happens outside the counted region, so nothing the processor allocates here is
    // ever measured.
    processor.prepareToPlay (kRate, kPreparedBlock);
}

// Processes one block of a sine and counts what processBlock did on this thread.
Counts countedBlock (QelProcessor& processor, juce::AudioBuffer<float>& buffer, int numSamples, int& clock)
{
    // The buffer was created with 8192 samples and avoidReallocating is set, so resizing only
    // changes the used size. The sine's phase carries on through clock across blocks and cases.
    buffer.setSize (buffer.getNumChannels(), numSamples, false, false, true);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, 0.5f * std::sin (0.01f * static_cast<float> (clock + i)));
    clock += numSamples;
    // The MIDI buffer is built before counting starts and destroyed after it stops, so neither is
    // counted.
    juce::MidiBuffer midi;
    vorlune::hygiene::startCounting();
    processor.processBlock (buffer, midi);
    return vorlune::hygiene::stopCounting();
}

std::string describe (const Counts& counts)
{
    return std::to_string (counts.allocations) + " allocations, " + std::to_string (counts.frees) + " frees, "
           + std::to_string (counts.locks) + " locks";
}
} // namespace

// The counter itself sees what it is meant to see, so a zero below means something.
TEST (AudioThreadHygiene, CounterSeesAllocationsFreesAndLocks)
{
    // Two of each are expected below: malloc and make_unique allocate, free and reset release, and
    // the std::mutex and juce::CriticalSection guards each lock once. Unlocks are not counted.
    std::mutex mutex;
    // Seen by the optimiser as used, so neither pair is left out.
    const auto keep = [] (void* pointer) { asm volatile ("" : : "g"(pointer) : "memory"); };
    vorlune::hygiene::startCounting();
    auto* bytes = std::malloc (16);
    keep (bytes);
    auto owned = std::make_unique<int> (3);
    keep (owned.get());
    owned.reset();
    std::free (bytes);
    {
        const std::lock_guard<std::mutex> guard (mutex);
    }
    juce::CriticalSection section;
    {
        const juce::ScopedLock lock (section);
    }
    const auto counts = vorlune::hygiene::stopCounting();
    EXPECT_EQ (counts.allocations, 2);
    EXPECT_EQ (counts.frees, 2);
    EXPECT_EQ (counts.locks, 2);
}

TEST (AudioThreadHygiene, EverySectionAndModeProcessesWithoutAllocatingOrLocking)
{
    for (const int channels : { 2, 1 })
    {
        QelProcessor processor;
        juce::AudioBuffer<float> buffer (channels, 8192);
        int clock = 0;
        for (const auto& section : kSections)
        {
            applyCase (processor, section);
            prepare (processor, channels);
            Counts total;
            for (int block = 0; block < kBlocksPerCase; ++block)
                total += countedBlock (processor, buffer, kBlockSizes[static_cast<size_t> (block) % std::size (kBlockSizes)], clock);
            EXPECT_TRUE (total.isClean()) << section.name << ", " << channels << " channels: " << describe (total);
        }
    }
}

TEST (AudioThreadHygiene, ProgramChangesAndStateRestoresOnAnotherThreadLeaveTheAudioThreadClean)
{
    QelProcessor processor;
    prepare (processor, 2);
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    std::atomic<bool> stop { false };
    std::atomic<int> actions { 0 };
    // Only the thread that called startCounting is measured, so whatever this host thread
    // allocates or locks while changing programs and swapping states stays out of total.
    std::thread host ([&] {
        for (int i = 0; ! stop; ++i)
        {
            // Cycles through every program, taking the index modulo the program count.
            processor.setCurrentProgram (i % processor.getNumPrograms());
            juce::MemoryBlock blob;
            processor.getStateInformation (blob);
            // Restores the state saved before the thread started, so each round ends back at the
            // same settings.
            processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
            ++actions;
        }
    });

    juce::AudioBuffer<float> buffer (2, 8192);
    int clock = 0;
    Counts total;
    // Runs at least 200 blocks and keeps going until the host thread has finished 50 rounds,
    // stopping at 4000 blocks either way.
    for (int block = 0; block < 4000 && (block < 200 || actions < 50); ++block)
        total += countedBlock (processor, buffer, kBlockSizes[static_cast<size_t> (block) % std::size (kBlockSizes)], clock);
    stop = true;
    host.join();

    // Fewer than 50 rounds means the 4000-block cap ended the run before enough concurrent changes
    // had happened, so a clean count would prove little.
    EXPECT_GE (actions.load(), 50);
    EXPECT_TRUE (total.isClean()) << describe (total);
}
