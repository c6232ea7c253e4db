/*
 * Hosts a built VST3 or LV2 bundle through the framework's format manager and lets callers address
 * its parameters by the plug-in's own identifiers. load must succeed first: it picks the format
 * from the bundle's extension, instantiates the first plug-in found, attaches the fixed-tempo play
 * head and builds the plug-in's own parameter objects from kParameters. Hosted parameters are
 * found by matching their names with those objects. Plain values are converted through hostRange,
 * which for LV2 keeps only the ends and the step.
 */
#include "PluginHost.h"

#include "Parameters.h"

namespace vorlune
{
juce::Optional<juce::AudioPlayHead::PositionInfo> PluginHost::FixedTempoPlayHead::getPosition() const
{
    // Reports only a tempo and a playing transport; every other position field stays unset.
    PositionInfo info;
    info.setBpm (bpm);
    info.setIsPlaying (true);
    return info;
}

juce::String PluginHost::load (const juce::File& bundle, double sampleRate, int blockSize)
{
    if (! bundle.exists())
        return "plug-in not found: " + bundle.getFullPathName();

    // LV2 hosts map a parameter's plain range straight onto 0 to 1, without its skew.
    lv2 = bundle.hasFileExtension ("lv2");
    if (lv2)
    {
        // Without a manifest the LV2 world has nothing to load, and says so at length.
        if (! bundle.getChildFile ("manifest.ttl").existsAsFile())
            return "not an LV2 bundle (no manifest.ttl): " + bundle.getFullPathName();
        formats.addFormat (new juce::LV2PluginFormat());
    }
    else
        formats.addFormat (new juce::VST3PluginFormat());
    juce::OwnedArray<juce::PluginDescription> found;
    // Each registered format scans the bundle, and only the first description found is
    // instantiated.
    for (auto* format : formats.getFormats())
        format->findAllTypesForFile (found, bundle.getFullPathName());
    if (found.isEmpty())
        return "no plug-in in " + bundle.getFullPathName();

    pluginDescription = *found.getFirst();
    juce::String error;
    plugin = formats.createPluginInstance (pluginDescription, sampleRate, blockSize, error);
    if (plugin == nullptr)
        return error.isNotEmpty() ? error : "the plug-in could not be created";

    plugin->setPlayHead (&playHead);

    // Rebuilt on each load with makeParameter, so identifiers, names and ranges follow the
    // parameter table.
    ranges.clear();
    for (const auto& row : kParameters)
        ranges.push_back (makeParameter (row));
    return {};
}

juce::AudioProcessorParameter* PluginHost::parameter (const juce::String& id) const
{
    // The own object with the identifier supplies the name, and the hosted parameter is matched by
    // that name, compared up to 1024 characters; nullptr when either search fails.
    for (const auto& own : ranges)
        if (own->getParameterID() == id)
            for (auto* hosted : plugin->getParameters())
                if (hosted->getName (1024) == own->getName (1024))
                    return hosted;
    return nullptr;
}

bool PluginHost::setPlainValue (const juce::String& id, float value) const
{
    for (const auto& own : ranges)
    {
        if (own->getParameterID() != id)
            continue;
        auto* hosted = parameter (id);
        if (hosted == nullptr)
            return false;
        const auto range = hostRange (*own);
        // The value is snapped to the step and bounded before it is normalised. For example, on a
        // linear 0 to 10 range with step 1, 7.4 becomes 7 and then 0.7.
        const float normalised = range.convertTo0to1 (range.snapToLegalValue (value));
        // The begin and end calls wrap the change as a single gesture.
        hosted->beginChangeGesture();
        hosted->setValueNotifyingHost (normalised);
        hosted->endChangeGesture();
        return true;
    }
    return false;
}

std::optional<float> PluginHost::plainValue (const juce::String& id) const
{
    for (const auto& own : ranges)
        if (own->getParameterID() == id)
            if (auto* hosted = parameter (id))
                return hostRange (*own).convertFrom0to1 (hosted->getValue());
    return std::nullopt;
}

void PluginHost::setTempo (double bpm) { playHead.bpm = bpm; }

juce::NormalisableRange<float> PluginHost::hostRange (const juce::RangedAudioParameter& own) const
{
    const auto& range = own.getNormalisableRange();
    // For LV2 this builds a linear range with the same ends and step, dropping skew and any custom
    // mapping; VST3 keeps the full range.
    return lv2 ? juce::NormalisableRange<float> (range.start, range.end, range.interval) : range;
}
} // namespace vorlune
