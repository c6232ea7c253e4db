#include "GuardedXml.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlune
{
namespace
{
// Zero bytes after the text, more than the XML reader ever steps past its end.
constexpr size_t kPaddingBytes = 4;

// Well-formed UTF-8 only: the framework's text iterators trust a lead byte's length and
// would step over the end of a string whose last sequence is broken.
bool isWellFormedUtf8 (const juce::uint8* bytes, size_t numBytes)
{
    for (size_t i = 0; i < numBytes;)
    {
        const auto lead = bytes[i];
        size_t length = 1;
        juce::uint8 secondMin = 0x80, secondMax = 0xbf;
        if (lead >= 0xc2 && lead <= 0xdf)
            length = 2;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            length = 3;
            secondMin = lead == 0xe0 ? 0xa0 : 0x80; // no overlong forms
            secondMax = lead == 0xed ? 0x9f : 0xbf; // no surrogates
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            length = 4;
            secondMin = lead == 0xf0 ? 0x90 : 0x80;
            secondMax = lead == 0xf4 ? 0x8f : 0xbf;
        }
        else if (lead >= 0x80)
            return false;

        if (length > numBytes - i)
            return false;
        for (size_t k = 1; k < length; ++k)
        {
            const auto low = k == 1 ? secondMin : juce::uint8 { 0x80 };
            const auto high = k == 1 ? secondMax : juce::uint8 { 0xbf };
            if (bytes[i + k] < low || bytes[i + k] > high)
                return false;
        }
        i += length;
    }
    return true;
}

bool startsWith (std::string_view text, size_t at, std::string_view prefix)
{
    return text.compare (at, prefix.size(), prefix) == 0;
}

// Whether the text after an ampersand names one of the five predefined entities, the only
// references our own writers produce. Character references and other entities are out:
// the reader parses one that yields '<' as markup from a string of its own, past whose end
// it can read.
bool startsPredefinedEntity (std::string_view text, size_t afterAmpersand)
{
    for (std::string_view name : { "amp;", "lt;", "gt;", "quot;", "apos;" })
        if (startsWith (text, afterAmpersand, name))
            return true;
    return false;
}

// Walks the markup once, without recursion, and says why the reader must not see it.
juce::String checkMarkup (std::string_view text, const XmlLimits& limits)
{
    int elements = 0, depth = 0;
    bool seenElement = false;
    for (size_t i = 0; i < text.size();)
    {
        const char c = text[i];
        if (c == '&')
        {
            if (! startsPredefinedEntity (text, i + 1))
                return "holds a reference that is not allowed";
            ++i;
            continue;
        }
        if (c != '<')
        {
            ++i;
            continue;
        }

        auto skipPast = [&] (std::string_view terminator) {
            const auto end = text.find (terminator, i);
            i = end == std::string_view::npos ? text.size() : end + terminator.size();
        };

        if (startsWith (text, i, "<?"))
        {
            // Only the leading declaration; another instruction followed by text makes
            // the reader loop for ever.
            if (seenElement || ! startsWith (text, i, "<?xml ")
                || text.substr (0, i).find_first_not_of (" \t\r\n") != std::string_view::npos)
                return "holds a processing instruction";
            skipPast ("?>");
        }
        else if (startsWith (text, i, "<!--"))
            skipPast ("-->");
        else if (startsWith (text, i, "<![CDATA["))
            skipPast ("]]>");
        else if (startsWith (text, i, "<!"))
            return "holds a document type declaration";
        else
        {
            const bool closing = startsWith (text, i, "</");
            // The end of the tag, past any quoted attribute value.
            char quote = 0;
            size_t end = i + 1;
            for (; end < text.size(); ++end)
            {
                // The reader resolves references inside attribute values too.
                if (text[end] == '&' && ! startsPredefinedEntity (text, end + 1))
                    return "holds a reference that is not allowed";
                // Markup inside a tag would reach the reader unchecked (an instruction there
                // makes it loop for ever); XML allows no '<' there, quoted or not.
                if (text[end] == '<')
                    return "is not XML";
                if (quote != 0)
                    quote = text[end] == quote ? 0 : quote;
                else if (text[end] == '"' || text[end] == '\'')
                    quote = text[end];
                else if (text[end] == '>')
                    break;
            }
            const bool empty = end < text.size() && text[end - 1] == '/';
            if (closing)
                depth = std::max (0, depth - 1);
            else
            {
                seenElement = true;
                if (++elements > limits.maxElements)
                    return "holds too many elements";
                if (! empty && ++depth > limits.maxDepth)
                    return "is nested too deeply";
            }
            i = end + 1;
        }
    }
    return {};
}

juce::String sizeText (size_t bytes)
{
    return bytes >= 1024 * 1024 ? juce::String (bytes / (1024 * 1024)) + " MB" : juce::String (bytes / 1024) + " KB";
}

juce::String systemError (int errorNumber)
{
    return juce::String (std::strerror (errorNumber));
}

struct FileDescriptor
{
    int fd = -1;
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }
};

// Opens a file for reading only when it is a regular file within the size limit; a FIFO
// or device is never opened, since opening or reading one can block or never end.
juce::String openRegularFile (const juce::File& file, size_t maxBytes, FileDescriptor& opened)
{
    const auto path = file.getFullPathName().toRawUTF8();
    struct stat info {};
    if (::stat (path, &info) != 0)
        return errno == ENOENT ? juce::String ("does not exist") : "cannot be read: " + systemError (errno);
    if (S_ISDIR (info.st_mode))
        return "is a folder, not a file";
    if (! S_ISREG (info.st_mode))
        return "is not a regular file";
    if (static_cast<unsigned long long> (info.st_size) > maxBytes)
        return "is larger than " + sizeText (maxBytes);
    opened.fd = ::open (path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (opened.fd < 0)
        return "cannot be read: " + systemError (errno);
    // The name may have changed hands between the two looks.
    if (::fstat (opened.fd, &info) != 0 || ! S_ISREG (info.st_mode))
        return "is not a regular file";
    return {};
}
} // namespace

GuardedXml parseGuardedXml (const void* utf8, size_t numBytes, const XmlLimits& limits)
{
    const auto* text = static_cast<const char*> (utf8);
    const auto* end = text == nullptr ? text : std::find (text, text + numBytes, '\0');
    const auto textBytes = static_cast<size_t> (end - text);
    if (textBytes == 0)
        return { nullptr, "is empty" };
    if (textBytes > limits.maxBytes)
        return { nullptr, "is larger than " + sizeText (limits.maxBytes) };
    if (! isWellFormedUtf8 (reinterpret_cast<const juce::uint8*> (text), textBytes))
        return { nullptr, "is not UTF-8 text" };
    if (auto refusal = checkMarkup ({ text, textBytes }, limits); refusal.isNotEmpty())
        return { nullptr, refusal };

    // The reader has been seen to step once past the end of its text.
    juce::MemoryBlock padded (textBytes + kPaddingBytes, true);
    padded.copyFrom (text, 0, textBytes);
    auto xml = juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (padded.getData()), static_cast<int> (textBytes)));
    if (xml == nullptr)
        return { nullptr, "is not XML" };
    return { std::move (xml), {} };
}

juce::String checkReadableFile (const juce::File& file, size_t maxBytes)
{
    FileDescriptor opened;
    return openRegularFile (file, maxBytes, opened);
}

GuardedXml readGuardedXmlFile (const juce::File& file, const XmlLimits& limits)
{
    FileDescriptor opened;
    if (auto refusal = openRegularFile (file, limits.maxBytes, opened); refusal.isNotEmpty())
        return { nullptr, refusal };

    // One byte more than allowed tells a file that grew since it was looked at.
    juce::MemoryBlock bytes (limits.maxBytes + 1);
    size_t filled = 0;
    while (filled < bytes.getSize())
    {
        const auto got = ::read (opened.fd, static_cast<char*> (bytes.getData()) + filled, bytes.getSize() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return { nullptr, "cannot be read: " + systemError (errno) };
        if (got == 0)
            break;
        filled += static_cast<size_t> (got);
    }
    if (filled > limits.maxBytes)
        return { nullptr, "is larger than " + sizeText (limits.maxBytes) };
    return parseGuardedXml (bytes.getData(), filled, limits);
}
} // namespace vorlune
