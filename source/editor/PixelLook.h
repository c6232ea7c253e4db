#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <utility>

// The editor's named colours.
namespace Palette
{
inline const juce::Colour shadow { 0xff07071c };
inline const juce::Colour ink { 0xfff2f0ff };
inline const juce::Colour inkDim { 0xffa9a5e8 };
inline const juce::Colour lavender { 0xff9c97f0 };
inline const juce::Colour pink { 0xffff5c9e };
inline const juce::Colour cyan { 0xff7fe3ff };
inline const juce::Colour midnight { 0xff0b0a28 };
inline const juce::Colour violet { 0xff8f86ff };
inline const juce::Colour black { 0xff000000 };
} // namespace Palette

// Literal colours that several painters share but that are not named in the palette.
inline const juce::Colour panelFillColour { 0xff151339 };
inline const juce::Colour panelLightColour = Palette::lavender.withAlpha ((juce::uint8) 178);
inline const juce::Colour panelShadeColour { 0xff2b2870 };
inline const juce::Colour goldColour { 0xffffd66b };

// A bevelled panel with 3-pixel edges, light at top and left, shaded at bottom
// and right; the 3 x 3 corners stay unpainted, which notches them.
void drawPixelPanel (juce::Graphics& g, juce::Rectangle<int> r,
                     juce::Colour fill, juce::Colour light, juce::Colour shade);

// Whether a device scale (device pixels per pixel) is whole, so that the art's pixels
// land on whole device pixels when drawn straight through it.
bool isWholeDeviceScale (float scale) noexcept;

// Draws every control in the pixel style: flat fills on a 3-pixel grid and text
// in the pixel font. What it leaves alone keeps LookAndFeel_V4's look.
class PixelLook : public juce::LookAndFeel_V4
{
public:
    PixelLook();

    // The two button hooks live in PixelButtons.cpp with the rest of the button painting.
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    // Menus: a navy panel with bevelled edges, and the tick and submenu arrow in cells.
    juce::Font getPopupMenuFont() override;
    int getPopupMenuBorderSize() override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area,
                            bool isSeparator, bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                            const juce::String& text, const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColour) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    void drawLabel (juce::Graphics&, juce::Label&) override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float rotaryStartAngle, float rotaryEndAngle,
                           juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;

private:
    void drawKnobBody (juce::Graphics& g, int cx, int cy, int radius);
    static void drawKnobCells (juce::Graphics& g, int cx, int cy, int radius);

    // Knob bodies by radius in cells and whole device scale.
    std::map<std::pair<int, int>, juce::Image> knobBodies;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PixelLook)
};
