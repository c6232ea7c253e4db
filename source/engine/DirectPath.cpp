/*
 * Runs the direct path's stereo effects in a fixed chain: a wow-and-flutter delay, pitch-shifting
 * harmony voices read from the vibrato's output, reverse readers, an allpass diffuser for blur, an
 * age low-pass with a ping-pong echo, and a looping freeze. update turns each block's settings
 * into targets. processActive glides those targets into per-sample amounts and runs each stage
 * over stretches of at most kMaxStretchSamples, then advances the shared ring cursors. While the
 * path is inactive, keepFilled only records into the delay rings so the readers find recent audio
 * when it returns.
 */
#include "DirectPath.h"

#include "EngineMath.h"
#include "TapeCharacter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace vorlune
{
namespace
{
constexpr float kVibratoSeconds = 0.05f;
constexpr float kVoiceSeconds = 0.25f;
constexpr float kReverseSeconds = 0.6f;
constexpr float kFreezeSeconds = 1.5f;
constexpr float kEchoSeconds = 0.4f;
constexpr int kVibratoSpareSamples = 8;
constexpr int kVoiceSpareSamples = 8;
constexpr int kReverseSpareSamples = 16;
constexpr float kReverseWindowSeconds = 0.3f;
constexpr float kFreezeLoopSeconds = 0.35f;
// The sides differ: 9120 and 11856 samples at 48 kHz, both inside the 0.4 s echo ring.
constexpr float kEchoDelaySeconds[2] { 0.19f, 0.247f };
// prepare truncates each length to whole samples: 0.0031 s at 44.1 kHz is 136.
constexpr float kDiffuserSeconds[2 * DirectPath::kDiffuserStages] {
    0.0031f, 0.0057f, 0.0093f, 0.0131f,   // left, in processing order
    0.0037f, 0.0061f, 0.0101f, 0.0143f }; // right
constexpr float kSmoothingSeconds = 0.04f;
constexpr float kEchoReleaseSeconds = 0.3f;

// With full wow and a wow signal of 1 the vibrato delay reaches 10 + 7.5 = 17.5 ms.
constexpr float kBaseDelayMilliseconds = 10.0f;
constexpr float kWowDelayMilliseconds = 7.5f;
constexpr float kFlutterDelayMilliseconds = 0.17f;

// Readers stay a couple of samples behind the newest write so they never straddle it.
constexpr float kReaderGapSamples = 2.0f;
constexpr float kVoiceSweepSeconds = 0.05f;
// Divided by the square root of the voice count: two voices get about 0.424 each, three about
// 0.346.
constexpr float kVoiceTotalGain = 0.6f;
// At full harmony the dry signal keeps 70 percent; at full freeze it keeps 60 percent.
constexpr float kHarmonyDryDrop = 0.3f;
constexpr float kFreezeDryDrop = 0.4f;
constexpr double kFreezeNewestGapSamples = 4.0;
constexpr float kFreezeSpanMarginSamples = 8.0f;

constexpr float kEchoTapSmoothing = 0.25f;
constexpr float kEchoCrossFeed = 0.85f;
constexpr float kEchoReturn = 0.6f;
// The echo loop's peak is held near this level by scaling what is written back.
constexpr float kEchoCeiling = 0.5f;

// Below this an amount or gain counts as silent and its readers are skipped.
constexpr float kAudibleAmount = 0.0001f;

struct HarmonySet
{
    int voiceCount;
    float semitones[DirectPath::kMaxVoices];
};

// "Off", "Octaves", "Fifths", "Shimmer".
constexpr HarmonySet kHarmonySets[] {
    { 0, { 0.0f, 0.0f, 0.0f } },
    { 2, { 12.0f, -12.0f, 0.0f } },
    { 3, { 7.0f, -5.0f, 12.0f } },
    { 3, { 12.0f, 19.0f, 24.0f } } };

// The readers' window, sin^2 over one cycle of their phase, as a table read with linear
// interpolation: within 6e-7 of the exact curve for a fraction of a sine's cost. Two readers
// half a cycle apart sum to 1.
constexpr int kWindowTableSize = 2048;

struct ReaderWindowTable
{
    // One entry past the table size, so the upper neighbour exists at the last step.
    float values[kWindowTableSize + 1];

    ReaderWindowTable() noexcept
    {
        for (int i = 0; i <= kWindowTableSize; ++i)
        {
            const double s = std::sin (kPi * i / kWindowTableSize);
            values[i] = static_cast<float> (s * s);
        }
    }
};

// Filled when the library loads, so no reader ever waits on its initialisation.
const ReaderWindowTable kReaderWindowTable;

// Phase 0.25 lands on entry 512, sin^2 of π/4, which is 0.5; the clamp keeps a phase rounding up
// to 2048 on the last interval.
inline float readerWindow (float phase) noexcept
{
    const float x = phase * static_cast<float> (kWindowTableSize);
    const int i = std::min (static_cast<int> (x), kWindowTableSize - 1);
    const float a = kReaderWindowTable.values[i];
    return a + (kReaderWindowTable.values[i + 1] - a) * (x - static_cast<float> (i));
}

inline void advancePhase (float& phase, float step) noexcept
{
    // A single subtraction, so the step must stay below 1.
    phase += step;
    if (phase >= 1.0f)
        phase -= 1.0f;
}

// Two phases at once, lane by lane the same.
inline void advancePhase (StereoPair& phase, float step) noexcept
{
    phase += step;
    // The lane comparison subtracts 1 only in the lanes that reached 1.
    phase -= phase >= 1.0f ? StereoPair { 1.0f, 1.0f } : StereoPair {};
}
} // namespace

void DirectPath::prepare (float sampleRateHz)
{
    const float fs = sampleRateHz;
    sampleRate = fs;
    // 2408 samples at 48 kHz, where the 10 ms centre delay alone is 480.
    vibratoLength = static_cast<int> (kVibratoSeconds * fs) + kVibratoSpareSamples;
    // The vibrato writes a whole stretch ahead of the voices, which must not reach back that far.
    voiceLength = std::max (static_cast<int> (kVoiceSeconds * fs),
                            static_cast<int> (kVoiceSweepSeconds * fs) + kMaxStretchSamples) + kVoiceSpareSamples;
    // 28816 samples at 48 kHz, while the reverse readers reach back less than 2 × 14400 + 2.
    reverseLength = static_cast<int> (kReverseSeconds * fs) + kReverseSpareSamples;
    freezeLength = static_cast<int> (kFreezeSeconds * fs);
    echoLength = static_cast<int> (kEchoSeconds * fs);
    reverseWindow = kReverseWindowSeconds * fs;
    freezeLoop = kFreezeLoopSeconds * fs;

    // One slot more than each ring holds: its first slot again, so an interpolating read never
    // wraps between its two samples.
    for (size_t c = 0; c < 2; ++c)
        echoBuffer[c].assign (static_cast<size_t> (echoLength) + 1, 0.0f);
    vibratoBuffer.assign (static_cast<size_t> (vibratoLength) + 1, StereoPair {});
    voiceBuffer.assign (static_cast<size_t> (voiceLength) + 1, StereoPair {});
    reverseBuffer.assign (static_cast<size_t> (reverseLength) + 1, StereoPair {});
    freezeBuffer.assign (static_cast<size_t> (freezeLength) + 1, StereoPair {});
    for (size_t i = 0; i < diffuser.size(); ++i)
        diffuser[i].prepare (static_cast<int> (fs * kDiffuserSeconds[i]));

    // The cursors are rebuilt from these counts by resetCursors just below.
    sampleCount = 0;
    freezeCount = 0;
    resetCursors();
    // In samples; each is read later as a tap's distance behind the echo cursor.
    echoDelay = { kEchoDelaySeconds[0] * fs, kEchoDelaySeconds[1] * fs };
    voicePhase = {};
    voiceGain = {};
    // Half a cycle apart, so the two readers' windows sum to 1.
    reversePhase = { 0.0f, 0.5f };
    freezePhase = { 0.0f, 0.5f };
    freezeStart = {};
    smoothed = {};
    ageLowpass = StereoPair {};
    echoTap[0] = echoTap[1] = 0.0f;
    echoEnvelope = 0.0f;
    frozen = false;
    wasActive = false;
    smoothing = smoothingCoefficient (kSmoothingSeconds, fs);
    // Per-sample decay of the echo envelope, which falls by a factor of e over 0.3 s.
    echoRelease = std::exp (-1.0f / (kEchoReleaseSeconds * fs));

    samplesPerMillisecond = 0.001f * fs;
    voiceSweepSamples = kVoiceSweepSeconds * fs;
}

void DirectPath::update (const EngineSettings& settings, float tapeTarget) noexcept
{
    // tapeTarget scales every tape amount, so a tape target of 0 glides wow, flutter, blur and
    // haze to zero together.
    targets[wowAmount] = tapeTarget * clampValue (settings.wow, 0.0f, 1.0f);
    targets[flutterAmount] = tapeTarget * clampValue (settings.flutter, 0.0f, 1.0f);
    targets[blurAmount] = tapeTarget * clampValue (settings.blur, 0.0f, 1.0f);
    targets[hazeAmount] = tapeTarget * clampValue (settings.haze, 0.0f, kMaxHaze);

    // The age filter follows the tape switch at once; only the amounts above glide.
    const float age = tapeTarget * clampValue (settings.age, 0.0f, 1.0f);
    ageCoefficient = ageLowpassCoefficient (age, sampleRate);
    allpassGain = blurAllpassGain (targets[blurAmount]);

    targets[reverseAmount] = clampValue (settings.reverse, 0.0f, 1.0f);

    constexpr int lastHarmony = static_cast<int> (std::size (kHarmonySets)) - 1;
    // Out-of-range settings clamp to Off or Shimmer.
    const auto& harmony = kHarmonySets[std::min (std::max (settings.harmony, 0), lastHarmony)];
    targets[harmonyAmount] = harmony.voiceCount > 0 ? 1.0f : 0.0f;
    for (int v = 0; v < kMaxVoices; ++v)
    {
        const auto voice = static_cast<size_t> (v);
        if (v < harmony.voiceCount)
        {
            // Semitones to speed: 12 gives 2, -12 gives 0.5 and 7 about 1.498.
            voiceRatio[voice] = std::pow (2.0f, harmony.semitones[voice] / 12.0f);
            voiceGainTarget[voice] = kVoiceTotalGain / std::sqrt (static_cast<float> (harmony.voiceCount));
        }
        else
        {
            // Unused voices keep their last ratio and fade out at that pitch.
            voiceGainTarget[voice] = 0.0f;
        }
    }

    // Only entering freeze picks fresh loop starts; afterwards each reader keeps its place until
    // its phase wraps.
    if (settings.freeze && ! frozen)
        for (auto& start : freezeStart)
            start = nextLoopStart();
    frozen = settings.freeze;
    targets[freezeAmount] = settings.freeze ? 1.0f : 0.0f;
}

void DirectPath::processSample (float& left, float& right, float wowSignal, float flutterSignal, float dropGain, bool active) noexcept
{
    if (! active)
    {
        keepFilled (&left, &right, 1);
        return;
    }
    // A single sample takes the block path as a stretch of one.
    processActive (&left, &right, &wowSignal, &flutterSignal, &dropGain, 1);
}

void DirectPath::processActive (float* left, float* right, const float* wowSignal, const float* flutterSignal,
                                const float* dropGain, int count) noexcept
{
    wasActive = true;
    // Stretches bound the per-sample amount arrays and the scratch sums to kMaxStretchSamples
    // entries.
    for (int from = 0; from < count; from += kMaxStretchSamples)
    {
        const int run = std::min (kMaxStretchSamples, count - from);
        float* const l = left + from;
        float* const r = right + from;

        for (size_t a = 0; a < amountCount; ++a)
            glide (smoothed[a], targets[a], smoothing, amountAt[a], run);
        for (size_t v = 0; v < kMaxVoices; ++v)
            glide (voiceGain[v], voiceGainTarget[v], smoothing, voiceGainAt[v], run);

        // Each stage over the whole run before the next: the harmony and reverse readers stay
        // at least two samples behind what the stage before them wrote.
        applyVibrato (l, r, wowSignal + from, flutterSignal + from, run);
        applyHarmony (l, r, run);
        applyReverse (l, r, run);
        diffuse (l, r, run);
        applyBlurAgeAndEcho (l, r, dropGain + from, run);
        applyFreeze (l, r, run);

        // Each stage works on copies of the cursors, so the shared ones move only after the whole
        // chain has run.
        sampleCount += run;
        vibratoCursor.advance (run);
        voiceCursor.advance (run);
        reverseCursor.advance (run);
        echoCursor.advance (run);
    }
}

inline DirectPath::ReadPoint DirectPath::readBehind (double delaySamples, RingCursor cursor) noexcept
{
    // Whole samples back from the cursor, then the fraction forward again; the same point as
    // reading at the absolute position, without the large numbers. Every delay is shorter than
    // its ring.
    const auto wholeSamples = static_cast<std::int64_t> (delaySamples);
    const double part = delaySamples - static_cast<double> (wholeSamples);
    // Delay 10.3 at cursor 100: whole 10, part 0.3, behind 11, so slot 89 with fraction 0.7, the
    // point 89.7. A whole delay of 10 gives slot 90 and fraction 0.
    const std::int64_t behind = part > 0.0 ? wholeSamples + 1 : wholeSamples;
    std::int64_t index = static_cast<std::int64_t> (cursor.index) - behind;
    if (index < 0)
        index += cursor.length;
    return { static_cast<size_t> (index), part > 0.0 ? static_cast<float> (1.0 - part) : 0.0f };
}

inline StereoQuad DirectPath::readTwoBehind (const StereoPair* ring, DoublePair delaySamples, RingCursor cursor) noexcept
{
    // readBehind for two readers at once, lane by lane the same arithmetic. The delays stay
    // below the ring's length, far inside 32 bits.
    using IntPair = std::int32_t __attribute__ ((vector_size (8)));
    // Truncation is the floor here because the delays are positive.
    const DoublePair wholeSamples = __builtin_convertvector (__builtin_convertvector (delaySamples, IntPair), DoublePair);
    const DoublePair ceiling = wholeSamples + (delaySamples > wholeSamples ? DoublePair { 1.0, 1.0 } : DoublePair {});
    const IntPair behind = __builtin_convertvector (ceiling, IntPair);
    const auto length = static_cast<std::int32_t> (cursor.length);
    IntPair index = static_cast<std::int32_t> (cursor.index) - behind;
    index += index < 0 ? IntPair { length, length } : IntPair {};
    // ceiling minus delay is 1 - part, or 0 for a whole delay, the same as in readBehind.
    const StereoPair fraction = __builtin_convertvector (ceiling - delaySamples, StereoPair);

    // Each reader's sample and the next one in a single load.
    StereoQuad first, second;
    // Each load covers slots index and index + 1, where index + 1 can be the mirror slot at the
    // ring's length.
    std::memcpy (&first, ring + index[0], sizeof (first));
    std::memcpy (&second, ring + index[1], sizeof (second));
    const StereoQuad now = __builtin_shufflevector (first, second, 0, 1, 4, 5);
    const StereoQuad next = __builtin_shufflevector (first, second, 2, 3, 6, 7);
    return now + (next - now) * __builtin_shufflevector (fraction, fraction, 0, 0, 1, 1);
}

inline DirectPath::ReadPoint DirectPath::readPoint (double position, std::int64_t count, RingCursor cursor) noexcept
{
    // The floor, for any position a session can reach.
    auto wholeSamples = static_cast<std::int64_t> (position);
    // Truncation rounds negatives up, so step back one: -2.5 becomes -3 with fraction 0.5.
    if (static_cast<double> (wholeSamples) > position)
        --wholeSamples;
    const std::int64_t index = ringSlot (wholeSamples, count, static_cast<std::int64_t> (cursor.index), cursor.length);
    return { static_cast<size_t> (index), static_cast<float> (position - static_cast<double> (wholeSamples)) };
}

inline float DirectPath::read (const float* line, ReadPoint point) noexcept
{
    const float a = line[point.index];
    // point.index + 1 can be the mirror slot at the ring's length.
    return a + (line[point.index + 1] - a) * point.fraction;
}

inline StereoPair DirectPath::read (const StereoPair* ring, ReadPoint point) noexcept
{
    const StereoPair a = ring[point.index];
    return a + (ring[point.index + 1] - a) * point.fraction;
}

template <typename Sample>
inline void DirectPath::writeSlot (Sample* ring, RingCursor cursor, Sample value) noexcept
{
    ring[cursor.index] = value;
    // Writing slot 0 also refreshes the mirror slot past the end.
    if (cursor.index == 0)
        ring[cursor.length] = value;
}

void DirectPath::resetCursors() noexcept
{
    vibratoCursor.reset (sampleCount, vibratoLength);
    voiceCursor.reset (sampleCount, voiceLength);
    reverseCursor.reset (sampleCount, reverseLength);
    echoCursor.reset (sampleCount, echoLength);
    // The freeze cursor follows freezeCount, which stops while frozen.
    freezeCursor.reset (freezeCount, freezeLength);
}

double DirectPath::nextLoopStart() noexcept
{
    // Anywhere in the recording that leaves a whole loop before the newest sample.
    const double span = std::max (1.0f, static_cast<float> (freezeLength) - freezeLoop - kFreezeSpanMarginSamples);
    const double u = nextRandom (randomState);
    return static_cast<double> (freezeCount) - kFreezeNewestGapSamples - static_cast<double> (freezeLoop) - u * span;
}

void DirectPath::keepFilled (const float* left, const float* right, int count) noexcept
{
    // The first inactive call clears the echo and diffuser state, because neither is fed while
    // inactive.
    if (wasActive)
        forgetActiveStretch();
    wasActive = false;

    // Both channels side by side once, then into each ring.
    StereoPair pairs[kMaxStretchSamples];
    for (int from = 0; from < count; from += kMaxStretchSamples)
    {
        const int run = std::min (kMaxStretchSamples, count - from);
        for (int i = 0; i < run; ++i)
            pairs[i] = StereoPair { left[from + i], right[from + i] };
        const auto write = [&pairs, run, from] (StereoRing& ring, RingCursor cursor)
        {
            // The lambda moves its own copy of each cursor to this stretch's start; the shared
            // cursors move once after the loop.
            cursor.advance (from);
            writeRing (ring.data(), cursor.length, static_cast<int> (cursor.index), pairs, run);
            // Keeps the mirror slot equal to the first slot after the write.
            ring[static_cast<size_t> (cursor.length)] = ring[0];
        };
        write (vibratoBuffer, vibratoCursor);
        write (voiceBuffer, voiceCursor);
        write (reverseBuffer, reverseCursor);
        // The frozen recording stays untouched while freeze holds.
        if (! frozen)
            write (freezeBuffer, freezeCursor);
    }
    if (! frozen)
    {
        freezeCount += count;
        freezeCursor.advance (count);
    }
    sampleCount += count;
    // The echo cursor advances too, though its lines are not written here.
    for (auto* cursor : { &vibratoCursor, &voiceCursor, &reverseCursor, &echoCursor })
        cursor->advance (count);
}

void DirectPath::recordFreeze (float left, float right) noexcept
{
    writeSlot (freezeBuffer.data(), freezeCursor, StereoPair { left, right });
    ++freezeCount;
    freezeCursor.advance();
}

void DirectPath::forgetActiveStretch() noexcept
{
    // Without this, a return would resume an echo ring and filter state left from before the
    // pause.
    for (auto& line : echoBuffer)
        std::fill (line.begin(), line.end(), 0.0f);
    for (auto& stage : diffuser)
        stage.clear();
    echoTap[0] = echoTap[1] = 0.0f;
    echoEnvelope = 0.0f;
    ageLowpass = StereoPair {};
}

void DirectPath::applyVibrato (float* left, float* right, const float* wowSignal, const float* flutterSignal, int count) noexcept
{
    StereoPair* const vibratoRing = vibratoBuffer.data();
    StereoPair* const voiceRing = voiceBuffer.data();
    RingCursor vibrato = vibratoCursor, voice = voiceCursor;
    for (int i = 0; i < count; ++i, vibrato.advance(), voice.advance())
    {
        // Written before the read, so the reader's delay counts back from this sample.
        writeSlot (vibratoRing, vibrato, StereoPair { left[i], right[i] });

        const float delayMilliseconds = kBaseDelayMilliseconds
                                        + kWowDelayMilliseconds * amountAt[wowAmount][i] * wowSignal[i]
                                        + kFlutterDelayMilliseconds * amountAt[flutterAmount][i] * flutterSignal[i];
        const auto point = readBehind (static_cast<double> (delayMilliseconds * samplesPerMillisecond), vibrato);
        const StereoPair delayed = read (vibratoRing, point);
        left[i] = delayed[0];
        right[i] = delayed[1];
        // The voice ring records the vibrato's output, which the harmony readers then pitch-shift.
        writeSlot (voiceRing, voice, delayed);
    }
}

void DirectPath::applyHarmony (float* left, float* right, int count) noexcept
{
    // Voice by voice over the run; each sample still sums its voices and readers in the same order.
    const float* const harmonyOn = amountAt[harmonyAmount];
    const StereoPair* const ring = voiceBuffer.data();
    const DoublePair sweepSamples { voiceSweepSamples, voiceSweepSamples };
    StereoPair sum[kMaxStretchSamples];
    std::fill_n (sum, count, StereoPair {});
    for (size_t v = 0; v < kMaxVoices; ++v)
    {
        // A falling delay raises the pitch, a rising one lowers it: the sweep runs 1 - phase or phase.
        const bool rising = voiceRatio[v] > 1.0f;
        const StereoPair sweepStart = rising ? StereoPair { 1.0f, 1.0f } : StereoPair {};
        const StereoPair sweepDirection = rising ? StereoPair { -1.0f, -1.0f } : StereoPair { 1.0f, 1.0f };
        // Ratio 2 with a 2400-sample sweep gives a step of 1/2400: the delay falls one sample per
        // sample, so the reader runs at double speed. Ratio 0.5 makes the delay rise half a sample
        // per sample, which is half speed.
        const float step = std::abs (voiceRatio[v] - 1.0f) / voiceSweepSamples;
        const float* const gains = voiceGainAt[v];
        float phase = voicePhase[v];
        RingCursor cursor = voiceCursor;
        for (int i = 0; i < count; ++i, cursor.advance())
        {
            if (harmonyOn[i] <= kAudibleAmount)
                continue; // the voice phases stand still while harmony is silent
            if (gains[i] > kAudibleAmount)
            {
                // The second reader is half a cycle on, so its window is the rest of 1.
                float secondPhase = phase + 0.5f;
                if (secondPhase >= 1.0f)
                    secondPhase -= 1.0f;
                const StereoPair sweep = sweepStart + sweepDirection * StereoPair { phase, secondPhase };
                // The delay spans 2 to sweepSamples + 2 samples behind the cursor.
                const DoublePair delay = __builtin_convertvector (sweep, DoublePair) * sweepSamples + kReaderGapSamples;
                const float firstWindow = readerWindow (phase);
                const StereoPair weight = StereoPair { firstWindow, 1.0f - firstWindow } * gains[i];
                const StereoQuad voice = readTwoBehind (ring, delay, cursor) * __builtin_shufflevector (weight, weight, 0, 0, 1, 1);
                sum[i] = sum[i] + __builtin_shufflevector (voice, voice, 0, 1) + __builtin_shufflevector (voice, voice, 2, 3);
            }
            // The phase moves even while this voice's gain is silent, so the voice comes back in
            // step.
            advancePhase (phase, step);
        }
        voicePhase[v] = phase;
    }

    for (int i = 0; i < count; ++i)
        if (harmonyOn[i] > kAudibleAmount)
        {
            // Harmony adds its voices on top of the lowered dry signal rather than crossfading
            // with it.
            const float dryShare = 1.0f - kHarmonyDryDrop * harmonyOn[i];
            left[i] = left[i] * dryShare + sum[i][0];
            right[i] = right[i] * dryShare + sum[i][1];
        }
}

void DirectPath::applyReverse (float* left, float* right, int count) noexcept
{
    // At 48 kHz the window is 14400 samples, so a reader's phase takes 0.3 s per cycle.
    const float step = 1.0f / reverseWindow;
    const DoublePair windowSamples { reverseWindow, reverseWindow };
    StereoPair* const ring = reverseBuffer.data();
    StereoPair phase { reversePhase[0], reversePhase[1] };
    RingCursor cursor = reverseCursor;
    for (int i = 0; i < count; ++i, cursor.advance())
    {
        writeSlot (ring, cursor, StereoPair { left[i], right[i] });

        const float amount = amountAt[reverseAmount][i];
        if (amount > kAudibleAmount)
        {
            // The delay grows two samples per sample, so each reader runs backwards at normal speed.
            const DoublePair delay = 2.0 * __builtin_convertvector (phase, DoublePair) * windowSamples + kReaderGapSamples;
            // At the wrap a reader's delay jumps back to 2 samples, exactly where its window is
            // zero.
            const StereoPair weight { readerWindow (phase[0]), readerWindow (phase[1]) };
            const StereoQuad readers = readTwoBehind (ring, delay, cursor) * __builtin_shufflevector (weight, weight, 0, 0, 1, 1);
            const StereoPair sum = StereoPair {} + __builtin_shufflevector (readers, readers, 0, 1)
                                   + __builtin_shufflevector (readers, readers, 2, 3);
            // Reverse crossfades with the input by its amount.
            left[i] += (sum[0] - left[i]) * amount;
            right[i] += (sum[1] - right[i]) * amount;
        }

        // The phases move even while reverse is silent.
        advancePhase (phase, step);
    }
    reversePhase = { phase[0], phase[1] };
}

void DirectPath::diffuse (const float* left, const float* right, int count) noexcept
{
    const float* const channels[2] { left, right };
    for (size_t c = 0; c < 2; ++c)
    {
        // The dry signal stays in place; blur mixes this diffused copy in later.
        std::copy_n (channels[c], count, diffused[c]);
        for (size_t stage = 0; stage < kDiffuserStages; ++stage)
            diffuser[c * kDiffuserStages + stage].processBlock (diffused[c], count, allpassGain);
    }
}

void DirectPath::applyBlurAgeAndEcho (float* left, float* right, const float* dropGain, int count) noexcept
{
    // Blur and age in the echo's loop: the age filter's and the echo's steps from one sample to
    // the next do not wait on each other.
    StereoPair age = ageLowpass;
    // The taps sit a fixed delay behind the cursor, so their read points move along with it.
    float* const lines[2] { echoBuffer[0].data(), echoBuffer[1].data() };
    // Each tap is computed once, then stepped one slot per sample along with the cursor.
    ReadPoint taps[2] { readBehind (static_cast<double> (echoDelay[0]), echoCursor),
                        readBehind (static_cast<double> (echoDelay[1]), echoCursor) };
    float tapLevel[2] { echoTap[0], echoTap[1] };
    float envelope = echoEnvelope;
    RingCursor cursor = echoCursor;
    for (int i = 0; i < count; ++i, cursor.advance())
    {
        const StereoPair dry { left[i], right[i] };
        const StereoPair blurred = dry + (StereoPair { diffused[0][i], diffused[1][i] } - dry) * amountAt[blurAmount][i];
        age = cutBelowFloor (age + (blurred - age) * ageCoefficient);
        // The drop gain acts on the signal entering the echo, not on the echo's return.
        left[i] = age[0] * dropGain[i];
        right[i] = age[1] * dropGain[i];

        for (size_t c = 0; c < 2; ++c)
        {
            // The taps sit 0.19 s and 0.247 s behind, so this read never meets the slot written
            // below.
            onePole (tapLevel[c], read (lines[c], taps[c]), kEchoTapSmoothing);
            if (++taps[c].index >= static_cast<size_t> (cursor.length))
                taps[c].index = 0;
        }
        // A peak hold over both taps with an exponential release.
        envelope = std::max ({ envelope * echoRelease, std::abs (tapLevel[0]), std::abs (tapLevel[1]) });
        // An envelope of 1 halves what is written back; at 0.5 or below nothing is scaled.
        const float limit = envelope > kEchoCeiling ? kEchoCeiling / envelope : 1.0f;

        // Each side feeds the other: a ping-pong echo.
        const float haze = amountAt[hazeAmount][i];
        // The left line takes the right tap and the right line takes the left.
        writeSlot (lines[0], cursor, cutBelowFloor ((left[i] + tapLevel[1] * haze * kEchoCrossFeed) * limit));
        writeSlot (lines[1], cursor, cutBelowFloor ((right[i] + tapLevel[0] * haze * kEchoCrossFeed) * limit));
        // Haze alone scales the return, so haze 0 silences the echo while the lines keep recording
        // the signal.
        left[i] += tapLevel[0] * haze * kEchoReturn;
        right[i] += tapLevel[1] * haze * kEchoReturn;
    }
    ageLowpass = age;
    echoTap[0] = tapLevel[0];
    echoTap[1] = tapLevel[1];
    echoEnvelope = envelope;
}

void DirectPath::applyFreeze (float* left, float* right, int count) noexcept
{
    // At 48 kHz a loop is 16800 samples, so each phase step is 1/16800.
    const float step = 1.0f / freezeLoop;
    for (int i = 0; i < count; ++i)
    {
        // While frozen, the recording and freezeCount stand still, so the readers' absolute
        // positions stay valid.
        if (! frozen)
            recordFreeze (left[i], right[i]);

        const float amount = amountAt[freezeAmount][i];
        if (amount > kAudibleAmount)
        {
            StereoPair sum {};
            for (size_t k = 0; k < 2; ++k)
            {
                // The reader's absolute sample position is its loop start plus its phase through
                // the loop.
                const auto point = readPoint (freezeStart[k] + static_cast<double> (freezePhase[k]) * freezeLoop, freezeCount, freezeCursor);
                sum += read (freezeBuffer.data(), point) * readerWindow (freezePhase[k]);
            }
            const float dryShare = 1.0f - kFreezeDryDrop * amount;
            left[i] = left[i] * dryShare + sum[0] * amount;
            right[i] = right[i] * dryShare + sum[1] * amount;
        }

        // Each reader changes place at the silent point of its window.
        for (size_t k = 0; k < 2; ++k)
        {
            freezePhase[k] += step;
            if (freezePhase[k] >= 1.0f)
            {
                freezePhase[k] -= 1.0f;
                freezeStart[k] = nextLoopStart();
            }
        }
    }
}
} // namespace vorlune
