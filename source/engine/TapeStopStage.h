#pragma once

namespace vorlune
{
// Momentary tape stop. Passes its input through until the stop itself lands.
class TapeStopStage
{
public:
    void prepare (float sampleRateHz) { sampleRate = sampleRateHz; }
    void update (bool engaged, float stopSeconds, float dive) noexcept { (void) engaged; (void) stopSeconds; (void) dive; }
    void processSample (float& left, float& right) noexcept { (void) left; (void) right; }

private:
    float sampleRate = 44100.0f;
};
} // namespace vorlune
