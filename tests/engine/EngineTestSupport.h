#pragma once

#include "EngineMath.h"
#include "SoundEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <vector>

#if defined(__SSE__) || defined(_M_X64)
    #include <xmmintrin.h>
#endif

namespace vorlune::testing
{
// Flushes denormal inputs and results to zero while it lives, as the plug-in's audio callback
// does around the engine.
class ScopedFlushDenormals
{
public:
    ScopedFlushDenormals() noexcept
    {
#if defined(__SSE__) || defined(_M_X64)
        saved = _mm_getcsr();
        _mm_setcsr (saved | kFlushToZero | kDenormalsAreZero);
#elif defined(__aarch64__)
        asm volatile ("mrs %0, fpcr" : "=r"(saved));
        asm volatile ("msr fpcr, %0" : : "r"(saved | kFlushToZero));
#endif
    }

    ~ScopedFlushDenormals()
    {
#if defined(__SSE__) || defined(_M_X64)
        _mm_setcsr (saved);
#elif defined(__aarch64__)
        asm volatile ("msr fpcr, %0" : : "r"(saved));
#endif
    }

    ScopedFlushDenormals (const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator= (const ScopedFlushDenormals&) = delete;

private:
#if defined(__SSE__) || defined(_M_X64)
    static constexpr unsigned int kFlushToZero = 0x8000u;
    static constexpr unsigned int kDenormalsAreZero = 0x0040u;
    unsigned int saved = 0;
#elif defined(__aarch64__)
    static constexpr std::uint64_t kFlushToZero = std::uint64_t { 1 } << 24;
    std::uint64_t saved = 0;
#endif
};

// A stereo signal that the engine processes in place.
struct Stereo
{
    std::vector<float> left, right;

    explicit Stereo (size_t numSamples = 0) : left (numSamples, 0.0f), right (numSamples, 0.0f) {}
    size_t size() const noexcept { return left.size(); }
};

// Settings that make the cloud a plain delay of the input: every grain starts on
// the read head, in the centre, at its own pitch, and only the wet signal is heard.
inline EngineSettings transparentCloudSettings()
{
    EngineSettings settings;
    settings.smear = 1.0f;
    settings.stretch = 1.0f;
    settings.scatter = 0.0f;
    settings.width = 0.0f;
    settings.reverse = 0.0f;
    settings.bypassTape = true;
    return settings;
}

// The heaviest settings: a dense, long, scattered, transposed and coloured cloud
// with every section on.
inline EngineSettings worstCaseSettings()
{
    EngineSettings settings;
    settings.density = 60.0f;
    settings.grain = 500.0f;
    settings.scatter = 1.0f;
    settings.harmony = 3;
    settings.reverse = 0.5f;
    settings.width = 1.0f;
    settings.haze = 0.9f;
    settings.blur = 1.0f;
    settings.age = 1.0f;
    settings.chorus = 3;
    settings.bypassCrush = false;
    settings.tapeStop = true;
    return settings;
}

// The cloud off, with tape and space acting on the direct signal instead.
inline EngineSettings cloudOffSettings()
{
    EngineSettings settings;
    settings.bypassCloud = true;
    settings.wow = 1.0f;
    settings.flutter = 1.0f;
    settings.age = 1.0f;
    settings.haze = 0.9f;
    settings.blur = 1.0f;
    settings.harmony = 3;
    settings.reverse = 0.5f;
    return settings;
}

// Processes `signal` in place in blocks of `blockSize` samples.
inline void render (SoundEngine& engine, Stereo& signal, const EngineSettings& settings, int blockSize = 512)
{
    for (size_t start = 0; start < signal.size(); start += static_cast<size_t> (blockSize))
    {
        const int count = static_cast<int> (std::min (signal.size() - start, static_cast<size_t> (blockSize)));
        float* channels[] { signal.left.data() + start, signal.right.data() + start };
        engine.process (channels, count, settings);
    }
}

// Processes `numSamples` of silence one sample at a time and lets `observe` look at
// the engine after each of them.
inline void renderSilenceWatching (SoundEngine& engine, int numSamples, const EngineSettings& settings,
                                   const std::function<void (const SoundEngine&, float, float)>& observe)
{
    for (int i = 0; i < numSamples; ++i)
    {
        float left = 0.0f, right = 0.0f;
        float* channels[] { &left, &right };
        engine.process (channels, 1, settings);
        observe (engine, left, right);
    }
}

inline Stereo sine (float frequencyHz, float sampleRateHz, size_t numSamples, float amplitude = 0.5f)
{
    Stereo signal (numSamples);
    for (size_t i = 0; i < numSamples; ++i)
    {
        const double phase = kTwoPi * frequencyHz * static_cast<double> (i) / sampleRateHz;
        signal.left[i] = signal.right[i] = amplitude * static_cast<float> (std::sin (phase));
    }
    return signal;
}

inline Stereo noise (size_t numSamples, float amplitude, std::uint32_t seed = 12345u)
{
    Stereo signal (numSamples);
    for (size_t i = 0; i < numSamples; ++i)
    {
        signal.left[i] = amplitude * (2.0f * nextRandom (seed) - 1.0f);
        signal.right[i] = amplitude * (2.0f * nextRandom (seed) - 1.0f);
    }
    return signal;
}

// A guitar-like line: plucked strings (a noise burst in a damped delay loop), one
// note every 0.4 s over the open strings, slightly different on the right.
inline Stereo pluckSequence (size_t numSamples, double sampleRateHz)
{
    constexpr double stringHz[] { 82.41, 110.0, 146.83, 196.0, 246.94, 329.63 };
    constexpr double noteSeconds = 0.4;
    constexpr float loopDamping = 0.996f;
    Stereo signal (numSamples);
    std::vector<float> loop;
    std::uint32_t seed = 2024u;
    size_t loopIndex = 0;
    const auto noteSamples = static_cast<size_t> (noteSeconds * sampleRateHz);
    for (size_t i = 0; i < numSamples; ++i)
    {
        if (i % noteSamples == 0)
        {
            const auto note = (i / noteSamples) % std::size (stringHz);
            loop.assign (static_cast<size_t> (sampleRateHz / stringHz[note]), 0.0f);
            for (auto& value : loop)
                value = 0.6f * (2.0f * nextRandom (seed) - 1.0f);
            loopIndex = 0;
        }
        const size_t next = (loopIndex + 1) % loop.size();
        const float out = loop[loopIndex];
        loop[loopIndex] = loopDamping * 0.5f * (loop[loopIndex] + loop[next]);
        loopIndex = next;
        signal.left[i] = out;
        signal.right[i] = 0.8f * out + 0.2f * signal.left[i >= 7 ? i - 7 : 0];
    }
    return signal;
}

// Frequency from the rising zero crossings in [from, to), interpolated between samples.
inline double zeroCrossingFrequencyHz (const std::vector<float>& signal, double sampleRateHz, size_t from, size_t to)
{
    double firstCrossing = -1.0, lastCrossing = -1.0;
    int crossings = 0;
    for (size_t i = std::max<size_t> (from, 1); i < to; ++i)
    {
        const float before = signal[i - 1], after = signal[i];
        if (before < 0.0f && after >= 0.0f)
        {
            const double at = static_cast<double> (i - 1) + before / (before - after);
            if (crossings == 0)
                firstCrossing = at;
            lastCrossing = at;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0.0;
    return (crossings - 1) * sampleRateHz / (lastCrossing - firstCrossing);
}

inline float peakOf (const std::vector<float>& signal, size_t from = 0, size_t to = SIZE_MAX)
{
    float peak = 0.0f;
    for (size_t i = from; i < std::min (to, signal.size()); ++i)
        peak = std::max (peak, std::abs (signal[i]));
    return peak;
}

inline double rmsOf (const std::vector<float>& signal, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double> (signal[i]) * signal[i];
    return std::sqrt (sum / static_cast<double> (to - from));
}

// Slots whose grain started within the last `withinSamples` samples.
template <typename Visit>
void forEachNewGrain (const SoundEngine& engine, int withinSamples, Visit&& visit)
{
    for (const auto& grain : engine.getGrains())
        if (grain.active && grain.elapsed <= withinSamples)
            visit (grain);
}
} // namespace vorlune::testing
