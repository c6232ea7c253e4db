#include "../PrivateHome.h"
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
    const auto trace = readScopeTrace (ring, layout.visualBounds);

    EditorImages images;
    EditorFrame frame;
    frame.sky = { 0.5f, 0.0, { 610.0f, 70.0f, -340.0f, 140.0f, true, 0.0f } };
    frame.meterLevel = 0.7f;
    frame.scope = &trace;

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

// What an open editor costs its user's machine: one timer tick, then the painting of
// exactly the areas that tick asked to repaint, as a host's window paints them, at a
// zoom in percent. With the second argument 1 the sky moves at motion 0.5 while the
// meter and the scope follow a changing signal; with 0, motion is 0 and there is no
// signal, so nothing should change.
void tickAndRepaint (benchmark::State& state)
{
    const auto zoomPercent = (int) state.range (0);
    const auto lively = state.range (1) != 0;
    QelProcessor processor (painttest::temporarySettingsFile());
    auto* motion = processor.valueTreeState.getParameter ("motion");
    motion->setValueNotifyingHost (motion->convertTo0to1 (lively ? 0.5f : 0.0f));

    QelEditor editor (processor);
    editor.stopTimer();
    editor.getZoom().setZoomPercent (zoomPercent);
    painttest::RecordingHost host (editor);
    juce::Image window (juce::Image::RGB, host.getWidth(), host.getHeight(), false, juce::SoftwareImageType());
    host.paintArea (window, host.getLocalBounds());
    host.takeRepaints();

    auto nowMs = juce::Time::getMillisecondCounterHiRes();
    float signalPhase = 0.0f;
    std::int64_t repaintedPixels = 0;

    for (auto _ : state)
    {
        if (lively)
        {
            // The audio thread's part: 50 ms of a sine that swells and fades.
            state.PauseTiming();
            signalPhase += 0.05f;
            const auto level = 0.05f + 0.45f * (0.5f + 0.5f * std::sin (signalPhase * 3.0f));

            for (int i = 0; i < 300; ++i)
                processor.scope.push (level * std::sin (signalPhase * 40.0f + (float) i * 0.2f));

            processor.peakLevel.store (level);
            state.ResumeTiming();
        }

        editor.tick (nowMs += QelEditor::timerPeriodMs);
        const auto repaints = host.takeRepaints();
        host.paintArea (window, repaints);

        for (const auto& r : repaints)
            repaintedPixels += (std::int64_t) r.getWidth() * r.getHeight();
    }

    state.counters["pixels/tick"] = benchmark::Counter ((double) repaintedPixels / (double) std::max<std::int64_t> (1, state.iterations()));
}
BENCHMARK (tickAndRepaint)
    ->ArgsProduct ({ { 100, 150, 200, 300 }, { 1, 0 } })
    ->Unit (benchmark::kMillisecond);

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
    const vorlune::test::PrivateHome home;
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
