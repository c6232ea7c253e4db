/*
 * Keeps the user's presets as one XML file per preset under a folder, with subfolders read as
 * categories up to four levels deep. `presetNameProblem` and `isValidPresetPath` gate every name
 * and path that becomes a file name. `list` walks the folder once, depth first, sorted without
 * regard to case. `save` writes through the atomic writer and `rename` moves without replacing, so
 * neither leaves a half-written or overwritten file. `read` goes through the guarded XML reader
 * with tight limits and refuses the whole file when any one setting in it is unusable.
 */
#include "PresetLibrary.h"

#include "files/AtomicFile.h"
#include "files/GuardedXml.h"
#include "SoundSlots.h"

#include <cerrno>
#include <cstdio>
#include <set>

namespace vorlune
{
namespace
{
// Counted in characters as `juce::String::length` gives them, not in bytes.
constexpr int kMaxNameCharacters = 100;
// Folders below the preset folder that are still read as categories.
constexpr int kMaxCategoryDepth = 4;
// More files than anyone keeps as presets; a folder beyond it is not listed further.
constexpr size_t kMaxListedPresets = 5000;

// A preset holds a root and one child per sound parameter; far more is not a preset.
constexpr XmlLimits kPresetLimits { 64 * 1024, 256, 8 };

// Read only once per process, because `defaultFolder` keeps its result in a static.
const char* const kEnvironmentFolder = "VORLUNE_PRESET_FOLDER";
// Written by `encode` as the root tag; `read` refuses a file whose root has any other tag.
const char* const kPresetRoot = "Qel";
const char* const kParamTag = "PARAM";

// Characters that some common system refuses in a file name.
const char* const kForbiddenCharacters = "/\\<>:\"|?*";

// Names Windows keeps for devices, whatever extension follows them.
const char* const kReservedNames[] { "CON", "PRN", "AUX", "NUL",
                                     "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9",
                                     "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9" };

// Covers the C0 controls below 32, DEL at 127, and the C1 controls from 128 to 159.
bool isControlCharacter (juce::juce_wchar c) { return c < 32 || (c >= 127 && c < 160); }

bool soundOnly (std::string_view id) { return isSoundParameter (id); }

// Linear search over the layout, matching only sound parameters. It returns -1 for an unknown id
// or for one that is not a sound parameter, and `read` passes over both.
int soundParameterIndex (const juce::String& id)
{
    for (int i = 0; i < kNumParameters; ++i)
        if (isSoundParameter (kParameters[i].id) && id == juce::String (kParameters[i].id.data(), kParameters[i].id.size()))
            return i;
    return -1;
}

// A listed preset must have the extension, must not be hidden, and must be a real file rather than
// a symbolic link.
bool isPresetFile (const juce::File& file)
{
    return file.hasFileExtension (PresetLibrary::fileExtension) && ! file.getFileName().startsWithChar ('.')
           && ! file.isSymbolicLink() && file.existsAsFile();
}

// Another instance may create the same folder at the same moment, which is as good.
juce::String createFolder (const juce::File& folder)
{
    // A failed create is only an error when no folder stands there afterwards.
    if (const auto result = folder.createDirectory(); result.failed() && ! folder.isDirectory())
        return "cannot create " + folder.getFullPathName() + ": " + result.getErrorMessage();
    return {};
}

// Appends each preset under `prefix`, which grows by one folder name per level (for example
// "Pads/Warm/"). Subfolders are walked before the files of this folder, so categories come first.
// `found` is shared across all levels of the recursion.
void collect (const juce::File& folder, const juce::String& prefix, int depth, std::vector<PresetEntry>& found)
{
    auto byName = [] (const juce::File& x, const juce::File& y) {
        return x.getFileName().compareIgnoreCase (y.getFileName()) < 0;
    };
    auto folders = folder.findChildFiles (juce::File::findDirectories, false, "*", juce::File::FollowSymlinks::no);
    auto files = folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + PresetLibrary::fileExtension,
                                        juce::File::FollowSymlinks::no);
    std::sort (folders.begin(), folders.end(), byName);
    std::sort (files.begin(), files.end(), byName);

    // Depth 0 is the preset folder itself, so folders down to depth 4 are read. A preset found
    // there has four category parts plus its own name, the five parts `isValidPresetPath` allows.
    // Folders with unusable names and linked folders are skipped.
    if (depth < kMaxCategoryDepth)
        for (const auto& sub : folders)
            if (presetNameProblem (sub.getFileName()).isEmpty() && ! sub.isSymbolicLink())
                collect (sub, prefix + sub.getFileName() + "/", depth + 1, found);

    for (const auto& file : files)
    {
        // Checked before each push against the shared vector, so the whole list never holds more
        // than `kMaxListedPresets` entries.
        if (found.size() >= kMaxListedPresets)
            return;
        const auto name = file.getFileNameWithoutExtension();
        if (isPresetFile (file) && presetNameProblem (name).isEmpty())
            found.push_back ({ prefix + name, file });
    }
}
} // namespace

// The checks run in order and the first failure is the answer. For example, " Pad" is refused for
// its space before its characters are looked at.
juce::String presetNameProblem (const juce::String& name)
{
    if (name.isEmpty())
        return "needs a name";
    if (name.length() > kMaxNameCharacters)
        return "is longer than " + juce::String (kMaxNameCharacters) + " characters";
    if (name != name.trim())
        return "cannot start or end with a space";
    // Refusing ".." anywhere also means no part can name the parent folder.
    if (name.startsWithChar ('.') || name.endsWithChar ('.') || name.contains (".."))
        return "cannot start or end with a full stop or hold two in a row";
    for (auto p = name.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (isControlCharacter (c))
            return "cannot contain control characters";
        // Only characters below 128 are looked up, since every forbidden character is ASCII.
        if (c < 128 && juce::CharPointer_ASCII (kForbiddenCharacters).indexOf (c) >= 0)
            return "cannot contain " + juce::String::charToString (c);
    }
    // The stem is the text before the first dot, with trailing spaces dropped. So "con.txt" gives
    // "con" and "COM1 .x" gives "COM1", and both are refused.
    const auto stem = name.upToFirstOccurrenceOf (".", false, false).trimEnd();
    for (const auto* reserved : kReservedNames)
        if (stem.equalsIgnoreCase (reserved))
            return "is a name the system keeps for itself";
    return {};
}

// A path of at most five parts, each of which must pass `presetNameProblem`. Since that refuses
// '\\' and "..", no part can leave the preset folder. An empty path is refused either as no parts
// or as an empty one.
bool isValidPresetPath (const juce::String& path)
{
    juce::StringArray parts;
    parts.addTokens (path, "/", "");
    if (parts.isEmpty() || parts.size() > kMaxCategoryDepth + 1)
        return false;
    for (const auto& part : parts)
        if (presetNameProblem (part).isNotEmpty())
            return false;
    return true;
}

juce::File PresetLibrary::defaultFolder()
{
    // Computed once. The environment variable is used only when it holds an absolute path; an
    // unset or relative value falls back to the application-data folder.
    static const juce::File folder = []
    {
        if (const auto chosen = juce::SystemStats::getEnvironmentVariable (kEnvironmentFolder, {}); juce::File::isAbsolutePath (chosen))
            return juce::File (chosen);
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Vorlune/Presets");
    }();
    return folder;
}

std::vector<PresetEntry> PresetLibrary::list() const
{
    std::vector<PresetEntry> found;
    // A missing preset folder lists as no presets, not as an error.
    if (folder.isDirectory())
        collect (folder, {}, 0, found);
    return found;
}

// `getChildFile` turns the '/'-separated parts into subfolders. The path is not checked here;
// `save` checks it itself.
juce::File PresetLibrary::fileFor (const juce::String& path) const
{
    return folder.getChildFile (path + fileExtension);
}


juce::MemoryBlock PresetLibrary::encode (const ParameterValues& values)
{
    juce::MemoryOutputStream text;
    // When no element is created, the result is an empty block.
    if (const auto xml = createParameterXml (kPresetRoot, values, soundOnly))
        xml->writeTo (text);
    return text.getMemoryBlock();
}

// The path is checked first, then its category folders are created, then the file is written.
// Because the write is atomic, a failed save leaves an existing preset of that path as it was, and
// a successful one replaces it.
juce::String PresetLibrary::save (const juce::String& path, const ParameterValues& values) const
{
    if (! isValidPresetPath (path))
        return "cannot save a preset as '" + path + "'";
    const auto file = fileFor (path);
    if (const auto error = createFolder (file.getParentDirectory()); error.isNotEmpty())
        return error;
    const auto data = encode (values);
    if (const auto error = writeFileAtomically (file, data.getData(), data.getSize()); error.isNotEmpty())
        return "cannot save " + file.getFileName() + ": " + error;
    return {};
}

juce::String PresetLibrary::rename (const juce::String& path, const juce::String& newName, juce::String& newPath) const
{
    if (const auto problem = presetNameProblem (newName); problem.isNotEmpty())
        return "The name " + problem;
    const auto from = fileFor (path);
    // The new name stays in the same category: path "Pads/Old" with name "New" gives "Pads/New".
    // `presetNameProblem` refuses '/', so the new name cannot move the preset to another folder.
    newPath = path.containsChar ('/') ? path.upToLastOccurrenceOf ("/", true, false) + newName : newName;
    const auto to = fileFor (newPath);
    if (! from.existsAsFile())
        return from.getFileName() + " no longer exists";
    // Only a change of case keeps the same file on a case-blind disk; otherwise the rename
    // itself refuses a name that exists (also one another instance has just taken), since
    // the framework's move deletes whatever stands at the new name first.
    const auto sameFile = isSameFile (from, to);
    if (to.exists() && ! sameFile)
        return to.getFileName() + " already exists";
    // A change of case only, such as "pad" to "Pad" on a case-blind disk, uses a plain rename.
    // `moveWithoutReplacing` would report EEXIST there, because the new name already resolves to
    // the same file.
    const auto error = sameFile ? (::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0 ? 0 : errno)
                                : moveWithoutReplacing (from, to);
    // Reached when the name was taken after the `exists` check above, for example by another
    // instance.
    if (error == EEXIST)
        return to.getFileName() + " already exists";
    if (error != 0)
        return "cannot rename " + from.getFileName();
    return {};
}

juce::String PresetLibrary::remove (const juce::String& path) const
{
    const auto file = fileFor (path);
    if (! file.existsAsFile())
        return file.getFileName() + " no longer exists";
    if (! file.deleteFile())
        return "cannot delete " + file.getFileName();
    return {};
}

std::optional<PresetValues> PresetLibrary::read (const juce::File& file, juce::String& error)
{
    const auto name = file.getFileName();
    // Refuses folders, devices, oversized files and unsafe markup before any element is looked at.
    const auto parsed = readGuardedXmlFile (file, kPresetLimits);
    if (parsed.xml == nullptr)
    {
        error = name + " " + parsed.error;
        return {};
    }
    if (! parsed.xml->hasTagName (kPresetRoot))
    {
        error = name + " is not a Vorlune preset";
        return {};
    }

    PresetValues values;
    for (const auto* child : parsed.xml->getChildIterator())
    {
        // Children with other tags are ignored rather than refused.
        if (! child->hasTagName (kParamTag))
            continue;
        const auto id = child->getStringAttribute ("id");
        const auto index = soundParameterIndex (id);
        // Parameters of a later version, and those that are not the sound's, are passed over.
        if (index < 0)
            continue;
        const auto number = readPlainNumber (child->getStringAttribute ("value"));
        const auto parameter = makeParameter (kParameters[index]);
        // The value must parse as a number that snapping to the parameter's range leaves
        // unchanged. A value outside the range, or between its legal steps, is refused.
        if (! number || ! juce::exactlyEqual (parameter->getNormalisableRange().snapToLegalValue (*number), *number))
        {
            error = name + " holds an impossible value for " + id;
            return {};
        }
        // A second PARAM with the same id maps to the same index, so the insert fails.
        if (! values.emplace (index, *number).second)
        {
            error = name + " holds " + id + " twice";
            return {};
        }
    }
    // A file whose every PARAM was passed over would load as nothing, so it is refused.
    if (values.empty())
    {
        error = name + " holds no settings";
        return {};
    }
    return values;
}
} // namespace vorlune
