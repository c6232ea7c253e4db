// Holds today's engine to the renders of a pinned earlier engine, built from that commit's
// sources beside it: the speed work must not change the sound.

#include "GoldenScenarios.h"
#include "WideInstructions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace vorlune_golden::golden
{
std::vector<float> renderScenario (std::size_t index, const std::vector<float>& left, const std::vector<float>& right);
}

namespace
{
using namespace vorlune::golden;

// Scenarios in which only arithmetic the speed work left as it was is heard give the same bits:
// the cloud has not sounded yet when the tape stop takes over. (The direct path's delays read
// the wow and flutter sines, which now come within a unit in the last place of the library's.)
const std::set<std::string> kBitIdentical { "tape-stop-bypassed-then-held" };

constexpr double kWorstDifferenceDb = -100.0;

// Notes with a few harmonics over quiet noise, different on the right; never silent.
std::vector<float> musicalInput (std::size_t numSamples, double sampleRateHz, std::uint32_t seed, double detune)
{
    constexpr double noteHz[] { 196.0, 293.66, 246.94, 392.0, 329.63, 220.0, 440.0, 164.81 };
    constexpr double noteSeconds = 0.23;
    std::vector<float> signal (numSamples);
    for (std::size_t i = 0; i < numSamples; ++i)
    {
        const double t = static_cast<double> (i) / sampleRateHz;
        const auto note = static_cast<std::size_t> (t / noteSeconds);
        const double sinceOnset = t - static_cast<double> (note) * noteSeconds;
        const double hz = noteHz[note % std::size (noteHz)] * detune;
        const double phase = 2.0 * 3.14159265358979323846 * hz * t;
        const double tone = std::sin (phase) + 0.4 * std::sin (2.0 * phase) + 0.2 * std::sin (3.0 * phase);
        seed = seed * 1664525u + 1013904223u;
        const double hiss = static_cast<double> (seed >> 8) / 16777216.0 - 0.5;
        signal[i] = static_cast<float> (0.5 * std::exp (-4.0 * sinceOnset) * tone + 0.02 * hiss);
    }
    return signal;
}

double differenceDb (const std::vector<float>& reference, const std::vector<float>& out)
{
    double signal = 0.0, difference = 0.0;
    for (std::size_t i = 0; i < reference.size(); ++i)
    {
        signal += static_cast<double> (reference[i]) * reference[i];
        const double d = static_cast<double> (out[i]) - reference[i];
        difference += d * d;
    }
    if (! (difference > 0.0))
        return -HUGE_VAL;
    return 10.0 * std::log10 (difference / signal);
}
} // namespace

class GoldenRenderTest : public ::testing::TestWithParam<std::size_t>
{
protected:
    void TearDown() override { vorlune::allowWideInstructions (true); }
};

// In the baseline form every x86-64 processor runs; the wide form, where the processor has it,
// must give the same bits.
TEST_P (GoldenRenderTest, SoundsAsThePinnedEngineDid)
{
    const auto info = scenarioInfo (GetParam());
    const auto left = musicalInput (info.numSamples, info.sampleRateHz, 17u, 1.0);
    const auto right = musicalInput (info.numSamples, info.sampleRateHz, 91u, 1.003);

    const auto reference = vorlune_golden::golden::renderScenario (GetParam(), left, right);
    vorlune::allowWideInstructions (false);
    const auto out = renderScenario (GetParam(), left, right);
    ASSERT_EQ (out.size(), reference.size());
    ASSERT_GT (*std::max_element (reference.begin(), reference.end()), 0.01f) << info.name << " renders silence";
    for (const float value : out)
        ASSERT_TRUE (std::isfinite (value));

    const double db = differenceDb (reference, out);
    RecordProperty ("differenceDb", std::to_string (db));
    std::cout << info.name << ": difference " << db << " dB\n";
    EXPECT_LT (db, kWorstDifferenceDb) << info.name;
    if (kBitIdentical.count (info.name) > 0)
    {
        EXPECT_TRUE (out == reference) << info.name << " is no longer bit-identical";
    }

    vorlune::allowWideInstructions (true);
    if (vorlune::wideInstructionsInUse())
    {
        EXPECT_TRUE (renderScenario (GetParam(), left, right) == out) << info.name << " sounds different in the wide form";
    }
}

INSTANTIATE_TEST_SUITE_P (Scenarios, GoldenRenderTest, ::testing::Range (std::size_t { 0 }, scenarioCount()),
                          [] (const auto& test) {
                              std::string name = scenarioInfo (test.param).name;
                              for (auto& c : name)
                                  if (! std::isalnum (static_cast<unsigned char> (c)))
                                      c = '_';
                              return name;
                          });
