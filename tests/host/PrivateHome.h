// Hosted tests must load the build, never a copy installed in the user's folders: while
// one of these lives, the process has an empty home of its own (so no ~/.lv2, ~/.vst3 or
// settings of the user's) and an LV2 path of just the build's bundle folder.
#pragma once

#include "PluginHost.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace vorlune::test
{
class PrivateHome
{
public:
    PrivateHome()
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
        swap ("LV2_PATH", builtLv2Bundle().getParentDirectory().getFullPathName(), savedLv2Path);
    }

    ~PrivateHome()
    {
        restore ("HOME", savedHome);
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

    juce::File home;
    std::optional<juce::String> savedHome, savedLv2Path;
};
} // namespace vorlune::test
