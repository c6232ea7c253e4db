// Feeds arbitrary bytes to the guarded XML reader. A finding is a crash, a sanitizer report,
// a hang (libFuzzer's timeout), or a result that breaks the reader's promise: a document
// or a reason, never both or neither, and never a document beyond the limits.
#include "files/GuardedXml.h"

#include <cstdint>
#include <cstdlib>

namespace
{
constexpr vorlune::XmlLimits kLimits;

// Depth and element count of a parsed document; its depth is bounded, so recursion is safe.
void measure (const juce::XmlElement& element, int depth, int& maxDepth, int& elements)
{
    maxDepth = std::max (maxDepth, depth);
    ++elements;
    for (const auto* child : element.getChildIterator())
        measure (*child, depth + 1, maxDepth, elements);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto parsed = vorlune::parseGuardedXml (data, size, kLimits);
    if ((parsed.xml == nullptr) == parsed.error.isEmpty())
        std::abort();
    if (parsed.xml != nullptr)
    {
        int depth = 0, elements = 0;
        measure (*parsed.xml, 1, depth, elements);
        if (depth > kLimits.maxDepth || elements > kLimits.maxElements)
            std::abort();
    }
    return 0;
}
