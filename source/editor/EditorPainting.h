#pragma once

#include "NightScene.h"

#include "ScopeRing.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <vector>

// Host scaling. A host at 150 % or 200 % paints the editor through a context
// whose transform scales by s. JUCE reports s as the context's physical pixel
// scale, fills rectangles through that transform (whole logical rectangles land
// on whole device pixels when s is whole), and blits an image 1:1 when the image
// transform and the context transform together are a translation within 0.002.
// A cached image drawn at logical size would be resampled instead, and blur. So
// the scene and the panels are built at s: the scene maps every device pixel to
// the cell under its centre (sharp blocks at any s), the panels draw through a
// scale of s (sharp where s is whole, the logo resampled once from its artwork),
// and both are drawn back through a scale of 1/s, which the renderer blits.
namespace vorlune
{
inline constexpr int kSectionCount = 6; // cloud, tape, space, chorus, tape stop, bitcrusher
inline constexpr int kBitcrusherSection = 5;

// Painting goes row by row of this height, each blit meeting a clip of a few pieces; the
// editor gathers the sky squares it repaints by square tiles of the same size, so that each
// area it repaints lies within one row.
inline constexpr int kPaintRowPixels = 32;

// Where the editor's layout put the painted parts, in logical pixels.
struct PaintLayout
{
    int width = 0, height = 0;
    std::array<juce::Rectangle<int>, kSectionCount> sectionBounds {};
    juce::Rectangle<int> headerBounds, meterBounds, visualBounds;

    bool operator== (const PaintLayout&) const = default;
};

// True where a section is switched off (its own switch or bypass-all).
using SectionsOff = std::array<bool, kSectionCount>;

// The embedded logo, through the image cache; invalid if it cannot be decoded.
juce::Image loadLogo();

// Where the header shows the logo; empty for an invalid logo.
juce::Rectangle<float> logoArea (const PaintLayout& layout, const juce::Image& logo);

// Sections, header title with "BY" and the logo, the header rule and the scope
// frame, on a transparent image built at `scale` device pixels per logical pixel.
// An invalid logo is left out.
juce::Image buildPanelImage (const PaintLayout& layout, const SectionsOff& off,
                             const juce::Image& logo, float scale = 1.0f);

// The cloud level meter in its box; level 0..1.
void drawMeter (juce::Graphics& g, juce::Rectangle<int> meterBounds, float level);

// How many of the meter's segments a level lights, and where segments first..last-1 lie.
int litMeterSegments (juce::Rectangle<int> meterBounds, float level);
juce::Rectangle<int> meterSegmentsArea (juce::Rectangle<int> meterBounds, int first, int last);

// The scope's trace as rows of its 4-pixel cells, one per column, oldest first.
struct ScopeTrace
{
    std::vector<int> rows;

    bool operator== (const ScopeTrace&) const = default;
};

// The newest samples of the ring as they fill the scope box.
ScopeTrace readScopeTrace (const ScopeRing& ring, juce::Rectangle<int> visualBounds);

// The columns of the scope box whose picture differs between two traces.
juce::Rectangle<int> changedScopeArea (juce::Rectangle<int> visualBounds, const ScopeTrace& before, const ScopeTrace& after);

// The trace over a grid, dimmed with "CRUSH OFF" when the bitcrusher is off.
void drawScope (juce::Graphics& g, juce::Rectangle<int> visualBounds, const ScopeTrace& trace, bool crushOff);
void drawScope (juce::Graphics& g, juce::Rectangle<int> visualBounds, const ScopeRing& ring, bool crushOff);

// Draws an image built at `scale` device pixels per logical pixel at the logical
// origin: under a context of that scale this is a plain 1:1 blit.
void drawAtScale (juce::Graphics& g, const juce::Image& image, float scale);

// The same for the part of the image under `area`, in logical pixels.
void drawPartAtScale (juce::Graphics& g, const juce::Image& image, float scale, juce::Rectangle<int> area);

// The cached images of one editor and the state they were built for. The
// backdrop is the scene with the panels over it, so that a frame blits one opaque
// image and repeats the full order only under the sky's squares.
struct EditorImages
{
    // What the panels do to one 4 x 4 cell of the sky: leave it as it is, hide it
    // behind opaque pixels, or blend over it. In the first two cases the backdrop
    // already shows the cell's scene and panels, so a square there needs no blits.
    enum class PanelCover : std::uint8_t { blended, clear, opaque };

    juce::Image sceneImage, panelImage, backdrop;
    std::vector<PanelCover> panelCover; // per cell, row by row
    int coverColumns = 0;
    std::vector<Star> stars;
    float scale = 0.0f;
    PaintLayout builtLayout;
    SectionsOff builtOff {};
    bool built = false;

    // Rebuilds what is stale for this layout, switch state and device scale.
    void update (const PaintLayout& layout, const SectionsOff& off, float deviceScale);

    // How the panels cover the cell at this top-left corner; blended outside the editor.
    PanelCover coverAt (int x, int y) const;
};

// What changes from frame to frame.
struct EditorFrame
{
    SkyMotion sky;
    float meterLevel = 0.0f;
    const ScopeTrace* scope = nullptr;
};

// The editor's whole paint, back to front: scene, sky, panels, meter and scope.
// The cached images follow the context's physical pixel scale.
void paintEditor (juce::Graphics& g, EditorImages& images, const PaintLayout& layout,
                  const SectionsOff& off, const EditorFrame& frame);
} // namespace vorlune
