// Feeds arbitrary bytes to the state loader. A finding is a crash, a sanitizer report,
// a parameter left non-finite or outside its range, or a restored state that does not
// survive its own save and restore.
#include "PluginProcessor.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace
{
void requireLegalParameters (QelProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        const float normalised = ranged->getValue();
        const float value = processor.valueTreeState.getRawParameterValue (ranged->paramID)->load();
        const auto& range = ranged->getNormalisableRange();
        if (! (std::isfinite (normalised) && normalised >= 0.0f && normalised <= 1.0f))
            std::abort();
        if (! (std::isfinite (value) && value >= range.start && value <= range.end))
            std::abort();
    }
}

// Skewed ranges may move a value by a rounding step on its way through plain units.
constexpr float kRoundTripTolerance = 1.0e-6f;

void requireSameValues (QelProcessor& a, QelProcessor& b)
{
    for (int i = 0; i < a.getParameters().size(); ++i)
        if (std::abs (a.getParameters()[i]->getValue() - b.getParameters()[i]->getValue()) > kRoundTripTolerance)
            std::abort();
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Parameters and the value tree state expect the message manager to exist. It is never
    // shut down: at exit JUCE's own statics may already be gone when a static initialiser
    // would run its shutdown.
    [[maybe_unused]] static auto* juceLifetime = new juce::ScopedJuceInitialiser_GUI();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t> (std::numeric_limits<int>::max()))
        return 0;

    // Kept across inputs, as a host keeps its instance across restores; building a fresh
    // pair for every input would cost most of the run.
    static QelProcessor processor;
    static QelProcessor reloaded;

    processor.setStateInformation (data, static_cast<int> (size));
    requireLegalParameters (processor);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    reloaded.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    requireSameValues (processor, reloaded);
    return 0;
}
