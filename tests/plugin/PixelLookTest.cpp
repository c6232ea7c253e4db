/*
 * Checks by pixel that the pixel-art look draws exactly what is expected: bevelled panels, its
 * default colours, popup menu ticks and arrows, fonts, labels in the pixel font, combo boxes,
 * slider text boxes and the rotary knob. Each test draws into a blank image, either by calling a
 * drawing method of the look directly or by rendering a component that uses it, and then compares
 * single pixels, the bounds of one colour, or pixel counts. The colours are compared for exact
 * equality, so any change to the look's palette or cell sizes must be mirrored in the expectations
 * here. The label tests share one fixture label whose look is attached for the fixture's lifetime,
 * so settings made by one case carry into the next unless that case resets them.
 */
#include "editor/PixelFont.h"
#include "PixelImageHelpers.h"
#include "editor/PixelLook.h"

#include <gtest/gtest.h>

#include <map>

using namespace pixeltest;

namespace
{
// The first three colours are handed to drawPixelPanel and read back by panelMap; the rest are
// exact colours the look must paint, so a pixel is only counted when its ARGB matches to the bit.
const juce::Colour kFill { 0xff102030 };
const juce::Colour kLight { 0xffc0c0ff };
const juce::Colour kShade { 0xff402010 };
const juce::Colour kGold { 0xffffd66b };
const juce::Colour kUnlitDot { 0xff2b2960 };
const juce::Colour kKnobFace { 0xff1c1a4a };

// Panel pixels as letters: F fill, L light, S shade, '.' unpainted.
std::vector<std::string> panelMap (const juce::Image& image)
{
    // Any painted colour outside the legend becomes '?', so a blended or anti-aliased edge pixel
    // fails the comparison instead of passing unnoticed. An ARGB of 0 counts as unpainted.
    const std::map<juce::uint32, char> legend { { kFill.getARGB(), 'F' }, { kLight.getARGB(), 'L' }, { kShade.getARGB(), 'S' } };
    std::vector<std::string> rows;

    for (int y = 0; y < image.getHeight(); ++y)
    {
        std::string row;

        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto argb = image.getPixelAt (x, y).getARGB();
            row += argb == 0 ? '.' : (legend.count (argb) != 0 ? legend.at (argb) : '?');
        }

        rows.push_back (row);
    }

    return rows;
}

// Builds a fresh look and slider for each call and calls drawRotarySlider directly, so only the
// slider's enabled state reaches the look. The image reaches 10 pixels past the area's right and
// bottom so that any overdraw there is captured and can be tested as unpainted.
juce::Image drawKnob (juce::Rectangle<int> area, float sliderPos, float startAngle, float endAngle, bool enabled = true)
{
    PixelLook look;
    juce::Slider slider;
    slider.setEnabled (enabled);
    auto image = blankImage (area.getRight() + 10, area.getBottom() + 10);
    juce::Graphics g (image);
    look.drawRotarySlider (g, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                           sliderPos, startAngle, endAngle, slider);
    return image;
}

// The fixture attaches its own look to the label on construction and detaches it in the
// destructor, before either member is destroyed.
struct LabelFixture : public ::testing::Test
{
    LabelFixture() { label.setLookAndFeel (&look); }
    ~LabelFixture() override { label.setLookAndFeel (nullptr); }

    // Resizes and retexts the same label without sending notifications, then renders the whole
    // component. Justification, border and colours set by earlier cases stay on the label.
    juce::Image render (int width, int height, const juce::String& text)
    {
        label.setSize (width, height);
        label.setText (text, juce::dontSendNotification);
        return renderComponent (label);
    }

    PixelLook look;
    juce::Label label;
};
} // namespace

// Edges are three pixels thick, light on the top and left and shade on the bottom and right, and
// the 3 x 3 corners are left unpainted. For 10 x 8 that gives columns 0-2 light, 3-6 fill and 7-9
// shade, and rows 0-2 light, 3-4 fill and 5-7 shade. At 7 x 6 only one interior column remains.
TEST (PixelPanel, EdgesAreThreePixelsAndCornersStayUnpainted)
{
    struct Case
    {
        int width, height;
        std::vector<std::string> expected;
    };

    const Case cases[] {
        { 10, 8, { "...LLLL...",
                   "...LLLL...",
                   "...LLLL...",
                   "LLLFFFFSSS",
                   "LLLFFFFSSS",
                   "...SSSS...",
                   "...SSSS...",
                   "...SSSS..." } },
        // No interior and no top or bottom edge: only the sides show.
        { 6, 7, { "......",
                  "......",
                  "......",
                  "LLLSSS",
                  "......",
                  "......",
                  "......" } },
        { 7, 6, { "...L...",
                  "...L...",
                  "...L...",
                  "...S...",
                  "...S...",
                  "...S..." } },
    };

    for (const auto& c : cases)
    {
        // The panel is drawn at (1, 1) in an image one pixel larger on every side, so the expected
        // map below gets a '.' frame that proves nothing is painted outside the rectangle.
        auto image = blankImage (c.width + 2, c.height + 2);
        {
            // The inner scope ends the Graphics context before the pixels are read back.
            juce::Graphics g (image);
            drawPixelPanel (g, { 1, 1, c.width, c.height }, kFill, kLight, kShade);
        }

        // Wraps each expected row in the same one-pixel '.' frame, and adds a full '.' row above
        // and below.
        auto expected = std::vector<std::string> { std::string ((size_t) c.width + 2, '.') };

        for (const auto& row : c.expected)
            expected.push_back ("." + row + ".");

        expected.push_back (std::string ((size_t) c.width + 2, '.'));
        EXPECT_EQ (panelMap (image), expected) << c.width << " x " << c.height;
    }
}

// A freshly constructed look must already return these colours from findColour, with no component
// involved.
TEST (PixelLookColours, ConstructorSetsTheControlColours)
{
    PixelLook look;
    const juce::Colour transparent { 0x00000000 };

    const std::pair<int, juce::Colour> expected[] {
        { juce::Slider::textBoxTextColourId, Palette::ink },
        { juce::Slider::textBoxOutlineColourId, transparent },
        { juce::Slider::textBoxBackgroundColourId, transparent },
        { juce::Label::textColourId, Palette::inkDim },
        { juce::Label::outlineColourId, transparent },
        { juce::TextEditor::outlineColourId, transparent },
        { juce::TextEditor::backgroundColourId, juce::Colour (0xff151339) },
        { juce::TextEditor::textColourId, Palette::ink },
        { juce::ComboBox::textColourId, Palette::ink },
        { juce::ComboBox::arrowColourId, Palette::ink },
        { juce::PopupMenu::backgroundColourId, juce::Colour (0xff100e30) },
        { juce::PopupMenu::textColourId, Palette::ink },
        { juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff3b2a78) },
        { juce::PopupMenu::highlightedTextColourId, kGold },
        { juce::PopupMenu::headerTextColourId, Palette::lavender },
    };

    for (const auto& [id, colour] : expected)
        EXPECT_EQ (look.findColour (id), colour) << std::hex << id;
}

// A ticked row shows a gold tick at its left, a row that opens a submenu an arrow at its
// right in the text's colour (gold when highlighted); both in 2-pixel cells.
TEST (PixelMenu, TicksAndSubmenuArrowsAreDrawnInCells)
{
    PixelLook look;
    // The tick is looked for only in the left 24 pixels and the arrow only in the right 24, so a
    // gold arrow on a highlighted row cannot be mistaken for a tick.
    const juce::Rectangle<int> row { 0, 0, 200, 20 };
    const juce::Rectangle<int> tickArea { 0, 0, 24, 20 }, arrowArea { 176, 0, 24, 20 };
    const struct { bool ticked, submenu, highlighted; juce::Colour arrowColour; } cases[] {
        { false, false, false, Palette::ink },
        { true, false, false, Palette::ink },
        { false, true, false, Palette::ink },
        { true, true, true, kGold },
    };

    for (const auto& c : cases)
    {
        auto image = blankImage (row.getWidth(), row.getHeight());
        {
            juce::Graphics g (image);
            // The arguments after the row are: not a separator, active, then the case's highlight,
            // tick and submenu flags. The text and shortcut are empty, so only the tick and the
            // arrow can produce these colours.
            look.drawPopupMenuItem (g, row, false, true, c.highlighted, c.ticked, c.submenu, {}, {}, nullptr, nullptr);
        }
        const auto tick = colourBounds (image.getClippedImage (tickArea), kGold);
        const auto arrow = colourBounds (image.getClippedImage (arrowArea), c.arrowColour);
        const auto where = juce::String ("ticked ") + (c.ticked ? "yes" : "no") + ", submenu " + (c.submenu ? "yes" : "no");
        // A tick is 12 x 10 pixels, that is 6 x 5 cells of 2 pixels, and an arrow is 6 x 10, that
        // is 3 x 5 cells. When there is no tick or arrow, the bounds must be empty, so not a
        // single pixel of that colour may be drawn.
        EXPECT_EQ (tick.getWidth(), c.ticked ? 12 : 0) << where;
        EXPECT_EQ (tick.getHeight(), c.ticked ? 10 : 0) << where;
        EXPECT_EQ (arrow.getWidth(), c.submenu ? 6 : 0) << where;
        EXPECT_EQ (arrow.getHeight(), c.submenu ? 10 : 0) << where;
    }
}

TEST (PixelLookFonts, MenuAndComboFontsAskForBoldConsolas)
{
    PixelLook look;
    juce::ComboBox box;

    // The popup menu font and the combo box font are checked by the same loop, so both must carry
    // the same name, a height of 15 and bold.
    for (const auto& font : { look.getPopupMenuFont(), look.getComboBoxFont (box) })
    {
        EXPECT_EQ (font.getTypefaceName(), "Consolas");
        EXPECT_FLOAT_EQ (font.getHeight(), 15.0f);
        EXPECT_TRUE (font.isBold());
    }
}

TEST_F (LabelFixture, FallsBackToPixelSizeOneOnePixelPastFitting)
{
    // "HE" is 22 pixels wide at pixel size 2.
    struct Case
    {
        int width;
        int expectedHeight;
    };

    // A label 100 or exactly 22 pixels wide fits "HE" at pixel size 2, which is 14 pixels tall. At
    // 21 pixels it drops to pixel size 1, 7 pixels tall.
    for (const auto& c : { Case { 100, 14 }, Case { 22, 14 }, Case { 21, 7 } })
        EXPECT_EQ (paintedBounds (render (c.width, 20, "HE")).getHeight(), c.expectedHeight) << c.width;
}

TEST_F (LabelFixture, PlacesTextByJustificationOnWholePixels)
{
    struct Case
    {
        const char* name;
        int width, height;
        juce::Justification justification;
        juce::BorderSize<int> border;
        juce::Rectangle<int> expected;
    };

    // "HE" is 22 x 14. Centred in 40 x 20 it lands at x = (40 - 22) / 2 = 9 and y = (20 - 14) / 2
    // = 3, and right-justified at x = 18. In 41 x 21 the halves 9.5 and 3.5 become 10 and 4. A
    // border of 5 leaves left-justified text at x = 0.
    const Case cases[] {
        { "centred", 40, 20, juce::Justification::centred, {}, { 9, 3, 22, 14 } },
        { "centred left", 40, 20, juce::Justification::centredLeft, {}, { 0, 3, 22, 14 } },
        { "centred right", 40, 20, juce::Justification::centredRight, {}, { 18, 3, 22, 14 } },
        { "top left", 40, 20, juce::Justification::topLeft, {}, { 0, 0, 22, 14 } },
        { "halves round up", 41, 21, juce::Justification::centred, {}, { 10, 4, 22, 14 } },
        { "border ignored", 40, 20, juce::Justification::centredLeft, juce::BorderSize<int> (5), { 0, 3, 22, 14 } },
    };

    for (const auto& c : cases)
    {
        // The label is shared between cases, so every case sets both its justification and its
        // border.
        label.setJustificationType (c.justification);
        label.setBorderSize (c.border);
        EXPECT_EQ (paintedBounds (render (c.width, c.height, "HE")), c.expected) << c.name;
    }
}

TEST_F (LabelFixture, UsesItsTextColourAtHalfAlphaWhenDisabled)
{
    juce::Component parent;
    // Giving the label a parent lets the parent's disabled state make the label count as disabled
    // as well.
    parent.addAndMakeVisible (label);

    struct Case
    {
        const char* name;
        juce::Colour ownColour;
        bool labelEnabled, parentEnabled;
        juce::Colour expected;
    };

    // A default, transparent ownColour means the label has no colour of its own and falls back to
    // the look's. A disabled label halves the alpha: 255 becomes 128, and 101 becomes 51.
    const Case cases[] {
        { "look's colour", {}, true, true, Palette::inkDim },
        { "own colour", juce::Colour (0xff40c040), true, true, juce::Colour (0xff40c040) },
        { "disabled", {}, false, true, Palette::inkDim.withAlpha ((juce::uint8) 128) },
        { "disabled parent", {}, true, false, Palette::inkDim.withAlpha ((juce::uint8) 128) },
        { "half of 101 rounds to 51", juce::Colour (0x65ffffff), false, true, juce::Colour (0x33ffffff) },
    };

    for (const auto& c : cases)
    {
        // Removing the label's own colour is needed because a colour set by an earlier case would
        // otherwise stay on the label.
        if (c.ownColour.isTransparent())
            label.removeColour (juce::Label::textColourId);
        else
            label.setColour (juce::Label::textColourId, c.ownColour);

        label.setEnabled (c.labelEnabled);
        parent.setEnabled (c.parentEnabled);

        // The top-left pixel of 'H' is a set cell.
        label.setJustificationType (juce::Justification::topLeft);
        // At 40 pixels wide "HE" is drawn at pixel size 2, so with top-left justification pixel
        // (0, 0) lies inside the top-left cell of the 'H'.
        const auto image = render (40, 20, "HE");
        const auto pixel = image.getPixelAt (0, 0);
        EXPECT_EQ (pixel.getAlpha(), c.expected.getAlpha()) << c.name;

        // The full colour is compared only when the expected colour is opaque. The two disabled
        // inkDim cases and the half-alpha case check the alpha alone.
        if (c.expected.isOpaque())
        {
            EXPECT_EQ (pixel, c.expected) << c.name;
        }
    }

    // Detaches the label from the local parent before that parent goes out of scope, since the
    // fixture's label lives on after the test body ends.
    parent.removeChildComponent (&label);
}

TEST_F (LabelFixture, DrawsNothingWhileBeingEdited)
{
    label.setSize (60, 20);
    label.setText ("HE", juce::dontSendNotification);
    label.setEditable (true);
    label.showEditor();
    // Without a visible editor, drawLabel would take its normal path and the emptiness check below
    // would test nothing.
    ASSERT_TRUE (label.isBeingEdited());

    auto image = blankImage (60, 20);
    juce::Graphics g (image);
    look.drawLabel (g, label);
    // An empty rectangle means that not a single pixel of the image was painted.
    EXPECT_EQ (paintedBounds (image), juce::Rectangle<int>());
}

TEST (PixelComboBox, LooksTheSamePressedAndShowsAGoldArrow)
{
    PixelLook look;
    juce::ComboBox box;

    // Heights 30 and 31 are both tried, so that an odd height must not move the arrow or change
    // the edges.
    for (int height : { 30, 31 })
    {
        // The images are indexed by the pressed flag: false gives 0 and true gives 1.
        juce::Image images[2];

        for (bool pressed : { false, true })
        {
            images[pressed] = blankImage (120, height);
            juce::Graphics g (images[pressed]);
            // The arrow button area passed in starts at x = 90, is 30 wide and spans the full
            // height.
            look.drawComboBox (g, 120, height, pressed, 90, 0, 30, height, box);
        }

        EXPECT_TRUE (sameImage (images[0], images[1]));

        const auto& image = images[0];
        // The corner pixel stays unpainted, the top edge is a translucent lavender, the row above
        // the bottom is a darker edge, and the inside matches the text editor background colour.
        EXPECT_FALSE (isPainted (image, 1, 1));
        EXPECT_TRUE (colourNear (image.getPixelAt (5, 1), Palette::lavender.withAlpha ((juce::uint8) 178)));
        EXPECT_EQ (image.getPixelAt (5, height - 2), juce::Colour (0xff2b2870));
        EXPECT_EQ (image.getPixelAt (5, 5), juce::Colour (0xff151339));

        // Four 2-pixel bars narrowing downward about x = 104.5 from row 12.
        EXPECT_EQ (colourBounds (image, kGold), juce::Rectangle<int> (98, 12, 14, 8)) << height;
        // The arrow is four bars, each 2 rows tall and 14, 10, 6 and 2 pixels wide, starting at
        // rows 12, 14, 16 and 18, so there are 64 gold pixels. The loop below checks each bar's
        // end pixels and the pixel just outside each end.
        EXPECT_EQ (countPixels (image, kGold), 2 * (14 + 10 + 6 + 2));

        for (const auto& [row, left, right] : { std::tuple { 13, 98, 111 }, std::tuple { 14, 100, 109 },
                                                std::tuple { 17, 102, 107 }, std::tuple { 18, 104, 105 } })
        {
            EXPECT_EQ (image.getPixelAt (left, row), kGold) << row;
            EXPECT_EQ (image.getPixelAt (right, row), kGold) << row;
            EXPECT_NE (image.getPixelAt (left - 1, row), kGold) << row;
            EXPECT_NE (image.getPixelAt (right + 1, row), kGold) << row;
        }
    }
}

TEST (PixelComboBox, TextLabelSitsLeftOfTheArrowInThePixelFont)
{
    PixelLook look;
    juce::ComboBox box;
    box.setLookAndFeel (&look);
    box.addItem ("CHILL", 1);
    box.setSelectedId (1, juce::dontSendNotification);
    box.setBounds (0, 0, 120, 30);

    // The combo box's first child is the label that shows the selected item's text.
    auto* label = dynamic_cast<juce::Label*> (box.getChildComponent (0));
    ASSERT_NE (label, nullptr);
    // In a 120 x 30 box the label spans x 12 to 93 and y 1 to 28, which leaves the arrow area from
    // x = 94 to the right clear.
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (12, 1, 82, 28));
    EXPECT_EQ (label->getJustificationType(), juce::Justification (juce::Justification::centredLeft));

    // "CHILL" at 2 is 54 x 14, vertically centred in the label.
    EXPECT_EQ (colourBounds (renderComponent (box), Palette::ink), juce::Rectangle<int> (12, 8, 54, 14));

    // Detaches the look before the box and the look go out of scope.
    box.setLookAndFeel (nullptr);
}

TEST (PixelSliderTextBox, IsACentredLabelInTheSliderColours)
{
    PixelLook look;
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    slider.setLookAndFeel (&look);

    // createSliderTextBox hands back a label that nothing else holds here, so the unique_ptr
    // deletes it.
    std::unique_ptr<juce::Label> textBox (look.createSliderTextBox (slider));
    EXPECT_EQ (textBox->getJustificationType(), juce::Justification (juce::Justification::centred));
    EXPECT_EQ (textBox->findColour (juce::Label::textColourId), Palette::ink);
    EXPECT_TRUE (textBox->findColour (juce::Label::outlineColourId).isTransparent());

    slider.setLookAndFeel (nullptr);
}

TEST (PixelKnob, BodyCentreSnapsToTheCellGridAndRadiusFollowsTheSmallerSide)
{
    struct Case
    {
        juce::Rectangle<int> area;
        int cx, cy, radiusCells;
    };

    // Cells are 3 pixels, so a body of r cells reaches 3r pixels each way. For 100 x 100 the
    // centre is (48, 48) and r = 12, so the body covers x 12 to 83. Moving the area by one pixel
    // moves the centre by a whole cell, to 51. The radius follows the smaller side: 160 x 70 gives
    // 7 cells.
    const Case cases[] {
        { { 0, 0, 100, 100 }, 48, 48, 12 },
        { { 1, 1, 100, 100 }, 51, 51, 12 },
        { { 0, 0, 160, 70 }, 78, 33, 7 },
        { { 0, 0, 52, 52 }, 24, 24, 4 },
        { { 0, 0, 51, 51 }, 24, 24, 3 },   // under 52 pixels: never below 3 cells
        { { 10, 5, 60, 40 }, 39, 24, 3 },
    };

    for (const auto& c : cases)
    {
        // The arc sits at the top, clear of the row and column measured here.
        const auto image = drawKnob (c.area, 0.0f, -0.5f, 0.5f);
        // The painted span runs from cx - reach to cx + reach - 1, so the pixels just past both
        // ends must stay blank. Only the lower edge is tested vertically, because the arc sits
        // above the body.
        const auto reach = 3 * c.radiusCells;
        const auto row = c.cy + 1;
        const auto column = c.cx - 2;

        EXPECT_TRUE (isPainted (image, c.cx - reach, row)) << c.area.toString();
        EXPECT_FALSE (isPainted (image, c.cx - reach - 1, row)) << c.area.toString();
        EXPECT_TRUE (isPainted (image, c.cx + reach - 1, row)) << c.area.toString();
        EXPECT_FALSE (isPainted (image, c.cx + reach, row)) << c.area.toString();
        EXPECT_TRUE (isPainted (image, column, c.cy + reach - 1)) << c.area.toString();
        EXPECT_FALSE (isPainted (image, column, c.cy + reach)) << c.area.toString();
    }
}

TEST (PixelKnob, ArcDotsLightUpToTheSliderPosition)
{
    struct Case
    {
        float sliderPos;
        int litDots;
    };

    // There are 13 dots of 25 pixels each. Every unlit dot keeps the unlit colour, so the unlit
    // pixel count shows how many dots are lit: 0.0005 lights none, 0.05 lights one and 1.0 lights
    // all 13.
    const Case cases[] { { 0.0f, 0 }, { 0.0005f, 0 }, { 0.05f, 1 }, { 0.5f, 7 }, { 0.9f, 11 }, { 1.0f, 13 } };
    constexpr int dotPixels = 25;

    for (const auto& c : cases)
    {
        const auto image = drawKnob ({ 0, 0, 100, 100 }, c.sliderPos, -2.4f, 2.4f);
        EXPECT_EQ (countPixels (image, kUnlitDot), dotPixels * (13 - c.litDots)) << c.sliderPos;

        // The lit arc starts pink...
        EXPECT_EQ (countPixels (image, Palette::pink), c.litDots > 0 ? dotPixels : 0) << c.sliderPos;
        // The first dot, near (19, 79), turns pink as soon as any dot is lit. The last dot is gold
        // only when all 13 are lit.
        EXPECT_EQ (image.getPixelAt (19, 79), c.litDots > 0 ? Palette::pink : kUnlitDot) << c.sliderPos;

        // ...and ends gold: the last dot, 14.6 cells out at 2.4 radians, covers (74, 77) to (78, 81).
        EXPECT_EQ (image.getPixelAt (76, 79), c.litDots == 13 ? kGold : kUnlitDot) << c.sliderPos;
    }
}

TEST (PixelKnob, ArcRadiusIsTheSizeLessOnePointFourCells)
{
    // At sin 0.6 / cos 0.8, 14.6 cells give offsets (8, -12); 15 cells would give (9, -12).
    const auto image = drawKnob ({ 0, 0, 100, 100 }, 0.0f, std::asin (0.6f), 2.4f);
    // The arc starts at asin 0.6 and ends at 2.4, so its first dot is both the highest and the
    // leftmost one. The 5-pixel dot reaches one pixel past its 3-pixel cell, so the bounds start
    // at (71, 11).
    EXPECT_EQ (colourBounds (image, kUnlitDot).getTopLeft(), juce::Point<int> (48 + 24 - 1, 48 - 36 - 1));
}

TEST (PixelKnob, PointerRunsFromTheCentreToAGoldTipOverTheBody)
{
    // Pointing straight up; cells given as (column, row) from the centre cell.
    const auto rimLit = juce::Colour (0xff5d58b0);
    const auto rimDark = juce::Colour (0xff0a0920);
    const auto checker = juce::Colour (0xff2a2766);

    struct Case
    {
        int i, j;
        juce::Colour expected;
    };

    // Reading up from the centre: face, ink pointer through row -9, gold tip at -11 and lit rim at
    // -12. The rim is lit on the top and left and dark on the right and bottom, and the corner at
    // (-12, -12) lies outside the body, so it is unpainted.
    const Case cases[] {
        { 0, -1, Palette::ink },
        { 0, -2, Palette::ink },
        { 0, -9, Palette::ink },
        { 0, -11, kGold },
        { 0, -12, rimLit },
        { 0, 0, kKnobFace },
        { 1, -5, checker },     // upper part, even cell
        { 2, -5, kKnobFace },   // odd cell
        { 2, -4, kKnobFace },   // even but below the checkered band
        { -12, 0, rimLit },
        { -12, -1, rimLit },
        { 11, 0, rimDark },
        { 0, 11, rimDark },
        { -12, -12, juce::Colour() },
    };

    // sliderPos 0 with a start angle of 0 points the pointer straight up.
    const auto image = drawKnob ({ 0, 0, 100, 100 }, 0.0f, 0.0f, 4.8f);

    for (const auto& c : cases)
        EXPECT_EQ (image.getPixelAt (48 + 3 * c.i + 1, 48 + 3 * c.j + 1), c.expected) << c.i << ", " << c.j;
}

TEST (PixelKnob, LooksTheSameWhenDisabled)
{
    // Only the enabled flag differs between the two drawings, so they must match pixel for pixel.
    EXPECT_TRUE (sameImage (drawKnob ({ 0, 0, 80, 80 }, 0.4f, -2.4f, 2.4f, true),
                            drawKnob ({ 0, 0, 80, 80 }, 0.4f, -2.4f, 2.4f, false)));
}
