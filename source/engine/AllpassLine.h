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

    // `process` over `count` samples in place, run by run between the line's wraps: within a run
    // every read is of a sample written before the call, so the loop is free to vectorise.
    void processBlock (float* samples, int count, float gain) noexcept
    {
        const int lineLength = static_cast<int> (line.size());
        for (int done = 0; done < count;)
        {
            const int run = std::min (count - done, lineLength - index);
            float* __restrict delayed = line.data() + index;
            float* __restrict io = samples + done;
            for (int i = 0; i < run; ++i)
            {
                const float d = delayed[i];
                const float v = d * gain + io[i];
                delayed[i] = v;
                io[i] = d - v * gain;
            }
            done += run;
            index += run;
            if (index >= lineLength)
                index = 0;
        }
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
