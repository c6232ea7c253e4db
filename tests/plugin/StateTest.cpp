/*
 * Tests that check how QelProcessor saves and restores its parameter state. Helpers build the
 * framework's binary XML blobs by hand, feed them to setStateInformation, and compare snapshots of
 * every parameter's plain value from before and after. The StateTest fixture starts each test from
 * a program with a few edits and runs under a watchdog, so a restore that hangs shows up. HostView
 * records what the host was told through the listener interface, to check exact recall after
 * restores and program changes. StateReplay restores the seed corpus and mutated copies of it,
 * then checks that every parameter is still legal and the audio is still finite.
 */
#include "FactoryPresets.h"
#include "Parameters.h"
#include "PluginProcessor.h"
#include "SavedState.h"
#include "../Watchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace
{
using vorlune::kParameters;
using Bytes = std::vector<char>;

// Passes the length explicitly, because a string_view need not be followed by a zero byte.
juce::String idText (std::string_view id) { return juce::String (id.data(), id.size()); }

constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// Writes the value least significant byte first into bytes[offset..offset+3]; the caller must make
// sure those four bytes exist.
void putLittleEndian (Bytes& bytes, size_t offset, juce::uint32 value)
{
    for (size_t i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<char> ((value >> (8 * i)) & 0xffu);
}

// The framework's binary XML layout: magic, text length, text, zero byte.
Bytes blobFromText (const std::string& text)
{
    // 8 header bytes (magic and length), then the text, then one terminator; the vector starts all
    // zero, so the final byte is already the zero terminator. For example, 10 characters of text
    // give 19 bytes with a length field of 10.
    Bytes bytes (8 + text.size() + 1, 0);
    // In memory the bytes read "VC2!", which is the magic the layout test expects.
    putLittleEndian (bytes, 0, 0x21324356);
    putLittleEndian (bytes, 4, static_cast<juce::uint32> (text.size()));
    std::copy (text.begin(), text.end(), bytes.begin() + 8);
    return bytes;
}

// The default root tag is the one the processor writes, so only tests that want another root pass
// one.
Bytes stateBlob (const std::string& children, const std::string& rootTag = "Qel")
{
    return blobFromText (kDeclaration + ("<" + rootTag + ">") + children + "</" + rootTag + ">");
}

// Nothing is escaped, so callers can place raw markup or entity references such as "&a;" inside a
// value.
std::string paramChild (const std::string& id, const std::string& value)
{
    return "<PARAM id=\"" + id + "\" value=\"" + value + "\"/>";
}

// Copies the processor's serialised state out of the MemoryBlock into a plain byte vector.
Bytes savedState (QelProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    const auto* data = static_cast<const char*> (block.getData());
    return { data, data + block.getSize() };
}

// Blobs compared as text show where they differ; the text holds every byte.
std::string asText (const Bytes& bytes) { return { bytes.begin(), bytes.end() }; }

void restore (QelProcessor& processor, const Bytes& bytes)
{
    // Passes the vector's size as the data size; an empty vector gives a size of zero.
    processor.setStateInformation (bytes.data(), static_cast<int> (bytes.size()));
}

// Maps each id to its plain, denormalised value. Comparing two such maps with EXPECT_EQ needs
// every id present and every float exactly equal.
std::map<std::string, float> snapshot (QelProcessor& processor)
{
    std::map<std::string, float> values;
    for (const auto& row : kParameters)
        values[std::string (row.id)] = vorlune::plainValue (*processor.valueTreeState.getParameter (idText (row.id)));
    return values;
}

// Every parameter must hold a finite value inside its range, whatever was restored.
void expectAllLegal (QelProcessor& processor, const std::string& context)
{
    for (const auto& row : kParameters)
    {
        // Checks both the normalised value the host sees and the raw plain value the engine reads,
        // since each could go out of range on its own.
        auto* parameter = processor.valueTreeState.getParameter (idText (row.id));
        const float normalised = parameter->getValue();
        const float value = processor.valueTreeState.getRawParameterValue (idText (row.id))->load();
        const auto& range = parameter->getNormalisableRange();
        ASSERT_TRUE (std::isfinite (normalised) && normalised >= 0.0f && normalised <= 1.0f)
            << context << ": " << row.id << " normalised " << normalised;
        ASSERT_TRUE (std::isfinite (value) && value >= range.start && value <= range.end)
            << context << ": " << row.id << " = " << value;
    }
}

class StateTest : public ::testing::Test
{
protected:
    // Some blobs here once made the XML reader loop for ever.
    vorlune::test::Watchdog watchdog;
    // Declared after the watchdog, so the processor is built after it and destroyed before it, and
    // the watchdog covers the processor's whole life.
    QelProcessor processor;

    float plain (std::string_view id) { return vorlune::plainValue (*processor.valueTreeState.getParameter (idText (id))); }

    void setPlain (std::string_view id, float value)
    {
        auto* p = processor.valueTreeState.getParameter (idText (id));
        // Converts through the parameter's own range, so callers give values in plain units such
        // as milliseconds.
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    // A user's session: a program with a few edits on top.
    void SetUp() override
    {
        // The program is chosen first and the edits are applied after it, so the session differs
        // from the stored program.
        processor.setCurrentProgram (26);
        setPlain ("grain", 77.0f);
        setPlain ("tapeTime", 2500.0f);
        setPlain ("bypassTape", 1.0f);
    }
};

TEST (StateBlob, HasTheFrameworkLayoutWithOneChildPerParameter)
{
    QelProcessor processor;
    const auto bytes = savedState (processor);
    ASSERT_GT (bytes.size(), 9u);
    EXPECT_EQ (std::string (bytes.data(), 4), "VC2!");
    // The length field counts only the text: total size minus 8 header bytes and 1 terminator.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes.data() + 4), bytes.size() - 9);
    EXPECT_EQ (bytes.back(), 0);

    // Takes the text between the header and the trailing zero byte.
    const std::string text (bytes.data() + 8, bytes.size() - 9);
    EXPECT_TRUE (text.starts_with (kDeclaration));
    // The saved text must sit on a single line.
    EXPECT_EQ (text.find ('\n'), std::string::npos);

    const auto xml = juce::parseXML (juce::String (text));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Qel");
    // The root carries no attributes; all data lives in child elements.
    EXPECT_EQ (xml->getNumAttributes(), 0);
    std::set<std::string> ids;
    for (auto* child : xml->getChildIterator())
    {
        // What was loaded and the A/B slots follow the parameters, in elements of their own.
        if (child->getTagName() != "PARAM")
        {
            EXPECT_TRUE (child->getTagName() == "LOADED" || child->getTagName() == "COMPARE") << child->getTagName();
            continue;
        }
        EXPECT_TRUE (child->hasAttribute ("value"));
        ids.insert (child->getStringAttribute ("id").toStdString());
    }
    // Together with the check below, the set size shows every parameter id appears and no unknown
    // id does.
    EXPECT_EQ (ids.size(), std::size (kParameters));
    for (const auto& row : kParameters)
        EXPECT_TRUE (ids.contains (std::string (row.id))) << row.id;
}

TEST (StateBlob, SaveAndRestoreReproduceEveryValueExactly)
{
    QelProcessor source;
    // Away from every default: switches flipped, choices and floats moved across their travel.
    for (auto* parameter : source.getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue() > 0.5f ? 0.13f : 0.87f);

    QelProcessor destination;
    const auto defaults = snapshot (destination);
    restore (destination, savedState (source));

    const auto expected = snapshot (source);
    const auto restored = snapshot (destination);
    for (const auto& row : kParameters)
    {
        const std::string id (row.id);
        EXPECT_EQ (restored.at (id), expected.at (id)) << id;
        // Makes sure the equality above is not just two untouched defaults agreeing.
        EXPECT_NE (restored.at (id), defaults.at (id)) << id << " did not move";
    }
}

TEST_F (StateTest, MalformedBlobsChangeNothing)
{
    // A well formed blob with two parameters; most of the cases below are damaged copies of it.
    const auto good = stateBlob (paramChild ("grain", "300") + paramChild ("smear", "0.1"));

    // Each lambda copies the good blob, so the cases never share bytes.
    auto withByte = [&] (size_t offset, char value) { auto b = good; b[offset] = value; return b; };
    auto withLength = [&] (juce::uint32 length) { auto b = good; putLittleEndian (b, 4, length); return b; };
    // 600 nested elements, deeper than the 510 levels the small stack test treats as the deepest
    // accepted state.
    std::string deep;
    for (int i = 0; i < 600; ++i)
        deep = "<PARAM id=\"grain\" value=\"300\">" + deep + "</PARAM>";

    // Every case must leave all parameters exactly as SetUp left them, even where part of the text
    // would otherwise parse.
    const std::pair<const char*, Bytes> cases[] {
        { "empty", {} },
        { "header alone", Bytes (good.begin(), good.begin() + 8) },
        { "other magic", withByte (0, 'W') },
        { "zero length", withLength (0) },
        { "negative length", withLength (0x80000000u | static_cast<juce::uint32> (good.size() - 9)) },
        { "not XML", blobFromText ("grain=300 smear=0.1") },
        { "XML cut short", Bytes (good.begin(), good.end() - 20) },
        { "other root", stateBlob (paramChild ("grain", "300"), "Vorlune") },
        { "root with a namespace", stateBlob (paramChild ("grain", "300"), "x:Qel") },
        // An entity that names itself would recurse in the XML reader until the stack runs out.
        { "document type", blobFromText (std::string (kDeclaration) + "<!DOCTYPE Qel [junk <!ENTITY a \"&xxa;\">]>"
                                         + "<Qel>" + paramChild ("grain", "&a;") + "</Qel>") },
        { "deep nesting", stateBlob (deep) },
        // A processing instruction followed by text inside an element makes the XML reader loop for ever.
        { "processing instruction in the root", stateBlob (paramChild ("grain", "300") + "<?note?>text") },
        // The framework's text iterators would step past the end of a broken last sequence.
        { "UTF-8 cut at the end", blobFromText (std::string (kDeclaration) + "<Qel>" + paramChild ("grain", "300") + "</Qel>\xf1") },
        { "XML cut inside a character reference", blobFromText (std::string (kDeclaration) + "<Qel>&#x3") },
        // Character references and unknown entities can make the XML reader parse markup past the end of a string.
        { "character reference", stateBlob (paramChild ("grain", "300") + "&#60;") },
        { "unknown entity", stateBlob (paramChild ("grain", "300") + "&unknown;") },
        { "UTF-8 with a stray byte", stateBlob (paramChild ("grain", "300") + "<!-- \xf0\x91\xe0\x80 -->") },
    };

    // Taken once; each case restores into the same processor, so one bad case that changed
    // something would also show up in later comparisons.
    const auto before = snapshot (processor);
    for (const auto& [name, bytes] : cases)
    {
        watchdog.now (name);
        restore (processor, bytes);
        EXPECT_EQ (snapshot (processor), before) << name;
    }
    // A null pointer with a nonzero size must also be refused.
    processor.setStateInformation (nullptr, 100);
    EXPECT_EQ (snapshot (processor), before);
}

TEST_F (StateTest, AStateWithOneChildSetsOnlyThatParameter)
{
    const auto before = snapshot (processor);
    // Only a PARAM element with a known id counts; the unknown id and the OTHER tag are ignored,
    // even though OTHER names a real parameter.
    restore (processor, stateBlob (paramChild ("grain", "300") + paramChild ("nonsense", "3")
                                   + "<OTHER id=\"smear\" value=\"0.1\"/>"));

    auto expected = before;
    expected["grain"] = 300.0f;
    EXPECT_EQ (snapshot (processor), expected);
}

TEST_F (StateTest, AChildWithoutValueTakesTheDefault)
{
    restore (processor, stateBlob ("<PARAM id=\"grain\"/>"));
    // 220 is grain's default, so a missing value attribute resets grain rather than leaving it
    // alone.
    EXPECT_FLOAT_EQ (plain ("grain"), 220.0f);
}

TEST_F (StateTest, RootTagInCapitalsIsAcceptedAndSavedAsOurs)
{
    // The root tag is matched without regard to case, but the next save writes the canonical tag.
    restore (processor, stateBlob (paramChild ("grain", "300"), "QEL"));
    EXPECT_FLOAT_EQ (plain ("grain"), 300.0f);

    const auto bytes = savedState (processor);
    const auto xml = juce::parseXML (juce::String (std::string (bytes.data() + 8, bytes.size() - 9)));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Qel");
}

// The blob ends with its text, without the zero byte that would stop a reader anyway, and
// the memory after it holds bytes that spoil the text for a reader that goes on.
TEST_F (StateTest, ALengthBeyondTheBytesIsCutToThem)
{
    auto bytes = stateBlob (paramChild ("grain", "300"));
    // Removes the zero terminator, so the blob ends right after its text.
    bytes.pop_back();
    // The length field claims far more text than the bytes hold.
    putLittleEndian (bytes, 4, 100000);
    const auto blobSize = static_cast<int> (bytes.size());
    for (const char beyond : { '\xff', '\xfe', '\0' })
        bytes.push_back (beyond);
    // Only blobSize bytes are passed; the three pushed bytes lie past the given size, and the
    // restore must stop at the given size.
    processor.setStateInformation (bytes.data(), blobSize);
    EXPECT_FLOAT_EQ (plain ("grain"), 300.0f);
}

// An older build knew only the first parameters; the rest keep what the session has.
TEST_F (StateTest, AnOlderStateRestoresWhatItHolds)
{
    // The first 20 entries of kParameters stand for what the older build knew.
    constexpr size_t kNumOlderParameters = 20;
    QelProcessor older;
    older.setCurrentProgram (10);
    const auto saved = savedState (older);
    auto xml = juce::parseXML (juce::String (std::string (saved.data() + 8, saved.size() - 9)));
    ASSERT_NE (xml, nullptr);
    for (size_t i = kNumOlderParameters; i < std::size (kParameters); ++i)
        xml->removeChildElement (xml->getChildByAttribute ("id", idText (kParameters[i].id)), true);
    xml->deleteAllChildElementsWithTagName ("LOADED");
    // After removing the LOADED element, only the 20 PARAM children may remain.
    ASSERT_EQ (xml->getNumChildElements(), static_cast<int> (kNumOlderParameters));

    const auto before = snapshot (processor);
    // Serialised again on a single line, like the processor's own saves.
    restore (processor, blobFromText (xml->toString (juce::XmlElement::TextFormat().singleLine()).toStdString()));

    const auto olderValues = snapshot (older);
    for (size_t i = 0; i < std::size (kParameters); ++i)
    {
        const std::string id (kParameters[i].id);
        // The first 20 take the older state's values; the rest keep the session's values from
        // before the restore.
        EXPECT_EQ (plain (id), i < kNumOlderParameters ? olderValues.at (id) : before.at (id)) << id;
    }
}

TEST_F (StateTest, ValuesThatAreNotPlainFiniteNumbersLeaveTheirParameter)
{
    // Each string is rejected as a grain value. This covers non-finite values, values beyond float
    // range, trailing junk, hex, empty text and leading space.
    for (const char* bad : { "nan", "NaN", "-nan", "inf", "-INF", "infinity", "1e999", "-1e999", "1e39", "-3.5e38",
                             "1e00000000000000000039666666666666", "12abc", "0x10", "", " 300" })
    {
        // Reset on every pass, so applying smear's 0.2 is a real change each time.
        setPlain ("smear", 0.5f);
        auto expected = snapshot (processor);
        // The bad grain value must not stop the valid smear child in the same blob from applying.
        restore (processor, stateBlob (paramChild ("grain", bad) + paramChild ("smear", "0.2")));
        expected["smear"] = 0.2f;
        EXPECT_EQ (snapshot (processor), expected) << bad;
    }
    expectAllLegal (processor, "after non-finite values");
}

// Whatever a restore made of a strange state, saving it again must give the same values.
TEST_F (StateTest, AStrangeStateSurvivesItsOwnSaveAndRestore)
{
    // A duplicated attribute, a duplicated element whose second value is nan, and a PARAM nested
    // inside a PARAM.
    restore (processor, stateBlob ("<PARAM id=\"flutter\" value=\"0.9\" value=\"0.35\"/>"
                                   "<PARAM id=\"grain\" value=\"300\"/><PARAM id=\"grain\" value=\"nan\"/>"
                                   "<PARAM id=\"smear\" value=\"0.2\"><PARAM id=\"smear\" value=\"0.3\"/></PARAM>"));
    // The expected values show that the first value attribute wins, the nan duplicate leaves grain
    // at 300, and the nested smear is ignored.
    EXPECT_FLOAT_EQ (plain ("flutter"), 0.9f);
    EXPECT_FLOAT_EQ (plain ("grain"), 300.0f);
    EXPECT_FLOAT_EQ (plain ("smear"), 0.2f);

    // A fresh instance, so nothing left in it from the first restore can hide a difference.
    QelProcessor reloaded;
    restore (reloaded, savedState (processor));
    EXPECT_EQ (snapshot (reloaded), snapshot (processor));
}

// A state of the parameters alone does not say which program was chosen.
TEST_F (StateTest, AStateWithoutItsProgramKeepsTheProgramIndex)
{
    juce::MemoryBlock block;
    // Writes a blob from the session's current values alone, with nothing that names a program.
    vorlune::writeStateBlob (processor.session.currentValues(), block);
    const Bytes bytes (static_cast<const char*> (block.getData()), static_cast<const char*> (block.getData()) + block.getSize());
    processor.setCurrentProgram (12);
    restore (processor, bytes);
    EXPECT_EQ (processor.getCurrentProgram(), 12);

    QelProcessor fresh;
    restore (fresh, bytes);
    // A fresh processor stays at program 0 while still taking every parameter value from the blob.
    EXPECT_EQ (fresh.getCurrentProgram(), 0);
    EXPECT_EQ (snapshot (fresh), snapshot (processor));
}

#if defined(__has_feature)
 #if __has_feature(address_sanitizer)
  // Clang reports AddressSanitizer through __has_feature, while GCC defines __SANITIZE_ADDRESS__.
  #define VORLUNE_ADDRESS_SANITIZER 1
 #endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(VORLUNE_ADDRESS_SANITIZER)
// AddressSanitizer's redzones make every frame several times larger (GCC's more than clang's).
constexpr size_t kModestStackBytes = 4 * 1024 * 1024;
#else
// The stack size used when not built with AddressSanitizer.
constexpr size_t kModestStackBytes = 256 * 1024;
#endif

// The deepest state the loader accepts must parse on a thread with a modest stack.
TEST_F (StateTest, TheDeepestAcceptedStateFitsASmallStack)
{
    std::string children;
    // The declaration and the root are element openings too.
    for (int i = 0; i < 510; ++i)
        children += "<PARAM id=\"grain\" value=\"300\">";
    for (int i = 0; i < 510; ++i)
        children += "</PARAM>";
    const auto bytes = stateBlob (children);

    // Runs the restore on its own thread with the chosen stack size. It holds references, so the
    // processor and bytes must outlive the thread; waiting for it to exit ensures that.
    struct Restorer : juce::Thread
    {
        Restorer (QelProcessor& p, const Bytes& b) : juce::Thread ("restore", kModestStackBytes), processor (p), bytes (b) {}
        void run() override { restore (processor, bytes); }
        QelProcessor& processor;
        const Bytes& bytes;
    } restorer (processor, bytes);

    ASSERT_TRUE (restorer.startThread());
    // Waits at most 10000 ms; a restore that overflows the stack or hangs fails here.
    ASSERT_TRUE (restorer.waitForThreadToExit (10000));
    // Only the outer child is a direct child of the root.
    EXPECT_FLOAT_EQ (plain ("grain"), 300.0f);
}

//==============================================================================
// What a host reads back after a restore or a program change: every normalised value
// exactly the one the state or program implies, also where the host had left a switch or
// choice between its steps, as automation curves do.
float betweenSteps (const vorlune::ParameterSpec& row)
{
    // Values that fall between the legal steps of switches and choices, and an arbitrary interior
    // point for continuous kinds.
    switch (row.kind)
    {
        case vorlune::Kind::Switch: return 0.43f;
        case vorlune::Kind::Choice: return 0.40f;
        case vorlune::Kind::Float:
        case vorlune::Kind::Percent: return 0.437f;
    }
    // Reached only if kind holds a value outside the cases above.
    return 0.0f;
}

// Linear search returning -1 when the id is unknown. The tests use this index for the processor's
// parameters, so they rely on kParameters order matching parameter indices.
int parameterIndexOf (std::string_view id)
{
    for (int i = 0; i < vorlune::kNumParameters; ++i)
        if (kParameters[i].id == id)
            return i;
    return -1;
}

void putEveryParameterBetweenSteps (QelProcessor& processor)
{
    for (const auto& row : kParameters)
        processor.valueTreeState.getParameter (idText (row.id))->setValueNotifyingHost (betweenSteps (row));
}

// What the host was last told of each parameter, as the plug-in client tells it.
struct HostView : juce::AudioProcessorListener
{
    // Registers on construction and removes itself on destruction, so it must be destroyed before
    // its processor.
    explicit HostView (QelProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostView() override { processor.removeListener (this); }

    // Keeps only the latest value told for each index; an index is present only if the host was
    // told of it at least once.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { told[index] = value; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    // Every parameter the host was told of reads back exactly what it was told.
    void expectAgreement (const std::string& context) const
    {
        // Exact float equality: the host must read back exactly the number it was sent.
        for (const auto& [index, value] : told)
            EXPECT_EQ (processor.getParameters()[index]->getValue(), value) << context << ": " << kParameters[index].id;
    }

    QelProcessor& processor;
    std::map<int, float> told;
};

float plainOf (QelProcessor& processor, std::string_view id)
{
    // Reads the raw plain value the engine uses, not the one derived from the normalised value.
    return processor.valueTreeState.getRawParameterValue (idText (id))->load();
}

TEST (ExactRecall, ARestoreRewritesValuesLeftBetweenSteps)
{
    QelProcessor source;
    source.setCurrentProgram (10);
    const auto saved = savedState (source);
    const auto expected = snapshot (source);

    QelProcessor processor;
    // Done before HostView exists, so these changes are not in the recorded notifications.
    putEveryParameterBetweenSteps (processor);
    HostView host (processor);
    restore (processor, saved);

    EXPECT_EQ (snapshot (processor), expected);
    host.expectAgreement ("restore");
    // The cases hosts meet: a switch at 0.43 reads as off, a four-item choice at 0.40 as item 1.
    EXPECT_EQ (processor.valueTreeState.getParameter ("bypassTape")->getValue(), 0.0f);
    // A four-item choice has steps of 1/3, so item 1 normalises to exactly 1/3.
    EXPECT_EQ (processor.valueTreeState.getParameter ("chorus")->getValue(), 1.0f / 3.0f);
}

TEST (ExactRecall, AProgramChangeRewritesEveryValueItSets)
{
    // A new processor for each preset, so no preset starts from the one before.
    for (int index = 0; index < vorlune::kNumFactoryPresets; ++index)
    {
        QelProcessor processor;
        putEveryParameterBetweenSteps (processor);
        const auto before = snapshot (processor);
        HostView host (processor);
        processor.setCurrentProgram (index);

        std::map<std::string, float> expected;
        for (const auto& row : kParameters)
        {
            auto* parameter = processor.valueTreeState.getParameter (idText (row.id));
            const auto id = std::string (row.id);
            // Parameters that reset on a program change expect their default in plain units; the
            // rest keep what they had before.
            expected[id] = vorlune::resetsOnProgramChange (row.id) ? parameter->convertFrom0to1 (parameter->getDefaultValue()) : before.at (id);
        }
        for (const auto& [id, value] : vorlune::factoryPresets[index].values)
            expected[std::string (id)] = processor.valueTreeState.getParameter (idText (id))->getNormalisableRange().snapToLegalValue (value);

        const auto context = "program " + std::to_string (index);
        host.expectAgreement (context);
        for (const auto& row : kParameters)
        {
            const auto id = std::string (row.id);
            // Relative tolerance with a floor of 1: an expected 2500 allows 0.025, and an expected
            // 0.3 allows 1e-5.
            EXPECT_NEAR (plainOf (processor, row.id), expected.at (id), 1.0e-5f * std::max (1.0f, std::abs (expected.at (id)))) << context << ": " << id;
            // The host must hear of a parameter exactly when the program resets it or the preset
            // names it.
            EXPECT_EQ (host.told.contains (parameterIndexOf (row.id)), vorlune::resetsOnProgramChange (row.id)
                       || std::any_of (vorlune::factoryPresets[index].values.begin(), vorlune::factoryPresets[index].values.end(),
                                       [&] (const auto& v) { return v.id == row.id; })) << context << ": " << id;
        }
    }
}

// A host may hear of a program's changes only later and write them back over a state
// restored in between; what a program leaves as it was is therefore not reported.
TEST (ExactRecall, AProgramChangeReportsOnlyWhatItChanges)
{
    QelProcessor processor;
    const auto before = snapshot (processor);
    HostView host (processor);
    // Program 1 from a fresh processor at its defaults.
    processor.setCurrentProgram (1);

    const auto after = snapshot (processor);
    for (int i = 0; i < vorlune::kNumParameters; ++i)
    {
        const auto id = std::string (kParameters[i].id);
        // A notification must come exactly when the plain value changed.
        EXPECT_EQ (host.told.contains (i), ! juce::exactlyEqual (after.at (id), before.at (id))) << id;
    }
    // Output is checked on its own, so this test also requires program 1 to leave it unchanged.
    EXPECT_FALSE (host.told.contains (parameterIndexOf ("output")));
}

// Hosts compare blobs to tell whether a project changed; a reopened one must not look edited.
TEST (ExactRecall, SaveRestoreSaveIsByteIdentical)
{
    // Checks the round trip both through a new instance and back into the source instance itself.
    auto expectStable = [] (QelProcessor& source, const std::string& context)
    {
        const auto first = savedState (source);
        QelProcessor reopened;
        restore (reopened, first);
        EXPECT_EQ (asText (savedState (reopened)), asText (first)) << context << ": fresh instance";
        restore (source, first);
        EXPECT_EQ (asText (savedState (source)), asText (first)) << context << ": same instance";
    };

    for (int index = 0; index < vorlune::kNumFactoryPresets; ++index)
    {
        QelProcessor source;
        source.setCurrentProgram (index);
        expectStable (source, "program " + std::to_string (index));
    }

    // A fixed seed keeps the random states the same on every run.
    std::mt19937 random (31337u);
    std::uniform_real_distribution<float> normalised (0.0f, 1.0f);
    for (int round = 0; round < 200; ++round)
    {
        QelProcessor source;
        for (auto* parameter : source.getParameters())
            parameter->setValueNotifyingHost (round % 5 == 0 ? std::round (normalised (random)) : normalised (random));
        expectStable (source, "random state " + std::to_string (round));
        // Stops at the first failing round so one fault does not print 200 reports.
        if (::testing::Test::HasFailure())
            return;
    }
}

//==============================================================================
// Replays the fuzzer's seed corpus and thousands of blobs mutated from it, with a fixed
// seed, through one processor as a host would; no fuzzer is needed to run this.
class StateReplay : public ::testing::Test
{
protected:
    // Reads every file in the corpus directory, without going into subdirectories; a file that
    // fails to load is skipped.
    std::vector<Bytes> seeds()
    {
        std::vector<Bytes> result;
        for (const auto& entry : juce::RangedDirectoryIterator (juce::File (VORLUNE_STATE_CORPUS), false, "*"))
        {
            juce::MemoryBlock block;
            if (entry.getFile().loadFileAsData (block))
                result.emplace_back (static_cast<const char*> (block.getData()),
                                     static_cast<const char*> (block.getData()) + block.getSize());
        }
        return result;
    }
};

TEST_F (StateReplay, SeedCorpusLeavesEveryParameterLegal)
{
    const auto corpus = seeds();
    // A corpus that is missing or mostly empty fails here instead of passing with nothing tested.
    ASSERT_GE (corpus.size(), 8u);
    QelProcessor processor;
    // One processor for all seeds, so each restore starts from what the previous one left.
    for (size_t i = 0; i < corpus.size(); ++i)
    {
        restore (processor, corpus[i]);
        expectAllLegal (processor, "seed " + std::to_string (i));
    }
}

TEST_F (StateReplay, MutatedBlobsLeaveEveryParameterLegal)
{
    constexpr int kNumBlobs = 4000;
    const std::vector<std::string> tokens {
        "nan", "inf", "-inf", "1e999", "1e39", "-0", "", "0x10", "3.4028236e38", "1e-45", "abc", "<", "</", "/>", ">",
        "\"", "'", "&", "&lt;", "&#60;", "&#x3c;", "&a;", "<!--", "-->", "<![CDATA[", "]]>", "<!DOCTYPE",
        "<PARAM id=\"grain\" value=\"", "<PARAM id=\"bypass\" value=\"", "<PARAM id=\"chorus\" value=\"",
        "<PARAM id=\"tapeBeats\" value=\"", "\"/>", "base64:value=\"AAAA\"", "<Qel>", "</Qel>", "\xc0\xbc", "\xe0",
        "\xff", std::string (1, '\0'),
    };

    auto corpus = seeds();
    QelProcessor source;
    // Adds a current saved state, so the mutations always have a well formed blob to start from.
    corpus.push_back (savedState (source));

    std::mt19937 random (20240611u);
    // Returns 0 for a limit of 0, which avoids taking a remainder by zero on empty blobs.
    auto below = [&] (size_t limit) { return limit == 0 ? size_t { 0 } : static_cast<size_t> (random() % limit); };

    QelProcessor processor;
    for (int n = 0; n < kNumBlobs; ++n)
    {
        auto bytes = corpus[below (corpus.size())];
        // Between one and four mutations per blob.
        const int numMutations = 1 + static_cast<int> (below (4));
        for (int m = 0; m < numMutations; ++m)
        {
            switch (below (6))
            {
                // Overwrites one random byte with a random value.
                case 0:
                    if (! bytes.empty())
                        bytes[below (bytes.size())] = static_cast<char> (random());
                    break;
                case 1:
                {
                    const auto& token = tokens[below (tokens.size())];
                    // Inserts a token at any position, including the very end.
                    bytes.insert (bytes.begin() + static_cast<std::ptrdiff_t> (below (bytes.size() + 1)), token.begin(), token.end());
                    break;
                }
                case 2:
                {
                    const size_t start = below (bytes.size() + 1);
                    // The count is clamped to the bytes after start, so the erase stays in range;
                    // a start equal to the size erases nothing.
                    const size_t count = std::min (bytes.size() - start, below (64));
                    bytes.erase (bytes.begin() + static_cast<std::ptrdiff_t> (start),
                                 bytes.begin() + static_cast<std::ptrdiff_t> (start + count));
                    break;
                }
                case 3:
                    // A random length field, usually far beyond the blob.
                    if (bytes.size() >= 8)
                        putLittleEndian (bytes, 4, static_cast<juce::uint32> (random()));
                    break;
                case 4:
                    if (bytes.size() >= 8)
                        putLittleEndian (bytes, 4, static_cast<juce::uint32> (bytes.size() - 8 - below (std::min<size_t> (bytes.size() - 8, 3) + 1)));
                    break;
                default:
                    // Truncates to a random size, possibly zero.
                    bytes.resize (below (bytes.size() + 1));
                    break;
            }
        }
        restore (processor, bytes);
        expectAllLegal (processor, "blob " + std::to_string (n));
        // expectAllLegal fails with ASSERT, so a fatal failure ends the loop instead of repeating
        // it 4000 times.
        if (HasFatalFailure())
            return;
    }

    // Whatever was restored, the engine still produces finite audio.
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 20; ++block)
    {
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (channel, i, std::sin (static_cast<float> (i) * 0.05f));
        processor.processBlock (buffer, midi);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 512; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (channel, i)));
    }
}
} // namespace
