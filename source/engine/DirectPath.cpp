#include "DirectPath.h"

#include "EngineMath.h"
#include "TapeCharacter.h"

#include <algorithm>
#include <cmath>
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
constexpr float kEchoDelaySeconds[2] { 0.19f, 0.247f };
constexpr float kDiffuserSeconds[2 * DirectPath::kDiffuserStages] {
    0.0031f, 0.0057f, 0.0093f, 0.0131f,   // left, in processing order
    0.0037f, 0.0061f, 0.0101f, 0.0143f }; // right
constexpr float kSmoothingSeconds = 0.04f;
constexpr float kEchoReleaseSeconds = 0.3f;

constexpr float kBaseDelayMilliseconds = 10.0f;
constexpr float kWowDelayMilliseconds = 7.5f;
constexpr float kFlutterDelayMilliseconds = 0.17f;

// Readers stay a couple of samples behind the newest write so they never straddle it.
constexpr float kReaderGapSamples = 2.0f;
constexpr float kVoiceSweepSeconds = 0.05f;
constexpr float kVoiceTotalGain = 0.6f;
constexpr float kHarmonyDryDrop = 0.3f;
constexpr float kFreezeDryDrop = 0.4f;
constexpr double kFreezeNewestGapSamples = 4.0;
constexpr float kFreezeSpanMarginSamples = 8.0f;

constexpr float kEchoTapSmoothing = 0.25f;
constexpr float kEchoCrossFeed = 0.85f;
constexpr float kEchoReturn = 0.6f;
constexpr float kEchoCeiling = 0.5f;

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

// Two readers half a cycle apart sum to exactly 1.
inline float readerWindow (float phase) noexcept
{
    const float s = std::sin (static_cast<float> (kPi) * phase);
    return s * s;
}

inline void advancePhase (float& phase, float step) noexcept
{
    phase += step;
    if (phase >= 1.0f)
        phase -= 1.0f;
}
} // namespace

void DirectPath::prepare (float sampleRateHz)
{
    const float fs = sampleRateHz;
    sampleRate = fs;
    vibratoLength = static_cast<int> (kVibratoSeconds * fs) + kVibratoSpareSamples;
    // The vibrato writes a whole stretch ahead of the voices, which must not reach back that far.
    voiceLength = std::max (static_cast<int> (kVoiceSeconds * fs),
                            static_cast<int> (kVoiceSweepSeconds * fs) + kMaxStretchSamples) + kVoiceSpareSamples;
    reverseLength = static_cast<int> (kReverseSeconds * fs) + kReverseSpareSamples;
    freezeLength = static_cast<int> (kFreezeSeconds * fs);
    echoLength = static_cast<int> (kEchoSeconds * fs);
    reverseWindow = kReverseWindowSeconds * fs;
    freezeLoop = kFreezeLoopSeconds * fs;

    for (size_t c = 0; c < 2; ++c)
    {
        vibratoBuffer[c].assign (static_cast<size_t> (vibratoLength), 0.0f);
        voiceBuffer[c].assign (static_cast<size_t> (voiceLength), 0.0f);
        reverseBuffer[c].assign (static_cast<size_t> (reverseLength), 0.0f);
        freezeBuffer[c].assign (static_cast<size_t> (freezeLength), 0.0f);
        echoBuffer[c].assign (static_cast<size_t> (echoLength), 0.0f);
    }
    for (size_t i = 0; i < diffuser.size(); ++i)
        diffuser[i].prepare (static_cast<int> (fs * kDiffuserSeconds[i]));

    sampleCount = 0;
    freezeCount = 0;
    resetCursors();
    echoDelay = { kEchoDelaySeconds[0] * fs, kEchoDelaySeconds[1] * fs };
    voicePhase = {};
    voiceGain = {};
    reversePhase = { 0.0f, 0.5f };
    freezePhase = { 0.0f, 0.5f };
    freezeStart = {};
    smoothed = {};
    ageLowpass[0] = ageLowpass[1] = 0.0f;
    echoTap[0] = echoTap[1] = 0.0f;
    echoEnvelope = 0.0f;
    frozen = false;
    wasActive = false;
    smoothing = smoothingCoefficient (kSmoothingSeconds, fs);
    echoRelease = std::exp (-1.0f / (kEchoReleaseSeconds * fs));

    samplesPerMillisecond = 0.001f * fs;
    voiceSweepSamples = kVoiceSweepSeconds * fs;
}

void DirectPath::update (const EngineSettings& settings, float tapeTarget) noexcept
{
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
    const auto& harmony = kHarmonySets[std::min (std::max (settings.harmony, 0), lastHarmony)];
    targets[harmonyAmount] = harmony.voiceCount > 0 ? 1.0f : 0.0f;
    for (int v = 0; v < kMaxVoices; ++v)
    {
        const auto voice = static_cast<size_t> (v);
        if (v < harmony.voiceCount)
        {
            voiceRatio[voice] = std::pow (2.0f, harmony.semitones[voice] / 12.0f);
            voiceGainTarget[voice] = kVoiceTotalGain / std::sqrt (static_cast<float> (harmony.voiceCount));
        }
        else
        {
            voiceGainTarget[voice] = 0.0f;
        }
    }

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
    processActive (&left, &right, &wowSignal, &flutterSignal, &dropGain, 1);
}

void DirectPath::processActive (float* left, float* right, const float* wowSignal, const float* flutterSignal,
                                const float* dropGain, int count) noexcept
{
    wasActive = true;
    const std::int64_t firstSample = sampleCount;
    for (int from = 0; from < count; from += kMaxStretchSamples)
    {
        const int run = std::min (kMaxStretchSamples, count - from);
        float* const l = left + from;
        float* const r = right + from;

        for (int i = 0; i < run; ++i)
        {
            for (size_t a = 0; a < amountCount; ++a)
            {
                glide (smoothed[a], targets[a], smoothing);
                amountAt[i][a] = smoothed[a];
            }
            for (size_t v = 0; v < kMaxVoices; ++v)
            {
                glide (voiceGain[v], voiceGainTarget[v], smoothing);
                voiceGainAt[i][v] = voiceGain[v];
            }
        }

        // Each stage over the whole run before the next: the harmony and reverse readers stay
        // at least two samples behind what the stage before them wrote.
        const RingCursor voiceStart = voiceCursor;
        sampleCount = firstSample + from;
        for (int i = 0; i < run; ++i)
        {
            applyVibrato (l[i], r[i], wowSignal[from + i], flutterSignal[from + i], amountAt[i][wowAmount], amountAt[i][flutterAmount]);
            ++sampleCount;
            vibratoCursor.advance();
            voiceCursor.advance();
        }
        voiceCursor = voiceStart;
        sampleCount = firstSample + from;
        for (int i = 0; i < run; ++i)
        {
            applyHarmony (l[i], r[i], amountAt[i][harmonyAmount], voiceGainAt[i]);
            ++sampleCount;
            voiceCursor.advance();
        }
        sampleCount = firstSample + from;
        for (int i = 0; i < run; ++i)
        {
            applyReverse (l[i], r[i], amountAt[i][reverseAmount]);
            ++sampleCount;
            reverseCursor.advance();
        }

        applyBlurAndAge (l, r, dropGain + from, run);

        // The echo and the freeze loops, on their own cursors.
        sampleCount = firstSample + from;
        for (int i = 0; i < run; ++i)
        {
            applyEcho (l[i], r[i], amountAt[i][hazeAmount]);
            applyFreeze (l[i], r[i], amountAt[i][freezeAmount]);
            ++sampleCount;
            echoCursor.advance();
        }
    }
}

inline DirectPath::ReadPoint DirectPath::readPoint (double position, std::int64_t count, RingCursor cursor) noexcept
{
    // The floor, for any position a session can reach.
    auto wholeSamples = static_cast<std::int64_t> (position);
    if (static_cast<double> (wholeSamples) > position)
        --wholeSamples;
    const std::int64_t length = cursor.length;
    const std::int64_t behind = count - wholeSamples;
    std::int64_t index;
    if (behind >= 0 && behind < length)
    {
        index = static_cast<std::int64_t> (cursor.index) - behind;
        if (index < 0)
            index += length;
    }
    else
    {
        index = wholeSamples % length;
        if (index < 0)
            index += length;
    }
    const auto first = static_cast<size_t> (index);
    const auto next = first + 1 < static_cast<size_t> (length) ? first + 1 : 0;
    return { first, next, static_cast<float> (position - static_cast<double> (wholeSamples)) };
}

inline float DirectPath::read (const std::vector<float>& buffer, ReadPoint point) noexcept
{
    const float a = buffer[point.index];
    return a + (buffer[point.next] - a) * point.fraction;
}

void DirectPath::resetCursors() noexcept
{
    vibratoCursor.reset (sampleCount, vibratoLength);
    voiceCursor.reset (sampleCount, voiceLength);
    reverseCursor.reset (sampleCount, reverseLength);
    echoCursor.reset (sampleCount, echoLength);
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
    if (wasActive)
        forgetActiveStretch();
    wasActive = false;

    const auto write = [count] (std::vector<float>& ring, RingCursor cursor, const float* samples)
    { writeRing (ring.data(), cursor.length, static_cast<int> (cursor.index), samples, count); };
    const float* input[2] { left, right };
    for (size_t c = 0; c < 2; ++c)
    {
        write (vibratoBuffer[c], vibratoCursor, input[c]);
        write (voiceBuffer[c], voiceCursor, input[c]);
        write (reverseBuffer[c], reverseCursor, input[c]);
        if (! frozen)
            write (freezeBuffer[c], freezeCursor, input[c]);
    }
    if (! frozen)
    {
        freezeCount += count;
        freezeCursor.advance (count);
    }
    sampleCount += count;
    for (auto* cursor : { &vibratoCursor, &voiceCursor, &reverseCursor, &echoCursor })
        cursor->advance (count);
}

void DirectPath::recordFreeze (float left, float right) noexcept
{
    freezeBuffer[0][freezeCursor.index] = left;
    freezeBuffer[1][freezeCursor.index] = right;
    ++freezeCount;
    freezeCursor.advance();
}

void DirectPath::forgetActiveStretch() noexcept
{
    for (auto& line : echoBuffer)
        std::fill (line.begin(), line.end(), 0.0f);
    for (auto& stage : diffuser)
        stage.clear();
    echoTap[0] = echoTap[1] = 0.0f;
    echoEnvelope = 0.0f;
    ageLowpass[0] = ageLowpass[1] = 0.0f;
}

void DirectPath::applyVibrato (float& left, float& right, float wowSignal, float flutterSignal, float wow, float flutter) noexcept
{
    vibratoBuffer[0][vibratoCursor.index] = left;
    vibratoBuffer[1][vibratoCursor.index] = right;

    const float delayMilliseconds = kBaseDelayMilliseconds
                                    + kWowDelayMilliseconds * wow * wowSignal
                                    + kFlutterDelayMilliseconds * flutter * flutterSignal;
    const auto point = readPoint (static_cast<double> (sampleCount) - static_cast<double> (delayMilliseconds * samplesPerMillisecond),
                                  sampleCount, vibratoCursor);
    left = read (vibratoBuffer[0], point);
    right = read (vibratoBuffer[1], point);

    voiceBuffer[0][voiceCursor.index] = left;
    voiceBuffer[1][voiceCursor.index] = right;
}

void DirectPath::applyHarmony (float& left, float& right, float harmonyOn, const float* gains) noexcept
{
    if (harmonyOn <= kAudibleAmount)
        return; // the voice phases stand still while harmony is silent

    const double now = static_cast<double> (sampleCount);
    float sumLeft = 0.0f, sumRight = 0.0f;
    for (size_t v = 0; v < kMaxVoices; ++v)
    {
        const bool rising = voiceRatio[v] > 1.0f;
        if (gains[v] > kAudibleAmount)
        {
            // The second reader is half a cycle on, so its window is the rest of 1.
            const float firstWindow = readerWindow (voicePhase[v]);
            for (int reader = 0; reader < 2; ++reader)
            {
                float phase = voicePhase[v] + 0.5f * static_cast<float> (reader);
                if (phase >= 1.0f)
                    phase -= 1.0f;
                // A falling delay raises the pitch, a rising one lowers it.
                const float sweep = rising ? 1.0f - phase : phase;
                const double delay = static_cast<double> (sweep) * voiceSweepSamples + kReaderGapSamples;
                const auto point = readPoint (now - delay, sampleCount, voiceCursor);
                const float weight = (reader == 0 ? firstWindow : 1.0f - firstWindow) * gains[v];
                sumLeft += read (voiceBuffer[0], point) * weight;
                sumRight += read (voiceBuffer[1], point) * weight;
            }
        }
        advancePhase (voicePhase[v], std::abs (voiceRatio[v] - 1.0f) / voiceSweepSamples);
    }

    const float dryShare = 1.0f - kHarmonyDryDrop * harmonyOn;
    left = left * dryShare + sumLeft;
    right = right * dryShare + sumRight;
}

void DirectPath::applyReverse (float& left, float& right, float amount) noexcept
{
    reverseBuffer[0][reverseCursor.index] = left;
    reverseBuffer[1][reverseCursor.index] = right;

    if (amount > kAudibleAmount)
    {
        // The delay grows two samples per sample, so each reader runs backwards at normal speed.
        const double now = static_cast<double> (sampleCount);
        float sumLeft = 0.0f, sumRight = 0.0f;
        for (const float phase : reversePhase)
        {
            const double delay = 2.0 * static_cast<double> (phase) * reverseWindow + kReaderGapSamples;
            const auto point = readPoint (now - delay, sampleCount, reverseCursor);
            const float weight = readerWindow (phase);
            sumLeft += read (reverseBuffer[0], point) * weight;
            sumRight += read (reverseBuffer[1], point) * weight;
        }
        left += (sumLeft - left) * amount;
        right += (sumRight - right) * amount;
    }

    const float step = 1.0f / reverseWindow;
    for (auto& phase : reversePhase)
        advancePhase (phase, step);
}

void DirectPath::applyBlurAndAge (float* left, float* right, const float* dropGain, int count) noexcept
{
    float* const channels[2] { left, right };
    for (size_t c = 0; c < 2; ++c)
    {
        float* const x = channels[c];
        std::copy_n (x, count, diffused[c]);
        for (size_t stage = 0; stage < kDiffuserStages; ++stage)
            diffuser[c * kDiffuserStages + stage].processBlock (diffused[c], count, allpassGain);
    }
    for (int i = 0; i < count; ++i)
        for (size_t c = 0; c < 2; ++c)
        {
            const float x = channels[c][i];
            const float y = x + (diffused[c][i] - x) * amountAt[i][blurAmount];
            onePole (ageLowpass[c], y, ageCoefficient);
            channels[c][i] = ageLowpass[c] * dropGain[i];
        }
}

void DirectPath::applyEcho (float& left, float& right, float haze) noexcept
{
    const double now = static_cast<double> (sampleCount);
    for (size_t c = 0; c < 2; ++c)
    {
        const float tap = read (echoBuffer[c], readPoint (now - static_cast<double> (echoDelay[c]), sampleCount, echoCursor));
        onePole (echoTap[c], tap, kEchoTapSmoothing);
    }
    echoEnvelope = std::max ({ echoEnvelope * echoRelease, std::abs (echoTap[0]), std::abs (echoTap[1]) });
    const float limit = echoEnvelope > kEchoCeiling ? kEchoCeiling / echoEnvelope : 1.0f;

    // Each side feeds the other: a ping-pong echo.
    echoBuffer[0][echoCursor.index] = cutBelowFloor ((left + echoTap[1] * haze * kEchoCrossFeed) * limit);
    echoBuffer[1][echoCursor.index] = cutBelowFloor ((right + echoTap[0] * haze * kEchoCrossFeed) * limit);
    left += echoTap[0] * haze * kEchoReturn;
    right += echoTap[1] * haze * kEchoReturn;
}

void DirectPath::applyFreeze (float& left, float& right, float amount) noexcept
{
    if (! frozen)
        recordFreeze (left, right);

    if (amount > kAudibleAmount)
    {
        float sumLeft = 0.0f, sumRight = 0.0f;
        for (size_t k = 0; k < 2; ++k)
        {
            const auto point = readPoint (freezeStart[k] + static_cast<double> (freezePhase[k]) * freezeLoop, freezeCount, freezeCursor);
            const float weight = readerWindow (freezePhase[k]);
            sumLeft += read (freezeBuffer[0], point) * weight;
            sumRight += read (freezeBuffer[1], point) * weight;
        }
        const float dryShare = 1.0f - kFreezeDryDrop * amount;
        left = left * dryShare + sumLeft * amount;
        right = right * dryShare + sumRight * amount;
    }

    // Each reader changes place at the silent point of its window.
    const float step = 1.0f / freezeLoop;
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
} // namespace vorlune
