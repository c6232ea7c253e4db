#pragma once

// A table of short renders that visits every section and mode, mono and stereo, at 44.1 and
// 48 kHz, with settings changed mid-render. The same file is compiled against today's engine and
// against a pinned earlier engine (its namespace renamed), so the two can be compared sample by
// sample. Only plain types cross this interface, so the two builds never share a type.

#include <cstddef>
#include <string>
#include <vector>

namespace vorlune::golden
{
struct ScenarioInfo
{
    std::string name;
    double sampleRateHz;
    int channels;
    std::size_t numSamples;
};

std::size_t scenarioCount();
ScenarioInfo scenarioInfo (std::size_t index);

// Renders scenario `index` over the given input (both channels `numSamples` long) and returns the
// output channels one after the other.
std::vector<float> renderScenario (std::size_t index, const std::vector<float>& left, const std::vector<float>& right);
} // namespace vorlune::golden
