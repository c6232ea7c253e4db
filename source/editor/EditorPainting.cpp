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
struct SectionText
{
    const char* title;
    const char* subtitle;
};

constexpr std::array<SectionText, kSectionCount> kSectionTexts { {
    { "CLOUD", "DRIFTING GRAINS" },
    { "TAPE", "WOBBLE AGE HAZE" },
    { "SPACE", "" },
    { "CHORUS", "POLY STEREO" },
    { "TAPE STOP", "WHILE HELD" },
    { "BITCRUSH", "8-BIT DUST" },
} };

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
constexpr int kTextLeft = 28, kTextTop = 9, kTitleAreaPadding = 4, kTitleAreaHeight = 14, kSubtitleGap = 14;
const juce::Justification kCentredLeft = juce::Justification::centredLeft;

// The plus mark, relative to the panel's top-left.
const juce::Rectangle<int> kPlusMark[] { { 16, 13, 2, 6 }, { 14, 15, 6, 2 } };

// Header.
constexpr int kHeaderMargin = 14;
constexpr int kHeaderTitleMaxHeight = 64;
constexpr int kTitleAreaExtra = 8;
constexpr int kByGap = 10, kLogoGap = 4;
constexpr float kLogoHeight = 48.0f;
const juce::Colour kRuleColour = Palette::violet.withAlpha ((juce::uint8) 115);
constexpr int kRuleDash = 4, kRuleThickness = 2, kRuleFromBottom = 4;

// Meter.
const juce::Colour kMeterCaption = Palette::ink.withAlpha ((juce::uint8) 217);
const juce::Colour kMeterUnlit { 0xff24215a };
constexpr int kMeterCaptionLeft = 12;
constexpr int kMeterReserved = 92, kMeterSegmentLeft = 82, kMeterSegmentStep = 7;
constexpr int kMeterSegmentWidth = 5, kMeterSegmentHeight = 12;
constexpr float kMeterFloor = 0.01f, kMeterPinkRate = 1.4f, kMeterGoldFrom = 0.7f, kMeterGoldRate = 3.0f;

// Scope.
constexpr int kScopeGridStep = 8, kScopeCell = 4;
constexpr float kScopeGain = 1.6f, kScopeLinkAlpha = 0.55f;
const juce::Colour kTraceOff = Palette::violet.withAlpha ((juce::uint8) 89);
const juce::Colour kCrushOffText = Palette::inkDim.withAlpha ((juce::uint8) 178);

float roundHalfAway (float value) { return std::round (value); }

void drawSectionPanel (juce::Graphics& g, juce::Rectangle<int> r, const SectionText& text, bool off)
{
    g.setColour (kPanelShadow);
    g.fillRect (r.getX() + kShadowOffset, r.getY() + kShadowOffset,
                std::max (0, r.getWidth() - kShadowShrink), std::max (0, r.getHeight() - kShadowShrink));

    drawPixelPanel (g, r, kPanelBody, kPanelLight, panelShadeColour);

    g.setColour (kPanelHighlight);
    g.fillRect (r.getX() + 6, r.getY() + 3, r.getWidth() - 12, 1);

    g.setColour (off ? kMarkOff : goldColour);

    for (const auto& bar : kPlusMark)
        g.fillRect (bar + r.getPosition());

    const auto titleWidth = pixelTextWidth (text.title, kTextPixels);
    const juce::Rectangle<float> titleArea ((float) (r.getX() + kTextLeft), (float) (r.getY() + kTextTop),
                                            titleWidth + kTitleAreaPadding, (float) kTitleAreaHeight);
    drawPixelTextIn (g, text.title, titleArea, kTextPixels, off ? kTitleOff : Palette::ink, kCentredLeft, true);

    drawPixelText (g, off ? "OFF" : text.subtitle,
                   roundHalfAway ((float) (r.getX() + kTextLeft) + titleWidth + (float) kSubtitleGap),
                   roundHalfAway ((float) (r.getY() + kTextTop)),
                   kTextPixels, off ? kSubtitleOff : kSubtitleOn);
}

void drawHeader (juce::Graphics& g, const PaintLayout& layout, const juce::Image& logo)
{
    const auto titleHeight = std::min (kHeaderTitleMaxHeight, std::max (0, layout.height - 2 * kHeaderMargin));
    const auto titleWidth = pixelTextWidth ("VORLUNE", kTitlePixels);
    drawPixelTextIn (g, "VORLUNE",
                     { (float) kHeaderMargin, (float) kHeaderMargin, titleWidth + kTitleAreaExtra, (float) titleHeight },
                     kTitlePixels, Palette::ink, kCentredLeft, true);

    // "BY" and the logo share the title's centre line.
    const auto byX = titleWidth + (float) (kHeaderMargin + kByGap);
    drawPixelText (g, "BY", roundHalfAway (byX), roundHalfAway ((float) titleHeight * 0.5f + (float) (kHeaderMargin - kGlyphRowsHalfAtTwo)),
                   kTextPixels, Palette::inkDim);

    if (! logo.isValid())
        return;

    const auto logoWidth = (float) logo.getWidth() * kLogoHeight / (float) logo.getHeight();
    const auto centreLine = titleHeight / 2 + kHeaderMargin;
    g.setOpacity (1.0f);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (logo, { byX + pixelTextWidth ("BY", kTextPixels) + (float) kLogoGap, (float) centreLine - kLogoHeight * 0.5f,
                         logoWidth, kLogoHeight },
                 juce::RectanglePlacement::centred);
}

void drawHeaderRule (juce::Graphics& g, const PaintLayout& layout)
{
    g.setColour (kRuleColour);
    const auto y = layout.headerBounds.getBottom() - kRuleFromBottom;

    for (int x = 0; x < layout.width; x += 2 * kRuleDash)
        g.fillRect (x, y, kRuleDash, kRuleThickness);
}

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

int scopeRow (float sample, int lastRow)
{
    const auto finite = std::isfinite (sample) ? sample : 0.0f;
    const auto s = std::clamp (finite * kScopeGain, -1.0f, 1.0f);
    return std::clamp ((int) std::round ((0.5f - 0.5f * s) * (float) lastRow), 0, lastRow);
}
} // namespace

juce::Image loadLogo()
{
    return juce::ImageCache::getFromMemory (BinaryData::qellogo_png, BinaryData::qellogo_pngSize);
}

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

    const auto segments = (r.getWidth() - kMeterReserved) / kMeterSegmentStep;

    if (segments < 1)
        return;

    const auto span = (float) std::max (1, segments - 1);
    const auto y = r.getY() + r.getHeight() / 2 - kMeterSegmentHeight / 2;

    for (int i = 0; i < segments; ++i)
    {
        const auto l = (float) i / span;
        const auto lit = level > kMeterFloor && level >= l;
        g.setColour (lit ? Palette::cyan.interpolatedWith (Palette::pink, std::min (1.0f, kMeterPinkRate * l))
                                        .interpolatedWith (goldColour, std::max (0.0f, l - kMeterGoldFrom) * kMeterGoldRate)
                         : kMeterUnlit);
        g.fillRect (r.getX() + kMeterSegmentLeft + kMeterSegmentStep * i, y, kMeterSegmentWidth, kMeterSegmentHeight);
    }
}

void drawScope (juce::Graphics& g, juce::Rectangle<int> v, const ScopeRing& ring, bool crushOff)
{
    if (v.getWidth() <= 0 || v.getHeight() <= 0)
        return;

    g.setColour (kBoxFill);

    for (int y = v.getY(); y < v.getBottom(); y += kScopeGridStep)
        g.fillRect (v.getX(), y, v.getWidth(), 1);

    const auto columns = v.getWidth() / kScopeCell;
    const auto lastRow = v.getHeight() / kScopeCell - 1;
    const auto trace = crushOff ? kTraceOff : Palette::cyan;
    const auto link = trace.withAlpha (trace.getFloatAlpha() * kScopeLinkAlpha);

    // One read of the count; a slot rewritten meanwhile only moves one column for a frame.
    const auto count = ring.writeCount.load (std::memory_order_acquire);
    const auto oldest = count - (std::uint32_t) columns;
    int previous = 0;

    for (int k = 0; k < columns; ++k)
    {
        const auto slot = (oldest + (std::uint32_t) k) & (std::uint32_t) (ScopeRing::kSize - 1);
        const auto row = scopeRow (ring.samples[slot].load (std::memory_order_relaxed), std::max (0, lastRow));

        if (k == 0)
            previous = row;

        const auto x = v.getX() + kScopeCell * k;
        g.setColour (link);
        g.fillRect (x, v.getY() + kScopeCell * std::min (previous, row), kScopeCell, kScopeCell * std::abs (row - previous) + kScopeCell);
        g.setColour (trace);
        g.fillRect (x, v.getY() + kScopeCell * row, kScopeCell, kScopeCell);
        previous = row;
    }

    if (! crushOff)
        return;

    const auto textWidth = pixelTextWidth ("CRUSH OFF", kTextPixels);
    drawPixelText (g, "CRUSH OFF",
                   roundHalfAway ((float) v.getX() + (float) v.getWidth() * 0.5f - textWidth * 0.5f),
                   roundHalfAway ((float) v.getY() + (float) v.getHeight() * 0.5f - (float) kGlyphRowsHalfAtTwo),
                   kTextPixels, kCrushOffText);
}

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
    panelImage = buildPanelImage (layout, off, loadLogo(), scale);
    backdrop = sceneImage.createCopy();

    if (backdrop.isValid())
    {
        juce::Graphics g (backdrop);
        drawPanels (g, panelImage, 1.0f);
    }
}

void paintEditor (juce::Graphics& g, EditorImages& images, const PaintLayout& layout,
                  const SectionsOff& off, const EditorFrame& frame)
{
    images.update (layout, off, g.getInternalContext().getPhysicalPixelScaleFactor());

    drawAtScale (g, images.backdrop, images.scale);

    // The stars lie under the translucent panels: where they are, the scene, the
    // sky and the panels are drawn again in order. The clip goes in as a path,
    // which the renderer keeps as one edge table; as a list of some 600 squares
    // every fill and blit would walk the whole list.
    {
        const juce::Graphics::ScopedSaveState saved (g);

        if (g.reduceClipRegion (skyArea (images.stars, frame.sky).toPath()))
        {
            drawAtScale (g, images.sceneImage, images.scale);
            drawSky (g, images.stars, frame.sky);
            drawPanels (g, images.panelImage, images.scale);
        }
    }

    drawMeter (g, layout.meterBounds, frame.meterLevel);

    if (frame.scope != nullptr)
        drawScope (g, layout.visualBounds, *frame.scope, off[kBitcrusherSection]);
}
} // namespace vorlune
