// Host threads at work on the processor at once, as in a DAW: the audio thread processing,
// an automation thread moving parameters, and another thread changing programs and
// saving and restoring states. Meant for the ThreadSanitizer build (scripts/test.sh
// --thread-sanitize), where any data race among them fails the run; elsewhere it checks
// that the output stays finite. The editor's timer ticks and the editor paints on the
// test's own thread, which is the message thread and also serves the editor's controls.

#include "../MessagePump.h"
#include "PluginProcessor.h"
#include "editor/PluginEditor.h"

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
constexpr int kEditorFrameMilliseconds = 5;
constexpr long long kMinimumEditorFrames = 20;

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

    // The editor reads the meter, the scope and the parameters while the others write them.
    std::unique_ptr<QelEditor> editor (dynamic_cast<QelEditor*> (processor.createEditorIfNeeded()));
    ASSERT_NE (editor, nullptr);
    juce::Image frame (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true, juce::SoftwareImageType());
    const auto paintFrame = [&]
    {
        editor->tick (juce::Time::getMillisecondCounterHiRes());
        juce::Graphics g (frame);
        editor->paintEntireComponent (g, true);
    };
    // The first paint builds the scene and panel images, which a sanitizer makes slow.
    paintFrame();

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
    long long editorFrames = 0;
    for (const auto end = std::chrono::steady_clock::now() + kRunTime;
         std::chrono::steady_clock::now() < end || editorFrames < kMinimumEditorFrames; ++editorFrames)
    {
        paintFrame();
        vorlune::test::pumpMessages (kEditorFrameMilliseconds);
    }
    stop = true;
    for (auto& thread : threads)
        thread.join();

    for (size_t a = 0; a < std::size (actors); ++a)
        EXPECT_GT (steps[a], 10) << actors[a].name << " hardly ran";
    EXPECT_EQ (nonFinite.load(), 0);
    editor.reset();
}
