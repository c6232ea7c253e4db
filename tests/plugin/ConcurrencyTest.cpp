// Host threads at work on the processor at once, as in a DAW: the audio thread processing,
// an automation thread moving parameters, and the message thread changing programs and
// saving and restoring states. Meant for the ThreadSanitizer build (scripts/test.sh
// --thread-sanitize), where any data race among them fails the run; elsewhere it checks
// that the output stays finite. The editor's timer, once there is an editor, joins as one
// more actor on the message thread's side.

#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <thread>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
constexpr auto kRunTime = std::chrono::seconds (3);

// One thread's part: a step it repeats until the run is over.
struct Actor
{
    const char* name;
    std::function<void (std::mt19937&)> step;
};
} // namespace

TEST (Concurrency, AudioAutomationProgramsAndStatesRunTogether)
{
    QelProcessor processor;
    processor.setRateAndBufferSizeDetails (kRate, kBlock);
    processor.prepareToPlay (kRate, kBlock);

    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    std::atomic<long long> nonFinite { 0 };
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    const auto& parameters = processor.getParameters();

    const Actor actors[] {
        { "audio",
          [&] (std::mt19937& random) {
              for (int c = 0; c < 2; ++c)
                  for (int i = 0; i < kBlock; ++i)
                      buffer.setSample (c, i, std::uniform_real_distribution<float> (-1.0f, 1.0f) (random));
              processor.processBlock (buffer, midi);
              for (int c = 0; c < 2; ++c)
                  for (int i = 0; i < kBlock; ++i)
                      nonFinite += std::isfinite (buffer.getSample (c, i)) ? 0 : 1;
          } },
        { "automation",
          [&] (std::mt19937& random) {
              auto* parameter = parameters[static_cast<int> (random() % static_cast<unsigned> (parameters.size()))];
              parameter->beginChangeGesture();
              parameter->setValueNotifyingHost (std::uniform_real_distribution<float> (0.0f, 1.0f) (random));
              parameter->endChangeGesture();
              std::this_thread::sleep_for (std::chrono::microseconds (200));
          } },
        { "programs and states",
          [&] (std::mt19937& random) {
              switch (random() % 3)
              {
                  case 0: processor.setCurrentProgram (static_cast<int> (random() % 40)); break;
                  case 1: processor.getStateInformation (saved); break;
                  default: processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize())); break;
              }
              std::this_thread::sleep_for (std::chrono::milliseconds (1));
          } },
    };

    std::atomic<bool> stop { false };
    std::vector<std::thread> threads;
    std::vector<long long> steps (std::size (actors), 0);
    for (size_t a = 0; a < std::size (actors); ++a)
        threads.emplace_back ([&, a] {
            std::mt19937 random (static_cast<unsigned> (a + 1));
            while (! stop)
            {
                actors[a].step (random);
                ++steps[a];
            }
        });
    std::this_thread::sleep_for (kRunTime);
    stop = true;
    for (auto& thread : threads)
        thread.join();

    for (size_t a = 0; a < std::size (actors); ++a)
        EXPECT_GT (steps[a], 10) << actors[a].name << " hardly ran";
    EXPECT_EQ (nonFinite.load(), 0);
}
