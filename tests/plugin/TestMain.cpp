#include "../PrivateHome.h"

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

// JUCE needs its message manager and singletons alive around every test, and no test may
// see or touch the settings and presets of the user running it.
int main (int argc, char** argv)
{
    const vorlune::test::PrivateHome home;
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
