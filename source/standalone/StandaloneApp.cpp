// The standalone app: JUCE's own plug-in window and audio settings, plus a clear
// message when no audio device can be opened, instead of a window that silently
// plays nothing.

// Before the framework's plug-in client headers, which define Component as a macro.
#include "editor/PluginEditor.h"

#include <juce_audio_plugin_client/detail/juce_IncludeModuleHeaders.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "files/AtomicFile.h"
#include "files/GuardedXml.h"

#include <cerrno>
#include <cstring>
#include <iostream>

namespace
{
// The same, said once inside the window, in the editor's look and zoom.
const char* const kNoDeviceNotice = "No audio device could be opened, so Vorlune plays nothing. "
                                    "Choose one under Options: Audio/MIDI Settings.";
const char* const kNoDeviceMessage = "Vorlune could not open an audio device, so it is running without sound. "
                                     "Connect or free a device, then choose it under Options > Audio/MIDI Settings.";
const char* const kNoDisplayMessage = "Vorlune found no display and no audio device; there is nothing to do, so it quits.";
const char* const kBadSettingsTitle = "Settings not read";
const char* const kUsage = R"(Usage: vorlune [--help | --version]

Opens Vorlune, the stereo audio effect, as an app of its own: its editor in a window,
playing from and to the audio device chosen under Options > Audio/MIDI Settings.

Options:
  --help     print this help
  --version  print the version
)";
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
        const auto error = vorlune::moveWithoutReplacing (file, aside);
        if (error == 0)
            return { aside, {} };
        if (error != EEXIST)
            return { {}, std::strerror (error) };
    }
    return { {}, "every name up to .bad" + juce::String (kMaxAsideNames - 1) + " is taken" };
}

// The framework mutes the audio input against feedback and says so in a banner. With
// no input device there is nothing to feed back and the banner only puzzles, so while
// none is open the muting is lifted; the user's choice returns as soon as one opens,
// and before the framework saves it.
class MuteOnlyRealInput final : private juce::ChangeListener
{
public:
    explicit MuteOnlyRealInput (juce::StandalonePluginHolder& h) : holder (h)
    {
        holder.deviceManager.addChangeListener (this);
        update();
    }

    ~MuteOnlyRealInput() override
    {
        holder.deviceManager.removeChangeListener (this);
        restore();
    }

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override { update(); }

    void update()
    {
        const auto* device = holder.deviceManager.getCurrentAudioDevice();

        if (device != nullptr && ! device->getActiveInputChannels().isZero())
            restore();
        else if (! lifted && (bool) holder.getMuteInputValue().getValue())
        {
            lifted = true;
            holder.getMuteInputValue().setValue (false);
        }
    }

    void restore()
    {
        if (lifted)
            holder.getMuteInputValue().setValue (true);

        lifted = false;
    }

    juce::StandalonePluginHolder& holder;
    bool lifted = false;
};

class StandaloneApp final : public juce::JUCEApplication
{
public:
    StandaloneApp()
    {
        const auto arguments = getCommandLineParameterArray();
        if (arguments.contains ("--version"))
            commandLineReply = juce::String ("vorlune ") + JucePlugin_VersionString + "\n";
        else if (arguments.contains ("--help") || arguments.contains ("-h"))
            commandLineReply = kUsage;

        juce::PropertiesFile::Options options;
        options.applicationName = JucePlugin_Name;
        options.filenameSuffix = ".settings";
        options.folderName = "~/.config";
        // A question on the command line touches none of the user's files.
        if (commandLineReply.isEmpty())
            settingsNotice = setAsideUnreadableSettings (options);
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        if (commandLineReply.isNotEmpty())
        {
            std::cout << commandLineReply << std::flush;
            quit();
            return;
        }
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
        // Before the window, which shows the banner as the muting stands when it opens.
        muteOnlyRealInput = std::make_unique<MuteOnlyRealInput> (*holder);
        window = std::make_unique<juce::StandaloneFilterWindow> (getApplicationName(), background, std::move (holder));
        window->setVisible (true);
        if (settingsNotice.isNotEmpty())
            juce::AlertWindow::showAsync (juce::MessageBoxOptions::makeOptionsOk (juce::MessageBoxIconType::WarningIcon,
                                                                                  kBadSettingsTitle, settingsNotice),
                                          nullptr);
        if (! hasDevice)
        {
            std::cerr << kNoDeviceMessage << "\n";
            if (auto* editor = dynamic_cast<QelEditor*> (window->getAudioProcessor()->getActiveEditor()))
                editor->showNotice (kNoDeviceNotice);
        }
    }

    void shutdown() override
    {
        headlessHolder = nullptr;
        muteOnlyRealInput = nullptr;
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

    juce::String commandLineReply;
    juce::String settingsNotice;
    bool settingsFatal = false;
    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> window;
    std::unique_ptr<MuteOnlyRealInput> muteOnlyRealInput;
    std::unique_ptr<juce::StandalonePluginHolder> headlessHolder;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication() { return new StandaloneApp(); }
