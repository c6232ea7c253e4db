#include "SoundEngine.h"

#include "EngineMath.h"
#include "TapeCharacter.h"

#include <cmath>

namespace vorlune
{
namespace
{
constexpr float kWowDepthSemitones = 0.45f;
constexpr float kFlutterDepthSemitones = 0.12f;
constexpr float kWowRadiansPerSecond = 3.4557521f;      // 2π × 0.55 Hz
constexpr float kFlutterRadiansPerSecond = 40.840706f;  // 2π × 6.5 Hz
constexpr float kWowSpeedWander = 0.35f;
constexpr float kDriftTargetSeconds = 0.25f;
constexpr float kDriftGlideSeconds = 0.4f;
constexpr float kDropGlideSeconds = 0.03f;
constexpr float kHighpassHz = 30.0f;
constexpr float kFeedbackCeiling = 0.5f;
constexpr float kFeedbackReleaseSeconds = 0.3f;
} // namespace

void SoundEngine::beginTapeBlock (const EngineSettings& settings) noexcept
{
    auto& b = tapeBlock;
    b.wowDepth = clampValue (settings.wow, 0.0f, 1.0f) * kWowDepthSemitones;
    b.flutterDepth = clampValue (settings.flutter, 0.0f, 1.0f) * kFlutterDepthSemitones;
    b.wowStep = kWowRadiansPerSecond / sampleRate;
    b.flutterStep = kFlutterRadiansPerSecond / sampleRate;
    b.effectiveAge = std::max (tapeAmount, 0.0f) * clampValue (settings.age, 0.0f, 1.0f);
    b.ageCoefficient = ageLowpassCoefficient (b.effectiveAge, sampleRate);
    b.highpassCoefficient = lowpassCoefficient (kHighpassHz, sampleRate);
    b.haze = clampValue (settings.haze, 0.0f, kMaxHaze);
    b.blurMix = clampValue (settings.blur, 0.0f, 1.0f);
    b.allpassGain = blurAllpassGain (b.blurMix);
    b.feedbackRelease = std::exp (-1.0f / (kFeedbackReleaseSeconds * sampleRate));
}

void SoundEngine::runModulators() noexcept
{
    const auto& b = tapeBlock;
    if (--driftCountdown <= 0)
    {
        driftCountdown = static_cast<int> (sampleRate * kDriftTargetSeconds);
        driftTarget = 2.0f * nextRandom (randomState) - 1.0f;
    }
    drift += (driftTarget - drift) * (1.0f / (kDriftGlideSeconds * sampleRate));

    const float twoPi = static_cast<float> (kTwoPi);
    flutterPhase += b.flutterStep;
    wowPhase += (1.0f + kWowSpeedWander * drift) * b.wowStep;
    if (wowPhase > twoPi)
        wowPhase -= twoPi;
    if (flutterPhase > twoPi)
        flutterPhase -= twoPi;

    flutterSignal = std::sin (flutterPhase);
    wowSignal = 0.75f * std::sin (wowPhase) + 0.25f * drift;
    const float semitones = (flutterSignal * b.flutterDepth + wowSignal * b.wowDepth) * tapeAmount;
    tapeRatio = std::pow (2.0, static_cast<double> (semitones) / 12.0);
}

void SoundEngine::runDropouts() noexcept
{
    const float age = tapeBlock.effectiveAge;
    if (--dropCountdown <= 0)
    {
        const float u1 = nextRandom (randomState);
        dropCountdown = static_cast<int> ((u1 * 0.3f + 0.08f) * sampleRate);
        const float u2 = nextRandom (randomState);
        if (age * 0.25f > u2)
        {
            const float u3 = nextRandom (randomState);
            dropTarget = 1.0f - (u3 * 0.35f + 0.25f) * age;
        }
        else
        {
            dropTarget = 1.0f;
        }
    }
    dropGain += (dropTarget - dropGain) * (1.0f / (kDropGlideSeconds * sampleRate));
}

float SoundEngine::colourWet (float& wetLeft, float& wetRight) noexcept
{
    const auto& b = tapeBlock;
    float* wet[2] { &wetLeft, &wetRight };
    float peak = 0.0f;
    for (int c = 0; c < 2; ++c)
    {
        const float x = *wet[c];
        float diffused = x;
        for (int stage = 0; stage < kDiffuserStages; ++stage)
            diffused = diffuser[static_cast<size_t> (c * kDiffuserStages + stage)].process (diffused, b.allpassGain);

        float y = x + (diffused - x) * b.blurMix * tapeAmount;
        ageLowpass[c] += (y - ageLowpass[c]) * b.ageCoefficient;
        y = ageLowpass[c];
        highpass[c] += (y - highpass[c]) * b.highpassCoefficient;
        y = (y - highpass[c]) * dropGain;
        *wet[c] = y;
        peak = std::max (peak, std::abs (y));
    }
    return peak;
}

void SoundEngine::limitFeedback (float wetLeft, float wetRight, float peak) noexcept
{
    feedbackEnvelope = std::max (feedbackEnvelope * tapeBlock.feedbackRelease, peak);
    const float limit = feedbackEnvelope > kFeedbackCeiling ? kFeedbackCeiling / feedbackEnvelope : 1.0f;
    feedback[0] = wetLeft * limit;
    feedback[1] = wetRight * limit;
}
} // namespace vorlune
