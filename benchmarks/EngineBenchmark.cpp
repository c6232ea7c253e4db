// The engine alone, in "x real time" (see SpeedRun.h): one scenario per section and mode, plus
// silence right after loud material and the long silence on which the engine idles. Denormals
// are flushed around the engine, as the plug-in's audio callback does.

#include "EngineTestSupport.h"
#include "SpeedRun.h"

#include <functional>

namespace vorlune::bench
{
namespace
{
// A named case: the input the timing loop feeds and an edit applied to default settings before the
// engine starts.
struct Scenario
{
    const char* name;
    Input input;
    // Runs once on fresh defaults; cases that assign a preset do so first and then adjust single
    // fields, since an assignment made after a field would overwrite it.
    std::function<void (EngineSettings&)> change;
};

// Registered in this order, each under its own name; harmony, chorus and crushMode take item
// indices, named after the items of the matching choice parameters, so chorus 3 is "I+II".
const Scenario kScenarios[] {
    { "Defaults", Input::signal, [] (EngineSettings&) {} },
    { "WorstCase", Input::signal, [] (EngineSettings& s) { s = testing::worstCaseSettings(); } },
    { "CloudOffDirectPath", Input::signal, [] (EngineSettings& s) { s = testing::cloudOffSettings(); } },
    { "CloudOffDirectPathFrozen", Input::signal, [] (EngineSettings& s) { s = testing::cloudOffSettings(); s.freeze = true; } },
    { "HarmonyOctaves", Input::signal, [] (EngineSettings& s) { s.harmony = 1; } },
    { "HarmonyFifths", Input::signal, [] (EngineSettings& s) { s.harmony = 2; } },
    { "HarmonyShimmer", Input::signal, [] (EngineSettings& s) { s.harmony = 3; } },
    { "ReverseFull", Input::signal, [] (EngineSettings& s) { s.reverse = 1.0f; } },
    { "Freeze", Input::signal, [] (EngineSettings& s) { s.freeze = true; } },
    { "DenseShortGrains", Input::signal, [] (EngineSettings& s) { s.density = 60.0f; s.grain = 20.0f; } },
    { "TapeOff", Input::signal, [] (EngineSettings& s) { s.bypassTape = true; } },
    { "SpaceOff", Input::signal, [] (EngineSettings& s) { s.bypassSpace = true; } },
    { "ChorusI", Input::signal, [] (EngineSettings& s) { s.chorus = 1; } },
    { "ChorusII", Input::signal, [] (EngineSettings& s) { s.chorus = 2; } },
    { "ChorusIandII", Input::signal, [] (EngineSettings& s) { s.chorus = 3; } },
    { "CrushDigital", Input::signal, [] (EngineSettings& s) { s.bypassCrush = false; } },
    { "CrushVintage", Input::signal, [] (EngineSettings& s) { s.bypassCrush = false; s.crushMode = 1; } },
    { "CrushConsole", Input::signal, [] (EngineSettings& s) { s.bypassCrush = false; s.crushMode = 2; } },
    { "TapeStopHeld", Input::signal, [] (EngineSettings& s) { s.tapeStop = true; } },
    { "Bypassed", Input::signal, [] (EngineSettings& s) { s.bypass = true; } },
    { "SilenceAfterLoudDefaults", Input::silenceAfterLoud, [] (EngineSettings&) {} },
    { "SilenceAfterLoudWorstCase", Input::silenceAfterLoud, [] (EngineSettings& s) { s = testing::worstCaseSettings(); } },
    { "IdleDefaults", Input::longSilence, [] (EngineSettings&) {} },
    { "IdleWorstCaseReleased", Input::longSilence, [] (EngineSettings& s) { s = testing::worstCaseSettings(); s.tapeStop = false; } },
};

// Each benchmark run builds its own settings and engine, so no state carries over between
// scenarios.
void engineSpeed (benchmark::State& state, const Scenario& scenario)
{
    EngineSettings settings;
    scenario.change (settings);
    SoundEngine engine;
    // Two channels, matching the left and right pointers the timing loop hands over.
    engine.prepare (kSampleRateHz, 2);
    // The lambda holds the engine and settings by reference; measureSpeed only calls it before
    // returning, while both still exist, and the settings stay unchanged while it runs.
    measureSpeed (state, scenario.input, { [&] (float* left, float* right, int numSamples) {
                      // Both pointers lead into the lane's batch buffers, which the engine
                      // processes in place.
                      float* channels[] { left, right };
                      engine.process (channels, numSamples, settings);
                  } });
}
} // namespace

// Manual time makes the reported time the per-iteration CPU time that measureSpeed sets rather
// than wall time; no iteration count is fixed here, so the library chooses one.
void registerEngineBenchmarks()
{
    for (const auto& scenario : kScenarios)
        benchmark::RegisterBenchmark (scenario.name, engineSpeed, scenario)->UseManualTime()->Unit (benchmark::kMicrosecond);
}
} // namespace vorlune::bench
