#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace vorlune
{
// One twinkling star of the sky, drawn over the cached scene every frame.
struct Star
{
    float x = 0.0f;          // pixels, a multiple of the cell size
    float y = 0.0f;          // pixels, a multiple of the cell size
    float phase = 0.0f;      // radians
    float speed = 0.0f;      // twinkle rate relative to the motion phase
    float brightness = 0.0f; // 0.55 .. 1
    int sizeClass = 0;       // 0 small, 1 medium, 2 large
    juce::Colour colour;
};

// The sprite that now and then crosses the sky; the editor's timer moves it.
struct ShootingStar
{
    float x = 0.0f, y = 0.0f;   // pixels
    float vx = 0.0f, vy = 0.0f; // pixels per second
    bool active = false;
    float countdown = 3.0f;     // motion-scaled seconds until the next one
};

// What the moving sky needs from the editor for one frame.
struct SkyMotion
{
    float motion = 0.0f;      // the "motion" parameter, 0..1
    // 64 bits: after a week or two open, a float phase no longer resolves one tick's step.
    double motionPhase = 0.0;
    ShootingStar shootingStar;
};

inline constexpr int kSceneCellPixels = 4;
inline constexpr float kMotionOff = 0.001f; // a "motion" value at or below this holds the sky still
inline constexpr int kStarCount = 70;

// Stateless hash of two cell coordinates and a seed into [0, 1).
float sceneHash (std::uint32_t x, std::uint32_t y, std::uint32_t seed) noexcept;

// The 4 x 4 ordered-dither threshold (0..15) of a cell.
int bayerLevel (int x, int y) noexcept;

// The scene as one ARGB value per 4 x 4 cell, row by row: (width + 3) / 4 cells
// across and (height + 3) / 4 down, so a partial edge cell still counts.
std::vector<juce::uint32> buildSceneCells (int width, int height);

// The opaque scene for an editor of width x height logical pixels, built at the
// physical resolution of `scale` device pixels per logical pixel: every device
// pixel takes the cell under its centre, so a cell stays a sharp block.
juce::Image buildSceneImage (int width, int height, float scale = 1.0f);

// The 70 stars for an editor size, always the same for the same size.
std::vector<Star> buildStars (int width, int height);

// Twinkling stars and the shooting star, in logical pixels.
void drawSky (juce::Graphics& g, const std::vector<Star>& stars, const SkyMotion& sky);

// One square of the moving sky: its top-left corner on the cell grid and its colour.
struct SkySquare
{
    int x = 0, y = 0;
    juce::Colour colour;
};

// The squares that drawSky paints for this frame, ordered by place (top to bottom,
// then left to right); squares at one place keep the order in which they are drawn.
std::vector<SkySquare> skySquares (const std::vector<Star>& stars, const SkyMotion& sky);

// Which squares of the sky look different from one frame to the next.
class SkyChanges
{
public:
    // Takes this frame's sky and adds to `changed` every square whose colours differ
    // from the last frame's (a square that appeared, vanished or changed).
    void update (const std::vector<Star>& stars, const SkyMotion& sky, juce::RectangleList<int>& changed);

private:
    // Per square: its position as one key and a hash of the colours drawn there, in order.
    using Looks = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    Looks previous, current;
};
} // namespace vorlune
