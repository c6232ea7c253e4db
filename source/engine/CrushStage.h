#pragma once

#include "EngineMath.h"

#include <cmath>
#include <cstdint>

namespace vorlune
{
// Bitcrusher: sample-and-hold at a wobbling rate, soft-clipping drive, fractional
// word length in three characters, a two-pole tone filter over the held staircase
// and a wet/dry mix. When switched off it rests, tracking its input, so that it
// restarts without a click.
class CrushStage
{
public:
    enum Mode
    {
        digital = 0,
        vintage = 1,
        console = 2
    };

    void prepare (float sampleRateHz);

    // Once per block. `crushMode`: 0 "Digital", 1 "Vintage", 2 "Console".
    void update (float crushBits, float crushRateHz, float crushTone, float crushMix,
                 int crushMode, float crushDriveDb, float crushWobble, bool bypassed) noexcept;

    void process (float* left, float* right, int count) noexcept
    {
        // Resting all along it tracks the input and leaves it alone.
        if (count > 0 && hasArrived (mix, mixTarget) && hasArrived (drive, driveTarget) && hasArrived (bits, bitsTarget)
            && isResting())
        {
            holdPhase = 1.0f;
            const float last[2] { left[count - 1], right[count - 1] };
            for (int c = 0; c < 2; ++c)
                held[c] = antiAlias[c] = tone1[c] = tone2[c] = last[c];
            return;
        }
        processRun (left, right, count);
    }

    void processSample (float& left, float& right) noexcept
    {
        glide (mix, mixTarget, smoothing);
        glide (drive, driveTarget, smoothing);
        glide (bits, bitsTarget, smoothing);

        float* const io[2] { &left, &right };
        if (isResting())
        {
            holdPhase = 1.0f;
            for (int c = 0; c < 2; ++c)
                held[c] = antiAlias[c] = tone1[c] = tone2[c] = *io[c];
            return;
        }

        advanceWobble();
        // Without wobble the swing is skipped; it would multiply the rate by exactly 1.
        const float currentRate = wobble > 0.0f ? rate * (1.0f + wobble * rateSwing()) : rate;

        float source[2] { left, right };
        if (mode == vintage)
            for (int c = 0; c < 2; ++c)
                source[c] = onePole (antiAlias[c], source[c], antiAliasCoefficient);

        holdPhase += std::max (currentRate, kMinCurrentRateHz) / sampleRate;
        if (holdPhase >= 1.0f)
        {
            holdPhase -= std::floor (holdPhase);
            takeSample (source);
        }

        for (int c = 0; c < 2; ++c)
        {
            onePole (tone1[c], held[c], toneCoefficient);
            onePole (tone2[c], tone1[c], toneCoefficient);
            *io[c] += (tone2[c] - *io[c]) * mix;
        }
    }

    // The word-length stage alone: a soft-clipped sample `s` in [-1, 1] reduced to
    // `levels` steps per polarity in the given character, bounded to full scale.
    // "Vintage" adds `noise` (in [0, 1)) as a small dither after expansion.
    static float quantise (float s, float levels, int quantiserMode, float noise) noexcept;

    // Read-only views for tests and tools.
    float getMix() const noexcept { return mix; }
    float getHeld (int channel) const noexcept { return held[channel]; }

private:
    static constexpr float kRestingMix = 0.00001f;
    static constexpr float kMinCurrentRateHz = 1.0f;

    bool isResting() const noexcept { return mix < kRestingMix && ! (mixTarget > 0.0f); }

    // `process` sample by sample, where the stage's own functions inline.
    void processRun (float* left, float* right, int count) noexcept;

    // Random drift and periodic wobble move on every active sample, whatever the
    // wobble amount, so the generator's sequence does not depend on it.
    void advanceWobble() noexcept;
    float rateSwing() const noexcept;
    // Soft clip, quantise and make up one new held pair.
    void takeSample (const float* source) noexcept;

    float sampleRate = 44100.0f;
    float smoothing = 0.001f;
    int mode = digital;
    float holdPhase = 1.0f;
    float rate = 8000.0f;
    float toneCoefficient = 1.0f;
    float antiAliasCoefficient = 1.0f;
    float wobble = 0.0f;
    float wobblePhase = 0.0f;
    float drift = 0.0f;
    float driftTarget = 0.0f;
    int driftCountdown = 0;
    float held[2] {};
    float antiAlias[2] {};
    float tone1[2] {};
    float tone2[2] {};
    float bitsTarget = 8.0f;
    float bits = -1.0f;
    float driveTarget = 1.0f;
    float drive = 1.0f;
    float mixTarget = 0.0f;
    float mix = 0.0f;
    std::uint32_t randomState = 0x01234567u;
};
} // namespace vorlune
