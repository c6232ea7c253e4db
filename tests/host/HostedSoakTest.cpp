#include "../SoakDriver.h"
#include "PluginHost.h"

#include <gtest/gtest.h>

#include <iostream>

namespace
{
// Seconds the soak runs in an ordinary test run; VORLUNE_SOAK_SECONDS sets a longer one.
constexpr double kShortSoakSeconds = 25.0;
} // namespace

// The same soak through the built bundle: automation reaches the plug-in as a host's
// parameter changes, and programs and states pass through the VST3 wrapper.
TEST (HostedSoak, RandomAutomationRatesBlocksAndInputsGiveBoundedFiniteOutput)
{
    vorlune::PluginHost host;
    const auto error = host.load (vorlune::builtBundle(), 48000.0, 512);
    ASSERT_TRUE (error.isEmpty()) << error;

    vorlune::soak::Driver driver (*host.instance(), [] (juce::AudioProcessorParameter& parameter, float value) { parameter.setValue (value); },
                                  vorlune::soak::Driver::Blocks::withinPrepared);
    const auto fault = vorlune::soak::soakFor (driver, vorlune::soak::budgetSeconds (kShortSoakSeconds), 1001);
    const auto figures = vorlune::soak::describe (driver.figures);
    std::cout << "hosted soak: " << figures << std::endl;
    RecordProperty ("figures", figures);
    EXPECT_TRUE (fault.empty()) << fault;
    EXPECT_GT (driver.figures.programChanges, 0);
}
