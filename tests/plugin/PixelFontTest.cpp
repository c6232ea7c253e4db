/*
 * Checks the pixel font: text width, glyph lookup and fallback, exact cell drawing, whole-pixel
 * placement of justified text, the drop shadow, and word wrapping. drawText and drawTextIn render
 * into fresh transparent images. Results are read back with the pixeltest helpers paintedBounds,
 * paintedMap, countPixels and sameImage. Worked numbers in the cases follow one rule: glyph
 * columns plus one clear column between glyphs, all scaled by the pixel size.
 */
#include "editor/PixelFont.h"
#include "PixelImageHelpers.h"
#include "editor/PixelLook.h"

#include <gtest/gtest.h>

using namespace pixeltest;

namespace
{
// Chosen to differ from the ink colour, so the colour-state test can tell which colour drawing
// left set.
const juce::Colour kRed { 0xffff0000 };

juce::Image drawText (const juce::String& text, float x, float y, float pixelSize,
                      juce::Colour colour = Palette::ink, int width = 64, int height = 24)
{
    // The image starts fully transparent, so any pixel with nonzero alpha was painted by the call
    // below.
    auto image = blankImage (width, height);
    juce::Graphics g (image);
    drawPixelText (g, text, x, y, pixelSize, colour);
    return image;
}

juce::Image drawTextIn (const juce::String& text, juce::Rectangle<float> area, float pixelSize,
                        juce::Colour colour, juce::Justification justification, bool withShadow,
                        juce::Point<int> origin = {})
{
    auto image = blankImage (160, 60);
    juce::Graphics g (image);
    // Shifting the origin lets a case place text at negative coordinates and still see the result
    // inside the image.
    g.setOrigin (origin);
    drawPixelTextIn (g, text, area, pixelSize, colour, justification, withShadow);
    return image;
}
} // namespace

TEST (PixelFont, WidthsCountGlyphColumnsWithOneColumnBetween)
{
    struct Case
    {
        const char* utf8;
        float pixelSize;
        float expectedWidth;
    };

    // Width is the sum of glyph columns plus one clear column between neighbours, times the pixel
    // size. "AB" at 2 is (5 + 1 + 5) x 2 = 22. "A B" at 1 is 14, so the space glyph is 2 columns
    // wide. Each code point without a glyph counts as one 5-column '?', whatever its UTF-8 length.
    const Case cases[] {
        { "AB", 2.0f, 22.0f },
        { "I", 1.0f, 3.0f },
        { "A B", 1.0f, 14.0f },
        { "", 2.0f, 0.0f },
        { ".", 4.0f, 4.0f },
        { "1:1", 1.0f, 9.0f },
        { "SYNC OFF", 2.0f, 88.0f },
        { "#", 1.0f, 5.0f },          // no glyph: measured as '?'
        { "* \xc2\xb7 B", 2.0f, 38.0f }, // the edited mark and the middle dot
        { "_", 1.0f, 5.0f },
        { "\xc3\xa9", 1.0f, 5.0f },   // two-byte code point: one '?'
        { "\xe2\x82\xac", 1.0f, 5.0f }, // three-byte code point: one '?'
        { "A\xc3\xa9" "B", 1.0f, 17.0f },
    };

    for (const auto& c : cases)
        EXPECT_EQ (pixelTextWidth (juce::String::fromUTF8 (c.utf8), c.pixelSize), c.expectedWidth) << c.utf8;
}

TEST (PixelFont, LowercaseUsesTheUppercaseGlyphs)
{
    for (juce::juce_wchar letter = 'a'; letter <= 'z'; ++letter)
        EXPECT_EQ (&pixelGlyphFor (letter), &pixelGlyphFor (letter - 32)) << (char) letter;

    EXPECT_EQ (pixelTextWidth ("cloud", 2.0f), pixelTextWidth ("CLOUD", 2.0f));
    EXPECT_TRUE (sameImage (drawText ("vorlune", 1, 1, 2, Palette::ink, 100), drawText ("VORLUNE", 1, 1, 2, Palette::ink, 100)));
}

TEST (PixelFont, CodePointsWithoutAGlyphFallBackToTheQuestionMark)
{
    const auto& question = pixelGlyphFor ('?');
    EXPECT_EQ (question.character, '?');

    // 0x141 would alias 'A' if the code were cut to a byte.
    for (juce::juce_wchar codePoint : { (juce::juce_wchar) 0, (juce::juce_wchar) '#', (juce::juce_wchar) '_',
                                        (juce::juce_wchar) 127, (juce::juce_wchar) 128, (juce::juce_wchar) 0x141,
                                        (juce::juce_wchar) 0xe9, (juce::juce_wchar) 0x1f319 })
        EXPECT_EQ (&pixelGlyphFor (codePoint), &question) << (int) codePoint;

    EXPECT_TRUE (sameImage (drawText ("_", 0, 0, 1), drawText ("?", 0, 0, 1)));
    EXPECT_TRUE (sameImage (drawText (juce::String::fromUTF8 ("\xc3\xa9"), 0, 0, 1), drawText ("?", 0, 0, 1)));
}

TEST (PixelFont, EveryGlyphIsSevenRowsOfOneToFiveColumns)
{
    const auto characters = juce::String ("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,:'!-+/%()&? *") + juce::String::charToString (0xb7);
    // 52 is the 26 letters, 10 digits, 15 punctuation marks including the space, and the middle
    // dot.
    ASSERT_EQ (characters.length(), 52);

    for (auto c : characters)
    {
        const auto& glyph = pixelGlyphFor (c);
        EXPECT_EQ (glyph.character, c);
        EXPECT_GE (glyph.width(), 1);
        EXPECT_LE (glyph.width(), 5);

        for (auto row : glyph.rows)
            EXPECT_EQ ((int) row.size(), glyph.width()) << (char) c;
    }
}

TEST (PixelFont, GlyphsDrawTheirExactCells)
{
    struct Case
    {
        const char* text;
        std::vector<std::string> rows;
    };

    const Case cases[] {
        { "A", { " ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #" } },
        { "4", { "   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # " } },
        { "%", { "##  #", "## # ", "   # ", "  #  ", " #   ", " # ##", "#  ##" } },
        { ",", { "  ", "  ", "  ", "  ", "  ", " #", "# " } },
        { "&", { " ##  ", "#  # ", "# #  ", " #   ", "# # #", "#  # ", " ## #" } },
        // One clear column between glyphs.
        { "I1", { "###  # ", " #  ## ", " #   # ", " #   # ", " #   # ", " #   # ", "### ###" } },
    };

    for (const auto& c : cases)
    {
        // The expected rows give the width in columns; the drawn area is that many cells by 7
        // rows.
        const auto width = (int) c.rows.front().size();

        for (int pixelSize : { 1, 2 })
        {
            const auto image = drawText (c.text, 3, 2, (float) pixelSize);
            // Sampling once per pixelSize from the text's top-left reads one pixel per glyph cell,
            // so the same row strings must hold at sizes 1 and 2.
            EXPECT_EQ (paintedMap (image, { 3, 2, width * pixelSize, 7 * pixelSize }, pixelSize), c.rows)
                << c.text << " at " << pixelSize;
        }
    }
}

TEST (PixelFont, CellsAreWholeSquaresOfThePixelSize)
{
    // 'E' fills its whole 5 x 7 cell box, so its painted box is the text box.
    for (int pixelSize : { 1, 2, 4 })
    {
        const auto image = drawText ("E", 5, 3, (float) pixelSize, Palette::ink, 64, 40);
        // The painted box starts exactly at the requested whole-pixel origin (5, 3) and spans 5 x
        // 7 cells.
        EXPECT_EQ (paintedBounds (image), juce::Rectangle<int> (5, 3, 5 * pixelSize, 7 * pixelSize));

        // No soft edges: every painted pixel is the full colour.
        EXPECT_EQ (countPixels (image, Palette::ink), 18 * pixelSize * pixelSize);
    }
}

TEST (PixelFont, DrawingLeavesItsColourSetEvenForEmptyText)
{
    auto image = blankImage (8, 8);
    juce::Graphics g (image);
    g.setColour (juce::Colours::white);

    // Even with empty text, where nothing is painted, the call leaves kRed as the context's
    // colour. The later fillRect shows this by painting red.
    drawPixelText (g, {}, 0, 0, 2, kRed);
    EXPECT_EQ (paintedBounds (image), juce::Rectangle<int>());

    g.fillRect (0, 0, 1, 1);
    EXPECT_EQ (image.getPixelAt (0, 0), kRed);
}

TEST (PixelFont, JustifiedTextLandsOnWholePixels)
{
    // "HE" at 2 is 22 x 14 and paints its whole box.
    struct Case
    {
        const char* name;
        juce::Rectangle<float> area;
        juce::Justification justification;
        juce::Point<int> expectedTopLeft;
    };

    // "HE" at size 2 is 22 x 14. Centred in a 100 x 30 area at (10, 10): x = 10 + 78 / 2 = 49 and
    // y = 10 + 16 / 2 = 18. Right-aligned: x = 110 - 22 = 88. A 23 x 15 area leaves half-pixel
    // offsets of 0.5, which round up to (1, 1). A 10-wide area at x = 20 gives 20 - 12 / 2 = 14,
    // so the text overhangs both sides.
    const Case cases[] {
        { "centred", { 10, 10, 100, 30 }, juce::Justification::centred, { 49, 18 } },
        { "centred left", { 10, 10, 100, 30 }, juce::Justification::centredLeft, { 10, 18 } },
        { "centred right", { 10, 10, 100, 30 }, juce::Justification::centredRight, { 88, 18 } },
        { "top left", { 10, 10, 100, 30 }, juce::Justification::topLeft, { 10, 10 } },
        { "centred top", { 10, 10, 100, 30 }, juce::Justification::centredTop, { 49, 10 } },
        { "bottom is treated as centred", { 10, 10, 100, 30 }, juce::Justification::bottomLeft, { 10, 18 } },
        { "centred beats right", { 10, 10, 100, 30 }, juce::Justification (juce::Justification::horizontallyCentred | juce::Justification::right), { 49, 18 } },
        { "half pixel rounds up", { 0, 0, 23, 15 }, juce::Justification::centred, { 1, 1 } },
        { "wider than the area overhangs both sides", { 20, 0, 10, 14 }, juce::Justification::centred, { 14, 0 } },
    };

    for (const auto& c : cases)
    {
        const auto image = drawTextIn ("HE", c.area, 2, Palette::ink, c.justification, false);
        EXPECT_EQ (paintedBounds (image), juce::Rectangle<int> (c.expectedTopLeft.x, c.expectedTopLeft.y, 22, 14)) << c.name;
    }
}

TEST (PixelFont, NegativeHalvesRoundAwayFromZero)
{
    // "I" at 1 is 3 wide: x = -3 - 1.5 = -4.5, which must become -5, not -4.
    const auto image = drawTextIn ("I", { -3, 0, 0, 7 }, 1, Palette::ink, juce::Justification::centred, false, { 20, 20 });
    // With the origin at (20, 20), the result is -5 + 20 = 15.
    EXPECT_EQ (paintedBounds (image), juce::Rectangle<int> (15, 20, 3, 7));
}

TEST (PixelFont, ShadowSitsOnePixelSizeDownRightAtEightyFivePercentOfTheTextAlpha)
{
    struct Case
    {
        juce::uint8 textAlpha;
        juce::uint8 expectedShadowAlpha;
    };

    // The shadow alpha is 0.85 of the text alpha, rounded: 255 gives 216.75, so 217; 128 gives
    // 108.8, so 109; 20 gives exactly 17.
    const Case cases[] { { 255, 217 }, { 128, 109 }, { 20, 17 } };

    for (const auto& c : cases)
    {
        for (int pixelSize : { 1, 2 })
        {
            const auto p = pixelSize;
            const auto image = drawTextIn ("E", { 10, 10, 100, 30 }, (float) p, Palette::ink.withAlpha (c.textAlpha),
                                           juce::Justification::topLeft, true);

            // The text box grows by one pixel size to the right and bottom.
            EXPECT_EQ (paintedBounds (image), juce::Rectangle<int> (10, 10, 6 * p, 8 * p));

            // Under the top bar, right of the stem: shadow only.
            const auto shadowPixel = image.getPixelAt (10 + p, 10 + p);
            EXPECT_EQ (shadowPixel.getAlpha(), c.expectedShadowAlpha) << (int) c.textAlpha;
        }
    }

    // Opaque text covers its own shadow; uncovered shadow has the shadow colour.
    const auto image = drawTextIn ("E", { 10, 10, 100, 30 }, 1, Palette::ink, juce::Justification::topLeft, true);
    // At size 1, (11, 13) lies on E's middle bar, so the opaque text is drawn over its shadow
    // there.
    EXPECT_EQ (image.getPixelAt (11, 13), Palette::ink);

    // (11, 11) is below the top bar and right of the stem, a spot only the shadow reaches. Its
    // channels are allowed one step of slack from the palette's shadow colour.
    const auto shadow = image.getPixelAt (11, 11);
    EXPECT_NEAR (shadow.getRed(), Palette::shadow.getRed(), 1);
    EXPECT_NEAR (shadow.getGreen(), Palette::shadow.getGreen(), 1);
    EXPECT_NEAR (shadow.getBlue(), Palette::shadow.getBlue(), 1);
}

TEST (PixelFont, TransparentTextCastsATransparentShadow)
{
    const auto image = drawTextIn ("HE", { 10, 10, 100, 30 }, 2, Palette::ink.withAlpha ((juce::uint8) 0),
                                   juce::Justification::centred, true);
    // The shadow scales with the text alpha, so alpha 0 paints nothing at all.
    EXPECT_EQ (paintedBounds (image), juce::Rectangle<int>());
}

TEST (PixelFont, WrapsBetweenWordsBreaksLongWordsAndCutsWhatDoesNotFit)
{
    const auto widthOf = [] (const char* text) { return pixelTextWidth (text, 2.0f); };
    const struct
    {
        const char* text;
        float width;
        int maxLines;
        juce::StringArray lines;
    } cases[] {
        { "ENTER: OK   ESC: CANCEL", widthOf ("ENTER: OK   ESC: CANCEL"), 2, { "ENTER: OK   ESC: CANCEL" } },
        { "ONE TWO THREE", widthOf ("ONE TWO"), 2, { "ONE TWO", "THREE" } },
        { "ABCDEFGHIJ", widthOf ("ABCD"), 3, { "ABCD", "EFGH", "IJ" } },
        { "ONE TWO THREE FOUR", widthOf ("ONE TWO"), 2, { "ONE TWO", "THREE.." } },
        { "", 100.0f, 2, {} },
    };
    for (const auto& c : cases)
    {
        const auto lines = wrapPixelText (c.text, c.width, 2.0f, c.maxLines);
        EXPECT_EQ (lines, c.lines) << c.text << ": " << lines.joinIntoString ("|");
        for (const auto& line : lines)
            EXPECT_LE (pixelTextWidth (line, 2.0f), c.width) << line;
    }
}
