#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace vorlune
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;

// 32-bit linear congruential generator; every section owns its own state so the
// sections' random sequences never interfere.
inline float nextRandom (std::uint32_t& state) noexcept
{
    state = state * 1664525u + 1013904223u;
    return static_cast<float> (state >> 8) * (1.0f / 16777216.0f);
}

inline float clampValue (float x, float low, float high) noexcept
{
    return std::min (std::max (x, low), high);
}

// Feedback loops cut what they carry below this level (-160 dB), so a tail ends in exact silence
// instead of circling for minutes far below hearing.
constexpr float kFeedbackFloor = 1.0e-8f;

inline float cutBelowFloor (float x) noexcept
{
    return std::abs (x) < kFeedbackFloor ? 0.0f : x;
}

// A left and a right sample side by side, so both channels take each step at once (lane by lane
// the same arithmetic as apart).
using StereoPair = float __attribute__ ((vector_size (8)));
// Two stereo pairs, or four lanes of the same step; and two doubles.
using StereoQuad = float __attribute__ ((vector_size (16)));
using DoublePair = double __attribute__ ((vector_size (16)));

// Four floats from memory and back, wherever they lie.
inline StereoQuad loadQuad (const float* samples) noexcept
{
    StereoQuad quad;
    std::memcpy (&quad, samples, sizeof (quad));
    return quad;
}

inline void storeQuad (float* samples, StereoQuad quad) noexcept
{
    std::memcpy (samples, &quad, sizeof (quad));
}

inline StereoPair cutBelowFloor (StereoPair x) noexcept
{
    // The lanes' magnitudes against the floor, the sign bit masked off, and the others kept as
    // they are (a NaN too, as in the scalar form).
    using BitsPair = std::uint32_t __attribute__ ((vector_size (8)));
    constexpr StereoPair floor { kFeedbackFloor, kFeedbackFloor };
    const auto magnitude = std::bit_cast<StereoPair> (std::bit_cast<BitsPair> (x) & 0x7fffffffu);
    return std::bit_cast<StereoPair> (std::bit_cast<BitsPair> (x) & ~std::bit_cast<BitsPair> (magnitude < floor));
}

// One step of a one-pole low-pass toward `input`. Below the feedback floor the state drops to
// exact zero: with denormals flushed it would otherwise stop just above the smallest normal
// number for good, and a silent engine would never be exactly silent.
inline float onePole (float& state, float input, float coefficient) noexcept
{
    state = cutBelowFloor (state + (input - state) * coefficient);
    return state;
}

// 2^(semitones / 12), the speed ratio of a pitch bend. Within the few semitones that wow and
// flutter reach, a Taylor series of degree 8 gives it to within a couple of units in the last
// place of double, at a fraction of std::exp2's cost; beyond them std::exp2 takes over.
constexpr double kSemitoneSeriesReach = 1.0; // the series' error there: 2e-17, a fifth of the last place

// The series alone, for `semitones` within its reach.
inline double semitoneSeries (double semitones) noexcept
{
    constexpr double kLn2 = 0.69314718055994530942;
    // In pairs (Estrin's scheme), so the terms need not wait on each other.
    const double y = semitones * (kLn2 / 12.0);
    const double y2 = y * y;
    const double y4 = y2 * y2;
    const double low = (1.0 + y) + y2 * (1.0 / 2.0 + y * (1.0 / 6.0));
    const double high = (1.0 / 24.0 + y * (1.0 / 120.0)) + y2 * (1.0 / 720.0 + y * (1.0 / 5040.0));
    return low + y4 * (high + y4 * (1.0 / 40320.0));
}

inline double semitoneRatio (float semitones) noexcept
{
    const double x = static_cast<double> (semitones);
    return std::abs (x) <= kSemitoneSeriesReach ? semitoneSeries (x) : std::exp2 (x / 12.0);
}

// The sines of two phases that each step on by a little per sample, without a sine per sample:
// a pair of double phasors turned by each step exactly as the float phase took it, so each sine
// rounds to within a unit in the last place of the exact sine of its phase (and nearly always to
// it). It starts from std::sin and std::cos again at `start` and wherever a phase wraps, so the
// rounding never builds up.
class PhaseSines
{
public:
    // Steps up to this (radians) turn by their series; longer or backward ones start over.
    static constexpr double kLongestStep = 1.0 / 32.0;

    void start (StereoPair phases) noexcept
    {
        last = __builtin_convertvector (phases, DoublePair);
        for (int lane = 0; lane < 2; ++lane)
            startLane (lane);
    }

    // The sines at these phases.
    StereoPair next (StereoPair phases) noexcept
    {
        const DoublePair now = __builtin_convertvector (phases, DoublePair);
        // Two floats' difference, exact in double.
        DoublePair step = now - last;
        last = now;
        // Within [0, kLongestStep]: within half of it from its middle, a NaN not.
        using BitsPair = std::uint64_t __attribute__ ((vector_size (16)));
        using IntPair = std::int32_t __attribute__ ((vector_size (8)));
        constexpr double kHalfLongest = kLongestStep / 2.0;
        const auto fromMiddle = std::bit_cast<DoublePair> (std::bit_cast<BitsPair> (step - kHalfLongest) & 0x7fffffffffffffffu);
        const IntPair turns = __builtin_convertvector (fromMiddle <= kHalfLongest, IntPair);
        if (std::bit_cast<std::uint64_t> (turns) != ~std::uint64_t {})
            for (int lane = 0; lane < 2; ++lane)
                if (turns[lane] == 0)
                {
                    startLane (lane);
                    step[lane] = 0.0; // a turn by nothing leaves the pair exactly as it is
                }
        // Taylor series of the step's sine and cosine: within 6e-15 at the longest step, and
        // within 1e-25 at the flutter's step at 48 kHz.
        const DoublePair step2 = step * step;
        const DoublePair turnSine = step + step * step2 * (-1.0 / 6.0 + step2 * (1.0 / 120.0));
        const DoublePair turnCosine = 1.0 + step2 * (-1.0 / 2.0 + step2 * (1.0 / 24.0 + step2 * (-1.0 / 720.0)));
        const DoublePair turnedSine = sine * turnCosine + cosine * turnSine;
        cosine = cosine * turnCosine - sine * turnSine;
        sine = turnedSine;
        return __builtin_convertvector (sine, StereoPair);
    }

private:
    void startLane (int lane) noexcept
    {
        sine[lane] = std::sin (last[lane]);
        cosine[lane] = std::cos (last[lane]);
    }

    DoublePair last {}, sine {}, cosine { 1.0, 1.0 };
};

// Per-sample coefficient of a one-pole glide with time constant `seconds`.
inline float smoothingCoefficient (float seconds, float sampleRate) noexcept
{
    return 1.0f - std::exp (-1.0f / (seconds * sampleRate));
}

// Per-sample coefficient of a one-pole low-pass at `hz`.
inline float lowpassCoefficient (float hz, float sampleRate) noexcept
{
    return 1.0f - std::exp (-static_cast<float> (kTwoPi) * hz / sampleRate);
}

// Whether a glide has arrived: a step would give the target again.
inline bool hasArrived (float value, float target) noexcept
{
    return ! (std::isless (value, target) || std::isgreater (value, target));
}

// One step of a glide; once the step no longer moves the value it lands on the
// target, so a glide always arrives exactly.
inline void glide (float& value, float target, float coefficient) noexcept
{
    if (hasArrived (value, target))
    {
        value = target;
        return;
    }
    const float next = value + (target - value) * coefficient;
    const bool stillMoving = std::isless (next, value) || std::isgreater (next, value);
    value = stillMoving ? next : target;
}

// `count` steps of a glide, each step's value into `values`.
inline void glide (float& value, float target, float coefficient, float* values, int count) noexcept
{
    if (hasArrived (value, target))
    {
        value = target;
        std::fill_n (values, count, target);
        return;
    }
    for (int i = 0; i < count; ++i)
    {
        glide (value, target, coefficient);
        values[i] = value;
    }
}

// The slot of a ring of `length` that holds absolute sample `sample`, given that sample `anchor`
// sits in slot `anchorSlot`. Within a ring's length behind the anchor it steps back from it, with
// no division; anywhere else it divides.
inline std::int64_t ringSlot (std::int64_t sample, std::int64_t anchor, std::int64_t anchorSlot, std::int64_t length) noexcept
{
    const std::int64_t behind = anchor - sample;
    std::int64_t slot = behind >= 0 && behind <= length ? anchorSlot - behind : sample % length;
    if (slot < 0)
        slot += length;
    return slot;
}

// Writes `count` samples into a ring of `length` from index `at` on; returns the index after them.
template <typename Sample>
inline int writeRing (Sample* ring, int length, int at, const Sample* samples, int count) noexcept
{
    for (int done = 0; done < count;)
    {
        const int run = std::min (count - done, length - at);
        std::copy_n (samples + done, run, ring + at);
        done += run;
        at += run;
        if (at >= length)
            at = 0;
    }
    return at;
}
} // namespace vorlune
