/*
 * Runs the bitcrusher sample by sample. update turns each block's settings into clamped targets
 * and filter coefficients. processSample glides mix, drive and bits toward those targets and
 * advances a hold phase whose rate is swung by a sine wobble and a random drift. At each wrap of
 * that phase, takeSample clips, quantises and makes up a new held pair, which two one-pole filters
 * smooth before the wet/dry blend. The drift and the vintage dither draw from one shared generator
 * state.
 */
#include "CrushStage.h"

#include "WideInstructions.h"

namespace vorlune
{
namespace
{
constexpr float kGlideSeconds = 0.02f;
constexpr float kMinBits = 1.0f;
constexpr float kMaxBits = 16.0f;
constexpr float kMinRateHz = 50.0f;
constexpr float kMaxDriveDb = 24.0f;
constexpr float kToneBottomHz = 900.0f;
constexpr float kToneRangeRatio = 22.222221f;        // 20 kHz at full tone
constexpr float kMaxCutoffShare = 0.45f;
constexpr float kDriftTargetSeconds = 0.2f;
constexpr float kDriftGlideSeconds = 0.15f;
constexpr float kWobbleRadiansPerSecond = 19.477875f; // 2π × 3.1 Hz
constexpr float kPeriodicSwing = 0.15f;
constexpr float kDriftSwing = 0.35f;
constexpr float kMuLaw = 255.0f;
constexpr float kLogMuLawRange = 5.5451774f;          // ln (1 + μ)
constexpr float kVintageNoise = 0.004f;

float signOf (float x) noexcept
{
    return x < 0.0f ? -1.0f : 1.0f;
}
} // namespace

void CrushStage::prepare (float sampleRateHz)
{
    sampleRate = sampleRateHz;
    smoothing = smoothingCoefficient (kGlideSeconds, sampleRate);
    // Starting at 1 makes the first active sample wrap the hold phase and take a fresh sample at
    // once.
    holdPhase = 1.0f;
    wobblePhase = drift = driftTarget = 0.0f;
    driftCountdown = 0;
    for (int c = 0; c < 2; ++c)
        held[c] = antiAlias[c] = tone1[c] = tone2[c] = 0.0f;
    // A negative value means no target yet, so the first update sets bits directly instead of
    // gliding toward it.
    bits = -1.0f;
    drive = 1.0f;
    mix = 0.0f;
}

void CrushStage::update (float crushBits, float crushRateHz, float crushTone, float crushMix,
                         int crushMode, float crushDriveDb, float crushWobble, bool bypassed) noexcept
{
    mode = std::clamp (crushMode, static_cast<int> (digital), static_cast<int> (console));
    bitsTarget = clampValue (crushBits, kMinBits, kMaxBits);
    if (bits < 0.0f)
        bits = bitsTarget;
    rate = clampValue (crushRateHz, kMinRateHz, sampleRate);
    // Decibels to gain: 12 dB gives about 3.98, and the 24 dB ceiling about 15.8.
    driveTarget = std::pow (10.0f, clampValue (crushDriveDb, 0.0f, kMaxDriveDb) / 20.0f);
    wobble = clampValue (crushWobble, 0.0f, 1.0f);
    // Tone 0 gives 900 Hz and tone 1 gives 20 kHz, which at 44.1 kHz the 0.45 share caps at 19845
    // Hz.
    const float toneHz = kToneBottomHz * std::pow (kToneRangeRatio, clampValue (crushTone, 0.0f, 1.0f));
    toneCoefficient = lowpassCoefficient (std::min (kMaxCutoffShare * sampleRate, toneHz), sampleRate);
    // A hold rate of 8000 Hz puts the vintage anti-alias cutoff at 3600 Hz.
    antiAliasCoefficient = lowpassCoefficient (kMaxCutoffShare * rate, sampleRate); // rate is at most fs
    mixTarget = bypassed ? 0.0f : clampValue (crushMix, 0.0f, 1.0f);
}

void CrushStage::processRun (float* left, float* right, int count) noexcept
{
    runFastest ([&]
    {
        for (int i = 0; i < count; ++i)
            processSample (left[i], right[i]);
    });
}

void CrushStage::advanceWobble() noexcept
{
    if (--driftCountdown <= 0)
    {
        // At 44.1 kHz a new drift target comes every 8820 samples; the zero countdown from prepare
        // draws the first one at once.
        driftCountdown = static_cast<int> (sampleRate * kDriftTargetSeconds);
        driftTarget = 2.0f * nextRandom (randomState) - 1.0f;
    }
    // Each sample closes 1/(0.15 fs) of the gap to the target, 1/6615 at 44.1 kHz.
    drift += (driftTarget - drift) * (1.0f / (kDriftGlideSeconds * sampleRate));

    const float twoPi = static_cast<float> (kTwoPi);
    wobblePhase += kWobbleRadiansPerSecond / sampleRate;
    if (wobblePhase > twoPi)
        wobblePhase -= twoPi;
}

float CrushStage::rateSwing() const noexcept
{
    // Bounded to ±0.5, so at full wobble the hold rate moves between half and one and a half times
    // its setting.
    return kPeriodicSwing * std::sin (wobblePhase) + kDriftSwing * drift;
}

void CrushStage::takeSample (const float* source) noexcept
{
    // Codes per polarity: 8 bits give 128 levels and 4.5 bits about 11.3, so the word length
    // glides without steps.
    const float levels = std::exp2 (bits - 1.0f);
    // Partly offsets the drive: a drive of 4 is made up by 0.5.
    const float makeup = 1.0f / std::sqrt (drive);
    for (int c = 0; c < 2; ++c)
    {
        const float clipped = std::tanh (drive * source[c]);
        // Only the vintage character draws dither from the generator it shares with the drift.
        const float noise = mode == vintage ? nextRandom (randomState) : 0.0f;
        held[c] = quantise (clipped, levels, mode, noise) * makeup;
    }
}

// With a fractional word length `levels` is not whole, so a full-scale input can
// round past the top level; every character is bounded to full scale before the
// expansion and the makeup gain.
float CrushStage::quantise (float s, float levels, int quantiserMode, float noise) noexcept
{
    switch (quantiserMode)
    {
        case vintage:
        {
            // Compressing before the uniform rounding puts more steps near zero.
            const float compressed = signOf (s) * std::log1p (kMuLaw * std::abs (s)) / kLogMuLawRange;
            const float q = clampValue (std::round (compressed * levels) / levels, -1.0f, 1.0f);
            const float expanded = signOf (q) * (std::pow (kMuLaw + 1.0f, std::abs (q)) - 1.0f) / kMuLaw;
            return expanded + (noise - 0.5f) * kVintageNoise;
        }
        case console:
        {
            // Mid-rise, so silence sits half a step above zero. A full-scale input
            // stays on the top step instead of starting one more above it.
            const float step = std::min (std::floor (s * levels), std::ceil (levels) - 1.0f);
            // With 128 levels a full-scale input lands on step 127 and comes out at 127.5/128,
            // about 0.996.
            return clampValue ((step + 0.5f) / levels, -1.0f, 1.0f);
        }
        default:
            // Mid-tread rounding, so silence stays exactly zero.
            return clampValue (std::round (s * levels) / levels, -1.0f, 1.0f);
    }
}
} // namespace vorlune
