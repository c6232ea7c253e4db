#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace vorlune
{
// A guitar-like test signal: Karplus-Strong plucks of a slow minor-seventh
// arpeggio, slightly different in each channel. Deterministic, original material.
inline std::vector<float> makePluckSignal (double sampleRate, double seconds, int channel)
{
    constexpr double kNotesHz[] { 110.0, 164.81, 196.0, 261.63, 329.63, 261.63, 196.0, 146.83 };
    constexpr double kNoteSeconds = 0.45;
    constexpr float kDamping = 0.996f;
    constexpr float kLevel = 0.35f;

    const auto total = static_cast<size_t> (sampleRate * seconds);
    const auto noteSamples = static_cast<size_t> (sampleRate * kNoteSeconds);
    std::vector<float> out (total, 0.0f);
    std::uint32_t noise = 0x1234567u + static_cast<std::uint32_t> (channel) * 977u;

    for (size_t start = 0, note = 0; start < total; start += noteSamples, ++note)
    {
        const double hz = kNotesHz[note % std::size (kNotesHz)] * (channel == 0 ? 1.0 : 1.002);
        std::vector<float> string (static_cast<size_t> (sampleRate / hz));
        for (auto& s : string)
        {
            noise = noise * 1664525u + 1013904223u;
            s = static_cast<float> (noise >> 8) / 16777216.0f * 2.0f - 1.0f;
        }
        // Each pluck rings on under the next ones, like a held chord shape.
        const size_t ring = std::min (total - start, noteSamples * 4);
        for (size_t i = 0, k = 0; i < ring; ++i)
        {
            const size_t next = (k + 1) % string.size();
            const float value = string[k];
            string[k] = 0.5f * (value + string[next]) * kDamping;
            k = next;
            out[start + i] += value * kLevel;
        }
    }
    return out;
}
} // namespace vorlune
