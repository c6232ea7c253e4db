#include "NameEntry.h"

#include "PixelFont.h"
#include "PixelLook.h"

namespace
{
constexpr int kMargin = 12;
constexpr int kQuestionY = 9, kFieldY = 28, kFieldHeight = 24, kHintY = 58;
constexpr int kFieldPadding = 6;
constexpr int kCaretWidth = 2;
constexpr int kLineShownMs = 6000;

const juce::Colour kFieldFill { 0xff0b0a28 };

const char* const kNameHint = "ENTER: OK   ESC: CANCEL";
const char* const kConfirmHint = "ENTER: YES   ESC: NO";

// The largest of the editor's pixel sizes at which the text fits, else the smallest with
// the end of the text cut off.
std::pair<juce::String, float> fitted (juce::String text, float width, float largestSize = 2.0f)
{
    for (const auto size : { 2.0f, 1.0f })
        if (size <= largestSize && pixelTextWidth (text, size) <= width)
            return { text, size };
    while (text.isNotEmpty() && pixelTextWidth (text + "..", 1.0f) > width)
        text = text.dropLastCharacters (1);
    return { text + "..", 1.0f };
}

bool isTypeable (juce::juce_wchar c) { return c >= 32 && c != 127; }
} // namespace

NameEntry::NameEntry()
{
    setWantsKeyboardFocus (true);
    setVisible (false);
    setSize (width, height);
}

void NameEntry::open (Mode newMode, const juce::String& newQuestion)
{
    stopTimer();
    mode = newMode;
    question = newQuestion;
    problem = {};
    setVisible (true);
    toFront (true);
    grabKeyboardFocus();
    repaint();
}

void NameEntry::askForName (const juce::String& newQuestion, const juce::String& initialText,
                            std::function<juce::String (const juce::String&)> onEnter)
{
    text = initialText.substring (0, maxNameLength);
    caret = text.length();
    nameAccepted = std::move (onEnter);
    open (Mode::name, newQuestion);
}

void NameEntry::askToConfirm (const juce::String& newQuestion, std::function<void()> onYes)
{
    confirmed = std::move (onYes);
    open (Mode::confirm, newQuestion);
}

void NameEntry::showLine (const juce::String& line)
{
    open (Mode::line, line);
    startTimer (kLineShownMs);
}

void NameEntry::dismiss()
{
    stopTimer();
    mode = Mode::hidden;
    setVisible (false);
    if (auto* parent = getParentComponent(); parent != nullptr && parent->isShowing())
        parent->grabKeyboardFocus();
}

void NameEntry::timerCallback()
{
    if (mode == Mode::line)
        dismiss();
}

void NameEntry::accept()
{
    if (mode == Mode::confirm)
    {
        const auto onYes = std::move (confirmed);
        dismiss();
        if (onYes)
            onYes();
        return;
    }
    if (mode != Mode::name)
    {
        dismiss();
        return;
    }

    const auto callback = nameAccepted;
    problem = callback ? callback (text) : juce::String();
    // The callback may have asked a question of its own, which stays.
    if (mode == Mode::name && problem.isEmpty())
        dismiss();
    repaint();
}

void NameEntry::insert (const juce::String& typed)
{
    juce::String accepted;
    for (auto p = typed.getCharPointer(); ! p.isEmpty();)
        if (const auto c = p.getAndAdvance(); isTypeable (c))
            accepted += juce::String::charToString (c);
    accepted = accepted.substring (0, maxNameLength - text.length());
    text = text.substring (0, caret) + accepted + text.substring (caret);
    caret += accepted.length();
}

bool NameEntry::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        dismiss();
        return true;
    }
    if (key == juce::KeyPress::returnKey)
    {
        accept();
        return true;
    }
    if (mode == Mode::line)
    {
        // Any other key closes the line and goes on to the editor.
        dismiss();
        return false;
    }
    if (mode != Mode::name)
        return true;

    const auto code = key.getKeyCode();
    const auto mods = key.getModifiers();
    if (code == juce::KeyPress::backspaceKey && caret > 0)
    {
        text = text.substring (0, caret - 1) + text.substring (caret);
        --caret;
    }
    else if (code == juce::KeyPress::deleteKey)
        text = text.substring (0, caret) + text.substring (caret + 1);
    else if (code == juce::KeyPress::leftKey)
        caret = juce::jmax (0, caret - 1);
    else if (code == juce::KeyPress::rightKey)
        caret = juce::jmin (text.length(), caret + 1);
    else if (code == juce::KeyPress::homeKey)
        caret = 0;
    else if (code == juce::KeyPress::endKey)
        caret = text.length();
    else if (mods.isCommandDown() && juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) code) == 'V')
        insert (juce::SystemClipboard::getTextFromClipboard().upToFirstOccurrenceOf ("\n", false, false));
    else if (! mods.isCommandDown() && isTypeable (key.getTextCharacter()))
        insert (juce::String::charToString (key.getTextCharacter()));

    problem = {};
    repaint();
    // Every key belongs to the entry while it is open, so none reaches the editor's undo.
    return true;
}

void NameEntry::mouseDown (const juce::MouseEvent&)
{
    if (mode == Mode::line)
        dismiss();
    else
        grabKeyboardFocus();
}

void NameEntry::paint (juce::Graphics& g)
{
    drawPixelPanel (g, getLocalBounds(), panelFillColour, Palette::lavender, panelShadeColour);
    const auto inner = (float) (getWidth() - 2 * kMargin);

    if (mode == Mode::line)
    {
        const auto [line, size] = fitted (question, inner);
        drawPixelTextIn (g, line, getLocalBounds().toFloat().reduced ((float) kMargin, 0.0f), size, Palette::ink,
                         juce::Justification::centredLeft, true);
        return;
    }

    const auto [shownQuestion, questionSize] = fitted (question, inner);
    drawPixelText (g, shownQuestion, (float) kMargin, (float) kQuestionY, questionSize, goldColour);

    if (mode == Mode::confirm)
    {
        drawPixelText (g, kConfirmHint, (float) kMargin, (float) kFieldY + 5.0f, 2.0f, Palette::ink);
        return;
    }

    const juce::Rectangle<int> field { kMargin, kFieldY, getWidth() - 2 * kMargin, kFieldHeight };
    drawPixelPanel (g, field, kFieldFill, panelShadeColour, Palette::lavender.withAlpha ((juce::uint8) 178));

    // The text at the largest size that fits; a long name shows its end, where the caret usually is.
    const auto room = (float) (field.getWidth() - 2 * kFieldPadding - kCaretWidth);
    auto size = pixelTextWidth (text, 2.0f) <= room ? 2.0f : 1.0f;
    int first = 0;
    while (first < caret && pixelTextWidth (text.substring (first), size) > room)
        ++first;
    auto shown = text.substring (first);
    while (shown.isNotEmpty() && pixelTextWidth (shown, size) > room)
        shown = shown.dropLastCharacters (1);

    const auto textX = (float) (field.getX() + kFieldPadding);
    const auto textY = std::round ((float) field.getCentreY() - 3.5f * size);
    drawPixelText (g, shown, textX, textY, size, Palette::ink);

    const auto beforeCaret = text.substring (first, caret);
    const auto caretX = textX + (beforeCaret.isEmpty() ? 0.0f : pixelTextWidth (beforeCaret, size) + size);
    g.setColour (goldColour);
    g.fillRect (juce::Rectangle<float> (caretX, textY - size, (float) kCaretWidth, 9.0f * size));

    const auto [hint, hintSize] = fitted (problem.isNotEmpty() ? problem : juce::String (kNameHint), inner, 1.0f);
    drawPixelText (g, hint, (float) kMargin, (float) kHintY, hintSize, problem.isNotEmpty() ? Palette::pink : Palette::inkDim);
}
