#pragma once

// Random-automation soak, shared by the processor tests and the hosted-bundle tests: a
// host that drives the plug-in every way it may. Each scenario picks a sample rate,
// channel count and prepared block size, processes random block sizes on an audio thread
// with every parameter automated at block starts and in runs of 32-sample blocks, feeds
// silence, DC, noise up to ±2, impulses and NaN/Inf, and meanwhile changes programs and
// saves and restores states on the calling (message) thread. Half-way it prepares again
// at another rate without releasing. Every output sample must be finite and within
// kOutputBound; at the end, default settings without the haze feedback must fall silent
// with silent input.

#include "Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <thread>

namespace vorlune::soak
{
constexpr double kSampleRatesHz[] { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };
constexpr int kPreparedBlockSamples[] { 32, 256, 512, 2048 };
constexpr int kLargestBlockSamples = 8192;
constexpr int kAutomationStepSamples = 32;
constexpr double kShortestScenarioSeconds = 1.5;
constexpr double kLongestScenarioSeconds = 4.0;
constexpr double kShortestInputSeconds = 0.1;
constexpr double kLongestInputSeconds = 0.8;
// Inputs reach ±2; the output stage adds up to 6 dB, and echoes, harmony voices and the
// frozen loop add to the signal. Nothing a host can do gets anywhere near this.
constexpr float kOutputBound = 16.0f;
// Default settings without the haze feedback (which rings on for longer, at -50 dB after
// seven seconds) and silent input: after the plug-in's six-second tail and one more second,
// the output stays below -100 dBFS.
constexpr double kSilenceSeconds = 8.0;
constexpr double kSilenceCheckedSeconds = 1.0;
constexpr float kSilenceFloor = 1.0e-5f;
// Host-thread pace and the share of blocks that start with new values.
constexpr int kHostActionMilliseconds = 2;
constexpr double kShareOfRandomisedBlocks = 0.6;
constexpr double kShareOfBypassedBlocks = 0.1;

enum class Input { silence, dc, fullScaleNoise, hotNoise, impulses, nonFinite, count };

// Seconds of wall time a soak may take: VORLUNE_SOAK_SECONDS when set (the long run),
// else the short default used in CI.
inline double budgetSeconds (double shortRunSeconds)
{
    if (const char* text = std::getenv ("VORLUNE_SOAK_SECONDS"))
        if (const double seconds = std::atof (text); seconds > 0.0)
            return seconds;
    return shortRunSeconds;
}

struct Figures
{
    int scenarios = 0;
    double audioSeconds = 0.0;
    long long blocks = 0;
    long long programChanges = 0;
    long long stateRestores = 0;
    float loudest = 0.0f;
    float quietestTail = 0.0f;
};

class Driver
{
public:
    // `automate` sets one parameter to a normalised value the way the host under test does.
    using Automate = std::function<void (juce::AudioProcessorParameter&, float)>;

    // Blocks beyond the prepared size break the VST3 contract (JUCE's VST3 wrapper sizes its
    // scratch buffers by the prepared size), so only the processor itself gets them.
    enum class Blocks
    {
        withinPrepared,
        beyondPrepared
    };

    Driver (juce::AudioProcessor& processorToDrive, Automate automateParameter, Blocks blockSizes)
        : processor (processorToDrive), automate (std::move (automateParameter)), blocks (blockSizes)
    {
        for (int i = 0; i < kNumParameters; ++i)
            parameters.push_back (processor.getParameters()[i]);
    }

    // Runs one scenario; returns the first fault found, or an empty string.
    std::string runScenario (std::uint32_t seed)
    {
        std::mt19937 random (seed);
        const int channels = pick (random, { 1, 2 });
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        processor.releaseResources();
        if (! processor.setBusesLayout (layout))
            return "the plug-in refused a " + set.getDescription().toStdString() + " layout";

        const double seconds = uniform (random, kShortestScenarioSeconds, kLongestScenarioSeconds);
        std::string fault;
        // The second half starts with a new rate and block size, prepared without a release.
        for (int half = 0; half < 2 && fault.empty(); ++half)
        {
            const double rate = kSampleRatesHz[random() % std::size (kSampleRatesHz)];
            const int prepared = kPreparedBlockSamples[random() % std::size (kPreparedBlockSamples)];
            processor.prepareToPlay (rate, prepared);
            preparedRate = rate;
            preparedBlock = prepared;
            const auto samples = static_cast<long long> (seconds * 0.5 * rate);
            const auto audioSeed = static_cast<std::uint32_t> (random());

            std::atomic<bool> done { false };
            std::thread audio ([&] {
                fault = processAudio (audioSeed, channels, rate, prepared, samples);
                done = true;
            });
            hostActions (random, done);
            audio.join();
            figures.audioSeconds += static_cast<double> (samples) / rate;
        }
        if (fault.empty())
            fault = checkSilenceAtDefaults (channels);
        ++figures.scenarios;
        return fault.empty() ? fault : "scenario " + std::to_string (seed) + ": " + fault;
    }

    Figures figures;

private:
    template <typename T>
    static T pick (std::mt19937& random, std::initializer_list<T> choices)
    {
        return choices.begin()[random() % choices.size()];
    }

    static double uniform (std::mt19937& random, double low, double high)
    {
        return std::uniform_real_distribution<double> (low, high) (random);
    }

    // Values across the range, at both ends, and between the steps of switches and choices.
    void randomiseParameters (std::mt19937& random)
    {
        for (int i = 0; i < kNumParameters; ++i)
        {
            const double u = uniform (random, 0.0, 1.0);
            float value = u < 0.2 ? 0.0f : (u < 0.4 ? 1.0f : static_cast<float> (uniform (random, 0.0, 1.0)));
            // Mostly not bypassed as a whole, so the sections are heard.
            if (i == parameterIndex ("bypass"))
                value = u < kShareOfBypassedBlocks ? value : 0.0f;
            automate (*parameters[static_cast<size_t> (i)], value);
        }
    }

    static void fillInput (juce::AudioBuffer<float>& buffer, int count, Input kind, float level, std::mt19937& random)
    {
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        constexpr float nonFinite[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                      -std::numeric_limits<float>::infinity() };
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            float* samples = buffer.getWritePointer (c);
            for (int i = 0; i < count; ++i)
            {
                switch (kind)
                {
                    case Input::silence: samples[i] = 0.0f; break;
                    case Input::dc: samples[i] = level; break;
                    case Input::fullScaleNoise: samples[i] = noise (random); break;
                    case Input::hotNoise: samples[i] = 2.0f * noise (random); break;
                    case Input::impulses: samples[i] = random() % 2000 == 0 ? level : 0.0f; break;
                    case Input::nonFinite: samples[i] = random() % 3 == 0 ? nonFinite[random() % 3] : noise (random); break;
                    case Input::count: break;
                }
            }
        }
    }

    std::string checkBlock (const juce::AudioBuffer<float>& buffer, int count, long long at)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            const float* samples = buffer.getReadPointer (c);
            for (int i = 0; i < count; ++i)
            {
                if (! std::isfinite (samples[i]) || std::abs (samples[i]) > kOutputBound)
                    return "output " + std::to_string (samples[i]) + " at sample " + std::to_string (at + i) + " of channel " + std::to_string (c);
                figures.loudest = std::max (figures.loudest, std::abs (samples[i]));
            }
        }
        return {};
    }

    // The audio thread: random block sizes, automation and inputs.
    std::string processAudio (std::uint32_t seed, int channels, double rate, int prepared, long long samples)
    {
        std::mt19937 random (seed);
        juce::AudioBuffer<float> buffer (channels, kLargestBlockSamples);
        juce::MidiBuffer midi;
        Input kind = Input::silence;
        float level = 1.0f;
        long long nextInputChange = 0;
        int automationRun = 0;
        for (long long done = 0; done < samples;)
        {
            if (done >= nextInputChange)
            {
                kind = static_cast<Input> (random() % static_cast<unsigned> (Input::count));
                level = static_cast<float> (uniform (random, -2.0, 2.0));
                nextInputChange = done + static_cast<long long> (uniform (random, kShortestInputSeconds, kLongestInputSeconds) * rate);
            }

            int count = kAutomationStepSamples;
            if (automationRun > 0)
                --automationRun;
            else
            {
                switch (random() % 8)
                {
                    case 0: count = 0; break;
                    case 1: count = 1; break;
                    case 2: automationRun = 8 + static_cast<int> (random() % 120); break;
                    case 3:
                        count = blocks == Blocks::withinPrepared
                                    ? prepared
                                    : prepared + static_cast<int> (random() % static_cast<unsigned> (kLargestBlockSamples - prepared + 1));
                        break;
                    default: count = 2 + static_cast<int> (random() % static_cast<unsigned> (prepared - 1)); break;
                }
            }
            if (automationRun > 0 || uniform (random, 0.0, 1.0) < kShareOfRandomisedBlocks)
                randomiseParameters (random);

            buffer.setSize (channels, count, false, false, true);
            fillInput (buffer, count, kind, level, random);
            processor.processBlock (buffer, midi);
            if (auto fault = checkBlock (buffer, count, done); ! fault.empty())
                return fault;
            done += count;
            ++figures.blocks;
        }
        return {};
    }

    // The message thread, while the audio thread runs: programs, state saves and restores.
    void hostActions (std::mt19937& random, const std::atomic<bool>& audioDone)
    {
        std::vector<juce::MemoryBlock> saved;
        while (! audioDone)
        {
            switch (random() % 3)
            {
                case 0:
                    processor.setCurrentProgram (static_cast<int> (random() % static_cast<unsigned> (processor.getNumPrograms())));
                    ++figures.programChanges;
                    break;
                case 1:
                    saved.emplace_back();
                    processor.getStateInformation (saved.back());
                    break;
                default:
                    if (! saved.empty())
                    {
                        const auto& blob = saved[random() % saved.size()];
                        processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
                        ++figures.stateRestores;
                    }
                    break;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (kHostActionMilliseconds));
        }
    }

    std::string checkSilenceAtDefaults (int channels)
    {
        juce::AudioBuffer<float> buffer (channels, preparedBlock);
        juce::MidiBuffer midi;
        // A host delivers a program change from the message thread with the next block; it
        // arrives before the defaults do.
        buffer.clear();
        processor.processBlock (buffer, midi);

        for (auto* parameter : parameters)
            automate (*parameter, parameter->getDefaultValue());
        automate (*parameters[static_cast<size_t> (parameterIndex ("haze"))], 0.0f);

        const auto total = static_cast<long long> (kSilenceSeconds * preparedRate);
        const auto checkedFrom = total - static_cast<long long> (kSilenceCheckedSeconds * preparedRate);
        float tail = 0.0f;
        for (long long done = 0; done < total; done += preparedBlock)
        {
            buffer.clear();
            processor.processBlock (buffer, midi);
            if (done >= checkedFrom)
                tail = std::max (tail, buffer.getMagnitude (0, preparedBlock));
        }
        figures.quietestTail = std::max (figures.quietestTail, tail);
        if (tail > kSilenceFloor)
            return "silent input at default settings without haze still gives " + std::to_string (tail) + " after "
                   + std::to_string (kSilenceSeconds - kSilenceCheckedSeconds) + " s";
        return {};
    }

    juce::AudioProcessor& processor;
    Automate automate;
    Blocks blocks;
    double preparedRate = 44100.0;
    int preparedBlock = 512;
    std::vector<juce::AudioProcessorParameter*> parameters;
};

// Runs scenarios until the time budget is spent; returns the first fault, or empty.
inline std::string soakFor (Driver& driver, double budget, std::uint32_t firstSeed)
{
    const auto start = std::chrono::steady_clock::now();
    for (std::uint32_t seed = firstSeed;; ++seed)
    {
        if (auto fault = driver.runScenario (seed); ! fault.empty())
            return fault;
        if (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count() >= budget)
            return {};
    }
}

inline std::string describe (const Figures& f)
{
    return std::to_string (f.scenarios) + " scenarios, " + std::to_string (f.audioSeconds) + " s of audio in "
           + std::to_string (f.blocks) + " blocks, " + std::to_string (f.programChanges) + " program changes, "
           + std::to_string (f.stateRestores) + " state restores; loudest output " + std::to_string (f.loudest)
           + ", loudest tail at defaults " + std::to_string (f.quietestTail);
}
} // namespace vorlune::soak
