/*
 * Builds a pixel-art night scene on a grid of kSceneCellPixels-sized cells. The still background
 * is painted from deterministic hashes in layers, each over the last: a dithered sky gradient,
 * haze, fixed stars, hills and a skyline. buildSceneImage() scales that background to device
 * pixels by nearest cell. Twinkling stars come from a fixed-seed Random, and forEachSkySquare()
 * lists each frame's coloured squares, which drawSky() paints, SkyChanges::update() compares with
 * the last frame to find the changed squares, and skySquares() returns sorted. The same sizes and
 * motion always give the same result.
 */
#include "NightScene.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

namespace vorlune
{
namespace
{
// A 4x4 ordered-dither matrix holding each level from 0 to 15 once; bayerLevel() indexes it by x &
// 3 and y & 3.
constexpr std::array<int, 16> kBayer { 0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5 };

constexpr std::array<juce::uint32, 9> kSkyBands {
    0xff05051a, 0xff090925, 0xff100f36, 0xff1a1549, 0xff281b5c,
    0xff3d226b, 0xff5a2a74, 0xff7e3375, 0xffa23f74,
};
// The nine bands are spread over the top 93 % of the height; rows below that keep the last pair of
// bands.
constexpr float kSkyBandsEndFraction = 0.93f;
constexpr float kLastBandPosition = 7.999f; // keeps band + 1 inside the table
constexpr float kDitherLevels = 16.0f;

constexpr std::uint32_t kFixedStarSeed = 3;
constexpr std::uint32_t kHazeCoarseSeed = 7;
constexpr std::uint32_t kHazeFineSeed = 8;
constexpr std::uint32_t kHazeSparkleSeed = 9;
constexpr std::uint32_t kBuildingSeed = 30;
constexpr std::uint32_t kWindowSeed = 31;
constexpr std::uint32_t kWindowColourSeed = 32;

// The haze is a diagonal stripe from 5 % of the height at the left to 60 % at the right.
constexpr float kHazeSlope = 0.55f;
constexpr float kHazeOffset = 0.05f;
constexpr float kHazeHalfWidth = 0.16f;
constexpr int kHazeCoarseBlock = 3;
constexpr float kHazeCoarseWeight = 0.6f;
constexpr float kHazeFineWeight = 0.4f;
constexpr float kHazeThreshold = 0.35f;
constexpr float kHazeGain = 1.6f;
constexpr float kHazeTint = 0.45f;
constexpr float kHazeSparkleChance = 0.05f;
const juce::Colour kHazeColour { 0xff4b4a96 };
constexpr juce::uint32 kHazeSparkle = 0xff8c8ad0;

// Fixed stars by hash value: below the first limit bright, then mid, then faint.
constexpr float kFixedStarChance = 0.01f;
constexpr struct { float below; juce::uint32 colour; } kFixedStarShades[] {
    { 0.002f, 0xffe8e6ff }, { 0.006f, 0xff9896d4 }, { kFixedStarChance, 0xff6c6aa8 },
};

// Hills: a base line at 86 % of the height, rippled by three sines (amplitude, rate, offset in cells).
constexpr float kHillBase = 0.86f;
constexpr struct { float amplitude, rate, offset; } kHillRipples[] {
    { 6.0f, 0.045f, 0.0f }, { 4.0f, 0.11f, 1.3f }, { 2.0f, 0.31f, 0.0f },
};
constexpr juce::uint32 kHillColour = 0xff17113a;

// Skyline: building shape questions asked of the hash, by question number.
enum BuildingQuestion : std::uint32_t { kWidthQuestion = 1, kHeightQuestion, kAntennaQuestion, kGapQuestion };
constexpr int kBuildingMinWidth = 4, kBuildingWidthRange = 9;
constexpr int kBuildingMinHeight = 5, kBuildingHeightRange = 16;
constexpr float kWindowChance = 0.18f;
constexpr float kWarmWindowChance = 0.7f;
constexpr float kAntennaChance = 0.25f;
constexpr int kAntennaHeight = 3;
constexpr float kGapChance = 0.3f;
constexpr juce::uint32 kBuildingColour = 0xff0a0820;
constexpr juce::uint32 kWarmWindow = 0xffffd27a;
constexpr juce::uint32 kPinkWindow = 0xffff8fc0;
constexpr juce::uint32 kAntennaLight = 0xffff4a6a;

// Twinkling stars.
constexpr juce::int64 kStarSeed = 2024;
constexpr float kStarAreaFraction = 0.82f;
constexpr float kSmallStarBelow = 0.62f;
constexpr float kLargeStarFrom = 0.9f;
constexpr float kFullTurn = 6.28f;
constexpr float kMinSpeed = 0.6f, kSpeedRange = 1.8f;
constexpr float kMinBrightness = 0.55f, kBrightnessRange = 0.45f;
constexpr std::array<juce::uint32, 4> kStarColours { 0xffffffff, 0xfffff2b0, 0xffb5e6ff, 0xffffb5dc };

constexpr float kStillTwinkle = 0.75f;
constexpr float kTwinkleGain = 0.7f, kTwinkleFloor = 0.3f;
constexpr float kCrossFromTwinkle = 0.2f;
constexpr float kCrossRingAlpha[] { 0.65f, 0.3f };

constexpr int kTailCells = 14;
const juce::Colour kTailColour { 0xffb5e6ff };

struct CellGrid
{
    int width, height;
    std::vector<juce::uint32> cells;

    juce::uint32& at (int x, int y) { return cells[(size_t) (y * width + x)]; }
};

void paintSky (CellGrid& grid)
{
    for (int y = 0; y < grid.height; ++y)
    {
        // f is the row's position between bands. With 100 rows, row 50 gives 50 / 93 * 8 ≈ 4.30,
        // so band 4 with fraction 0.30.
        const auto f = std::clamp ((float) y / ((float) grid.height * kSkyBandsEndFraction) * (float) (kSkyBands.size() - 1),
                                   0.0f, kLastBandPosition);
        const auto band = (int) f;

        for (int x = 0; x < grid.width; ++x)
        {
            // The fraction decides, by dither level, how many cells take the next band. A fraction
            // of 0.30 gives 4.8 ≤ level + 0.5, so levels 5 to 15 (11 of 16 cells) stay in band 4
            // and the other 5 take band 5.
            const auto lower = (f - (float) band) * kDitherLevels <= (float) bayerLevel (x, y) + 0.5f;
            grid.at (x, y) = kSkyBands[(size_t) (lower ? band : band + 1)];
        }
    }
}

void paintHaze (CellGrid& grid)
{
    for (int y = 0; y < grid.height; ++y)
    {
        for (int x = 0; x < grid.width; ++x)
        {
            const auto centre = kHazeSlope * (float) x / (float) grid.width + kHazeOffset;
            // band is 1 on the stripe's centre line and falls linearly to 0 at 0.16 of the height
            // above or below it.
            const auto band = std::max (0.0f, 1.0f - std::abs ((float) y / (float) grid.height - centre) / kHazeHalfWidth);
            // Mixes 3x3-cell blocks with single cells, so the noise stays in [0, 1) and has both
            // coarse and fine grain.
            const auto noise = kHazeCoarseWeight * sceneHash ((std::uint32_t) (x / kHazeCoarseBlock), (std::uint32_t) (y / kHazeCoarseBlock), kHazeCoarseSeed)
                             + kHazeFineWeight * sceneHash ((std::uint32_t) x, (std::uint32_t) y, kHazeFineSeed);
            const auto v = noise * band;
            auto& cell = grid.at (x, y);

            // Only v above 0.35 tints, dithered by its excess. For v = 0.6, (0.25) * 1.6 = 0.4
            // beats level / 16 for levels 0 to 6, so 7 of 16 cells take 45 % of the haze colour.
            if (v > kHazeThreshold && (v - kHazeThreshold) * kHazeGain > (float) bayerLevel (x, y) / kDitherLevels)
                cell = juce::Colour (cell).interpolatedWith (kHazeColour, kHazeTint).getARGB();

            // The sparkle chance follows the band, up to 5 % on the centre line and none off the
            // stripe.
            if (sceneHash ((std::uint32_t) x, (std::uint32_t) y, kHazeSparkleSeed) < band * kHazeSparkleChance)
                cell = kHazeSparkle;
        }
    }
}

void paintFixedStars (CellGrid& grid)
{
    for (int y = 0; y < grid.height; ++y)
    {
        for (int x = 0; x < grid.width; ++x)
        {
            // One hash per cell, checked against the limits in order so the first match wins:
            // under 0.002 bright, under 0.006 mid, under 0.01 faint. About 1 % of cells become
            // stars, drawn over the haze.
            const auto v = sceneHash ((std::uint32_t) x, (std::uint32_t) y, kFixedStarSeed);

            for (const auto& shade : kFixedStarShades)
            {
                if (v < shade.below)
                {
                    grid.at (x, y) = shade.colour;
                    break;
                }
            }
        }
    }
}

void paintHills (CellGrid& grid)
{
    for (int x = 0; x < grid.width; ++x)
    {
        // The hill top per column is 86 % of the height minus three sines adding up to at most 12
        // cells, and everything below it is filled. The start is clamped at row 0.
        auto top = (float) grid.height * kHillBase;

        for (const auto& ripple : kHillRipples)
            top -= ripple.amplitude * std::sin (ripple.rate * (float) x + ripple.offset);

        for (int y = std::max ((int) top, 0); y < grid.height; ++y)
            grid.at (x, y) = kHillColour;
    }
}

float buildingHash (int building, BuildingQuestion question)
{
    // The question number is hashed as the y coordinate, so each building answers each question
    // independently and the same way on every build.
    return sceneHash ((std::uint32_t) building, question, kBuildingSeed);
}

bool isWindow (int column, int row, int left, int width, int top)
{
    // Windows sit only inside the building (not in its outer columns or its top row), on every
    // other column and row counted from its corner, and 18 % of those places are lit.
    return column > left && column < left + width - 1 && row > top
        && (column - left) % 2 == 1 && (row - top) % 2 == 1
        && sceneHash ((std::uint32_t) column, (std::uint32_t) row, kWindowSeed) < kWindowChance;
}

void paintSkyline (CellGrid& grid)
{
    for (int building = 0, left = 0; left < grid.width; ++building)
    {
        // Widths run 4 to 12 cells and heights 5 to 20, since the hash lies in [0, 1). A building
        // that crosses the right edge is clipped by the column limit.
        const auto width = kBuildingMinWidth + (int) std::floor ((float) kBuildingWidthRange * buildingHash (building, kWidthQuestion));
        const auto height = kBuildingMinHeight + (int) std::floor ((float) kBuildingHeightRange * buildingHash (building, kHeightQuestion));
        const auto top = grid.height - height;

        for (int column = left; column < std::min (left + width, grid.width); ++column)
        {
            for (int row = std::max (top, 0); row < grid.height; ++row)
            {
                auto colour = kBuildingColour;

                if (isWindow (column, row, left, width, top))
                    colour = sceneHash ((std::uint32_t) column, (std::uint32_t) row, kWindowColourSeed) < kWarmWindowChance ? kWarmWindow : kPinkWindow;

                grid.at (column, row) = colour;
            }
        }

        // An antenna is drawn only when its 3 cells and the light one row above them stay at row 0
        // or below.
        if (buildingHash (building, kAntennaQuestion) < kAntennaChance && top - kAntennaHeight > 0)
        {
            const auto antennaX = left + width / 2;

            if (antennaX < grid.width)
            {
                for (int row = top - kAntennaHeight; row < top; ++row)
                    grid.at (antennaX, row) = kBuildingColour;

                grid.at (antennaX, std::max (0, top - kAntennaHeight - 1)) = kAntennaLight;
            }
        }

        // With a 30 % chance a one-cell gap follows the building; otherwise the next one touches
        // it.
        left += width + (buildingHash (building, kGapQuestion) < kGapChance ? 1 : 0);
    }
}

// Device pixel -> cell index along one axis, sampling at the device pixel's centre.
std::vector<int> cellIndexPerDevicePixel (int devicePixels, int cells, float scale)
{
    // Each device pixel samples the component pixel under its centre, clamped to the last cell. At
    // scale 1.5, device pixel 4 samples floor(4.5 / 1.5) = component pixel 3.
    std::vector<int> index ((size_t) devicePixels);

    for (int i = 0; i < devicePixels; ++i)
        index[(size_t) i] = std::min (cells - 1, (int) std::floor (((float) i + 0.5f) / scale) / kSceneCellPixels);

    return index;
}
} // namespace

float sceneHash (std::uint32_t x, std::uint32_t y, std::uint32_t seed) noexcept
{
    // The multiplies wrap in unsigned 32-bit arithmetic, so the result depends only on x, y and
    // seed.
    auto h = x * 374761393u + y * 668265263u + seed * 982451653u;
    h ^= h >> 13;
    h *= 1274126177u;
    h ^= h >> 16;
    // Keeps the low 24 bits, which a float holds exactly, giving a value in [0, 1).
    return (float) (h & 0xffffffu) / 16777216.0f;
}

int bayerLevel (int x, int y) noexcept
{
    return kBayer[(size_t) ((x & 3) + 4 * (y & 3))];
}

std::vector<juce::uint32> buildSceneCells (int width, int height)
{
    // Cell counts are rounded up, so a partial cell at the right or bottom edge is still covered.
    CellGrid grid { (width + kSceneCellPixels - 1) / kSceneCellPixels, (height + kSceneCellPixels - 1) / kSceneCellPixels, {} };
    grid.cells.assign ((size_t) (std::max (0, grid.width) * std::max (0, grid.height)), 0u);

    // A width or height of zero or less gives an empty grid and skips every layer.
    if (grid.cells.empty())
        return grid.cells;

    // The order matters: each layer overwrites the cells it paints in the layers before it.
    paintSky (grid);
    paintHaze (grid);
    paintFixedStars (grid);
    paintHills (grid);
    paintSkyline (grid);
    return grid.cells;
}

juce::Image buildSceneImage (int width, int height, float scale)
{
    const auto deviceWidth = juce::roundToInt ((float) width * scale);
    const auto deviceHeight = juce::roundToInt ((float) height * scale);

    if (deviceWidth <= 0 || deviceHeight <= 0)
        return {};

    const auto gridWidth = (width + kSceneCellPixels - 1) / kSceneCellPixels;
    const auto gridHeight = (height + kSceneCellPixels - 1) / kSceneCellPixels;
    const auto cells = buildSceneCells (width, height);

    std::vector<juce::PixelARGB> pixels;
    pixels.reserve (cells.size());

    // Each cell is converted once, so the per-pixel loop below only copies.
    for (auto cell : cells)
        pixels.push_back (juce::Colour (cell).getPixelARGB());

    const auto columnCell = cellIndexPerDevicePixel (deviceWidth, gridWidth, scale);
    const auto rowCell = cellIndexPerDevicePixel (deviceHeight, gridHeight, scale);

    // The scene is opaque, so an RGB image without alpha is enough.
    juce::Image image (juce::Image::RGB, deviceWidth, deviceHeight, false, juce::SoftwareImageType());
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < deviceHeight; ++y)
    {
        // Each device row points at its cell row once, and each pixel then picks its cell column.
        const auto* row = pixels.data() + rowCell[(size_t) y] * gridWidth;
        auto* line = data.getLinePointer (y);

        for (int x = 0; x < deviceWidth; ++x)
            reinterpret_cast<juce::PixelRGB*> (line + x * data.pixelStride)->set (row[columnCell[(size_t) x]]);
    }

    return image;
}

std::vector<Star> buildStars (int width, int height)
{
    const auto gridWidth = (width + kSceneCellPixels - 1) / kSceneCellPixels;
    const auto gridHeight = (height + kSceneCellPixels - 1) / kSceneCellPixels;
    // Stars are placed only in the top 82 % of the cell rows.
    const auto starRows = (int) ((float) gridHeight * kStarAreaFraction);

    std::vector<Star> stars;

    if (gridWidth <= 0 || starRows <= 0)
        return stars;

    // The fixed seed gives the same stars on every build of the same size.
    juce::Random random (kStarSeed);
    stars.reserve (kStarCount);

    // The draws happen in field order, one statement each, so the sequence stays fixed.
    for (int i = 0; i < kStarCount; ++i)
    {
        Star star;
        const auto size = random.nextFloat();
        // Below 0.62 a star is small (class 0), from 0.9 up large (class 2), and medium otherwise:
        // about 62 %, 28 % and 10 %.
        star.sizeClass = size < kSmallStarBelow ? 0 : (size >= kLargeStarFrom ? 2 : 1);
        // Positions are whole cells, so stars land on the scene's grid.
        star.x = (float) (random.nextInt (gridWidth) * kSceneCellPixels);
        star.y = (float) (random.nextInt (starRows) * kSceneCellPixels);
        star.phase = random.nextFloat() * kFullTurn;
        star.speed = random.nextFloat() * kSpeedRange + kMinSpeed;
        star.brightness = random.nextFloat() * kBrightnessRange + kMinBrightness;
        star.colour = juce::Colour (kStarColours[(size_t) random.nextInt ((int) kStarColours.size())]);
        stars.push_back (star);
    }

    return stars;
}

namespace
{
// Visits every square of the sky back to front: the stars with their crosses,
// then the shooting star's head and tail.
template <typename SquareVisitor>
void forEachSkySquare (const std::vector<Star>& stars, const SkyMotion& sky, SquareVisitor&& visit)
{
    const auto cell = (float) kSceneCellPixels;
    // When the motion is off, every star keeps one still twinkle of 0.75.
    const auto moving = sky.motion > kMotionOff;

    for (const auto& star : stars)
    {
        // The sine moves t between 0 and 1 at each star's own speed and phase.
        auto t = moving ? (float) std::sin (sky.motionPhase * (double) star.speed + (double) star.phase) * 0.5f + 0.5f
                        : kStillTwinkle;

        // Cubing pulls a medium or large star's t towards 0 (0.5 becomes 0.125), so it flares only
        // near the top of its cycle.
        if (star.sizeClass > 0)
            t = t * t * t;

        // For a still small star of brightness 1: (0.7 * 0.75 + 0.3) = 0.825.
        const auto alpha = (kTwinkleGain * t + kTwinkleFloor) * star.brightness;
        visit (star.x, star.y, star.colour.withAlpha (alpha));

        // Crosses appear only on medium and large stars with t above 0.2. Class 1 gets one ring at
        // one cell, class 2 gets a second ring at two cells; the rings take 0.65 and 0.3 of the
        // star's alpha.
        if (star.sizeClass < 1 || t <= kCrossFromTwinkle)
            continue;

        for (int ring = 1; ring <= star.sizeClass; ++ring)
        {
            const auto colour = star.colour.withAlpha (kCrossRingAlpha[ring - 1] * alpha);
            const auto d = cell * (float) ring;
            const juce::Point<float> offsets[] { { -d, 0.0f }, { d, 0.0f }, { 0.0f, -d }, { 0.0f, d } };

            for (const auto& offset : offsets)
                visit (star.x + offset.x, star.y + offset.y, colour);
        }
    }

    const auto& shooting = sky.shootingStar;
    const auto length = std::sqrt (shooting.vx * shooting.vx + shooting.vy * shooting.vy);

    // The negated comparison also rejects a NaN length.
    if (! shooting.active || ! (length > 0.0f))
        return;

    // The tail steps one cell per square, opposite to the direction of motion.
    const auto dx = -shooting.vx / length * cell;
    const auto dy = -shooting.vy / length * cell;

    for (int i = 0; i < kTailCells; ++i)
    {
        // The head is white and the tail fades linearly: square 7 of 14 has alpha 0.5.
        const auto colour = i == 0 ? juce::Colours::white : kTailColour.withAlpha (1.0f - (float) i / (float) kTailCells);
        // Each square is snapped down to the cell grid.
        visit (std::floor ((shooting.x + (float) i * dx) / cell) * cell,
               std::floor ((shooting.y + (float) i * dy) / cell) * cell, colour);
    }
}

} // namespace

void drawSky (juce::Graphics& g, const std::vector<Star>& stars, const SkyMotion& sky)
{
    // Squares are filled in visiting order, so later ones paint over earlier ones.
    forEachSkySquare (stars, sky, [&g] (float x, float y, juce::Colour colour) {
        g.setColour (colour);
        g.fillRect (juce::Rectangle<float> (x, y, (float) kSceneCellPixels, (float) kSceneCellPixels));
    });
}

void SkyChanges::update (const std::vector<Star>& stars, const SkyMotion& sky, juce::RectangleList<int>& changed)
{
    // Squares lie on the cell grid inside the editor, so x and y fit 16 bits each.
    current.clear();
    forEachSkySquare (stars, sky, [this] (float x, float y, juce::Colour colour) {
        // y goes in the high 16 bits and x's low 16 bits in the low ones, so a negative offset x
        // decodes back through int16. For non-negative squares the keys sort by row, then column.
        const auto key = ((std::uint32_t) (std::int32_t) y << 16) ^ (std::uint32_t) (std::uint16_t) (std::int32_t) x;
        current.emplace_back (key, colour.getARGB());
    });

    // Squares drawn over each other at one place fold into one look, in drawing order.
    std::stable_sort (current.begin(), current.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
    size_t folded = 0;

    for (size_t i = 0; i < current.size(); ++i)
    {
        // The fold mixes the ARGB values in order with a multiply and an xor. The result is not a
        // colour; it only lets two frames be compared.
        if (folded > 0 && current[folded - 1].first == current[i].first)
            current[folded - 1].second = current[folded - 1].second * 16777619u ^ current[i].second;
        else
            current[folded++] = current[i];
    }

    current.resize (folded);

    auto addSquare = [&changed] (std::uint32_t key) {
        changed.addWithoutMerging ({ (int) (std::int16_t) (key & 0xffffu), (int) (std::int32_t) key >> 16,
                                     kSceneCellPixels, kSceneCellPixels });
    };

    auto before = previous.begin();
    auto after = current.begin();

    // A merge of the two sorted lists: a square only in the last frame (now gone), only in this
    // one (new), or in both with a different fold is marked changed.
    while (before != previous.end() || after != current.end())
    {
        if (after == current.end() || (before != previous.end() && before->first < after->first))
            addSquare ((before++)->first);
        else if (before == previous.end() || after->first < before->first)
            addSquare ((after++)->first);
        else
        {
            if (before->second != after->second)
                addSquare (after->first);

            ++before;
            ++after;
        }
    }

    // previous now holds this frame, and the old buffer is cleared and reused on the next call.
    std::swap (previous, current);
}

std::vector<SkySquare> skySquares (const std::vector<Star>& stars, const SkyMotion& sky)
{
    std::vector<SkySquare> squares;
    forEachSkySquare (stars, sky, [&squares] (float x, float y, juce::Colour colour) {
        squares.push_back ({ (int) x, (int) y, colour });
    });
    // Orders the squares by row, then column; the stable sort keeps overlapping squares in drawing
    // order.
    std::stable_sort (squares.begin(), squares.end(), [] (const SkySquare& a, const SkySquare& b) {
        return std::tie (a.y, a.x) < std::tie (b.y, b.x);
    });
    return squares;
}
} // namespace vorlune
