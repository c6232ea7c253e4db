#include "EditorPaintFixture.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

// The editor's painting at its fixed size: one whole frame, through the painting
// units and through the editor itself, and the two cached images that layout and
// switch changes rebuild.
namespace
{
using namespace vorlune;

void fullFrame (benchmark::State& state)
{
    const auto scale = (int) state.range (0);
    const auto layout = painttest::editorLayout();
    ScopeRing ring;
    painttest::fillWithSine (ring, 0.5f);

    EditorImages images;
    EditorFrame frame;
    frame.sky = { 0.5f, 0.0f, { 610.0f, 70.0f, -340.0f, 140.0f, true, 0.0f } };
    frame.meterLevel = 0.7f;
    frame.scope = &ring;

    juce::Image target (juce::Image::RGB, layout.width * scale, layout.height * scale, false, juce::SoftwareImageType());

    for (auto _ : state)
    {
        juce::Graphics g (target);
        g.addTransform (juce::AffineTransform::scale ((float) scale));
        paintEditor (g, images, layout, {}, frame);
        frame.sky.motionPhase += 0.05f;
        frame.sky.shootingStar.x -= 17.0f;
    }
}
BENCHMARK (fullFrame)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);

// The editor's own paint with "motion" at 0.5, one timer tick between frames;
// with the second argument 1 its controls are drawn too, as a host frame does.
void editorFrame (benchmark::State& state)
{
    const auto scale = (int) state.range (0);
    const auto withControls = state.range (1) != 0;
    QelProcessor processor;
    auto* motion = processor.valueTreeState.getParameter ("motion");
    motion->setValueNotifyingHost (motion->convertTo0to1 (0.5f));
    painttest::fillWithSine (processor.scope, 0.5f);

    QelEditor editor (processor);
    editor.stopTimer();
    auto nowMs = juce::Time::getMillisecondCounterHiRes();
    juce::Image target (juce::Image::RGB, editor.getWidth() * scale, editor.getHeight() * scale, false, juce::SoftwareImageType());

    for (auto _ : state)
    {
        state.PauseTiming();
        editor.tick (nowMs += QelEditor::timerPeriodMs);
        state.ResumeTiming();

        juce::Graphics g (target);
        g.addTransform (juce::AffineTransform::scale ((float) scale));

        if (withControls)
            editor.paintEntireComponent (g, true);
        else
            editor.paint (g);
    }
}
BENCHMARK (editorFrame)->Args ({ 1, 0 })->Args ({ 2, 0 })->Args ({ 1, 1 })->Args ({ 2, 1 })->Unit (benchmark::kMillisecond);

void sceneImage (benchmark::State& state)
{
    const auto scale = (float) state.range (0);

    for (auto _ : state)
    {
        auto image = buildSceneImage (painttest::kEditorWidth, painttest::kEditorHeight, scale);
        auto stars = buildStars (painttest::kEditorWidth, painttest::kEditorHeight);
        benchmark::DoNotOptimize (image);
        benchmark::DoNotOptimize (stars);
    }
}
BENCHMARK (sceneImage)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);

void panelImage (benchmark::State& state)
{
    const auto scale = (float) state.range (0);
    const auto layout = painttest::editorLayout();

    for (auto _ : state)
        benchmark::DoNotOptimize (buildPanelImage (layout, {}, loadLogo(), scale));
}
BENCHMARK (panelImage)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
