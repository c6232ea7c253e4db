// User preset files: names, listing, the file format, refusal of unusable files, and
// saves that a kill or a second writer cannot leave half done.

#include "Parameters.h"
#include "PluginProcessor.h"
#include "session/PresetLibrary.h"
#include "session/SoundSlots.h"

#include <gtest/gtest.h>

#include <csignal>
#include <mutex>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
using vorlune::kParameters;
using vorlune::ParameterValues;
using vorlune::PresetLibrary;

// A string_view need not end in a null, so the length is passed explicitly.
juce::String idText (std::string_view id) { return juce::String (id.data(), id.size()); }

// The temporary file only supplies a unique path; the folder appears only when something writes
// into it. The members are declared in the order they need, so the library is built after the
// folder is known. TearDown removes everything written under the folder.
struct PresetFolderTest : ::testing::Test
{
    juce::TemporaryFile scratch;
    juce::File folder = scratch.getFile();
    PresetLibrary library { folder };

    void TearDown() override { folder.deleteRecursively(); }

    // Creates parent folders first, so category paths such as "Pads/Airy.vorlune" can be written
    // straight away.
    juce::File write (const juce::String& relativePath, const juce::String& text)
    {
        auto file = folder.getChildFile (relativePath);
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text);
        return file;
    }
};

// Every sound parameter at a legal value away from its default, different for each seed.
ParameterValues randomSound (QelProcessor& processor, juce::int64 seed)
{
    // The same seed always yields the same values. Parameters that are not sound parameters keep
    // the processor's current values.
    juce::Random random (seed);
    auto values = processor.session.currentValues();
    for (size_t i = 0; i < values.size(); ++i)
    {
        if (! vorlune::isSoundParameter (kParameters[i].id))
            continue;
        auto& parameter = *processor.valueTreeState.getParameter (idText (kParameters[i].id));
        // A random normalised value is mapped into the parameter's range and then snapped, so
        // stepped and choice parameters land on allowed values.
        values[i] = parameter.getNormalisableRange().snapToLegalValue (parameter.convertFrom0to1 (random.nextFloat()));
    }
    return values;
}

void setAll (QelProcessor& processor, const ParameterValues& values)
{
    // Sets every parameter, not just the sound ones, through setPlainValueExactly.
    for (size_t i = 0; i < values.size(); ++i)
        vorlune::setPlainValueExactly (*processor.valueTreeState.getParameter (idText (kParameters[i].id)), values[i]);
}

// For example, depth 2 gives "<a><a></a></a>".
std::string nested (int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    return text;
}

std::string preset (const std::string& children, const std::string& root = "Qel")
{
    // Wraps the children in an XML declaration and a root element, which is "Qel" unless another
    // root is given.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + ">" + children + "</" + root + ">";
}
} // namespace

TEST (PresetNames, OnlyNamesThatAreFileNamesEverywhere)
{
    // 100 characters is the longest accepted name; the 101-character case must be refused.
    const juce::String longest = juce::String::repeatedString ("a", 100);
    const std::pair<juce::String, bool> cases[] {
        { "My Pad", true },
        { juce::String::fromUTF8 ("Caf\xc3\xa9 \xe2\x98\x81 Nuage"), true },
        { "Pad (2) & more, 50%", true },
        { "a.b", true },
        { longest, true },
        { longest + "a", false },
        { "", false },
        { " Pad", false },
        { "Pad ", false },
        { "Pads/Soft", false },
        { "Pads\\Soft", false },
        { "..", false },
        { "a..b", false },
        { ".hidden", false },
        { "Pad.", false },
        { "Tab\there", false },
        { juce::String ("Line\nbreak"), false },
        { juce::String::charToString (0x85) + "x", false },
        { "What?", false },
        { "a:b", false },
        { "a*b", false },
        { "a<b>", false },
        { "a|b", false },
        { "a\"b", false },
        { "CON", false },
        { "nul", false },
        { "Com1", false },
        { "lpt9.txt", false },
        { "Console", true },
        { "COM10", true },
    };
    for (const auto& [name, allowed] : cases)
        EXPECT_EQ (vorlune::presetNameProblem (name).isEmpty(), allowed) << name;
}

TEST_F (PresetFolderTest, EverySoundParameterComesBackExactly)
{
    QelProcessor saving, loading;
    // Two processors share the folder, so the loaded values can only have come from the file and
    // not from the saving processor's state.
    saving.session.library().setFolder (folder);
    loading.session.library().setFolder (folder);

    for (juce::int64 seed = 1; seed <= 20; ++seed)
    {
        const auto values = randomSound (saving, seed);
        setAll (saving, values);
        ASSERT_TRUE (saving.session.savePreset ("Round Trip").isEmpty());
        ASSERT_TRUE (loading.session.loadPreset ({ "Round Trip", library.fileFor ("Round Trip") }).isEmpty());

        const auto loaded = loading.session.currentValues();
        for (size_t i = 0; i < values.size(); ++i)
        {
            if (vorlune::isSoundParameter (kParameters[i].id))
            {
                // Only sound parameters are compared, with exact equality, so any rounding in the
                // file's number text would fail here.
                EXPECT_TRUE (juce::exactlyEqual (loaded[i], values[i])) << kParameters[i].id << " seed " << seed;
            }
        }
    }
}

TEST_F (PresetFolderTest, AFileHoldsTheSoundOnlyAsTheStateWritesIt)
{
    QelProcessor processor;
    const auto text = PresetLibrary::encode (processor.session.currentValues()).toString();
    EXPECT_TRUE (text.startsWith ("<?xml"));
    // Player-only parameters such as "bypass" are absent while "bypassCrush" is present, so
    // entries are matched by their whole ID and not by a shared prefix.
    EXPECT_TRUE (text.contains ("<Qel>"));
    EXPECT_TRUE (text.contains ("<PARAM id=\"smear\" value=\"0.6")) << text;
    EXPECT_TRUE (text.contains ("id=\"bypassCrush\""));
    for (const auto* playerOnly : { "\"motion\"", "\"bypass\"", "\"tapeStop\"" })
        EXPECT_FALSE (text.contains (playerOnly)) << playerOnly;
}

TEST_F (PresetFolderTest, UnusableFilesAreRefusedWithOneLineAndChangeNothing)
{
    // Every case overwrites the same Bad.vorlune. A file that names only player-only parameters
    // counts as unusable, and so does one that names a parameter twice.
    const std::pair<const char*, std::string> cases[] {
        { "truncated", preset ("<PARAM id=\"smear\" value=\"0.2\"/>").substr (0, 60) },
        { "not xml", "smear = 0.2" },
        { "empty", "" },
        { "wrong root", preset ("<PARAM id=\"smear\" value=\"0.2\"/>", "Other") },
        { "not a number", preset ("<PARAM id=\"smear\" value=\"NaN\"/>") },
        { "infinite", preset ("<PARAM id=\"smear\" value=\"inf\"/>") },
        { "out of range", preset ("<PARAM id=\"grain\" value=\"501\"/>") },
        { "below range", preset ("<PARAM id=\"smear\" value=\"-0.01\"/>") },
        { "no such choice", preset ("<PARAM id=\"harmony\" value=\"4\"/>") },
        { "between choices", preset ("<PARAM id=\"chorus\" value=\"1.5\"/>") },
        { "twice", preset ("<PARAM id=\"smear\" value=\"0.2\"/><PARAM id=\"smear\" value=\"0.3\"/>") },
        { "nothing usable", preset ("<PARAM id=\"motion\" value=\"0.2\"/>") },
        { "entity", "<!DOCTYPE Qel [<!ENTITY a \"0.2\">]>" + preset ("<PARAM id=\"smear\" value=\"&a;\"/>") },
        { "deeply nested", preset (nested (500)) },
        { "huge", preset (std::string (2'000'000, ' ') + "<PARAM id=\"smear\" value=\"0.2\"/>") },
    };

    QelProcessor processor;
    processor.session.library().setFolder (folder);
    const auto before = processor.session.currentValues();
    const auto originBefore = processor.session.origin();

    for (const auto& [what, text] : cases)
    {
        // Labels every failure inside the loop with the name of the case.
        SCOPED_TRACE (what);
        const auto file = write ("Bad.vorlune", text);
        juce::String error;
        EXPECT_FALSE (PresetLibrary::read (file, error));
        // The error must be a single line that begins with the file's name.
        EXPECT_TRUE (error.startsWith ("Bad.vorlune ")) << error;
        EXPECT_FALSE (error.containsAnyOf ("\r\n"));

        // loadPreset must return that same error and leave the values, the origin and the undo
        // history untouched.
        EXPECT_EQ (processor.session.loadPreset ({ "Bad", file }), error);
        EXPECT_EQ (processor.session.currentValues(), before);
        EXPECT_EQ (processor.session.origin(), originBefore);
        EXPECT_TRUE (processor.session.undoName().isEmpty());
    }

    juce::String error;
    // A folder and a missing file are refused as well, each with a non-empty error.
    EXPECT_FALSE (PresetLibrary::read (folder, error)) << "a folder";
    EXPECT_FALSE (PresetLibrary::read (folder.getChildFile ("missing.vorlune"), error));
    EXPECT_TRUE (error.isNotEmpty());
}

TEST_F (PresetFolderTest, ParametersOfALaterVersionArePassedOver)
{
    // An unknown parameter and an unknown element are skipped, leaving smear as the only value
    // read. Only a file with no known sound parameter at all is refused.
    const auto file = write ("Later.vorlune", preset ("<PARAM id=\"smear\" value=\"0.25\"/><PARAM id=\"sparkle\" value=\"9\"/><EXTRA/>"));
    juce::String error;
    const auto values = PresetLibrary::read (file, error);
    ASSERT_TRUE (values) << error;
    ASSERT_EQ (values->size(), 1u);
    EXPECT_EQ (values->begin()->first, vorlune::parameterIndex ("smear"));
    EXPECT_FLOAT_EQ (values->begin()->second, 0.25f);
}

TEST_F (PresetFolderTest, ListsCategoriesFirstAndIgnoresCase)
{
    // Hidden files, files without the .vorlune extension, and invalid names such as "Bad:name"
    // must not be listed.
    for (const auto* path : { "beta.vorlune", "Alpha.vorlune", "Pads/zed.vorlune", "Pads/Airy.vorlune", "keys/Soft/Deep.vorlune",
                              ".hidden.vorlune", "notes.txt", "Bad:name.vorlune" })
        write (path, preset ("<PARAM id=\"smear\" value=\"0.2\"/>"));

    juce::StringArray paths;
    for (const auto& entry : library.list())
        paths.add (entry.path);
    // Paths in subfolders come first, and within each level the sorting ignores case, so "keys"
    // comes before "Pads" and "Alpha" before "beta". Paths use '/' and leave out the extension.
    EXPECT_EQ (paths.joinIntoString ("|"), "keys/Soft/Deep|Pads/Airy|Pads/zed|Alpha|beta");
}

TEST_F (PresetFolderTest, SavesRenamesAndDeletes)
{
    // Save creates this nested folder, which does not exist yet; an empty result means success
    // here and in the calls below.
    PresetLibrary fresh { folder.getChildFile ("not/yet/there") };
    const ParameterValues values {};
    EXPECT_TRUE (fresh.save ("First", values).isEmpty()) << "a missing folder is created";
    EXPECT_TRUE (fresh.exists ("First"));

    juce::String newPath;
    EXPECT_TRUE (fresh.rename ("First", "Second", newPath).isEmpty());
    EXPECT_EQ (newPath, "Second");
    EXPECT_FALSE (fresh.exists ("First"));
    EXPECT_TRUE (fresh.exists ("Second"));

    fresh.save ("Third", values);
    // Renaming onto an existing preset or to an invalid name returns an error. A second remove of
    // the same preset returns an error because the file is gone.
    EXPECT_TRUE (fresh.rename ("Second", "Third", newPath).isNotEmpty()) << "never over another preset";
    EXPECT_TRUE (fresh.rename ("Second", "Bad/Name", newPath).isNotEmpty());
    EXPECT_TRUE (fresh.remove ("Second").isEmpty());
    EXPECT_FALSE (fresh.exists ("Second"));
    EXPECT_TRUE (fresh.remove ("Second").isNotEmpty());
}

TEST_F (PresetFolderTest, AnUnwritableFolderIsReported)
{
    folder.createDirectory();
    const auto blocker = write ("file-not-folder", "x");
    // A plain file sits where the library's parent folder should be, so creating the folder fails.
    PresetLibrary blocked { blocker.getChildFile ("Presets") };
    const auto error = blocked.save ("Pad", {});
    EXPECT_TRUE (error.startsWith ("cannot create")) << error;

    folder.getChildFile ("locked").createDirectory();
    folder.getChildFile ("locked").setReadOnly (true);
    // Root ignores the read-only flag, so that check runs only for other users.
    if (geteuid() != 0)
    {
        EXPECT_TRUE (PresetLibrary (folder.getChildFile ("locked")).save ("Pad", {}).startsWith ("cannot save"));
    }
    // Clearing the read-only flag lets TearDown delete the folder.
    folder.getChildFile ("locked").setReadOnly (false);
}

// A save killed at any moment leaves the earlier preset whole, never half of the new one.
TEST_F (PresetFolderTest, AKilledSaveLeavesTheOldPresetWhole)
{
    QelProcessor processor;
    const auto first = randomSound (processor, 1), second = randomSound (processor, 2);
    ASSERT_TRUE (library.save ("Pad", first).isEmpty());
    const std::set<juce::String> wholeFiles { PresetLibrary::encode (first).toString(), PresetLibrary::encode (second).toString() };

    for (int round = 0; round < 12; ++round)
    {
        // The forked child saves the two sounds in turn without end and stops only when it is
        // killed.
        const auto child = fork();
        ASSERT_GE (child, 0);
        if (child == 0)
        {
            for (int i = 0;; ++i)
                library.save ("Pad", i % 2 == 0 ? second : first);
        }
        // The delay grows by 7 milliseconds each round, from 5 to 82, so the kills land at
        // different moments inside a save.
        std::this_thread::sleep_for (std::chrono::milliseconds (5 + 7 * round));
        kill (child, SIGKILL);
        waitpid (child, nullptr, 0);

        const auto text = library.fileFor ("Pad").loadFileAsString();
        // The file must always equal one of the two whole encodings and must also read back
        // without error.
        EXPECT_TRUE (wholeFiles.count (text) == 1) << "round " << round << ": " << text.length() << " bytes";
        juce::String error;
        EXPECT_TRUE (PresetLibrary::read (library.fileFor ("Pad"), error)) << error;
    }
    // After every kill, the listing must still show only the one preset.
    EXPECT_EQ (library.list().size(), 1u);
}

TEST_F (PresetFolderTest, TwoInstancesSavingOneNameLeaveOneWholeFile)
{
    QelProcessor one, two;
    one.session.library().setFolder (folder);
    two.session.library().setFolder (folder);
    const auto oneValues = randomSound (one, 3), twoValues = randomSound (two, 4);
    setAll (one, oneValues);
    setAll (two, twoValues);
    const std::set<juce::String> wholeFiles { PresetLibrary::encode (one.session.currentValues()).toString(),
                                              PresetLibrary::encode (two.session.currentValues()).toString() };

    // failed can be set from either thread; the mutex guards firstError, which keeps only the
    // first error message.
    std::atomic<bool> failed { false };
    juce::String firstError;
    std::mutex errorLock;
    auto saveMany = [&] (QelProcessor& processor) {
        for (int i = 0; i < 150; ++i)
            if (const auto error = processor.session.savePreset ("Shared"); error.isNotEmpty())
            {
                const std::scoped_lock locked (errorLock);
                firstError = firstError.isEmpty() ? error : firstError;
                failed = true;
            }
    };
    std::thread first (saveMany, std::ref (one)), second (saveMany, std::ref (two));
    // While both threads save, the main thread reads the file repeatedly, and every read must be
    // one of the two whole files.
    for (int i = 0; i < 300; ++i)
    {
        // The file may not exist yet before the first save finishes, so it is read only once it
        // does.
        if (const auto file = library.fileFor ("Shared"); file.existsAsFile())
        {
            EXPECT_EQ (wholeFiles.count (file.loadFileAsString()), 1u);
        }
    }
    first.join();
    second.join();

    EXPECT_FALSE (failed) << firstError;
    EXPECT_EQ (wholeFiles.count (library.fileFor ("Shared").loadFileAsString()), 1u);
    // After both threads finish, the folder must hold exactly one entry that is not hidden.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 1);
}
