#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A small panel in the pixel look, over the editor, that asks for a preset name, asks
// a yes-or-no question or shows a message. Enter accepts, Escape cancels; hosts differ
// too much in how they treat native dialogs to use those.
//
// While it asks, it holds the keyboard however the window around it was given the keys:
// a plug-in's window is a child of the host's, and the host and its window manager move
// the system's focus between them after the entry has taken it, which hands the focus
// back to whatever had it before the program menu opened (the program box, say, which
// opens the menu on Enter). So the entry takes the focus back from any other part of the
// editor; keys that reach the window while nothing in it has the focus come to it through
// the editor.
class NameEntry : public juce::Component,
                  private juce::FocusChangeListener,
                  private juce::Timer
{
public:
    static constexpr int maxNameLength = 100;
    static constexpr int width = 420;

    NameEntry();
    ~NameEntry() override;

    // `onEnter` returns why the name cannot be used, which is shown while the entry stays
    // open, or nothing, which closes it (unless `onEnter` asked something else meanwhile).
    void askForName (const juce::String& question, const juce::String& initialText,
                     std::function<juce::String (const juce::String&)> onEnter);
    void askToConfirm (const juce::String& question, std::function<void()> onYes);
    // A message that goes away at a click or a key, and by itself after a few seconds
    // unless `staysUntilDismissed`.
    void showLine (const juce::String& line, bool staysUntilDismissed = false);
    // Closes whatever is open as Escape does.
    void dismiss();

    bool isAsking() const noexcept { return mode == Mode::name || mode == Mode::confirm; }
    const juce::String& getText() const noexcept { return text; }
    bool isTextSelected() const noexcept { return textSelected; }
    // The question or line, and the problem below it, as shown.
    juce::String getShownText() const { return question + (problem.isNotEmpty() ? " / " + problem : juce::String()); }

    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    enum class Mode { hidden, name, confirm, line };

    // Closes the entry at a click anywhere else in the editor.
    struct ClicksElsewhere : juce::MouseListener
    {
        explicit ClicksElsewhere (NameEntry& e) : entry (e) {}
        void mouseDown (const juce::MouseEvent& event) override;
        NameEntry& entry;
    };

    void open (Mode newMode, const juce::String& newQuestion);
    void accept();
    void timerCallback() override;
    void insert (const juce::String& typed);
    void replaceSelection();
    void takeTheKeyboard();
    void listen (bool shouldListen);
    // The hint or the problem below the field, or the hint below a question.
    juce::String lowerText() const;
    void fitHeight();
    void globalFocusChanged (juce::Component* focused) override;

    Mode mode = Mode::hidden;
    juce::String question, problem, text;
    int caret = 0;
    bool textSelected = false;
    std::function<juce::String (const juce::String&)> nameAccepted;
    std::function<void()> confirmed;
    ClicksElsewhere clicksElsewhere { *this };
    // Where the entry listens for clicks while open.
    juce::Component::SafePointer<juce::Component> clickArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NameEntry)
};
