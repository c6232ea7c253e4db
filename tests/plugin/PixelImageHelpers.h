#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Readable failure messages for the values these tests compare.
namespace juce
{
inline void PrintTo (const Colour& colour, std::ostream* os) { *os << colour.toDisplayString (true); }
inline void PrintTo (const Rectangle<int>& r, std::ostream* os) { *os << r.toString(); }
inline void PrintTo (const Point<int>& p, std::ostream* os) { *os << p.toString(); }
} // namespace juce

// Small helpers for tests that render into images and read back pixels.
namespace pixeltest
{
inline juce::Image blankImage (int width, int height)
{
    return juce::Image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
}

// Paints a component and its children into a fresh image of its size.
inline juce::Image renderComponent (juce::Component& component)
{
    auto image = blankImage (component.getWidth(), component.getHeight());
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}

inline bool isPainted (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getAlpha() != 0;
}

inline bool sameImage (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y).getARGB() != b.getPixelAt (x, y).getARGB())
                return false;

    return true;
}

// Smallest rectangle holding every pixel that matches (empty when none does).
template <typename PixelTest>
juce::Rectangle<int> boundsWhere (const juce::Image& image, PixelTest matches)
{
    juce::Rectangle<int> bounds;
    bool found = false;

    for (int y = 0; y < image.getHeight(); ++y)
    {
        for (int x = 0; x < image.getWidth(); ++x)
        {
            if (! matches (image.getPixelAt (x, y)))
                continue;

            const juce::Rectangle<int> pixel (x, y, 1, 1);
            bounds = found ? bounds.getUnion (pixel) : pixel;
            found = true;
        }
    }

    return bounds;
}

inline juce::Rectangle<int> paintedBounds (const juce::Image& image)
{
    return boundsWhere (image, [] (juce::Colour c) { return c.getAlpha() != 0; });
}

inline juce::Rectangle<int> colourBounds (const juce::Image& image, juce::Colour colour)
{
    return boundsWhere (image, [colour] (juce::Colour c) { return c.getARGB() == colour.getARGB(); });
}

// Reading back a translucent pixel unpremultiplies it, which moves each colour
// channel by up to about 255 / alpha steps; alpha comes back exact.
inline ::testing::AssertionResult colourNear (juce::Colour actual, juce::Colour expected)
{
    const auto channelTolerance = 1 + 255 / std::max (1, (int) expected.getAlpha());
    const auto near = [channelTolerance] (int a, int b) { return std::abs (a - b) <= channelTolerance; };

    if (actual.getAlpha() == expected.getAlpha() && near (actual.getRed(), expected.getRed())
        && near (actual.getGreen(), expected.getGreen()) && near (actual.getBlue(), expected.getBlue()))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << actual.toDisplayString (true) << " is not " << expected.toDisplayString (true);
}

inline int countPixels (const juce::Image& image, juce::Colour colour)
{
    int count = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getARGB() == colour.getARGB())
                ++count;

    return count;
}

// One string per row of the area, '#' for painted pixels and ' ' for clear ones,
// sampling every `step` pixels from the area's top-left.
inline std::vector<std::string> paintedMap (const juce::Image& image, juce::Rectangle<int> area, int step = 1)
{
    std::vector<std::string> rows;

    for (int y = area.getY(); y < area.getBottom(); y += step)
    {
        std::string row;

        for (int x = area.getX(); x < area.getRight(); x += step)
            row += isPainted (image, x, y) ? '#' : ' ';

        rows.push_back (row);
    }

    return rows;
}
} // namespace pixeltest
