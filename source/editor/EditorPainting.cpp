/*
 * Draws the editor's window. A panel image holds everything static: the section panels with their
 * headings, the header's title, "BY" and logo, a dashed rule and the scope's frame. It is drawn at
 * device resolution and laid over a scene image to make a backdrop. EditorImages::update rebuilds
 * these images only when size, device scale, layout or section switches change, and it sorts every
 * scene cell into clear, opaque or blended under the panels. paintEditor blits the backdrop row by
 * row and then draws the sky squares the panels leave visible; after that it draws the meter and
 * the scope live. readScopeTrace turns the scope ring into rows, and changedScopeArea narrows a
 * repaint to the columns that differ between two traces.
 */
#include "EditorPainting.h"

#include "PixelFont.h"
#include "PixelLook.h"

#include <BinaryData.h>

#include <algorithm>
#include <cmath>

namespace vorlune
{
namespace
{
// The two texts of a section panel's heading. When the section is off, "OFF" is drawn in place of
// the subtitle.
struct SectionText
{
    const char* title;
    const char* subtitle;
};

// Indexed like layout.sectionBounds and the SectionsOff flags, one entry per section in the same
// order.
constexpr std::array<SectionText, kSectionCount> kSectionTexts { {
    { "CLOUD", "DRIFTING GRAINS" },
    { "TAPE", "WOBBLE AGE HAZE" },
    { "SPACE", "" },
    { "CHORUS", "POLY STEREO" },
    { "TAPE STOP", "WHILE HELD" },
    { "BITCRUSH", "8-BIT DUST" },
} };

// Pixel sizes passed to the pixel font: one for body text, one for the header title.
constexpr float kTextPixels = 2.0f;
constexpr float kTitlePixels = 4.0f;
constexpr int kGlyphRowsHalfAtTwo = 7; // half the height of a text at pixel size 2

const juce::Colour kBoxFill { 0xff0d0b2c };
const juce::Colour kScopeFrameFill { 0xff05040f };
const juce::Colour kBoxLight = Palette::lavender.withAlpha ((juce::uint8) 153);

// Section panels.
const juce::Colour kPanelShadow = Palette::black.withAlpha ((juce::uint8) 89);
const juce::Colour kPanelBody = Palette::midnight.withAlpha ((juce::uint8) 184);
const juce::Colour kPanelLight = Palette::lavender.withAlpha ((juce::uint8) 217);
const juce::Colour kPanelHighlight = Palette::lavender.withAlpha ((juce::uint8) 56);
const juce::Colour kMarkOff = Palette::inkDim.withAlpha ((juce::uint8) 102);
const juce::Colour kTitleOff = Palette::ink.withAlpha ((juce::uint8) 102);
const juce::Colour kSubtitleOff = Palette::pink.withAlpha ((juce::uint8) 178);
const juce::Colour kSubtitleOn = Palette::violet.withAlpha ((juce::uint8) 191);
constexpr int kShadowOffset = 9, kShadowShrink = 6;
// Heading metrics relative to the panel. The title sits at (28, 9) in an area 4 pixels wider than
// its text and 14 high, and the subtitle starts 14 pixels past the title's end.
constexpr int kTextLeft = 28, kTextTop = 9, kTitleAreaPadding = 4, kTitleAreaHeight = 14, kSubtitleGap = 14;
const juce::Justification kCentredLeft = juce::Justification::centredLeft;

// The plus mark, relative to the panel's top-left.
const juce::Rectangle<int> kPlusMark[] { { 16, 13, 2, 6 }, { 14, 15, 6, 2 } };

// Header.
constexpr int kHeaderMargin = 14;
// The header title's height is capped at this value; it shrinks when the editor is shorter than 64
// plus both margins.
constexpr int kHeaderTitleMaxHeight = 64;
constexpr int kTitleAreaExtra = 8;
constexpr int kByGap = 10, kLogoGap = 4;
// The logo is scaled to this height, and its width follows the image's aspect ratio.
constexpr float kLogoHeight = 48.0f;
const juce::Colour kRuleColour = Palette::violet.withAlpha ((juce::uint8) 115);
// The rule is made of 2-pixel-thick dashes, 4 long and repeating every 8 pixels, placed 4 pixels
// above the header's bottom.
constexpr int kRuleDash = 4, kRuleThickness = 2, kRuleFromBottom = 4;

// Meter.
const juce::Colour kMeterCaption = Palette::ink.withAlpha ((juce::uint8) 217);
const juce::Colour kMeterUnlit { 0xff24215a };
constexpr int kMeterCaptionLeft = 12;
// Segments start 82 pixels in, one every 7 pixels, each 5 wide. The 92 reserved pixels are left
// out of the count, so a 300-wide meter has (300 − 92) / 7 = 29 segments.
constexpr int kMeterReserved = 92, kMeterSegmentLeft = 82, kMeterSegmentStep = 7;
constexpr int kMeterSegmentWidth = 5, kMeterSegmentHeight = 12;
constexpr float kMeterFloor = 0.01f, kMeterPinkRate = 1.4f, kMeterGoldFrom = 0.7f, kMeterGoldRate = 3.0f;

// Scope.
constexpr int kScopeGridStep = 8, kScopeCell = 4;
// Samples are scaled by 1.6 before clipping, so a sample of ±0.625 already reaches the scope's
// edge. Links between rows are drawn at 55% of the trace's alpha.
constexpr float kScopeGain = 1.6f, kScopeLinkAlpha = 0.55f;
const juce::Colour kTraceOff = Palette::violet.withAlpha ((juce::uint8) 89);
const juce::Colour kCrushOffText = Palette::inkDim.withAlpha ((juce::uint8) 178);

// Text positions are rounded to whole pixels, with halves going away from zero as std::round does.
float roundHalfAway (float value) { return std::round (value); }

// Draws one panel in this order: shadow, body, highlight line, plus mark, title, subtitle. An off
// panel dims its mark and title and shows "OFF" as its subtitle.
void drawSectionPanel (juce::Graphics& g, juce::Rectangle<int> r, const SectionText& text, bool off)
{
    // The shadow starts 9 pixels right and down and is 6 pixels smaller each way, so it shows 3
    // pixels past the panel's right and bottom edges.
    g.setColour (kPanelShadow);
    g.fillRect (r.getX() + kShadowOffset, r.getY() + kShadowOffset,
                std::max (0, r.getWidth() - kShadowShrink), std::max (0, r.getHeight() - kShadowShrink));

    drawPixelPanel (g, r, kPanelBody, kPanelLight, panelShadeColour);

    g.setColour (kPanelHighlight);
    // A one-pixel highlight inset 6 pixels from each side and 3 below the top.
    g.fillRect (r.getX() + 6, r.getY() + 3, r.getWidth() - 12, 1);

    g.setColour (off ? kMarkOff : goldColour);

    // The plus mark's two bars are stored as offsets and moved to the panel's position here.
    for (const auto& bar : kPlusMark)
        g.fillRect (bar + r.getPosition());

    const auto titleWidth = pixelTextWidth (text.title, kTextPixels);
    const juce::Rectangle<float> titleArea ((float) (r.getX() + kTextLeft), (float) (r.getY() + kTextTop),
                                            titleWidth + kTitleAreaPadding, (float) kTitleAreaHeight);
    drawPixelTextIn (g, text.title, titleArea, kTextPixels, off ? kTitleOff : Palette::ink, kCentredLeft, true);

    // The subtitle's x follows the title's measured width, so a longer title pushes it right.
    drawPixelText (g, off ? "OFF" : text.subtitle,
                   roundHalfAway ((float) (r.getX() + kTextLeft) + titleWidth + (float) kSubtitleGap),
                   roundHalfAway ((float) (r.getY() + kTextTop)),
                   kTextPixels, off ? kSubtitleOff : kSubtitleOn);
}

// The editor's height less both margins, kept between 0 and 64. For example, a 70-high editor
// gives 42.
int headerTitleHeight (const PaintLayout& layout)
{
    return std::min (kHeaderTitleMaxHeight, std::max (0, layout.height - 2 * kHeaderMargin));
}

// The x of "BY": the title's width at pixel size 4, plus the left margin and a 10-pixel gap.
// logoArea places the logo after it.
float headerByX()
{
    return pixelTextWidth ("VORLUNE", kTitlePixels) + (float) (kHeaderMargin + kByGap);
}

void drawHeader (juce::Graphics& g, const PaintLayout& layout, const juce::Image& logo)
{
    const auto titleHeight = headerTitleHeight (layout);
    const auto titleWidth = pixelTextWidth ("VORLUNE", kTitlePixels);
    drawPixelTextIn (g, "VORLUNE",
                     { (float) kHeaderMargin, (float) kHeaderMargin, titleWidth + kTitleAreaExtra, (float) titleHeight },
                     kTitlePixels, Palette::ink, kCentredLeft, true);

    // "BY" and the logo share the title's centre line.
    drawPixelText (g, "BY", roundHalfAway (headerByX()), roundHalfAway ((float) titleHeight * 0.5f + (float) (kHeaderMargin - kGlyphRowsHalfAtTwo)),
                   kTextPixels, Palette::inkDim);

    // Without a valid logo, the title and "BY" are still drawn.
    if (! logo.isValid())
        return;

    g.setOpacity (1.0f);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (logo, logoArea (layout, logo), juce::RectanglePlacement::centred);
}

// Dashes run across the whole width from x = 0; the last one may extend past the edge.
void drawHeaderRule (juce::Graphics& g, const PaintLayout& layout)
{
    g.setColour (kRuleColour);
    const auto y = layout.headerBounds.getBottom() - kRuleFromBottom;

    for (int x = 0; x < layout.width; x += 2 * kRuleDash)
        g.fillRect (x, y, kRuleDash, kRuleThickness);
}

// The frame reaches 3 pixels outside the scope on every side, and the live scope is later drawn
// inside it. An empty scope area gets no frame.
void drawScopeFrame (juce::Graphics& g, juce::Rectangle<int> v)
{
    if (v.getWidth() <= 0 || v.getHeight() <= 0)
        return;

    drawPixelPanel (g, { v.getX() - 3, v.getY() - 3, std::max (0, v.getWidth() + 6), std::max (0, v.getHeight() + 6) },
                    kScopeFrameFill, kBoxLight, panelShadeColour);
}

// The panels over what is drawn so far, at full opacity.
void drawPanels (juce::Graphics& g, const juce::Image& panelImage, float scale)
{
    g.setOpacity (1.0f);
    g.setColour (juce::Colours::white);
    drawAtScale (g, panelImage, scale);
}

// Zero when the meter is no wider than the 92 reserved pixels.
int meterSegmentCount (juce::Rectangle<int> r)
{
    return std::max (0, (r.getWidth() - kMeterReserved) / kMeterSegmentStep);
}

// Segment levels spread evenly from 0 to 1. With 29 segments, segment 28 has level 1 and segment 1
// has 1/28; a single segment has level 0.
float meterSegmentLevel (int segments, int i)
{
    return (float) i / (float) std::max (1, segments - 1);
}

// A cell that does not land on whole device pixels is blended at its edges, where
// repeating the scene over the backdrop need not give back the same pixel.
EditorImages::PanelCover panelCoverOf (const juce::Image::BitmapData& pixels, float scale, juce::Rectangle<int> cell)
{
    // The cell's bounds in device pixels. If any edge falls between device pixels, the cell counts
    // as blended.
    const auto device = cell.toFloat() * scale;

    if (device != device.getSmallestIntegerContainer().toFloat())
        return EditorImages::PanelCover::blended;

    const auto part = device.getSmallestIntegerContainer().getIntersection ({ pixels.width, pixels.height });
    bool anyClear = false, anyOpaque = false;

    // Every pixel must be either fully transparent or fully opaque, and the two kinds may not mix.
    // A cell that is all clear shows the scene alone, one that is all opaque hides it, and
    // anything else is blended.
    for (int y = part.getY(); y < part.getBottom(); ++y)
    {
        for (int x = part.getX(); x < part.getRight(); ++x)
        {
            // Reads each pixel as PixelARGB, the format buildPanelImage creates the panel image
            // in.
            const auto pixel = reinterpret_cast<const juce::PixelARGB*> (pixels.getPixelPointer (x, y));
            anyClear = anyClear || pixel->getNativeARGB() == 0;
            anyOpaque = anyOpaque || pixel->getAlpha() == 0xff;

            if ((anyClear && anyOpaque) || ! (pixel->getNativeARGB() == 0 || pixel->getAlpha() == 0xff))
                return EditorImages::PanelCover::blended;
        }
    }

    // A cell with no pixels inside the image falls through as clear.
    return anyOpaque ? EditorImages::PanelCover::opaque : EditorImages::PanelCover::clear;
}

// Maps a sample to a row counted from the top. With lastRow 10, sample 0 gives row 5; 0.3 gives s
// = 0.48 and round(0.26 × 10) = 3; anything at or above 0.625 gives row 0. NaN and infinities land
// on the middle row.
int scopeRow (float sample, int lastRow)
{
    const auto finite = std::isfinite (sample) ? sample : 0.0f;
    const auto s = std::clamp (finite * kScopeGain, -1.0f, 1.0f);
    return std::clamp ((int) std::round ((0.5f - 0.5f * s) * (float) lastRow), 0, lastRow);
}
} // namespace

// The logo's rectangle: 48 high, width kept to the image's aspect ratio, placed after "BY" plus a
// 4-pixel gap and centred on the title's centre line. Empty without a valid logo.
juce::Rectangle<float> logoArea (const PaintLayout& layout, const juce::Image& logo)
{
    if (! logo.isValid())
        return {};

    const auto logoWidth = (float) logo.getWidth() * kLogoHeight / (float) logo.getHeight();
    const auto centreLine = headerTitleHeight (layout) / 2 + kHeaderMargin;
    return { headerByX() + pixelTextWidth ("BY", kTextPixels) + (float) kLogoGap, (float) centreLine - kLogoHeight * 0.5f,
             logoWidth, kLogoHeight };
}

// ImageCache keeps images it has loaded, so calling this on every rebuild can return the cached
// image instead of decoding the PNG again.
juce::Image loadLogo()
{
    return juce::ImageCache::getFromMemory (BinaryData::qellogo_png, BinaryData::qellogo_pngSize);
}

// A transparent image at device resolution holding everything static over the scene; null when the
// rounded device size is empty. The scale transform lets drawing use the layout's logical
// coordinates, so an 800 × 500 layout at scale 1.5 becomes 1200 × 750 pixels.
juce::Image buildPanelImage (const PaintLayout& layout, const SectionsOff& off, const juce::Image& logo, float scale)
{
    const auto deviceWidth = juce::roundToInt ((float) layout.width * scale);
    const auto deviceHeight = juce::roundToInt ((float) layout.height * scale);

    if (deviceWidth <= 0 || deviceHeight <= 0)
        return {};

    juce::Image image (juce::Image::ARGB, deviceWidth, deviceHeight, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));

    for (size_t k = 0; k < kSectionTexts.size(); ++k)
        drawSectionPanel (g, layout.sectionBounds[k], kSectionTexts[k], off[k]);

    drawHeader (g, layout, logo);
    drawHeaderRule (g, layout);
    drawScopeFrame (g, layout.visualBounds);
    return image;
}

void drawMeter (juce::Graphics& g, juce::Rectangle<int> r, float level)
{
    drawPixelPanel (g, r, kBoxFill, kBoxLight, panelShadeColour);
    drawPixelText (g, "CLOUD", roundHalfAway ((float) (r.getX() + kMeterCaptionLeft)),
                   roundHalfAway ((float) r.getY() + (float) r.getHeight() * 0.5f - (float) kGlyphRowsHalfAtTwo),
                   kTextPixels, kMeterCaption);

    const auto segments = meterSegmentCount (r);
    const auto lit = litMeterSegments (r, level);

    for (int i = 0; i < segments; ++i)
    {
        const auto l = meterSegmentLevel (segments, i);
        // For example, the last segment (level 1) is fully pink, then blended 0.9 of the way
        // toward gold.
        g.setColour (i < lit ? Palette::cyan.interpolatedWith (Palette::pink, std::min (1.0f, kMeterPinkRate * l))
                                            .interpolatedWith (goldColour, std::max (0.0f, l - kMeterGoldFrom) * kMeterGoldRate)
                             : kMeterUnlit);
        g.fillRect (meterSegmentsArea (r, i, i + 1));
    }
}

int litMeterSegments (juce::Rectangle<int> r, float level)
{
    // Segment levels rise with the index, so the lit ones are a run from the first.
    const auto segments = meterSegmentCount (r);
    int lit = 0;

    // For example, with 29 segments and level 0.5, segments 0 to 14 light (14/28 = 0.5), which
    // gives 15.
    while (lit < segments && level > kMeterFloor && level >= meterSegmentLevel (segments, lit))
        ++lit;

    return lit;
}

// Spans segments first to last − 1: from the first one's left edge to the end of the last one's
// 5-pixel width, centred vertically in the meter. Empty when last ≤ first.
juce::Rectangle<int> meterSegmentsArea (juce::Rectangle<int> r, int first, int last)
{
    if (last <= first)
        return {};

    return { r.getX() + kMeterSegmentLeft + kMeterSegmentStep * first, r.getY() + r.getHeight() / 2 - kMeterSegmentHeight / 2,
             kMeterSegmentStep * (last - first - 1) + kMeterSegmentWidth, kMeterSegmentHeight };
}

// One row per 4-pixel column, with the newest sample in the rightmost column. An empty area gives
// an empty trace.
ScopeTrace readScopeTrace (const ScopeRing& ring, juce::Rectangle<int> v)
{
    ScopeTrace trace;

    if (v.getWidth() <= 0 || v.getHeight() <= 0)
        return trace;

    const auto columns = v.getWidth() / kScopeCell;
    // The bottom cell row. A scope under 8 pixels high has lastRow 0, which puts every sample on
    // row 0.
    const auto lastRow = std::max (0, v.getHeight() / kScopeCell - 1);
    trace.rows.resize ((size_t) columns);

    // One read of the count; a slot rewritten meanwhile only moves one column for a frame.
    const auto count = ring.writeCount.load (std::memory_order_acquire);
    // Unsigned wraparound and the slot mask keep every index within the ring. This holds before
    // the ring has filled and when there are more columns than its 256 slots, in which case older
    // slots repeat.
    const auto oldest = count - (std::uint32_t) columns;

    for (int k = 0; k < columns; ++k)
    {
        const auto slot = (oldest + (std::uint32_t) k) & (std::uint32_t) (ScopeRing::kSize - 1);
        trace.rows[(size_t) k] = scopeRow (ring.samples[slot].load (std::memory_order_relaxed), lastRow);
    }

    return trace;
}

// The part of the scope a new trace must repaint. It is the whole area if the column count
// changed, nothing if no row differs, and otherwise the full height from the first to the last
// changed column.
juce::Rectangle<int> changedScopeArea (juce::Rectangle<int> v, const ScopeTrace& before, const ScopeTrace& after)
{
    if (before.rows.size() != after.rows.size())
        return v;

    // A column shows its own row and the link from the row before it.
    int first = -1, last = -1;

    for (size_t k = 0; k < after.rows.size(); ++k)
    {
        // For example, if only column 3's row changes, columns 3 and 4 both count as changed.
        if (before.rows[k] != after.rows[k] || (k > 0 && before.rows[k - 1] != after.rows[k - 1]))
        {
            first = first < 0 ? (int) k : first;
            last = (int) k;
        }
    }

    if (first < 0)
        return {};

    return { v.getX() + kScopeCell * first, v.getY(), kScopeCell * (last - first + 1), v.getHeight() };
}

// Reads a fresh trace and draws it. The other overload draws a trace that has already been read.
void drawScope (juce::Graphics& g, juce::Rectangle<int> v, const ScopeRing& ring, bool crushOff)
{
    drawScope (g, v, readScopeTrace (ring, v), crushOff);
}

// Draws grid lines every 8 pixels. Then, for each column, a link from the previous column's row,
// then the row's own cell. The first column links to itself.
void drawScope (juce::Graphics& g, juce::Rectangle<int> v, const ScopeTrace& scope, bool crushOff)
{
    if (v.getWidth() <= 0 || v.getHeight() <= 0)
        return;

    g.setColour (kBoxFill);

    for (int y = v.getY(); y < v.getBottom(); y += kScopeGridStep)
        g.fillRect (v.getX(), y, v.getWidth(), 1);

    const auto trace = crushOff ? kTraceOff : Palette::cyan;
    const auto link = trace.withAlpha (trace.getFloatAlpha() * kScopeLinkAlpha);
    // Limited by both the trace and the area, so a trace read for a wider area is cut off on the
    // right.
    const auto columns = std::min ((int) scope.rows.size(), v.getWidth() / kScopeCell);
    int previous = 0;

    for (int k = 0; k < columns; ++k)
    {
        const auto row = scope.rows[(size_t) k];

        if (k == 0)
            previous = row;

        const auto x = v.getX() + kScopeCell * k;
        g.setColour (link);
        // The link covers both rows inclusive. Rows 2 and 5 give a bar 4 × 3 + 4 = 16 pixels high,
        // starting at row 2.
        g.fillRect (x, v.getY() + kScopeCell * std::min (previous, row), kScopeCell, kScopeCell * std::abs (row - previous) + kScopeCell);
        g.setColour (trace);
        g.fillRect (x, v.getY() + kScopeCell * row, kScopeCell, kScopeCell);
        previous = row;
    }

    // The trace is dimmed whenever crushOff is set, and "CRUSH OFF" is then centred over the
    // scope.
    if (! crushOff)
        return;

    const auto textWidth = pixelTextWidth ("CRUSH OFF", kTextPixels);
    drawPixelText (g, "CRUSH OFF",
                   roundHalfAway ((float) v.getX() + (float) v.getWidth() * 0.5f - textWidth * 0.5f),
                   roundHalfAway ((float) v.getY() + (float) v.getHeight() * 0.5f - (float) kGlyphRowsHalfAtTwo),
                   kTextPixels, kCrushOffText);
}

// Blits only the device pixels under a logical area, using the smallest whole-pixel rectangle
// around the scaled area, and maps them back to logical coordinates. Nothing is drawn when the
// area lies outside the image.
void drawPartAtScale (juce::Graphics& g, const juce::Image& image, float scale, juce::Rectangle<int> area)
{
    const auto part = (area.toFloat() * scale).getSmallestIntegerContainer().getIntersection (image.getBounds());

    if (part.isEmpty())
        return;

    g.setOpacity (1.0f);
    g.drawImageTransformed (image.getClippedImage (part),
                            juce::AffineTransform::translation ((float) part.getX(), (float) part.getY()).scaled (1.0f / scale));
}

// Draws a device-resolution image at logical size.
void drawAtScale (juce::Graphics& g, const juce::Image& image, float scale)
{
    if (image.isValid())
        g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / scale));
}

void EditorImages::update (const PaintLayout& layout, const SectionsOff& off, float deviceScale)
{
    const auto scaleChanged = ! juce::exactlyEqual (deviceScale, scale);
    const auto sizeChanged = layout.width != builtLayout.width || layout.height != builtLayout.height;

    // An editor without area keeps what it has.
    if (layout.width <= 0 || layout.height <= 0 || (built && ! scaleChanged && layout == builtLayout && off == builtOff))
        return;

    // The scene depends only on the size; the panels also on the layout and the switches.
    if (! built || scaleChanged || sizeChanged)
    {
        sceneImage = buildSceneImage (layout.width, layout.height, deviceScale);
        stars = buildStars (layout.width, layout.height);
    }

    scale = deviceScale;
    builtLayout = layout;
    builtOff = off;
    built = true;
    // The panels are rebuilt on every pass that gets this far, since the layout or a switch may
    // have changed.
    panelImage = buildPanelImage (layout, off, loadLogo(), scale);
    // The backdrop is a copy of the scene with the panels drawn over it, so sceneImage stays bare
    // for the blended cells that paintEditor redraws. Scale 1 is used because both images are
    // already at device resolution.
    backdrop = sceneImage.createCopy();

    if (backdrop.isValid())
    {
        juce::Graphics g (backdrop);
        drawPanels (g, panelImage, 1.0f);
    }

    // Cover columns and rows are rounded up, so a partial cell at the right or bottom edge still
    // gets an entry.
    coverColumns = (layout.width + kSceneCellPixels - 1) / kSceneCellPixels;
    const auto coverRows = (layout.height + kSceneCellPixels - 1) / kSceneCellPixels;
    // Every cell starts as blended, and stays so when there is no panel image.
    panelCover.assign ((size_t) (coverColumns * coverRows), PanelCover::blended);

    if (! panelImage.isValid())
        return;

    const juce::Image::BitmapData panelPixels (panelImage, juce::Image::BitmapData::readOnly);

    for (int row = 0; row < coverRows; ++row)
        for (int column = 0; column < coverColumns; ++column)
            panelCover[(size_t) (row * coverColumns + column)]
                = panelCoverOf (panelPixels, scale, { column * kSceneCellPixels, row * kSceneCellPixels, kSceneCellPixels, kSceneCellPixels });
}

// Any point outside the grid is blended, which makes paintEditor redraw that cell from the scene
// up.
EditorImages::PanelCover EditorImages::coverAt (int x, int y) const
{
    const auto column = x / kSceneCellPixels, row = y / kSceneCellPixels;

    if (x < 0 || y < 0 || column >= coverColumns || (size_t) ((row + 1) * coverColumns) > panelCover.size())
        return PanelCover::blended;

    return panelCover[(size_t) (row * coverColumns + column)];
}

void paintEditor (juce::Graphics& g, EditorImages& images, const PaintLayout& layout,
                  const SectionsOff& off, const EditorFrame& frame)
{
    // The context's physical pixel scale sets the resolution of the cached images. A change of
    // scale, as on another screen, rebuilds them.
    images.update (layout, off, g.getInternalContext().getPhysicalPixelScaleFactor());

    // Row by row, so that each blit meets a clip of a few pieces: a whole image blitted
    // under a clip of many small areas makes the renderer cut every one of them out of
    // the image's entire area, and every question to such a clip goes through all of
    // its areas. Within a row, the stars, which lie under the translucent panels, repeat
    // the order at each of their squares: scene, sky, panels.
    const auto squares = skySquares (images.stars, frame.sky);
    // Relies on the squares being ordered by y, with the squares of one cell adjacent to each
    // other. It returns the first square at or below y.
    const auto firstBelow = [&squares] (int y) {
        return std::partition_point (squares.begin(), squares.end(), [y] (const SkySquare& s) { return s.y < y; });
    };

    // Only the rows under the clip's bounds.
    const auto clipBounds = g.getClipBounds().getIntersection ({ layout.width, layout.height });

    // Rows start on a multiple of kPaintRowPixels at or above the clip's top, so row boundaries
    // are the same on every paint.
    for (int y = clipBounds.getY() - clipBounds.getY() % kPaintRowPixels; y < clipBounds.getBottom(); y += kPaintRowPixels)
    {
        const juce::Rectangle<int> row (clipBounds.getX(), y, clipBounds.getWidth(), kPaintRowPixels);

        if (! g.clipRegionIntersects (row))
            continue;

        const juce::Graphics::ScopedSaveState savedRow (g);
        g.reduceClipRegion (row);
        // The backdrop already holds the scene and the panels, so cells without sky squares need
        // nothing more.
        drawPartAtScale (g, images.backdrop, images.scale, row);
        const auto rowEnd = firstBelow (row.getBottom());

        for (auto group = firstBelow (y); group != rowEnd;)
        {
            const juce::Rectangle<int> cell (group->x, group->y, kSceneCellPixels, kSceneCellPixels);
            const auto groupEnd = std::find_if (group, rowEnd, [&cell] (const SkySquare& s) { return s.x != cell.getX() || s.y != cell.getY(); });
            const auto cover = images.coverAt (cell.getX(), cell.getY());

            // An opaque cell hides its squares and is skipped. A clear cell has no panel pixels,
            // so its squares go straight over the backdrop. A blended cell is rebuilt from the
            // bare scene up, so the panels' translucency is applied once, over the squares.
            if (cover != EditorImages::PanelCover::opaque && g.clipRegionIntersects (cell))
            {
                const juce::Graphics::ScopedSaveState savedCell (g);
                g.reduceClipRegion (cell);

                if (cover == EditorImages::PanelCover::blended)
                    drawPartAtScale (g, images.sceneImage, images.scale, cell);

                // When several squares share a cell, each one fills the whole cell in turn.
                for (auto square = group; square != groupEnd; ++square)
                {
                    g.setColour (square->colour);
                    g.fillRect (cell);
                }

                if (cover == EditorImages::PanelCover::blended)
                    drawPartAtScale (g, images.panelImage, images.scale, cell);
            }

            group = groupEnd;
        }
    }

    // The meter and the scope are drawn after the rows, over the backdrop, each clipped to its own
    // bounds.
    if (g.clipRegionIntersects (layout.meterBounds))
    {
        const juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (layout.meterBounds);
        drawMeter (g, layout.meterBounds, frame.meterLevel);
    }

    // Without a scope in the frame, only the frame drawn in the panel image shows.
    if (frame.scope != nullptr && g.clipRegionIntersects (layout.visualBounds))
    {
        const juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (layout.visualBounds);
        drawScope (g, layout.visualBounds, *frame.scope, off[kBitcrusherSection]);
    }
}
} // namespace vorlune
