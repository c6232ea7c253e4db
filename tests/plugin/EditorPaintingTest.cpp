/*
 * Tests the editor's painting functions directly, without a live editor: the level meter, the
 * scope trace, the prebuilt panel image, the cached EditorImages and the whole frame from
 * paintEditor. Each helper paints into a blank editor-sized image at the layout that
 * painttest::editorLayout takes from a real editor, and the tests then locate colours with
 * bounding-box searches. Later tests check that paintEditor's cached backdrop matches drawing each
 * layer in order, that scale 2 repeats every pixel as a sharp 2 x 2 block, and that images are
 * rebuilt only when their inputs change. The last test writes PNG snapshots for viewing.
 */
#include "EditorPaintFixture.h"
#include "editor/PixelFont.h"
#include "PixelImageHelpers.h"
#include "editor/PixelLook.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vorlune;

namespace
{
// One flag per section, true meaning that section is off; value-initialised, every section is on.
constexpr SectionsOff kAllOn {};
constexpr SectionsOff kAllOff { true, true, true, true, true, true };
// Colour of a meter segment above the level.
const juce::Colour kUnlitSegment { 0xff24215a };
// Colour of a section's mark while the section is on; an off panel shows none.
const juce::Colour kGold { 0xffffd66b };

juce::Image editorImage()
{
    return pixeltest::blankImage (painttest::kEditorWidth, painttest::kEditorHeight);
}

// Only the meter, at its place in the editor layout, on an otherwise transparent image.
juce::Image meterImage (float level)
{
    auto image = editorImage();
    juce::Graphics g (image);
    drawMeter (g, painttest::editorLayout().meterBounds, level);
    return image;
}

juce::Image scopeImage (const ScopeRing& ring, bool crushOff = false)
{
    auto image = editorImage();
    juce::Graphics g (image);
    drawScope (g, painttest::editorLayout().visualBounds, ring, crushOff);
    return image;
}

// Pushes kSize copies, so every slot of the ring holds the sample, whatever it held before.
void fillRing (ScopeRing& ring, float sample)
{
    for (int i = 0; i < ScopeRing::kSize; ++i)
        ring.push (sample);
}

// Passing an empty image as the logo paints the panels without one.
juce::Image panelImage (const SectionsOff& off, const juce::Image& logo = loadLogo())
{
    return buildPanelImage (painttest::editorLayout(), off, logo);
}

// Smallest rectangle holding every pixel where the images differ, scanning a's size, or an empty
// rectangle when they match.
juce::Rectangle<int> differingBounds (const juce::Image& a, const juce::Image& b)
{
    juce::Rectangle<int> bounds;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                bounds = bounds.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : bounds.getUnion ({ x, y, 1, 1 });

    return bounds;
}

// Bounds of the pixels inside area that pass the test, moved back to image coordinates; an empty
// result stays the default rectangle, so it compares equal to juce::Rectangle<int>().
template <typename PixelTest>
juce::Rectangle<int> boundsIn (const juce::Image& image, juce::Rectangle<int> area, PixelTest matches)
{
    const auto found = pixeltest::boundsWhere (image.getClippedImage (area), matches);
    return found.isEmpty() ? juce::Rectangle<int>() : found + area.getPosition();
}

// Exact ARGB match, so a blended or translucent copy of the colour is not counted.
juce::Rectangle<int> colourBoundsIn (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    return boundsIn (image, area, [colour] (juce::Colour c) { return c == colour; });
}

// The subtitle band of a section panel, right of the title and its shadow: the
// pixels that differ from the panel's translucent body.
juce::Rectangle<int> subtitleBand (juce::Rectangle<int> r, const juce::String& title)
{
    // The title starts 28 pixels into the panel at pixel size 2; the band starts 4 pixels after
    // the title's end and stops 6 short of the panel's right edge, 14 pixels tall from 9 down.
    const auto left = r.getX() + 28 + (int) pixelTextWidth (title, 2) + 4;
    return { left, r.getY() + 9, r.getRight() - 6 - left, 14 };
}

juce::Colour bodyColour (const juce::Image& image, juce::Rectangle<int> r)
{
    // A pixel 10 in and 40 down, taken as the plain panel body below the text row.
    return image.getPixelAt (r.getX() + 10, r.getY() + 40);
}

juce::Rectangle<int> subtitleBounds (const juce::Image& image, juce::Rectangle<int> r, const juce::String& title)
{
    const auto body = bodyColour (image, r);
    // Any pixel unlike the body counts, so the result spans whatever subtitle text is drawn, in
    // any colour.
    return boundsIn (image, subtitleBand (r, title), [body] (juce::Colour c) { return c != body; });
}

// Whether every subtitle pixel that is not the body passes the colour test.
template <typename ColourTest>
bool subtitleColoured (const juce::Image& image, juce::Rectangle<int> r, const juce::String& title, ColourTest test)
{
    const auto body = bodyColour (image, r);
    const auto band = subtitleBand (r, title);

    // Returns false at the first non-body pixel that fails, so a single stray colour fails the
    // whole band.
    for (int y = band.getY(); y < band.getBottom(); ++y)
        for (int x = band.getX(); x < band.getRight(); ++x)
            if (const auto c = image.getPixelAt (x, y); c != body && ! test (c))
                return false;

    return true;
}

// Where the logo lands in the header: right of "BY", 48 high on the centre line.
juce::Rectangle<int> logoArea()
{
    // The title starts at x = 14 at pixel size 4 and "BY" starts 10 pixels past its end, hence
    // width + 24; the logo begins 4 pixels past the end of "BY".
    const auto byX = pixelTextWidth ("VORLUNE", 4) + 24;
    const auto left = (int) (byX + pixelTextWidth ("BY", 2) + 4);
    return { left, 22, 56, 48 };
}

// The painted frame together with the EditorImages cache that painted it, so tests can inspect its
// scale and images.
struct Painted
{
    juce::Image image;
    EditorImages images;
};

Painted paintAt (float scale, const SectionsOff& off, float motion, const ScopeRing& ring)
{
    // Device-sized image: the editor's width and height times the scale, rounded, which is why the
    // scene below is 1800 wide at scale 2.
    Painted result { pixeltest::blankImage (juce::roundToInt ((float) painttest::kEditorWidth * scale),
                                            juce::roundToInt ((float) painttest::kEditorHeight * scale)), {} };
    // The trace is read from the ring once for the layout's scope box and passed by pointer, so it
    // must outlive the paint below.
    const auto trace = readScopeTrace (ring, painttest::editorLayout().visualBounds);
    EditorFrame frame;
    // The same sky values as in EqualsEveryLayerDrawnInOrder, so both paint one sky.
    frame.sky = { motion, 3.1f, { 610.0f, 70.0f, -340.0f, 140.0f, true, 0.0f } };
    frame.meterLevel = 0.62f;
    frame.scope = &trace;

    juce::Graphics g (result.image);
    // Painting happens in logical editor coordinates; the transform maps them to device pixels.
    g.addTransform (juce::AffineTransform::scale (scale));
    paintEditor (g, result.images, painttest::editorLayout(), off, frame);
    return result;
}
} // namespace

TEST (EditorMeter, LightsSegmentsUpToTheLevelAtTheirPlaces)
{
    const struct { float level; int lit; } cases[] {
        { 0.0f, 0 }, { 0.01f, 0 }, { 0.011f, 1 }, { 0.5f, 6 }, { 0.95f, 10 }, { 1.0f, 11 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.level);
        const auto image = meterImage (c.level);

        for (int i = 0; i < 11; ++i)
        {
            const juce::Rectangle<int> segment (798 + 7 * i, 40, 5, 12);
            const auto colour = image.getPixelAt (segment.getX(), segment.getY());
            // Opposite corners match, so each segment is one flat colour.
            EXPECT_EQ (image.getPixelAt (segment.getRight() - 1, segment.getBottom() - 1), colour);
            EXPECT_EQ (colour == kUnlitSegment, i >= c.lit) << "segment " << i;
            // The gaps between segments and the rows around them show the box.
            EXPECT_NE (image.getPixelAt (segment.getRight(), segment.getY()), colour);
            EXPECT_NE (image.getPixelAt (segment.getX(), segment.getY() - 1), colour);
        }
    }

    // Lit segments run from cyan through pink to gold-tinted at the top.
    const auto full = meterImage (1.0f);
    EXPECT_EQ (full.getPixelAt (798, 40), Palette::cyan);
    // The top segment, at 798 + 7 x 10 = 868, is pink moved 90 percent of the way toward gold.
    EXPECT_EQ (full.getPixelAt (868, 40), Palette::pink.interpolatedWith (kGold, 0.3f * 3.0f));
    // Exactly 11 segments: nothing lit beyond the last.
    EXPECT_EQ (colourBoundsIn (full, { 700, 0, 200, 100 }, kUnlitSegment), juce::Rectangle<int>());
}

TEST (EditorMeter, CaptionSitsInTheBox)
{
    const auto image = meterImage (0.0f);
    // Near-white text over the opaque box fill.
    const auto caption = boundsIn (image, { 716, 31, 170, 30 }, [] (juce::Colour c) { return c.getAlpha() == 255 && c.getBrightness() > 0.7f; });
    // The caption is "CLOUD" at pixel size 2, starting at (728, 39) inside the search box that
    // starts at (716, 31).
    EXPECT_EQ (caption, juce::Rectangle<int> (728, 39, (int) pixelTextWidth ("CLOUD", 2), 14));
}

TEST (EditorScope, ConstantSamplesDrawAFlatTraceOnTheirRow)
{
    // Rows 0 (top) to 21 (bottom) for the 88-pixel box; 0 sits at round(10.5) = 11.
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    // Each scope row is 4 pixels tall and the trace 172 wide. Since 0.625 maps to the top row,
    // 0.3125 lands at round(10.5 - 5.25) = 5. Samples beyond ±0.625 clamp to rows 0 and 21, and
    // NaN or infinity falls back to the middle row.
    const struct { float sample; int row; } cases[] {
        { 0.0f, 11 }, { 0.625f, 0 }, { -0.625f, 21 }, { 0.7f, 0 }, { -40.0f, 21 }, { 0.3125f, 5 },
        { nan, 11 }, { inf, 11 }, { -inf, 11 },
    };
    const auto v = painttest::editorLayout().visualBounds;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sample);
        ScopeRing ring;
        fillRing (ring, c.sample);
        const auto image = scopeImage (ring);
        EXPECT_EQ (pixeltest::colourBounds (image, Palette::cyan), juce::Rectangle<int> (v.getX(), v.getY() + 4 * c.row, 172, 4));
    }
}

TEST (EditorScope, UnfilledRingDrawsAFlatMiddleTraceOverTheGrid)
{
    ScopeRing ring;
    const auto image = scopeImage (ring);
    const auto v = painttest::editorLayout().visualBounds;
    // An unwritten ring draws as silence: the trace sits on row 11, 44 pixels down, and the exact
    // count shows nothing else is cyan.
    EXPECT_EQ (pixeltest::colourBounds (image, Palette::cyan), juce::Rectangle<int> (v.getX(), v.getY() + 44, 172, 4));
    EXPECT_EQ (pixeltest::countPixels (image, Palette::cyan), 172 * 4);

    // Grid lines every 8 rows, 11 of them in 88 rows.
    const juce::Colour grid { 0xff0d0b2c };
    // Lines at rows 0, 8, ..., 80, each 172 wide; row 81, just below the last one, stays
    // transparent.
    EXPECT_EQ (pixeltest::countPixels (image, grid), 11 * 172);
    EXPECT_EQ (image.getPixelAt (v.getX(), v.getY() + 80), grid);
    EXPECT_EQ (image.getPixelAt (v.getX(), v.getY() + 81).getAlpha(), 0);
}

TEST (EditorScope, ReadsTheNewestSamplesAcrossTheCountWrap)
{
    // The count wraps past 2^32 while the last four samples go in.
    ScopeRing ring;
    // Starting near the top of the 32-bit count makes the fill cross the wrap as well.
    ring.writeCount.store (0xfffffffeu);
    fillRing (ring, 0.0f);
    // Set back again so that the four pushes below straddle the wrap.
    ring.writeCount.store (0xfffffffeu);

    for (int i = 0; i < 4; ++i)
        ring.push (0.625f);

    const auto image = scopeImage (ring);
    const auto v = painttest::editorLayout().visualBounds;
    // The four newest samples fill the last 4 x 4 = 16 pixels of the top row; the older zeros take
    // the other 156 pixels of the middle row.
    EXPECT_EQ (colourBoundsIn (image, { v.getX(), v.getY(), 172, 4 }, Palette::cyan), juce::Rectangle<int> (v.getRight() - 16, v.getY(), 16, 4));
    EXPECT_EQ (colourBoundsIn (image, { v.getX(), v.getY() + 44, 172, 4 }, Palette::cyan), juce::Rectangle<int> (v.getX(), v.getY() + 44, 156, 4));

    // The jump from the middle row to the top is linked by a column in the link colour.
    const auto link = Palette::cyan.withAlpha ((juce::uint8) 140);
    // The link column at the jump runs from row 5 (y + 20) down to row 11 (y + 44); the column
    // just left of it is empty at row 5.
    EXPECT_TRUE (pixeltest::colourNear (image.getPixelAt (v.getRight() - 16, v.getY() + 20), link));
    EXPECT_TRUE (pixeltest::colourNear (image.getPixelAt (v.getRight() - 16, v.getY() + 44), link));
    EXPECT_EQ (image.getPixelAt (v.getRight() - 20, v.getY() + 20).getAlpha(), 0);
}

TEST (EditorScope, CrushOffDimsTheTraceAndSaysSo)
{
    // The trace along the top row keeps clear of the text.
    ScopeRing ring;
    fillRing (ring, 0.625f);
    const auto image = scopeImage (ring, true);
    const auto v = painttest::editorLayout().visualBounds;

    EXPECT_EQ (pixeltest::countPixels (image, Palette::cyan), 0);
    const auto trace = Palette::violet.withAlpha ((juce::uint8) 89);
    // Expected dimmed colour: the violet trace composited over a copy of itself at 0.55 of its
    // alpha; the alpha may be off by 2.
    const auto dimmed = trace.withAlpha (trace.getFloatAlpha() * 0.55f).overlaidWith (trace);
    // The grid line on row 0 shows through the translucent trace, so the trace's uniform colour
    // covers only rows 1 to 3 of its 4-pixel row.
    EXPECT_EQ (colourBoundsIn (image, v, image.getPixelAt (v.getX(), v.getY() + 1)), juce::Rectangle<int> (v.getX(), v.getY() + 1, 172, 3));
    EXPECT_NEAR (image.getPixelAt (v.getX(), v.getY() + 1).getAlpha(), dimmed.getAlpha(), 2);
    EXPECT_TRUE (pixeltest::colourNear (image.getPixelAt (v.getX(), v.getY() + 1).withAlpha (dimmed.getAlpha()), dimmed));

    // Only the lettering has alpha 178; it must be 14 pixels tall from 37 down, centred across the
    // scope with the half-width rounded.
    const auto text = pixeltest::boundsWhere (image, [] (juce::Colour c) { return c.getAlpha() == 178; });
    const auto width = (int) pixelTextWidth ("CRUSH OFF", 2);
    EXPECT_EQ (text, juce::Rectangle<int> ((int) std::round (v.getCentreX() - width * 0.5f), v.getY() + 37, width, 14));
}

TEST (EditorPanels, EverySectionOnShowsGoldMarksTitlesAndSubtitles)
{
    const auto image = panelImage (kAllOn);
    const auto layout = painttest::editorLayout();
    const char* subtitles[] { "DRIFTING GRAINS", "WOBBLE AGE HAZE", "", "POLY STEREO", "WHILE HELD", "8-BIT DUST" };
    const char* titles[] { "CLOUD", "TAPE", "SPACE", "CHORUS", "TAPE STOP", "BITCRUSH" };

    for (int k = 0; k < kSectionCount; ++k)
    {
        SCOPED_TRACE (titles[k]);
        const auto r = layout.sectionBounds[(size_t) k];
        // Each panel has its gold mark as a 6 x 6 square at (14, 13), its ink title at (28, 9),
        // and its subtitle 14 pixels past the title's end.
        EXPECT_EQ (colourBoundsIn (image, r, kGold), juce::Rectangle<int> (r.getX() + 14, r.getY() + 13, 6, 6));
        const auto titleWidth = (int) pixelTextWidth (titles[k], 2);
        EXPECT_EQ (colourBoundsIn (image, r, Palette::ink), juce::Rectangle<int> (r.getX() + 28, r.getY() + 9, titleWidth, 14));

        const auto subtitleWidth = (int) pixelTextWidth (subtitles[k], 2);
        const auto subtitle = subtitleBounds (image, r, titles[k]);
        // SPACE has no subtitle, so its expected bounds are empty.
        EXPECT_EQ (subtitle, subtitleWidth == 0 ? juce::Rectangle<int>()
                                                : juce::Rectangle<int> (r.getX() + 28 + titleWidth + 14, r.getY() + 9, subtitleWidth, 14));

        // Violet on the dark body.
        EXPECT_TRUE (subtitleColoured (image, r, titles[k], [] (juce::Colour c) { return c.getBlue() > c.getGreen() + 40; }));
    }
}

TEST (EditorPanels, OneSectionOffChangesOnlyItsMarkTitleAndSubtitle)
{
    const auto on = panelImage (kAllOn);
    const auto layout = painttest::editorLayout();
    const char* titles[] { "CLOUD", "TAPE", "SPACE", "CHORUS", "TAPE STOP", "BITCRUSH" };

    for (int k = 0; k < kSectionCount; ++k)
    {
        SCOPED_TRACE (k);
        auto off = kAllOn;
        // Turning one section off removes its gold mark and ink title and puts a pink "OFF" where
        // the subtitle was; nothing outside that panel's text row changes.
        off[(size_t) k] = true;
        const auto image = panelImage (off);
        const auto r = layout.sectionBounds[(size_t) k];

        // Only the band of the mark and the texts changes, inside that panel.
        const auto changed = differingBounds (on, image);
        EXPECT_TRUE (juce::Rectangle<int> (r.getX() + 14, r.getY() + 9, r.getWidth() - 14, 16).contains (changed)) << changed.toString();

        EXPECT_EQ (colourBoundsIn (image, r, kGold), juce::Rectangle<int>());
        EXPECT_EQ (colourBoundsIn (image, r, Palette::ink), juce::Rectangle<int>());
        const auto titleWidth = (int) pixelTextWidth (titles[k], 2);
        const auto offText = subtitleBounds (image, r, titles[k]);
        EXPECT_EQ (offText, juce::Rectangle<int> (r.getX() + 28 + titleWidth + 14, r.getY() + 9, (int) pixelTextWidth ("OFF", 2), 14));
        // Pink on the dark body.
        EXPECT_TRUE (subtitleColoured (image, r, titles[k], [] (juce::Colour c) { return c.getRed() > c.getGreen() + 60; }));
    }
}

TEST (EditorPanels, HeaderTitleByAndLogoShareOneCentreLine)
{
    const juce::Rectangle<int> header (0, 0, painttest::kEditorWidth, 82);
    const auto withLogo = panelImage (kAllOn);
    const auto withoutLogo = panelImage (kAllOn, {});

    // The 82-pixel header is checked with and without the logo. Title and "BY" share a centre
    // line: 32 + 28 / 2 = 46 and 39 + 14 / 2 = 46.
    for (const auto* image : { &withLogo, &withoutLogo })
    {
        const auto title = colourBoundsIn (*image, header, Palette::ink);
        EXPECT_EQ (title, juce::Rectangle<int> (14, 32, (int) pixelTextWidth ("VORLUNE", 4), 28));
        const auto by = colourBoundsIn (*image, header, Palette::inkDim);
        EXPECT_EQ (by, juce::Rectangle<int> (title.getRight() + 10, 39, (int) pixelTextWidth ("BY", 2), 14));
        EXPECT_EQ (title.getCentreY(), by.getCentreY());
    }

    ASSERT_TRUE (loadLogo().isValid());
    // The artwork's own width; the painted logo must still fall inside logoArea and stand over 30
    // pixels tall.
    EXPECT_EQ (loadLogo().getWidth(), 164);
    const auto logo = pixeltest::paintedBounds (withLogo.getClippedImage (logoArea()));
    EXPECT_GT (logo.getHeight(), 30);
    EXPECT_EQ (pixeltest::paintedBounds (withoutLogo.getClippedImage (logoArea())), juce::Rectangle<int>());

    // Nothing but the logo differs.
    EXPECT_TRUE (logoArea().contains (differingBounds (withLogo, withoutLogo)));
}

TEST (EditorPanels, HeaderRuleIsDashedAcrossTheWidth)
{
    const auto image = panelImage (kAllOn);
    const auto rule = Palette::violet.withAlpha ((juce::uint8) 115);

    for (int x = 0; x < painttest::kEditorWidth; ++x)
    {
        // Dashes of 4 pixels with 4-pixel gaps on rows 78 and 79; the rows above and below stay
        // clear at the left edge.
        const auto dash = x % 8 < 4;
        EXPECT_EQ (pixeltest::colourNear (image.getPixelAt (x, 78), rule), dash) << x;
        EXPECT_EQ (pixeltest::colourNear (image.getPixelAt (x, 79), rule), dash) << x;
    }

    EXPECT_EQ (image.getPixelAt (0, 77).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (0, 80).getAlpha(), 0);
}

TEST (EditorPanels, ZeroWidthKeepsThePreviousImages)
{
    auto layout = painttest::editorLayout();
    EditorImages images;
    images.update (layout, kAllOn, 1.0f);
    const auto panel = images.panelImage;

    // A zero-width layout builds no panel image, and update then keeps the previous images even
    // though the switches changed to all off.
    layout.width = 0;
    EXPECT_FALSE (buildPanelImage (layout, kAllOn, loadLogo()).isValid());
    images.update (layout, kAllOff, 1.0f);
    EXPECT_EQ (images.panelImage, panel);
    EXPECT_EQ (images.sceneImage.getWidth(), painttest::kEditorWidth);
}

TEST (EditorPaint, BypassAllShowsEveryPanelOffAndTheDimmedScope)
{
    ScopeRing ring;
    painttest::fillWithSine (ring, 0.4f);
    // With every section off, no panel shows its gold mark and the scope trace is no longer cyan.
    const auto on = paintAt (1, kAllOn, 0.0f, ring).image;
    const auto off = paintAt (1, kAllOff, 0.0f, ring).image;
    const auto layout = painttest::editorLayout();

    for (const auto& r : layout.sectionBounds)
    {
        EXPECT_FALSE (colourBoundsIn (on, r, kGold).isEmpty());
        EXPECT_TRUE (colourBoundsIn (off, r, kGold).isEmpty());
    }

    const auto v = layout.visualBounds;
    EXPECT_GT (pixeltest::countPixels (on.getClippedImage (v), Palette::cyan), 0);
    EXPECT_EQ (pixeltest::countPixels (off.getClippedImage (v), Palette::cyan), 0);
}

// The frame blits a backdrop of scene and panels and repeats the order only under
// the stars; it must look exactly like drawing every layer in order.
TEST (EditorPaint, EqualsEveryLayerDrawnInOrder)
{
    ScopeRing ring;
    painttest::fillWithSine (ring, 0.5f);
    const auto layout = painttest::editorLayout();
    auto off = kAllOn;
    off[1] = true;

    for (const auto motion : { 0.0f, 0.5f })
    {
        SCOPED_TRACE (motion);
        const auto painted = paintAt (1, off, motion, ring);
        // The same sky that paintAt builds.
        const SkyMotion sky { motion, 3.1f, { 610.0f, 70.0f, -340.0f, 140.0f, true, 0.0f } };

        auto reference = editorImage();
        {
            juce::Graphics g (reference);
            g.drawImageAt (buildSceneImage (layout.width, layout.height), 0, 0);
            drawSky (g, buildStars (layout.width, layout.height), sky);
            // JUCE draws images at the opacity of the current colour, so an opaque colour is set
            // after drawSky and before the panels are drawn.
            g.setColour (juce::Colours::white);
            g.drawImageAt (buildPanelImage (layout, off, loadLogo()), 0, 0);
            drawMeter (g, layout.meterBounds, 0.62f);
            drawScope (g, layout.visualBounds, ring, false);
        }

        // Requires no differing pixel at all, not just a close match.
        EXPECT_EQ (differingBounds (painted.image, reference), juce::Rectangle<int>());
    }
}

// At a host scale of 2 every logical pixel becomes a 2 x 2 block of the colour it
// has at scale 1: nothing is resampled, so nothing blurs. Only the logo, which is
// drawn from its full-size artwork at each scale, may differ.
TEST (EditorPaint, WholeScaleRepeatsEveryPixelAsASharpBlock)
{
    ScopeRing ring;
    painttest::fillWithSine (ring, 0.5f);

    for (const auto motion : { 0.0f, 0.5f })
    {
        SCOPED_TRACE (motion);
        const auto one = paintAt (1, kAllOn, motion, ring);
        const auto two = paintAt (2, kAllOn, motion, ring);
        ASSERT_FLOAT_EQ (two.images.scale, 2.0f);
        // The cache follows the transform's scale, so the scene is built 1800 device pixels wide
        // rather than stretched.
        ASSERT_EQ (two.images.sceneImage.getWidth(), 1800);

        int differing = 0;

        for (int y = 0; y < two.image.getHeight(); ++y)
            for (int x = 0; x < two.image.getWidth(); ++x)
                if (! logoArea().contains (x / 2, y / 2) && two.image.getPixelAt (x, y) != one.image.getPixelAt (x / 2, y / 2))
                    ++differing;

        EXPECT_EQ (differing, 0);
    }
}

TEST (EditorPaint, ImagesAreRebuiltOnlyWhenScaleLayoutOrSwitchesChange)
{
    ScopeRing ring;
    auto painted = paintAt (1, kAllOn, 0.5f, ring);
    const auto scene = painted.images.sceneImage;
    const auto panel = painted.images.panelImage;

    painted.images.update (painttest::editorLayout(), kAllOn, 1.0f);
    // juce::Image equality compares shared pixel data, so a passing EXPECT_EQ means the image was
    // kept, not rebuilt into an equal copy.
    EXPECT_EQ (painted.images.sceneImage, scene);
    EXPECT_EQ (painted.images.panelImage, panel);

    auto off = kAllOn;
    off[2] = true;
    // Switching the third section off rebuilds the panels but keeps the scene.
    painted.images.update (painttest::editorLayout(), off, 1.0f);
    EXPECT_EQ (painted.images.sceneImage, scene);
    EXPECT_NE (painted.images.panelImage, panel);

    // A new layout of the same size keeps the scene.
    auto moved = painttest::editorLayout();
    // Moving only the scope box keeps the editor's size, so the scene stays while the panels are
    // redrawn.
    moved.visualBounds.translate (-8, 0);
    const auto panelBefore = painted.images.panelImage;
    painted.images.update (moved, off, 1.0f);
    EXPECT_EQ (painted.images.sceneImage, scene);
    EXPECT_NE (painted.images.panelImage, panelBefore);

    // A new scale rebuilds both at device size, 1350 wide and 1059 tall at 1.5, and the backdrop
    // follows the scene's bounds.
    painted.images.update (moved, off, 1.5f);
    EXPECT_EQ (painted.images.sceneImage.getWidth(), 1350);
    EXPECT_EQ (painted.images.panelImage.getHeight(), 1059);
    EXPECT_EQ (painted.images.backdrop.getBounds(), painted.images.sceneImage.getBounds());
}

// Pictures for a person to look at, in build/: the painted editor at 1x and 2x,
// with every section off, the top of the 2x picture at full size, and the
// night scene with its sky alone.
TEST (EditorPaint, WritesSnapshots)
{
    ScopeRing ring;
    painttest::fillWithSine (ring, 0.45f);
    // Two levels above the test executable.
    const auto directory = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getParentDirectory();

    // The night scene and its sky alone, without panels, meter or scope.
    auto scene = pixeltest::blankImage (painttest::kEditorWidth, painttest::kEditorHeight);
    {
        juce::Graphics g (scene);
        g.drawImageAt (buildSceneImage (painttest::kEditorWidth, painttest::kEditorHeight), 0, 0);
        drawSky (g, buildStars (painttest::kEditorWidth, painttest::kEditorHeight), { 0.5f, 3.1f, { 610.0f, 70.0f, -340.0f, 140.0f, true, 0.0f } });
    }

    // Painted once and used for both the full 2x shot and its top crop.
    const auto twice = paintAt (2, kAllOn, 0.5f, ring).image;
    const std::pair<const char*, juce::Image> shots[] {
        { "editor-paint-1x.png", paintAt (1, kAllOn, 0.5f, ring).image },
        { "editor-paint-2x.png", twice },
        { "editor-paint-2x-top.png", twice.getClippedImage ({ 0, 0, 900, 240 }) },
        { "editor-paint-1.5x-top.png", paintAt (1.5f, kAllOn, 0.5f, ring).image.getClippedImage ({ 0, 0, 900, 240 }) },
        { "editor-paint-off-1x.png", paintAt (1, kAllOff, 0.5f, ring).image },
        { "night-scene-1x.png", scene },
    };

    for (const auto& [name, image] : shots)
    {
        const auto file = directory.getChildFile (name);
        // FileOutputStream appends to an existing file, so the old picture is deleted first.
        file.deleteFile();
        juce::FileOutputStream stream (file);
        ASSERT_TRUE (stream.openedOk());
        // A failed open or write stops the test at that shot.
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, stream));
    }
}
