// The built bundle's editor, opened through JUCE's VST3 hosting in a real (virtual)
// X display, as a DAW shows it. Runs on a display of its own (run-with-own-display.sh).
// Every step waits for what it should lead to, however long a busy machine takes.

#include "../MessagePump.h"
#include "PluginHost.h"

#include <gtest/gtest.h>

#include "FakeInput.h"
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>


namespace
{
// A bare virtual display has no window manager, so the window-manager atoms that
// JUCE's windows read and write do not exist; create them before any window is
// made, as a window manager would. The connection stays open: the server forgets
// its atoms when its last client leaves.
struct WindowManagerAtoms
{
    WindowManagerAtoms() : display (XOpenDisplay (nullptr))
    {
        if (display == nullptr)
            return;
        for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                                  "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO",
                                  "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_ALLOWED_ACTIONS", "_MOTIF_WM_HINTS" })
            XInternAtom (display, name, False);
        XSync (display, False);
    }
    ~WindowManagerAtoms()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }
    Display* display;
};

const WindowManagerAtoms windowManagerAtoms;

// The plug-in reads its preset folder once, from the environment if set, so the folder
// is chosen before any instance exists; the user's own presets are never touched.
const juce::File presetFolder = []
{
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("vorlune-hosted-presets", "");
    setenv ("VORLUNE_PRESET_FOLDER", folder.getFullPathName().toRawUTF8(), 1);
    return folder;
}();

constexpr double kSampleRate = 48000.0;
constexpr int kBlockSamples = 256;

using vorlune::test::FakePointer;
using vorlune::test::pumpMessagesUntil;

struct HostedEditor : ::testing::Test
{
    virtual juce::File bundle() const { return vorlune::builtBundle(); }

    void SetUp() override
    {
        const auto error = host.load (bundle(), kSampleRate, kBlockSamples);
        ASSERT_TRUE (error.isEmpty()) << error;
        plugin = host.instance();
        plugin->prepareToPlay (kSampleRate, kBlockSamples);
    }

    void TearDown() override
    {
        if (plugin != nullptr)
            plugin->releaseResources();
    }

    // Opens the editor in a window on the display, the way a host shows it.
    std::unique_ptr<juce::AudioProcessorEditor> openEditor()
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        if (editor != nullptr)
        {
            editor->setTopLeftPosition (0, 0);
            editor->addToDesktop (0);
            editor->setVisible (true);
        }
        return editor;
    }

    // Opens the editor and waits until the server shows the plug-in's view inside it.
    std::unique_ptr<juce::AudioProcessorEditor> openShownEditor (const FakePointer& pointer)
    {
        auto editor = openEditor();
        if (editor != nullptr)
        {
            const auto corner = editor->getScreenBounds().getBottomRight() - juce::Point<int> (1, 1);
            EXPECT_TRUE (pumpMessagesUntil ([&] { return pointer.showsAChildWindowAt (*editor, corner); }))
                << "the plug-in's view is not shown";
        }
        return editor;
    }

    // A click on the editor gives it the keyboard; keys sent before the server moves the
    // focus would go elsewhere.
    static void clickForTheKeyboard (FakePointer& pointer, const juce::Component& editor, juce::Point<int> inEditor)
    {
        pointer.click (editor.getScreenPosition() + inEditor);
        EXPECT_TRUE (pumpMessagesUntil ([&] { return pointer.sendsKeysTo (editor); })) << "the click gave the editor no keyboard";
    }

    // Waits until the host holds the value; the caller's check then shows what it holds.
    void waitForValue (const juce::String& id, float value)
    {
        pumpMessagesUntil ([&] { return std::abs (*host.plainValue (id) - value) <= kValueTolerance; });
    }

    static constexpr float kValueTolerance = 1.0e-6f;

    vorlune::PluginHost host;
    juce::AudioPluginInstance* plugin = nullptr;
};

} // namespace

TEST_F (HostedEditor, OpensAndClosesFiftyTimesWhileAudioAndAutomationRun)
{
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };

    // The host's audio thread: automates every parameter and processes a block, over and over.
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, kBlockSamples);
        juce::MidiBuffer midi;
        juce::Random random (7);
        const auto& parameters = plugin->getParameters();
        while (running)
        {
            for (auto* parameter : parameters)
                parameter->setValue (random.nextFloat());
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < kBlockSamples; ++i)
                    buffer.setSample (c, i, random.nextFloat() - 0.5f);
            plugin->processBlock (buffer, midi);
            ++blocks;
        }
    });

    for (int i = 0; i < 50; ++i)
    {
        auto editor = openEditor();
        ASSERT_NE (editor, nullptr);
        vorlune::test::pumpMessages (20 + (i % 4) * 20);
        editor.reset();
        vorlune::test::pumpMessages (5);
    }

    running = false;
    audio.join();
    EXPECT_GT (blocks.load(), 50);
}

TEST_F (HostedEditor, AClickOnTheEditorDrivesItsParameter)
{
    FakePointer pointer;
    if (! pointer.isAvailable())
        GTEST_SKIP() << "no X display with the test extension";

    host.setPlainValue ("chorus", 0.0f);
    auto editor = openShownEditor (pointer);
    ASSERT_NE (editor, nullptr);
    ASSERT_EQ (editor->getWidth(), 900);
    ASSERT_EQ (editor->getHeight(), 706);

    // The chorus "II" button sits at (115, 482), 41 x 34, in the editor.
    pointer.click (editor->getScreenPosition() + juce::Point<int> (135, 499));
    waitForValue ("chorus", 2.0f);
    EXPECT_NEAR (*host.plainValue ("chorus"), 2.0f, kValueTolerance);

    // Dragging the smear knob up turns it up.
    const auto before = *host.plainValue ("smear");
    pointer.dragUp (editor->getScreenPosition() + juce::Point<int> (28 + 58, 138 + 40), 40, 10);
    pumpMessagesUntil ([&] { return *host.plainValue ("smear") > before + 0.01f; });
    EXPECT_GT (*host.plainValue ("smear"), before + 0.01f);
}

// The LV2 in its host: the editor's BYPASS button switches "Bypass All" on, and it stays on
// and gives the dry input while the host processes.
struct HostedLv2Editor : HostedEditor
{
    juce::File bundle() const override { return vorlune::builtLv2Bundle(); }

    static constexpr int kLv2HoverMilliseconds = 500;
};

TEST_F (HostedLv2Editor, TheBypassButtonSwitchesBypassAllOnForGood)
{
    FakePointer pointer;
    if (! pointer.isAvailable())
        GTEST_SKIP() << "no X display with the test extension";

    juce::AudioBuffer<float> block (2, kBlockSamples), input (2, kBlockSamples);
    juce::MidiBuffer midi;
    int blockIndex = 0;
    // Processes blocks of a sine; returns whether the last one gave the dry input exactly.
    const auto process = [&] (int blocks)
    {
        bool dry = false;
        for (int b = 0; b < blocks; ++b, ++blockIndex)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < kBlockSamples; ++i)
                    input.setSample (c, i, 0.5f * std::sin (static_cast<float> (blockIndex * kBlockSamples + i) * (c == 0 ? 0.03f : 0.05f)));
            block.makeCopyOf (input, true);
            plugin->processBlock (block, midi);
            dry = true;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < kBlockSamples; ++i)
                    dry = dry && juce::exactlyEqual (block.getSample (c, i), input.getSample (c, i));
            vorlune::test::pumpMessages (1);
        }
        return dry;
    };

    auto editor = openShownEditor (pointer);
    ASSERT_NE (editor, nullptr);
    EXPECT_FALSE (process (20));
    ASSERT_EQ (*host.plainValue ("bypass"), 0.0f);

    // The BYPASS button sits at (328, 30), 104 x 33, in the editor. An LV2 editor takes
    // its input only when its host calls it, 60 times a second, and a press it takes
    // together with the pointer's arrival is lost, so the pointer rests there for a good
    // number of those calls first. The LV2's host hears of the change while it processes.
    const auto bypassButton = editor->getScreenPosition() + juce::Point<int> (380, 46);
    pointer.moveTo (bypassButton);
    vorlune::test::pumpMessages (kLv2HoverMilliseconds);
    pointer.click (bypassButton);
    pumpMessagesUntil ([&] { process (1); return juce::exactlyEqual (*host.plainValue ("bypass"), 1.0f); });
    ASSERT_EQ (*host.plainValue ("bypass"), 1.0f);

    // Long enough for the fade to arrive at the dry input exactly.
    EXPECT_TRUE (process (150));
    EXPECT_EQ (*host.plainValue ("bypass"), 1.0f);
}

// Zooming with the keyboard makes the plug-in ask its host for a new size, and the
// host's editor window takes it; the zoom also makes the next editor open zoomed.
TEST_F (HostedEditor, ZoomingWithTheKeyboardResizesTheHostsWindow)
{
    FakePointer pointer;
    if (! pointer.isAvailable())
        GTEST_SKIP() << "no X display with the test extension";

    auto editor = openShownEditor (pointer);
    ASSERT_NE (editor, nullptr);
    ASSERT_EQ (editor->getWidth(), 900);
    const auto hasSize = [] (const juce::Component& component, int width, int height)
    {
        return [shown = &component, width, height] { return shown->getWidth() == width && shown->getHeight() == height; };
    };

    // A click on the header's empty area gives the editor the keyboard focus.
    clickForTheKeyboard (pointer, *editor, { 300, 8 });

    const struct { KeySym key; int width, height; } steps[] {
        { XK_KP_Add, 1350, 1059 }, { XK_KP_Add, 1800, 1412 }, { XK_KP_Subtract, 1350, 1059 },
    };

    for (const auto& step : steps)
    {
        pointer.key (step.key, false, true);
        pumpMessagesUntil (hasSize (*editor, step.width, step.height));
        EXPECT_EQ (editor->getWidth(), step.width);
        EXPECT_EQ (editor->getHeight(), step.height);
    }

    editor.reset();
    auto next = openShownEditor (pointer);
    ASSERT_NE (next, nullptr);
    pumpMessagesUntil (hasSize (*next, 1350, 1059));
    EXPECT_EQ (next->getWidth(), 1350) << "a new editor opens at the last zoom";

    clickForTheKeyboard (pointer, *next, { 450, 12 });
    pointer.key (XK_0, false, true);
    pumpMessagesUntil (hasSize (*next, 900, 706));
    EXPECT_EQ (next->getWidth(), 900);
    EXPECT_EQ (next->getHeight(), 706);
}

// Ardour with its keyboard grab on keeps the system's focus on its own window, so nothing
// in the plug-in holds the focus, and passes the keys on to the plug-in's window.
TEST_F (HostedEditor, KeysTheHostPassesOnReachTheEditorWithNothingFocused)
{
    FakePointer pointer;
    if (! pointer.isAvailable())
        GTEST_SKIP() << "no X display with the test extension";

    auto editor = openShownEditor (pointer);
    ASSERT_NE (editor, nullptr);
    clickForTheKeyboard (pointer, *editor, { 300, 8 });
    const auto header = editor->getScreenPosition() + juce::Point<int> (300, 8);

    const struct { KeySym key; int width; } steps[] { { XK_KP_Add, 1350 }, { XK_0, 900 } };
    for (const auto& step : steps)
    {
        pointer.handKeyOn (*editor, header, step.key, true);
        pumpMessagesUntil ([&] { return editor->getWidth() == step.width; });
        EXPECT_EQ (editor->getWidth(), step.width);
    }
}

namespace
{
// The program menu's background, which nothing else in the editor paints.
constexpr unsigned long kMenuColour = 0x100e30;
// A row or column of the screen belongs to the menu when this many of its pixels have
// the menu's colour: more than the sky's stars could give, less than any row of text leaves.
constexpr int kMenuRunPixels = 100;

// Where the program menu shows on the whole screen, from the screen's pixels; empty when
// it shows nowhere. Also counts the menu's pixels inside that area.
std::pair<juce::Rectangle<int>, int> menuOnScreen()
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return {};
    const auto root = DefaultRootWindow (display);
    XWindowAttributes attributes {};
    XGetWindowAttributes (display, root, &attributes);
    XImage* image = XGetImage (display, root, 0, 0, (unsigned) attributes.width, (unsigned) attributes.height, AllPlanes, ZPixmap);
    std::vector<int> inRow ((size_t) attributes.height), inColumn ((size_t) attributes.width);
    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x)
            if ((XGetPixel (image, x, y) & 0xffffff) == kMenuColour)
            {
                ++inRow[(size_t) y];
                ++inColumn[(size_t) x];
            }

    const auto span = [] (const std::vector<int>& counts) {
        const auto full = [] (int count) { return count >= kMenuRunPixels; };
        const auto first = std::find_if (counts.begin(), counts.end(), full);
        const auto last = std::find_if (counts.rbegin(), counts.rend(), full);
        return first == counts.end() ? juce::Range<int>() : juce::Range<int> ((int) (first - counts.begin()), (int) (counts.rend() - last));
    };
    const auto rows = span (inRow), columns = span (inColumn);
    const juce::Rectangle<int> menu (columns.getStart(), rows.getStart(), columns.getLength(), rows.getLength());
    int pixels = 0;
    for (int y = menu.getY(); y < menu.getBottom(); ++y)
        for (int x = menu.getX(); x < menu.getRight(); ++x)
            pixels += (XGetPixel (image, x, y) & 0xffffff) == kMenuColour ? 1 : 0;
    XDestroyImage (image);
    XCloseDisplay (display);
    return { menu, pixels };
}

} // namespace

// A musician's round: save the sound from the program menu under a name, move a knob and
// take it back with Ctrl+Z, load the preset from the menu, close the editor and reopen it.
TEST_F (HostedEditor, SaveUndoLoadAndReopenThroughTheProgramMenu)
{
    FakePointer pointer;
    if (! pointer.isAvailable())
        GTEST_SKIP() << "no X display with the test extension";
    presetFolder.deleteRecursively();

    host.setPlainValue ("smear", 0.25f);
    auto editor = openShownEditor (pointer);
    ASSERT_NE (editor, nullptr);
    const auto at = [&] (int x, int y) { return editor->getScreenPosition() + juce::Point<int> (x, y); };
    const auto programBox = at (442 + 95, 29 + 16);
    // What the menu starts, it starts once it has closed, so the keys after it wait for
    // the messages its closing posted.
    const auto withProgramMenu = [&] (KeySym arrow, int steps)
    {
        pointer.click (programBox);
        ASSERT_TRUE (pumpMessagesUntil ([] { return ! menuOnScreen().first.isEmpty(); })) << "no menu";
        pointer.keys (arrow, steps);
        pointer.key (XK_Return);
        ASSERT_TRUE (pumpMessagesUntil ([] { return menuOnScreen().first.isEmpty(); })) << "the menu stays";
        vorlune::test::pumpPendingMessages();
    };

    // From the bottom of the menu: Copy B to A, Copy A to B, Compare, Show Presets Folder,
    // then Save Preset (undo, redo, rename and delete have nothing to act on yet).
    withProgramMenu (XK_Up, 5);
    pointer.type ("Hosted Pad");
    pointer.key (XK_Return);
    const auto saved = presetFolder.getChildFile ("Hosted Pad.vorlune");
    pumpMessagesUntil ([&] { return saved.existsAsFile(); });
    ASSERT_TRUE (saved.existsAsFile()) << "saved from the menu";
    EXPECT_TRUE (saved.loadFileAsString().contains ("<PARAM id=\"smear\" value=\"0.25\"/>"));

    // A drag of the smear knob, taken back with Ctrl+Z.
    pointer.dragUp (at (28 + 58, 138 + 40), 40, 10);
    pumpMessagesUntil ([&] { return *host.plainValue ("smear") > 0.26f; });
    ASSERT_GT (*host.plainValue ("smear"), 0.26f);
    pointer.key (XK_z, false, true);
    waitForValue ("smear", 0.25f);
    EXPECT_NEAR (*host.plainValue ("smear"), 0.25f, kValueTolerance);

    // Automation moves it elsewhere; the preset, the first entry after the 40 programs, brings it back.
    host.setPlainValue ("smear", 0.7f);
    withProgramMenu (XK_Down, 41);
    waitForValue ("smear", 0.25f);
    EXPECT_NEAR (*host.plainValue ("smear"), 0.25f, kValueTolerance);

    // The history lives in the plug-in, not in its editor.
    editor.reset();
    editor = openShownEditor (pointer);
    ASSERT_NE (editor, nullptr);
    clickForTheKeyboard (pointer, *editor, { 60, 40 });
    pointer.key (XK_z, false, true);
    waitForValue ("smear", 0.7f);
    EXPECT_NEAR (*host.plainValue ("smear"), 0.7f, kValueTolerance) << "the load undone after reopening";
    pointer.key (XK_y, false, true);
    waitForValue ("smear", 0.25f);
    EXPECT_NEAR (*host.plainValue ("smear"), 0.25f, kValueTolerance);

    // The host keeps the plug-in's own state in base64 inside an XML of its own.
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    const auto hostXml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (hostXml, nullptr);
    juce::MemoryBlock component;
    if (const auto* part = hostXml->getChildByName ("IComponent"))
        component.fromBase64Encoding (part->getAllSubText());
    const std::string stateBytes (static_cast<const char*> (component.getData()), component.getSize());
    EXPECT_NE (stateBytes.find ("source=\"preset\" preset=\"Hosted%20Pad\""), std::string::npos) << "the project remembers the preset";
    editor.reset();
    presetFolder.deleteRecursively();
}


// The program box's menu opens inside the editor in the editor's colours, in columns, no
// taller than the editor, at 100 % and zoomed.
TEST_F (HostedEditor, TheProgramMenuIsDrawnInTheEditorsLookInsideIt)
{
    FakePointer pointer;
    if (! pointer.isAvailable())
        GTEST_SKIP() << "no X display with the test extension";

    auto editor = openShownEditor (pointer);
    ASSERT_NE (editor, nullptr);
    clickForTheKeyboard (pointer, *editor, { 300, 8 });

    const struct { int percent; KeySym zoomKey; } zooms[] { { 100, XK_0 }, { 150, XK_KP_Add } };
    for (const auto& zoom : zooms)
    {
        SCOPED_TRACE (zoom.percent);
        pointer.key (zoom.zoomKey, false, true);
        const auto scale = (float) zoom.percent / 100.0f;
        ASSERT_TRUE (pumpMessagesUntil ([&] { return editor->getWidth() == juce::roundToInt (900 * scale); }));
        ASSERT_TRUE (pumpMessagesUntil ([] { return menuOnScreen().first.isEmpty(); })) << "the editor alone shows no menu";

        const auto programBox = (juce::Point<float> (442 + 95, 29 + 16) * scale).roundToInt();
        pointer.click (editor->getScreenPosition() + programBox);
        // Shown once two looks at the screen agree.
        std::pair<juce::Rectangle<int>, int> menu;
        ASSERT_TRUE (pumpMessagesUntil ([&] {
            const auto previous = menu;
            menu = menuOnScreen();
            return ! menu.first.isEmpty() && menu == previous;
        })) << "the menu does not show in the editor's colours";

        const auto editorOnScreen = editor->getScreenBounds();
        EXPECT_TRUE (editorOnScreen.contains (menu.first)) << menu.first.toString() << " is not inside " << editorOnScreen.toString();
        EXPECT_LE (menu.first.getHeight(), editorOnScreen.getHeight());
        EXPECT_GT (menu.first.getWidth(), menu.first.getHeight()) << "the menu stands in columns";
        EXPECT_GT (menu.second, menu.first.getWidth() * menu.first.getHeight() / 2) << "mostly the menu's own colour";

        pointer.key (XK_Escape);
        EXPECT_TRUE (pumpMessagesUntil ([] { return menuOnScreen().first.isEmpty(); })) << "the menu leaves nothing behind";
    }

    pointer.key (XK_0, false, true);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return editor->getWidth() == 900; }));
}
