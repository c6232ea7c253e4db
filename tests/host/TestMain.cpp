#include "PrivateHome.h"

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

// JUCE needs its message manager and singletons alive around every test; the tests host
// the build alone, whatever the user has installed.
int main (int argc, char** argv)
{
    const vorlune::test::PrivateHome home;
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
