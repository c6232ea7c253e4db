/*
 * Replaces a file in one step: bytes go to a temporary file in the target's folder, are flushed to
 * disk, and a rename puts the new file in place of the old. AtomicFileWriter opens the temporary,
 * unnamed where the system allows, and write or its Stream fill it. commit then names it and
 * renames it over the target, and the destructor throws away anything left uncommitted. Named
 * temporaries are listed in fixed slots, so a signal handler can unlink them before the process
 * dies. Also moves files without replacing and tells whether two paths are the same file.
 */
#include "AtomicFile.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlune
{
namespace
{
// Named temporaries a signal handler may have to remove; plain storage, so the handler
// needs no allocation or lock.
constexpr size_t kPendingSlots = 8;
struct PendingSlot
{
    std::atomic<bool> used { false };
    char path[PATH_MAX] {};
};
std::array<PendingSlot, kPendingSlots> pendingTemporaries;

// Returns null when the path does not fit a slot or all eight slots are taken. The
// compare-exchange makes sure only one caller can win a given free slot.
PendingSlot* claimPendingSlot (const juce::String& path)
{
    const auto* utf8 = path.toRawUTF8();
    if (std::strlen (utf8) >= PATH_MAX)
        return nullptr;
    for (auto& slot : pendingTemporaries)
    {
        bool expected = false;
        if (slot.used.load() || ! slot.used.compare_exchange_strong (expected, true))
            continue;
        std::strcpy (slot.path, utf8);
        return &slot;
    }
    return nullptr;
}

void releasePendingSlot (const juce::String& path)
{
    for (auto& slot : pendingTemporaries)
        if (slot.used.load() && path == juce::String::fromUTF8 (slot.path))
        {
            slot.path[0] = 0;
            slot.used.store (false);
        }
}

// Unlinks every temporary still listed. It then restores the default action and raises the signal
// again, so the process ends as that signal would have ended it.
void removePendingAndDie (int signalNumber)
{
    for (auto& slot : pendingTemporaries)
        if (slot.used.load() && slot.path[0] != 0)
            ::unlink (slot.path);
    ::signal (signalNumber, SIG_DFL);
    ::raise (signalNumber);
}

juce::String systemError (int errorNumber) { return juce::String (std::strerror (errorNumber)); }

// The path a symbolic link leads to, followed to its end; the path itself when it is no
// link. A dangling link leads to the file it would create.
juce::String resolveLinks (const juce::String& path)
{
    // Follows at most 40 links. A relative target is taken from the link's own folder, so /a/b
    // pointing to c continues at /a/c. When readlink fails, whether because the path is no link or
    // does not exist, the path reached so far is the answer.
    auto current = path;
    constexpr int kMaxLinks = 40;
    for (int i = 0; i < kMaxLinks; ++i)
    {
        std::array<char, PATH_MAX> target {};
        const auto length = ::readlink (current.toRawUTF8(), target.data(), target.size() - 1);
        if (length < 0)
            return current;
        const auto next = juce::String::fromUTF8 (target.data(), static_cast<int> (length));
        current = next.startsWithChar ('/') ? next : juce::File (current).getParentDirectory().getChildFile (next).getFullPathName();
    }
    return current;
}

// A short hidden name beside the target, so a long file name still leaves room for it.
juce::String temporaryNameBeside (const juce::String& target)
{
    // The name is ".vl-" with ten hex digits of a random 64-bit number and ".tmp". It sits in the
    // target's folder so the later rename stays on one file system.
    return juce::File (target).getParentDirectory().getChildFile (".vl-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()).substring (0, 10) + ".tmp").getFullPathName();
}
} // namespace

// Passes each write straight to the writer's file descriptor, so flush has nothing to do. The
// position counts the bytes written and is moved only by a successful seek.
class AtomicFileWriter::Stream : public juce::OutputStream
{
public:
    explicit Stream (AtomicFileWriter& w) : writer (w) {}

    void flush() override {}

    bool setPosition (juce::int64 newPosition) override
    {
        if (! writer.failure.isEmpty() || ::lseek (writer.fd, static_cast<off_t> (newPosition), SEEK_SET) < 0)
            return false;
        position = newPosition;
        return true;
    }

    juce::int64 getPosition() override { return position; }

    bool write (const void* data, size_t numBytes) override
    {
        if (! writer.write (data, numBytes))
            return false;
        position += static_cast<juce::int64> (numBytes);
        return true;
    }

private:
    AtomicFileWriter& writer;
    juce::int64 position = 0;
};

AtomicFileWriter::AtomicFileWriter (const juce::File& target)
{
    // An empty path or a path ending in a folder separator has no file name to write.
    if (target.getFullPathName().isEmpty() || target.getFileName().isEmpty())
    {
        failure = "no file name given";
        return;
    }
    targetPath = resolveLinks (target.getFullPathName());
    const auto path = targetPath.toRawUTF8();

    struct stat info {};
    if (::stat (path, &info) == 0)
    {
        if (S_ISDIR (info.st_mode))
        {
            failure = "is a folder";
            return;
        }
        // A character device is written in place, since it cannot be replaced by a rename, and
        // commit only marks it done.
        if (S_ISCHR (info.st_mode))
        {
            direct = true;
            fd = ::open (path, O_WRONLY | O_CLOEXEC);
            if (fd < 0)
                fail ("cannot be opened", errno);
            return;
        }
        if (! S_ISREG (info.st_mode))
        {
            failure = "is not a regular file";
            return;
        }
        // Root passes access(), so a file nobody may write is refused by its mode as well.
        if (::access (path, W_OK) != 0 || (info.st_mode & 0222) == 0)
        {
            fail ("cannot be written", EACCES);
            return;
        }
        // The permission bits of the file being replaced are copied onto the new file before it
        // takes the old one's place.
        existingMode = info.st_mode & 07777;
        keepMode = true;
    }
    else if (errno != ENOENT)
    {
        fail ("cannot be written", errno);
        return;
    }

    const auto folder = juce::File (targetPath).getParentDirectory().getFullPathName();
    struct stat folderInfo {};
    if (::stat (folder.toRawUTF8(), &folderInfo) != 0 || ! S_ISDIR (folderInfo.st_mode))
    {
        failure = "is in a folder that does not exist";
        return;
    }

   #ifdef O_TMPFILE
    // An O_TMPFILE file has no name until commit links it, and it vanishes by itself if the
    // process dies first.
    fd = ::open (folder.toRawUTF8(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    unnamed = fd >= 0;
   #endif
    if (fd < 0)
    {
        temporaryPath = temporaryNameBeside (targetPath);
        // The slot is claimed before the file is created, so a signal arriving at any moment after
        // creation still finds the path to remove.
        if (claimPendingSlot (temporaryPath) == nullptr)
        {
            failure = "has too many files being written at once";
            return;
        }
        fd = ::open (temporaryPath.toRawUTF8(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        if (fd < 0)
        {
            const int error = errno;
            releasePendingSlot (temporaryPath);
            temporaryPath.clear();
            fail ("cannot be written", error);
            return;
        }
    }
    if (keepMode)
        ::fchmod (fd, static_cast<mode_t> (existingMode));
}

AtomicFileWriter::~AtomicFileWriter()
{
    // An uncommitted file is closed and, if it has a name, unlinked. A committed one only needs
    // its descriptor closed.
    if (! committed)
        discard();
    else if (fd >= 0)
        ::close (fd);
}

void AtomicFileWriter::fail (const juce::String& what, int errorNumber)
{
    // Only the first failure is kept; later calls leave its message as it is.
    if (failure.isEmpty())
        failure = what + ": " + systemError (errorNumber);
}

void AtomicFileWriter::discard() noexcept
{
    if (fd >= 0)
        ::close (fd);
    fd = -1;
    if (temporaryPath.isNotEmpty())
    {
        ::unlink (temporaryPath.toRawUTF8());
        releasePendingSlot (temporaryPath);
        temporaryPath.clear();
    }
}

bool AtomicFileWriter::write (const void* data, size_t numBytes)
{
    if (failure.isNotEmpty() || fd < 0)
        return false;
    const auto* bytes = static_cast<const char*> (data);
    while (numBytes > 0)
    {
        const auto written = ::write (fd, bytes, numBytes);
        // An interrupted write is retried. A write that reports zero bytes is treated as a full
        // disk (ENOSPC), so the loop cannot spin forever.
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
        {
            fail ("writing failed", written < 0 ? errno : ENOSPC);
            return false;
        }
        bytes += written;
        numBytes -= static_cast<size_t> (written);
    }
    return true;
}

std::unique_ptr<juce::OutputStream> AtomicFileWriter::createStream()
{
    if (failure.isNotEmpty())
        return nullptr;
    return std::make_unique<Stream> (*this);
}

bool AtomicFileWriter::commit()
{
    // commit succeeds at most once, and never after any failure.
    if (failure.isNotEmpty() || fd < 0 || committed)
        return false;
    if (direct)
    {
        committed = true;
        return true;
    }
    // A full disk may only show when the data reach it.
    if (::fsync (fd) != 0)
    {
        fail ("writing failed", errno);
        return false;
    }

    const auto target = targetPath.toRawUTF8();
    if (unnamed)
    {
        // The open descriptor's /proc entry lets linkat give the unnamed file a name.
        const auto procPath = "/proc/self/fd/" + juce::String (fd);
        // A name of its own first, then the rename: linkat cannot replace a file.
        temporaryPath = temporaryNameBeside (targetPath);
        if (claimPendingSlot (temporaryPath) == nullptr
            || ::linkat (AT_FDCWD, procPath.toRawUTF8(), AT_FDCWD, temporaryPath.toRawUTF8(), AT_SYMLINK_FOLLOW) != 0)
        {
            const int error = errno;
            releasePendingSlot (temporaryPath);
            temporaryPath.clear();
            fail ("cannot be written", error);
            return false;
        }
    }

    // The target may have turned into something else while it was being written.
    struct stat info {};
    // If this check fails, the temporary stays listed and is unlinked by the destructor, because
    // committed is still false.
    if (::lstat (target, &info) == 0 && ! S_ISREG (info.st_mode))
    {
        failure = "is not a regular file";
        return false;
    }
    if (::rename (temporaryPath.toRawUTF8(), target) != 0)
    {
        fail ("cannot be written", errno);
        return false;
    }
    // The temporary's name now belongs to the target, so its slot must not unlink it.
    releasePendingSlot (temporaryPath);
    temporaryPath.clear();
    committed = true;

    // The new name reaches the disk with its folder.
    const auto folder = juce::File (targetPath).getParentDirectory().getFullPathName();
    // A failure to sync the folder is not reported, because the rename has already happened.
    if (const int folderFd = ::open (folder.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folderFd >= 0)
    {
        ::fsync (folderFd);
        ::close (folderFd);
    }
    return true;
}

juce::String writeFileAtomically (const juce::File& target, const void* data, size_t numBytes)
{
    AtomicFileWriter writer (target);
    // commit runs only once every byte has been written. The caller sees any failure only through
    // the returned error text.
    if (writer.write (data, numBytes))
        writer.commit();
    return writer.error();
}

int moveWithoutReplacing (const juce::File& from, const juce::File& to)
{
    const auto* fromPath = from.getFullPathName().toRawUTF8();
    const auto* toPath = to.getFullPathName().toRawUTF8();
    // RENAME_NOREPLACE makes the move fail with EEXIST rather than overwrite an existing
    // destination.
    if (::renameat2 (AT_FDCWD, fromPath, AT_FDCWD, toPath, RENAME_NOREPLACE) == 0)
        return 0;
    // File systems without that rename take a hard link, which never replaces either.
    if (errno != EINVAL || ::link (fromPath, toPath) != 0)
        return errno;
    ::unlink (fromPath);
    // After the link, the file is reachable under both names, and unlinking the old name completes
    // the move. The result of that unlink is not checked.
    return 0;
}

bool isSameFile (const juce::File& a, const juce::File& b)
{
    struct stat first {}, second {};
    // Same device and inode means the same file even through links. If either path cannot be
    // stat'ed, the answer is false.
    return ::stat (a.getFullPathName().toRawUTF8(), &first) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &second) == 0
           && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

void removePendingTemporariesOnSignals()
{
    // Covers both termination requests and crash signals, so a temporary is cleaned up whichever
    // way the process ends.
    for (const int signalNumber : { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGABRT, SIGILL })
        std::signal (signalNumber, removePendingAndDie);
}
} // namespace vorlune
