#pragma once

namespace vorlune
{
// Ensemble chorus. Passes its input through until the chorus itself lands.
class ChorusStage
{
public:
    void prepare (float sampleRateHz) { sampleRate = sampleRateHz; }
    void update (int mode, float depth, float rate, float mix, float warmth) noexcept
    {
        (void) mode; (void) depth; (void) rate; (void) mix; (void) warmth;
    }
    void processSample (float& left, float& right) noexcept { (void) left; (void) right; }

private:
    float sampleRate = 44100.0f;
};
} // namespace vorlune
