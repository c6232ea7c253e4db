#pragma once

#include "EngineSettings.h"

namespace vorlune
{
// Tape and space on the direct signal. Passes its input through until the path itself lands.
class DirectPath
{
public:
    void prepare (float sampleRateHz) { sampleRate = sampleRateHz; }
    void update (const EngineSettings& settings, float tapeTarget) noexcept { (void) settings; (void) tapeTarget; }
    void processSample (float& left, float& right, float wowSignal, float flutterSignal, float dropGain, bool active) noexcept
    {
        (void) left; (void) right; (void) wowSignal; (void) flutterSignal; (void) dropGain; (void) active;
    }

private:
    float sampleRate = 44100.0f;
};
} // namespace vorlune
