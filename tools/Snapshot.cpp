/*
 * Drives the plug-in's processor and editor for a command-line tool: it creates a processor, reads
 * and sets parameters by identifier in plain units, loads user presets, and draws the editor to
 * PNG. writeEditorSnapshot first checks that the output can be written. It then opens the editor,
 * stops its timer, advances it by hand a fixed number of ticks and renders it at the given scale.
 * If asked, it also paints the program menu on top, laid out here with the look-and-feel's own
 * measuring and drawing calls rather than shown as a real popup.
 */
#include "Snapshot.h"

#include "files/AtomicFile.h"
#include "PluginProcessor.h"
#include "editor/PluginEditor.h"
#include "editor/ProgramMenu.h"

namespace vorlune
{
namespace
{
// One second of ticks: the meter and the controls are in step, and no shooting
// star can have started yet, so the picture does not depend on chance.
constexpr int kSettleTicks = 20;

// The program menu as the framework shows it below the box when the screen is too short
// for one column: here one column per heading, the item named `highlighted` lit.
void paintProgramMenu (juce::Graphics& g, QelEditor& editor, QelProcessor& processor)
{
    // Local components that ProgramMenu is built against; they live only for this call, and the
    // menu model comes from the processor's session.
    ProgramBox box;
    NameEntry entry;
    const ProgramMenu programMenu (processor, processor.session, box, entry);
    const auto menu = buildProgramMenu (programMenu.currentModel());
    auto& look = editor.getLookAndFeel();
    const auto options = juce::PopupMenu::Options().withTargetComponent (&editor);
    const auto border = look.getPopupMenuBorderSizeWithOptions (options);

    struct Placed { const juce::PopupMenu::Item* item; juce::Rectangle<int> area; };
    std::vector<std::vector<Placed>> columns;
    // Every column shares one width: at least 190 pixels, widened to fit the widest item.
    int columnWidth = 190, tallest = 0;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        int w = 0, h = 0;
        if (item.isSectionHeader)
            look.getIdealPopupMenuSectionHeaderSizeWithOptions (item.text, 0, w, h, options);
        else
            look.getIdealPopupMenuItemSizeWithOptions (item.text, item.isSeparator, 0, w, h, options);
        // A column starts at the first item and at each section header, unless the current column
        // is still empty, so a header never leaves an empty column behind.
        if (columns.empty() || (item.isSectionHeader && ! columns.back().empty()))
            columns.emplace_back();
        // Items stack downwards from the previous item's bottom, so tallest ends as the height of
        // the longest column.
        const auto y = columns.back().empty() ? 0 : columns.back().back().area.getBottom();
        columns.back().push_back ({ &item, { 0, y, w, h } });
        columnWidth = juce::jmax (columnWidth, w);
        tallest = juce::jmax (tallest, y + h);
    }

    const auto width = (int) columns.size() * columnWidth + 2 * border;
    const auto height = tallest + 2 * border;
    // The menu sits 14 pixels in from the editor's right edge and 62 pixels down, in editor pixels
    // before the scale transform.
    const auto origin = juce::Point<int> (editor.getWidth() - width - 14, 62);
    // Saving state means the origin and clip set here are undone on return.
    juce::Graphics::ScopedSaveState saved (g);
    g.setOrigin (origin);
    g.reduceClipRegion (0, 0, width, height);
    look.drawPopupMenuBackgroundWithOptions (g, width, height, options);
    for (size_t c = 0; c < columns.size(); ++c)
        for (const auto& placed : columns[c])
        {
            // Each area takes the shared width and moves into its column inside the border; for
            // example, column 2 with a 200-pixel width and a 4-pixel border starts at x = 404.
            const auto area = placed.area.withWidth (columnWidth).translated (border + (int) c * columnWidth, border);
            if (placed.item->isSectionHeader)
                look.drawPopupMenuSectionHeaderWithOptions (g, area, placed.item->text, options);
            else
                look.drawPopupMenuItemWithOptions (g, area, placed.item->text.startsWith ("Undo "), *placed.item, options);
        }
}
} // namespace

float plainValue (juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged != nullptr && ranged->getParameterID() == id)
            return vorlune::plainValue (*ranged);
    return 0.0f;
}

juce::String loadUserPreset (juce::AudioProcessor& processor, const juce::File& file)
{
    auto* own = dynamic_cast<QelProcessor*> (&processor);
    // Presets load only through the plug-in's own processor type; any other processor gets an
    // error string back.
    if (own == nullptr)
        return "not Vorlune's own processor";
    return own->session.loadPreset ({ file.getFileNameWithoutExtension(), file });
}

std::unique_ptr<juce::AudioProcessor> createProcessor()
{
    return std::make_unique<QelProcessor>();
}

bool setPlainValue (juce::AudioProcessor& processor, const juce::String& id, float plainValue)
{
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr || ranged->getParameterID() != id)
            continue;
        // The gesture brackets the change so that listeners see it as a single edit.
        ranged->beginChangeGesture();
        vorlune::setPlainValueExactly (*ranged, plainValue);
        ranged->endChangeGesture();
        return true;
    }
    return false;
}

juce::String writeEditorSnapshot (juce::AudioProcessor& processor, const juce::File& output, float scale, bool withProgramMenu)
{
    // The writer is built and dropped just to learn whether the output can be written, so an
    // unwritable path fails before any drawing.
    if (const auto error = AtomicFileWriter (output).error(); error.isNotEmpty())
        return "cannot write snapshot " + output.getFullPathName() + ": " + error;

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    auto* qelEditor = dynamic_cast<QelEditor*> (editor.get());
    if (qelEditor == nullptr)
        return "the plug-in has no editor to draw";

    // With the timer stopped, only these ticks drive the editor, each one exactly one timer period
    // after the last.
    qelEditor->stopTimer();
    auto nowMs = juce::Time::getMillisecondCounterHiRes();
    for (int i = 0; i < kSettleTicks; ++i)
        qelEditor->tick (nowMs += QelEditor::timerPeriodMs);

    auto image = renderAtScale (*editor, scale);
    if (withProgramMenu)
    {
        juce::Graphics g (image);
        // The same scale as the render, so the menu's editor-pixel layout lines up with the image.
        g.addTransform (juce::AffineTransform::scale (scale));
        paintProgramMenu (g, *qelEditor, dynamic_cast<QelProcessor&> (processor));
    }
    // The editor is destroyed before encoding, while the processor it refers to still exists.
    editor.reset();

    juce::MemoryOutputStream encoded;
    juce::PNGImageFormat png;
    // Encoding happens in memory first, so an encoding failure leaves any existing output file
    // untouched.
    if (! png.writeImageToStream (image, encoded))
        return "cannot encode the snapshot";
    if (const auto error = writeFileAtomically (output, encoded.getData(), encoded.getDataSize()); error.isNotEmpty())
        return "cannot write snapshot " + output.getFullPathName() + ": " + error;
    return {};
}
} // namespace vorlune
