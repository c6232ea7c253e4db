/*
 * Defines the 7-row bitmap font and measures, draws, places and wraps text with it. The glyph
 * table is checked at compile time and turned, on first use, into a 256-entry lookup from code
 * point to glyph. Measuring and drawing both advance by the glyph width plus one spacing column,
 * so a measured width is what the drawn text covers, without the last gap. drawPixelTextIn and
 * wrapPixelText both use pixelTextWidth, to place text and to break lines.
 */
#include "PixelFont.h"
#include "PixelLook.h"

#include <algorithm>
#include <cmath>

namespace
{
// The lookup has one slot per code point below this; larger code points fall back to '?'.
constexpr juce::juce_wchar kLatin1Count = 256;

constexpr PixelGlyph kGlyphs[] {
    { 'A', { " ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #" } },
    { 'B', { "#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### " } },
    { 'C', { " ### ", "#   #", "#    ", "#    ", "#    ", "#   #", " ### " } },
    { 'D', { "#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### " } },
    { 'E', { "#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####" } },
    { 'F', { "#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    " } },
    { 'G', { " ### ", "#   #", "#    ", "# ###", "#   #", "#   #", " ####" } },
    { 'H', { "#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #" } },
    { 'I', { "###", " # ", " # ", " # ", " # ", " # ", "###" } },
    { 'J', { "  ###", "   # ", "   # ", "   # ", "#  # ", "#  # ", " ##  " } },
    { 'K', { "#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #" } },
    { 'L', { "#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####" } },
    { 'M', { "#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #" } },
    { 'N', { "#   #", "##  #", "# # #", "#  ##", "#   #", "#   #", "#   #" } },
    { 'O', { " ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### " } },
    { 'P', { "#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    " } },
    { 'Q', { " ### ", "#   #", "#   #", "#   #", "# # #", "#  # ", " ## #" } },
    { 'R', { "#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #" } },
    { 'S', { " ####", "#    ", "#    ", " ### ", "    #", "    #", "#### " } },
    { 'T', { "#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  " } },
    { 'U', { "#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### " } },
    { 'V', { "#   #", "#   #", "#   #", "#   #", "#   #", " # # ", "  #  " } },
    { 'W', { "#   #", "#   #", "#   #", "# # #", "# # #", "## ##", "#   #" } },
    { 'X', { "#   #", "#   #", " # # ", "  #  ", " # # ", "#   #", "#   #" } },
    { 'Y', { "#   #", "#   #", " # # ", "  #  ", "  #  ", "  #  ", "  #  " } },
    { 'Z', { "#####", "    #", "   # ", "  #  ", " #   ", "#    ", "#####" } },
    { '0', { " ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### " } },
    { '1', { " # ", "## ", " # ", " # ", " # ", " # ", "###" } },
    { '2', { " ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####" } },
    { '3', { "#### ", "    #", "    #", " ### ", "    #", "    #", "#### " } },
    { '4', { "   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # " } },
    { '5', { "#####", "#    ", "#### ", "    #", "    #", "#   #", " ### " } },
    { '6', { " ### ", "#    ", "#    ", "#### ", "#   #", "#   #", " ### " } },
    { '7', { "#####", "    #", "   # ", "  #  ", "  #  ", "  #  ", "  #  " } },
    { '8', { " ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### " } },
    { '9', { " ### ", "#   #", "#   #", " ####", "    #", "    #", " ### " } },
    { '.', { " ", " ", " ", " ", " ", " ", "#" } },
    { ',', { "  ", "  ", "  ", "  ", "  ", " #", "# " } },
    { ':', { " ", "#", " ", " ", " ", "#", " " } },
    { '\'', { "#", "#", " ", " ", " ", " ", " " } },
    { '!', { "#", "#", "#", "#", "#", " ", "#" } },
    { '-', { "   ", "   ", "   ", "###", "   ", "   ", "   " } },
    { '+', { "     ", "  #  ", "  #  ", "#####", "  #  ", "  #  ", "     " } },
    { '/', { "    #", "    #", "   # ", "  #  ", " #   ", "#    ", "#    " } },
    { '%', { "##  #", "## # ", "   # ", "  #  ", " #   ", " # ##", "#  ##" } },
    { '(', { " #", "# ", "# ", "# ", "# ", "# ", " #" } },
    { ')', { "# ", " #", " #", " #", " #", " #", "# " } },
    { '&', { " ##  ", "#  # ", "# #  ", " #   ", "# # #", "#  # ", " ## #" } },
    { '?', { " ### ", "#   #", "    #", "   # ", "  #  ", "     ", "  #  " } },
    { ' ', { "  ", "  ", "  ", "  ", "  ", "  ", "  " } },
    { '*', { "     ", "  #  ", "# # #", " ### ", "# # #", "  #  ", "     " } },
    { 0xb7, { " ", " ", " ", "#", " ", " ", " " } }, // middle dot
};

// Used only in the static_assert below. It rejects a glyph narrower than 1 or wider than 5 cells,
// a code point of 256 or more, rows of unequal length, or a character listed twice.
constexpr bool glyphTableIsWellFormed()
{
    for (const auto& glyph : kGlyphs)
    {
        if (glyph.width() < 1 || glyph.width() > 5 || glyph.character >= kLatin1Count)
            return false;

        for (auto row : glyph.rows)
            if ((int) row.size() != glyph.width())
                return false;

        for (const auto& other : kGlyphs)
            if (&other != &glyph && other.character == glyph.character)
                return false;
    }

    return true;
}

// The table holds 26 letters, 10 digits and 16 symbols; adding or removing a glyph means changing
// this count too.
static_assert (std::size (kGlyphs) == 52);
static_assert (glyphTableIsWellFormed());

// 32: subtracting it maps 'a'..'z' onto 'A'..'Z'.
constexpr juce::juce_wchar kLowercaseToUppercase = 'a' - 'A';
// The shadow takes 85% of the text's alpha, so an opaque text gets a shadow alpha of round(0.85 ×
// 255) = 217.
constexpr float kShadowAlphaScale = 0.85f;

using GlyphLookup = std::array<const PixelGlyph*, kLatin1Count>;

// The function-local static is built once, on the first call; slots for characters without a glyph
// stay null.
const GlyphLookup& glyphLookup()
{
    static const GlyphLookup lookup = []
    {
        GlyphLookup table {};

        for (const auto& glyph : kGlyphs)
            table[(size_t) glyph.character] = &glyph;

        return table;
    }();

    return lookup;
}
} // namespace

const PixelGlyph& pixelGlyphFor (juce::juce_wchar codePoint)
{
    const auto& lookup = glyphLookup();

    // The table has only uppercase letters, so lowercase is folded before the lookup.
    if (codePoint >= 'a' && codePoint <= 'z')
        codePoint -= kLowercaseToUppercase;

    // Both the range test and a null slot lead to the '?' glyph, which is in the table, so the
    // dereference below always has a glyph.
    if (codePoint >= 0 && codePoint < kLatin1Count)
        if (const auto* glyph = lookup[(size_t) codePoint])
            return *glyph;

    return *lookup['?'];
}

// Example "AI" at size 2: (5 + 1) + (3 + 1) = 10 columns, minus the trailing gap is 9, giving 18
// pixels. An empty string gives 0 through the max.
float pixelTextWidth (const juce::String& text, float pixelSize)
{
    int columns = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        columns += pixelGlyphFor (p.getAndAdvance()).width() + 1;

    return (float) std::max (0, columns - 1) * pixelSize;
}

void drawPixelText (juce::Graphics& g, const juce::String& text, float x, float y,
                    float pixelSize, juce::Colour colour)
{
    g.setColour (colour);
    auto penX = x;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto& glyph = pixelGlyphFor (p.getAndAdvance());

        for (int row = 0; row < pixelGlyphRows; ++row)
        {
            // Glyphs keep their own width, so the inner loop runs over this row's length, not a
            // fixed five.
            const auto cells = glyph.rows[(size_t) row];
            const auto rowY = y + (float) row * pixelSize;

            // One fill per run of set cells, not one per cell.
            for (size_t column = 0; column < cells.size();)
            {
                if (cells[column] != '#')
                {
                    ++column;
                    continue;
                }

                const auto runStart = column;

                // For example, "#####" becomes a single five-cell rectangle and "#   #" two
                // one-cell rectangles.
                while (column < cells.size() && cells[column] == '#')
                    ++column;

                g.fillRect (juce::Rectangle<float> (penX + (float) runStart * pixelSize, rowY,
                                                    (float) (column - runStart) * pixelSize, pixelSize));
            }
        }

        // The pen moves by the same width plus one column that pixelTextWidth counts.
        penX += (float) (glyph.width() + 1) * pixelSize;
    }
}

void drawPixelTextIn (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                      float pixelSize, juce::Colour colour, juce::Justification justification,
                      bool withShadow)
{
    // Horizontal: centred wins over right, and left is the fallback.
    const auto textWidth = pixelTextWidth (text, pixelSize);
    auto x = area.getX();

    if (justification.testFlags (juce::Justification::horizontallyCentred))
        x = area.getX() + area.getWidth() * 0.5f - textWidth * 0.5f;
    else if (justification.testFlags (juce::Justification::right))
        x = area.getRight() - textWidth;

    auto y = area.getY();

    // Vertical: only the top flag keeps the text at the top; any other flag, bottom included,
    // centres it. For an area 20 pixels high at size 2, the top sits 10 − 7 = 3 pixels down.
    if (! justification.testFlags (juce::Justification::top))
        y = area.getY() + area.getHeight() * 0.5f - (float) pixelGlyphRows * pixelSize * 0.5f;

    // Whole pixels keep the cells crisp; std::round takes halves away from zero.
    x = std::round (x);
    y = std::round (y);

    if (withShadow)
    {
        // The shadow is drawn first, one pixelSize right and down, so the text covers it wherever
        // the two overlap.
        const auto shadowAlpha = juce::jlimit (0.0f, 1.0f, colour.getFloatAlpha() * kShadowAlphaScale);
        drawPixelText (g, text, x + pixelSize, y + pixelSize, pixelSize,
                       Palette::shadow.withAlpha ((juce::uint8) std::lround (shadowAlpha * 255.0f)));
    }

    drawPixelText (g, text, x, y, pixelSize, colour);
}

namespace
{
// The longest start of `text` that fits `width`, at least one character.
int fittingLength (const juce::String& text, float width, float pixelSize)
{
    // Starting at one character, even when that character alone is wider than `width`, lets each
    // pass of the break loop in wrapPixelText shorten the word.
    int length = 1;
    while (length < text.length() && pixelTextWidth (text.substring (0, length + 1), pixelSize) <= width)
        ++length;
    return length;
}
} // namespace

juce::StringArray wrapPixelText (const juce::String& text, float width, float pixelSize, int maxLines)
{
    // Split at every space, so a run of spaces inside a line stays as it was.
    juce::StringArray words;
    // Runs of spaces give empty tokens: "a  b" splits into "a", "" and "b", and joining them with
    // single spaces rebuilds "a  b".
    words.addTokens (text, " ", "");

    juce::StringArray lines;
    juce::String line;
    for (auto word : words)
    {
        // The word joins the current line only if the line with a space and the word still fits.
        if (line.isNotEmpty() && pixelTextWidth (line + " " + word, pixelSize) <= width)
        {
            line << " " << word;
            continue;
        }
        // Otherwise the current line is finished and the word starts a new one.
        if (line.isNotEmpty())
            lines.add (line);
        // A word too wide for any line is cut into chunks as wide as fit; each chunk becomes a
        // line, and the remainder starts the next line.
        while (pixelTextWidth (word, pixelSize) > width)
        {
            const auto length = fittingLength (word, width, pixelSize);
            lines.add (word.substring (0, length));
            word = word.substring (length);
        }
        line = word;
    }
    if (line.isNotEmpty())
        lines.add (line);

    if (lines.size() > maxLines)
    {
        auto last = lines[maxLines - 1];
        lines.removeRange (maxLines - 1, lines.size());
        while (last.isNotEmpty() && pixelTextWidth (last + "..", pixelSize) > width)
            last = last.dropLastCharacters (1);
        // Trailing spaces are trimmed before the dots are added, so the ".." follows the last
        // visible character.
        lines.add (last.trimEnd() + "..");
    }
    return lines;
}
