/*
 * Draws the section power switch, forwards hold presses, and supplies PixelLook's button
 * background and caption. isActive decides the look for both the panel and the text, so a lit pink
 * panel always carries the dark caption, pushed down a pixel. captionFor replaces the text of the
 * buttons listed by component ID with the word for their state. Captions use the pixel font at
 * size 2 when they fit the width less a margin, and at size 1 otherwise.
 */
#include "PixelButtons.h"
#include "PixelFont.h"
#include "PixelLook.h"

#include <cmath>
#include <string_view>

namespace
{
// Seven rows of seven cells; at kIconCellPixels each, the icon is 7 × 3 = 21 pixels square, which
// is kIconPixels.
constexpr std::string_view kPowerIcon[] {
    "   #   ",
    " # # # ",
    "#  #  #",
    "#  #  #",
    "#     #",
    " #   # ",
    "  ###  ",
};
constexpr int kIconCellPixels = 3;
// Must stay the icon's row length times kIconCellPixels, or the centring in paintButton is off.
constexpr int kIconPixels = 21;
constexpr int kGlowMarginPixels = 3;
// Alpha values out of 255: the glow is faint, and a bypassed icon is about half as strong while
// hovered as when it is not.
constexpr juce::uint8 kGlowAlpha = 46;
constexpr juce::uint8 kBypassedHoverAlpha = 140;
constexpr juce::uint8 kBypassedAlpha = 76;

// Buttons without text, recognised by component ID, show a word for their state.
struct StateCaption
{
    const char* componentId;
    const char* whenOn;
    const char* whenOff;
};

constexpr StateCaption kStateCaptions[] {
    { "freeze", "FROZEN", "FREEZE" },
    { "bypassAll", "BYPASSED", "BYPASS" },
    { "sync", "SYNC ON", "SYNC OFF" },
    { "hold", "STOP", "HOLD" },
};

constexpr const char* kHoldId = "hold";
constexpr int kCaptionMarginPixels = 4;
constexpr float kPressedDropPixels = 1.0f;

const juce::Colour kActiveLight { 0xffffadd0 };
const juce::Colour kActiveShade { 0xffa0285f };
const juce::Colour kHighlightedFill { 0xff1f1c52 };
const juce::Colour kActiveText { 0xff1a0a24 };

// The hold button also engages while it is held down, before its toggle follows
// the tape stop; other buttons (radio buttons included) only by their toggle.
bool isActive (const juce::Button& button, bool isDown)
{
    // Only the hold button counts a press as active; for any other button a held mouse changes
    // nothing here.
    return button.getToggleState() || (isDown && button.getComponentID() == kHoldId);
}

// For the buttons listed, "active" is exactly the state their caption names.
juce::String captionFor (const juce::Button& button, bool active)
{
    const auto id = button.getComponentID();

    // The first entry whose ID matches wins; a button not listed keeps its own text.
    for (const auto& caption : kStateCaptions)
        if (id == caption.componentId)
            return active ? caption.whenOn : caption.whenOff;

    return button.getButtonText();
}
} // namespace

PowerButton::PowerButton()
    : juce::Button ("power")
{
    setClickingTogglesState (true);
}

void PowerButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool)
{
    // Integer centring: a 40-pixel-wide button gives x0 = (40 − 21) / 2 = 9, and the odd pixel
    // goes to the right.
    const auto x0 = (getWidth() - kIconPixels) / 2;
    const auto y0 = (getHeight() - kIconPixels) / 2;
    auto iconColour = Palette::pink;

    // Toggled on shows the dimmed ink icon with no glow; toggled off draws a pink square behind
    // the icon.
    if (getToggleState())
    {
        iconColour = Palette::ink.withAlpha (shouldDrawButtonAsHighlighted ? kBypassedHoverAlpha : kBypassedAlpha);
    }
    else
    {
        // The glow reaches kGlowMarginPixels past each side of the icon: 21 + 2 × 3 = 27 pixels
        // square.
        const auto glowPixels = kIconPixels + 2 * kGlowMarginPixels;
        g.setColour (Palette::pink.withAlpha (kGlowAlpha));
        g.fillRect (x0 - kGlowMarginPixels, y0 - kGlowMarginPixels, glowPixels, glowPixels);
    }

    g.setColour (iconColour);

    // Each '#' fills one 3 × 3 block; spaces are left transparent, so the glow or the background
    // shows through.
    for (int row = 0; row < (int) std::size (kPowerIcon); ++row)
        for (int column = 0; column < (int) kPowerIcon[row].size(); ++column)
            if (kPowerIcon[row][(size_t) column] == '#')
                g.fillRect (x0 + kIconCellPixels * column, y0 + kIconCellPixels * row, kIconCellPixels, kIconCellPixels);
}

HoldButton::~HoldButton() = default;

void HoldButton::mouseDown (const juce::MouseEvent& event)
{
    // The base class handles the press first, then onHold is called, and only if it has been set.
    juce::TextButton::mouseDown (event);

    if (onHold)
        onHold (true);
}

void HoldButton::mouseUp (const juce::MouseEvent& event)
{
    juce::TextButton::mouseUp (event);

    if (onHold)
        onHold (false);
}

void PixelLook::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                      bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto bounds = button.getLocalBounds();

    // Being active beats hover, so a hovered active button stays pink.
    if (isActive (button, shouldDrawButtonAsDown))
        drawPixelPanel (g, bounds, Palette::pink, kActiveLight, kActiveShade);
    else if (shouldDrawButtonAsHighlighted)
        drawPixelPanel (g, bounds, kHighlightedFill, Palette::lavender, panelShadeColour);
    else
        drawPixelPanel (g, bounds, panelFillColour, panelLightColour, panelShadeColour);
}

void PixelLook::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool shouldDrawButtonAsDown)
{
    const auto active = isActive (button, shouldDrawButtonAsDown);
    const auto caption = captionFor (button, active);
    const auto width = (float) button.getWidth();
    // For example, an 80-pixel button takes size 2 only if the caption measures at most 76 pixels
    // at that size.
    const auto pixelSize = pixelTextWidth (caption, 2.0f) <= width - (float) kCaptionMarginPixels ? 2.0f : 1.0f;
    const auto textWidth = pixelTextWidth (caption, pixelSize);
    // A one-pixel drop makes an active button's caption look pressed in.
    const auto drop = active ? kPressedDropPixels : 0.0f;

    // Vertical centring: a 30-pixel button at size 2 with no drop puts the top at 15 − 7 × 2 × 0.5
    // = 8.
    drawPixelText (g, caption,
                   std::round (width * 0.5f - textWidth * 0.5f),
                   std::round ((float) button.getHeight() * 0.5f + drop - (float) pixelGlyphRows * pixelSize * 0.5f),
                   pixelSize, active ? kActiveText : Palette::ink);
}
