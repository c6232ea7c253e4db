#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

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

// A momentary button: it reports press and release through onHold and never
// toggles itself; its toggle state shows the tape stop, set by the editor.
class HoldButton : public juce::TextButton
{
public:
    HoldButton() = default;
    ~HoldButton() override;

    void mouseDown (const juce::MouseEvent& event) override;
    // The framework sends the release to the pressed component, so a hold ends
    // wherever the pointer is let go.
    void mouseUp (const juce::MouseEvent& event) override;

    std::function<void (bool held)> onHold;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HoldButton)
};
