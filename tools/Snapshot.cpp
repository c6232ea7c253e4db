#include "Snapshot.h"

#include "PluginProcessor.h"
#include "editor/PluginEditor.h"

namespace vorlune
{
namespace
{
// One second of ticks: the meter and the controls are in step, and no shooting
// star can have started yet, so the picture does not depend on chance.
constexpr int kSettleTicks = 20;
} // namespace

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
        ranged->beginChangeGesture();
        ranged->setValueNotifyingHost (ranged->convertTo0to1 (plainValue));
        ranged->endChangeGesture();
        return true;
    }
    return false;
}

juce::String writeEditorSnapshot (juce::AudioProcessor& processor, const juce::File& output, float scale)
{
    if (output.isDirectory() || ! output.getParentDirectory().isDirectory())
        return "cannot write snapshot " + output.getFullPathName();

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    auto* qelEditor = dynamic_cast<QelEditor*> (editor.get());
    if (qelEditor == nullptr)
        return "the plug-in has no editor to draw";

    qelEditor->stopTimer();
    auto nowMs = juce::Time::getMillisecondCounterHiRes();
    for (int i = 0; i < kSettleTicks; ++i)
        qelEditor->tick (nowMs += QelEditor::timerPeriodMs);

    const auto image = renderAtScale (*editor, scale);
    editor.reset();

    juce::TemporaryFile temporary (output);
    {
        auto stream = temporary.getFile().createOutputStream();
        juce::PNGImageFormat png;
        if (stream == nullptr || ! png.writeImageToStream (image, *stream))
            return "cannot write snapshot " + output.getFullPathName();
    }
    if (! temporary.overwriteTargetFileWithTemporary())
        return "cannot write snapshot " + output.getFullPathName();
    return {};
}
} // namespace vorlune
