#include "EditorZoom.h"

#include "PixelLook.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vorlune
{
namespace
{
enum MenuIds { kFirstZoomItem = 1 };
const juce::juce_wchar kTimesSign = 0xd7;

// The square of device pixels the cached image is drawn by.
constexpr int kBlitTilePixels = 64;

// For each of `devicePixels`, the pixel of an image at `artScale` per logical pixel
// that lies under its centre; `deviceScale` is device pixels per logical pixel.
std::vector<int> artPixelUnderCentres (int devicePixels, int artPixels, float deviceScale, int artScale)
{
    std::vector<int> map ((size_t) devicePixels);

    for (int d = 0; d < devicePixels; ++d)
        map[(size_t) d] = std::min (artPixels - 1, (int) std::floor (((double) d + 0.5) * artScale / deviceScale));

    return map;
}

// The device pixels whose centres lie in [from, to) logical pixels, widened by one on
// each side against rounding; copying one pixel too many is harmless.
juce::Range<int> devicePixelsOver (int from, int to, float deviceScale, int devicePixels)
{
    return { std::max (0, (int) std::ceil ((float) from * deviceScale - 0.5f) - 1),
             std::min (devicePixels, (int) std::ceil ((float) to * deviceScale - 0.5f) + 1) };
}

// Whether the clip has nothing outside `area`.
bool clipLiesWithin (juce::Graphics& g, const juce::RectangleList<int>& area)
{
    if (area.isEmpty())
        return false;

    const juce::Graphics::ScopedSaveState saved (g);

    for (const auto& r : area)
        g.excludeClipRegion (r);

    return g.isClipEmpty();
}
} // namespace

PixelGridCache::PixelGridCache (juce::Component& c) : owner (c) {}

void PixelGridCache::paint (juce::Graphics& g)
{
    const auto deviceScale = g.getInternalContext().getPhysicalPixelScaleFactor();

    if (isWholeDeviceScale (deviceScale))
    {
        releaseResources();
        owner.paintEntireComponent (g, false);
        return;
    }

    const auto bounds = owner.getLocalBounds();

    if (bounds.isEmpty())
        return;

    const auto scaleForArt = std::max (1, (int) std::floor (deviceScale));

    if (! juce::exactlyEqual (deviceScale, builtScale) || scaleForArt != artScale
        || artImage.getBounds() != (bounds * scaleForArt))
        resizeImages (deviceScale, scaleForArt);

    // The device pixels under what changed: where the host paints after a repaint of ours.
    juce::RectangleList<int> changedDevicePixels;

    if (! staleArea.isEmpty())
    {
        const auto stale = staleArea;
        staleArea.clear();

        if (! owner.isOpaque())
            for (const auto& r : stale)
                artImage.clear (r * artScale);

        {
            juce::Graphics art (artImage);
            art.addTransform (juce::AffineTransform::scale ((float) artScale));
            art.reduceClipRegion (stale);
            owner.paintEntireComponent (art, true);
        }

        for (const auto& r : stale)
        {
            copyToDevicePixels (r);
            changedDevicePixels.add (r.toFloat().transformedBy (juce::AffineTransform::scale (deviceScale)).getSmallestIntegerContainer());
        }
    }

    // The device image has exactly the device's pixels, so this is a plain copy; a
    // transform a rounding step away from 1:1 must not blend the edges.
    const juce::Graphics::ScopedSaveState saved (g);
    g.setOpacity (1.0f);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.addTransform (juce::AffineTransform::scale (1.0f / deviceScale));

    // The framework cuts an image to a clip of many small areas row by row, which over a
    // large image costs more than the copy; so the copy goes piece by piece, each piece
    // meeting a clip of one area or a few. A paint of what changed copies exactly those
    // pieces; any other paint (a window uncovered) goes tile by tile where the clip reaches.
    if (clipLiesWithin (g, changedDevicePixels))
    {
        for (const auto& r : changedDevicePixels)
            drawDevicePixels (g, r);

        return;
    }

    for (int y = 0; y < deviceImage.getHeight(); y += kBlitTilePixels)
        for (int x = 0; x < deviceImage.getWidth(); x += kBlitTilePixels)
        {
            const juce::Rectangle<int> tile (x, y, kBlitTilePixels, kBlitTilePixels);

            if (g.clipRegionIntersects (tile))
                drawDevicePixels (g, tile);
        }
}

void PixelGridCache::drawDevicePixels (juce::Graphics& g, juce::Rectangle<int> area) const
{
    const auto part = area.getIntersection (deviceImage.getBounds());
    const juce::Graphics::ScopedSaveState saved (g);

    if (g.reduceClipRegion (part))
        g.drawImageAt (deviceImage.getClippedImage (part), part.getX(), part.getY());
}

void PixelGridCache::resizeImages (float deviceScale, int scaleForArt)
{
    const auto format = owner.isOpaque() ? juce::Image::RGB : juce::Image::ARGB;
    const auto width = owner.getWidth(), height = owner.getHeight();
    // One device pixel more than the component covers, repeating its last art pixel:
    // a blit a rounding step away from 1:1 then has no soft edge inside the component.
    const auto deviceWidth = (int) std::ceil ((float) width * deviceScale) + 1;
    const auto deviceHeight = (int) std::ceil ((float) height * deviceScale) + 1;

    artImage = juce::Image (format, width * scaleForArt, height * scaleForArt, ! owner.isOpaque(), juce::SoftwareImageType());
    deviceImage = juce::Image (format, deviceWidth, deviceHeight, ! owner.isOpaque(), juce::SoftwareImageType());
    artColumn = artPixelUnderCentres (deviceWidth, artImage.getWidth(), deviceScale, scaleForArt);
    artRow = artPixelUnderCentres (deviceHeight, artImage.getHeight(), deviceScale, scaleForArt);
    builtScale = deviceScale;
    artScale = scaleForArt;
    staleArea = owner.getLocalBounds();
}

void PixelGridCache::copyToDevicePixels (juce::Rectangle<int> area)
{
    const auto columns = devicePixelsOver (area.getX(), area.getRight(), builtScale, deviceImage.getWidth());
    const auto rows = devicePixelsOver (area.getY(), area.getBottom(), builtScale, deviceImage.getHeight());

    if (columns.isEmpty() || rows.isEmpty())
        return;

    const juce::Image::BitmapData source (artImage, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData target (deviceImage, columns.getStart(), rows.getStart(), columns.getLength(), rows.getLength(),
                                    juce::Image::BitmapData::writeOnly);
    const auto* firstColumn = artColumn.data() + columns.getStart();
    const auto lineBytes = (size_t) (columns.getLength() * target.pixelStride);

    // A pixel's bytes as one fixed-size copy, so the compiler copies it in place.
    const auto copyLine = [&] (const juce::uint8* sourceLine, juce::uint8* targetPixel, auto pixelBytes)
    {
        for (int x = 0; x < columns.getLength(); ++x, targetPixel += pixelBytes)
            std::memcpy (targetPixel, sourceLine + (size_t) firstColumn[x] * pixelBytes, pixelBytes);
    };

    for (int y = 0; y < rows.getLength(); ++y)
    {
        const auto row = artRow[(size_t) (rows.getStart() + y)];
        auto* targetLine = target.getLinePointer (y);

        // Device rows under the same art row are the same row again.
        if (y > 0 && row == artRow[(size_t) (rows.getStart() + y - 1)])
        {
            std::memcpy (targetLine, target.getLinePointer (y - 1), lineBytes);
            continue;
        }

        const auto* sourceLine = source.getLinePointer (row);

        if (source.pixelStride == 3)
            copyLine (sourceLine, targetLine, std::integral_constant<size_t, 3>());
        else
            copyLine (sourceLine, targetLine, std::integral_constant<size_t, 4>());
    }
}

bool PixelGridCache::invalidateAll()
{
    staleArea = owner.getLocalBounds();
    return true;
}

bool PixelGridCache::invalidate (const juce::Rectangle<int>& area)
{
    // Painting straight through keeps no image to mend.
    if (artImage.isValid())
        staleArea.add (area.getIntersection (owner.getLocalBounds()));

    return true;
}

void PixelGridCache::releaseResources()
{
    artImage = {};
    deviceImage = {};
    artColumn.clear();
    artRow.clear();
    builtScale = 0.0f;
    staleArea.clear();
}

juce::Image renderAtScale (juce::Component& component, float deviceScale)
{
    juce::Image image (juce::Image::ARGB, std::max (1, juce::roundToInt ((float) component.getWidth() * deviceScale)),
                       std::max (1, juce::roundToInt ((float) component.getHeight() * deviceScale)), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (deviceScale));

    if (auto* cached = component.getCachedComponentImage())
        cached->paint (g);
    else
        component.paintEntireComponent (g, true);

    return image;
}

EditorZoom::EditorZoom (juce::AudioProcessorEditor& e, UserSettings& s) : editor (e), settings (s)
{
    // Keys reach the editor's listeners from whichever of its children has the focus (the
    // editor itself takes the focus).
    editor.addKeyListener (this);
    editor.addMouseListener (this, false);
    reportSettingsError (settings.reload());
    zoomPercent = settings.getZoomPercent();
    apply();
}

EditorZoom::~EditorZoom()
{
    editor.removeMouseListener (this);
    editor.removeKeyListener (this);
}

void EditorZoom::setMenuAreas (juce::Rectangle<int> header, juce::Rectangle<int> logo)
{
    headerArea = header;
    logoArea = logo;
}

void EditorZoom::setHostScale (float scale)
{
    if (std::isfinite (scale) && scale > 0.0f)
        hostScale = scale;

    apply();
}

void EditorZoom::setZoomPercent (int percent)
{
    const auto step = UserSettings::nearestZoomStep (percent);

    if (step == zoomPercent)
        return;

    zoomPercent = step;
    apply();
    reportSettingsError (settings.setZoomPercent (zoomPercent));

    if (onZoomChange)
        onZoomChange();
}

void EditorZoom::apply()
{
    // The base class sets the transform that the host's window follows.
    editor.juce::AudioProcessorEditor::setScaleFactor (hostScale * (float) zoomPercent / 100.0f);
}

void EditorZoom::step (int direction)
{
    const auto* current = std::find (kZoomPercents.begin(), kZoomPercents.end(), zoomPercent);
    const auto index = std::clamp ((int) (current - kZoomPercents.begin()) + direction, 0, (int) kZoomPercents.size() - 1);
    setZoomPercent (kZoomPercents[(size_t) index]);
}

void EditorZoom::reportSettingsError (const juce::String& error)
{
    settingsError = error;

    if (error.isNotEmpty())
        juce::Logger::writeToLog ("Vorlune: " + error);
}

juce::PopupMenu EditorZoom::createMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&editor.getLookAndFeel());
    menu.addSectionHeader ("ZOOM");

    for (size_t i = 0; i < kZoomPercents.size(); ++i)
    {
        juce::PopupMenu::Item item (juce::String (kZoomPercents[i]) + " %");
        item.itemID = kFirstZoomItem + (int) i;
        item.isTicked = kZoomPercents[i] == zoomPercent;

        // The host's own scale multiplies the step, so the ticked step says what it gives.
        if (item.isTicked && ! juce::approximatelyEqual (hostScale, 1.0f))
            item.text << " (" << juce::String::charToString (kTimesSign) << " " << juce::String (hostScale) << " host)";

        if (kZoomPercents[i] == kDefaultZoomPercent)
            item.shortcutKeyDescription = "Ctrl+0";

        menu.addItem (item);
    }

    if (settingsError.isNotEmpty())
    {
        menu.addSeparator();
        menu.addItem (juce::PopupMenu::Item (settingsError).setEnabled (false));
    }

    return menu;
}

bool EditorZoom::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (! key.getModifiers().isCommandDown())
        return false;

    const auto code = key.getKeyCode();
    const auto character = key.getTextCharacter();

    if (code == '+' || code == '=' || character == '+' || code == juce::KeyPress::numberPadAdd)
        step (1);
    else if (code == '-' || character == '-' || code == juce::KeyPress::numberPadSubtract)
        step (-1);
    else if (code == '0' || code == juce::KeyPress::numberPad0)
        setZoomPercent (kDefaultZoomPercent);
    else
        return false;

    return true;
}

void EditorZoom::mouseDown (const juce::MouseEvent& event)
{
    if (event.eventComponent != &editor)
        return;

    const auto position = event.getPosition();
    const auto wantsMenu = event.mods.isPopupMenu() ? headerArea.contains (position)
                                                    : event.mods.isLeftButtonDown() && logoArea.contains (position);

    if (! wantsMenu)
        return;

    const auto screenPosition = event.getScreenPosition();
    createMenu().showMenuAsync (juce::PopupMenu::Options()
                                    .withTargetComponent (&editor)
                                    .withTargetScreenArea ({ screenPosition.x, screenPosition.y, 1, 1 }),
                                [safeEditor = juce::Component::SafePointer<juce::Component> (&editor), this] (int result) {
                                    if (safeEditor != nullptr && result >= kFirstZoomItem)
                                        setZoomPercent (kZoomPercents[(size_t) (result - kFirstZoomItem)]);
                                });
}
} // namespace vorlune
