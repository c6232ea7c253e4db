// The built Vorlune.lv2 driven as a plain LV2 host drives it (jalv, Ardour): one instance,
// activated and deactivated on its own, its ports connected by hand, parameters sent and
// heard as patch:Set messages on its event ports.

#include "PluginHost.h"

#include <gtest/gtest.h>

#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace
{
constexpr const char* kPluginUri = "urn:qel:vorlune";
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSamples = 256;
constexpr size_t kEventBufferBytes = 65536;
// Blocks after which a bypass switched on while playing has faded to the dry input exactly.
constexpr int kFadedBlocks = 150;

// The bundle's ports, in the order its description gives them.
enum Port : uint32_t { inLeft, inRight, outLeft, outRight, eventsIn, eventsOut, latency, freeWheeling, enabled };

class PlainLv2Host
{
public:
    PlainLv2Host()
    {
        const auto bundle = vorlune::builtLv2Bundle();
        const auto manifest = bundle.getChildFile ("manifest.ttl").loadFileAsString();
        const auto binary = manifest.fromFirstOccurrenceOf ("lv2:binary <", false, false).upToFirstOccurrenceOf (">", false, false);
        if (binary.isEmpty() || ! library.open (bundle.getChildFile (binary).getFullPathName()))
            return;
        const auto descriptorOf = reinterpret_cast<LV2_Descriptor_Function> (library.getFunction ("lv2_descriptor"));
        for (uint32_t i = 0; descriptorOf != nullptr && descriptorOf (i) != nullptr; ++i)
            if (std::string (descriptorOf (i)->URI) == kPluginUri)
                descriptor = descriptorOf (i);
        if (descriptor == nullptr)
            return;

        options[0] = { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), map (LV2_ATOM__Int), &maxBlock };
        options[1] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };
        const LV2_Feature* features[] { &mapFeature, &boundedFeature, &optionsFeature, nullptr };
        const auto bundlePath = bundle.getFullPathName() + "/";
        handle = descriptor->instantiate (descriptor, kSampleRate, bundlePath.toRawUTF8(), features);
        if (handle == nullptr)
            return;

        for (auto& channel : audio)
            channel.assign (kBlockSamples, 0.0f);
        for (uint32_t port = inLeft; port <= outRight; ++port)
            descriptor->connect_port (handle, port, audio[port].data());
        descriptor->connect_port (handle, eventsIn, eventsInBuffer.data());
        descriptor->connect_port (handle, eventsOut, eventsOutBuffer.data());
        descriptor->connect_port (handle, latency, &latencyValue);
        descriptor->connect_port (handle, freeWheeling, &freeWheelingValue);
        descriptor->connect_port (handle, enabled, &enabledValue);
        lv2_atom_forge_init (&forge, &uridMap);
    }

    ~PlainLv2Host()
    {
        if (handle != nullptr)
            descriptor->cleanup (handle);
    }

    bool isLoaded() const { return handle != nullptr; }
    void activate() { descriptor->activate (handle); }
    void deactivate() { descriptor->deactivate (handle); }
    void setEnabled (bool on) { enabledValue = on ? 1.0f : 0.0f; }

    // The plug-in's parameter, as a plain value, with the next block.
    void sendParameter (const char* id, float value) { toSend.emplace_back (id, value); }

    // Runs one block of the given stereo input; returns the output and keeps the reports.
    std::array<std::vector<float>, 2> run (const std::array<std::vector<float>, 2>& input)
    {
        audio[inLeft] = input[0];
        audio[inRight] = input[1];
        writeEvents();
        auto* out = reinterpret_cast<LV2_Atom_Sequence*> (eventsOutBuffer.data());
        out->atom.type = map (LV2_ATOM__Chunk);
        out->atom.size = static_cast<uint32_t> (kEventBufferBytes - sizeof (LV2_Atom));

        descriptor->run (handle, kBlockSamples);
        readReports (*out);
        return { audio[outLeft], audio[outRight] };
    }

    // The patch:Set messages the plug-in has sent, as (parameter identifier, plain value).
    std::vector<std::pair<std::string, float>> reports;

    // The plug-in's saved state, as the framework's state blob.
    juce::MemoryBlock savedState()
    {
        const auto* state = static_cast<const LV2_State_Interface*> (descriptor->extension_data (LV2_STATE__interface));
        juce::MemoryBlock blob;
        if (state == nullptr)
            return blob;
        state->save (handle,
                     // The one value stored is the blob in base 64, as text with its terminator.
                     [] (LV2_State_Handle into, uint32_t, const void* value, size_t, uint32_t, uint32_t) -> LV2_State_Status
                     {
                         static_cast<juce::MemoryBlock*> (into)->fromBase64Encoding (juce::String::fromUTF8 (static_cast<const char*> (value)));
                         return LV2_STATE_SUCCESS;
                     },
                     &blob, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
        return blob;
    }

private:
    LV2_URID map (const std::string& uri)
    {
        const auto [where, added] = urids.emplace (uri, static_cast<LV2_URID> (urids.size() + 1));
        return where->second;
    }

    std::string unmap (LV2_URID urid) const
    {
        for (const auto& [uri, id] : urids)
            if (id == urid)
                return uri;
        return {};
    }

    static std::string parameterUri (const std::string& id) { return std::string (kPluginUri) + ":" + id; }

    void writeEvents()
    {
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (eventsInBuffer.data()), kEventBufferBytes);
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        for (const auto& [id, value] : toSend)
        {
            lv2_atom_forge_frame_time (&forge, 0);
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_object (&forge, &object, 0, map (LV2_PATCH__Set));
            lv2_atom_forge_key (&forge, map (LV2_PATCH__property));
            lv2_atom_forge_urid (&forge, map (parameterUri (id)));
            lv2_atom_forge_key (&forge, map (LV2_PATCH__value));
            lv2_atom_forge_float (&forge, value);
            lv2_atom_forge_pop (&forge, &object);
        }
        lv2_atom_forge_pop (&forge, &sequence);
        toSend.clear();
    }

    void readReports (const LV2_Atom_Sequence& sequence)
    {
        LV2_ATOM_SEQUENCE_FOREACH (&sequence, event)
        {
            if (event->body.type != map (LV2_ATOM__Object))
                continue;
            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            if (object->body.otype != map (LV2_PATCH__Set))
                continue;
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get (object, map (LV2_PATCH__property), &property, map (LV2_PATCH__value), &value, 0);
            if (property == nullptr || value == nullptr || value->type != map (LV2_ATOM__Float))
                continue;
            const auto uri = unmap (reinterpret_cast<const LV2_Atom_URID*> (property)->body);
            reports.emplace_back (uri.substr (uri.rfind (':') + 1), reinterpret_cast<const LV2_Atom_Float*> (value)->body);
        }
    }

    juce::DynamicLibrary library;
    const LV2_Descriptor* descriptor = nullptr;
    LV2_Handle handle = nullptr;

    std::map<std::string, LV2_URID> urids;
    LV2_URID_Map uridMap { this, [] (LV2_URID_Map_Handle self, const char* uri) { return static_cast<PlainLv2Host*> (self)->map (uri); } };
    int32_t maxBlock = kBlockSamples;
    LV2_Options_Option options[2] {};
    LV2_Feature mapFeature { LV2_URID__map, &uridMap };
    LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, options };

    std::array<std::vector<float>, 4> audio;
    // 64-bit words keep the atoms aligned.
    std::vector<uint64_t> eventsInBuffer = std::vector<uint64_t> (kEventBufferBytes / 8);
    std::vector<uint64_t> eventsOutBuffer = std::vector<uint64_t> (kEventBufferBytes / 8);
    float latencyValue = 0.0f, freeWheelingValue = 0.0f, enabledValue = 1.0f;
    LV2_Atom_Forge forge {};
    std::vector<std::pair<std::string, float>> toSend;
};

// Two sines a fifth apart, a different one in each channel.
std::array<std::vector<float>, 2> inputBlock (int blockIndex)
{
    std::array<std::vector<float>, 2> block;
    for (int c = 0; c < 2; ++c)
    {
        block[static_cast<size_t> (c)].resize (kBlockSamples);
        for (int i = 0; i < kBlockSamples; ++i)
            block[static_cast<size_t> (c)][static_cast<size_t> (i)]
                = 0.4f * std::sin (static_cast<float> (blockIndex * kBlockSamples + i) * (c == 0 ? 0.031f : 0.0465f));
    }
    return block;
}

struct PlainLv2 : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE (host.isLoaded()) << "cannot instantiate " << vorlune::builtLv2Bundle().getFullPathName();
        host.activate();
    }

    void TearDown() override
    {
        if (host.isLoaded())
            host.deactivate();
    }

    // Runs blocks of the test input; returns the output of each.
    std::vector<std::array<std::vector<float>, 2>> render (int blocks)
    {
        std::vector<std::array<std::vector<float>, 2>> output;
        for (int b = 0; b < blocks; ++b)
            output.push_back (host.run (inputBlock (b)));
        return output;
    }

    PlainLv2Host host;
};

float plainValueInState (const juce::MemoryBlock& state, const char* id)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));
    if (xml == nullptr)
        return NAN;
    const auto* child = xml->getChildByAttribute ("id", id);
    return child != nullptr ? static_cast<float> (child->getDoubleAttribute ("value", NAN)) : NAN;
}
} // namespace

// A bounce of a session deactivates and activates the instance before it plays; what it
// played before must not colour the bounce.
TEST_F (PlainLv2, ActivationStartsTheInstanceAfresh)
{
    constexpr int kBlocks = 400;
    const auto first = render (kBlocks);
    host.deactivate();
    host.activate();
    const auto second = render (kBlocks);
    for (int b = 0; b < kBlocks; ++b)
        for (size_t c = 0; c < 2; ++c)
            ASSERT_EQ (first[static_cast<size_t> (b)][c], second[static_cast<size_t> (b)][c]) << "block " << b << ", channel " << c;
}

TEST_F (PlainLv2, ReportsAParameterOnlyWhenItsValueChanges)
{
    render (200);
    EXPECT_TRUE (host.reports.empty()) << host.reports.size() << " reports, the first of " << host.reports.front().first;

    // A host's own change is not echoed back to it.
    host.sendParameter ("grain", 300.0f);
    render (50);
    EXPECT_TRUE (host.reports.empty()) << host.reports.size() << " reports, the first of " << host.reports.front().first;
}

// "Bypass All" as the host automates it: it stays on while the host's own bypass port says
// the plug-in is enabled, gives the dry input, and is what the saved state holds.
TEST_F (PlainLv2, BypassAllFromTheHostSticksAndIsSaved)
{
    render (10);
    host.sendParameter ("bypass", 1.0f);
    const auto output = render (kFadedBlocks);
    for (int b = kFadedBlocks - 10; b < kFadedBlocks; ++b)
        for (size_t c = 0; c < 2; ++c)
            ASSERT_EQ (output[static_cast<size_t> (b)][c], inputBlock (b)[c]) << "block " << b << ", channel " << c;
    EXPECT_TRUE (host.reports.empty()) << host.reports.front().first << " = " << host.reports.front().second;
    EXPECT_EQ (plainValueInState (host.savedState(), "bypass"), 1.0f);
}

// The host's own bypass (the enabled port) fades to the dry input without a click and back.
TEST_F (PlainLv2, TheHostsBypassPortFadesToTheDryInput)
{
    render (20);
    host.setEnabled (false);
    const auto bypassed = render (kFadedBlocks);
    bool fadedAtFirst = false;
    for (size_t i = 0; i < kBlockSamples; ++i)
        fadedAtFirst = fadedAtFirst || ! juce::exactlyEqual (bypassed[0][0][i], inputBlock (0)[0][i]);
    EXPECT_TRUE (fadedAtFirst) << "the dry input at once would click";
    for (int b = kFadedBlocks - 10; b < kFadedBlocks; ++b)
        for (size_t c = 0; c < 2; ++c)
            ASSERT_EQ (bypassed[static_cast<size_t> (b)][c], inputBlock (b)[c]) << "block " << b << ", channel " << c;
    EXPECT_EQ (plainValueInState (host.savedState(), "bypass"), 0.0f) << "the host's bypass is the host's, not the parameter";
    EXPECT_TRUE (host.reports.empty());
}
