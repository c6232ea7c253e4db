#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A section's on/off switch, drawn as a pixel power icon. Toggled on means the
// section is bypassed: the icon then dims; while the section runs it glows pink.
class PowerButton : public juce::Button
{
public:
    PowerButton();

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PowerButton)
};
