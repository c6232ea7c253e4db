/*
 * Builds one component that shows each styled control kind in several states, paints it off
 * screen, enlarges it and saves it as a PNG for a person to look at. Each add* step called from
 * the constructor appends a titled section rectangle, creates its controls in per-kind deques
 * through the shared add helper, and records a small caption under each control. paint draws only
 * the section panels, the captions and the raw text samples; the child controls paint themselves
 * with the PixelLook the gallery installs. The test renders the component, scales it up by kZoom
 * and checks the written file by reading it back.
 */
#include "editor/PixelButtons.h"
#include "editor/PixelFont.h"
#include "PixelImageHelpers.h"
#include "editor/PixelLook.h"

#include <gtest/gtest.h>

#include <deque>

// Renders every control kind in each of its states into one image, enlarged
// three times, for a person to look at: build/look-gallery.png.
namespace
{
constexpr int kGalleryWidth = 820;
constexpr int kGalleryHeight = 660;
constexpr int kZoom = 3;

// A caption drawn in the gallery's own paint, at a fixed position in gallery coordinates rather
// than inside any child.
struct Note
{
    juce::String text;
    juce::Point<int> position;
};

class Gallery : public juce::Component
{
public:
    Gallery()
    {
        setSize (kGalleryWidth, kGalleryHeight);
        // Children added later have no look of their own, so they find this one through their
        // parent.
        setLookAndFeel (&look);
        addTexts();
        addKnobs();
        addBoxesAndLabels();
        addPowerButtons();
        addTextButtons();
    }

    // `look` is a member, so it is destroyed before the Component base; clearing the base's
    // reference first keeps it from pointing at a destroyed look.
    ~Gallery() override { setLookAndFeel (nullptr); }

    void paint (juce::Graphics& g) override
    {
        // Children are painted after this, so section panels always sit underneath the controls
        // laid over them.
        g.fillAll (Palette::midnight);

        for (const auto& [area, title] : sections)
        {
            drawPixelPanel (g, area, Palette::midnight.brighter (0.3f), Palette::lavender.withAlpha ((juce::uint8) 217),
                            juce::Colour (0xff2b2870));
            // The title band is the section inset by 12 and 6 and cut to 16 pixels high, drawn at
            // pixel size 2 with a shadow.
            drawPixelTextIn (g, title, area.toFloat().reduced (12, 6).withHeight (16), 2, Palette::ink,
                             juce::Justification::topLeft, true);
        }

        for (const auto& note : notes)
            drawPixelText (g, note.text, (float) note.position.x, (float) note.position.y, 1, Palette::violet);

        for (const auto& sample : texts)
            drawPixelTextIn (g, sample.text, sample.area, sample.pixelSize, sample.colour, juce::Justification::topLeft, sample.shadow);
    }

private:
    // Text drawn straight with the pixel font functions, without a control, so the font can be
    // seen at several sizes, colours and alphas.
    struct TextSample
    {
        juce::String text;
        juce::Rectangle<float> area;
        float pixelSize;
        juce::Colour colour;
        bool shadow;
    };

    // std::deque keeps the addresses of existing elements when emplace_back adds more, which
    // matters because each control is registered with addAndMakeVisible and returned by reference;
    // a vector could move them.
    template <typename ComponentType>
    ComponentType& add (std::deque<ComponentType>& list, juce::Rectangle<int> bounds, const juce::String& note)
    {
        auto& component = list.emplace_back();
        component.setBounds (bounds);
        addAndMakeVisible (component);
        // The caption sits 4 pixels under the control; a knob at y 152 and 92 high gets its
        // caption at y 248.
        notes.push_back ({ note, { bounds.getX(), bounds.getBottom() + 4 } });
        return component;
    }

    void addTexts()
    {
        sections.push_back ({ { 8, 8, 804, 112 }, "PIXEL FONT" });
        // Every glyph the test expects the font to draw, shown once at pixel size 1 and once at
        // size 2.
        const juce::String all ("ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789 .,:'!-+/%()&?");
        texts.push_back ({ all, { 20, 34, 780, 8 }, 1, Palette::ink, false });
        texts.push_back ({ all, { 20, 48, 780, 14 }, 2, Palette::ink, false });
        texts.push_back ({ "VORLUNE", { 20, 72, 200, 28 }, 4, Palette::ink, true });
        // Lowercase letters, '*' and a two-byte UTF-8 é are all missing from the set above, so
        // this row shows how the font treats such characters; fromUTF8 is needed because the
        // literal holds UTF-8 bytes.
        texts.push_back ({ juce::String::fromUTF8 ("lowercase * \xc3\xa9 unknown"), { 250, 72, 300, 14 }, 2, Palette::inkDim, false });
        texts.push_back ({ "HALF ALPHA SHADOW", { 250, 92, 300, 14 }, 2, Palette::ink.withAlpha (0.5f), true });
        texts.push_back ({ "OFF", { 560, 72, 60, 14 }, 2, Palette::pink.withAlpha ((juce::uint8) 178), false });
        texts.push_back ({ "DRIFTING GRAINS", { 560, 92, 200, 14 }, 2, Palette::violet.withAlpha ((juce::uint8) 191), false });
    }

    void addKnobs()
    {
        sections.push_back ({ { 8, 128, 804, 150 }, "KNOBS" });
        const float positions[] { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f };

        // Knobs step 96 pixels apart from x 20, so the fifth starts at 404 and ends at 494, just
        // before the disabled knob at 500.
        for (int i = 0; i < 5; ++i)
        {
            auto& knob = add (knobs, { 20 + 96 * i, 152, 90, 92 }, "POS " + juce::String (positions[i], 2));
            knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
            knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 80, 18);
            knob.setRange (0.0, 1.0);
            knob.setNumDecimalPlacesToDisplay (2);
            // dontSendNotification sets the position without calling any listeners, as the gallery
            // has none.
            knob.setValue (positions[i], juce::dontSendNotification);
        }

        auto& disabled = add (knobs, { 500, 152, 90, 92 }, "DISABLED");
        disabled.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        disabled.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 80, 18);
        disabled.setNumDecimalPlacesToDisplay (2);
        disabled.setValue (0.5, juce::dontSendNotification);
        disabled.setEnabled (false);

        // 51 by 51 with no text box, to show the small case its caption names.
        auto& small = add (knobs, { 600, 170, 51, 51 }, "UNDER 52 PX");
        small.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        small.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        small.setValue (0.6, juce::dontSendNotification);

        auto& large = add (knobs, { 680, 146, 124, 110 }, "LARGE");
        large.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        large.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        large.setValue (0.35, juce::dontSendNotification);
    }

    void addBoxesAndLabels()
    {
        sections.push_back ({ { 8, 286, 804, 84 }, "COMBO BOXES AND LABELS" });

        auto& box = add (boxes, { 20, 312, 170, 33 }, "COMBO BOX");
        box.addItem ("CHILL DRIFT", 1);
        box.setSelectedId (1, juce::dontSendNotification);

        auto& empty = add (boxes, { 200, 312, 142, 33 }, "NOTHING SELECTED");
        empty.addItem ("SHIMMER", 1);

        // Each label case gives its text, width, enabled state and justification; the third is
        // narrower than its text at size 2.
        const struct { const char* text; int width; bool enabled; juce::Justification justification; const char* note; } labelCases[] {
            { "SMEAR", 117, true, juce::Justification::centred, "LABEL" },
            { "SMEAR", 117, false, juce::Justification::centred, "DISABLED" },
            { "TOO WIDE FOR SIZE 2", 110, true, juce::Justification::centred, "FALLS BACK TO 1" },
            { "RIGHT", 90, true, juce::Justification::centredRight, "RIGHT" },
        };

        auto x = 352;

        // Labels are laid out left to right with a 6 pixel gap: x runs 352, 475, 598, 714, and the
        // last ends at 804, inside the section's right edge at 812.
        for (const auto& c : labelCases)
        {
            auto& label = add (labels, { x, 320, c.width, 18 }, c.note);
            label.setText (c.text, juce::dontSendNotification);
            label.setJustificationType (c.justification);
            label.setEnabled (c.enabled);
            x += c.width + 6;
        }
    }

    void addPowerButtons()
    {
        sections.push_back ({ { 8, 378, 804, 70 }, "POWER BUTTONS" });
        const struct { bool bypassed; juce::Button::ButtonState state; const char* note; } cases[] {
            { false, juce::Button::buttonNormal, "ON" },
            { false, juce::Button::buttonOver, "ON HOVER" },
            { true, juce::Button::buttonNormal, "BYPASSED" },
            { true, juce::Button::buttonOver, "BYPASSED HOVER" },
        };

        // Four 28 pixel buttons, 110 pixels apart, crossing the toggled (bypassed) state with
        // normal and hover.
        for (int i = 0; i < 4; ++i)
        {
            auto& button = add (powerButtons, { 20 + 110 * i, 402, 28, 28 }, cases[i].note);
            button.setToggleState (cases[i].bypassed, juce::dontSendNotification);
            // setState fixes the hover or pressed look without a mouse, so the static picture can
            // show it.
            button.setState (cases[i].state);
        }
    }

    void addTextButtons()
    {
        sections.push_back ({ { 8, 456, 804, 196 }, "TEXT BUTTONS" });
        const struct
        {
            const char* componentId;
            const char* text;
            bool toggled;
            juce::Button::ButtonState state;
            juce::Rectangle<int> bounds;
            const char* note;
        } cases[] {
            { "freeze", "", false, juce::Button::buttonNormal, { 20, 480, 142, 33 }, "FREEZE" },
            { "freeze", "", false, juce::Button::buttonOver, { 170, 480, 142, 33 }, "HOVER" },
            { "freeze", "", true, juce::Button::buttonNormal, { 320, 480, 142, 33 }, "ON" },
            { "bypassAll", "", false, juce::Button::buttonNormal, { 470, 480, 100, 28 }, "BYPASS ALL" },
            { "bypassAll", "", true, juce::Button::buttonNormal, { 580, 480, 100, 28 }, "ON" },
            { "sync", "", false, juce::Button::buttonNormal, { 690, 480, 93, 34 }, "SYNC" },
            { "hold", "", false, juce::Button::buttonNormal, { 20, 530, 91, 58 }, "HOLD" },
            { "hold", "", false, juce::Button::buttonOver, { 120, 530, 91, 58 }, "HOVER" },
            { "hold", "", false, juce::Button::buttonDown, { 220, 530, 91, 58 }, "PRESSED" },
            { "hold", "", true, juce::Button::buttonNormal, { 320, 530, 91, 58 }, "HELD" },
            { "sync", "", true, juce::Button::buttonNormal, { 420, 530, 93, 34 }, "SYNC ON" },
            { "sync", "", false, juce::Button::buttonDown, { 520, 530, 93, 34 }, "PRESSED" },
            { "", "OFF", false, juce::Button::buttonNormal, { 20, 600, 41, 34 }, "" },
            { "", "I", true, juce::Button::buttonNormal, { 63, 600, 41, 34 }, "" },
            { "", "II", false, juce::Button::buttonDown, { 106, 600, 41, 34 }, "" },
            { "", "I+II", false, juce::Button::buttonOver, { 149, 600, 41, 34 }, "" },
            { "", "DIGITAL", true, juce::Button::buttonNormal, { 220, 600, 112, 28 }, "" },
            { "", "VINTAGE", false, juce::Button::buttonOver, { 340, 600, 112, 28 }, "" },
            { "", "CONSOLE", false, juce::Button::buttonDown, { 460, 600, 112, 28 }, "" },
        };

        for (const auto& c : cases)
        {
            auto& button = add (textButtons, c.bounds, c.note);
            button.setComponentID (c.componentId);
            button.setButtonText (c.text);
            button.setToggleState (c.toggled, juce::dontSendNotification);
            button.setState (c.state);
        }

        // The radio and mode rows have empty per-button captions, so one shared caption per group
        // is placed under them at y 642.
        notes.push_back ({ "RADIO: I ON, II PRESSED, I+II HOVER", { 20, 642 } });
        notes.push_back ({ "DIGITAL ON, VINTAGE HOVER, CONSOLE PRESSED", { 220, 642 } });
    }

    // Declared first so it is destroyed after every control that uses it.
    PixelLook look;
    std::vector<std::pair<juce::Rectangle<int>, juce::String>> sections;
    std::vector<Note> notes;
    std::vector<TextSample> texts;
    std::deque<juce::Slider> knobs;
    std::deque<juce::ComboBox> boxes;
    std::deque<juce::Label> labels;
    std::deque<PowerButton> powerButtons;
    std::deque<juce::TextButton> textButtons;
};

// Nearest-neighbour enlargement: each source pixel becomes a zoom by zoom block, so pixel art
// stays sharp.
juce::Image enlarged (const juce::Image& source, int zoom)
{
    auto image = pixeltest::blankImage (source.getWidth() * zoom, source.getHeight() * zoom);
    const juce::Image::BitmapData from (source, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData to (image, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            to.setPixelColour (x, y, from.getPixelColour (x / zoom, y / zoom));

    return image;
}
} // namespace

TEST (LookGallery, WritesEveryControlInEachStateToAPng)
{
    Gallery gallery;
    // 820 by 660 enlarged three times gives a 2460 by 1980 picture.
    const auto image = enlarged (pixeltest::renderComponent (gallery), kZoom);

    // The test binary sits in build/tests; the picture goes to build/.
    const auto file = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                          .getParentDirectory().getParentDirectory().getChildFile ("look-gallery.png");
    // Removing an earlier picture first means the reload below can only succeed on the file
    // written now.
    file.deleteFile();

    {
        // The stream lives in its own scope so it is closed and flushed before the file is read
        // back.
        juce::FileOutputStream stream (file);
        ASSERT_TRUE (stream.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, stream));
    }

    const auto reloaded = juce::ImageFileFormat::loadFrom (file);
    // Reading back checks the file is a readable PNG of the enlarged size, not only that writing
    // returned true.
    EXPECT_EQ (reloaded.getWidth(), kGalleryWidth * kZoom);
    EXPECT_EQ (reloaded.getHeight(), kGalleryHeight * kZoom);
}
