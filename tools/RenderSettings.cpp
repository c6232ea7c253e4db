/*
 * Turns text a person writes into timed SettingChange values for a render, either one ID=VALUE
 * setting or an automation file with one timed setting per line. readAutomationFile checks and
 * loads the file, splits each line into a time and a setting, and hands the setting to
 * parseSetting. parseSetting looks the identifier up in kParameters and lets plainValueFor turn
 * the value text into a number within the row's range or an item index. Every function reports
 * failure as a non-empty error string and success as an empty one, so the first bad line stops the
 * read.
 */
#include "RenderSettings.h"

#include "files/GuardedXml.h"
#include "Parameters.h"

#include <cmath>
#include <cstring>

namespace vorlune
{
namespace
{
juce::String toJuceString (std::string_view text) { return juce::String (text.data(), text.size()); }

// Linear search comparing each row's identifier exactly, case included; the first matching row
// wins, and null means no row matched.
const ParameterSpec* findParameter (const juce::String& id)
{
    for (const auto& row : kParameters)
        if (toJuceString (row.id) == id)
            return &row;
    return nullptr;
}

juce::StringArray itemNames (const ParameterSpec& row)
{
    // A switch has no item list, so it gets the fixed names Off and On (indices 0 and 1); other
    // rows split labelOrItems on '|', so "A|B|C" gives three items.
    if (row.kind == Kind::Switch)
        return { "Off", "On" };
    return juce::StringArray::fromTokens (row.labelOrItems, "|", "");
}

juce::String orList (const juce::StringArray& items)
{
    juce::String list;
    for (int i = 0; i < items.size(); ++i)
        list << (i == 0 ? "" : (i + 1 == items.size() ? " or " : ", ")) << items[i];
    return list;
}

juce::String unquoted (const juce::String& text)
{
    const auto trimmed = text.trim();
    // Strips only one pair of enclosing quotes, after trimming; the length check stops a lone '"'
    // from counting as both the opening and the closing quote.
    return trimmed.length() >= 2 && trimmed.startsWithChar ('"') && trimmed.endsWithChar ('"')
               ? trimmed.substring (1, trimmed.length() - 1)
               : trimmed;
}

// The plain value `text` names for `row`, or the error.
juce::String plainValueFor (const ParameterSpec& row, const juce::String& text, float& value)
{
    const auto id = toJuceString (row.id);
    const auto number = parseNumber (text);
    if (row.kind == Kind::Choice || row.kind == Kind::Switch)
    {
        const auto items = itemNames (row);
        for (int i = 0; i < items.size(); ++i)
        {
            // Names are tried before numbers and match in any case; the item's position becomes
            // the value, so "on" gives 1 for a switch.
            if (items[i].equalsIgnoreCase (text))
            {
                value = static_cast<float> (i);
                return {};
            }
        }
        // A number counts as an index only if it is whole and from 0 to size-1; with three items 2
        // passes, while 3 and 1.5 fall through to the error.
        if (number && *number >= 0.0 && *number < items.size() && juce::exactlyEqual (std::floor (*number), *number))
        {
            value = static_cast<float> (*number);
            return {};
        }
        const auto numbers = items.size() == 2 ? juce::String ("0 or 1") : "0 to " + juce::String (items.size() - 1);
        return id + " takes " + orList (items) + " (or " + numbers + "), not '" + text + "'";
    }
    // For a continuous row, labelOrItems holds the unit, which is added to the range text only
    // when it is non-empty.
    const auto unit = juce::String (row.labelOrItems);
    const auto range = numberText (row.start) + " to " + numberText (row.end) + (unit.isEmpty() ? "" : " " + unit);
    if (! number)
        return "the value for " + id + " is not a number: '" + text + "' (" + id + " takes " + range + ")";
    // Bounds are inclusive, so start and end are both accepted.
    if (*number < row.start || *number > row.end)
        return id + " takes " + range + ", not " + text;
    value = static_cast<float> (*number);
    return {};
}
} // namespace

juce::String numberText (double value)
{
    // Floats carry their decimal digits no further than this.
    constexpr int kMaxDecimals = 6;
    // Whole values print with no decimal point (20.0 gives "20"); other values print six decimals
    // and drop trailing zeros, so 0.25 gives "0.25".
    return juce::exactlyEqual (std::floor (value), value) ? juce::String (static_cast<juce::int64> (value))
                                       : juce::String (value, kMaxDecimals).trimCharactersAtEnd ("0");
}

std::optional<double> parseNumber (const juce::String& text)
{
    const auto trimmed = text.trim().toStdString();
    if (trimmed.empty())
        return std::nullopt;
    size_t used = 0;
    double value = 0.0;
    try
    {
        value = std::stod (trimmed, &used);
    }
    catch (const std::exception&)
    {
        return std::nullopt;
    }
    // stod stops at the first character it cannot use, so comparing used with the length rejects
    // trailing text such as "12dB"; "inf" and "nan" parse but are rejected because they are not
    // finite.
    if (used != trimmed.size() || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

juce::String parseSetting (const juce::String& text, SettingChange& change)
{
    const auto id = text.upToFirstOccurrenceOf ("=", false, false).trim();
    // Everything after the first '=' is the value, so any later '=' stays part of it.
    const auto valueText = unquoted (text.fromFirstOccurrenceOf ("=", false, false));
    // Text with no '=' makes the whole text the id, so the contains check is what rejects it; "=5"
    // fails on the empty id.
    if (! text.contains ("=") || id.isEmpty())
        return "expected ID=VALUE, not '" + text + "'";
    // "program" is matched before the parameter table, and an empty id marks the change as a
    // program change.
    if (id == "program")
    {
        if (valueText.isEmpty())
            return "program= needs a program name or number";
        change.id = {};
        change.program = valueText;
        return {};
    }
    const auto* row = findParameter (id);
    if (row == nullptr)
        return "unknown parameter '" + id + "' (see --list-params)";
    change.id = id;
    change.program = {};
    return plainValueFor (*row, valueText, change.value);
}

juce::String readAutomationFile (const juce::File& file, std::vector<SettingChange>& changes)
{
    const auto name = file.getFullPathName();
    if (const auto error = checkReadableFile (file, kMaxAutomationBytes); error.isNotEmpty())
        return name + " " + error;
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return name + " cannot be read";
    // Rejects contents that are not valid UTF-8 or that hold a zero byte, so binary files fail
    // before any line is parsed.
    if (! juce::CharPointer_UTF8::isValidString (static_cast<const char*> (bytes.getData()), static_cast<int> (bytes.getSize()))
        || std::memchr (bytes.getData(), 0, bytes.getSize()) != nullptr)
        return name + " is not a text file";

    const auto lines = juce::StringArray::fromLines (bytes.toString());
    for (int i = 0; i < lines.size(); ++i)
    {
        // Everything from the first '#' onwards is dropped, so a value cannot contain '#'; skipped
        // lines still count toward line numbers.
        const auto line = lines[i].upToFirstOccurrenceOf ("#", false, false).trim();
        if (line.isEmpty())
            continue;
        const auto where = name + ":" + juce::String (i + 1) + ": ";
        // The time ends at the first space or tab, so "1.5\tmix=0.3" gives "1.5".
        const auto timeText = line.upToFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf ("\t", false, false);
        const auto seconds = parseNumber (timeText);
        if (! seconds || *seconds < 0.0 || *seconds > kMaxChangeSeconds)
            return where + "expected SECONDS ID=VALUE with SECONDS from 0 to " + numberText (kMaxChangeSeconds) + ", not '" + line + "'";
        SettingChange change;
        change.seconds = *seconds;
        if (const auto error = parseSetting (line.substring (timeText.length()).trim(), change); error.isNotEmpty())
            return where + error;
        // Changes are appended in file order, not sorted by time; changes already appended stay in
        // the vector when a later line fails.
        changes.push_back (change);
    }
    return {};
}
} // namespace vorlune
