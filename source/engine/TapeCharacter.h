#pragma once

#include "EngineMath.h"

namespace vorlune
{
// What the tape section shares between the cloud and the direct path.
constexpr float kMaxHaze = 0.9f;

// Age darkens from 18 kHz (age 0) to 2.2 kHz (age 1), never above 0.45 × fs.
inline float ageLowpassCoefficient (float age, float sampleRate) noexcept
{
    constexpr float kAgeTopHz = 18000.0f;
    constexpr float kAgeBottomRatio = 0.12222222f;
    constexpr float kMaxShareOfRate = 0.45f;
    return lowpassCoefficient (std::min (kMaxShareOfRate * sampleRate, kAgeTopHz * std::pow (kAgeBottomRatio, age)), sampleRate);
}

// Blur raises the diffuser's allpass gain from 0.25 to 0.7.
inline float blurAllpassGain (float blur) noexcept
{
    return blur * 0.45f + 0.25f;
}
} // namespace vorlune
