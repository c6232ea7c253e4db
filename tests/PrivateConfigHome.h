#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace vorlune::test
{
// Points every plug-in instance's user settings at a fresh folder for the whole test
// run, so that no test reads or writes the settings of the user running it.
class PrivateConfigHome
{
public:
    PrivateConfigHome()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("vorlune-test-config", {}))
    {
        folder.createDirectory();
        ::setenv ("XDG_CONFIG_HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~PrivateConfigHome() { folder.deleteRecursively(); }

    const juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (PrivateConfigHome)
};
} // namespace vorlune::test
