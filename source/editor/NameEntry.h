#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A small panel in the pixel look, over the editor, that asks for a preset name, asks
// a yes-or-no question or shows one line. Enter accepts, Escape cancels; hosts differ
// too much in how they treat native dialogs to use those.
class NameEntry : public juce::Component,
                  private juce::Timer
{
public:
    static constexpr int maxNameLength = 100;
    static constexpr int width = 420, height = 72;

    NameEntry();

    // `onEnter` returns why the name cannot be used, which is shown while the entry stays
    // open, or nothing, which closes it (unless `onEnter` asked something else meanwhile).
    void askForName (const juce::String& question, const juce::String& initialText,
                     std::function<juce::String (const juce::String&)> onEnter);
    void askToConfirm (const juce::String& question, std::function<void()> onYes);
    // One line that goes away by itself, or at a click or a key.
    void showLine (const juce::String& line);
    void dismiss();

    bool isAsking() const noexcept { return mode == Mode::name || mode == Mode::confirm; }
    const juce::String& getText() const noexcept { return text; }
    // The question or line, and the problem below it, as shown.
    juce::String getShownText() const { return question + (problem.isNotEmpty() ? " / " + problem : juce::String()); }

    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    enum class Mode { hidden, name, confirm, line };

    void open (Mode newMode, const juce::String& newQuestion);
    void accept();
    void timerCallback() override;
    void insert (const juce::String& typed);

    Mode mode = Mode::hidden;
    juce::String question, problem, text;
    int caret = 0;
    std::function<juce::String (const juce::String&)> nameAccepted;
    std::function<void()> confirmed;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NameEntry)
};
