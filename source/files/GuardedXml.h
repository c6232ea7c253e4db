#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace vorlune
{
// Bounds for XML that comes from outside (saved states, settings, preset files). The
// framework's reader recurses once per nesting level and has inputs it never finishes,
// so nothing reaches it before these hold.
struct XmlLimits
{
    size_t maxBytes = 1 << 20;
    int maxElements = 4096;
    int maxDepth = 64;
};

struct GuardedXml
{
    std::unique_ptr<juce::XmlElement> xml;
    // Why the text was refused, in a few words ("is not XML"); empty when `xml` is set.
    juce::String error;
};

// Parses UTF-8 text that ends at `numBytes` or at its first zero byte. Refuses text beyond
// the limits, malformed UTF-8, document type declarations, processing instructions other
// than the leading declaration, and character or entity references other than the five
// predefined ones.
GuardedXml parseGuardedXml (const void* utf8, size_t numBytes, const XmlLimits& limits);

// Reads a regular file of at most `limits.maxBytes` and parses it as above. A folder, a
// FIFO or a device is refused without reading it, so nothing can block or run away.
GuardedXml readGuardedXmlFile (const juce::File& file, const XmlLimits& limits);

// What the file reading above would say about `file` before its content is looked at:
// empty when it is a readable regular file of at most `maxBytes`.
juce::String checkReadableFile (const juce::File& file, size_t maxBytes);
} // namespace vorlune
