// vorlune-readme-tables: writes the README's parameter and program tables from
// the plug-in's own parameter layout and program table, or checks that the
// README still matches them.

#include "FactoryPresets.h"
#include "Parameters.h"

#include <iostream>

namespace
{
const char* const kUsage = "usage: vorlune-readme-tables --check README.md | --write README.md\n";

// The en dash between range ends, padded with spaces.
const juce::String kRangeDash = juce::String::fromUTF8 (" \u2013 ");

constexpr const char* kParametersBlock = "parameters";
constexpr const char* kProgramsBlock = "programs";

// The markers are HTML comments, so they do not show in the rendered README.
juce::String beginMarker (const char* block) { return juce::String ("<!-- generated ") + block + " table: begin -->"; }
juce::String endMarker (const char* block) { return juce::String ("<!-- generated ") + block + " table: end -->"; }

juce::String parameterTable()
{
    // One row for each entry of kParameters, numbered from 1.
    juce::String table = "| # | identifier | name | range | default | unit |\n|---|---|---|---|---|---|\n";
    int number = 0;
    for (const auto& row : vorlune::kParameters)
    {
        const auto parameter = vorlune::makeParameter (row);
        // unit starts as the row's labelOrItems and is replaced for choices, switches and
        // percentages.
        juce::String range, unit = row.labelOrItems;
        switch (row.kind)
        {
            case vorlune::Kind::Choice:
            case vorlune::Kind::Switch:
                // Choices and switches list every value text as their range.
                range = parameter->getAllValueStrings().joinIntoString (", ");
                unit = row.kind == vorlune::Kind::Choice ? "choice" : "switch";
                break;
            case vorlune::Kind::Percent:
                // Percent parameters are stated as 0 to 1, whatever their text shows.
                range = "0" + kRangeDash + "1";
                unit = "shown as %";
                break;
            case vorlune::Kind::Float:
                // Float ranges use the parameter's own texts at normalised 0 and 1, so units and
                // skew appear as the plug-in shows them.
                range = parameter->getText (0.0f, 64) + kRangeDash + parameter->getText (1.0f, 64);
                break;
        }
        // The default is written through getText of the normalised default, like the range ends.
        table << "| " << ++number << " | `" << juce::String (row.id.data(), row.id.size()) << "` | " << row.name
              << " | " << range << " | " << parameter->getText (parameter->getDefaultValue(), 64) << " | " << unit
              << " |\n";
    }
    return table;
}

juce::String programTable()
{
    juce::String table;
    // Builds two tables, CHILL first and then WEIRD, each listing the factory preset indices that
    // isWeirdProgram places in it.
    for (const bool weird : { false, true })
    {
        table << "\n**" << (weird ? "WEIRD" : "CHILL") << "**\n\n| # | program |\n|---|---|\n";
        for (int i = 0; i < vorlune::kNumFactoryPresets; ++i)
            if (vorlune::isWeirdProgram (i) == weird)
                table << "| " << i << " | " << juce::String (vorlune::factoryPresets[i].name.data(),
                                                          vorlune::factoryPresets[i].name.size())
                      << " |\n";
    }
    // Drops the leading newline of the first heading, because withBlocks puts its own newline
    // after the begin marker.
    return table.substring (1);
}

struct Block
{
    const char* name;
    juce::String text;
};

// The README with each block's text between its markers replaced; empty when a marker is missing.
juce::String withBlocks (juce::String readme, const std::vector<Block>& blocks)
{
    for (const auto& block : blocks)
    {
        // Only the first occurrence of each marker counts, and the end marker must not come before
        // the begin marker.
        const int begin = readme.indexOf (beginMarker (block.name));
        const int end = readme.indexOf (endMarker (block.name));
        if (begin < 0 || end < begin)
        {
            std::cerr << "README lacks the markers " << beginMarker (block.name) << " ... " << endMarker (block.name) << "\n";
            return {};
        }
        const int textStart = begin + beginMarker (block.name).length();
        // Keeps the begin marker, adds a newline and the table, then resumes at the end marker, so
        // all old text between them is replaced. Both tables end in a newline, so the end marker
        // starts its own line.
        readme = readme.substring (0, textStart) + "\n" + block.text + readme.substring (end);
    }
    return readme;
}
} // namespace

int main (int argc, char* argv[])
{
    // The tables are built before the arguments are checked.
    const std::vector<Block> blocks { { kParametersBlock, parameterTable() }, { kProgramsBlock, programTable() } };
    const juce::String mode = argc > 1 ? argv[1] : "";
    // Usage errors exit with 2; a mismatch or a failure exits with 1.
    if ((mode != "--check" && mode != "--write") || argc != 3)
    {
        std::cerr << kUsage;
        return 2;
    }
    const juce::File readmeFile = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);
    // A missing or unreadable README loads as empty, has no markers, and so exits with 1.
    const auto readme = readmeFile.loadFileAsString();
    const auto updated = withBlocks (readme, blocks);
    // An empty result means a marker was missing, and withBlocks has already printed why.
    if (updated.isEmpty())
        return 1;
    if (mode == "--write")
    {
        // Writes only when the text changed, with "\n" line endings.
        if (updated != readme && ! readmeFile.replaceWithText (updated, false, false, "\n"))
        {
            std::cerr << "cannot write " << readmeFile.getFullPathName() << "\n";
            return 1;
        }
        return 0;
    }
    // Check mode only compares, so a README that is up to date exits with 0.
    if (updated != readme)
    {
        std::cerr << readmeFile.getFullPathName() << ": the parameter or program tables differ from the code; "
                  << "run build/vorlune-readme-tables --write README.md\n";
        return 1;
    }
    return 0;
}
