#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace vorlune
{
// The editor's zoom steps, in percent of its 900 x 706 pixels.
inline constexpr std::array<int, 4> kZoomPercents { 100, 150, 200, 300 };
inline constexpr int kDefaultZoomPercent = 100;

// What one user chose for every instance of the plug-in, kept in one small XML file
// of the user's own (never in a project's saved state). Message thread only.
class UserSettings
{
public:
    explicit UserSettings (juce::File settingsFile);

    // Vorlune/Settings.xml in the user's application-data folder (~/.config on Linux).
    static juce::File defaultFile();

    const juce::File& getFile() const noexcept { return file; }

    // Reads the file again. A missing file leaves the defaults; a file that cannot be
    // used leaves the values as they were and returns why, as "<path>: <reason>".
    juce::String reload();

    int getZoomPercent() const noexcept { return zoomPercent; }

    // Keeps the zoom (snapped to the nearest step) and writes the file atomically,
    // keeping whatever else it holds; a file that cannot be read is not written over.
    // Returns the error, empty on success.
    juce::String setZoomPercent (int percent);

    static int nearestZoomStep (int percent) noexcept;

private:
    std::unique_ptr<juce::XmlElement> readRoot (juce::String& error) const;

    juce::File file;
    int zoomPercent = kDefaultZoomPercent;
};
} // namespace vorlune
