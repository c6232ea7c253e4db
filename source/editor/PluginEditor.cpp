/*
 * Builds the plug-in's editor: the constructor creates every control, ties it to the processor's
 * parameter state and groups the controls by section. resized carves the window into a header and
 * six sections and stores the bounds in paintLayout, which paint and the tick read. A timer tick
 * polls the processor for peak level, current program, mode choices, tempo, tape stop and motion.
 * It brings the controls in line with them, advances the sky animation and repaints only the areas
 * that changed. The knob tables, the index runs and the section table must stay in step, because
 * controls are matched to them by position.
 */
#include "PluginEditor.h"

#include "FactoryPresets.h"
#include "PluginProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
struct KnobSpec
{
    // Also set as the slider's component ID, which endOpenGestures uses to find the parameter
    // again.
    const char* parameterId;
    const char* caption;
};

// The knobs held in `knobs`, in member order.
constexpr KnobSpec kKnobSpecs[] {
    { "smear", "SMEAR" }, { "stretch", "STRETCH" }, { "grain", "GRAIN" }, { "density", "DENSITY" },
    { "scatter", "SCATTER" }, { "pitch", "PITCH" }, { "width", "WIDTH" },
    { "wow", "WOW" }, { "flutter", "FLUTTER" }, { "age", "AGE" }, { "haze", "HAZE" }, { "blur", "BLUR" },
    { "reverse", "REVERSE" }, { "output", "OUTPUT" },
    { "chorusDepth", "DEPTH" }, { "chorusRate", "RATE" }, { "chorusMix", "MIX" }, { "chorusWarm", "WARM" },
    { "crushBits", "BITS" }, { "crushRate", "RATE" }, { "crushDrive", "DRIVE" }, { "crushWobble", "WOBBLE" },
    { "crushTone", "TONE" }, { "crushMix", "MIX" },
};

// The motion knob sits in the header column, outside `knobs`.
constexpr KnobSpec kMotionKnobSpec { "motion", "MOTION" };
// Both TIME knobs share one place: tapeBeats shows while tape sync is on and tapeTime while it is
// off (see updateTempoLabel and layoutTapeStop).
constexpr KnobSpec kTapeStopKnobSpecs[] { { "tapeBeats", "TIME" }, { "tapeTime", "TIME" }, { "tapeDive", "DIVE" } };
constexpr size_t kTapeBeats = 0, kTapeTime = 1, kTapeDive = 2;

// A run of consecutive entries of `knobs`.
struct KnobRun
{
    // Positions in kKnobSpecs; for example kTapeKnobs { 7, 5 } covers wow, flutter, age, haze and
    // blur.
    int first, count;
};

constexpr KnobRun kCloudKnobs { 0, 7 };
constexpr KnobRun kTapeKnobs { 7, 5 };
// Reverse and output are laid out together, but only reverse dims with the space section; output
// dims only with bypass-all (updateSectionStates).
constexpr KnobRun kSpaceKnobs { 12, 2 }; // reverse and output
constexpr KnobRun kReverseKnob { 12, 1 };
constexpr int kOutputKnob = 13;
constexpr KnobRun kChorusKnobs { 14, 4 };
constexpr KnobRun kCrushKnobs { 18, 6 };
// The tape-stop section dims no entries of `knobs`; its own knobs and buttons are added to its
// list separately in setupSectionButtons.
constexpr KnobRun kNoKnobs { 0, 0 };

// The constructor pairs knobs[i] with kKnobSpecs[i], so this count and the runs above must change
// together.
static_assert (std::size (kKnobSpecs) == 24);

// Sections in index order: bypass parameter and the knobs that dim with it.
struct SectionSpec
{
    const char* bypassId;
    KnobRun knobs;
};

// Entry i gives the bypass parameter of powerButtons[i] and the knobs dimmed with it, so its order
// must match the index constants below.
constexpr SectionSpec kSectionSpecs[] {
    { "bypassCloud", kCloudKnobs }, { "bypassTape", kTapeKnobs }, { "bypassSpace", kReverseKnob },
    { "bypassChorus", kChorusKnobs }, { "bypassStop", kNoKnobs }, { "bypassCrush", kCrushKnobs },
};
constexpr size_t kCloud = 0, kTape = 1, kSpace = 2, kChorus = 3, kTapeStop = 4, kCrush = 5;
// The crush index has to agree with the processor's own section numbering.
static_assert (kCrush == vorlune::kBitcrusherSection);

// Button k sends choice k, so the text order is the choice order.
constexpr const char* kChorusModeTexts[] { "OFF", "I", "II", "I+II" };
constexpr const char* kCrushModeTexts[] { "DIGITAL", "VINTAGE", "CONSOLE" };
// Distinct groups, so the chorus and crush rows each keep one button on independently.
constexpr int kChorusRadioGroup = 101;
constexpr int kCrushRadioGroup = 102;

constexpr const char* kPowerTooltip = "Turn this section on or off";
constexpr float kDimmedAlpha = 0.35f;
// One bit above the per-section bits (1 << i). Since a section also counts as bypassed under
// bypass-all, this extra bit is what makes the mask differ when bypass-all flips while every
// section is already off, so the output knob still dims.
constexpr int kBypassAllBit = 1 << QelEditor::numSections;

// Knob set-up.
constexpr int kTextBoxWidth = 96, kTextBoxHeight = 18;
// Narrower than the other knobs' text boxes, to fit the 60-pixel motion column.
constexpr int kMotionTextBoxWidth = 60, kMotionTextBoxHeight = 16;
constexpr float kMotionCaptionAlpha = 0.8f;

// Layout, in pixels.
constexpr int kHeaderBandHeight = 82;
constexpr int kOuterMargin = 14;
constexpr int kHeaderHeight = 64;
constexpr int kMeterWidth = 170, kMeterHeight = 30;
constexpr int kHeaderGap = 12, kHeaderSmallGap = 10;
constexpr int kMotionColumnWidth = 60, kMotionCaptionHeight = 14;
constexpr int kProgramBoxWidth = 190, kBypassAllWidth = 104, kHeaderControlHeight = 33;
constexpr int kNameEntryGap = 4;
constexpr int kSectionGap = 8;
constexpr int kCloudHeight = 150, kTapeRowHeight = 150, kChorusRowHeight = 140;
// Share of the row's width given to the left section of the tape and chorus rows.
constexpr int kTapeRowPercent = 57, kChorusRowPercent = 56;
// Insets of a section's controls from its bounds; the 32-pixel top leaves room above them for the
// section's power button.
constexpr int kContentSide = 12, kContentTop = 32, kContentBottom = 8;
// Power buttons sit 38 pixels in from a section's right edge and 5 down from its top.
constexpr int kPowerButtonSize = 28, kPowerButtonFromRight = 38, kPowerButtonFromTop = 5;
// kKnobTextHeight is the height added to a knob's width for its caption and value box; kKnobInset
// is the margin on each side of a knob cell.
constexpr int kCaptionHeight = 18, kKnobTextHeight = 40, kKnobInset = 2;

// Changed sky squares are repainted as one area per tile they fall in: a clip of a
// few dozen areas instead of a few hundred squares, which every blit and every child
// would otherwise have to cut out one by one.
constexpr int kRepaintTile = vorlune::kPaintRowPixels;

// Each square is keyed by the tile holding its top-left corner, as row * 4096 + column. If the
// tile were 32 pixels, squares at (10, 5) and (20, 8) would share key 0 and be united, while (40,
// 5) would get key 1. A square crossing a tile edge stays whole in its tile's union, so no area is
// lost. The lookup is a linear search over the tiles found so far.
juce::RectangleList<int> gatherByTile (const juce::RectangleList<int>& squares)
{
    std::vector<std::pair<int, juce::Rectangle<int>>> tiles;

    for (const auto& square : squares)
    {
        const auto key = (square.getY() / kRepaintTile) * 4096 + square.getX() / kRepaintTile;
        const auto found = std::find_if (tiles.begin(), tiles.end(), [key] (const auto& tile) { return tile.first == key; });

        if (found == tiles.end())
            tiles.emplace_back (key, square);
        else
            found->second = found->second.getUnion (square);
    }

    // addWithoutMerging keeps each tile's union as it is, with no merging pass over the list.
    juce::RectangleList<int> gathered;

    for (const auto& tile : tiles)
        gathered.addWithoutMerging (tile.second);

    return gathered;
}

// Tempo shown by the tape-stop section; the processor keeps any positive tempo.
constexpr float kMinShownTempo = 1.0f, kMaxShownTempo = 999.0f;

// Non-finite tempos show "---"; others are clamped to 1..999 and shown whole when whole, else to
// one decimal: 120.0 gives "120", 128.46 gives "128.5", 0.3 gives "1" and 1500 gives "999".
juce::String tempoLabelText (float tempo)
{
    if (! std::isfinite (tempo))
        return "---";

    const auto shown = juce::jlimit (kMinShownTempo, kMaxShownTempo, tempo);
    return juce::exactlyEqual (shown, std::round (shown)) ? juce::String ((int) std::round (shown)) : juce::String (shown, 1);
}

// Motion and meter.
constexpr double kMaxTickSeconds = 0.1;
// Peaks at or below 0.0001 (-80 dB) leave the meter empty.
constexpr float kSilentPeak = 0.0001f;
// Each tick the meter keeps 90% of its level unless the new target is higher.
constexpr float kMeterDecayPerTick = 0.9f;
// The meter spans three decades of peak: 0.001 maps to 0 and 1.0 to 1; a peak of 0.1 gives -1 / 3
// + 1 = 0.667.
constexpr float kMeterDecades = 3.0f;
} // namespace

QelEditor::QelEditor (QelProcessor& p)
    : juce::AudioProcessorEditor (p), qelProcessor (p), zoom (*this, p.userSettings),
      programMenu (p, p.session, programBox, nameEntry)
{
    // Set before any control is created, so the slider text boxes come from
    // PixelLook::createSliderTextBox.
    setLookAndFeel (&pixelLook);

    // knobs[i] is paired with kKnobSpecs[i] by position.
    for (size_t i = 0; i < knobs.size(); ++i)
        setupKnob (knobs[i], kKnobSpecs[i].parameterId, kKnobSpecs[i].caption);

    setupKnob (motionKnob, kMotionKnobSpec.parameterId, kMotionKnobSpec.caption);
    // Overrides the text box that setupKnob set, to fit the narrow motion column.
    motionKnob.slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, kMotionTextBoxWidth, kMotionTextBoxHeight);
    motionKnob.caption.setColour (juce::Label::textColourId, Palette::ink.withAlpha (kMotionCaptionAlpha));

    for (size_t i = 0; i < tapeStopKnobs.size(); ++i)
        setupKnob (tapeStopKnobs[i], kTapeStopKnobSpecs[i].parameterId, kTapeStopKnobSpecs[i].caption);

    setupCaption (holdCaption, "HOLD IT");
    setupCaption (tempoLabel, "TEMPO");

    holdButton.setComponentID ("hold");
    // The hold button reports press and release; setTapeStopHeld turns these into one host gesture
    // on the tapeStop parameter.
    holdButton.onHold = [this] (bool held) { setTapeStopHeld (held); };
    addAndMakeVisible (holdButton);

    syncButton.setComponentID ("sync");
    syncButton.setClickingTogglesState (true);
    addAndMakeVisible (syncButton);
    syncAttachment = std::make_unique<ButtonAttachment> (qelProcessor.valueTreeState, "tapeSync", syncButton);
    // The attachment changes the toggle when the parameter changes, so the tempo label and the
    // visible TIME knob follow sync at once rather than waiting for the next tick.
    syncButton.onStateChange = [this] { updateTempoLabel(); };

    setupCaption (harmonyCaption, "HARMONY");
    setupCaption (freezeCaption, "HOLD CLOUD");
    setupCaption (chorusModeCaption, "MODE");

    // Item IDs start at 1 because a ComboBox uses ID 0 for "nothing selected".
    harmonyBox.addItemList ({ "Off", "Octaves", "Fifths", "Shimmer" }, 1);
    addAndMakeVisible (harmonyBox);
    harmonyAttachment = std::make_unique<ComboBoxAttachment> (qelProcessor.valueTreeState, "harmony", harmonyBox);

    freezeButton.setComponentID ("freeze");
    freezeButton.setClickingTogglesState (true);
    addAndMakeVisible (freezeButton);
    freezeAttachment = std::make_unique<ButtonAttachment> (qelProcessor.valueTreeState, "freeze", freezeButton);

    setupModeButtons (chorusModeButtons.data(), (int) chorusModeButtons.size(), kChorusModeTexts, kChorusRadioGroup, "chorus");
    setupModeButtons (crushModeButtons.data(), (int) crushModeButtons.size(), kCrushModeTexts, kCrushRadioGroup, "crushMode");
    setupProgramBox();
    setupSectionButtons();

    addChildComponent (nameEntry);
    zoom.onZoomChange = [this] { nameEntry.dismiss(); };

    // Runs after every child has been added, nameEntry included, so each child that has no cache
    // of its own is painted into an image and reused until it changes.
    for (auto* child : getChildren())
        if (child->getCachedComponentImage() == nullptr)
            child->setBufferedToImage (true);

    setCachedComponentImage (new vorlune::PixelGridCache (*this));

    // Opaque, so the host never has to paint what lies behind the editor.
    setOpaque (true);
    // Keys for zoom, undo and redo reach the editor from any child that does not use them.
    setWantsKeyboardFocus (true);
    // Sets which TIME knob is visible and the tempo text before the first paint.
    updateTempoLabel();
    // setSize calls resized, which fills paintLayout and the stars before the timer's first tick
    // reads them.
    setSize (editorWidth, editorHeight);
    updateSectionStates();
    programMenu.showCurrentSound (true);

    // Seeds the clock, so the first tick's dt measures from here.
    lastTickMs = juce::Time::getMillisecondCounterHiRes();
    startTimer (timerPeriodMs);
}

QelEditor::~QelEditor()
{
    // The host window keeps a pointer to this listener, so it is removed before the editor is
    // destroyed.
    if (keyWindow != nullptr)
        keyWindow->removeKeyListener (this);
    endOpenGestures();
    // Cleared before the pixelLook member is destroyed, since children still refer to it.
    setLookAndFeel (nullptr);
}

// A drag or a hold still in progress would otherwise leave the host waiting
// for the end of a gesture that no one will send.
void QelEditor::endOpenGestures()
{
    // Releases the tape stop only if this editor engaged it; see setTapeStopHeld.
    setTapeStopHeld (false);

    auto endDrag = [this] (LabelledKnob& k) {
        // A thumb index of 0 or more means the slider is mid-drag; the parameter is found again
        // through the slider's component ID. Unattached knobs are skipped.
        if (k.attachment != nullptr && k.slider.getThumbBeingDragged() >= 0)
            if (auto* parameter = qelProcessor.valueTreeState.getParameter (k.slider.getComponentID()))
                parameter->endChangeGesture();
    };

    for (auto& k : knobs)
        endDrag (k);
    endDrag (motionKnob);
    for (auto& k : tapeStopKnobs)
        endDrag (k);
}

// A knob whose parameter ID is unknown stays on screen but is left unattached and has no unit
// suffix.
void QelEditor::setupKnob (LabelledKnob& k, const juce::String& parameterId, const juce::String& captionText)
{
    // Added before its style is set, so the text box is built by PixelLook like every other.
    addAndMakeVisible (k.slider);
    k.slider.setComponentID (parameterId);
    k.slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    k.slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, kTextBoxWidth, kTextBoxHeight);
    setupCaption (k.caption, captionText);

    auto* parameter = qelProcessor.valueTreeState.getParameter (parameterId);

    if (parameter == nullptr)
        return;

    k.attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (qelProcessor.valueTreeState, parameterId, k.slider);
    const auto unit = parameter->getLabel();
    // A parameter labelled "ms" shows values such as "250 ms"; an empty label adds nothing.
    k.slider.setTextValueSuffix (unit.isNotEmpty() ? " " + unit : juce::String());
}

void QelEditor::setupCaption (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setColour (juce::Label::textColourId, Palette::inkDim);
    addAndMakeVisible (label);
}

// texts must hold at least count entries; button k stands for choice k of the parameter.
void QelEditor::setupModeButtons (juce::TextButton* buttons, int count, const char* const* texts,
                                  int radioGroup, const juce::String& parameterId)
{
    for (int k = 0; k < count; ++k)
    {
        auto& button = buttons[k];
        button.setButtonText (texts[k]);
        button.setRadioGroupId (radioGroup);
        button.setClickingTogglesState (true);
        addAndMakeVisible (button);

        // One complete gesture per click, so hosts record it and can undo it.
        button.onClick = [this, &button, k, parameterId] {
            auto* parameter = qelProcessor.valueTreeState.getParameter (parameterId);

            // Only a click that leaves this button on sends a value, so the buttons cannot leave
            // the parameter with no choice.
            if (parameter == nullptr || ! button.getToggleState())
                return;

            parameter->beginChangeGesture();
            // The plain choice index is mapped to 0..1 through the parameter's range; for a range
            // of 0 to 3, k = 2 gives 2/3.
            parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) k));
            parameter->endChangeGesture();
        };
    }
}

// A heading goes in before program 0 and wherever isWeirdProgram flips between neighbours: for
// chill, chill, weird, weird, that puts CHILL before 0 and WEIRD before 2. Item ID is program + 1,
// so IDs still match program indices when an empty name is skipped.
void QelEditor::setupProgramBox()
{
    for (int k = 0; k < qelProcessor.getNumPrograms(); ++k)
    {
        const auto weird = vorlune::isWeirdProgram (k);

        if (k == 0 || weird != vorlune::isWeirdProgram (k - 1))
            programBox.addSectionHeading (weird ? "WEIRD" : "CHILL");

        if (const auto name = qelProcessor.getProgramName (k); name.isNotEmpty())
            programBox.addItem (name, k + 1);
    }

    lastProgram = qelProcessor.getCurrentProgram();
    programBox.setSelectedId (lastProgram + 1, juce::dontSendNotification);

    programBox.onChange = [this] {
        // getSelectedId gives 0 when nothing is selected, so program is then -1 and nothing is
        // loaded.
        const auto program = programBox.getSelectedId() - 1;
        if (program < 0)
            return;
        qelProcessor.session.loadProgram (program);
        // Tells the host that the program changed, so its own display follows.
        qelProcessor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withProgramChanged (true));
    };

    addAndMakeVisible (programBox);
}

// powerButtons[i] is attached to kSectionSpecs[i].bypassId. sectionComponents[i] collects the
// components dimmed with section i, which updateSectionStates reads. The knobs must already be set
// up, since their addresses are stored.
void QelEditor::setupSectionButtons()
{
    for (int i = 0; i < numSections; ++i)
    {
        auto& button = powerButtons[(size_t) i];
        button.setTooltip (kPowerTooltip);
        addAndMakeVisible (button);
        powerAttachments[(size_t) i] = std::make_unique<ButtonAttachment> (qelProcessor.valueTreeState, kSectionSpecs[i].bypassId, button);
    }

    bypassAllButton.setComponentID ("bypassAll");
    bypassAllButton.setClickingTogglesState (true);
    addAndMakeVisible (bypassAllButton);
    bypassAttachment = std::make_unique<ButtonAttachment> (qelProcessor.valueTreeState, "bypass", bypassAllButton);

    for (int i = 0; i < numSections; ++i)
    {
        auto& list = sectionComponents[(size_t) i];
        const auto run = kSectionSpecs[i].knobs;

        for (int k = run.first; k < run.first + run.count; ++k)
            list.insert (list.end(), { &knob (k).slider, &knob (k).caption });
    }

    // The space section also dims the harmony and freeze controls, which are not in `knobs`.
    sectionComponents[kSpace].insert (sectionComponents[kSpace].end(), { &harmonyCaption, &harmonyBox, &freezeCaption, &freezeButton });
    sectionComponents[kChorus].push_back (&chorusModeCaption);
    for (auto& button : chorusModeButtons)
        sectionComponents[kChorus].push_back (&button);
    for (auto& k : tapeStopKnobs)
        sectionComponents[kTapeStop].insert (sectionComponents[kTapeStop].end(), { &k.slider, &k.caption });
    sectionComponents[kTapeStop].insert (sectionComponents[kTapeStop].end(), { &holdCaption, &holdButton, &tempoLabel, &syncButton });
    for (auto& button : crushModeButtons)
        sectionComponents[kCrush].push_back (&button);
}

juce::Rectangle<int> QelEditor::getSectionBounds (int section) const
{
    // Out-of-range indexes are clamped to the nearest section, so -1 gives the cloud section and
    // 99 the last one.
    return paintLayout.sectionBounds[(size_t) juce::jlimit (0, numSections - 1, section)];
}

bool QelEditor::isSectionBypassed (int section) const
{
    // A section counts as bypassed when its own power button or bypass-all is on.
    return powerButtons[(size_t) juce::jlimit (0, numSections - 1, section)].getToggleState()
           || bypassAllButton.getToggleState();
}

float QelEditor::rawValue (const juce::String& parameterId) const
{
    // Unknown parameter IDs read as 0; the relaxed load is enough for display.
    const auto* value = qelProcessor.valueTreeState.getRawParameterValue (parameterId);
    return value != nullptr ? value->load (std::memory_order_relaxed) : 0.0f;
}

void QelEditor::setScaleFactor (float newScale)
{
    zoom.setHostScale (newScale);
}

void QelEditor::paint (juce::Graphics& g)
{
    // Draws from state kept elsewhere: paintLayout from resized, and sky, meter level, scope trace
    // and sectionsOff from the tick.
    vorlune::paintEditor (g, images, paintLayout, sectionsOff, { sky, meterLevel, &scopeTrace });
}

namespace
{
juce::Rectangle<int> sectionContent (juce::Rectangle<int> r)
{
    // A 300 x 150 section at (0, 0) gives content at (12, 32), 276 x 110; sizes never go below 0.
    return { r.getX() + kContentSide, r.getY() + kContentTop,
             juce::jmax (0, r.getWidth() - 2 * kContentSide), juce::jmax (0, r.getHeight() - kContentTop - kContentBottom) };
}

// A block `height` high, vertically centred in c, at x with the given width.
juce::Rectangle<int> centredBlock (juce::Rectangle<int> c, int x, int width, int height)
{
    // The height is not clamped, so a block taller than c overhangs it equally: c 100 high and a
    // height of 112 put the block 6 pixels above c's top.
    return { x, c.getY() + (c.getHeight() - height) / 2, juce::jmax (0, width), height };
}
} // namespace

void QelEditor::layoutKnobRow (juce::Rectangle<int> row, const std::vector<LabelledKnob*>& rowKnobs)
{
    if (rowKnobs.empty())
        return;

    // Cells are equal and whole, so leftover width stays empty at the right: 300 pixels for 7
    // knobs gives 42-pixel cells and 6 spare. Each knob is then 38 wide and its block 78 high if
    // the row allows, with an 18-pixel caption above a 60-pixel slider.
    const auto cell = row.getWidth() / (int) rowKnobs.size();
    const auto h = juce::jmax (0, row.getHeight());
    auto x = row.getX();
    auto remaining = row.getWidth();

    for (auto* k : rowKnobs)
    {
        const auto w = juce::jmin (remaining, cell);
        // Cells under 5 pixels get zero-width knobs instead of negative widths.
        const auto knobWidth = w >= 5 ? w - 2 * kKnobInset : 0;
        const auto blockHeight = juce::jmin (knobWidth + kKnobTextHeight, h);
        const auto top = row.getY() + (h - blockHeight) / 2;
        const auto captionHeight = juce::jmin (blockHeight, kCaptionHeight);

        k->caption.setBounds (x + kKnobInset, top, knobWidth, captionHeight);
        k->slider.setBounds (x + kKnobInset, top + captionHeight, knobWidth, blockHeight - captionHeight);
        x += w;
        remaining -= w;
    }
}

// The header is cut from the right: meter, gap, motion column, gap, program box, small gap,
// bypass-all. Below it come the cloud section, then two rows split by percentage, and the crush
// section takes whatever height is left. With a 1000-pixel tape row, tape gets 570, the gap 8 and
// space 422.
void QelEditor::resized()
{
    auto knobsIn = [this] (KnobRun run) {
        std::vector<LabelledKnob*> list;
        for (int k = run.first; k < run.first + run.count; ++k)
            list.push_back (&knob (k));
        return list;
    };

    auto& sectionBounds = paintLayout.sectionBounds;
    paintLayout.width = getWidth();
    paintLayout.height = getHeight();
    // The full-width 82-pixel band above the margins; it is also the zoom menu's area.
    paintLayout.headerBounds = { 0, 0, getWidth(), kHeaderBandHeight };
    auto area = getLocalBounds().reduced (kOuterMargin);
    auto header = area.removeFromTop (kHeaderHeight);

    paintLayout.meterBounds = header.removeFromRight (kMeterWidth).withSizeKeepingCentre (kMeterWidth, kMeterHeight);
    header.removeFromRight (kHeaderGap);
    auto motionColumn = header.removeFromRight (kMotionColumnWidth);
    motionKnob.caption.setBounds (motionColumn.removeFromTop (kMotionCaptionHeight));
    motionKnob.slider.setBounds (motionColumn);
    header.removeFromRight (kHeaderGap);
    programBox.setBounds (header.removeFromRight (kProgramBoxWidth).withSizeKeepingCentre (kProgramBoxWidth, kHeaderControlHeight));
    header.removeFromRight (kHeaderSmallGap);
    bypassAllButton.setBounds (header.removeFromRight (kBypassAllWidth).withSizeKeepingCentre (kBypassAllWidth, kHeaderControlHeight));
    // Right-aligned under the program box, 4 pixels below it.
    nameEntry.setTopLeftPosition (programBox.getRight() - NameEntry::width, programBox.getBottom() + kNameEntryGap);

    area.removeFromTop (kHeaderSmallGap);
    sectionBounds[kCloud] = area.removeFromTop (kCloudHeight);
    area.removeFromTop (kSectionGap);
    auto row = area.removeFromTop (kTapeRowHeight);
    sectionBounds[kTape] = row.removeFromLeft (row.getWidth() * kTapeRowPercent / 100);
    row.removeFromLeft (kSectionGap);
    sectionBounds[kSpace] = row;
    area.removeFromTop (kSectionGap);
    row = area.removeFromTop (kChorusRowHeight);
    sectionBounds[kChorus] = row.removeFromLeft (row.getWidth() * kChorusRowPercent / 100);
    row.removeFromLeft (kSectionGap);
    sectionBounds[kTapeStop] = row;
    area.removeFromTop (kSectionGap);
    sectionBounds[kCrush] = area;

    for (int i = 0; i < numSections; ++i)
    {
        const auto r = sectionBounds[(size_t) i];
        powerButtons[(size_t) i].setBounds (r.getRight() - kPowerButtonFromRight, r.getY() + kPowerButtonFromTop,
                                            kPowerButtonSize, kPowerButtonSize);
    }

    layoutKnobRow (sectionContent (sectionBounds[kCloud]), knobsIn (kCloudKnobs));
    layoutKnobRow (sectionContent (sectionBounds[kTape]), knobsIn (kTapeKnobs));
    layoutSpace (sectionContent (sectionBounds[kSpace]), knobsIn (kSpaceKnobs));
    layoutChorus (sectionContent (sectionBounds[kChorus]), knobsIn (kChorusKnobs));
    layoutTapeStop (sectionContent (sectionBounds[kTapeStop]));
    layoutCrush (sectionContent (sectionBounds[kCrush]), knobsIn (kCrushKnobs));
    // The timer follows the stars from the first tick, before anything is painted.
    images.stars = vorlune::buildStars (getWidth(), getHeight());
    zoom.setMenuAreas (paintLayout.headerBounds, vorlune::logoArea (paintLayout, vorlune::loadLogo()).getSmallestIntegerContainer());
}

// The left 44% holds a 112-pixel block: caption 18, box 33, gap 10, caption 18, button 33. Reverse
// and output share the rest.
void QelEditor::layoutSpace (juce::Rectangle<int> c, const std::vector<LabelledKnob*>& rowKnobs)
{
    constexpr int blockHeight = 112, boxHeight = 33, gap = 10, columnInset = 4;
    const auto left = c.removeFromLeft (c.getWidth() * 44 / 100);
    auto block = centredBlock (c, left.getX() + columnInset, left.getWidth() - 2 * columnInset, blockHeight);

    harmonyCaption.setBounds (block.removeFromTop (kCaptionHeight));
    harmonyBox.setBounds (block.removeFromTop (boxHeight));
    block.removeFromTop (gap);
    freezeCaption.setBounds (block.removeFromTop (kCaptionHeight));
    freezeButton.setBounds (block.removeFromTop (boxHeight));
    layoutKnobRow (c, rowKnobs);
}

// The left 38% holds a 60-pixel block: a 20-pixel caption, then the four mode buttons from 26
// pixels down, 34 high. A 100-pixel caption gives 25-pixel cells and 23-pixel buttons.
void QelEditor::layoutChorus (juce::Rectangle<int> c, const std::vector<LabelledKnob*>& rowKnobs)
{
    constexpr int blockHeight = 60, captionHeight = 20, buttonsFromTop = 26, buttonHeight = 34;
    const auto left = c.removeFromLeft (c.getWidth() * 38 / 100);
    const auto caption = centredBlock (c, left.getX() + kKnobInset, left.getWidth() - 2 * kKnobInset, blockHeight)
                             .withHeight (captionHeight);
    chorusModeCaption.setBounds (caption);

    const auto cell = caption.getWidth() / (int) chorusModeButtons.size();

    for (size_t k = 0; k < chorusModeButtons.size(); ++k)
        chorusModeButtons[k].setBounds (caption.getX() + 1 + (int) k * cell, caption.getY() + buttonsFromTop,
                                        cell >= 3 ? cell - 2 : 0, buttonHeight);

    layoutKnobRow (c, rowKnobs);
}

// The left 27% holds the hold button, 38% of the rest on the right holds tempo and sync, and the
// knobs take the middle. Only beats and dive are laid out; time copies beats' bounds, since just
// one of the two is ever visible.
void QelEditor::layoutTapeStop (juce::Rectangle<int> c)
{
    constexpr int holdBlockHeight = 80, holdFromTop = 22, holdHeight = 58;
    constexpr int syncBlockHeight = 60, tempoHeight = 20, syncFromTop = 26, syncHeight = 34;

    const auto left = c.removeFromLeft (c.getWidth() * 27 / 100);
    const auto holdBlock = centredBlock (c, left.getX() + kKnobInset, left.getWidth() - 2 * kKnobInset, holdBlockHeight);
    holdCaption.setBounds (holdBlock.withHeight (kCaptionHeight));
    holdButton.setBounds (holdBlock.withTrimmedTop (holdFromTop).withHeight (holdHeight));

    const auto right = c.removeFromRight (juce::jmin (c.getWidth(), c.getWidth() * 38 / 100));
    const auto syncBlock = centredBlock (c, right.getX() + kKnobInset, right.getWidth() - 2 * kKnobInset, syncBlockHeight);
    tempoLabel.setBounds (syncBlock.withHeight (tempoHeight));
    syncButton.setBounds (syncBlock.withTrimmedTop (syncFromTop).withHeight (syncHeight));

    auto& beats = tapeStopKnobs[kTapeBeats];
    auto& time = tapeStopKnobs[kTapeTime];
    layoutKnobRow (c, { &beats, &tapeStopKnobs[kTapeDive] });
    time.slider.setBounds (beats.slider.getBounds());
    time.caption.setBounds (beats.caption.getBounds());
}

// A 116-pixel column holds three 32-pixel mode cells, and a 180-pixel scope cell sits at the
// right. The scope is inset and trimmed to a multiple of 4: a 110-pixel cell height gives 98, then
// 96. The knobs take what lies between, after an 8-pixel gap.
void QelEditor::layoutCrush (juce::Rectangle<int> c, const std::vector<LabelledKnob*>& rowKnobs)
{
    constexpr int modeColumnWidth = 116, blockHeight = 96, cellHeight = 32, buttonInset = 2;
    constexpr int gap = 4, scopeCellWidth = 180, scopeInsetX = 4, scopeInsetY = 6, scopeGrid = 4, knobGap = 8;

    const auto left = c.removeFromLeft (modeColumnWidth);
    auto block = centredBlock (c, left.getX(), left.getWidth(), blockHeight);

    for (auto& button : crushModeButtons)
        button.setBounds (block.removeFromTop (cellHeight).reduced (buttonInset));

    c.removeFromLeft (gap);
    const auto cell = c.removeFromRight (scopeCellWidth);
    const auto scopeWidth = juce::jmax (0, cell.getWidth() - 2 * scopeInsetX);
    const auto scopeHeight = juce::jmax (0, cell.getHeight() - 2 * scopeInsetY);
    paintLayout.visualBounds = { cell.getX() + scopeInsetX, cell.getY() + scopeInsetY,
                                 scopeWidth - scopeWidth % scopeGrid, scopeHeight - scopeHeight % scopeGrid };

    c.removeFromRight (knobGap);
    layoutKnobRow (c, rowKnobs);
}

bool QelEditor::keyPressed (const juce::KeyPress& key)
{
    // Hosts that hand the keys to the editor rather than to the part that has the focus.
    if (nameEntry.isAsking())
        return nameEntry.keyPressed (key);
    // While the name entry is asking, it gets every key; otherwise the program menu decides.
    return programMenu.keyPressed (key);
}

// A host may take the system's focus back from the plug-in's window and hand the keys on
// to it (Ardour does so whenever the pointer crosses into or out of the plug-in with its
// keyboard grab on). Nothing in the editor has the focus then, so the keys stop at the
// window around it unless the editor listens there.
void QelEditor::parentHierarchyChanged()
{
    // Runs whenever the editor is moved under a new window. It moves the listener from the old
    // top-level window to the new one; when the editor is itself top-level, it listens nowhere.
    auto* window = getTopLevelComponent();
    if (window == keyWindow.getComponent())
        return;
    if (keyWindow != nullptr)
        keyWindow->removeKeyListener (this);
    keyWindow = window != this ? window : nullptr;
    if (keyWindow != nullptr)
        keyWindow->addKeyListener (this);
}

// Keys arriving through the window listener are first tried as the editor's own keys, then as zoom
// keys.
bool QelEditor::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // Keys from a focused part of the editor have been through it already.
    if (hasKeyboardFocus (true))
        return false;
    return keyPressed (key) || zoom.keyPressed (key, this);
}

void QelEditor::showNotice (const juce::String& message)
{
    nameEntry.showLine (message, true);
}

void QelEditor::timerCallback()
{
    tick (juce::Time::getMillisecondCounterHiRes());
}

void QelEditor::tick (double nowMs)
{
    // dt is clamped to 0..0.1 seconds, so a stall cannot throw the sky forward and a clock going
    // backwards gives 0.
    const auto dt = (float) juce::jlimit (0.0, kMaxTickSeconds, (nowMs - lastTickMs) * 0.001);
    lastTickMs = nowMs;

    const auto peak = qelProcessor.peakLevel.load (std::memory_order_relaxed);
    const auto target = peak > kSilentPeak ? juce::jlimit (0.0f, 1.0f, std::log10 (peak) / kMeterDecades + 1.0f) : 0.0f;
    // Rises at once to a louder target but falls by 10% per tick: 0.667 becomes 0.6 after one
    // silent tick.
    meterLevel = juce::jmax (meterLevel * kMeterDecayPerTick, target);

    const auto program = qelProcessor.getCurrentProgram();
    const auto programChanged = program != lastProgram;
    // Picks up program changes made by the host or the session as well as by the box.
    if (programChanged)
    {
        // What was asked or said belongs to the sound that is gone.
        if (lastProgram >= 0)
            nameEntry.dismiss();
        lastProgram = program;
        programBox.setSelectedId (program + 1, juce::dontSendNotification);
    }
    programMenu.showCurrentSound (programChanged);

    syncModeButtons (chorusModeButtons.data(), (int) chorusModeButtons.size(), "chorus");
    syncModeButtons (crushModeButtons.data(), (int) crushModeButtons.size(), "crushMode");
    updateTempoLabel();
    updateSectionStates();

    // Mirrors a tape stop set by the host or automation on the hold button without notifying its
    // listeners.
    if (const auto held = rawValue ("tapeStop") > 0.5f; holdButton.getToggleState() != held)
        holdButton.setToggleState (held, juce::dontSendNotification);

    advanceMotion (rawValue ("motion"), dt);
    repaintWhatChanged();
}

void QelEditor::repaintWhatChanged()
{
    juce::RectangleList<int> changed;
    // Gathers the sky squares that changed since the last tick.
    skyChanges.update (images.stars, sky, changed);
    changed = gatherByTile (changed);

    if (const auto lit = vorlune::litMeterSegments (paintLayout.meterBounds, meterLevel); lit != shownMeterSegments)
    {
        // Only the segments between the old and new lit counts change: going from 4 lit to 7
        // repaints segments 4 to 7.
        changed.addWithoutMerging (vorlune::meterSegmentsArea (paintLayout.meterBounds, std::min (lit, shownMeterSegments),
                                                               std::max (lit, shownMeterSegments)));
        shownMeterSegments = lit;
    }

    auto trace = vorlune::readScopeTrace (qelProcessor.scope, paintLayout.visualBounds);
    changed.addWithoutMerging (vorlune::changedScopeArea (paintLayout.visualBounds, scopeTrace, trace));
    // Kept for the next comparison and for paint.
    scopeTrace = std::move (trace);

    // Each area is repainted separately, so the clip stays the gathered list.
    for (const auto& area : changed)
        repaint (area);
}

void QelEditor::syncModeButtons (juce::TextButton* buttons, int count, const juce::String& parameterId)
{
    // The raw value is truncated and clamped: 2.0 picks button 2, and 5.0 with three buttons picks
    // button 2. Turning a button on in its radio group turns the others off.
    const auto choice = juce::jlimit (0, count - 1, (int) rawValue (parameterId));

    if (! buttons[choice].getToggleState())
        buttons[choice].setToggleState (true, juce::dontSendNotification);
}

// The sky phase advances by 2 * motion per second. An active shooting star moves at that speed
// times its velocity until it passes x = -80 or 80% of the height. Otherwise a countdown, run down
// at motion per second, spawns the next one. With motion 0.5, a countdown of 5 lasts 10 seconds.
void QelEditor::advanceMotion (float motion, float dt)
{
    // A host may send anything; a phase that once turned NaN would stay NaN.
    if (! std::isfinite (motion))
        motion = 0.0f;

    sky.motion = motion;

    // At or below kMotionOff the phase stops and any shooting star vanishes.
    if (motion <= vorlune::kMotionOff)
    {
        sky.shootingStar.active = false;
        return;
    }

    auto& star = sky.shootingStar;
    const auto speed = 2.0f * motion;
    sky.motionPhase += (double) (speed * dt);

    if (star.active)
    {
        star.x += speed * star.vx * dt;
        star.y += speed * star.vy * dt;

        if (star.x < -80.0f || star.y > 0.8f * (float) getHeight())
            star.active = false;
    }
    else
    {
        star.countdown -= motion * dt;

        if (star.countdown <= 0.0f)
        {
            const auto r1 = random.nextFloat();
            const auto r2 = random.nextFloat();
            const auto r3 = random.nextFloat();
            const auto r4 = random.nextFloat();
            const auto r5 = random.nextFloat();
            // A new star starts in the right 35% to 95% of the width, 10 to 130 pixels down,
            // moving left at 260 to 420 and down at 110 to 180. The next wait is 5 to 14.
            star.x = (0.35f + 0.6f * r1) * (float) getWidth();
            star.y = 10.0f + 120.0f * r2;
            star.vx = -(260.0f + 160.0f * r3);
            star.vy = 110.0f + 70.0f * r4;
            star.active = true;
            star.countdown = 5.0f + 9.0f * r5;
        }
    }
}

void QelEditor::updateSectionStates()
{
    auto mask = bypassAllButton.getToggleState() ? kBypassAllBit : 0;

    for (int i = 0; i < numSections; ++i)
        if (isSectionBypassed (i))
            mask |= 1 << i;

    // Alphas and the full repaint are redone only when some section's state or bypass-all has
    // changed.
    if (mask == lastBypassMask)
        return;

    lastBypassMask = mask;

    for (int i = 0; i < numSections; ++i)
    {
        sectionsOff[(size_t) i] = isSectionBypassed (i);

        for (auto* component : sectionComponents[(size_t) i])
            component->setAlpha (sectionsOff[(size_t) i] ? kDimmedAlpha : 1.0f);
    }

    auto& output = knob (kOutputKnob);
    // The output knob dims only with bypass-all, not with the space section.
    output.slider.setAlpha (bypassAllButton.getToggleState() ? kDimmedAlpha : 1.0f);
    output.caption.setAlpha (output.slider.getAlpha());

    // A full repaint, since paint draws section backgrounds from sectionsOff.
    repaint();
}

// A press opens a gesture and sets the parameter to 1, and that gesture stays open while the
// button is held. The release sets 0 and closes it. A press is ignored if a hold is already
// engaged or the parameter is already on.
void QelEditor::setTapeStopHeld (bool held)
{
    auto* parameter = qelProcessor.valueTreeState.getParameter ("tapeStop");

    if (parameter == nullptr)
        return;

    // Only a hold that this editor engaged is released, so a tape stop that the
    // host, automation or a restored project turned on is left alone.
    if (held)
    {
        if (holdEngaged || parameter->getValue() > 0.5f)
            return;

        holdEngaged = true;
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (1.0f);
        return;
    }

    if (! holdEngaged)
        return;

    holdEngaged = false;
    parameter->setValueNotifyingHost (0.0f);
    parameter->endChangeGesture();
}

void QelEditor::updateTempoLabel()
{
    // sync is stored as 0 or 1 so it can be compared with lastSync.
    const auto sync = rawValue ("tapeSync") > 0.5f ? 1 : 0;
    const auto tempo = qelProcessor.hostTempo.load (std::memory_order_relaxed);

    // Nothing changes when sync is the same and either it is off or the tempo moved by less than
    // 0.05 BPM: 120.00 to 120.03 is skipped, while 120.0 to 120.1 updates.
    if (sync == lastSync && (sync == 0 || std::abs (tempo - lastTempo) < 0.05f))
        return;

    lastSync = sync;
    lastTempo = tempo;

    auto& beats = tapeStopKnobs[kTapeBeats];
    auto& time = tapeStopKnobs[kTapeTime];
    // Shows beats-based time under sync and free time otherwise; both TIME knobs occupy the same
    // bounds.
    beats.slider.setVisible (sync != 0);
    beats.caption.setVisible (sync != 0);
    time.slider.setVisible (sync == 0);
    time.caption.setVisible (sync == 0);

    const auto tempoText = tempoLabelText (tempo);
    tempoLabel.setText (sync != 0 ? tempoText + " BPM" : juce::String ("FREE TIME"), juce::dontSendNotification);
}
