#include "SoundEngine.h"

#include "EngineMath.h"
#include "WideInstructions.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace vorlune
{
namespace
{
constexpr float kAmountThreshold = 0.00001f;
constexpr double kLevelDecay = 0.9995;
// The rates the engine runs at. Below the lowest, the short delay lines and loops derived
// from the rate would shrink to nothing; above the highest, the recordings would outgrow any
// sensible memory. A host outside them gets the engine running as at the nearer bound.
constexpr double kLowestSampleRateHz = 1000.0;
constexpr double kHighestSampleRateHz = 1536000.0;

// The meter's decay over a whole stretch of samples down to 0, in falling powers.
struct LevelDecayTable
{
    static constexpr int kLongest = GrainCloud::kMaxStretchSamples;
    float powers[kLongest + 1];

    LevelDecayTable() noexcept
    {
        for (int n = 0; n <= kLongest; ++n)
            powers[kLongest - n] = static_cast<float> (std::pow (kLevelDecay, n));
    }

    // For a stretch of `count` samples: the decay from each sample to the stretch's end, and at
    // index -1 the decay over the whole stretch.
    const float* fromEnd (int count) const noexcept { return powers + kLongest - count + 1; }
};

// Filled when the library loads, so the audio thread never waits on it.
const LevelDecayTable kLevelDecayTable;

// Everything but the sign: zero exactly when the value is ±0.
inline std::uint32_t magnitudeBits (float x) noexcept
{
    return std::bit_cast<std::uint32_t> (x) & 0x7fffffffu;
}

bool isSilent (const float* samples, int numSamples) noexcept
{
    std::uint32_t bits = 0;
    for (int i = 0; i < numSamples; ++i)
        bits |= magnitudeBits (samples[i]);
    return bits == 0;
}
} // namespace

void SoundEngine::prepare (double sampleRateHz, int numOutputChannels)
{
    // Written so that a rate that is not a number also lands on the lowest.
    sampleRate = static_cast<float> (sampleRateHz >= kLowestSampleRateHz ? std::min (sampleRateHz, kHighestSampleRateHz)
                                                                         : kLowestSampleRateHz);
    numChannels = numOutputChannels < 1 ? 1 : (numOutputChannels > 2 ? 2 : numOutputChannels);

    cloud.prepare (sampleRate);
    tape.prepare (sampleRate);
    directPath.prepare (sampleRate);
    chorusStage.prepare (sampleRate);
    crushStage.prepare (sampleRate);
    tapeStopStage.prepare (sampleRate);

    cloudMix = outputGain = tapeAmount = -1.0f;
    stagesUpdated = false;
    bypassAmount = 0.0f;
    directAmount = 0.0f;
    wetLevel = 0.0f;
    randomState = 0x9E3779B9u;

    // The tape stop's recording is the longest the engine can replay; the capture ring and
    // the direct path's lines are shorter.
    idleAfterSamples = std::max (tapeStopStage.getLength(), cloud.getCaptureLength());
    quietSamples = 0;
    idle = false;
}

void SoundEngine::process (float* const* channels, int numSamples, const EngineSettings& settings) noexcept
{
    float* left = channels[0];
    float* right = numChannels == 2 ? channels[1] : nullptr;

    const bool settingsUnchanged = settings == lastSettings;
    if (idle)
    {
        if (settingsUnchanged && isSilent (left, numSamples) && (right == nullptr || isSilent (right, numSamples)))
        {
            std::fill_n (left, numSamples, 0.0f);
            if (right != nullptr)
                std::fill_n (right, numSamples, 0.0f);
            return;
        }
        idle = false;
    }
    if (! settingsUnchanged)
    {
        lastSettings = settings;
        quietSamples = 0;
    }

    render (left, right, numSamples, settings);
    idle = idleAllowed && quietSamples >= idleAfterSamples && mayIdle (settings);
}

bool SoundEngine::mayIdle (const EngineSettings& settings) const noexcept
{
    const bool frozen = settings.freeze && ! settings.bypassSpace;
    const bool stopHeld = settings.tapeStop && ! settings.bypassStop;
    return ! frozen && ! stopHeld && tapeStopStage.getState() == TapeStopState::Idle && magnitudeBits (wetLevel) == 0;
}

void SoundEngine::render (float* left, float* right, int numSamples, const EngineSettings& incoming) noexcept
{
    // The stages' per-block values follow the settings, and the tape colouring's also the tape
    // switch's glide, so they are worked out again only when those have moved.
    const bool settingsMoved = ! stagesUpdated || ! (incoming == updatedSettings);
    if (settingsMoved)
    {
        updatedSettings = incoming;
        stagesUpdated = true;
        applySettings (incoming);
    }

    // The first block after prepare starts at its targets instead of fading in.
    if (tapeAmount < 0.0f)
    {
        tapeAmount = targets.tape;
        bypassAmount = targets.bypass;
    }
    if (cloudMix < 0.0f)
    {
        cloudMix = targets.mix;
        outputGain = targets.gain;
    }
    if (settingsMoved || std::bit_cast<std::uint32_t> (tapeAmount) != std::bit_cast<std::uint32_t> (tapeUpdatedAt))
    {
        tape.update (effectiveSettings, tapeAmount);
        tapeUpdatedAt = tapeAmount;
    }

    runFastest ([&]
    {
        for (int start = 0; start < numSamples; start += Stretch::kMaxSamples)
            renderStretch (left + start, right != nullptr ? right + start : nullptr,
                           std::min (Stretch::kMaxSamples, numSamples - start));
    });
}

void SoundEngine::applySettings (const EngineSettings& incoming) noexcept
{
    EngineSettings& settings = effectiveSettings;
    settings = incoming;
    if (settings.bypassSpace)
    {
        settings.harmony = 0;
        settings.reverse = 0.0f;
        settings.freeze = false;
    }
    if (settings.bypassChorus)
        settings.chorus = 0;
    if (settings.bypassStop)
        settings.tapeStop = false;

    const float tapeTarget = settings.bypassTape ? 0.0f : 1.0f;
    targets = { settings.bypassCloud ? 0.0f : clampValue (settings.smear, 0.0f, 1.0f),
                std::pow (10.0f, settings.output / 20.0f),
                settings.bypass ? 1.0f : 0.0f,
                tapeTarget,
                (settings.bypassCloud && ! (settings.bypassTape && settings.bypassSpace)) ? 1.0f : 0.0f,
                smoothingCoefficient (0.03f, sampleRate),
                smoothingCoefficient (0.06f, sampleRate) };

    cloud.update (settings);
    chorusStage.update (settings.chorus, settings.chorusDepth, settings.chorusRate, settings.chorusMix, settings.chorusWarm);
    crushStage.update (settings.crushBits, settings.crushRate, settings.crushTone, settings.crushMix,
                       settings.crushMode, settings.crushDrive, settings.crushWobble, settings.bypassCrush);
    tapeStopStage.update (settings.tapeStop, settings.tapeStopSeconds, settings.tapeDive);
    directPath.update (settings, tapeTarget);
}

void SoundEngine::renderStretch (float* left, float* right, int numSamples) noexcept
{
    auto& s = stretch;

    // The control first: glides, tape modulation, the cloud's onsets and the dropouts, in the
    // order of their random draws.
    cloud.beginStretch();
    glide (cloudMix, targets.mix, targets.k30, s.cloudMix, numSamples);
    glide (outputGain, targets.gain, targets.k30, s.outputGain, numSamples);
    glide (bypassAmount, targets.bypass, targets.k30, s.bypassAmount, numSamples);
    glide (tapeAmount, targets.tape, targets.k60, s.tapeAmount, numSamples);
    glide (directAmount, targets.direct, targets.k60, s.directAmount, numSamples);
    // Run by run up to the next sample at which any of them draws, which takes the draws in the
    // order of a sample-by-sample engine: the drift's, the onset's, the dropouts'.
    s.dropGainBefore[0] = tape.getDropGain();
    for (int from = 0, run = 0; from < numSamples; from += run)
    {
        bool onsetDue = false;
        run = cloud.plan (std::min (numSamples - from, tape.samplesToDraw()), onsetDue);
        tape.advanceModulators (from, run, randomState);
        if (onsetDue)
            cloud.startOnset (randomState);
        tape.runDropouts (s.dropGainAfter + from, run, randomState);
    }
    std::copy_n (s.dropGainAfter, numSamples - 1, s.dropGainBefore + 1);
    const double maxTapeRatio = tape.modulate (s.tapeAmount, numSamples, s.wowSignal, s.flutterSignal, s.tapeRatio);

    // The right input, or the left again for one channel.
    const float* const inRight = right != nullptr ? right : left;

    // The cloud and its colouring, run by run. A run's first sample is recorded before its grains
    // are read, the rest after, from the feedback coloured a sample earlier.
    const float haze = tape.getHaze();
    std::fill_n (s.wet, numSamples, StereoPair {});
    for (int from = 0, run = 0; from < numSamples; from += run)
    {
        run = cloud.safeRunLength (from, numSamples - from, maxTapeRatio);
        const float* feedback = tape.getFeedback();
        cloud.record (left + from, inRight + from, feedback, feedback + 1, s.tapeAmount + from, haze, 1);
        cloud.renderGrains (from, run, s.tapeRatio, maxTapeRatio, s.wet);
        tape.colour (s.wet + from, run, s.tapeAmount + from,
                     s.dropGainAfter + from, s.wetPeak + from, s.feedbackLeft + from,
                     s.feedbackRight + from);
        cloud.record (left + from + 1, inRight + from + 1, s.feedbackLeft + from, s.feedbackRight + from,
                      s.tapeAmount + from + 1, haze, run - 1);
    }

    // The direct path, on copies of the input, then the cloud mix. Active or inactive all along
    // it takes the stretch as a whole.
    const auto isActive = [] (float amount) { return amount > kAmountThreshold; };
    const bool activeThroughout = std::all_of (s.directAmount, s.directAmount + numSamples, isActive);
    const bool inactiveThroughout = std::none_of (s.directAmount, s.directAmount + numSamples, isActive);
    std::copy_n (left, numSamples, s.directLeft);
    std::copy_n (inRight, numSamples, s.directRight);
    if (inactiveThroughout)
        directPath.keepFilled (s.directLeft, s.directRight, numSamples);
    else if (activeThroughout)
        directPath.processActive (s.directLeft, s.directRight, s.wowSignal, s.flutterSignal, s.dropGainBefore, numSamples);
    else
        for (int i = 0; i < numSamples; ++i)
            directPath.processSample (s.directLeft[i], s.directRight[i], s.wowSignal[i], s.flutterSignal[i],
                                      s.dropGainBefore[i], isActive (s.directAmount[i]));

    for (int i = 0; i < numSamples; ++i)
    {
        const float dryLeft = left[i];
        const float dryRight = inRight[i];
        const float direct = s.directAmount[i];
        const float preLeft = dryLeft + (s.directLeft[i] - dryLeft) * direct;
        const float preRight = dryRight + (s.directRight[i] - dryRight) * direct;

        const float mix = s.cloudMix[i];
        const float wetLeft = s.wet[i][0], wetRight = s.wet[i][1];
        s.outLeft[i] = wetLeft * mix + preLeft * (1.0f - mix);
        s.outRight[i] = wetRight * mix + preRight * (1.0f - mix);
        s.soundBits[i] = magnitudeBits (dryLeft) | magnitudeBits (dryRight) | magnitudeBits (preLeft)
                         | magnitudeBits (preRight) | magnitudeBits (wetLeft) | magnitudeBits (wetRight);
    }

    // The meter decays by a constant factor per sample, so a stretch's worth of decay is one
    // power per sample, with no sample waiting on the one before; four lanes of the largest.
    const float* const decay = kLevelDecayTable.fromEnd (numSamples);
    const float start = wetLevel * decay[-1];
    StereoQuad largest { start, start, start, start };
    const int quads = numSamples / 4 * 4;
    for (int i = 0; i < quads; i += 4)
    {
        const StereoQuad level = loadQuad (s.wetPeak + i) * loadQuad (s.cloudMix + i) * loadQuad (decay + i);
        largest = largest < level ? level : largest;
    }
    float level = std::max (std::max (largest[0], largest[1]), std::max (largest[2], largest[3]));
    for (int i = quads; i < numSamples; ++i)
        level = std::max (level, s.wetPeak[i] * s.cloudMix[i] * decay[i]);
    // Cut below the floor, so the meter reaches zero whether or not denormals are flushed.
    wetLevel = cutBelowFloor (level);

    chorusStage.process (s.outLeft, s.outRight, numSamples);
    crushStage.process (s.outLeft, s.outRight, numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        s.outLeft[i] *= s.outputGain[i];
        s.outRight[i] *= s.outputGain[i];
    }
    tapeStopStage.process (s.outLeft, s.outRight, numSamples);

    // Once the bypass crossfade has arrived the output is the dry input, bit for bit. Four
    // samples at a time, each worked out both ways and chosen by its amount.
    const auto crossfade = [] (auto bypass, auto dry, auto out)
    {
        const auto faded = bypass > kAmountThreshold ? out + (dry - out) * bypass : out;
        return bypass >= 1.0f ? dry : faded;
    };
    for (int i = 0; i < quads; i += 4)
    {
        const StereoQuad bypass = loadQuad (s.bypassAmount + i);
        storeQuad (s.outLeft + i, crossfade (bypass, loadQuad (left + i), loadQuad (s.outLeft + i)));
        storeQuad (s.outRight + i, crossfade (bypass, loadQuad (inRight + i), loadQuad (s.outRight + i)));
    }
    for (int i = quads; i < numSamples; ++i)
    {
        s.outLeft[i] = crossfade (s.bypassAmount[i], left[i], s.outLeft[i]);
        s.outRight[i] = crossfade (s.bypassAmount[i], inRight[i], s.outRight[i]);
    }

    // The quiet samples in a row go on through a silent stretch, or start again after its last sound.
    int sounding = numSamples;
    while (sounding > 0
           && (s.soundBits[sounding - 1] | magnitudeBits (s.outLeft[sounding - 1]) | magnitudeBits (s.outRight[sounding - 1])) == 0)
        --sounding;
    quietSamples = sounding == 0 ? quietSamples + numSamples : numSamples - sounding;

    if (right != nullptr)
    {
        std::copy_n (s.outLeft, numSamples, left);
        std::copy_n (s.outRight, numSamples, right);
    }
    else
    {
        for (int i = 0; i < numSamples; ++i)
            left[i] = (s.outLeft[i] + s.outRight[i]) * 0.5f;
    }
}
} // namespace vorlune
