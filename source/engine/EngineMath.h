#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vorlune
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;

// 32-bit linear congruential generator; every section owns its own state so the
// sections' random sequences never interfere.
inline float nextRandom (std::uint32_t& state) noexcept
{
    state = state * 1664525u + 1013904223u;
    return static_cast<float> (state >> 8) * (1.0f / 16777216.0f);
}

inline float clampValue (float x, float low, float high) noexcept
{
    return std::min (std::max (x, low), high);
}

// Per-sample coefficient of a one-pole glide with time constant `seconds`.
inline float smoothingCoefficient (float seconds, float sampleRate) noexcept
{
    return 1.0f - std::exp (-1.0f / (seconds * sampleRate));
}

// Per-sample coefficient of a one-pole low-pass at `hz`.
inline float lowpassCoefficient (float hz, float sampleRate) noexcept
{
    return 1.0f - std::exp (-static_cast<float> (kTwoPi) * hz / sampleRate);
}

// One step of a glide; once the step no longer moves the value it lands on the
// target, so a glide always arrives exactly.
inline void glide (float& value, float target, float coefficient) noexcept
{
    const float next = value + (target - value) * coefficient;
    const bool stillMoving = std::isless (next, value) || std::isgreater (next, value);
    value = stillMoving ? next : target;
}
} // namespace vorlune
