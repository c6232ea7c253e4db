#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <string_view>

// One glyph of the built-in 7-row bitmap font, for a code point below 256: '#' marks a set cell. All rows
// of a glyph are equally long; their length is the glyph's width in cells.
struct PixelGlyph
{
    juce::juce_wchar character;
    std::array<std::string_view, 7> rows;

    constexpr int width() const noexcept { return (int) rows[0].size(); }
};

inline constexpr int pixelGlyphRows = 7;

// The glyph drawn for a code point: lowercase folds to uppercase, anything
// without a glyph becomes '?'.
const PixelGlyph& pixelGlyphFor (juce::juce_wchar codePoint);

float pixelTextWidth (const juce::String& text, float pixelSize);

// Draws with the top-left of the first glyph at (x, y); leaves the colour set on g.
void drawPixelText (juce::Graphics& g, const juce::String& text, float x, float y,
                    float pixelSize, juce::Colour colour);

// Places the text in the area by the justification (horizontal centre or right,
// top or vertical centre), snapped to whole pixels, with an optional drop shadow.
void drawPixelTextIn (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                      float pixelSize, juce::Colour colour, juce::Justification justification,
                      bool withShadow);

// The text broken between words into lines no wider than `width` at `pixelSize` (a
// word wider than a line is broken inside), at most `maxLines` of them: what does
// not fit ends the last line with "..".
juce::StringArray wrapPixelText (const juce::String& text, float width, float pixelSize, int maxLines);
