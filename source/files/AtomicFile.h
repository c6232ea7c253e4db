#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace vorlune
{
// Writes a file so that it appears whole or not at all: the bytes go to an unnamed
// temporary file in the target's folder (a short hidden name where the file system has
// no unnamed files), are flushed to the disk, and only then take the target's name. A
// writer that is destroyed before `commit` leaves nothing behind.
//
// The target must be absent or a regular file the user may write; its mode is kept. A
// symbolic link is written through and stays a link. A character device (/dev/null) is
// written directly, since it cannot be replaced. A folder, a FIFO, a socket, a block
// device or a read-only file is refused. (A juce::File drops a trailing '/', so a caller
// that takes paths as text refuses "name/" itself.)
class AtomicFileWriter
{
public:
    explicit AtomicFileWriter (const juce::File& target);
    ~AtomicFileWriter();

    // Why the target cannot be written, or why a write failed; empty while all is well.
    const juce::String& error() const noexcept { return failure; }

    bool write (const void* data, size_t numBytes);

    // A stream into the file for the framework's writers (which take ownership of it);
    // its failures show in `error`. Seeking is supported. Null once an error is set.
    std::unique_ptr<juce::OutputStream> createStream();

    // Flushes and gives the file its name. Returns false, with `error` set, on failure.
    bool commit();

private:
    class Stream;
    void fail (const juce::String& what, int errorNumber);
    void discard() noexcept;

    juce::String targetPath, temporaryPath, failure;
    int fd = -1;
    bool direct = false, unnamed = false, committed = false;
    unsigned existingMode = 0;
    bool keepMode = false;

    JUCE_DECLARE_NON_COPYABLE (AtomicFileWriter)
};

// Writes a whole file atomically as above; returns the error, empty on success.
juce::String writeFileAtomically (const juce::File& target, const void* data, size_t numBytes);

// Gives `from` the name `to` only while no file has that name, atomically, so nothing is
// ever replaced. Returns 0, or the errno of the failure (EEXIST when the name is taken).
int moveWithoutReplacing (const juce::File& from, const juce::File& to);

// Whether two paths name the same file (same device and inode, through any links or
// dots); false when either does not exist.
bool isSameFile (const juce::File& a, const juce::File& b);

// For command-line tools: a named temporary file that is still pending when the process
// is interrupted (SIGINT, SIGTERM, SIGHUP) or crashes is removed before it dies.
void removePendingTemporariesOnSignals();
} // namespace vorlune
