#include "../tests/PrivateHome.h"
#include "SpeedRun.h"

#include <juce_events/juce_events.h>

// The hosted cases need the framework's message manager and singletons, and keep away from the
// user's settings and installed plug-ins.
int main (int argc, char** argv)
{
    const vorlune::test::PrivateHome home;
    juce::ScopedJuceInitialiser_GUI juce;
    vorlune::bench::registerEngineBenchmarks();
    vorlune::bench::registerHostedBenchmarks();
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
