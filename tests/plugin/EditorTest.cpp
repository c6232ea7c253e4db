// The editor headless: layout, bindings, section states, the hold button and the timer.

#include "FactoryPresets.h"
#include "Parameters.h"
#include "PluginProcessor.h"
#include "PixelImageHelpers.h"
#include "editor/PixelFont.h"
#include "editor/PixelLook.h"
#include "editor/PluginEditor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>

namespace
{
using Rect = juce::Rectangle<int>;

// What the host hears from the processor: gestures, values and display updates.
struct HostRecorder : juce::AudioProcessorListener
{
    // The three notifications a host can get for a parameter, kept in arrival order so a test can
    // compare a whole gesture against an expected list.
    enum class Kind { begin, value, end };

    struct Event
    {
        // The defaulted equality compares kind, index and value together, so begin and end events
        // must carry exactly 0 to match the expected lists.
        Kind kind;
        int parameter;
        float value;
        bool operator== (const Event&) const = default;
    };

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        // JUCE passes the normalised 0..1 value here, not the plain value, which is why expected
        // events use convertTo0to1 where the plain value differs.
        events.push_back ({ Kind::value, index, value });
    }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        // Gestures carry no value, so 0 is stored to keep equality with the expected events in the
        // tests.
        events.push_back ({ Kind::begin, index, 0.0f });
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        events.push_back ({ Kind::end, index, 0.0f });
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        // Only notifications flagged as a program change are counted; other change details arrive
        // here too and are ignored.
        programChangesShown += details.programChanged ? 1 : 0;
    }

    std::vector<Event> events;
    int programChangesShown = 0;
};

// Stands in for the editor's image cache to see which areas it asks to repaint.
struct RepaintRecorder : juce::CachedComponentImage
{
    // Keeps a reference to the fixture's vector, which is declared before the editor so it is
    // destroyed after the editor that owns this recorder.
    RepaintRecorder (std::vector<Rect>& recorded, Rect bounds) : areas (recorded), whole (bounds) {}
    void paint (juce::Graphics&) override {}
    // A full invalidation is logged as the whole bounds, so tests can tell it apart from small
    // areas.
    bool invalidateAll() override { areas.push_back (whole); return false; }
    bool invalidate (const Rect& area) override { areas.push_back (area); return false; }
    void releaseResources() override {}

    std::vector<Rect>& areas;
    Rect whole;
};

// Host listener indices for these parameters, resolved at compile time and used to filter the
// recorded events.
constexpr int kTapeStop = vorlune::parameterIndex ("tapeStop");
constexpr int kChorus = vorlune::parameterIndex ("chorus");
// Each tick() moves the fake clock by 50 ms, so the animation sees 0.05 s per tick; at motion 1, 3
// s is 60 ticks.
constexpr double kTickMs = 50.0;
// Components keep their opacity in 8 bits.
constexpr float kDimmedAlpha = 0.35f;
// One 8-bit step of tolerance: 0.35 stored as 89/255 is about 0.349, within 1/255 of 0.35.
constexpr float kAlphaStep = 1.0f / 255.0f;

struct EditorTest : ::testing::Test
{
    // The listener is attached after the editor is built, so whatever the editor sends while being
    // constructed is not in host.events.
    void SetUp() override
    {
        openEditor();
        processor.addListener (&host);
    }

    void TearDown() override
    {
        // The editor goes first while the listener is still attached, so gestures the editor ends
        // on destruction still reach the recorder.
        editor.reset();
        processor.removeListener (&host);
    }

    void openEditor()
    {
        editor = std::make_unique<QelEditor> (processor);
        // With the real timer stopped, only tick() advances the editor, always with the controlled
        // nowMs clock.
        editor->stopTimer(); // ticks are driven by hand
        editor->setVisible (true);
    }

    void tick()
    {
        // The first tick after SetUp passes 1050 ms, the next 1100 ms.
        nowMs += kTickMs;
        editor->tick (nowMs);
    }

    // The id must name an existing parameter; the returned pointer is dereferenced directly.
    juce::RangedAudioParameter& parameter (const juce::String& id) { return *processor.valueTreeState.getParameter (id); }

    // Reads the plain value in the parameter's own units (ms, dB, mode index), not the normalised
    // one.
    float plain (const juce::String& id) { return processor.valueTreeState.getRawParameterValue (id)->load(); }

    // As host automation does: a new value without a gesture.
    void automate (const juce::String& id, float plainValue)
    {
        auto& p = parameter (id);
        // setValueNotifyingHost sends a value notification with no begin or end around it, which
        // is how automation looks to the editor.
        p.setValueNotifyingHost (p.convertTo0to1 (plainValue));
    }

    template <typename Type>
    Type& child (std::function<bool (Type&)> matches)
    {
        // Searches only the editor's direct children and returns the first match; nested
        // components such as slider text boxes need textBox().
        for (auto* c : editor->getChildren())
            if (auto* typed = dynamic_cast<Type*> (c); typed != nullptr && matches (*typed))
                return *typed;
        // A reference cannot be returned, so the test is marked failed and then left by throwing,
        // which gtest reports.
        ADD_FAILURE() << "no such child";
        throw std::runtime_error ("missing child");
    }

    juce::Slider& slider (const juce::String& id)
    {
        return child<juce::Slider> ([&] (auto& s) { return s.getComponentID() == id; });
    }
    juce::Label& label (const juce::String& text)
    {
        return child<juce::Label> ([&] (auto& l) { return l.getText() == text; });
    }
    juce::Button& button (const juce::String& id)
    {
        return child<juce::Button> ([&] (auto& b) { return b.getComponentID() == id; });
    }
    // Text alone is ambiguous, so the radio group picks the set: the tests use 101 for the chorus
    // buttons and 102 for the crush buttons.
    juce::Button& modeButton (const juce::String& text, int radioGroup)
    {
        return child<juce::Button> ([&] (auto& b) { return b.getButtonText() == text && b.getRadioGroupId() == radioGroup; });
    }
    // Kept in child order; the tests rely on that order following the sections, index 2 being the
    // space section.
    std::vector<juce::Button*> powerButtons()
    {
        std::vector<juce::Button*> found;
        for (auto* c : editor->getChildren())
            if (c->getName() == "power")
                found.push_back (dynamic_cast<juce::Button*> (c));
        return found;
    }
    juce::Label& tempoLabel()
    {
        // The tempo label has no fixed text or ID, so it is found by its exact bounds; moving it
        // breaks this lookup.
        return child<juce::Label> ([] (auto& l) { return l.getBounds() == Rect (779, 456, 93, 20); });
    }
    juce::ComboBox& programBox()
    {
        // Both combo boxes are told apart only by item count, 40 programs against 4 harmony
        // choices.
        return child<juce::ComboBox> ([] (auto& box) { return box.getNumItems() == 40; });
    }
    juce::ComboBox& harmonyBox()
    {
        return child<juce::ComboBox> ([] (auto& box) { return box.getNumItems() == 4; });
    }
    juce::Label& textBox (juce::Slider& s)
    {
        // The slider's value box is the first Label among the slider's own children.
        for (auto* c : s.getChildren())
            if (auto* l = dynamic_cast<juce::Label*> (c))
                return *l;
        throw std::runtime_error ("no text box");
    }

    static juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> position, int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        // Builds a left-button event whose event and originator component are both c, with the
        // down position equal to the current position and the given click count.
        return { juce::Desktop::getInstance().getMainMouseSource(), position,
                 juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                 &c, &c, now, position, now, clicks, false };
    }
    static juce::Point<float> centre (juce::Component& c) { return c.getLocalBounds().getCentre().toFloat(); }

    // Mouse input as the framework delivers it, through the public component hooks.
    static void press (juce::Component& c, juce::Point<float> at) { c.mouseDown (mouseEvent (c, at)); }
    // Calling the hooks directly skips the desktop's routing, so a drag or release far outside c
    // still goes to c.
    static void drag (juce::Component& c, juce::Point<float> to) { c.mouseDrag (mouseEvent (c, to)); }
    static void release (juce::Component& c, juce::Point<float> at) { c.mouseUp (mouseEvent (c, at)); }

    static void click (juce::Component& c)
    {
        // Press and release at the same centre point, so the button sees a complete click.
        press (c, centre (c));
        release (c, centre (c));
    }

    // Keeps only one parameter's events, in their original order.
    std::vector<HostRecorder::Event> eventsFor (int index) const
    {
        std::vector<HostRecorder::Event> found;
        for (const auto& e : host.events)
            if (e.parameter == index)
                found.push_back (e);
        return found;
    }

    // Members are destroyed in reverse order: editor, then repainted, then processor, so the
    // processor outlives every editor built on it.
    QelProcessor processor;
    std::vector<Rect> repainted; // outlives the editor, whose repaints it may record
    std::unique_ptr<QelEditor> editor;
    HostRecorder host;
    // The clock starts at 1000 ms, not 0, so the first tick's time difference is the usual 50 ms.
    double nowMs = 1000.0;
};

using Event = HostRecorder::Event;
using Kind = HostRecorder::Kind;
} // namespace

TEST_F (EditorTest, LaysOutEveryChildToThePixel)
{
    // Fixed size of 900 by 706, which the shooting star test also uses for its edge checks.
    EXPECT_EQ (editor->getWidth(), 900);
    EXPECT_EQ (editor->getHeight(), 706);
    EXPECT_TRUE (editor->isOpaque());

    // Header, meter, visualiser and six sections, each with its exact expected rectangle.
    const std::pair<Rect, Rect> frames[] {
        { editor->getHeaderBounds(), { 0, 0, 900, 82 } },
        { editor->getMeterBounds(), { 716, 31, 170, 30 } },
        { editor->getVisualBounds(), { 698, 590, 172, 88 } },
        { editor->getSectionBounds (0), { 14, 88, 872, 150 } },
        { editor->getSectionBounds (1), { 14, 246, 497, 150 } },
        { editor->getSectionBounds (2), { 519, 246, 367, 150 } },
        { editor->getSectionBounds (3), { 14, 404, 488, 140 } },
        { editor->getSectionBounds (4), { 510, 404, 376, 140 } },
        { editor->getSectionBounds (5), { 14, 552, 872, 140 } },
    };
    for (const auto& [actual, expected] : frames)
        EXPECT_EQ (actual, expected);

    const std::pair<juce::Component*, Rect> controls[] {
        { &label ("MOTION"), { 644, 14, 60, 14 } },
        { &slider ("motion"), { 644, 28, 60, 50 } },
        { &programBox(), { 442, 29, 190, 33 } },
        { &button ("bypassAll"), { 328, 29, 104, 33 } },
        { &label ("HARMONY"), { 535, 277, 142, 18 } },
        { &harmonyBox(), { 535, 295, 142, 33 } },
        { &label ("HOLD CLOUD"), { 535, 338, 142, 18 } },
        { &button ("freeze"), { 535, 356, 142, 33 } },
        { &label ("MODE"), { 28, 456, 172, 20 } },
        { &label ("HOLD IT"), { 524, 446, 91, 18 } },
        { &button ("hold"), { 524, 468, 91, 58 } },
        { &button ("sync"), { 779, 482, 93, 34 } },
    };
    for (const auto& [component, expected] : controls)
        EXPECT_EQ (component->getBounds(), expected) << component->getComponentID();
    // The text box belongs to the slider, not the editor, which is why child() cannot find it.
    EXPECT_EQ (textBox (slider ("motion")).getParentComponent(), &slider ("motion"));

    // Each power button is 28 square, 10 in from its section's right edge and 5 below its top:
    // section 1 ends at 14 + 497 = 511, so x = 511 - 10 - 28 = 473 and y = 246 + 5 = 251.
    const Rect powers[] { { 848, 93, 28, 28 }, { 473, 251, 28, 28 }, { 848, 251, 28, 28 },
                          { 464, 409, 28, 28 }, { 848, 409, 28, 28 }, { 848, 557, 28, 28 } };
    const auto power = powerButtons();
    ASSERT_EQ (power.size(), 6u);
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ (power[i]->getBounds(), powers[i]) << i;

    // Chorus mode buttons are 41 wide on a 43-pixel step: 29, 72, 115, 158.
    const std::pair<const char*, int> chorusButtons[] { { "OFF", 29 }, { "I", 72 }, { "II", 115 }, { "I+II", 158 } };
    for (const auto& [text, x] : chorusButtons)
        EXPECT_EQ (modeButton (text, 101).getBounds(), Rect (x, 482, 41, 34)) << text;
    // Crush mode buttons stack on a 32-pixel step, each 28 high.
    const std::pair<const char*, int> crushButtons[] { { "DIGITAL", 588 }, { "VINTAGE", 620 }, { "CONSOLE", 652 } };
    for (const auto& [text, y] : crushButtons)
        EXPECT_EQ (modeButton (text, 102).getBounds(), Rect (28, y, 112, 28)) << text;

    // Knob rows: ids, caption y and height, slider y and height, width and each x.
    struct Row
    {
        std::vector<const char*> ids;
        int captionY, sliderY, sliderHeight, width;
        std::vector<int> xs;
    };
    // In each row the x step is the width plus 4: 28 to 149 is 117 + 4, 28 to 122 is 90 + 4;
    // tapeTime shares tapeBeats' x because only one of them shows at a time.
    const Row rows[] {
        { { "smear", "stretch", "grain", "density", "scatter", "pitch", "width" }, 120, 138, 92, 117, { 28, 149, 270, 391, 512, 633, 754 } },
        { { "wow", "flutter", "age", "haze", "blur" }, 278, 296, 92, 90, { 28, 122, 216, 310, 404 } },
        { { "reverse", "output" }, 278, 296, 92, 92, { 683, 779 } },
        { { "chorusDepth", "chorusRate", "chorusMix", "chorusWarm" }, 436, 454, 82, 68, { 204, 276, 348, 420 } },
        { { "tapeBeats", "tapeDive" }, 436, 454, 82, 76, { 619, 699 } },
        { { "tapeTime" }, 436, 454, 82, 76, { 619 } },
        { { "crushBits", "crushRate", "crushDrive", "crushWobble", "crushTone", "crushMix" }, 584, 602, 82, 86, { 148, 238, 328, 418, 508, 598 } },
    };
    for (const auto& row : rows)
        for (size_t i = 0; i < row.ids.size(); ++i)
            EXPECT_EQ (slider (row.ids[i]).getBounds(), Rect (row.xs[i], row.sliderY, row.width, row.sliderHeight)) << row.ids[i];

    // Captions sit right above their sliders, 18 high.
    for (const auto* caption : { "SMEAR", "WOW", "REVERSE", "DEPTH", "DIVE", "BITS" })
        EXPECT_EQ (label (caption).getHeight(), 18) << caption;
    // Each caption starts 18 above its slider: 138 - 18 = 120.
    EXPECT_EQ (label ("SMEAR").getBounds(), Rect (28, 120, 117, 18));
    EXPECT_EQ (label ("DIVE").getBounds(), Rect (699, 436, 76, 18));
}

TEST_F (EditorTest, GivesEveryParameterExactlyOneControl)
{
    // A multiset, so a parameter bound twice or not at all shows up as a mismatch against the
    // parameter list.
    std::multiset<juce::String> bound;
    for (auto* c : editor->getChildren())
        if (dynamic_cast<juce::Slider*> (c) != nullptr)
            bound.insert (c->getComponentID());
    // Parameters driven by buttons and combo boxes are listed by hand, since only sliders are
    // collected from the children.
    for (const auto* id : { "harmony", "freeze", "chorus", "crushMode", "tapeStop", "tapeSync", "bypass", "bypassCloud",
                            "bypassTape", "bypassSpace", "bypassChorus", "bypassStop", "bypassCrush" })
        bound.insert (id);

    std::multiset<juce::String> parameters;
    for (const auto& row : vorlune::kParameters)
        parameters.insert (juce::String (row.id.data(), row.id.size()));
    EXPECT_EQ (bound, parameters);
    EXPECT_EQ (powerButtons().size(), 6u);
    EXPECT_EQ (powerButtons()[0]->getTooltip(), "Turn this section on or off");

    // Every child is drawn from an image of its own.
    for (auto* c : editor->getChildren())
        EXPECT_NE (c->getCachedComponentImage(), nullptr);
}

TEST_F (EditorTest, EveryKnobTextBoxIsBuiltByThePixelLook)
{
    int boxes = 0;
    for (auto* c : editor->getChildren())
    {
        if (auto* s = dynamic_cast<juce::Slider*> (c))
        {
            auto& box = textBox (*s);
            // The look sets ink text and a fully transparent outline on each slider's box.
            EXPECT_EQ (box.findColour (juce::Label::textColourId), Palette::ink) << s->getComponentID();
            EXPECT_EQ (box.findColour (juce::Label::outlineColourId), juce::Colour (0x00000000)) << s->getComponentID();
            ++boxes;
        }
    }
    // 28 sliders, one text box each.
    EXPECT_EQ (boxes, 28);
    EXPECT_EQ (textBox (slider ("motion")).getWidth(), 60);
}

// While the user types a value, the box keeps the panel's colours and the pixel font.
TEST_F (EditorTest, TypingIntoAKnobLooksLikeTheRestOfTheEditor)
{
    auto& box = textBox (slider ("grain"));
    // Opens the inline editor; its text is the slider's current value text.
    box.showEditor();
    auto* typing = box.getCurrentTextEditor();
    ASSERT_NE (typing, nullptr);
    const auto text = typing->getText();
    ASSERT_TRUE (text.isNotEmpty());

    const auto picture = pixeltest::renderComponent (*typing);
    // Some pixels must be the expected fill colour and none pure black.
    EXPECT_GT (pixeltest::countPixels (picture, juce::Colour (0xff151339)), 0);
    EXPECT_EQ (pixeltest::countPixels (picture, juce::Colours::black), 0);

    // Exactly the pixel font's cells of the text, in ink.
    auto glyphs = pixeltest::blankImage (picture.getWidth(), picture.getHeight());
    {
        juce::Graphics g (glyphs);
        drawPixelText (g, text, 0.0f, 0.0f, 2.0f, Palette::ink);
    }
    EXPECT_EQ (pixeltest::countPixels (picture, Palette::ink), pixeltest::countPixels (glyphs, Palette::ink));
    // Passing true discards the typed edit so the value stays as it was.
    box.hideEditor (true);
}

TEST_F (EditorTest, TypedValuesAreReadWithOrWithoutTheirUnit)
{
    struct Case
    {
        const char* id;
        const char* typed;
        float expected;
    };
    // Units are optional: a bare 80 for motion means 80%, "off" means 0 and 150% is clamped to 1.
    const Case cases[] {
        { "grain", "220 ms", 220.0f }, { "grain", "300ms", 300.0f }, { "grain", "123", 123.0f },
        { "output", "-3.5 dB", -3.5f }, { "output", "2dB", 2.0f },
        { "motion", "25%", 0.25f }, { "motion", "80", 0.8f }, { "motion", "off", 0.0f }, { "motion", "150%", 1.0f },
    };
    for (const auto& c : cases)
    {
        // Synchronous notification so the parameter holds the new value before the check.
        textBox (slider (c.id)).setText (c.typed, juce::sendNotificationSync);
        EXPECT_NEAR (plain (c.id), c.expected, 1.0e-3f) << c.id << " '" << c.typed << "'";
    }
    // After the last case the box shows the clamped value, 100%, not what was typed.
    EXPECT_EQ (textBox (slider ("motion")).getText(), "100%");
}

TEST_F (EditorTest, DoubleClickReturnsAKnobToItsDefault)
{
    for (const auto* id : { "grain", "output", "motion", "tapeBeats" })
    {
        auto& s = slider (id);
        // Moving to the minimum first ensures the double-click has a change to undo, which the
        // assertion checks.
        s.setValue (s.getMinimum(), juce::sendNotificationSync);
        ASSERT_NE (parameter (id).getValue(), parameter (id).getDefaultValue()) << id;
        s.mouseDoubleClick (mouseEvent (s, centre (s), 2));
        EXPECT_FLOAT_EQ (parameter (id).getValue(), parameter (id).getDefaultValue()) << id;
    }
}

TEST_F (EditorTest, HoldIsOneGestureFromPressToRelease)
{
    auto& hold = button ("hold");
    // One gesture from press to release: begin, on, off, end, with the on and off values recorded
    // normalised.
    const std::vector<Event> expected { { Kind::begin, kTapeStop, 0.0f }, { Kind::value, kTapeStop, 1.0f },
                                        { Kind::value, kTapeStop, 0.0f }, { Kind::end, kTapeStop, 0.0f } };

    press (hold, centre (hold));
    EXPECT_EQ (plain ("tapeStop"), 1.0f);
    // While still pressed, a tick must show the button lit.
    tick();
    EXPECT_TRUE (hold.getToggleState());
    release (hold, centre (hold));
    EXPECT_EQ (plain ("tapeStop"), 0.0f);
    EXPECT_EQ (eventsFor (kTapeStop), expected);

    // Released after the pointer left the button: the hold ends all the same.
    host.events.clear();
    press (hold, centre (hold));
    // Dragged well outside the button before release; the hold must still end with the same four
    // events.
    drag (hold, { -300.0f, 400.0f });
    release (hold, { -300.0f, 400.0f });
    EXPECT_EQ (plain ("tapeStop"), 0.0f);
    EXPECT_EQ (eventsFor (kTapeStop), expected);
    tick();
    // After the next tick the button shows released.
    EXPECT_FALSE (hold.getToggleState());
}

TEST_F (EditorTest, ClosingWhileHeldEndsTheHoldAndItsGesture)
{
    auto& hold = button ("hold");
    press (hold, centre (hold));
    // Destroying the editor mid-hold must set the stop back to 0 and close the gesture; the
    // listener is still attached.
    editor.reset();
    EXPECT_EQ (plain ("tapeStop"), 0.0f);
    const std::vector<Event> expected { { Kind::begin, kTapeStop, 0.0f }, { Kind::value, kTapeStop, 1.0f },
                                        { Kind::value, kTapeStop, 0.0f }, { Kind::end, kTapeStop, 0.0f } };
    EXPECT_EQ (eventsFor (kTapeStop), expected);
}

TEST_F (EditorTest, LeavesATapeStopThatAutomationTurnedOnAlone)
{
    automate ("tapeStop", 1.0f);
    // Cleared so only what the editor writes is checked.
    host.events.clear();

    // A press and release while automation holds the stop write nothing, nor does closing.
    auto& hold = button ("hold");
    press (hold, centre (hold));
    release (hold, centre (hold));
    editor.reset();

    // The automated value stays at 1 and the editor sends nothing for it.
    EXPECT_EQ (plain ("tapeStop"), 1.0f);
    EXPECT_TRUE (eventsFor (kTapeStop).empty());
}

TEST_F (EditorTest, AnEditorOpenedDuringATapeStopShowsItHeld)
{
    editor.reset();
    // The stop is turned on while no editor exists, so the new editor must learn of it from the
    // parameter.
    automate ("tapeStop", 1.0f);
    openEditor();
    tick();
    EXPECT_TRUE (button ("hold").getToggleState());
}

TEST_F (EditorTest, ClosingDuringAKnobDragEndsItsGesture)
{
    constexpr int grain = vorlune::parameterIndex ("grain");
    auto& s = slider ("grain");
    press (s, centre (s));
    // Dragged 30 pixels up so the slider has begun a gesture and changed the value.
    drag (s, centre (s).translated (0.0f, -30.0f));
    editor.reset();

    const auto events = eventsFor (grain);
    ASSERT_GE (events.size(), 2u);
    EXPECT_EQ (events.front().kind, Kind::begin);
    EXPECT_EQ (events.back().kind, Kind::end);
    // Closing must end the gesture exactly once, not once for the drag and again for destruction.
    EXPECT_EQ (std::count_if (events.begin(), events.end(), [] (auto& e) { return e.kind == Kind::end; }), 1);
}

TEST_F (EditorTest, ModeButtonClicksAreCompleteGestures)
{
    auto& two = modeButton ("II", 101);
    click (two);
    // Expected values are normalised, so the plain choice 2 is converted first.
    const auto normalisedTwo = parameter ("chorus").convertTo0to1 (2.0f);
    const std::vector<Event> once { { Kind::begin, kChorus, 0.0f }, { Kind::value, kChorus, normalisedTwo }, { Kind::end, kChorus, 0.0f } };
    EXPECT_EQ (eventsFor (kChorus), once);
    EXPECT_EQ (plain ("chorus"), 2.0f);

    // Clicking the selected button writes the same choice again and changes no other button.
    host.events.clear();
    // Clicking the selected button repeats the same three events and keeps it on rather than
    // toggling it off.
    click (two);
    EXPECT_EQ (eventsFor (kChorus), once);
    EXPECT_TRUE (two.getToggleState());
    for (const auto* other : { "OFF", "I", "I+II" })
        EXPECT_FALSE (modeButton (other, 101).getToggleState()) << other;

    click (modeButton ("CONSOLE", 102));
    // CONSOLE is the third crush button, so its choice is 2.
    EXPECT_EQ (plain ("crushMode"), 2.0f);
}

TEST_F (EditorTest, ModeButtonsFollowAutomationWithinOneTickAndWriteNothingBack)
{
    // A first tick sets the editor's starting point; the automation after it must show on the next
    // tick.
    tick();
    automate ("chorus", 2.0f);
    automate ("crushMode", 1.0f);
    host.events.clear();
    tick();
    EXPECT_TRUE (modeButton ("II", 101).getToggleState());
    EXPECT_FALSE (modeButton ("OFF", 101).getToggleState());
    EXPECT_TRUE (modeButton ("VINTAGE", 102).getToggleState());
    EXPECT_FALSE (modeButton ("DIGITAL", 102).getToggleState());
    // Following automation writes nothing back to the host.
    EXPECT_TRUE (host.events.empty());
}

TEST_F (EditorTest, ProgramBoxGroupsProgramsUnderTheirHeadings)
{
    std::vector<juce::String> entries;
    // Walks the root menu with headings kept: headings become "#NAME", programs "id name".
    for (juce::PopupMenu::MenuItemIterator it (*programBox().getRootMenu()); it.next();)
    {
        const auto& item = it.getItem();
        entries.push_back (item.isSectionHeader ? "#" + item.text : juce::String (item.itemID) + " " + item.text);
    }
    // 42 entries: 40 programs and 2 headings.
    ASSERT_EQ (entries.size(), 42u);
    EXPECT_EQ (entries.front(), "#CHILL");
    EXPECT_EQ (entries[1], "1 " + processor.getProgramName (0));

    int headings = 0;
    // Starts past the first heading; program counts only program entries, so each later heading
    // must fall where isWeirdProgram changes between program - 1 and program.
    for (int i = 1, program = 0; i < (int) entries.size(); ++i)
    {
        if (entries[(size_t) i].startsWith ("#"))
        {
            ++headings;
            EXPECT_EQ (entries[(size_t) i], vorlune::isWeirdProgram (program) ? "#WEIRD" : "#CHILL");
            EXPECT_NE (vorlune::isWeirdProgram (program), vorlune::isWeirdProgram (program - 1));
            continue;
        }
        EXPECT_EQ (entries[(size_t) i], juce::String (program + 1) + " " + processor.getProgramName (program));
        ++program;
    }
    EXPECT_EQ (headings, 1);
    // Item ids are the program index plus 1, because JUCE treats id 0 as no selection.
    EXPECT_EQ (programBox().getSelectedId(), processor.getCurrentProgram() + 1);
}

TEST_F (EditorTest, AProgramChoiceSurvivesATickBeforeItArrives)
{
    // Edits the current program so the tick below must not move the box back to it.
    automate ("grain", 400.0f); // the user's edit of the current program
    auto& box = programBox();

    // The user picks program 12; the box shows it at once, the change arrives a message later.
    box.setSelectedId (13, juce::dontSendNotification);
    // The tick comes between the choice and its arrival and must not reset the box to the
    // processor's program 0.
    tick();
    EXPECT_EQ (box.getSelectedId(), 13);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    // Called by hand since the selection was made without notification.
    box.onChange();
    EXPECT_EQ (processor.getCurrentProgram(), 12);
    // The change is announced to the host exactly once.
    EXPECT_EQ (host.programChangesShown, 1);
}

TEST_F (EditorTest, AHostProgramChangeMovesTheSelectionWithinOneTick)
{
    processor.setCurrentProgram (25);
    // Reset so only notifications the editor would cause are counted.
    host.programChangesShown = 0;
    tick();
    EXPECT_EQ (programBox().getSelectedId(), 26);
    EXPECT_EQ (processor.getCurrentProgram(), 25);
    // Following the host moves the selection but writes no program back.
    EXPECT_EQ (host.programChangesShown, 0);
}

TEST_F (EditorTest, BypassAllDimsEverySectionAndTheOutputOnly)
{
    auto& bypassAll = button ("bypassAll");
    // The bypassAll button drives the global "bypass" parameter.
    click (bypassAll);
    ASSERT_EQ (plain ("bypass"), 1.0f);
    tick();

    // Controls from each section plus the output and its caption, all expected at the dimmed
    // alpha.
    for (auto* dimmed : std::initializer_list<juce::Component*> {
             &slider ("smear"), &label ("SMEAR"), &slider ("blur"), &slider ("reverse"), &harmonyBox(), &button ("freeze"),
             &label ("HOLD CLOUD"), &modeButton ("I", 101), &label ("MODE"), &slider ("chorusWarm"), &button ("hold"),
             &button ("sync"), &slider ("tapeDive"), &slider ("tapeTime"), &modeButton ("VINTAGE", 102),
             &slider ("crushMix"), &slider ("output"), &label ("OUTPUT") })
        EXPECT_NEAR (dimmed->getAlpha(), kDimmedAlpha, kAlphaStep) << dimmed->getComponentID();

    // The header's bypass button, program box and motion control stay at full alpha, as do all
    // power buttons.
    for (auto* full : std::initializer_list<juce::Component*> { &bypassAll, &programBox(), &slider ("motion"), &label ("MOTION") })
        EXPECT_FLOAT_EQ (full->getAlpha(), 1.0f) << full->getComponentID();
    for (auto* power : powerButtons())
        EXPECT_FLOAT_EQ (power->getAlpha(), 1.0f);
    // With global bypass each section reports bypassed, though no section's own bypass parameter
    // changed.
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE (editor->isSectionBypassed (i));

    // Off again: only the bitcrusher, off by default, stays dimmed.
    click (bypassAll);
    tick();
    EXPECT_FLOAT_EQ (slider ("smear").getAlpha(), 1.0f);
    EXPECT_FLOAT_EQ (slider ("output").getAlpha(), 1.0f);
    EXPECT_NEAR (slider ("crushMix").getAlpha(), kDimmedAlpha, kAlphaStep);
}

TEST_F (EditorTest, AnEditorOpenedDuringBypassAllShowsEverySectionDimmed)
{
    editor.reset();
    // Program 8 runs the bitcrusher, so its controls can only be dimmed here by the global bypass.
    processor.setCurrentProgram (8); // runs the bitcrusher
    automate ("bypass", 1.0f);
    // No tick is run: the new editor must show the dimming on its own.
    openEditor();
    for (const auto* id : { "smear", "crushMix", "crushBits", "output" })
        EXPECT_NEAR (slider (id).getAlpha(), kDimmedAlpha, kAlphaStep) << id;
    EXPECT_NEAR (modeButton ("DIGITAL", 102).getAlpha(), kDimmedAlpha, kAlphaStep);
}

TEST_F (EditorTest, SpaceOffDimsItsControlsButNotTheOutputBesideThem)
{
    // Power button 2 belongs to the space section and drives bypassSpace.
    click (*powerButtons()[2]);
    ASSERT_EQ (plain ("bypassSpace"), 1.0f);
    tick();
    for (auto* dimmed : std::initializer_list<juce::Component*> { &slider ("reverse"), &harmonyBox(), &button ("freeze"), &label ("HARMONY") })
        EXPECT_NEAR (dimmed->getAlpha(), kDimmedAlpha, kAlphaStep);
    // The output knob sits in the space section's row but belongs to no section, so it stays
    // bright.
    EXPECT_FLOAT_EQ (slider ("output").getAlpha(), 1.0f);
    EXPECT_FLOAT_EQ (slider ("smear").getAlpha(), 1.0f);
    EXPECT_TRUE (editor->isSectionBypassed (2));
    EXPECT_FALSE (editor->isSectionBypassed (0));
}

TEST_F (EditorTest, BypassAllDimsTheOutputEvenWhenEverySectionIsAlreadyOff)
{
    // All six section bypasses on, yet the output stays bright: only the global bypass dims it.
    for (const auto* id : { "bypassCloud", "bypassTape", "bypassSpace", "bypassChorus", "bypassStop", "bypassCrush" })
        automate (id, 1.0f);
    tick();
    EXPECT_FLOAT_EQ (slider ("output").getAlpha(), 1.0f);

    automate ("bypass", 1.0f);
    tick();
    EXPECT_NEAR (slider ("output").getAlpha(), kDimmedAlpha, kAlphaStep);

    automate ("bypass", 0.0f);
    tick();
    EXPECT_FLOAT_EQ (slider ("output").getAlpha(), 1.0f);
    EXPECT_FLOAT_EQ (label ("OUTPUT").getAlpha(), 1.0f);
}

TEST_F (EditorTest, SyncSwapsTheTimeKnobsAtOnce)
{
    auto& sync = button ("sync");
    ASSERT_TRUE (sync.getToggleState()); // synced by default
    EXPECT_TRUE (slider ("tapeBeats").isVisible());
    EXPECT_FALSE (slider ("tapeTime").isVisible());
    EXPECT_EQ (tempoLabel().getText(), "120 BPM");

    // Visibility and tempo text change at the click, with no tick needed.
    click (sync);
    EXPECT_EQ (plain ("tapeSync"), 0.0f);
    EXPECT_FALSE (slider ("tapeBeats").isVisible());
    EXPECT_TRUE (slider ("tapeTime").isVisible());
    EXPECT_EQ (tempoLabel().getText(), "FREE TIME");

    click (sync);
    EXPECT_TRUE (slider ("tapeBeats").isVisible());
    EXPECT_FALSE (slider ("tapeTime").isVisible());
    EXPECT_EQ (tempoLabel().getText(), "120 BPM");
}

TEST_F (EditorTest, TempoLabelFollowsTheHostTempo)
{
    // The processor keeps any tempo above 1, an infinite one too; the label stays readable.
    const std::pair<float, const char*> steps[] { { 120.04f, "120 BPM" }, { 121.0f, "121 BPM" }, { 98.5f, "98.5 BPM" },
                                                  { 5000.0f, "999 BPM" }, { std::numeric_limits<float>::infinity(), "--- BPM" },
                                                  { 140.0f, "140 BPM" } };
    for (const auto& [tempo, text] : steps)
    {
        // Written straight to the processor; the next tick reads it into the label.
        processor.hostTempo = tempo;
        tick();
        EXPECT_EQ (tempoLabel().getText(), text) << tempo;
    }
}

TEST_F (EditorTest, ATickAfterAStallAdvancesTheAnimationByATenthOfASecond)
{
    automate ("motion", 0.5f);
    tick();
    const auto before = editor->getMotionPhase();
    // A 2000 ms stall counts as 0.1 s: phase grows by 2 × motion × dt = 2 × 0.5 × 0.1 = 0.1.
    nowMs += 2000.0;
    editor->tick (nowMs);
    EXPECT_NEAR (editor->getMotionPhase() - before, 2.0 * 0.5 * 0.1, 1.0e-6);

    // A clock that steps back counts as no time.
    editor->tick (nowMs - 500.0);
    EXPECT_NEAR (editor->getMotionPhase() - before, 0.1, 1.0e-6);
}

TEST_F (EditorTest, MeterRisesAtOnceAndFallsByATenthPerTick)
{
    // The levels fit a scale linear in decibels from 0.001 (-60 dB) to 1 (0 dB): 0.01 is -40 dB,
    // giving (-40 + 60) / 60 = 1/3; beyond the ends it is clamped.
    const std::pair<float, float> targets[] { { 0.0001f, 0.0f }, { 0.001f, 0.0f }, { 0.01f, 1.0f / 3.0f }, { 1.0f, 1.0f }, { 2.0f, 1.0f } };
    for (const auto& [peak, level] : targets)
    {
        // A fresh editor per case so the previous level's decay does not mix in.
        editor.reset();
        openEditor();
        processor.peakLevel = peak;
        tick();
        EXPECT_NEAR (editor->getMeterLevel(), level, 1.0e-5f) << peak;
    }

    processor.peakLevel = 0.0f;
    // From the level 1 left by peak 2, each silent tick multiplies by 0.9: 0.9, 0.81, 0.729.
    for (const auto level : { 0.9f, 0.81f, 0.729f })
    {
        tick();
        EXPECT_NEAR (editor->getMeterLevel(), level, 1.0e-5f);
    }
}

// A tick repaints only what changed: the sky's squares that moved or twinkled, the
// meter segments that lit or went out, the scope columns that moved. With motion off
// and no signal, nothing.
TEST_F (EditorTest, MotionOffStopsTheSkyAndATickRepaintsOnlyWhatChanged)
{
    // Sky squares are repainted gathered by 32-pixel tiles, on the 4-pixel cell grid.
    const auto isSkySquare = [] (Rect r) {
        // Aligned to the 4-pixel grid and no larger than one 32-pixel tile.
        return r.getX() % 4 == 0 && r.getY() % 4 == 0 && r.getWidth() % 4 == 0 && r.getHeight() % 4 == 0
            && r.getWidth() <= 32 && r.getHeight() <= 32;
    };
    automate ("motion", 1.0f);
    tick();
    // Run until a shooting star is on its way.
    for (int i = 0; i < 80 && ! editor->getShootingStar().active; ++i)
        tick();
    ASSERT_TRUE (editor->getShootingStar().active);
    const auto star = editor->getShootingStar();

    automate ("motion", 0.0f);
    // Installed just before the first still tick; the editor owns the recorder, and repainted
    // outlives the editor.
    editor->setCachedComponentImage (new RepaintRecorder (repainted, editor->getLocalBounds()));
    repainted.clear();
    tick();
    EXPECT_FALSE (editor->getShootingStar().active);
    ASSERT_FALSE (repainted.empty()) << "the first still tick clears the star and settles the twinkle";
    EXPECT_TRUE (std::all_of (repainted.begin(), repainted.end(), isSkySquare));
    // The star's cell on the 4-pixel grid: x 613.7 floors to 612.
    const Rect head ((int) std::floor (star.x / 4) * 4, (int) std::floor (star.y / 4) * 4, 4, 4);
    EXPECT_TRUE (std::any_of (repainted.begin(), repainted.end(), [&] (Rect r) { return r.contains (head); })) << "the star's head is cleared";

    const auto phase = editor->getMotionPhase();
    const auto countdown = editor->getShootingStar().countdown;
    // Three still ticks with no signal must repaint nothing and freeze the phase and the
    // countdown.
    for (int i = 0; i < 3; ++i)
    {
        repainted.clear();
        tick();
        EXPECT_TRUE (repainted.empty()) << "nothing moves, so nothing is repainted";
    }
    EXPECT_EQ (editor->getMotionPhase(), phase);
    EXPECT_EQ (editor->getShootingStar().countdown, countdown);

    // A signal lights meter segments and moves the scope trace: only those are repainted.
    for (int i = 0; i < vorlune::ScopeRing::kSize; ++i)
        processor.scope.push (0.5f * std::sin ((float) i * 0.4f));
    processor.peakLevel = 0.5f;
    repainted.clear();
    tick();
    // Exactly two areas: meter segments first, then the scope columns.
    ASSERT_EQ (repainted.size(), 2u);
    EXPECT_TRUE (editor->getMeterBounds().contains (repainted[0]));
    // The meter change starts 82 pixels into the meter, at x = 716 + 82 = 798.
    EXPECT_EQ (repainted[0].getX(), editor->getMeterBounds().getX() + 82);
    EXPECT_TRUE (editor->getVisualBounds().contains (repainted[1]));
    EXPECT_EQ (repainted[1].getHeight(), editor->getVisualBounds().getHeight());

    // Motion back on: the animation goes on from where it stopped, square by square.
    automate ("motion", 0.5f);
    repainted.clear();
    tick();
    // One tick at motion 0.5 adds 2 × 0.5 × 0.05 = 0.05 to the phase, while the countdown falls by
    // 0.5 × 0.05 = 0.025.
    EXPECT_NEAR (editor->getMotionPhase(), phase + 0.05, 1.0e-6);
    EXPECT_NEAR (editor->getShootingStar().countdown, countdown - 0.025f, 1.0e-5f);
    // Restarting the sky repaints many tiles, alongside the meter and scope.
    EXPECT_GT (repainted.size(), 20u);
    EXPECT_TRUE (std::all_of (repainted.begin(), repainted.end(), [&] (Rect r) {
        return isSkySquare (r) || editor->getMeterBounds().contains (r) || editor->getVisualBounds().contains (r);
    }));
}

// A host that sends NaN for motion must not leave the animation stuck for good.
TEST_F (EditorTest, ANonFiniteMotionCountsAsStill)
{
    automate ("motion", 0.5f);
    tick();
    const auto phase = editor->getMotionPhase();
    // The NaN is written straight to the parameter, skipping convertTo0to1.
    parameter ("motion").setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
    tick();
    EXPECT_EQ (editor->getMotionPhase(), phase);

    automate ("motion", 0.5f);
    tick();
    // Once motion is finite again the phase moves on by the usual 0.05.
    EXPECT_NEAR (editor->getMotionPhase(), phase + 0.05, 1.0e-6);
}

TEST_F (EditorTest, ShootingStarsStartInTheUpperRightAndLeaveAtTheEdges)
{
    automate ("motion", 1.0f);
    tick();
    // The first star comes after 3 motion-scaled seconds: 60 ticks of 0.05 s at motion 1.
    int ticks = 0;
    while (ticks < 100 && ! editor->getShootingStar().active)
    {
        tick();
        ++ticks;
    }
    EXPECT_NEAR (ticks, 60, 1);
    const auto star = editor->getShootingStar();
    ASSERT_TRUE (star.active);
    // Starts between 315 and 855 across the 900-pixel width, 10 to 130 down, moving left and down.
    EXPECT_GE (star.x, 0.35f * 900.0f);
    EXPECT_LT (star.x, 0.95f * 900.0f);
    EXPECT_GE (star.y, 10.0f);
    EXPECT_LT (star.y, 130.0f);
    EXPECT_LE (star.vx, -260.0f);
    EXPECT_GE (star.vy, 110.0f);
    // The countdown is set again for the next star, at least 5 s ahead.
    EXPECT_GE (star.countdown, 5.0f);

    // It moves by 2 m v dt; while it flies the countdown rests.
    tick();
    const auto moved = editor->getShootingStar();
    EXPECT_NEAR (moved.x, star.x + 2.0f * star.vx * 0.05f, 1.0e-3f);
    EXPECT_NEAR (moved.y, star.y + 2.0f * star.vy * 0.05f, 1.0e-3f);
    EXPECT_EQ (moved.countdown, star.countdown);

    for (int i = 0; i < 100 && editor->getShootingStar().active; ++i)
        tick();
    const auto gone = editor->getShootingStar();
    EXPECT_FALSE (gone.active);
    // A star ends once past x = -80 or below 80% of the height, 0.8 × 706 = 564.8.
    EXPECT_TRUE (gone.x < -80.0f || gone.y > 0.8f * 706.0f);
}
