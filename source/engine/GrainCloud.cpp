#include "SoundEngine.h"

#include "EngineMath.h"

#include <cmath>

namespace vorlune
{
namespace
{
constexpr int kMinGrainSamples = 32;
constexpr float kMinDensity = 0.5f;
constexpr double kMaxGrainRate = 4.0;
constexpr double kMaxLagSeconds = 2.5;
constexpr float kScatterReachSeconds = 0.75f;
constexpr float kPitchJitter = 0.01f;
constexpr float kCentreGain = 1.4142135f;

// Harmony tables in semitones; repeated entries weigh more.
constexpr float kHarmonyOff[] { 0.0f };
constexpr float kHarmonyOctaves[] { 0.0f, 0.0f, 12.0f, -12.0f };
constexpr float kHarmonyFifths[] { 0.0f, 7.0f, 12.0f, -12.0f, -5.0f, 19.0f };
constexpr float kHarmonyShimmer[] { 0.0f, 12.0f, 12.0f, 19.0f, 24.0f };

struct IntervalTable
{
    const float* entries;
    int count;
};

template <size_t N>
constexpr IntervalTable table (const float (&entries)[N]) { return { entries, static_cast<int> (N) }; }

constexpr IntervalTable kHarmonyTables[] { table (kHarmonyOff), table (kHarmonyOctaves),
                                           table (kHarmonyFifths), table (kHarmonyShimmer) };
} // namespace

void SoundEngine::beginCloudBlock (const EngineSettings& settings) noexcept
{
    auto& b = cloudBlock;
    b.grainLength = std::max (kMinGrainSamples, static_cast<int> (settings.grain * 0.001f * sampleRate));
    b.pitchRatio = std::pow (2.0f, settings.pitch / 12.0f);
    b.onsetInterval = sampleRate / std::max (kMinDensity, settings.density);
    // The expected number of overlapping grains sets the gain, so dense clouds do not grow louder.
    b.grainGain = 1.25f / std::sqrt (std::max (1.0f, settings.density * settings.grain * 0.001f));
    b.headStep = 1.0 / std::max (1.0, static_cast<double> (settings.stretch));
    b.maxLag = kMaxLagSeconds * static_cast<double> (sampleRate);
    b.scatterAmount = clampValue (settings.scatter, 0.0f, 1.0f);
    const auto& intervals = kHarmonyTables[(settings.harmony >= 1 && settings.harmony <= 3) ? settings.harmony : 0];
    b.intervals = intervals.entries;
    b.intervalCount = intervals.count;
    b.reverse = settings.reverse;
    b.width = settings.width;
    b.freeze = settings.freeze;
}

void SoundEngine::writeCapture (float inLeft, float inRight) noexcept
{
    const float haze = tapeBlock.haze;
    captureBuffer[0][static_cast<size_t> (writePos)] = inLeft + tapeAmount * haze * feedback[0];
    captureBuffer[1][static_cast<size_t> (writePos)] = inRight + haze * tapeAmount * feedback[1];
    ++totalWritten;
    if (++writePos >= captureLength)
        writePos = 0;
}

void SoundEngine::advanceReadHead() noexcept
{
    const auto& b = cloudBlock;
    const double written = static_cast<double> (totalWritten);
    readHead += b.headStep;
    const double newest = written - 4.0 * b.grainLength;
    const double oldest = written - b.maxLag;
    if (readHead > newest)
        readHead = b.freeze ? std::max (written - captureLength + 2.0 * b.grainLength, oldest) : newest;
    if (readHead < oldest)
        readHead = newest;
}

void SoundEngine::runOnsets() noexcept
{
    const auto& b = cloudBlock;
    onsetCounter += 1.0f;
    if (onsetCounter >= b.onsetInterval)
    {
        const float u = nextRandom (randomState);
        onsetCounter -= b.onsetInterval * (1.0f + b.scatterAmount * (u - 0.5f));
        startGrain();
    }
}

void SoundEngine::startGrain() noexcept
{
    Grain* slot = nullptr;
    for (auto& grain : grains)
    {
        if (! grain.active)
        {
            slot = &grain;
            break;
        }
    }
    if (slot == nullptr)
        return;

    const auto& b = cloudBlock;
    const double written = static_cast<double> (totalWritten);

    const float u1 = nextRandom (randomState);
    const int index = std::min (static_cast<int> (u1 * static_cast<float> (b.intervalCount)), b.intervalCount - 1);
    const float intervalRatio = std::pow (2.0f, b.intervals[index] / 12.0f);

    const float u2 = nextRandom (randomState);
    const float jitter = 1.0f + kPitchJitter * b.scatterAmount * (2.0f * u2 - 1.0f);
    double rate = std::min (kMaxGrainRate, static_cast<double> (intervalRatio * b.pitchRatio * jitter));

    const double span = b.grainLength * rate;
    const double lowest = written - captureLength + 2.0;
    const double highest = written - 1.05 * span - 2.0;

    const float u3 = nextRandom (randomState);
    const double wanted = readHead - static_cast<double> (u3 * b.scatterAmount * kScatterReachSeconds * sampleRate);
    double start = std::max (lowest, std::min (highest, wanted));

    const float u4 = nextRandom (randomState);
    const float pan = (u4 - 0.5f) * clampValue (b.width, 0.0f, 1.0f) + 0.5f;

    const float u5 = nextRandom (randomState);
    if (clampValue (b.reverse, 0.0f, 1.0f) > u5)
    {
        // Read the same stretch of audio from its end back to its start.
        rate = -rate;
        start += span;
    }

    slot->active = true;
    slot->position = start;
    slot->rate = rate;
    slot->elapsed = 0;
    slot->length = b.grainLength;
    slot->gainLeft = std::sqrt (1.0f - pan) * kCentreGain;
    slot->gainRight = std::sqrt (pan) * kCentreGain;
}

void SoundEngine::sumGrains (float& wetLeft, float& wetRight) noexcept
{
    const float* bufferLeft = captureBuffer[0].data();
    const float* bufferRight = captureBuffer[1].data();
    const float grainGain = cloudBlock.grainGain;

    for (auto& grain : grains)
    {
        if (! grain.active)
            continue;

        const float window = (0.5f - 0.5f * std::cos (static_cast<float> (kTwoPi) * static_cast<float> (grain.elapsed)
                                                      / static_cast<float> (grain.length))) * grainGain;

        const auto read = wrapCapturePosition (grain.position, captureLength);
        const float sampleLeft = bufferLeft[read.index] + (bufferLeft[read.next] - bufferLeft[read.index]) * read.fraction;
        const float sampleRight = bufferRight[read.index] + (bufferRight[read.next] - bufferRight[read.index]) * read.fraction;
        wetLeft += sampleLeft * window * grain.gainLeft;
        wetRight += sampleRight * window * grain.gainRight;

        grain.elapsed += 1;
        grain.position += tapeRatio * grain.rate;
        if (grain.elapsed >= grain.length)
            grain.active = false;
    }
}
} // namespace vorlune
