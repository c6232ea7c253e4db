/*
 * Checks, pixel by pixel, how the plugin's power button and text buttons paint under PixelLook.
 * Power buttons are sized and given a toggle and mouse state by renderPowerButton, then rendered
 * and compared with kPowerIcon, a 7 x 7 mask drawn as 3 x 3 pixel blocks. Text buttons come from a
 * fixture that attaches one PixelLook and sets the component ID, text, radio group, toggle and
 * state before each render. Their faces are sampled against the Face colour sets, and their
 * captions are compared with a picture drawn from the look's own background plus drawPixelText.
 */
#include "editor/PixelButtons.h"
#include "editor/PixelFont.h"
#include "PixelImageHelpers.h"
#include "editor/PixelLook.h"

#include <gtest/gtest.h>

using namespace pixeltest;

namespace
{
// The icon's 7 x 7 cell mask, '#' for a set cell; each cell paints as a 3 x 3 block, so the whole
// icon covers 21 x 21 pixels.
const std::vector<std::string> kPowerIcon {
    "   #   ",
    " # # # ",
    "#  #  #",
    "#  #  #",
    "#     #",
    " #   # ",
    "  ###  ",
};
// The number of '#' cells in kPowerIcon (1 + 3 + 3 + 3 + 2 + 2 + 3); times 9 pixels a cell this
// gives the 153 icon pixels the tests count.
constexpr int kPowerIconSetCells = 17;

// Caption colour the expected pictures use for an active button; inactive captions use
// Palette::ink.
const juce::Colour kDarkText { 0xff1a0a24 };

// Toggle state true gives the bypassed look; it is set without notification, and setState puts the
// button into hover or press directly, with no mouse involved.
juce::Image renderPowerButton (bool bypassed, juce::Button::ButtonState state, int width = 28, int height = 28)
{
    PowerButton button;
    button.setSize (width, height);
    button.setToggleState (bypassed, juce::dontSendNotification);
    button.setState (state);
    return renderComponent (button);
}

// Three colours of a text button face: fill sampled inside at (4, 4), light along the top and left
// edges, shade along the bottom and right edges.
struct Face
{
    juce::Colour fill, light, shade;
};

// Idle face; its light is lavender at alpha 178, so the tests compare it with colourNear rather
// than exactly.
const Face kIdleFace { juce::Colour (0xff151339), Palette::lavender.withAlpha ((juce::uint8) 178), juce::Colour (0xff2b2870) };
// Hovered face: a brighter fill and full lavender light, with the same shade as idle.
const Face kHighlightedFace { juce::Colour (0xff1f1c52), Palette::lavender, juce::Colour (0xff2b2870) };
// The pink face of an active button: toggled, a selected radio, or a hold button being pressed.
const Face kActiveFace { Palette::pink, juce::Colour (0xffffadd0), juce::Colour (0xffa0285f) };

struct TextButtonFixture : public ::testing::Test
{
    // The look is attached on construction and detached in the destructor body, which runs before
    // the look and button members are destroyed.
    TextButtonFixture() { button.setLookAndFeel (&look); }
    ~TextButtonFixture() override { button.setLookAndFeel (nullptr); }

    // Configures the shared button for one case; the defaults give a 90 x 30 button outside any
    // radio group, and toggle and radio group change without notification.
    void setUp (const char* componentId, const char* text, bool toggled, juce::Button::ButtonState state,
                int width = 90, int height = 30, int radioGroup = 0)
    {
        button.setComponentID (componentId);
        button.setButtonText (text);
        button.setRadioGroupId (radioGroup, juce::dontSendNotification);
        button.setToggleState (toggled, juce::dontSendNotification);
        button.setState (state);
        button.setSize (width, height);
    }

    PixelLook look;
    juce::TextButton button;
};
} // namespace

TEST (PowerButtonPaint, RunningSectionGlowsPinkBehindAnOpaquePinkIcon)
{
    for (auto state : { juce::Button::buttonNormal, juce::Button::buttonOver, juce::Button::buttonDown })
    {
        const auto image = renderPowerButton (false, state);

        // The glow is one pixel short of the 28-pixel button's right and bottom edges.
        EXPECT_EQ (paintedBounds (image), juce::Rectangle<int> (0, 0, 27, 27));
        // The icon is opaque pink while the glow around it is pink at alpha 46, so an exact pink
        // count finds only icon pixels: 9 x 17 = 153.
        EXPECT_EQ (countPixels (image, Palette::pink), 9 * kPowerIconSetCells);

        for (int row = 0; row < 7; ++row)
        {
            for (int column = 0; column < 7; ++column)
            {
                // Samples the centre of each 3 x 3 cell: the icon starts at (3, 3) in a 28-pixel
                // button, so cell (2, 0) is read at (10, 4).
                const auto pixel = image.getPixelAt (3 + 3 * column + 1, 3 + 3 * row + 1);

                if (kPowerIcon[(size_t) row][(size_t) column] == '#')
                    EXPECT_EQ (pixel, Palette::pink) << column << ", " << row;
                else
                    EXPECT_TRUE (colourNear (pixel, Palette::pink.withAlpha ((juce::uint8) 46))) << column << ", " << row;
            }
        }
    }
}

// Bypassed is toggle state true: only the icon is painted, in ink whose alpha rises from 76 to 140
// when hovered or pressed.
TEST (PowerButtonPaint, BypassedSectionShowsADimInkIconWithoutGlow)
{
    struct Case
    {
        juce::Button::ButtonState state;
        juce::uint8 expectedAlpha;
    };

    // Pressing counts as hovering; the down flag itself changes nothing.
    for (const auto& c : { Case { juce::Button::buttonNormal, 76 }, Case { juce::Button::buttonOver, 140 },
                           Case { juce::Button::buttonDown, 140 } })
    {
        const auto image = renderPowerButton (true, c.state);
        EXPECT_EQ (paintedBounds (image), juce::Rectangle<int> (3, 3, 21, 21));
        EXPECT_EQ (paintedMap (image, { 3, 3, 21, 21 }, 3), kPowerIcon);
        // (4, 10) lies in cell (0, 2), a set cell; every one of the 153 icon pixels must share its
        // colour.
        EXPECT_EQ (countPixels (image, image.getPixelAt (4, 10)), 9 * kPowerIconSetCells);
        EXPECT_TRUE (colourNear (image.getPixelAt (4, 10), Palette::ink.withAlpha (c.expectedAlpha))) << (int) c.state;
    }
}

// The 21-pixel icon sits in the middle, with any odd pixel of slack going right or below: 28 wide
// gives (28 - 21) / 2 = 3.5, drawn at 3; 40 x 30 gives (9, 4); 21 x 22 leaves no room and starts
// at (0, 0).
TEST (PowerButtonPaint, IconIsCentredOnWholePixels)
{
    struct Case
    {
        int width, height;
        juce::Point<int> iconTopLeft;
    };

    for (const auto& c : { Case { 28, 28, { 3, 3 } }, Case { 40, 30, { 9, 4 } }, Case { 21, 22, { 0, 0 } } })
    {
        const auto image = renderPowerButton (true, juce::Button::buttonNormal, c.width, c.height);
        EXPECT_EQ (paintedBounds (image), juce::Rectangle<int> (c.iconTopLeft.x, c.iconTopLeft.y, 21, 21))
            << c.width << " x " << c.height;
    }
}

TEST (PowerButtonPaint, ClickingTogglesIt)
{
    PowerButton button;
    EXPECT_EQ (button.getName(), "power");
    EXPECT_TRUE (button.getClickingTogglesState());
}

// The component ID changes the rules: a pressed hold button turns pink without being toggled,
// while pressing an unselected radio or the sync button only highlights it.
TEST_F (TextButtonFixture, FaceTurnsPinkOnlyWhenActive)
{
    struct Case
    {
        const char* name;
        const char* componentId;
        bool toggled;
        juce::Button::ButtonState state;
        int radioGroup;
        const Face& expected;
    };

    const Case cases[] {
        { "idle", "", false, juce::Button::buttonNormal, 0, kIdleFace },
        { "hovered", "", false, juce::Button::buttonOver, 0, kHighlightedFace },
        { "toggled", "", true, juce::Button::buttonNormal, 0, kActiveFace },
        { "toggled and hovered", "freeze", true, juce::Button::buttonOver, 0, kActiveFace },
        { "hold pressed", "hold", false, juce::Button::buttonDown, 0, kActiveFace },
        { "hold hovered", "hold", false, juce::Button::buttonOver, 0, kHighlightedFace },
        { "hold held from elsewhere", "hold", true, juce::Button::buttonNormal, 0, kActiveFace },
        { "unselected radio pressed", "", false, juce::Button::buttonDown, 101, kHighlightedFace },
        { "selected radio", "", true, juce::Button::buttonNormal, 101, kActiveFace },
        { "sync pressed", "sync", false, juce::Button::buttonDown, 0, kHighlightedFace },
    };

    for (const auto& c : cases)
    {
        setUp (c.componentId, "", c.toggled, c.state, 90, 30, c.radioGroup);
        const auto image = renderComponent (button);

        // The face's outer corner pixels stay unpainted.
        EXPECT_FALSE (isPainted (image, 1, 1)) << c.name;
        EXPECT_FALSE (isPainted (image, 88, 28)) << c.name;
        EXPECT_EQ (image.getPixelAt (4, 4), c.expected.fill) << c.name;
        // Light runs along row 1 and column 1, shade along row 28 and column 88 of the 90 x 30
        // button.
        EXPECT_TRUE (colourNear (image.getPixelAt (5, 1), c.expected.light)) << c.name;
        EXPECT_TRUE (colourNear (image.getPixelAt (1, 5), c.expected.light)) << c.name;
        EXPECT_EQ (image.getPixelAt (5, 28), c.expected.shade) << c.name;
        EXPECT_EQ (image.getPixelAt (88, 5), c.expected.shade) << c.name;
    }
}

// Buttons with the IDs freeze, bypassAll, sync and hold show state words (FREEZE/FROZEN,
// BYPASS/BYPASSED, SYNC OFF/SYNC ON, HOLD/STOP) and ignore their text; other buttons show their
// own text. An active caption moves down one pixel and turns dark, and a caption too wide at pixel
// size 2 drops to size 1, as SYNC OFF does at 91 wide but not at 93.
TEST_F (TextButtonFixture, CaptionsShowStateWordsCentredInThePixelFont)
{
    struct Case
    {
        const char* name;
        const char* componentId;
        const char* text;
        bool toggled;
        juce::Button::ButtonState state;
        int width, height;
        const char* caption;
        float pixelSize;
        juce::Point<float> position;
        bool active;
    };

    const Case cases[] {
        { "freeze off", "freeze", "", false, juce::Button::buttonNormal, 90, 30, "FREEZE", 2, { 10, 8 }, false },
        { "freeze on drops a pixel", "freeze", "", true, juce::Button::buttonNormal, 90, 30, "FROZEN", 2, { 10, 9 }, true },
        { "bypass off", "bypassAll", "", false, juce::Button::buttonNormal, 90, 30, "BYPASS", 2, { 10, 8 }, false },
        { "bypassed too wide for size 2", "bypassAll", "", true, juce::Button::buttonNormal, 90, 30, "BYPASSED", 1, { 22, 13 }, true },
        { "sync off just fits", "sync", "IGNORED", false, juce::Button::buttonNormal, 93, 34, "SYNC OFF", 2, { 3, 10 }, false },
        { "sync off one pixel short", "sync", "", false, juce::Button::buttonNormal, 91, 34, "SYNC OFF", 1, { 24, 14 }, false },
        { "sync on", "sync", "", true, juce::Button::buttonNormal, 93, 34, "SYNC ON", 2, { 9, 11 }, true },
        { "sync pressed stays off", "sync", "", false, juce::Button::buttonDown, 93, 34, "SYNC OFF", 2, { 3, 10 }, false },
        { "hold idle", "hold", "", false, juce::Button::buttonNormal, 91, 58, "HOLD", 2, { 23, 22 }, false },
        { "hold pressed", "hold", "", false, juce::Button::buttonDown, 91, 58, "STOP", 2, { 23, 23 }, true },
        { "hold held from elsewhere", "hold", "", true, juce::Button::buttonNormal, 91, 58, "STOP", 2, { 23, 23 }, true },
        { "selected radio", "", "I+II", true, juce::Button::buttonNormal, 90, 30, "I+II", 2, { 28, 9 }, true },
        { "pressed unselected radio", "", "II", false, juce::Button::buttonDown, 90, 30, "II", 2, { 38, 8 }, false },
        { "own text", "", "DIGITAL", false, juce::Button::buttonOver, 90, 30, "DIGITAL", 2, { 8, 8 }, false },
    };

    for (const auto& c : cases)
    {
        setUp (c.componentId, c.text, c.toggled, c.state, c.width, c.height);
        const auto isDown = c.state == juce::Button::buttonDown;
        // A pressed button also counts as hovered, as JUCE's Button reports it to the look.
        const auto isOver = c.state != juce::Button::buttonNormal;

        // The expected picture uses the look's own background, so this test checks only the
        // caption's text, size, position and colour.
        auto expected = blankImage (c.width, c.height);
        {
            juce::Graphics g (expected);
            look.drawButtonBackground (g, button, {}, isOver, isDown);
            drawPixelText (g, c.caption, c.position.x, c.position.y, c.pixelSize, c.active ? kDarkText : Palette::ink);
        }

        EXPECT_TRUE (sameImage (renderComponent (button), expected)) << c.name;
    }
}

// Disabling the button and setting every text and on colour to red leaves the render unchanged, so
// the look paints only from its own palette.
TEST_F (TextButtonFixture, IgnoresEnabledStateAndTextColours)
{
    setUp ("freeze", "", true, juce::Button::buttonNormal);
    const auto reference = renderComponent (button);

    button.setEnabled (false);
    button.setColour (juce::TextButton::textColourOnId, juce::Colours::red);
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::red);
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colours::red);
    EXPECT_TRUE (sameImage (renderComponent (button), reference));
}
