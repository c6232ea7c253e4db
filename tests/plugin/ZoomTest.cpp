// The editor's zoom: the user's settings file, the steps and keys, the size the host
// is asked for, and pictures that stay crisp at every offered scale.

#include "EditorPaintFixture.h"
#include "PixelImageHelpers.h"
#include "session/UserSettings.h"
#include "editor/EditorZoom.h"

#include <gtest/gtest.h>

namespace
{
using vorlune::UserSettings;

struct SettingsFolder : ::testing::Test
{
    juce::File file (const juce::String& name = "Settings.xml") const { return folder.getFile().getChildFile (name); }

    juce::TemporaryFile folder;

    void SetUp() override { ASSERT_TRUE (folder.getFile().createDirectory()); }
    void TearDown() override { folder.getFile().deleteRecursively(); }
};

TEST_F (SettingsFolder, ReadsTheZoomAndExplainsWhatItCannotRead)
{
    struct Case
    {
        const char* name;
        const char* content; // nullptr: no file at all
        int zoom;
        const char* error; // empty: none
    };
    const Case cases[] {
        { "missing file", nullptr, 100, "" },
        { "a step", R"(<VorluneSettings zoom="200"/>)", 200, "" },
        { "between steps", R"(<VorluneSettings zoom="260"/>)", 300, "" },
        { "no zoom yet", R"(<VorluneSettings other="1"/>)", 100, "" },
        { "not XML", "zoom=200", 150, "is not XML" },
        { "another file", R"(<Other zoom="200"/>)", 150, "is not a Vorlune settings file" },
        { "not a number", R"(<VorluneSettings zoom="big"/>)", 150, "the zoom 'big' is not a whole percentage" },
        { "a runaway number", R"(<VorluneSettings zoom="99999999999"/>)", 150, "is not a whole percentage" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto path = file (juce::String (c.name).replaceCharacter (' ', '-'));

        if (c.content != nullptr)
        {
            ASSERT_TRUE (path.replaceWithText (c.content));
        }

        UserSettings settings (path);
        ASSERT_TRUE (settings.setZoomPercent (150).isEmpty() || c.content != nullptr);
        path.deleteFile();

        if (c.content != nullptr)
        {
            ASSERT_TRUE (path.replaceWithText (c.content));
        }

        const auto error = settings.reload();
        EXPECT_EQ (settings.getZoomPercent(), c.content == nullptr ? 100 : c.zoom);

        if (juce::String (c.error).isEmpty())
        {
            EXPECT_EQ (error, "");
        }
        else
        {
            EXPECT_TRUE (error.startsWith (path.getFullPathName() + ": ")) << error;
            EXPECT_TRUE (error.contains (c.error)) << error;
        }
    }
}

TEST_F (SettingsFolder, AFolderInPlaceOfTheFileIsRefusedWithoutHanging)
{
    ASSERT_TRUE (file().createDirectory());
    UserSettings settings (file());
    EXPECT_FALSE (settings.reload().isEmpty());
    EXPECT_FALSE (settings.setZoomPercent (200).isEmpty());
    EXPECT_TRUE (file().isDirectory());
}

TEST_F (SettingsFolder, WritesTheZoomForTheNextReaderAndKeepsTheRest)
{
    const auto path = folder.getFile().getChildFile ("new/folder/Settings.xml");
    UserSettings first (path);
    EXPECT_EQ (first.setZoomPercent (300), "");

    UserSettings second (path);
    EXPECT_EQ (second.reload(), "");
    EXPECT_EQ (second.getZoomPercent(), 300);

    ASSERT_TRUE (path.replaceWithText (R"(<VorluneSettings zoom="150" future="kept"/>)"));
    EXPECT_EQ (second.setZoomPercent (200), "");
    const auto xml = juce::parseXML (path);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("zoom"), 200);
    EXPECT_EQ (xml->getStringAttribute ("future"), "kept");
    EXPECT_EQ (path.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "no temporary left";
}

TEST_F (SettingsFolder, AFileThatIsNotOursIsNotWrittenOver)
{
    ASSERT_TRUE (file().replaceWithText ("my notes, not XML"));
    UserSettings settings (file());
    const auto error = settings.setZoomPercent (200);
    EXPECT_TRUE (error.contains ("is not XML")) << error;
    EXPECT_EQ (file().loadFileAsString(), "my notes, not XML");
    EXPECT_EQ (settings.getZoomPercent(), 200) << "the editor still zooms";
}

// An editor of its own processor, with the settings in the test's folder.
struct ZoomedEditor : SettingsFolder
{
    void SetUp() override
    {
        SettingsFolder::SetUp();
        processor = std::make_unique<QelProcessor> (file());
        editor = std::make_unique<QelEditor> (*processor);
        editor->stopTimer();
    }

    void TearDown() override
    {
        editor.reset();
        processor.reset();
        SettingsFolder::TearDown();
    }

    bool press (int keyCode, juce::ModifierKeys modifiers = juce::ModifierKeys::commandModifier, juce::juce_wchar character = 0)
    {
        return editor->getZoom().keyPressed (juce::KeyPress (keyCode, modifiers, character), editor.get());
    }

    float editorScale() const { return editor->getTransform().mat00; }

    std::unique_ptr<QelProcessor> processor;
    std::unique_ptr<QelEditor> editor;
};

TEST_F (ZoomedEditor, CtrlPlusMinusAndZeroStepThroughTheZooms)
{
    EXPECT_TRUE (editor->getWantsKeyboardFocus());
    EXPECT_EQ (editor->getZoom().getZoomPercent(), 100);
    EXPECT_TRUE (editor->getTransform().isIdentity()) << "at 100 % the editor is untouched";

    const int plus = '+', minus = '-';
    const std::pair<int, int> steps[] {
        { plus, 150 }, { '=', 200 }, { juce::KeyPress::numberPadAdd, 300 }, { plus, 300 },
        { minus, 200 }, { juce::KeyPress::numberPadSubtract, 150 }, { '0', 100 }, { minus, 100 },
    };

    for (const auto& [key, zoom] : steps)
    {
        EXPECT_TRUE (press (key));
        EXPECT_EQ (editor->getZoom().getZoomPercent(), zoom) << key;
        EXPECT_FLOAT_EQ (editorScale(), (float) zoom / 100.0f);
        EXPECT_EQ (editor->getWidth(), 900) << "the layout keeps its pixels";
    }

    EXPECT_FALSE (press (plus, {}, '+')) << "a plus without Ctrl is typed, not a zoom";
    EXPECT_EQ (editor->getZoom().getZoomPercent(), 100);
}

TEST_F (ZoomedEditor, TheZoomMultipliesTheHostScaleAndTheHostSeesTheSize)
{
    painttest::RecordingHost host (*editor);
    editor->setScaleFactor (1.25f);
    editor->getZoom().setZoomPercent (200);
    host.fitEditor();
    EXPECT_FLOAT_EQ (editorScale(), 2.5f);
    EXPECT_EQ (host.getWidth(), 2250);
    EXPECT_EQ (host.getHeight(), 1765);

    editor->setScaleFactor (1.0f);
    host.fitEditor();
    EXPECT_EQ (host.getWidth(), 1800);
    EXPECT_EQ (host.getHeight(), 1412);
}

TEST_F (ZoomedEditor, ANewEditorOpensAtTheLastZoomWhichIsNotPartOfTheState)
{
    juce::MemoryBlock before;
    processor->getStateInformation (before);
    editor->getZoom().setZoomPercent (300);
    juce::MemoryBlock after;
    processor->getStateInformation (after);
    EXPECT_EQ (before, after);

    // Another instance of the plug-in, as a host opens it next.
    QelProcessor another (file());
    QelEditor next (another);
    EXPECT_EQ (next.getZoom().getZoomPercent(), 300);
    EXPECT_FLOAT_EQ (next.getTransform().mat00, 3.0f);
}

// The ticked step also names the host's own scale, which multiplies it.
TEST_F (ZoomedEditor, TheMenuOffersEveryStepWithTheCurrentOneTicked)
{
    const auto times = juce::String::fromUTF8 ("\xc3\x97");
    const struct { float hostScale; int zoom; const char* ticked; } cases[] {
        { 1.0f, 150, "150 %" },
        { 1.5f, 100, "100 % (* 1.5 host)" },
        { 1.25f, 200, "200 % (* 1.25 host)" },
    };

    for (const auto& c : cases)
    {
        editor->setScaleFactor (c.hostScale);
        editor->getZoom().setZoomPercent (c.zoom);
        const auto menu = editor->getZoom().createMenu();
        std::vector<std::pair<juce::String, bool>> items;

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (! it.getItem().isSectionHeader)
                items.emplace_back (it.getItem().text, it.getItem().isTicked);

        std::vector<std::pair<juce::String, bool>> expected;
        for (const auto percent : { 100, 150, 200, 300 })
            expected.emplace_back (percent == c.zoom ? juce::String (c.ticked).replace ("*", times) : juce::String (percent) + " %",
                                   percent == c.zoom);
        EXPECT_EQ (items, expected) << c.hostScale;
    }
}

TEST_F (ZoomedEditor, TheMenuSaysWhyTheZoomCannotBeSaved)
{
    ASSERT_TRUE (file().replaceWithText ("not ours"));
    editor->getZoom().setZoomPercent (200);
    EXPECT_TRUE (editor->getZoom().getSettingsError().contains ("is not XML"));
    const auto menu = editor->getZoom().createMenu();
    bool shown = false;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        shown = shown || (it.getItem().text == editor->getZoom().getSettingsError() && ! it.getItem().isEnabled);

    EXPECT_TRUE (shown);
}

// Every pixel of the picture at scale s has the colour of the pixel under its centre
// in the picture at scale 1: at 1.5 and 2.5 the art's pixels are whole runs of device
// pixels, never mixed. Art drawn at 2 or 3 has a few translucent edges, and its last
// column, that the framework renders up to two steps of 255 away from 1x, which no
// eye sees and a blur would exceed by far. Only the logo, drawn from its own artwork at each whole scale for a
// finer picture, may differ from its 1x pixels.
TEST_F (ZoomedEditor, EveryScaleShowsTheArtInWholeUniformBlocks)
{
    painttest::fillWithSine (processor->scope, 0.5f);
    processor->peakLevel = 0.4f;
    auto nowMs = 1000.0;
    editor->tick (nowMs += 50.0);
    const auto one = vorlune::renderAtScale (*editor, 1.0f);
    const auto logo = vorlune::logoArea (editor->getPaintLayout(), vorlune::loadLogo()).getSmallestIntegerContainer();
    const juce::Image::BitmapData reference (one, juce::Image::BitmapData::readOnly);

    const auto near = [] (juce::Colour a, juce::Colour b, int tolerance) {
        return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
            && std::abs (a.getBlue() - b.getBlue()) <= tolerance && a.getAlpha() == b.getAlpha();
    };

    for (const auto scale : { 1.0f, 1.5f, 2.0f, 2.5f, 3.0f })
    {
        SCOPED_TRACE (scale);
        const auto picture = vorlune::renderAtScale (*editor, scale);
        ASSERT_EQ (picture.getWidth(), juce::roundToInt (900 * scale));
        ASSERT_EQ (picture.getHeight(), juce::roundToInt (706 * scale));

        const auto artAtTwoOrMore = scale >= 2.0f;
        const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::readOnly);
        int differing = 0;

        for (int y = 0; y < picture.getHeight(); ++y)
        {
            const auto artY = std::min (705, (int) ((y + 0.5) / scale));

            for (int x = 0; x < picture.getWidth(); ++x)
            {
                const auto artX = std::min (899, (int) ((x + 0.5) / scale));

                if (! (artAtTwoOrMore && logo.contains (artX, artY))
                    && ! near (pixels.getPixelColour (x, y), reference.getPixelColour (artX, artY), artAtTwoOrMore ? 2 : 0))
                    ++differing;
            }
        }

        EXPECT_EQ (differing, 0);
    }
}
} // namespace

// At 150 % (and at any scale that is not whole) the editor paints through its own cache, at 100,
// 200 and 300 % straight through. With the meter, the scope and the sky moving (a shooting star on
// its way too), the areas each tick asks to have repainted, painted as a host's window paints them,
// leave the window as a whole paint of the same moment shows it. So do a paint of those areas
// together with another one the host wants (another part of its window was invalidated too) and an
// area the host paints without the editor having asked, as when the window is uncovered.
TEST_F (ZoomedEditor, PaintingOnlyWhatTicksRepaintShowsTheWholePictureAtEveryZoom)
{
    const struct { int zoom; float hostScale; float motion; } cases[] {
        { 100, 1.0f, 1.0f }, { 150, 1.0f, 1.0f }, { 150, 1.0f, 0.0f }, { 200, 1.0f, 1.0f },
        { 300, 1.0f, 1.0f }, { 100, 1.25f, 1.0f }, { 150, 1.25f, 1.0f },
    };
    // The first shooting star comes after 3 motion-scaled seconds: 60 ticks at motion 1.
    constexpr int ticks = 70, tickWithMore = 30;
    const juce::Rectangle<int> alsoAsked { 700, 40, 90, 300 }, uncovered { 101, 203, 517, 311 };
    auto* motion = processor->valueTreeState.getParameter ("motion");
    auto nowMs = 1000.0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.zoom) + " % at host scale " + juce::String (c.hostScale) + ", motion " + juce::String (c.motion));
        motion->setValueNotifyingHost (motion->convertTo0to1 (c.motion));
        // A new editor for each case, so that each has its first shooting star on its way.
        editor = std::make_unique<QelEditor> (*processor);
        editor->stopTimer();
        editor->setScaleFactor (c.hostScale);
        editor->getZoom().setZoomPercent (c.zoom);
        painttest::RecordingHost host (*editor);
        const auto windowImage = [&host] {
            return juce::Image (juce::Image::RGB, host.getWidth(), host.getHeight(), true, juce::SoftwareImageType());
        };
        auto window = windowImage();
        host.paintArea (window, host.getLocalBounds());
        host.takeRepaints();
        bool starSeen = false;

        for (int tick = 0; tick < ticks; ++tick)
        {
            for (int i = 0; i < 300; ++i)
                processor->scope.push (0.4f * std::sin ((float) tick * 2.0f + (float) i * 0.2f));
            processor->peakLevel.store (0.1f + 0.01f * (float) tick);
            editor->tick (nowMs += QelEditor::timerPeriodMs);
            starSeen = starSeen || editor->getShootingStar().active;
            auto repaints = host.takeRepaints();
            ASSERT_FALSE (repaints.isEmpty()) << "the meter and the scope moved";

            if (tick == tickWithMore)
                repaints.add (alsoAsked);

            host.paintArea (window, repaints);
        }

        EXPECT_EQ (starSeen, c.motion > 0.0f);
        window.clear (uncovered);
        host.paintArea (window, uncovered);

        editor->repaint();
        host.takeRepaints();
        auto whole = windowImage();
        host.paintArea (whole, host.getLocalBounds());

        const juce::Image::BitmapData painted (window, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData expected (whole, juce::Image::BitmapData::readOnly);
        int differing = 0;
        for (int y = 0; y < whole.getHeight(); ++y)
            for (int x = 0; x < whole.getWidth(); ++x)
                if (painted.getPixelColour (x, y) != expected.getPixelColour (x, y))
                    ++differing;
        EXPECT_EQ (differing, 0);
    }
}
