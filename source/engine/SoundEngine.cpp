#include "SoundEngine.h"

#include "EngineMath.h"

#include <cmath>

namespace vorlune
{
namespace
{
constexpr float kAmountThreshold = 0.00001f;
constexpr float kLevelDecay = 0.9995f;
constexpr float kDiffuserSeconds[2 * SoundEngine::kDiffuserStages] {
    0.0047f, 0.0073f, 0.0119f, 0.0173f,   // left, in processing order
    0.0053f, 0.0081f, 0.0127f, 0.0189f }; // right
} // namespace

void SoundEngine::prepare (double sampleRateHz, int numOutputChannels)
{
    sampleRate = static_cast<float> (sampleRateHz);
    numChannels = numOutputChannels < 1 ? 1 : (numOutputChannels > 2 ? 2 : numOutputChannels);
    captureLength = static_cast<int> (sampleRate * 6.0f);

    for (auto& buffer : captureBuffer)
        buffer.assign (static_cast<size_t> (captureLength), 0.0f);
    writePos = 0;
    totalWritten = 0;
    readHead = 0.0;
    onsetCounter = 0.0f;
    for (auto& grain : grains)
        grain.active = false;

    for (size_t i = 0; i < diffuser.size(); ++i)
        diffuser[i].prepare (static_cast<int> (sampleRate * kDiffuserSeconds[i]));

    for (int c = 0; c < 2; ++c)
        ageLowpass[c] = highpass[c] = feedback[c] = 0.0f;
    feedbackEnvelope = 0.0f;
    wowPhase = flutterPhase = 0.0f;
    drift = driftTarget = 0.0f;
    dropGain = dropTarget = 1.0f;
    driftCountdown = dropCountdown = 0;
    cloudMix = outputGain = tapeAmount = -1.0f;
    bypassAmount = 0.0f;
    wetLevel = 0.0f;

    chorusStage.prepare (sampleRate);
    tapeStopStage.prepare (sampleRate);
    directPath.prepare (sampleRate);
    crushStage.prepare (sampleRate);
    directAmount = 0.0f;
}

void SoundEngine::process (float* const* channels, int numSamples, const EngineSettings& incoming) noexcept
{
    EngineSettings settings = incoming;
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
    const float bypassTarget = settings.bypass ? 1.0f : 0.0f;
    const float directTarget = (settings.bypassCloud && ! (settings.bypassTape && settings.bypassSpace)) ? 1.0f : 0.0f;
    const float mixTarget = settings.bypassCloud ? 0.0f : clampValue (settings.smear, 0.0f, 1.0f);
    const float gainTarget = std::pow (10.0f, settings.output / 20.0f);

    // The first block after prepare starts at its targets instead of fading in.
    if (tapeAmount < 0.0f)
    {
        tapeAmount = tapeTarget;
        bypassAmount = bypassTarget;
    }
    if (cloudMix < 0.0f)
    {
        cloudMix = mixTarget;
        outputGain = gainTarget;
    }

    const float k30 = smoothingCoefficient (0.03f, sampleRate);
    const float k60 = smoothingCoefficient (0.06f, sampleRate);

    beginCloudBlock (settings);
    beginTapeBlock (settings);
    chorusStage.update (settings.chorus, settings.chorusDepth, settings.chorusRate, settings.chorusMix, settings.chorusWarm);
    crushStage.update (settings.crushBits, settings.crushRate, settings.crushTone, settings.crushMix,
                       settings.crushMode, settings.crushDrive, settings.crushWobble, settings.bypassCrush);
    tapeStopStage.update (settings.tapeStop, settings.tapeStopSeconds, settings.tapeDive);
    directPath.update (settings, tapeTarget);

    float* left = channels[0];
    float* right = numChannels == 2 ? channels[1] : nullptr;

    for (int i = 0; i < numSamples; ++i)
    {
        glide (cloudMix, mixTarget, k30);
        glide (outputGain, gainTarget, k30);
        glide (bypassAmount, bypassTarget, k30);
        glide (tapeAmount, tapeTarget, k60);
        glide (directAmount, directTarget, k60);

        const float dryLeft = left[i];
        const float dryRight = right != nullptr ? right[i] : dryLeft;

        if (! cloudBlock.freeze)
            writeCapture (dryLeft, dryRight);
        advanceReadHead();
        runModulators();

        float directLeft = dryLeft, directRight = dryRight;
        directPath.processSample (directLeft, directRight, wowSignal, flutterSignal, dropGain, directAmount > kAmountThreshold);
        const float preLeft = dryLeft + (directLeft - dryLeft) * directAmount;
        const float preRight = dryRight + (directRight - dryRight) * directAmount;

        runOnsets();
        float wetLeft = 0.0f, wetRight = 0.0f;
        sumGrains (wetLeft, wetRight);
        runDropouts();
        const float peak = colourWet (wetLeft, wetRight);
        limitFeedback (wetLeft, wetRight, peak);

        float outLeft = wetLeft * cloudMix + preLeft * (1.0f - cloudMix);
        float outRight = wetRight * cloudMix + preRight * (1.0f - cloudMix);
        chorusStage.processSample (outLeft, outRight);
        crushStage.processSample (outLeft, outRight);
        outLeft *= outputGain;
        outRight *= outputGain;
        tapeStopStage.processSample (outLeft, outRight);

        // Once the bypass crossfade has arrived the output is the dry input, bit for bit.
        if (bypassAmount >= 1.0f)
        {
            outLeft = dryLeft;
            outRight = dryRight;
        }
        else if (bypassAmount > kAmountThreshold)
        {
            outLeft += (dryLeft - outLeft) * bypassAmount;
            outRight += (dryRight - outRight) * bypassAmount;
        }

        wetLevel = std::max (wetLevel * kLevelDecay, peak * cloudMix);

        if (right != nullptr)
        {
            left[i] = outLeft;
            right[i] = outRight;
        }
        else
        {
            left[i] = (outLeft + outRight) * 0.5f;
        }
    }
}
} // namespace vorlune
