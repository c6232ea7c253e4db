// The atomic writer that every file the plug-in and its tools write goes through: whole
// or nothing, never over anything but a regular file, modes and links kept.

#include "files/AtomicFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
// Each test gets a fresh, empty folder under the temp directory and removes it afterwards, so
// entries() counts only what the test and the writer left.
class AtomicFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("atomic");
        ASSERT_TRUE (folder.createDirectory());
    }
    void TearDown() override { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    // Writes the text as UTF-8 in one call and returns the writer's error message, which is empty
    // on success.
    static juce::String write (const juce::File& target, const juce::String& text)
    {
        return vorlune::writeFileAtomically (target, text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    static unsigned mode (const juce::File& target)
    {
        struct stat info {};
        ::lstat (target.getFullPathName().toRawUTF8(), &info);
        // lstat reads a link's own mode, not its target's. The mask keeps the permission, setuid,
        // setgid and sticky bits.
        return info.st_mode & 07777;
    }

    // Everything in the folder, hidden files included: a writer leaves nothing beside.
    int entries() const { return folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*")
                                 + folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, ".*"); }

    juce::File folder;
};

TEST_F (AtomicFileTest, ReplacesWholeAndKeepsTheModeAndTheLink)
{
    const auto target = file ("out.txt");
    EXPECT_EQ (write (target, "first"), "");
    // A mode other than the default, so the second write must carry it over to the replacement.
    ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), 0640), 0);
    EXPECT_EQ (write (target, "second"), "");
    EXPECT_EQ (target.loadFileAsString(), "second");
    EXPECT_EQ (mode (target), 0640u);

    const auto link = file ("link.txt");
    ASSERT_EQ (::symlink ("out.txt", link.getFullPathName().toRawUTF8()), 0);
    // Writing through the link replaces out.txt and leaves link.txt as a link to it.
    EXPECT_EQ (write (link, "through"), "");
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_EQ (target.loadFileAsString(), "through");
    EXPECT_TRUE (vorlune::isSameFile (link, target));
    EXPECT_FALSE (vorlune::isSameFile (target, file ("absent")));
    // Only out.txt and link.txt remain, so neither write left a temporary behind.
    EXPECT_EQ (entries(), 2);
}

TEST_F (AtomicFileTest, RefusesWhatItMustNotReplace)
{
    const auto readOnly = file ("kept.txt");
    ASSERT_EQ (write (readOnly, "kept"), "");
    ASSERT_EQ (::chmod (readOnly.getFullPathName().toRawUTF8(), 0444), 0);
    const auto fifo = file ("pipe");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0644), 0);

    const struct
    {
        juce::File target;
        const char* refusal;
    } cases[] {
        { readOnly, "Permission denied" },
        { folder, "is a folder" },
        { fifo, "is not a regular file" },
        { file ("missing/out.txt"), "is in a folder that does not exist" },
        { juce::File ("/dev/full"), "No space left" },
    };
    // Each target must come back with an error containing its refusal text.
    for (const auto& c : cases)
        EXPECT_TRUE (write (c.target, "new").contains (c.refusal)) << c.target.getFullPathName();

    EXPECT_EQ (readOnly.loadFileAsString(), "kept");
    EXPECT_EQ (mode (readOnly), 0444u);
    EXPECT_EQ (entries(), 2);
    // A character device is written, not replaced.
    EXPECT_EQ (write (juce::File ("/dev/null"), "gone"), "");
}

// The target is looked at again when the file takes its name: a FIFO or a socket put in
// its place while the file was written is left where it is.
TEST_F (AtomicFileTest, ACommitRefusesATargetThatTurnedIntoSomethingElse)
{
    const auto makeFifo = [] (const char* path) { return ::mkfifo (path, 0644) == 0; };
    // Binding a Unix socket creates a socket node at path, and the node stays after the descriptor
    // is closed. The zeroed address keeps sun_path terminated, because at most its size minus one
    // bytes are copied into it.
    const auto makeSocket = [] (const char* path)
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy (address.sun_path, path, sizeof (address.sun_path) - 1);
        const int fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
        const bool bound = fd >= 0 && ::bind (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;
        if (fd >= 0)
            ::close (fd);
        return bound;
    };
    const struct
    {
        const char* name;
        bool existedAtOpen;
        // The lambdas capture nothing, so they convert to this plain function pointer.
        bool (*makeNode) (const char*);
        mode_t kind;
    } cases[] {
        { "fifo-over-file", true, makeFifo, S_IFIFO },
        { "fifo-where-nothing-was", false, makeFifo, S_IFIFO },
        { "socket-over-file", true, makeSocket, S_IFSOCK },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto target = file (c.name);
        const auto path = target.getFullPathName().toRawUTF8();
        if (c.existedAtOpen)
        {
            ASSERT_EQ (write (target, "old"), "");
        }
        {
            vorlune::AtomicFileWriter writer (target);
            ASSERT_EQ (writer.error(), "");
            ASSERT_TRUE (writer.write ("new", 3));
            ::unlink (path);
            ASSERT_TRUE (c.makeNode (path));
            EXPECT_FALSE (writer.commit());
            EXPECT_TRUE (writer.error().contains ("is not a regular file")) << writer.error();
        }
        struct stat info {};
        ASSERT_EQ (::lstat (path, &info), 0);
        // The path still names the node the case put there, so commit left it alone.
        EXPECT_EQ (info.st_mode & S_IFMT, c.kind);
        ::unlink (path);
        // Once that node is removed the folder is empty, so the failed commit also removed its
        // temporary.
        EXPECT_EQ (entries(), 0);
    }
}

TEST_F (AtomicFileTest, AWriterNotCommittedLeavesNothingAndTheOldFileWhole)
{
    const auto target = file ("preset.vorlune");
    ASSERT_EQ (write (target, "old"), "");
    {
        vorlune::AtomicFileWriter writer (target);
        ASSERT_TRUE (writer.write ("half", 4));
    }
    {
        vorlune::AtomicFileWriter writer (file ("never.txt"));
        ASSERT_TRUE (writer.write ("half", 4));
    }
    EXPECT_EQ (target.loadFileAsString(), "old");
    // Only preset.vorlune remains: never.txt was not created and both temporaries are gone.
    EXPECT_EQ (entries(), 1);
}

TEST_F (AtomicFileTest, ALongLegalNameLeavesRoomForTheTemporary)
{
    // A 250-byte name is within the usual 255-byte limit, but a temporary name longer than the
    // target's could exceed it. Both writes succeed only if the temporary's name still fits.
    const auto target = file (juce::String::repeatedString ("n", 250));
    EXPECT_EQ (write (target, "x"), "");
    EXPECT_EQ (write (target, "y"), "");
    EXPECT_EQ (target.loadFileAsString(), "y");
}

TEST_F (AtomicFileTest, TheStreamSeeksBackForAHeader)
{
    const auto target = file ("seek.bin");
    vorlune::AtomicFileWriter writer (target);
    {
        auto stream = writer.createStream();
        ASSERT_NE (stream, nullptr);
        // Four placeholder bytes are written and then overwritten after seeking back to 0, so the
        // file must hold head followed by body.
        stream->write ("xxxx", 4);
        stream->write ("body", 4);
        ASSERT_TRUE (stream->setPosition (0));
        stream->write ("head", 4);
    }
    ASSERT_TRUE (writer.commit());
    juce::MemoryBlock bytes;
    ASSERT_TRUE (target.loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), "headbody");
}
} // namespace
