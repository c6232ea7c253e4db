// The guarded XML reader against the inputs that crash, hang or exhaust the framework's own
// reader (the XML fuzzer's seeds), and the plug-in's restore path against the same inputs.

#include "files/GuardedXml.h"
#include "PluginProcessor.h"
#include "SavedState.h"
#include "../Watchdog.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
struct CorpusCase
{
    const char* file;
    const char* refusal; // a fragment of the reason, or nullptr when the text parses
};

const CorpusCase kCorpus[] {
    { "deep-nesting.xml", "is nested too deeply" },
    { "processing-instruction-then-text.xml", "holds a processing instruction" },
    { "processing-instruction-in-root.xml", "holds a processing instruction" },
    { "instruction-inside-a-tag.xml", "is not XML" },
    { "doctype-entities.xml", "holds a document type declaration" },
    { "external-entity.xml", "holds a document type declaration" },
    { "huge.xml", "is larger than 1 MB" },
    { "many-elements.xml", "holds too many elements" },
    { "unclosed.xml", "is not XML" },
    { "character-references.xml", "holds a reference that is not allowed" },
    { "cdata-and-comments.xml", nullptr },
    { "settings.xml", nullptr },
    { "state.xml", nullptr },
};

juce::File corpusFile (const char* name) { return juce::File (VORLUNE_XML_CORPUS).getChildFile (name); }

// The framework's binary layout around a text, as a host would hand it back.
juce::MemoryBlock stateBlob (const juce::MemoryBlock& text)
{
    juce::MemoryOutputStream blob;
    blob.writeInt (0x21324356);
    blob.writeInt (static_cast<int> (text.getSize()) + 1);
    blob.write (text.getData(), text.getSize());
    blob.writeByte (0);
    return blob.getMemoryBlock();
}

std::vector<float> parameterValues (QelProcessor& processor)
{
    std::vector<float> values;
    for (auto* parameter : processor.getParameters())
        values.push_back (parameter->getValue());
    return values;
}
} // namespace

TEST (GuardedXml, RefusesEveryHostileSeedAndReadsTheRest)
{
    vorlune::test::Watchdog watchdog;
    // Every seed is in the table, so a seed added to the corpus is not left untested.
    EXPECT_EQ (juce::File (VORLUNE_XML_CORPUS).getNumberOfChildFiles (juce::File::findFiles), static_cast<int> (std::size (kCorpus)));
    for (const auto& c : kCorpus)
    {
        SCOPED_TRACE (c.file);
        watchdog.now (c.file);
        const auto read = vorlune::readGuardedXmlFile (corpusFile (c.file), {});
        if (c.refusal == nullptr)
        {
            EXPECT_NE (read.xml, nullptr) << read.error;
            EXPECT_TRUE (read.error.isEmpty());
        }
        else
        {
            EXPECT_EQ (read.xml, nullptr);
            EXPECT_TRUE (read.error.contains (c.refusal)) << read.error;
        }
    }
}

TEST (GuardedXml, RestoreLeavesTheParametersAloneForEveryRefusedSeed)
{
    vorlune::test::Watchdog watchdog;
    for (const auto& c : kCorpus)
    {
        if (c.refusal == nullptr)
            continue;
        SCOPED_TRACE (c.file);
        watchdog.now (c.file);
        juce::MemoryBlock text;
        ASSERT_TRUE (corpusFile (c.file).loadFileAsData (text));
        QelProcessor processor;
        const auto before = parameterValues (processor);
        const auto blob = stateBlob (text);
        processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
        EXPECT_EQ (parameterValues (processor), before);
    }
}

// The size limit holds for a state that is ours in every other way: one byte past it, a
// real state padded with spaces restores nothing; at the limit it restores.
TEST (GuardedXml, ARealStatePaddedPastTheSizeLimitRestoresNothing)
{
    constexpr size_t kStateLimitBytes = 1 << 20;
    QelProcessor edited;
    edited.setCurrentProgram (22);
    QelProcessor untouched;
    ASSERT_NE (parameterValues (edited), parameterValues (untouched));
    juce::MemoryBlock saved;
    edited.getStateInformation (saved);
    const auto text = vorlune::parseStateBlob (saved.getData(), static_cast<int> (saved.getSize()))->toString();
    const auto rootEnd = text.lastIndexOf ("</Qel>");
    ASSERT_GT (rootEnd, 0);

    for (const auto& [textBytes, restores] : { std::pair { kStateLimitBytes, true }, std::pair { kStateLimitBytes + 1, false } })
    {
        SCOPED_TRACE (juce::String (textBytes) + " bytes");
        const auto padding = textBytes - static_cast<size_t> (text.getNumBytesAsUTF8());
        const auto padded = text.substring (0, rootEnd) + juce::String::repeatedString (" ", static_cast<int> (padding)) + text.substring (rootEnd);
        ASSERT_EQ (padded.getNumBytesAsUTF8(), textBytes);
        const auto blob = stateBlob (juce::MemoryBlock (padded.toRawUTF8(), padded.getNumBytesAsUTF8()));

        QelProcessor processor;
        const auto before = parameterValues (processor);
        processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
        EXPECT_EQ (parameterValues (processor), restores ? parameterValues (edited) : before);
    }
}

// Special files are refused by what they are, without being opened: opening a FIFO with no
// writer would block, and a device may never end.
TEST (GuardedXml, RefusesFoldersAndFifosWithoutOpeningThem)
{
    const auto folder = juce::File::createTempFile ("guarded-xml");
    ASSERT_TRUE (folder.createDirectory());
    const auto fifo = folder.getChildFile ("settings");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    const std::pair<juce::File, const char*> cases[] {
        { folder, "is a folder" },
        { fifo, "is not a regular file" },
        { folder.getChildFile ("none"), "does not exist" },
    };
    for (const auto& [file, refusal] : cases)
    {
        const auto read = vorlune::readGuardedXmlFile (file, {});
        EXPECT_EQ (read.xml, nullptr);
        EXPECT_TRUE (read.error.contains (refusal)) << read.error;
    }
    folder.deleteRecursively();
}
