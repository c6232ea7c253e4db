#include "../SoakDriver.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <iostream>

namespace
{
// Seconds the soak runs in an ordinary test run; VORLUNE_SOAK_SECONDS sets a longer one.
constexpr double kShortSoakSeconds = 25.0;

// Host automation as the VST3 wrapper delivers it to the processor.
void automateLikeTheWrapper (juce::AudioProcessorParameter& parameter, float value)
{
    parameter.setValue (value);
    parameter.sendValueChangedMessageToListeners (value);
}
} // namespace

TEST (ProcessorSoak, RandomAutomationRatesBlocksAndInputsGiveBoundedFiniteOutput)
{
    QelProcessor processor;
    vorlune::soak::Driver driver (processor, automateLikeTheWrapper, vorlune::soak::Driver::Blocks::beyondPrepared);
    const auto fault = vorlune::soak::soakFor (driver, vorlune::soak::budgetSeconds (kShortSoakSeconds), 1);
    const auto figures = vorlune::soak::describe (driver.figures);
    std::cout << "processor soak: " << figures << std::endl;
    RecordProperty ("figures", figures);
    EXPECT_TRUE (fault.empty()) << fault;
    EXPECT_GT (driver.figures.programChanges, 0);
    EXPECT_GT (driver.figures.stateRestores, 0);
}

// Non-finite input is refused at the door: the engine hears silence in its place, so the
// output is exactly what silence would have given, from the very next sample on.
TEST (ProcessorSoak, NonFiniteInputIsHeardAsSilence)
{
    constexpr double kRate = 48000.0;
    constexpr int kBlock = 512;
    const float cases[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    for (const float bad : cases)
    {
        QelProcessor fed, silent;
        juce::MidiBuffer midi;
        for (auto* processor : { &fed, &silent })
        {
            processor->setRateAndBufferSizeDetails (kRate, kBlock);
            processor->prepareToPlay (kRate, kBlock);
            // Loud settings with every feedback path open, where a NaN would stay for good.
            for (const auto& [id, value] : { std::pair { "haze", 0.9f }, { "freeze", 0.0f }, { "smear", 1.0f } })
                if (auto* parameter = processor->valueTreeState.getParameter (id))
                    automateLikeTheWrapper (*parameter, parameter->convertTo0to1 (value));
        }

        for (int block = 0; block < 200; ++block)
        {
            juce::AudioBuffer<float> noisy (2, kBlock), clean (2, kBlock);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < kBlock; ++i)
                {
                    const float x = 0.5f * std::sin (0.03f * static_cast<float> (block * kBlock + i));
                    const bool replaced = block >= 20 && block < 40 && i % 7 == c;
                    noisy.setSample (c, i, replaced ? bad : x);
                    clean.setSample (c, i, replaced ? 0.0f : x);
                }
            fed.processBlock (noisy, midi);
            silent.processBlock (clean, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < kBlock; ++i)
                    ASSERT_EQ (noisy.getSample (c, i), clean.getSample (c, i)) << bad << " block " << block << " sample " << i;
        }
    }
}
