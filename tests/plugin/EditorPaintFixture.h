#pragma once

#include "PluginProcessor.h"
#include "editor/EditorPainting.h"
#include "editor/PluginEditor.h"

#include <cmath>
#include <utility>

namespace painttest
{
inline constexpr int kEditorWidth = QelEditor::editorWidth;
inline constexpr int kEditorHeight = QelEditor::editorHeight;

// The layout that the editor's own resized() produces, taken from one editor.
inline vorlune::PaintLayout editorLayout()
{
    static const auto layout = [] {
        QelProcessor processor;
        const QelEditor editor (processor);
        return editor.getPaintLayout();
    }();
    return layout;
}

// Stands in for a host's window around an editor: sized to the editor's scaled
// bounds, it records what the editor asks to have repainted, in the window's own
// (device) pixels, and paints exactly that, as a window does.
class RecordingHost : public juce::Component
{
public:
    explicit RecordingHost (juce::Component& editorToHold) : editor (editorToHold)
    {
        setCachedComponentImage (new Recorder (*this));
        addAndMakeVisible (editor);
        setVisible (true);
        fitEditor();
    }

    ~RecordingHost() override { removeChildComponent (&editor); }

    void fitEditor()
    {
        editor.setTopLeftPosition (0, 0);
        const auto area = getLocalArea (&editor, editor.getLocalBounds());
        setSize (area.getRight(), area.getBottom());
    }

    juce::RectangleList<int> takeRepaints() { return std::exchange (repaints, {}); }

    // Paints the given area of the window into a window-sized image.
    void paintArea (juce::Image& window, const juce::RectangleList<int>& area)
    {
        juce::Graphics g (window);

        if (g.reduceClipRegion (area))
            paintEntireComponent (g, true);
    }

private:
    struct Recorder : juce::CachedComponentImage
    {
        explicit Recorder (RecordingHost& h) : host (h) {}
        void paint (juce::Graphics& g) override { host.paintEntireComponent (g, true); }
        bool invalidateAll() override { return invalidate (host.getLocalBounds()); }
        bool invalidate (const juce::Rectangle<int>& area) override
        {
            host.repaints.add (area);
            return false;
        }
        void releaseResources() override {}
        RecordingHost& host;
    };

    juce::Component& editor;
    juce::RectangleList<int> repaints;
};

// A settings file of the test's own, away from the user's.
inline juce::File temporarySettingsFile()
{
    static const juce::TemporaryFile file ("Settings.xml");
    return file.getFile();
}

// A ring filled with a sine of one period every 32 pushes, as a lively trace.
inline void fillWithSine (vorlune::ScopeRing& ring, float amplitude)
{
    for (int i = 0; i < vorlune::ScopeRing::kSize; ++i)
        ring.push (amplitude * std::sin ((float) i * juce::MathConstants<float>::twoPi / 32.0f));
}
} // namespace painttest
