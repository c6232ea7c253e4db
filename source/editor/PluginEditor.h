#pragma once

#include "EditorPainting.h"
#include "EditorZoom.h"
#include "NameEntry.h"
#include "PixelButtons.h"
#include "PixelLook.h"
#include "ProgramMenu.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <vector>

class QelProcessor;

// A rotary control with its caption. The attachment is declared last, so it
// goes before the slider and caption it is bound to.
struct LabelledKnob
{
    juce::Slider slider;
    juce::Label caption;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
};

// The fixed 900 x 706 pixel-art editor. Members are declared in construction
// order; destruction runs in reverse, so every attachment goes before its control.
class QelEditor : public juce::AudioProcessorEditor,
                  public juce::Timer,
                  private juce::KeyListener
{
public:
    static constexpr int editorWidth = 900;
    static constexpr int editorHeight = 706;
    static constexpr int numSections = vorlune::kSectionCount;
    static constexpr int timerPeriodMs = 50;

    explicit QelEditor (QelProcessor& processor);
    ~QelEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;
    // The host's scale; the editor multiplies it by its zoom.
    void setScaleFactor (float newScale) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void parentHierarchyChanged() override;
    // A message over the editor until the user clicks or presses a key.
    void showNotice (const juce::String& message);

    // One timer tick at the given high-resolution clock reading, in milliseconds.
    void tick (double nowMs);

    juce::Rectangle<int> getSectionBounds (int section) const;
    bool isSectionBypassed (int section) const;

    // The animation and meter state that painting reads.
    double getMotionPhase() const noexcept { return sky.motionPhase; }
    const vorlune::ShootingStar& getShootingStar() const noexcept { return sky.shootingStar; }
    float getMeterLevel() const noexcept { return meterLevel; }
    const vorlune::PaintLayout& getPaintLayout() const noexcept { return paintLayout; }
    vorlune::EditorZoom& getZoom() noexcept { return zoom; }
    juce::Rectangle<int> getHeaderBounds() const noexcept { return paintLayout.headerBounds; }
    juce::Rectangle<int> getMeterBounds() const noexcept { return paintLayout.meterBounds; }
    juce::Rectangle<int> getVisualBounds() const noexcept { return paintLayout.visualBounds; }

private:
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;

    void setupKnob (LabelledKnob& knob, const juce::String& parameterId, const juce::String& captionText);
    // Keys that reach the window around the editor while nothing in the editor has the focus.
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;
    void setupCaption (juce::Label& label, const juce::String& text);
    void setupModeButtons (juce::TextButton* buttons, int count, const char* const* texts,
                           int radioGroup, const juce::String& parameterId);
    void setupProgramBox();
    void setupSectionButtons();
    void layoutKnobRow (juce::Rectangle<int> row, const std::vector<LabelledKnob*>& rowKnobs);
    void layoutSpace (juce::Rectangle<int> content, const std::vector<LabelledKnob*>& rowKnobs);
    void layoutChorus (juce::Rectangle<int> content, const std::vector<LabelledKnob*>& rowKnobs);
    void layoutTapeStop (juce::Rectangle<int> content);
    void layoutCrush (juce::Rectangle<int> content, const std::vector<LabelledKnob*>& rowKnobs);
    LabelledKnob& knob (int index) { return knobs[(size_t) index]; }

    void updateSectionStates();
    void updateTempoLabel();
    void setTapeStopHeld (bool held);
    void syncModeButtons (juce::TextButton* buttons, int count, const juce::String& parameterId);
    void advanceMotion (float motion, float dt);
    void repaintWhatChanged();
    void endOpenGestures();

    float rawValue (const juce::String& parameterId) const;

    QelProcessor& qelProcessor;
    PixelLook pixelLook;
    std::array<LabelledKnob, 24> knobs;
    std::array<juce::TextButton, 3> crushModeButtons;
    LabelledKnob motionKnob;
    std::array<LabelledKnob, 3> tapeStopKnobs; // tapeBeats, tapeTime, tapeDive
    HoldButton holdButton;
    juce::TextButton syncButton;
    juce::Label holdCaption;
    juce::Label tempoLabel;
    std::unique_ptr<ButtonAttachment> syncAttachment;
    float lastTempo = -1.0f;
    int lastSync = -1;
    std::array<PowerButton, numSections> powerButtons;
    std::array<std::unique_ptr<ButtonAttachment>, numSections> powerAttachments;
    std::array<std::vector<juce::Component*>, numSections> sectionComponents;
    juce::TextButton bypassAllButton;
    std::unique_ptr<ButtonAttachment> bypassAttachment;
    int lastBypassMask = -1;
    juce::ComboBox harmonyBox;
    ProgramBox programBox;
    juce::Label harmonyCaption;
    juce::Label freezeCaption;
    juce::Label chorusModeCaption;
    juce::TextButton freezeButton;
    std::array<juce::TextButton, 4> chorusModeButtons;
    std::unique_ptr<ComboBoxAttachment> harmonyAttachment;
    std::unique_ptr<ButtonAttachment> freezeAttachment;
    // Where resized() put the sections and boxes; painting reads the same bounds.
    vorlune::PaintLayout paintLayout;
    vorlune::SectionsOff sectionsOff {};
    vorlune::EditorImages images;
    // The sky, meter and scope as the last tick left them: painting draws exactly
    // these, so the parts that a tick repaints are the parts that changed.
    vorlune::SkyMotion sky;
    vorlune::SkyChanges skyChanges;
    int shownMeterSegments = 0;
    vorlune::ScopeTrace scopeTrace;
    double lastTickMs = 0.0;
    juce::Random random;
    float meterLevel = 0.0f;
    // The program last pushed into the box; the box follows only real program changes,
    // so a tick never overrides a choice the box has not delivered yet.
    int lastProgram = -1;
    // Set while a hold from this editor keeps tapeStop on with its gesture open.
    bool holdEngaged = false;
    vorlune::EditorZoom zoom;
    // Asks for preset names and shows what went wrong, over the layout, only when needed.
    NameEntry nameEntry;
    ProgramMenu programMenu;
    // The window around the editor (the host's wrapper or the app's), where keys that
    // nothing in the editor holds arrive.
    juce::Component::SafePointer<juce::Component> keyWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QelEditor)
};
