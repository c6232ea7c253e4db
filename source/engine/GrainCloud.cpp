#include "GrainCloud.h"

#include "EngineMath.h"
#include "WideInstructions.h"

#include <bit>
#include <cmath>
#include <cstring>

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
    captureBuffer.assign (static_cast<size_t> (captureLength + kMirroredSlots), StereoPair {});
    writePos = 0;
    totalWritten = 0;
    readHead = 0.0;
    onsetCounter = 0.0f;
    grains = {};
    activeSlots = {};
    queuedSlots = {};
    plannedCount = 0;
    plannedSamples = 0;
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

void GrainCloud::beginStretch() noexcept
{
    stretchStartWritten = totalWritten;
    plannedSamples = 0;
    plannedCount = 0;
    for (size_t slot = 0; slot < grains.size(); ++slot)
        freeFrom[slot] = grains[slot].active ? grains[slot].length - grains[slot].elapsed : 0;
}

int GrainCloud::plan (int count, bool& onsetDue) noexcept
{
    // The counters in registers over the run.
    const std::int64_t writeStep = block.freeze ? 0 : 1;
    std::int64_t written = totalWritten;
    double head = readHead;
    float counter = onsetCounter;
    int samples = 0;
    bool due = false;
    while (samples < count && ! due)
    {
        written += writeStep;
        head = nextReadHead (head, written);
        counter += 1.0f;
        due = counter >= block.onsetInterval;
        ++samples;
    }
    totalWritten = written;
    readHead = head;
    onsetCounter = counter;
    plannedSamples += samples;
    onsetDue = due;
    return samples;
}

void GrainCloud::startOnset (std::uint32_t& randomState) noexcept
{
    const float u = nextRandom (randomState);
    onsetCounter -= block.onsetInterval * (1.0f + block.scatterAmount * (u - 0.5f));
    startGrain (plannedSamples - 1, randomState);
}

std::int64_t GrainCloud::clearRunLength (double position, double rate, std::int64_t firstSample, std::int64_t samples,
                                         std::int64_t limit, std::int64_t runStartWritten, double maxTapeRatio) const noexcept
{
    // The read's age is how long before the run's first recorded sample its slot was recorded;
    // the run's k-th sample records over the slots of age L - k, so a read k samples in must stay
    // younger than that, and at least one sample old, with a sample's margin for rounding. The
    // age moves by at most `reach` per sample.
    const std::int64_t length = captureLength;
    std::int64_t age = (runStartWritten - static_cast<std::int64_t> (std::floor (position))) % length;
    if (age < 0)
        age += length;
    const std::int64_t reach = static_cast<std::int64_t> (std::ceil (std::abs (rate) * maxTapeRatio)) + 1;
    constexpr std::int64_t margin = 2;
    if (age < margin || age + firstSample > length - margin)
        return firstSample;
    const std::int64_t lastClear = std::min (firstSample + (age - margin) / reach,
                                             (length - margin - age + reach * firstSample) / (reach + 1));
    const std::int64_t lastRead = std::min (limit, firstSample + samples) - 1;
    return lastRead <= lastClear ? limit : lastClear + 1;
}

int GrainCloud::safeRunLength (int offset, int count, double maxTapeRatio) const noexcept
{
    if (block.freeze)
        return count;
    const std::int64_t runStartWritten = stretchStartWritten + offset;
    std::int64_t limit = count;
    for (const auto& grain : grains)
        if (grain.active)
            limit = clearRunLength (grain.position, grain.rate, 0, grain.length - grain.elapsed, limit, runStartWritten,
                                    maxTapeRatio);
    for (int p = 0; p < plannedCount; ++p)
    {
        const auto& next = planned[static_cast<size_t> (p)];
        if (next.offset >= offset && next.offset < offset + limit)
            limit = clearRunLength (next.grain.position, next.grain.rate, next.offset - offset, next.grain.length, limit,
                                    runStartWritten, maxTapeRatio);
    }
    return static_cast<int> (std::max (std::int64_t { 1 }, limit));
}

void GrainCloud::renderGrains (int offset, int count, const double* tapeRatio, double maxTapeRatio, StereoPair* wet) noexcept
{
    runFastest ([&] { renderRun (offset, count, tapeRatio, maxTapeRatio, wet); });
}

void GrainCloud::renderRun (int offset, int count, const double* tapeRatio, double maxTapeRatio, StereoPair* wet) noexcept
{
    // Lay out the run's segments: each slot's grain, then the grains queued behind it. A queued
    // grain plays from its plan and is moved into its slot afterwards.
    const int end = offset + count;
    int segmentCount = 0;
    const SlotSet visited { { activeSlots.words[0] | queuedSlots.words[0], activeSlots.words[1] | queuedSlots.words[1] } };
    for (int word = 0; word < 2; ++word)
        for (std::uint64_t bits = visited.words[word]; bits != 0; bits &= bits - 1)
        {
            const int slot = word * 64 + std::countr_zero (bits);
            const auto s = static_cast<size_t> (slot);
            Grain* grain = &grains[s];
            int from = offset;
            for (;;)
            {
                if (grain->active)
                {
                    const int to = std::min (end, from + grain->length - grain->elapsed);
                    segments[static_cast<size_t> (segmentCount++)] = { grain, from, to };
                }
                const int next = queueHead[s];
                if (next < 0 || planned[static_cast<size_t> (next)].offset >= end)
                    break;
                grain = &planned[static_cast<size_t> (next)].grain;
                from = planned[static_cast<size_t> (next)].offset;
                queueHead[s] = planned[static_cast<size_t> (next)].nextInSlot;
                if (queueHead[s] < 0)
                    queuedSlots.erase (slot);
            }
            lastInSlot[s] = grain;
        }

    // Segments side by side where they cover the same samples, up to four at a time.
    for (int first = 0; first < segmentCount;)
    {
        const auto& lead = segments[static_cast<size_t> (first)];
        Grain* group[4] { lead.grain };
        int size = 1;
        while (size < 4 && first + size < segmentCount && segments[static_cast<size_t> (first + size)].from == lead.from
               && segments[static_cast<size_t> (first + size)].to == lead.to)
        {
            group[size] = segments[static_cast<size_t> (first + size)].grain;
            ++size;
        }
        switch (size)
        {
            case 4: renderTogether<4> (group, lead.from, lead.to, tapeRatio, maxTapeRatio, wet); break;
            case 3: renderTogether<3> (group, lead.from, lead.to, tapeRatio, maxTapeRatio, wet); break;
            case 2: renderTogether<2> (group, lead.from, lead.to, tapeRatio, maxTapeRatio, wet); break;
            default: renderTogether<1> (group, lead.from, lead.to, tapeRatio, maxTapeRatio, wet); break;
        }
        first += size;
    }

    for (int word = 0; word < 2; ++word)
        for (std::uint64_t bits = visited.words[word]; bits != 0; bits &= bits - 1)
        {
            const int slot = word * 64 + std::countr_zero (bits);
            auto& grain = grains[static_cast<size_t> (slot)];
            if (lastInSlot[static_cast<size_t> (slot)] != &grain)
                grain = *lastInSlot[static_cast<size_t> (slot)];
            grain.active = grain.active && grain.elapsed < grain.length;
            if (grain.active)
                activeSlots.insert (slot);
            else
                activeSlots.erase (slot);
        }
}

template <size_t count>
void GrainCloud::renderTogether (Grain* const* group, int from, int to, const double* tapeRatio, double maxTapeRatio,
                                 StereoPair* wet) noexcept
{
    // Grains that stay clear of the ring's ends all through the run need no wrap at each sample.
    // A grain moves at most its rate times the tape's largest ratio a sample; two samples more
    // cover the rounding.
    const double ringLength = static_cast<double> (captureLength);
    bool mayWrap = false;
    for (size_t lane = 0; lane < count; ++lane)
    {
        const Grain& grain = *group[lane];
        const double reach = std::abs (grain.rate) * maxTapeRatio * static_cast<double> (to - from) + 2.0;
        const double wrapped = grain.position - grain.ringBase;
        mayWrap = mayWrap || ! (wrapped - reach >= 0.0 && wrapped + reach < ringLength);
    }
    if (mayWrap)
        readTogether<count, true> (group, from, to, tapeRatio, wet);
    else
        readTogether<count, false> (group, from, to, tapeRatio, wet);
}

namespace
{
// The vectors of a group of grains read side by side, one lane per grain: two lanes, or four
// (which processors with wide instructions take in one step).
template <size_t lanes>
struct GrainLanes;

template <>
struct GrainLanes<2>
{
    using Doubles = DoublePair;
    using Ints = std::int32_t __attribute__ ((vector_size (8)));
    using Floats = StereoPair;
};

template <>
struct GrainLanes<4>
{
    using Doubles = double __attribute__ ((vector_size (32)));
    using Ints = std::int32_t __attribute__ ((vector_size (16)));
    using Floats = StereoQuad;
};
} // namespace

template <size_t count, bool mayWrap>
void GrainCloud::readTogether (Grain* const* group, int from, int to, const double* tapeRatio, StereoPair* wet) noexcept
{
    // The grains' positions and windows one grain to a lane, their reads two grains to a vector
    // of floats; lane by lane the arithmetic of one grain alone. Lanes past the group repeat its
    // last grain, which is heard once.
    constexpr size_t lanes = count > 2 ? 4 : 2;
    constexpr size_t pairs = (count + 1) / 2;
    using Doubles = typename GrainLanes<lanes>::Doubles;
    using Ints = typename GrainLanes<lanes>::Ints;
    using Floats = typename GrainLanes<lanes>::Floats;

    const StereoPair* buffer = captureBuffer.data();
    const float grainGain = block.grainGain;
    const double ringLength = static_cast<double> (captureLength);

    // Locals, so the compiler keeps the grains in registers.
    Doubles position, ringBase, windowCos, windowSin, stepCos, stepSin, rate;
    StereoQuad gains[pairs];
    for (size_t lane = 0; lane < lanes; ++lane)
    {
        const Grain& grain = *group[std::min (lane, count - 1)];
        position[lane] = grain.position;
        ringBase[lane] = grain.ringBase;
        windowCos[lane] = grain.windowCos;
        windowSin[lane] = grain.windowSin;
        stepCos[lane] = grain.windowStepCos;
        stepSin[lane] = grain.windowStepSin;
        rate[lane] = grain.rate;
        if (lane / 2 < pairs)
        {
            gains[lane / 2][2 * (lane % 2)] = grain.gainLeft;
            gains[lane / 2][2 * (lane % 2) + 1] = grain.gainRight;
        }
    }

    for (int i = from; i < to; ++i)
    {
        // The grain moves less than a ring length per sample, so one step of the base wraps it.
        Doubles wrapped = position - ringBase;
        if constexpr (mayWrap)
        {
            ringBase += wrapped >= ringLength ? ringLength : (wrapped < 0.0 ? -ringLength : 0.0);
            wrapped = position - ringBase;
        }

        // capturePoint for every lane. The ring's first two slots are mirrored past its end, so
        // a sample and its successor come in one load, even from the length itself.
        const Ints index = __builtin_convertvector (wrapped, Ints);
        const Floats fraction = __builtin_convertvector (wrapped - __builtin_convertvector (index, Doubles), Floats);
        const Floats window = (0.5f - 0.5f * __builtin_convertvector (windowCos, Floats)) * grainGain;

        StereoPair sum = wet[i];
        for (size_t p = 0; p < pairs; ++p)
        {
            StereoQuad first, second;
            std::memcpy (&first, buffer + index[2 * p], sizeof (first));
            std::memcpy (&second, buffer + index[2 * p + 1], sizeof (second));
            const StereoQuad now = __builtin_shufflevector (first, second, 0, 1, 4, 5);
            const StereoQuad next = __builtin_shufflevector (first, second, 2, 3, 6, 7);
            const StereoQuad pairFraction { fraction[2 * p], fraction[2 * p], fraction[2 * p + 1], fraction[2 * p + 1] };
            const StereoQuad pairWindow { window[2 * p], window[2 * p], window[2 * p + 1], window[2 * p + 1] };
            const StereoQuad heard = (now + (next - now) * pairFraction) * pairWindow * gains[p];
            sum += __builtin_shufflevector (heard, heard, 0, 1);
            if (2 * p + 1 < count)
                sum += __builtin_shufflevector (heard, heard, 2, 3);
        }
        wet[i] = sum;

        const Doubles cosine = windowCos;
        windowCos = cosine * stepCos - windowSin * stepSin;
        windowSin = windowSin * stepCos + cosine * stepSin;
        position += tapeRatio[i] * rate;
    }

    for (size_t lane = 0; lane < count; ++lane)
    {
        Grain& grain = *group[lane];
        grain.position = position[lane];
        grain.ringBase = ringBase[lane];
        grain.windowCos = windowCos[lane];
        grain.windowSin = windowSin[lane];
        grain.elapsed += to - from;
    }
}

void GrainCloud::startGrain (int offset, std::uint32_t& randomState) noexcept
{
    // The first slot free at this sample.
    int slot = 0;
    while (slot < kMaxGrains && freeFrom[static_cast<size_t> (slot)] > offset)
        ++slot;
    if (slot >= kMaxGrains)
        return;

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

    auto& next = planned[static_cast<size_t> (plannedCount)];
    next.offset = offset;
    next.nextInSlot = -1;
    auto& grain = next.grain;
    grain.active = true;
    grain.position = start;
    grain.rate = rate;
    grain.elapsed = 0;
    grain.length = b.grainLength;
    grain.gainLeft = std::sqrt (1.0f - pan) * kCentreGain;
    grain.gainRight = std::sqrt (pan) * kCentreGain;
    const double ringLength = static_cast<double> (captureLength);
    grain.ringBase = std::floor (start / ringLength) * ringLength;
    grain.windowCos = 1.0;
    grain.windowSin = 0.0;
    grain.windowStepCos = b.windowStepCos;
    grain.windowStepSin = b.windowStepSin;

    const auto s = static_cast<size_t> (slot);
    if (queuedSlots.contains (slot))
        planned[static_cast<size_t> (queueTail[s])].nextInSlot = plannedCount;
    else
        queueHead[s] = plannedCount;
    queueTail[s] = plannedCount;
    queuedSlots.insert (slot);
    freeFrom[s] = offset + b.grainLength;
    ++plannedCount;
}
} // namespace vorlune
