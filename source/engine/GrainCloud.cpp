#include "GrainCloud.h"

#include "EngineMath.h"

#include <cmath>

namespace vorlune
{
namespace
{
constexpr float kCaptureSeconds = 6.0f;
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

void GrainCloud::prepare (float sampleRateHz)
{
    sampleRate = sampleRateHz;
    captureLength = static_cast<int> (sampleRate * kCaptureSeconds);
    for (auto& buffer : captureBuffer)
        buffer.assign (static_cast<size_t> (captureLength), 0.0f);
    writePos = 0;
    totalWritten = 0;
    readHead = 0.0;
    onsetCounter = 0.0f;
    activeCount = 0;
    block = {};
}

void GrainCloud::update (const EngineSettings& settings) noexcept
{
    auto& b = block;
    const int grainLength = std::max (kMinGrainSamples, static_cast<int> (settings.grain * 0.001f * sampleRate));
    if (grainLength != b.grainLength)
    {
        const double step = kTwoPi / static_cast<double> (grainLength);
        b.windowStepCos = std::cos (step);
        b.windowStepSin = std::sin (step);
    }
    b.grainLength = grainLength;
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

void GrainCloud::render (double tapeRatio, std::uint32_t& randomState, float& wetLeft, float& wetRight) noexcept
{
    onsetCounter += 1.0f;
    if (onsetCounter >= block.onsetInterval)
    {
        const float u = nextRandom (randomState);
        onsetCounter -= block.onsetInterval * (1.0f + block.scatterAmount * (u - 0.5f));
        startGrain (randomState);
    }

    const float* bufferLeft = captureBuffer[0].data();
    const float* bufferRight = captureBuffer[1].data();
    const float grainGain = block.grainGain;
    const double ringLength = static_cast<double> (captureLength);

    // Local sums and count, so the compiler keeps them in registers.
    float sumLeft = wetLeft, sumRight = wetRight;
    const int count = activeCount;
    int kept = 0;
    for (int i = 0; i < count; ++i)
    {
        auto& grain = activeGrains[static_cast<size_t> (i)];

        const float window = (0.5f - 0.5f * static_cast<float> (grain.windowCos)) * grainGain;

        // The grain moves less than a ring length per sample, so one step of the base wraps it.
        double wrapped = grain.position - grain.ringBase;
        if (wrapped >= ringLength)
        {
            grain.ringBase += ringLength;
            wrapped = grain.position - grain.ringBase;
        }
        else if (wrapped < 0.0)
        {
            grain.ringBase -= ringLength;
            wrapped = grain.position - grain.ringBase;
        }
        const auto read = capturePoint (wrapped, captureLength);
        const float sampleLeft = bufferLeft[read.index] + (bufferLeft[read.next] - bufferLeft[read.index]) * read.fraction;
        const float sampleRight = bufferRight[read.index] + (bufferRight[read.next] - bufferRight[read.index]) * read.fraction;
        sumLeft += sampleLeft * window * grain.gainLeft;
        sumRight += sampleRight * window * grain.gainRight;

        const double cosine = grain.windowCos;
        grain.windowCos = cosine * grain.windowStepCos - grain.windowSin * grain.windowStepSin;
        grain.windowSin = grain.windowSin * grain.windowStepCos + cosine * grain.windowStepSin;
        grain.elapsed += 1;
        grain.position += tapeRatio * grain.rate;
        if (grain.elapsed < grain.length)
        {
            if (kept != i)
            {
                activeGrains[static_cast<size_t> (kept)] = grain;
                activeSlots[static_cast<size_t> (kept)] = activeSlots[static_cast<size_t> (i)];
            }
            ++kept;
        }
    }
    activeCount = kept;
    wetLeft = sumLeft;
    wetRight = sumRight;
}

void GrainCloud::startGrain (std::uint32_t& randomState) noexcept
{
    // The first free slot: the active list is in slot order, so it is the first gap in it.
    int insertAt = 0;
    while (insertAt < activeCount && activeSlots[static_cast<size_t> (insertAt)] == insertAt)
        ++insertAt;
    if (insertAt >= kMaxGrains)
        return;
    for (int i = activeCount; i > insertAt; --i)
    {
        activeGrains[static_cast<size_t> (i)] = activeGrains[static_cast<size_t> (i - 1)];
        activeSlots[static_cast<size_t> (i)] = activeSlots[static_cast<size_t> (i - 1)];
    }
    activeSlots[static_cast<size_t> (insertAt)] = insertAt;
    ++activeCount;
    auto* slot = &activeGrains[static_cast<size_t> (insertAt)];

    const auto& b = block;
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
    const double ringLength = static_cast<double> (captureLength);
    slot->ringBase = std::floor (start / ringLength) * ringLength;
    slot->windowCos = 1.0;
    slot->windowSin = 0.0;
    slot->windowStepCos = b.windowStepCos;
    slot->windowStepSin = b.windowStepSin;
}

const std::array<Grain, GrainCloud::kMaxGrains>& GrainCloud::getGrains() const noexcept
{
    for (auto& grain : slotView)
        grain.active = false;
    for (int i = 0; i < activeCount; ++i)
        slotView[static_cast<size_t> (activeSlots[static_cast<size_t> (i)])] = activeGrains[static_cast<size_t> (i)];
    return slotView;
}
} // namespace vorlune
