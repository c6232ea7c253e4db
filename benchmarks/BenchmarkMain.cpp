#include "../tests/PrivateHome.h"
#include "SpeedRun.h"
#include "WideInstructions.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstring>

// The hosted cases need the framework's message manager and singletons, and keep away from the
// user's settings and installed plug-ins. --baseline runs the engine's baseline form, as a
// processor without AVX2 and FMA does (the hosted bundle keeps its own choice).
int main (int argc, char** argv)
{
    const vorlune::test::PrivateHome home;
    juce::ScopedJuceInitialiser_GUI juce;
    const auto baseline = std::remove_if (argv + 1, argv + argc, [] (const char* a) { return std::strcmp (a, "--baseline") == 0; });
    if (baseline != argv + argc)
    {
        vorlune::allowWideInstructions (false);
        argc = static_cast<int> (baseline - argv);
    }
    benchmark::AddCustomContext ("engine form", vorlune::wideInstructionsInUse() ? "AVX2 and FMA" : "baseline");
    vorlune::bench::registerEngineBenchmarks();
    vorlune::bench::registerHostedBenchmarks();
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
