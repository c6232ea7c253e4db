/*
 * Keeps the zoom in a small XML file. readRoot does the guarded, size-limited reading, and both
 * reload and setZoomPercent use it. setZoomPercent reads the file again before writing, so other
 * attributes survive, and it writes nothing over a file it could not read.
 */
#include "UserSettings.h"

#include "files/AtomicFile.h"
#include "files/GuardedXml.h"

namespace vorlune
{
namespace
{
const char* const kRootTag = "VorluneSettings";
const char* const kZoomAttribute = "zoom";

// A settings file is a few lines; anything near this size is not one of ours.
constexpr XmlLimits kSettingsLimits { 64 * 1024, 256, 16 };
} // namespace

UserSettings::UserSettings (juce::File settingsFile) : file (std::move (settingsFile)) {}

juce::File UserSettings::defaultFile()
{
    // Beside the user's presets, in the framework's application-data folder.
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Vorlune/Settings.xml");
}

int UserSettings::nearestZoomStep (int percent) noexcept
{
    // Ties keep the earlier step, since only a strictly closer one replaces it: 125 gives 100, 175
    // gives 150, and anything below 100 gives 100.
    auto nearest = kZoomPercents.front();

    for (const auto step : kZoomPercents)
        if (std::abs (step - percent) < std::abs (nearest - percent))
            nearest = step;

    return nearest;
}

std::unique_ptr<juce::XmlElement> UserSettings::readRoot (juce::String& error) const
{
    // A symbolic link goes to the reader even when exists() is false, so it is not taken as an
    // absent file.
    if (! file.exists() && ! file.isSymbolicLink())
        return {};

    auto read = readGuardedXmlFile (file, kSettingsLimits);

    if (read.xml == nullptr)
        error = read.error;
    else if (! read.xml->hasTagName (kRootTag))
        error = "is not a Vorlune settings file";
    else
        return std::move (read.xml);

    return {};
}

juce::String UserSettings::reload()
{
    juce::String error;
    const auto root = readRoot (error);

    if (error.isNotEmpty())
        return file.getFullPathName() + ": " + error;

    if (root == nullptr || ! root->hasAttribute (kZoomAttribute))
    {
        zoomPercent = kDefaultZoomPercent;
        return {};
    }

    const auto text = root->getStringAttribute (kZoomAttribute).trim();

    // The empty check is needed because containsOnly accepts an empty string. At most four digits
    // keeps getIntValue within 0 to 9999, and signs or "%" are rejected.
    if (! text.containsOnly ("0123456789") || text.isEmpty() || text.length() > 4)
        return file.getFullPathName() + ": the zoom '" + text + "' is not a whole percentage";

    zoomPercent = nearestZoomStep (text.getIntValue());
    return {};
}

juce::String UserSettings::setZoomPercent (int percent)
{
    // Stored before the file is touched, so the zoom in memory changes even when the write below
    // fails.
    zoomPercent = nearestZoomStep (percent);

    // Whatever else the file holds is kept; a file that is not ours is left alone.
    juce::String unreadable;
    auto root = readRoot (unreadable);

    if (unreadable.isNotEmpty())
        return file.getFullPathName() + ": " + unreadable + ", so the zoom is not saved";

    if (root == nullptr)
        root = std::make_unique<juce::XmlElement> (kRootTag);

    root->setAttribute (kZoomAttribute, zoomPercent);

    if (! file.getParentDirectory().createDirectory())
        return file.getFullPathName() + ": cannot create its folder";

    const auto text = root->toString();

    if (const auto error = writeFileAtomically (file, text.toRawUTF8(), text.getNumBytesAsUTF8()); error.isNotEmpty())
        return file.getFullPathName() + ": " + error;

    return {};
}
} // namespace vorlune
