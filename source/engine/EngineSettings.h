#pragma once

namespace vorlune
{
// One block's worth of parameter values (plain units) and derived quantities.
struct EngineSettings
{
    float smear = 0.6f;
    float stretch = 6.0f;
    float grain = 220.0f;       // milliseconds
    float density = 16.0f;      // grains per second
    float scatter = 0.35f;
    float pitch = 0.0f;         // semitones
    float width = 0.6f;
    float wow = 0.3f;
    float flutter = 0.15f;
    float age = 0.35f;
    float haze = 0.3f;
    float blur = 0.4f;
    int harmony = 0;            // 0 Off, 1 Octaves, 2 Fifths, 3 Shimmer
    float reverse = 0.1f;
    bool freeze = false;
    float output = 0.0f;        // decibels
    int chorus = 0;             // 0 Off, 1 I, 2 II, 3 I+II
    float chorusDepth = 0.5f;
    float chorusRate = 1.0f;
    float chorusMix = 0.5f;
    float chorusWarm = 0.5f;
    bool tapeStop = false;
    float tapeStopSeconds = 1.0f;
    float tapeDive = 0.6f;
    bool bypassCloud = false;
    bool bypassTape = false;
    bool bypassSpace = false;
    bool bypassChorus = false;
    bool bypassStop = false;
    bool bypass = false;
    bool bypassCrush = true;
    float crushBits = 6.0f;
    float crushRate = 6000.0f;  // hertz
    float crushTone = 0.6f;
    float crushMix = 1.0f;
    int crushMode = 0;          // 0 Digital, 1 Vintage, 2 Console
    float crushDrive = 6.0f;    // decibels
    float crushWobble = 0.2f;

    bool operator== (const EngineSettings&) const = default;
};
} // namespace vorlune
