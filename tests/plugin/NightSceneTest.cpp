/*
 * Checks the night backdrop functions: the hash and dither level used for it, the 4 pixel cell
 * grid behind the scene image, the star list and how drawSky shows stars and a shooting star, and
 * how SkyChanges reports the cells that differ between two updates. At the editor size of 900 by
 * 706 the grid is 225 by 177 cells, rounding partial cells up. Sky tests draw onto a margined
 * image and read alpha at cell corners, comparing with values worked out from the star's
 * brightness and size class. SkyChanges keeps what it drew last, so each test calls update once to
 * prime it before checking what a later call reports.
 */
#include "EditorPaintFixture.h"
#include "PixelImageHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace vorlune;

namespace
{
// The four-iterator std::equal also returns false when the lists differ in length; floats are
// compared exactly because two builds must match bit for bit.
bool sameStars (const std::vector<Star>& a, const std::vector<Star>& b)
{
    return std::equal (a.begin(), a.end(), b.begin(), b.end(), [] (const Star& s, const Star& t) {
        using juce::exactlyEqual;
        return exactlyEqual (s.x, t.x) && exactlyEqual (s.y, t.y) && exactlyEqual (s.phase, t.phase) && exactlyEqual (s.speed, t.speed)
            && exactlyEqual (s.brightness, t.brightness) && s.sizeClass == t.sizeClass && s.colour == t.colour;
    });
}

// Clamps to 0..1 and rounds to the nearest byte, matching how alpha is stored; 0.5 gives 127.5,
// rounded to 128.
juce::uint8 alphaByte (float alpha)
{
    return (juce::uint8) std::round (std::clamp (alpha, 0.0f, 1.0f) * 255.0f);
}

// The sky drawn on a transparent image with a margin, so crosses at the edges stay visible.
constexpr int kMargin = 16;

// Stars at x or y 0 have rings up to 8 pixels out to the left or top; the 16 pixel margin and
// shifted origin keep those pixels inside the image.
juce::Image skyImage (const std::vector<Star>& stars, const SkyMotion& sky)
{
    auto image = pixeltest::blankImage (painttest::kEditorWidth + 2 * kMargin, painttest::kEditorHeight + 2 * kMargin);
    juce::Graphics g (image);
    g.setOrigin (kMargin, kMargin);
    drawSky (g, stars, sky);
    return image;
}

juce::uint8 alphaAt (const juce::Image& image, float x, float y)
{
    // Coordinates are truncated and shifted by the margin, so a star's own x and y address the
    // top-left pixel of its cell.
    return image.getPixelAt ((int) x + kMargin, (int) y + kMargin).getAlpha();
}
} // namespace

// Golden values of the hash, worked out by hand from its definition with 32-bit
// wrapping arithmetic and logical shifts: the low 24 bits over 2^24.
TEST (NightScene, HashWrapsIn32BitsAndKeepsTheLow24Bits)
{
    // Each case gives x, y, seed and the expected low 24 bits; dividing by 16777216 (2^24) gives a
    // value in [0, 1).
    const struct { std::uint32_t x, y, seed, low24; } cases[] {
        { 0, 0, 0, 0 }, { 1, 2, 3, 5596385 }, { 224, 176, 30, 6141859 }, { 0xffffffffu, 7, 9, 7615336 }, { 12, 34, 31, 525411 },
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (sceneHash (c.x, c.y, c.seed), (float) c.low24 / 16777216.0f) << c.x << ", " << c.y << ", " << c.seed;

    // Fixed dither levels at a few coordinates pin down the ordering table cell by cell.
    EXPECT_EQ (bayerLevel (0, 0), 0);
    EXPECT_EQ (bayerLevel (1, 0), 8);
    EXPECT_EQ (bayerLevel (0, 1), 12);
    EXPECT_EQ (bayerLevel (7, 6), 9);
    EXPECT_EQ (bayerLevel (3, 3), 5);
}

TEST (NightScene, TwoBuildsAtOneSizeAreIdentical)
{
    const auto first = buildSceneImage (painttest::kEditorWidth, painttest::kEditorHeight);
    const auto second = buildSceneImage (painttest::kEditorWidth, painttest::kEditorHeight);
    // Both builds must have the editor's 900 by 706 size before comparing pixels means anything.
    ASSERT_EQ (first.getBounds(), juce::Rectangle<int> (0, 0, 900, 706));
    EXPECT_TRUE (pixeltest::sameImage (first, second));

    const auto stars = buildStars (painttest::kEditorWidth, painttest::kEditorHeight);
    EXPECT_EQ (stars.size(), (size_t) kStarCount);
    EXPECT_TRUE (sameStars (stars, buildStars (painttest::kEditorWidth, painttest::kEditorHeight)));
}

TEST (NightScene, StarsLieOnTheCellGridInTheUpperPart)
{
    const juce::Colour colours[] { juce::Colour (0xffffffff), juce::Colour (0xfffff2b0), juce::Colour (0xffb5e6ff), juce::Colour (0xffffb5dc) };
    std::array<int, 3> perSize {};

    // Coordinates are multiples of 4, so each star sits on a cell corner; y below 580 is the top
    // 145 of 177 rows, as 145 times 4 is 580.
    for (const auto& star : buildStars (painttest::kEditorWidth, painttest::kEditorHeight))
    {
        // 225 x 177 cells; stars only in the top 145 rows.
        EXPECT_EQ (std::fmod (star.x, 4.0f), 0.0f);
        EXPECT_EQ (std::fmod (star.y, 4.0f), 0.0f);
        EXPECT_GE (star.x, 0.0f);
        EXPECT_LT (star.x, 900.0f);
        EXPECT_GE (star.y, 0.0f);
        EXPECT_LT (star.y, 580.0f);
        EXPECT_GE (star.brightness, 0.55f);
        EXPECT_LE (star.brightness, 1.0f);
        EXPECT_GE (star.speed, 0.6f);
        EXPECT_LT (star.speed, 2.4f);
        ASSERT_GE (star.sizeClass, 0);
        ASSERT_LE (star.sizeClass, 2);
        ++perSize[(size_t) star.sizeClass];
        // Each star takes one of four fixed colours.
        EXPECT_NE (std::find (std::begin (colours), std::end (colours), star.colour), std::end (colours));
    }

    // Every size class occurs, and most stars are small.
    EXPECT_GT (perSize[0], perSize[1]);
    EXPECT_GT (perSize[1], 0);
    EXPECT_GT (perSize[2], 0);
}

// Every device pixel shows the cell under it, including the partial cells at the
// right and bottom edges and at sizes where the skyline is cut by the edge.
TEST (NightScene, EveryPixelShowsItsCellAtAnySizeAndWholeScale)
{
    // Sizes not divisible by 4 leave a partial last column or row (901 gives 226 columns, the last
    // 1 pixel wide), 1 by 1 is a single partial cell, and scales 2 and 3 check device pixels per
    // cell.
    const struct { int width, height, scale; } cases[] {
        { 900, 706, 1 }, { 901, 707, 1 }, { 903, 705, 1 }, { 13, 40, 1 }, { 1, 1, 1 }, { 3, 5, 1 },
        { 901, 707, 2 }, { 13, 40, 3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height) + " at " + juce::String (c.scale));
        const auto cells = buildSceneCells (c.width, c.height);
        // Ceiling division by 4: 13 becomes 4, 1 becomes 1.
        const auto gridWidth = (c.width + 3) / 4;
        ASSERT_EQ (cells.size(), (size_t) (gridWidth * ((c.height + 3) / 4)));

        const auto image = buildSceneImage (c.width, c.height, (float) c.scale);
        ASSERT_EQ (image.getWidth(), c.width * c.scale);
        ASSERT_EQ (image.getHeight(), c.height * c.scale);

        int wrong = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getARGB() != cells[(size_t) ((y / c.scale / 4) * gridWidth + x / c.scale / 4)])
                    ++wrong;

        EXPECT_EQ (wrong, 0);
    }
}

TEST (NightScene, SceneHasSkyAboveAndCityBelow)
{
    const auto cells = buildSceneCells (painttest::kEditorWidth, painttest::kEditorHeight);
    // Counts one colour in a whole row of 225 cells; row 176 is the last of 177.
    const auto count = [&cells] (int row, juce::uint32 colour) {
        return (int) std::count (cells.begin() + row * 225, cells.begin() + (row + 1) * 225, colour);
    };

    // The darkest band along the top (the haze starts lower), and the bottom row
    // all buildings with lit windows, the hills showing only through the gaps.
    EXPECT_GT (count (0, 0xff05051a), 150);
    EXPECT_GT (count (176, 0xff0a0820), 150);
    EXPECT_LT (count (176, 0xff17113a), 40);
    // The bottom row may hold only these four colours, so their counts add up to all 225 cells.
    EXPECT_EQ (count (176, 0xff0a0820) + count (176, 0xffffd27a) + count (176, 0xffff8fc0) + count (176, 0xff17113a), 225);
}

TEST (NightScene, WithoutMotionEveryStarHoldsItsFixedLevelAndCross)
{
    const auto stars = buildStars (painttest::kEditorWidth, painttest::kEditorHeight);

    for (size_t i = 0; i < stars.size(); ++i)
    {
        const auto& star = stars[i];
        SCOPED_TRACE ("star " + juce::String ((int) i) + " size " + juce::String (star.sizeClass));
        const std::vector<Star> one { star };

        // Motion off: the phase does not matter.
        const auto image = skyImage (one, { 0.0f, 0.0f, {} });
        EXPECT_TRUE (pixeltest::sameImage (image, skyImage (one, { 0.0f, 17.3f, {} })));

        // With motion off size class 0 uses 0.75 and larger stars 0.75 cubed, 0.421875; a size 0
        // star at brightness 1 gets 0.825, byte 210.
        const auto t = star.sizeClass == 0 ? 0.75f : 0.75f * 0.75f * 0.75f;
        const auto alpha = (0.7f * t + 0.3f) * star.brightness;
        EXPECT_EQ (alphaAt (image, star.x, star.y), alphaByte (alpha));
        // The star fills its whole 4 by 4 cell: the far corner at +3 is lit, the next cell's
        // corner at +4 is empty.
        EXPECT_EQ (alphaAt (image, star.x + 3, star.y + 3), alphaByte (alpha));
        EXPECT_EQ (alphaAt (image, star.x + 4, star.y + 4), 0);

        // Index 0 is unused; ring 1 is drawn at 0.65 of the star's alpha and ring 2 at 0.3.
        const float ringAlpha[] { 0.0f, 0.65f, 0.3f };

        for (int ring = 1; ring <= 2; ++ring)
        {
            // Size 0 has no rings, size 1 only the ring 4 pixels out, size 2 both rings at 4 and
            // 8; the +3 offsets still land in the same ring cell, so each ring is checked on all
            // four arms.
            const auto expected = ring <= star.sizeClass ? alphaByte (ringAlpha[ring] * alpha) : 0;
            const auto d = 4.0f * (float) ring;
            EXPECT_EQ (alphaAt (image, star.x - d, star.y), expected);
            EXPECT_EQ (alphaAt (image, star.x + d, star.y + 3), expected);
            EXPECT_EQ (alphaAt (image, star.x, star.y - d), expected);
            EXPECT_EQ (alphaAt (image, star.x + 3, star.y + d), expected);
        }
    }
}

TEST (NightScene, WithMotionStarsTwinkle)
{
    const auto stars = buildStars (painttest::kEditorWidth, painttest::kEditorHeight);
    // At motion 0.5 one unit of phase must change at least one pixel of the full sky.
    EXPECT_FALSE (pixeltest::sameImage (skyImage (stars, { 0.5f, 0.0f, {} }), skyImage (stars, { 0.5f, 1.0f, {} })));
}

TEST (NightScene, ShootingStarTailFollowsBehindTheHeadOnTheCellGrid)
{
    // The tail runs one cell per step against the velocity: moving left puts it to the right,
    // moving down puts it above.
    const struct { float x, y, vx, vy; int stepX, stepY; } cases[] {
        { 402.7f, 101.2f, -300.0f, 0.0f, 4, 0 }, // moving left: tail to the right
        { 402.7f, 101.2f, 0.0f, 150.0f, 0, -4 }, // moving down: tail above
    };

    for (const auto& c : cases)
    {
        SkyMotion sky;
        sky.motion = 0.5f;
        sky.shootingStar = { c.x, c.y, c.vx, c.vy, true, 0.0f };
        const auto image = skyImage ({}, sky);

        // The head snaps to its cell: 402.7 over 4 floors to 100, so x 400; 101.2 floors to 25, so
        // y 100.
        const auto headX = std::floor (c.x / 4.0f) * 4.0f;
        const auto headY = std::floor (c.y / 4.0f) * 4.0f;
        EXPECT_EQ (image.getPixelAt ((int) headX + kMargin, (int) headY + kMargin), juce::Colours::white);

        for (int i = 1; i < 14; ++i)
        {
            SCOPED_TRACE (i);
            const auto x = headX + (float) (c.stepX * i), y = headY + (float) (c.stepY * i);
            // The tail fades linearly over 14 steps; step 1 is 1 - 1/14, about 0.929, byte 237,
            // and both corners of each cell carry it.
            EXPECT_EQ (alphaAt (image, x, y), alphaByte (1.0f - (float) i / 14.0f));
            EXPECT_EQ (alphaAt (image, x + 3, y + 3), alphaByte (1.0f - (float) i / 14.0f));
        }

        // Head plus 13 cells, nothing else.
        EXPECT_EQ (pixeltest::paintedBounds (image).getWidth() * pixeltest::paintedBounds (image).getHeight(), 14 * 16);
    }
}

// After two weeks open at motion 0.5 the phase is near 1.2e6; a tick still moves
// every twinkle, as it does in the first minute.
TEST (NightScene, TwinklesKeepMovingAfterWeeksOpen)
{
    const auto stars = buildStars (painttest::kEditorWidth, painttest::kEditorHeight);

    // Phases near the start, after about two weeks and far later, where double precision must
    // still let 0.05 steps move the twinkle.
    for (const auto start : { 0.0, 1.2e6, 1.0e7 })
    {
        SCOPED_TRACE (start);
        SkyChanges changes;
        juce::RectangleList<int> changed;
        SkyMotion sky { 0.5f, start, {} };
        // The first update only records the sky; the ticks after it are what is checked.
        changes.update (stars, sky, changed);

        for (int tick = 0; tick < 20; ++tick)
        {
            changed.clear();
            sky.motionPhase += 0.05;
            changes.update (stars, sky, changed);
            // At least 40 squares must change on every tick, at each starting phase.
            EXPECT_GE (changed.getNumRectangles(), 40) << tick;
        }
    }
}

TEST (NightScene, SkyChangesNameTheSquaresThatLookDifferent)
{
    const auto stars = buildStars (painttest::kEditorWidth, painttest::kEditorHeight);
    SkyChanges changes;
    juce::RectangleList<int> changed;
    SkyMotion sky { 0.0f, 3.0, {} };

    changes.update (stars, sky, changed);
    std::set<std::pair<int, int>> places;
    juce::Rectangle<int> bounds;
    for (const auto& square : skySquares (stars, sky))
    {
        places.emplace (square.x, square.y);
        // The first square starts the bounds; each later one widens their union.
        bounds = places.size() == 1 ? juce::Rectangle<int> (square.x, square.y, 4, 4) : bounds.getUnion ({ square.x, square.y, 4, 4 });
    }
    EXPECT_EQ (changed.getNumRectangles(), (int) places.size()) << "at first every square is new";
    EXPECT_EQ (changed.getBounds(), bounds);

    changed.clear();
    sky.motionPhase = 9.0;
    changes.update (stars, sky, changed);
    EXPECT_TRUE (changed.isEmpty()) << "a still sky does not change with the phase";

    // A shooting star appears: its head and 13 tail cells change, nothing else.
    sky.shootingStar = { 402.0f, 101.0f, -300.0f, 0.0f, true, 0.0f };
    changes.update (stars, sky, changed);
    // Head cell at 400 and 13 tail cells to its right reach 456, so 56 wide.
    EXPECT_EQ (changed.getBounds(), juce::Rectangle<int> (400, 100, 56, 4));

    // One cell further left: every cell of it changes shade, and one more is reached.
    changed.clear();
    sky.shootingStar.x -= 4.0f;
    changes.update (stars, sky, changed);
    // The head moves to 396 and the tail's last cell to 448; the old last cell at 452 goes dark,
    // so changes span 396 to 456, 60 wide.
    EXPECT_EQ (changed.getBounds(), juce::Rectangle<int> (396, 100, 60, 4));
}
