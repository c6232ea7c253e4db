/*
 * Runs a small panel over the editor in one of three asking or showing modes, or hidden. Each open
 * goes through open(), which sets the mode and text, sizes the panel, shows it, starts listening
 * for clicks on the parent and for focus changes, and takes the keyboard; dismiss() undoes each of
 * these. layoutOf() gives the size used by fitHeight() and the positions used by paint(), so the
 * drawing always fits the panel. Enter goes to accept(), which hands the typed name or the yes to
 * the stored callback; a non-empty answer from the name callback keeps the panel open and shows
 * that answer as the problem line.
 */
#include "NameEntry.h"

#include "PixelFont.h"
#include "PixelLook.h"

namespace
{
// Every text at the pixel font's normal size; what does not fit one line wraps.
constexpr float kTextPixels = 2.0f;
// Lines are spaced 4 px apart, so each line after the first costs kLineStep.
constexpr int kLineHeight = (int) (pixelGlyphRows * kTextPixels), kLineStep = kLineHeight + 4;
constexpr int kMargin = 12, kTop = 10, kBottom = 10;
constexpr int kFieldGap = 6, kFieldHeight = 26, kFieldPadding = 6;
constexpr int kCaretWidth = 2;
constexpr int kMaxQuestionLines = 2, kMaxHintLines = 2, kMaxMessageLines = 4;
constexpr int kLineShownMs = 6000;

const juce::Colour kFieldFill { 0xff0b0a28 };
const juce::Colour kSelectionFill { 0xff4b3f9a };

const char* const kNameHint = "ENTER: OK   ESC: CANCEL";
const char* const kConfirmHint = "ENTER: YES   ESC: NO";

constexpr float kInnerWidth = (float) (NameEntry::width - 2 * kMargin);

juce::StringArray wrapped (const juce::String& text, int maxLines)
{
    return wrapPixelText (text, kInnerWidth, kTextPixels, maxLines);
}

// The gap after the last line is not counted: 3 lines take 3 * kLineStep - 4, that is three line
// heights plus two 4 px gaps. Zero lines take 0.
int linesHeight (int lines) { return lines > 0 ? lines * kLineStep - (kLineStep - kLineHeight) : 0; }

void drawLines (juce::Graphics& g, const juce::StringArray& lines, int y, juce::Colour colour)
{
    for (const auto& line : lines)
    {
        drawPixelText (g, line, (float) kMargin, (float) y, kTextPixels, colour);
        y += kLineStep;
    }
}

// Rejects control characters below 32 and DEL (127); every character from 128 up is accepted.
bool isTypeable (juce::juce_wchar c) { return c >= 32 && c != 127; }

bool isCommandLetter (const juce::KeyPress& key, char letter)
{
    // Upper-casing the key code makes Ctrl/Cmd with 'a' and with 'A' both match.
    return key.getModifiers().isCommandDown() && juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode()) == letter;
}

// Where each part of the panel goes, for what it shows now.
struct PanelLayout
{
    juce::StringArray upper, lower;
    int fieldY = 0, lowerY = 0, height = 0;
};
// With only a message there is no field and no lower text, and up to 4 lines of message. Otherwise
// the lower text goes below the field, or at fieldY when there is no field (confirm mode). For a
// one-line question with a field: fieldY = 10 + kLineHeight + 6 and lowerY = fieldY + 32.
PanelLayout layoutOf (bool messageOnly, bool withField, const juce::String& question, const juce::String& lower)
{
    PanelLayout layout;
    if (messageOnly)
    {
        layout.upper = wrapped (question, kMaxMessageLines);
        layout.height = kTop + linesHeight (layout.upper.size()) + kBottom;
        return layout;
    }
    layout.upper = wrapped (question, kMaxQuestionLines);
    layout.lower = wrapped (lower, kMaxHintLines);
    layout.fieldY = kTop + linesHeight (layout.upper.size()) + kFieldGap;
    layout.lowerY = withField ? layout.fieldY + kFieldHeight + kFieldGap : layout.fieldY;
    layout.height = layout.lowerY + linesHeight (layout.lower.size()) + kBottom;
    return layout;
}
} // namespace

NameEntry::NameEntry()
{
    setWantsKeyboardFocus (true);
    setVisible (false);
    // This height is a placeholder; open() sets the real height through fitHeight().
    setSize (width, kTop + kLineHeight + kBottom);
}

NameEntry::~NameEntry()
{
    // Unregisters from the parent and the desktop so neither one calls back into a destroyed
    // entry.
    listen (false);
}

juce::String NameEntry::lowerText() const
{
    if (mode == Mode::confirm)
        return kConfirmHint;
    // While there is a problem, it takes the hint's place under the field.
    return problem.isNotEmpty() ? problem : juce::String (kNameHint);
}

void NameEntry::fitHeight()
{
    // Uses the same layoutOf() call as paint(), so the size matches what is drawn.
    setSize (width, layoutOf (mode == Mode::line, mode == Mode::name, question, lowerText()).height);
}

void NameEntry::open (Mode newMode, const juce::String& newQuestion)
{
    // Stops a pending line timeout so it cannot close the new question.
    stopTimer();
    mode = newMode;
    question = newQuestion;
    problem = {};
    fitHeight();
    setVisible (true);
    // Brings the panel above its siblings without taking the focus; takeTheKeyboard() then takes
    // the focus.
    toFront (false);
    listen (true);
    takeTheKeyboard();
    repaint();
}

// Always unregisters first, so two calls with true in a row register only once. clickArea is a
// SafePointer, so it becomes null if the parent is deleted.
void NameEntry::listen (bool shouldListen)
{
    if (clickArea != nullptr)
        clickArea->removeMouseListener (&clicksElsewhere);
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    clickArea = nullptr;
    if (! shouldListen)
        return;

    if ((clickArea = getParentComponent()) != nullptr)
        clickArea->addMouseListener (&clicksElsewhere, true);
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

void NameEntry::takeTheKeyboard()
{
    grabKeyboardFocus();
    if (hasKeyboardFocus (false))
        return;
    // The window does not have the system's focus now. Another part of the editor that
    // kept the framework's focus would take the keys that still arrive (the program box
    // opens its menu on Enter), so it lets go, and they come to the window, and through
    // the editor here.
    if (auto* focused = getCurrentlyFocusedComponent(); focused != nullptr && focused != this && getTopLevelComponent()->isParentOf (focused))
        focused->giveAwayKeyboardFocus();
}

void NameEntry::globalFocusChanged (juce::Component* focused)
{
    // The window came back into focus and the framework gave it to what had it before.
    auto* window = getTopLevelComponent();
    // Ignores the focus going to the entry itself, which grabKeyboardFocus() in takeTheKeyboard()
    // triggers, so the callback cannot loop. Focus that leaves the window, or arrives while
    // nothing is open, is also left alone.
    if (mode != Mode::hidden && focused != nullptr && focused != this && (focused == window || window->isParentOf (focused)))
        takeTheKeyboard();
}

void NameEntry::ClicksElsewhere::mouseDown (const juce::MouseEvent& event)
{
    // Clicks on the entry or its children are not treated as outside; NameEntry::mouseDown handles
    // them.
    if (event.eventComponent != &entry && ! entry.isParentOf (event.eventComponent))
        entry.dismiss();
}

void NameEntry::askForName (const juce::String& newQuestion, const juce::String& initialText,
                            std::function<juce::String (const juce::String&)> onEnter)
{
    // The initial text is cut to maxNameLength, the caret starts at its end and nothing is
    // selected.
    text = initialText.substring (0, maxNameLength);
    caret = text.length();
    textSelected = false;
    nameAccepted = std::move (onEnter);
    open (Mode::name, newQuestion);
}

void NameEntry::askToConfirm (const juce::String& newQuestion, std::function<void()> onYes)
{
    // Each confirm replaces the previous callback.
    confirmed = std::move (onYes);
    open (Mode::confirm, newQuestion);
}

void NameEntry::showLine (const juce::String& line, bool staysUntilDismissed)
{
    open (Mode::line, line);
    // Only temporary lines start the timer; a lasting line waits for a click or a key.
    if (! staysUntilDismissed)
        startTimer (kLineShownMs);
}

void NameEntry::dismiss()
{
    // Dismissing while hidden does nothing, so a repeated Escape or click is harmless.
    if (mode == Mode::hidden)
        return;
    stopTimer();
    mode = Mode::hidden;
    textSelected = false;
    listen (false);
    // Focus is read before hiding, because hiding takes the focus away. The parent gets the focus
    // back only if the entry or a child of it had it.
    const auto hadFocus = hasKeyboardFocus (true);
    setVisible (false);
    if (auto* parent = getParentComponent(); hadFocus && parent != nullptr && parent->isShowing())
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
        // The callback is moved out and the entry is dismissed before the callback runs. A confirm
        // or question it opens therefore stays open and can replace confirmed without destroying
        // the function that is running.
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

    // Calls a copy, so a callback that calls askForName and replaces nameAccepted does not destroy
    // itself while it runs.
    const auto callback = nameAccepted;
    problem = callback ? callback (text) : juce::String();
    // The callback may have asked a question of its own, which stays.
    if (mode == Mode::name && problem.isEmpty())
        dismiss();
    else if (mode == Mode::name)
        fitHeight();
    // fitHeight() above ran because the problem text can change how many lines the lower part
    // needs.
    repaint();
}

void NameEntry::replaceSelection()
{
    // The only selection is select-all, so replacing it empties the whole text.
    if (textSelected)
        text = {};
    caret = juce::jmin (caret, text.length());
    textSelected = false;
}

void NameEntry::insert (const juce::String& typed)
{
    juce::String accepted;
    // Drops control characters from typed or pasted text; pasting "a<tab>b" inserts "ab".
    for (auto p = typed.getCharPointer(); ! p.isEmpty();)
        if (const auto c = p.getAndAdvance(); isTypeable (c))
            accepted += juce::String::charToString (c);
    if (accepted.isEmpty())
        return;
    replaceSelection();
    // The selection is cleared first, so its length does not count against the limit. Only the
    // remaining room is inserted: with 98 characters, pasting "abcd" inserts "ab".
    accepted = accepted.substring (0, maxNameLength - text.length());
    text = text.substring (0, caret) + accepted + text.substring (caret);
    caret += accepted.length();
}

bool NameEntry::keyPressed (const juce::KeyPress& key)
{
    // Escape and Enter are checked before the mode, so they work in every mode.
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
        // Returning false lets the key travel on to the editor.
        return false;
    }
    if (mode != Mode::name)
        return true;

    const auto code = key.getKeyCode();
    // Remembers the selection from before this key: Left or Home after select-all goes to 0, Right
    // or End goes to the end.
    const auto wasSelected = textSelected;
    if (isCommandLetter (key, 'A'))
        textSelected = text.isNotEmpty();
    else if (code == juce::KeyPress::backspaceKey || code == juce::KeyPress::deleteKey)
    {
        if (wasSelected)
            replaceSelection();
        else if (code == juce::KeyPress::backspaceKey && caret > 0)
        {
            text = text.substring (0, caret - 1) + text.substring (caret);
            --caret;
        }
        else if (code == juce::KeyPress::deleteKey)
            text = text.substring (0, caret) + text.substring (caret + 1);
    }
    else if (code == juce::KeyPress::leftKey || code == juce::KeyPress::homeKey)
        caret = code == juce::KeyPress::homeKey || wasSelected ? 0 : juce::jmax (0, caret - 1);
    else if (code == juce::KeyPress::rightKey || code == juce::KeyPress::endKey)
        caret = code == juce::KeyPress::endKey || wasSelected ? text.length() : juce::jmin (text.length(), caret + 1);
    else if (isCommandLetter (key, 'V'))
        insert (juce::SystemClipboard::getTextFromClipboard().upToFirstOccurrenceOf ("\n", false, false));
    else if (! key.getModifiers().isCommandDown() && isTypeable (key.getTextCharacter()))
        insert (juce::String::charToString (key.getTextCharacter()));

    // Every key except Ctrl/Cmd+A clears the selection, including arrow keys that only move the
    // caret.
    if (wasSelected && textSelected && ! isCommandLetter (key, 'A'))
        textSelected = false;
    // Any key clears a shown problem, so the hint comes back; the height is fitted again because
    // the hint may take a different number of lines.
    if (problem.isNotEmpty())
    {
        problem = {};
        fitHeight();
    }
    repaint();
    // Every key belongs to the entry while it is open, so none reaches the editor's undo.
    return true;
}

void NameEntry::mouseDown (const juce::MouseEvent&)
{
    // A click on a line closes it; a click on a question takes the keyboard back.
    if (mode == Mode::line)
        dismiss();
    else
        takeTheKeyboard();
}

void NameEntry::paint (juce::Graphics& g)
{
    drawPixelPanel (g, getLocalBounds(), panelFillColour, Palette::lavender, panelShadeColour);
    const auto layout = layoutOf (mode == Mode::line, mode == Mode::name, question, lowerText());

    if (mode == Mode::line)
    {
        drawLines (g, layout.upper, kTop, Palette::ink);
        return;
    }

    drawLines (g, layout.upper, kTop, goldColour);
    // Confirm hints are drawn in ink, a problem in pink, and the name hint dimmed.
    drawLines (g, layout.lower, layout.lowerY,
               mode == Mode::confirm ? Palette::ink : problem.isNotEmpty() ? Palette::pink : Palette::inkDim);
    if (mode != Mode::name)
        return;

    const juce::Rectangle<int> field { kMargin, layout.fieldY, getWidth() - 2 * kMargin, kFieldHeight };
    drawPixelPanel (g, field, kFieldFill, panelShadeColour, Palette::lavender.withAlpha ((juce::uint8) 178));

    // A long name shows the part around the caret, usually its end.
    const auto room = (float) (field.getWidth() - 2 * kFieldPadding - kCaretWidth);
    // Moves the first shown character right until the text from there to the caret fits the room,
    // so the caret stays visible at the right edge.
    int first = 0;
    while (first < caret && pixelTextWidth (text.substring (first, caret), kTextPixels) > room)
        ++first;
    auto shown = text.substring (first);
    // Then cuts characters from the end until what is shown fits the field.
    while (shown.isNotEmpty() && pixelTextWidth (shown, kTextPixels) > room)
        shown = shown.dropLastCharacters (1);

    const auto textX = (float) (field.getX() + kFieldPadding);
    const auto textY = (float) (field.getCentreY() - kLineHeight / 2);
    if (textSelected)
    {
        g.setColour (kSelectionFill);
        // The selection box reaches one text pixel beyond the text on every side.
        g.fillRect (juce::Rectangle<float> (textX - kTextPixels, textY - kTextPixels,
                                            pixelTextWidth (shown, kTextPixels) + 2.0f * kTextPixels, (float) kLineHeight + 2.0f * kTextPixels));
    }
    drawPixelText (g, shown, textX, textY, kTextPixels, Palette::ink);

    // No caret is drawn while the text is selected.
    if (textSelected)
        return;
    const auto beforeCaret = text.substring (first, caret);
    // The caret sits one text pixel after the shown text before it, or at textX when nothing comes
    // before it.
    const auto caretX = textX + (beforeCaret.isEmpty() ? 0.0f : pixelTextWidth (beforeCaret, kTextPixels) + kTextPixels);
    g.setColour (goldColour);
    g.fillRect (juce::Rectangle<float> (caretX, textY - kTextPixels, (float) kCaretWidth, (float) kLineHeight + 2.0f * kTextPixels));
}
