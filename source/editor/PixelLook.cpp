/*
 * Implements PixelLook, which draws bevelled panels, popup menus, combo boxes, labels and rotary
 * knobs in blocky cells with the pixel font. drawPixelPanel is the shared bevel, also used for the
 * buttons in PixelButtons.cpp. A knob is drawn by drawRotarySlider, which calls drawKnobBody; that
 * draws drawKnobCells into an image kept in knobBodies per radius and whole device scale, or draws
 * it directly at other scales. The slider value box uses a text editor whose framework text is
 * made invisible and is painted over in the pixel font, polled by a timer.
 */
#include "PixelLook.h"
#include "PixelFont.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <tuple>

namespace
{
// The bevel thickness of drawPixelPanel, and also the popup menu border.
constexpr int kEdgePixels = 3;
constexpr int kCellPixels = 3;
constexpr float kMenuFontHeight = 15.0f;
constexpr const char* kMenuTypeface = "Consolas";

const juce::Colour kTransparent { 0x00000000 };
const juce::Colour kMenuBackground { 0xff100e30 };
const juce::Colour kMenuHighlight { 0xff3b2a78 };

// Combo-box arrow: bars 2 pixels high narrowing downward, as
// (offset from the right edge, offset from the middle row, width).
constexpr struct { int fromRight, fromMiddle, width; } kArrowBars[] {
    { 22, -3, 14 }, { 20, -1, 10 }, { 18, 1, 6 }, { 16, 3, 2 },
};
// The four bars are two pixels high and two apart, so together they cover rows middle − 3 to
// middle + 4.
constexpr int kArrowBarHeight = 2;

// The menu's tick and submenu arrow, in cells of kMenuMarkCellPixels; '#' is painted.
constexpr int kMenuMarkCellPixels = 2;
// Six columns by five rows at 2 pixels per cell: a tick 12 pixels wide and 10 high.
constexpr const char* kMenuTickCells[] {
    ".....#",
    "....##",
    "#..##.",
    "####..",
    ".##...",
};
// Three columns, so menuMarkWidth gives the arrow 3 × 2 = 6 pixels.
constexpr const char* kMenuArrowCells[] {
    "#..",
    "##.",
    "###",
    "##.",
    "#..",
};
// From the item's edges to the tick and to the arrow, as the text keeps its margin.
constexpr int kMenuTickInsetPixels = 6;
// The arrow's right edge sits this many pixels inside the item's right edge.
constexpr int kMenuArrowInsetPixels = 6;

// Knob geometry, in cells of kCellPixels.
constexpr int kKnobMarginPixels = 4;
// A knob is never smaller than 3 cells in radius, however small its component.
constexpr int kKnobMinimumRadiusCells = 3;
constexpr int kKnobRadiusInsetCells = 4;
constexpr float kArcInsetCells = 1.4f;
constexpr int kArcDots = 13;
constexpr float kLitThreshold = 0.001f;
// Face cells above 35% of the radius from the centre, counted upward, may take the highlight.
constexpr float kHighlightRowFraction = -0.35f;
constexpr float kPointerStartCells = 1.0f;
constexpr float kPointerStepCells = 0.6f;
constexpr float kPointerTipInsetCells = 1.2f;
constexpr float kPointerGoldInsetCells = 2.5f;
// A device scale this close to a whole number counts as whole.
constexpr float kWholeScaleTolerance = 0.001f;

const juce::Colour kKnobRimLit { 0xff5d58b0 };
const juce::Colour kKnobRimDark { 0xff0a0920 };
const juce::Colour kKnobFaceHighlight { 0xff2a2766 };
const juce::Colour kKnobFace { 0xff1c1a4a };
const juce::Colour kArcUnlit { 0xff2b2960 };

// The knob text box while the user types a value: the panel's colours and the pixel
// font, as everywhere else. The framework's own text, selection and caret stay
// invisible; they only keep track of the editing.
const juce::Colour kTypingSelection { 0xff3b2a78 };
// The pixel text is checked for changes up to ten times a second.
constexpr int kTypingRefreshMs = 100;
constexpr int kTypingTextMargin = 4;

// The framework's text, selection and caret become transparent; paintOverChildren then draws all
// three itself, and the timer repaints when any of them changes.
class PixelTextEditor final : public juce::TextEditor,
                              private juce::Timer
{
public:
    PixelTextEditor()
    {
        setColour (juce::TextEditor::backgroundColourId, panelFillColour);
        setColour (juce::TextEditor::outlineColourId, panelLightColour);
        setColour (juce::TextEditor::focusedOutlineColourId, panelLightColour);

        // All of these go transparent, so only the framework's editing logic is still in use, and
        // nothing it draws shows.
        for (auto id : { (int) juce::TextEditor::textColourId, (int) juce::TextEditor::highlightColourId,
                         (int) juce::TextEditor::highlightedTextColourId, (int) juce::CaretComponent::caretColourId })
            setColour (id, kTransparent);

        setJustification (juce::Justification::centred);
        startTimer (kTypingRefreshMs);
    }

    // Runs after the children are painted, so the pixel text lies on top of anything the
    // framework's editor draws.
    void paintOverChildren (juce::Graphics& g) override
    {
        const auto text = getText();
        // Size 2 if the text fits the editor width less 4 pixels, otherwise size 1.
        const auto pixelSize = pixelTextWidth (text, 2.0f) <= (float) (getWidth() - kTypingTextMargin) ? 2.0f : 1.0f;
        const auto x = std::round ((float) getWidth() * 0.5f - pixelTextWidth (text, pixelSize) * 0.5f);
        const auto y = std::round ((float) getHeight() * 0.5f - (float) pixelGlyphRows * pixelSize * 0.5f);
        // Nine rows: the glyph height plus one row above and one below. At size 2, the selection
        // or caret is 18 pixels tall, starting at y − 2.
        const auto rowsHigh = (float) (pixelGlyphRows + 2) * pixelSize;

        // Where character `index` starts, its spacing column included.
        auto startOf = [&] (int index) { return index > 0 ? pixelTextWidth (text.substring (0, index), pixelSize) + pixelSize : 0.0f; };

        // For "12" at size 2, startOf(1) = 6 + 2 = 8. The box starts one pixelSize left of the
        // selection's first character, in the gap before it, and ends at the start of the
        // character after the selection.
        if (const auto selected = getHighlightedRegion(); ! selected.isEmpty())
        {
            const auto left = x + startOf (selected.getStart()) - pixelSize;
            g.setColour (kTypingSelection);
            g.fillRect (juce::Rectangle<float> (left, y - pixelSize, x + startOf (selected.getEnd()) - left, rowsHigh));
        }
        else if (hasKeyboardFocus (false))
        {
            g.setColour (goldColour);
            // The caret is one pixelSize wide and sits in the spacing column before the character
            // at the caret position.
            g.fillRect (juce::Rectangle<float> (x + startOf (getCaretPosition()) - pixelSize, y - pixelSize, pixelSize, rowsHigh));
        }

        drawPixelText (g, text, x, y, pixelSize, Palette::ink);
    }

private:
    // The framework repaints only what its own text needs; the pixel text follows here.
    void timerCallback() override
    {
        // Text, selection and caret are compared as one tuple, so the editor repaints only when
        // one of them has changed.
        const auto state = std::make_tuple (getText(), getHighlightedRegion(), getCaretPosition());

        if (state != shown)
        {
            shown = state;
            repaint();
        }
    }

    std::tuple<juce::String, juce::Range<int>, int> shown;
};

// The knob's value box, which hands its editing to PixelTextEditor. Like the
// framework's own, it leaves the mouse wheel to the knob and accessibility to the slider.
class PixelTextBox final : public juce::Label
{
public:
    // Empty on purpose, so the wheel is not handled here.
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        return createIgnoredAccessibilityHandler (*this);
    }

private:
    // Returns a new editor for the label to hold while editing runs.
    juce::TextEditor* createEditorComponent() override
    {
        auto* typing = new PixelTextEditor();
        // The label's font goes to the editor's hidden text.
        typing->applyFontToAllText (getLookAndFeel().getLabelFont (*this));
        return typing;
    }
};

// The bold menu font, shared by popup menus and combo boxes.
juce::Font menuFont()
{
    return juce::Font (juce::FontOptions (kMenuTypeface, kMenuFontHeight, juce::Font::bold));
}

void fillCell (juce::Graphics& g, int x, int y)
{
    g.fillRect (x, y, kCellPixels, kCellPixels);
}

// Paints a mark of cells with its left edge at `x`, centred on the row `middleY`.
template <size_t rows>
void drawMenuMark (juce::Graphics& g, const char* const (&cells)[rows], int x, int middleY)
{
    // The mark's rows are centred on middleY: (rows × 2) / 2 = rows, so a 5-row mark starts 5
    // pixels above middleY.
    const auto top = middleY - (int) rows * kMenuMarkCellPixels / 2;

    for (size_t row = 0; row < rows; ++row)
        for (int column = 0; cells[row][column] != 0; ++column)
            if (cells[row][column] == '#')
                g.fillRect (x + column * kMenuMarkCellPixels, top + (int) row * kMenuMarkCellPixels,
                            kMenuMarkCellPixels, kMenuMarkCellPixels);
}

// Reads only the first row, so every row of a mark must be the same length.
int menuMarkWidth (const char* firstRow)
{
    return (int) std::strlen (firstRow) * kMenuMarkCellPixels;
}
} // namespace

// Draws a fill with light top and left bevels and shaded bottom and right bevels. The 3 × 3
// corners are left unpainted. For a 30 × 20 rectangle, the fill is 24 × 14 at (3, 3). Rectangles
// smaller than 6 pixels get inner sizes clamped to 0.
void drawPixelPanel (juce::Graphics& g, juce::Rectangle<int> r,
                     juce::Colour fill, juce::Colour light, juce::Colour shade)
{
    const auto innerWidth = std::max (0, r.getWidth() - 2 * kEdgePixels);
    const auto innerHeight = std::max (0, r.getHeight() - 2 * kEdgePixels);
    const auto innerX = r.getX() + kEdgePixels;
    const auto innerY = r.getY() + kEdgePixels;

    g.setColour (fill);
    g.fillRect (innerX, innerY, innerWidth, innerHeight);

    g.setColour (light);
    g.fillRect (innerX, r.getY(), innerWidth, kEdgePixels);
    g.fillRect (r.getX(), innerY, kEdgePixels, innerHeight);

    g.setColour (shade);
    g.fillRect (innerX, r.getBottom() - kEdgePixels, innerWidth, kEdgePixels);
    g.fillRect (r.getRight() - kEdgePixels, innerY, kEdgePixels, innerHeight);
}

// Framework-drawn parts use these colours, so outlines and text-box backgrounds are transparent or
// match the panels.
PixelLook::PixelLook()
{
    setColour (juce::Slider::textBoxTextColourId, Palette::ink);
    setColour (juce::Slider::textBoxOutlineColourId, kTransparent);
    setColour (juce::Slider::textBoxBackgroundColourId, kTransparent);
    setColour (juce::Label::textColourId, Palette::inkDim);
    setColour (juce::Label::outlineColourId, kTransparent);
    setColour (juce::TextEditor::outlineColourId, kTransparent);
    setColour (juce::TextEditor::backgroundColourId, panelFillColour);
    setColour (juce::TextEditor::textColourId, Palette::ink);
    setColour (juce::ComboBox::textColourId, Palette::ink);
    setColour (juce::ComboBox::arrowColourId, Palette::ink);
    setColour (juce::PopupMenu::backgroundColourId, kMenuBackground);
    setColour (juce::PopupMenu::textColourId, Palette::ink);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, kMenuHighlight);
    setColour (juce::PopupMenu::highlightedTextColourId, goldColour);
    setColour (juce::PopupMenu::headerTextColourId, Palette::lavender);
}

juce::Font PixelLook::getPopupMenuFont()
{
    return menuFont();
}

// The menu items start inside the bevel drawn by drawPopupMenuBackground.
int PixelLook::getPopupMenuBorderSize()
{
    return kEdgePixels;
}

// The corners are filled too: an opaque menu window shows white where nothing is painted.
void PixelLook::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // The full fill paints the four corners that drawPixelPanel leaves empty.
    g.fillAll (kMenuBackground);
    drawPixelPanel (g, { 0, 0, width, height }, kMenuBackground, panelLightColour, panelShadeColour);
}

// The framework draws the row and its text; the tick and the arrow are drawn here in cells.
void PixelLook::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                   bool isSeparator, bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                   const juce::String& text, const juce::String& shortcutKeyText,
                                   const juce::Drawable* icon, const juce::Colour* textColour)
{
    // The tick and submenu flags are passed as false, so the base draws neither mark; a separator
    // needs nothing more.
    LookAndFeel_V4::drawPopupMenuItem (g, area, isSeparator, isActive, isHighlighted, false, false,
                                       text, shortcutKeyText, icon, textColour);
    if (isSeparator)
        return;

    const auto middleY = area.getCentreY();

    // The tick is drawn only when the item has no icon.
    if (isTicked && icon == nullptr)
    {
        g.setColour (goldColour);
        drawMenuMark (g, kMenuTickCells, area.getX() + kMenuTickInsetPixels, middleY);
    }

    if (hasSubMenu)
    {
        // A highlighted active item uses the highlight text colour. Otherwise the given colour, or
        // the default menu text colour, is used, at half alpha when the item is inactive.
        const auto colour = isHighlighted && isActive ? findColour (juce::PopupMenu::highlightedTextColourId)
                                                      : (textColour != nullptr ? *textColour : findColour (juce::PopupMenu::textColourId))
                                                            .withMultipliedAlpha (isActive ? 1.0f : 0.5f);
        g.setColour (colour);
        // For an item whose right edge is at 200, the arrow's cells start at 200 − 6 − 6 = 188.
        drawMenuMark (g, kMenuArrowCells, area.getRight() - kMenuArrowInsetPixels - menuMarkWidth (kMenuArrowCells[0]), middleY);
    }
}

// Pressed or not, the box looks the same; its text is its own label.
void PixelLook::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox&)
{
    drawPixelPanel (g, { 0, 0, width, height }, panelFillColour, panelLightColour, panelShadeColour);

    const auto middle = height / 2;
    g.setColour (goldColour);

    // For a 120-pixel box, the widest bar covers x = 98 to 112, and the bars narrow down to a
    // 2-pixel tip at x = 104.
    for (const auto& bar : kArrowBars)
        g.fillRect (width - bar.fromRight, middle + bar.fromMiddle, bar.width, kArrowBarHeight);
}

juce::Font PixelLook::getComboBoxFont (juce::ComboBox&)
{
    return menuFont();
}

void PixelLook::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The label ends 26 pixels before the right edge, 4 pixels short of the arrow's widest bar at
    // width − 22.
    label.setBounds (12, 1, box.getWidth() - 38, box.getHeight() - 2);
    label.setJustificationType (juce::Justification::centredLeft);
}

void PixelLook::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // While the label is being edited, nothing is drawn here, so only the editor shows.
    if (label.isBeingEdited())
        return;

    const auto text = label.getText();
    const auto width = (float) label.getWidth();
    // Unlike buttons, labels take size 2 when the text fits the full width, with no margin.
    const auto pixelSize = pixelTextWidth (text, 2.0f) <= width ? 2.0f : 1.0f;
    const auto textWidth = pixelTextWidth (text, pixelSize);

    auto colour = label.findColour (juce::Label::textColourId);

    if (! label.isEnabled())
        colour = colour.withAlpha ((juce::uint8) std::lround (colour.getAlpha() * 0.5));

    const auto justification = label.getJustificationType();
    auto x = 0.0f;

    // Placed by the same justification rules as drawPixelTextIn, but in the label's own
    // coordinates and without a shadow.
    if (justification.testFlags (juce::Justification::horizontallyCentred))
        x = width * 0.5f - textWidth * 0.5f;
    else if (justification.testFlags (juce::Justification::right))
        x = width - textWidth;

    auto y = 0.0f;

    if (! justification.testFlags (juce::Justification::top))
        y = (float) label.getHeight() * 0.5f - (float) pixelGlyphRows * pixelSize * 0.5f;

    drawPixelText (g, text, std::round (x), std::round (y), pixelSize, colour);
}

void PixelLook::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                  float sliderPos, float rotaryStartAngle, float rotaryEndAngle,
                                  juce::Slider&)
{
    // Example for 100 × 100 at the origin: inner 96, size 16 cells (half of 96 pixels), centre 3 ×
    // ((2 + 48) / 3) = 48, radius max(3, 16 − 4) = 12 cells.
    const auto innerWidth = std::max (0, width - kKnobMarginPixels);
    const auto innerHeight = std::max (0, height - kKnobMarginPixels);
    const auto size = std::min (innerWidth, innerHeight) / 6;
    const auto margin = kKnobMarginPixels / 2;

    // The centre snaps to the cell grid so every cell lands on whole pixels.
    const auto cx = kCellPixels * ((x + margin + innerWidth / 2) / kCellPixels);
    const auto cy = kCellPixels * ((y + margin + innerHeight / 2) / kCellPixels);
    const auto radius = std::max (kKnobMinimumRadiusCells, size - kKnobRadiusInsetCells);

    drawKnobBody (g, cx, cy, radius);

    const auto angleRange = rotaryEndAngle - rotaryStartAngle;
    // The arc of dots sits 1.4 cells inside `size`, outside the body: 14.6 cells in the example
    // above.
    const auto arcRadius = (float) size - kArcInsetCells;

    for (int k = 0; k < kArcDots; ++k)
    {
        const auto t = (float) k / (float) (kArcDots - 1);
        const auto angle = rotaryStartAngle + t * angleRange;
        const auto dx = (int) std::floor (std::sin (angle) * arcRadius);
        const auto dy = (int) std::floor (-std::cos (angle) * arcRadius);
        // Thirteen dots at t = k / 12. Nothing is lit at position 0; at 0.5, dots 0 to 6 are lit,
        // and their colour runs from pink toward gold as t grows.
        const auto lit = sliderPos > kLitThreshold && t <= sliderPos + kLitThreshold;

        g.setColour (lit ? Palette::pink.interpolatedWith (goldColour, t) : kArcUnlit);
        // Each dot is a cell grown by one pixel on every side, 5 × 5 pixels.
        g.fillRect (cx + kCellPixels * dx - 1, cy + kCellPixels * dy - 1, kCellPixels + 2, kCellPixels + 2);
    }

    const auto pointerAngle = rotaryStartAngle + sliderPos * angleRange;
    const auto pointerEnd = (float) radius - kPointerTipInsetCells;
    const auto goldFrom = (float) radius - kPointerGoldInsetCells;

    // Steps of 0.6 cells repeat cells after flooring, which gives a solid line from 1 cell out to
    // radius − 1.2. With radius 12, steps beyond 9.5 cells are gold.
    for (auto r = kPointerStartCells; r < pointerEnd; r += kPointerStepCells)
    {
        g.setColour (r > goldFrom ? goldColour : Palette::ink);
        fillCell (g, cx + kCellPixels * (int) std::floor (std::sin (pointerAngle) * r),
                  cy + kCellPixels * (int) std::floor (-std::cos (pointerAngle) * r));
    }
}

// The body is the same for every knob of a radius and only its place differs, so
// at a whole device scale it is drawn once into an image and then blitted 1:1.
bool isWholeDeviceScale (float scale) noexcept
{
    // Counts as whole only above 0.5 and within 0.001 of an integer: 1.0 and 2.0 are cached, 1.5
    // is drawn cell by cell.
    return scale > 0.5f && std::abs (scale - std::round (scale)) < kWholeScaleTolerance;
}

void PixelLook::drawKnobBody (juce::Graphics& g, int cx, int cy, int radius)
{
    const auto deviceScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto wholeScale = juce::roundToInt (deviceScale);

    if (! isWholeDeviceScale (deviceScale))
    {
        drawKnobCells (g, cx, cy, radius);
        return;
    }

    // Keyed by radius and whole scale, so each knob size at each display scale is built once and
    // then reused.
    auto& body = knobBodies[{ radius, wholeScale }];
    const auto side = 2 * radius * kCellPixels;

    if (! body.isValid())
    {
        // A cleared, transparent image, so only the round body covers what lies beneath.
        body = juce::Image (juce::Image::ARGB, side * wholeScale, side * wholeScale, true, juce::SoftwareImageType());
        juce::Graphics bodyGraphics (body);
        // Cells are drawn at the device scale, so a radius of 12 at scale 2 gives a 72-pixel side
        // in a 144 × 144 image.
        bodyGraphics.addTransform (juce::AffineTransform::scale ((float) wholeScale));
        drawKnobCells (bodyGraphics, side / 2, side / 2, radius);
    }

    // The image is drawn with the context's current opacity, so it is reset to 1 to keep an alpha
    // left over from an earlier colour from fading the body.
    g.setOpacity (1.0f);
    // Scaling by 1 / scale brings the image back to logical size, so each image pixel lands on one
    // device pixel, at the body's top-left corner cx − side / 2.
    g.drawImageTransformed (body, juce::AffineTransform::scale (1.0f / (float) wholeScale)
                                      .translated ((float) (cx - side / 2), (float) (cy - side / 2)));
}

void PixelLook::drawKnobCells (juce::Graphics& g, int cx, int cy, int radius)
{
    // Covers cells −radius to radius − 1 in each direction. A cell counts as inside the circle
    // when its centre, at (i + 0.5, j + 0.5), lies within the radius.
    for (int i = -radius; i < radius; ++i)
    {
        for (int j = -radius; j < radius; ++j)
        {
            const auto ci = (float) i + 0.5f;
            const auto cj = (float) j + 0.5f;
            const auto distance = std::sqrt (ci * ci + cj * cj);

            if (distance >= (float) radius)
                continue;

            // The outermost ring is the rim: lit toward the upper left, where ci + cj < 0, and
            // dark toward the lower right. In the upper face, every other cell in a checkerboard
            // takes the highlight; with radius 12, that means rows j ≤ −5.
            if (distance > (float) (radius - 1))
                g.setColour (ci + cj < 0.0f ? kKnobRimLit : kKnobRimDark);
            else if (cj < kHighlightRowFraction * (float) radius && (i + j) % 2 == 0)
                g.setColour (kKnobFaceHighlight);
            else
                g.setColour (kKnobFace);

            fillCell (g, cx + kCellPixels * i, cy + kCellPixels * j);
        }
    }
}

// The value box takes its colours from the slider's text-box colours and asks for a decimal
// keyboard.
juce::Label* PixelLook::createSliderTextBox (juce::Slider& slider)
{
    auto* label = new PixelTextBox();
    label->setJustificationType (juce::Justification::centred);
    label->setKeyboardType (juce::TextInputTarget::decimalKeyboard);
    label->setColour (juce::Label::textColourId, slider.findColour (juce::Slider::textBoxTextColourId));
    label->setColour (juce::Label::backgroundColourId, slider.findColour (juce::Slider::textBoxBackgroundColourId));
    label->setColour (juce::Label::outlineColourId, slider.findColour (juce::Slider::textBoxOutlineColourId));
    return label;
}
