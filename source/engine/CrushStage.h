#pragma once

namespace vorlune
{
// Bitcrusher. Passes its input through until the crusher itself lands.
class CrushStage
{
public:
    void prepare (float sampleRateHz) { sampleRate = sampleRateHz; }
    void update (float bits, float rateHz, float tone, float mix, int mode, float driveDb, float wobble, bool bypassed) noexcept
    {
        (void) bits; (void) rateHz; (void) tone; (void) mix; (void) mode; (void) driveDb; (void) wobble; (void) bypassed;
    }
    void processSample (float& left, float& right) noexcept { (void) left; (void) right; }

private:
    float sampleRate = 44100.0f;
};
} // namespace vorlune
