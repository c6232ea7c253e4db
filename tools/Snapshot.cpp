#include "Snapshot.h"

#include "files/AtomicFile.h"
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
        ranged->beginChangeGesture();
        vorlune::setPlainValueExactly (*ranged, plainValue);
        ranged->endChangeGesture();
        return true;
    }
    return false;
}

juce::String writeEditorSnapshot (juce::AudioProcessor& processor, const juce::File& output, float scale)
{
    if (const auto error = AtomicFileWriter (output).error(); error.isNotEmpty())
        return "cannot write snapshot " + output.getFullPathName() + ": " + error;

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

    juce::MemoryOutputStream encoded;
    juce::PNGImageFormat png;
    if (! png.writeImageToStream (image, encoded))
        return "cannot encode the snapshot";
    if (const auto error = writeFileAtomically (output, encoded.getData(), encoded.getDataSize()); error.isNotEmpty())
        return "cannot write snapshot " + output.getFullPathName() + ": " + error;
    return {};
}
} // namespace vorlune
