// The standalone app: JUCE's own plug-in window and audio settings, plus a clear
// message when no audio device can be opened, instead of a window that silently
// plays nothing.

#include <juce_audio_plugin_client/detail/juce_IncludeModuleHeaders.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "GuardedXml.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

namespace
{
const char* const kNoDeviceTitle = "No audio device";
const char* const kNoDeviceMessage = "Vorlune could not open an audio device, so it is running without sound. "
                                     "Connect or free a device, then choose it under Options > Audio/MIDI Settings.";
const char* const kNoDisplayMessage = "Vorlune found no display and no audio device; there is nothing to do, so it quits.";
const char* const kBadSettingsTitle = "Settings not read";
// Names tried for a damaged settings file before giving up: name.bad, name.bad1, ...
constexpr int kMaxAsideNames = 100;

// Why the settings file cannot be trusted to the framework's reader, which recurses without
// bound and hangs on some damaged files; empty when it is fine or absent. The audio set-up is
// XML again inside a value, read by the same reader, so it is checked too.
juce::String settingsProblem (const juce::File& file)
{
    if (! file.exists() && ! file.isSymbolicLink())
        return {};
    const auto settings = vorlune::readGuardedXmlFile (file, {});
    if (settings.xml == nullptr)
        return settings.error;
    if (! settings.xml->hasTagName ("PROPERTIES"))
        return "holds no settings";
    for (const auto* value : settings.xml->getChildIterator())
    {
        const auto text = value->getStringAttribute ("val");
        if (text.trimStart().startsWithChar ('<'))
            if (const auto inner = vorlune::parseGuardedXml (text.toRawUTF8(), text.getNumBytesAsUTF8(), {}); inner.xml == nullptr)
                return "holds a value that " + inner.error;
    }
    return {};
}

// Moves `file` to the first free name of name.bad, name.bad1, ... without ever replacing
// another file. Returns the new name, or the error.
std::pair<juce::File, juce::String> moveAside (const juce::File& file)
{
    for (int n = 0; n < kMaxAsideNames; ++n)
    {
        const auto aside = file.getSiblingFile (file.getFileName() + ".bad" + (n == 0 ? juce::String() : juce::String (n)));
        const auto* from = file.getFullPathName().toRawUTF8();
        const auto* to = aside.getFullPathName().toRawUTF8();
        int result = ::renameat2 (AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
        // File systems without that rename take a hard link, which never replaces either.
        if (result != 0 && errno == EINVAL && (result = ::link (from, to)) == 0)
            ::unlink (from);
        if (result == 0)
            return { aside, {} };
        if (errno != EEXIST)
            return { {}, std::strerror (errno) };
    }
    return { {}, "every name up to .bad" + juce::String (kMaxAsideNames - 1) + " is taken" };
}

class StandaloneApp final : public juce::JUCEApplication
{
public:
    StandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = JucePlugin_Name;
        options.filenameSuffix = ".settings";
        options.folderName = "~/.config";
        settingsNotice = setAsideUnreadableSettings (options);
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        if (settingsNotice.isNotEmpty())
        {
            std::cerr << settingsNotice << "\n";
            if (settingsFatal)
            {
                setApplicationReturnValue (1);
                quit();
                return;
            }
        }
        auto holder = std::make_unique<juce::StandalonePluginHolder> (appProperties.getUserSettings(), false);
        const bool hasDevice = holder->deviceManager.getCurrentAudioDevice() != nullptr;

        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        {
            // Without a display the plug-in still runs on the audio device, if there is one.
            headlessHolder = std::move (holder);
            if (! hasDevice)
            {
                std::cerr << kNoDeviceMessage << "\n" << kNoDisplayMessage << "\n";
                setApplicationReturnValue (1);
                quit();
            }
            return;
        }

        const auto background = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
        window = std::make_unique<juce::StandaloneFilterWindow> (getApplicationName(), background, std::move (holder));
        window->setVisible (true);
        if (settingsNotice.isNotEmpty())
            juce::AlertWindow::showAsync (juce::MessageBoxOptions::makeOptionsOk (juce::MessageBoxIconType::WarningIcon,
                                                                                  kBadSettingsTitle, settingsNotice),
                                          nullptr);
        if (! hasDevice)
        {
            std::cerr << kNoDeviceMessage << "\n";
            juce::AlertWindow::showAsync (juce::MessageBoxOptions::makeOptionsOk (juce::MessageBoxIconType::WarningIcon,
                                                                                  kNoDeviceTitle, kNoDeviceMessage),
                                          nullptr);
        }
    }

    void shutdown() override
    {
        headlessHolder = nullptr;
        window = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        for (auto* holder : { headlessHolder.get(), window != nullptr ? window->pluginHolder.get() : nullptr })
            if (holder != nullptr)
                holder->savePluginState();

        // Close an open dialog first, then ask again.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
            juce::Timer::callAfterDelay (100, [] {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        else
            quit();
    }

private:
    // A settings file that cannot be read safely is kept aside, and the app starts with its
    // defaults; one that cannot even be moved stops the app rather than be lost or read.
    juce::String setAsideUnreadableSettings (const juce::PropertiesFile::Options& options)
    {
        const auto file = options.getDefaultFile();
        const auto problem = settingsProblem (file);
        if (problem.isEmpty())
            return {};
        const auto [aside, error] = moveAside (file);
        settingsFatal = error.isNotEmpty();
        if (settingsFatal)
            return "Vorlune cannot read its settings (" + file.getFullPathName() + " " + problem + ") and cannot move them aside ("
                   + error + "), so it quits; move the file away and start it again.";
        return "Vorlune could not read its settings (" + file.getFullPathName() + " " + problem
               + "), so it starts with its defaults; the file is kept as " + aside.getFullPathName() + ".";
    }

    juce::String settingsNotice;
    bool settingsFatal = false;
    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> window;
    std::unique_ptr<juce::StandalonePluginHolder> headlessHolder;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication() { return new StandaloneApp(); }
