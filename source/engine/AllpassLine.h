#pragma once

#include <algorithm>
#include <vector>

namespace vorlune
{
// Schroeder allpass stage whose delay is the size of its line.
class AllpassLine
{
public:
    void prepare (int delaySamples)
    {
        line.assign (static_cast<size_t> (std::max (1, delaySamples)), 0.0f);
        index = 0;
    }

    float process (float input, float gain) noexcept
    {
        const float delayed = line[static_cast<size_t> (index)];
        const float v = delayed * gain + input;
        line[static_cast<size_t> (index)] = v;
        if (++index >= static_cast<int> (line.size()))
            index = 0;
        return delayed - v * gain;
    }

    void clear() noexcept
    {
        std::fill (line.begin(), line.end(), 0.0f);
        index = 0;
    }

    int size() const noexcept { return static_cast<int> (line.size()); }

private:
    std::vector<float> line { 0.0f };
    int index = 0;
};
} // namespace vorlune
