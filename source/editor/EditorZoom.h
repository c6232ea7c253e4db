#pragma once

#include "session/UserSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

namespace vorlune
{
// Paints its component so that every pixel of the art covers whole device pixels.
// At a whole device scale the component paints straight through, as without a
// cache. At any other scale (150 %, or a host's 125 % times a zoom) it paints at the
// whole scale below into one image, only where the component invalidated it, and
// places that image on the device pixels by nearest neighbour: at 150 % an art pixel
// is then one or two device pixels wide, and never a blurred mix of its neighbours.
class PixelGridCache : public juce::CachedComponentImage
{
public:
    explicit PixelGridCache (juce::Component& owner);

    void paint (juce::Graphics& g) override;
    bool invalidateAll() override;
    bool invalidate (const juce::Rectangle<int>& area) override;
    void releaseResources() override;

private:
    void resizeImages (float deviceScale, int artScale);
    void copyToDevicePixels (juce::Rectangle<int> area);
    // Draws the device image's pixels under `area` (device pixels) where the clip reaches.
    void drawDevicePixels (juce::Graphics& g, juce::Rectangle<int> area) const;

    juce::Component& owner;
    float builtScale = 0.0f;
    int artScale = 1;
    juce::Image artImage, deviceImage;
    // For each device column and row, the art image's column and row under its centre.
    std::vector<int> artColumn, artRow;
    // What changed since the last paint, without overlaps (a clip must not repeat a pixel).
    juce::RectangleList<int> staleArea;

    JUCE_DECLARE_NON_COPYABLE (PixelGridCache)
};

// The component as a host would show it at `deviceScale` device pixels per pixel,
// through its cached image where it has one.
juce::Image renderAtScale (juce::Component& component, float deviceScale);

// One editor's zoom: the steps of kZoomPercents, chosen from a menu on the header's
// empty area (a right-click, or a click on the logo) or with Ctrl + plus, minus and 0
// while the editor has the keyboard focus. The zoom multiplies the host's scale, the
// editor asks its host for its size times both, and the choice is remembered for the
// user's next editor.
class EditorZoom : private juce::KeyListener,
                   private juce::MouseListener
{
public:
    EditorZoom (juce::AudioProcessorEditor& editor, UserSettings& settings);
    ~EditorZoom() override;

    // Where a click opens the menu: the right button anywhere on the editor's own
    // area inside `header`, the left button on `logo`.
    void setMenuAreas (juce::Rectangle<int> header, juce::Rectangle<int> logo);

    // The scale the host asks for; the editor's own transform is this times the zoom.
    void setHostScale (float scale);

    int getZoomPercent() const noexcept { return zoomPercent; }

    // Called when the user has chosen another step.
    std::function<void()> onZoomChange;

    // Applies a step and remembers it for the user.
    void setZoomPercent (int percent);

    juce::PopupMenu createMenu();

    // What the last read or write of the settings file said, empty when all was well.
    const juce::String& getSettingsError() const noexcept { return settingsError; }

    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;
    void mouseDown (const juce::MouseEvent& event) override;

private:
    void apply();
    void step (int direction);
    void reportSettingsError (const juce::String& error);

    juce::AudioProcessorEditor& editor;
    UserSettings& settings;
    float hostScale = 1.0f;
    int zoomPercent = kDefaultZoomPercent;
    juce::Rectangle<int> headerArea, logoArea;
    juce::String settingsError;

    JUCE_DECLARE_NON_COPYABLE (EditorZoom)
};
} // namespace vorlune
