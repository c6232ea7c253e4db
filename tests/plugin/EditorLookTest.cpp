// The finished look through the editor itself: its switches reach the painted
// panels and scope, and a host scale of 2 paints the same colours, only sharper.

#include "EditorPaintFixture.h"
#include "PixelImageHelpers.h"
#include "editor/PixelFont.h"
#include "editor/PixelLook.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace
{
const juce::Colour kGold { 0xffffd66b };
const juce::Colour kScopeFrameFill { 0xff05040f };
const char* const kTitles[] { "CLOUD", "TAPE", "SPACE", "CHORUS", "TAPE STOP", "BITCRUSH" };
const char* const kBypassIds[] { "bypassCloud", "bypassTape", "bypassSpace", "bypassChorus", "bypassStop", "bypassCrush" };

class EditorLookTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A still sky, so that two paints differ only by what the switches change,
        // and every section on (the default program leaves the bitcrusher off).
        set ("motion", 0.0f);
        set ("bypassCrush", 0.0f);
        editor = std::make_unique<QelEditor> (processor);
        editor->stopTimer();
        tick();
    }

    void set (const juce::String& id, float plainValue)
    {
        auto* parameter = processor.valueTreeState.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    void tick() { editor->tick (nowMs += QelEditor::timerPeriodMs); }

    // The editor's own painting, without its child controls.
    juce::Image paintEditor()
    {
        auto image = pixeltest::blankImage (editor->getWidth(), editor->getHeight());
        juce::Graphics g (image);
        editor->paint (g);
        return image;
    }

    // The whole editor with its controls, as the snapshot tool draws it.
    juce::Image snapshot (int scale)
    {
        auto image = pixeltest::blankImage (editor->getWidth() * scale, editor->getHeight() * scale);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale ((float) scale));
        editor->paintEntireComponent (g, true);
        return image;
    }

    QelProcessor processor;
    std::unique_ptr<QelEditor> editor;
    double nowMs = 1000.0;
};

juce::Rectangle<int> differingBounds (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    juce::Rectangle<int> bounds;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                bounds = bounds.getUnion ({ x, y, 1, 1 });

    return bounds;
}

// The row of a panel that holds its plus mark, title and subtitle.
juce::Rectangle<int> textRow (juce::Rectangle<int> panel)
{
    return { panel.getX() + 14, panel.getY() + 9, panel.getWidth() - 14, 16 };
}

// Whether the subtitle place right of the title shows pink text (the "OFF").
bool showsPinkSubtitle (const juce::Image& image, juce::Rectangle<int> panel, const char* title)
{
    const auto left = panel.getX() + 28 + (int) pixelTextWidth (title, 2) + 14;
    const auto band = image.getClippedImage ({ left, panel.getY() + 9, (int) pixelTextWidth ("OFF", 2), 14 });
    return ! pixeltest::boundsWhere (band, [] (juce::Colour c) { return c.getRed() > c.getGreen() + 60; }).isEmpty();
}

int countInside (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    return pixeltest::countPixels (image.getClippedImage (area), colour);
}
} // namespace

TEST_F (EditorLookTest, OneSectionOffChangesOnlyThatPanelsMarkTitleAndSubtitle)
{
    const auto on = paintEditor();
    const auto scope = editor->getVisualBounds();
    ASSERT_GT (countInside (on, scope, Palette::cyan), 0);

    for (int k = 0; k < QelEditor::numSections; ++k)
    {
        SCOPED_TRACE (kTitles[k]);
        set (kBypassIds[k], 1.0f);
        tick();
        const auto image = paintEditor();
        const auto panel = editor->getSectionBounds (k);

        // Outside the scope, only the text row of this one panel changes.
        auto changed = differingBounds (on, image, { 0, 0, scope.getX(), on.getHeight() });
        changed = changed.getUnion (differingBounds (on, image, { scope.getRight(), 0, on.getWidth() - scope.getRight(), on.getHeight() }));
        changed = changed.getUnion (differingBounds (on, image, { scope.getX(), 0, scope.getWidth(), scope.getY() }));
        changed = changed.getUnion (differingBounds (on, image, { scope.getX(), scope.getBottom(), scope.getWidth(), on.getHeight() - scope.getBottom() }));
        EXPECT_FALSE (changed.isEmpty());
        EXPECT_TRUE (textRow (panel).contains (changed)) << changed.toString();

        EXPECT_EQ (countInside (image, panel, kGold), 0);
        EXPECT_TRUE (showsPinkSubtitle (image, panel, kTitles[k]));

        // The scope dims with the bitcrusher alone.
        EXPECT_EQ (differingBounds (on, image, scope).isEmpty(), k != vorlune::kBitcrusherSection);

        set (kBypassIds[k], 0.0f);
        tick();
        EXPECT_TRUE (differingBounds (on, paintEditor(), on.getBounds()).isEmpty()) << "switching it back restores the look";
    }
}

TEST_F (EditorLookTest, BypassAllShowsEveryPanelOffAndTheDimmedScope)
{
    const auto on = paintEditor();
    set ("bypass", 1.0f);
    tick();
    const auto off = paintEditor();

    for (int k = 0; k < QelEditor::numSections; ++k)
    {
        SCOPED_TRACE (kTitles[k]);
        const auto panel = editor->getSectionBounds (k);
        EXPECT_GT (countInside (on, panel, kGold), 0);
        EXPECT_EQ (countInside (off, panel, kGold), 0);
        EXPECT_FALSE (showsPinkSubtitle (on, panel, kTitles[k]));
        EXPECT_TRUE (showsPinkSubtitle (off, panel, kTitles[k]));
    }

    // "CRUSH OFF" is centred over a trace that is no longer cyan.
    const auto scope = editor->getVisualBounds();
    EXPECT_GT (countInside (on, scope, Palette::cyan), 0);
    EXPECT_EQ (countInside (off, scope, Palette::cyan), 0);
    const auto textWidth = (int) pixelTextWidth ("CRUSH OFF", 2);
    const juce::Rectangle<int> text (scope.getCentreX() - textWidth / 2, scope.getCentreY() - 7, textWidth, 14);
    const auto letterColour = kScopeFrameFill.overlaidWith (Palette::inkDim.withAlpha ((juce::uint8) 178));
    const auto isLetter = [letterColour] (juce::Colour c) {
        return std::abs (c.getRed() - letterColour.getRed()) <= 2 && std::abs (c.getGreen() - letterColour.getGreen()) <= 2
               && std::abs (c.getBlue() - letterColour.getBlue()) <= 2;
    };
    const auto lettering = pixeltest::boundsWhere (off.getClippedImage (scope), isLetter) + scope.getPosition();
    EXPECT_TRUE (text.contains (lettering)) << lettering.toString();
    EXPECT_GT (lettering.getWidth(), textWidth * 3 / 4);
}

// At a host scale of 2 the scene, its panels and every control are drawn at
// device resolution: a colour that the 1x picture lacks would be a blend of two
// neighbours, that is blur. The logo is drawn from its own artwork at each scale.
TEST_F (EditorLookTest, SnapshotAtTwiceTheScaleAddsNoColours)
{
    set ("motion", 0.5f);
    tick();
    const auto one = snapshot (1);
    const auto two = snapshot (2);
    const auto logoLeft = (int) (pixelTextWidth ("VORLUNE", 4) + 24 + pixelTextWidth ("BY", 2) + 4);
    const juce::Rectangle<int> logo (logoLeft, 22, 56, 48);

    std::set<juce::uint32> colours;
    for (int y = 0; y < one.getHeight(); ++y)
        for (int x = 0; x < one.getWidth(); ++x)
            colours.insert (one.getPixelAt (x, y).getARGB());

    juce::Rectangle<int> added;
    int addedCount = 0;

    for (int y = 0; y < two.getHeight(); ++y)
        for (int x = 0; x < two.getWidth(); ++x)
            if (! logo.contains (x / 2, y / 2) && colours.count (two.getPixelAt (x, y).getARGB()) == 0)
            {
                added = added.getUnion ({ x / 2, y / 2, 1, 1 });
                ++addedCount;
            }

    EXPECT_EQ (addedCount, 0) << "first to last at 1x: " << added.toString();
}
