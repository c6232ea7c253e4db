// A copy of the plug-in in the user's folders (an older install, say) never stands in for
// the bundle a host asks for by its path: not in ~/.lv2, which the LV2 world searches
// before the path is named, nor in ~/.vst3.

#include "PluginHost.h"
#include "PrivateHome.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSamples = 256;

// A copy under another name that claims a newer version (which the LV2 world would
// otherwise prefer), with binaries that cannot load.
void installStaleCopy (const juce::File& built, const juce::File& copy)
{
    ASSERT_TRUE (built.copyDirectoryTo (copy)) << copy.getFullPathName();
    for (const auto& entry : juce::RangedDirectoryIterator (copy, true, "*.so"))
        ASSERT_TRUE (entry.getFile().replaceWithText ("not a library"));

    const auto ttl = copy.getChildFile ("dsp.ttl");
    if (! ttl.existsAsFile())
        return;
    const auto text = ttl.loadFileAsString();
    ASSERT_TRUE (text.contains ("doap:name \"Vorlune\"") && text.contains ("lv2:minorVersion 0 ;")) << text;
    ASSERT_TRUE (ttl.replaceWithText (text.replace ("doap:name \"Vorlune\"", "doap:name \"Stale Vorlune\"")
                                          .replace ("lv2:minorVersion 0 ;", "lv2:minorVersion 99 ;")));
}
} // namespace

TEST (InstalledCopy, NeverStandsInForTheBundleAskedFor)
{
    const vorlune::test::PrivateHome home;
    const auto staleLv2 = home.folder().getChildFile (".lv2/Vorlune.lv2");
    installStaleCopy (vorlune::builtLv2Bundle(), staleLv2);
    installStaleCopy (vorlune::builtBundle(), home.folder().getChildFile (".vst3/Vorlune.vst3"));
    ASSERT_FALSE (HasFatalFailure());

    for (const auto& bundle : { vorlune::builtLv2Bundle(), vorlune::builtBundle() })
    {
        SCOPED_TRACE (bundle.getFullPathName().toStdString());
        vorlune::PluginHost host;
        const auto error = host.load (bundle, kSampleRate, kBlockSamples);
        ASSERT_TRUE (error.isEmpty()) << error;
        EXPECT_EQ (host.description().name, "Vorlune");

        auto& plugin = *host.instance();
        plugin.prepareToPlay (kSampleRate, kBlockSamples);
        juce::AudioBuffer<float> block (2, kBlockSamples);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kBlockSamples; ++i)
                block.setSample (c, i, 0.5f * std::sin (0.05f * static_cast<float> (i)));
        juce::MidiBuffer midi;
        plugin.processBlock (block, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kBlockSamples; ++i)
                ASSERT_TRUE (std::isfinite (block.getSample (c, i)));
    }

    // Named by its own path, the stale copy is what loads, and it cannot.
    vorlune::PluginHost host;
    EXPECT_FALSE (host.load (staleLv2, kSampleRate, kBlockSamples).isEmpty());
}
