// Tests must never see or touch what the user has: while one of these lives, the process
// has an empty home of its own (so no ~/.lv2, ~/.vst3, settings or presets of the user's)
// and, for tests that host the build, an LV2 path of just the build's bundle folder.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace vorlune::test
{
class PrivateHome
{
public:
    explicit PrivateHome (const juce::File& lv2Folder = {}) : ownLv2Path (lv2Folder != juce::File())
    {
        // mkdtemp, because tests run in parallel processes.
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("vorlune-home-XXXXXX")
                           .getFullPathName().toStdString();
        if (mkdtemp (pattern.data()) == nullptr)
        {
            std::perror ("cannot make a private home folder");
            std::abort();
        }
        home = juce::File (pattern);
        swap ("HOME", home.getFullPathName(), savedHome);
        if (ownLv2Path)
            swap ("LV2_PATH", lv2Folder.getFullPathName(), savedLv2Path);
    }

    ~PrivateHome()
    {
        restore ("HOME", savedHome);
        if (ownLv2Path)
            restore ("LV2_PATH", savedLv2Path);
        home.deleteRecursively();
    }

    const juce::File& folder() const noexcept { return home; }

    PrivateHome (const PrivateHome&) = delete;
    PrivateHome& operator= (const PrivateHome&) = delete;

private:
    static void swap (const char* name, const juce::String& value, std::optional<juce::String>& saved)
    {
        if (const char* old = std::getenv (name))
            saved = juce::String::fromUTF8 (old);
        setenv (name, value.toRawUTF8(), 1);
    }

    static void restore (const char* name, const std::optional<juce::String>& saved)
    {
        if (saved)
            setenv (name, saved->toRawUTF8(), 1);
        else
            unsetenv (name);
    }

    const bool ownLv2Path;
    juce::File home;
    std::optional<juce::String> savedHome, savedLv2Path;
};
} // namespace vorlune::test
