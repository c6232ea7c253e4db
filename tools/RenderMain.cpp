// vorlune-render: renders audio files offline through a built Vorlune plug-in,
// hosted through JUCE's plug-in hosting exactly as a DAW would load it.

#include "files/AtomicFile.h"
#include "Parameters.h"
#include "PluginHost.h"
#include "PluginProcessor.h"
#include "session/PresetLibrary.h"
#include "RenderInput.h"
#include "RenderSettings.h"
#include "Snapshot.h"
#include "StateFile.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

namespace
{
constexpr int kDefaultBlockSamples = 512;
constexpr double kProgressMinimumSeconds = 20.0;
constexpr int kProgressBarWidth = 40;

// Bounds of the numeric options, so that no value can exhaust memory or overflow a count.
struct NumberOption
{
    const char* flag;
    double lowest, highest;
    double step; // 0: any number
};
constexpr NumberOption kTempoOption { "--tempo", 1.0, 999.0, 0.0 };
constexpr NumberOption kBlockOption { "--block", 1.0, 65536.0, 1.0 };
constexpr NumberOption kTailOption { "--tail", 0.0, 3600.0, 0.0 };
// Halves as well as whole numbers, as the editor's zoom of 150 % needs.
constexpr NumberOption kScaleOption { "--scale", 1.0, 4.0, 0.5 };
constexpr NumberOption kAtOption { "--at", 0.0, vorlune::kMaxChangeSeconds, 0.0 };

// Where the VST3 lies relative to this tool, tried in order: beside it in the build tree,
// under the same prefix when installed (/usr/bin and /usr/lib/vst3), and in the home folder
// when installed for one user (~/.local/bin and ~/.vst3).
const char* const kBundlesBesideTool[] = { VORLUNE_BUNDLE_BESIDE_BUILT_TOOL, "../lib/vst3/Vorlune.vst3", "../../.vst3/Vorlune.vst3" };

const char* const kUsage = R"(Usage: vorlune-render [options] INPUT OUTPUT.wav
  or:  vorlune-render --snapshot OUTPUT.png [--scale N] [--menu] [--program N|NAME] [--preset FILE|NAME] [--set ID=VALUE ...]
  or:  vorlune-render --list-params | --list-programs | --list-presets
  or:  vorlune-render --version

Renders INPUT (WAV, AIFF or FLAC, mono or stereo) through Vorlune at the file's own
sample rate and writes OUTPUT as WAV with the same channel count.

Options:
  --set ID=VALUE     set a parameter by identifier to a plain value or an item name
                     such as harmony=fifths or bypassCrush=off (repeatable)
  --at SECONDS ID=VALUE
                     change a parameter, or the program (program=NAME), at a time
                     from the start of the input (repeatable)
  --automation FILE  changes over time from a file: lines "SECONDS ID=VALUE", # comments
  --program N|NAME   select a factory program (before any --set)
  --state FILE       load a saved state blob (before --program and --set)
  --preset FILE|NAME
                     load a user preset, a .vorlune file or a name that --list-presets
                     shows (after --program, before --set)
  --save-preset FILE
                     save the sound as a user preset file after all settings are applied
  --save-state FILE  save the state as --state, --program and --set leave it
  --tempo BPM        host tempo reported to the plug-in, 1 to 999 (default 120)
  --block N          block size in samples, 1 to 65536 (default 512)
  --tail SECONDS     silence rendered after the input, 0 to 3600 (default: the plug-in's tail)
  --float            write 32-bit float samples (default 24-bit integer)
  --plugin PATH      the Vorlune.vst3 or Vorlune.lv2 bundle to load (default: the VST3
                     installed beside this tool, or the build's when run from the build)
  --list-params      print every parameter with its range and default
  --list-programs    print the factory programs
  --list-presets     print the user presets and their files
  --snapshot FILE    draw the editor into a PNG instead of rendering audio
  --scale N          snapshot pixels per editor pixel, 1 to 4 in steps of 0.5 (default 1)
  --menu             snapshot with the program menu open
  --version          print the version
  --help             print this help
)";

// The first VST3 found relative to this tool; when there is none, the place of an installed
// one, so that the error names where it was looked for.
juce::File defaultBundle()
{
    const auto toolFolder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    for (const auto* relativePath : kBundlesBesideTool)
        if (const auto bundle = toolFolder.getChildFile (relativePath); bundle.isDirectory())
            return bundle;
    return toolFolder.getChildFile (kBundlesBesideTool[1]);
}

struct Options
{
    juce::File input, output, plugin = defaultBundle(), stateIn, stateOut, snapshot;
    std::vector<vorlune::SettingChange> settings, changes;
    juce::String program, preset;
    juce::File presetOut;
    double tempo = 120.0;
    int blockSize = kDefaultBlockSamples;
    float scale = 0.0f; // 0: not given
    double tailSeconds = -1.0;
    bool floatOutput = false, listParams = false, listPrograms = false, listPresets = false, withMenu = false, version = false;
};

struct UsageError
{
    juce::String message;
};

double numberOption (const NumberOption& option, const juce::String& text)
{
    const auto value = vorlune::parseNumber (text);
    const bool onStep = option.step <= 0.0 || (value && juce::exactlyEqual (std::floor (*value / option.step) * option.step, *value));
    if (! value || *value < option.lowest || *value > option.highest || ! onStep)
        throw UsageError { juce::String (option.flag) + " needs " + (juce::exactlyEqual (option.step, 1.0) ? "a whole number" : "a number") + " from "
                           + vorlune::numberText (option.lowest) + " to " + vorlune::numberText (option.highest)
                           + (option.step > 0.0 && option.step < 1.0 ? " in steps of " + vorlune::numberText (option.step) : juce::String())
                           + ", not '" + text + "'" };
    return *value;
}

// A path given on the command line; one that ends in a slash can only name a folder.
juce::File fileArgument (const juce::String& text)
{
    if (text.isEmpty())
        throw UsageError { "an empty file name was given" };
    return juce::File::getCurrentWorkingDirectory().getChildFile (text);
}

juce::File outputArgument (const juce::String& text)
{
    if (text.endsWithChar ('/'))
        throw UsageError { "the output " + text + " names a folder; give a file name" };
    return fileArgument (text);
}

vorlune::SettingChange settingArgument (const juce::String& flag, const juce::String& text, double seconds)
{
    vorlune::SettingChange change;
    change.seconds = seconds;
    if (const auto error = vorlune::parseSetting (text, change); error.isNotEmpty())
        throw UsageError { flag + ": " + error };
    if (flag == "--set" && change.id.isEmpty())
        throw UsageError { "--set takes parameters; choose a program with --program" };
    return change;
}

Options parseOptions (const juce::StringArray& args)
{
    Options options;
    juce::StringArray positional;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        auto next = [&]() -> juce::String {
            if (i + 1 >= args.size())
                throw UsageError { arg + " needs a value" };
            return args[++i];
        };

        if (arg == "--set") options.settings.push_back (settingArgument (arg, next(), 0.0));
        else if (arg == "--at")
        {
            const auto seconds = numberOption (kAtOption, next());
            options.changes.push_back (settingArgument (arg, next(), seconds));
        }
        else if (arg == "--automation")
        {
            if (const auto error = vorlune::readAutomationFile (fileArgument (next()), options.changes); error.isNotEmpty())
                throw UsageError { "--automation: " + error };
        }
        else if (arg == "--program") options.program = next();
        else if (arg == "--state") options.stateIn = fileArgument (next());
        else if (arg == "--save-state") options.stateOut = outputArgument (next());
        else if (arg == "--tempo") options.tempo = numberOption (kTempoOption, next());
        else if (arg == "--block") options.blockSize = static_cast<int> (numberOption (kBlockOption, next()));
        else if (arg == "--tail") options.tailSeconds = numberOption (kTailOption, next());
        else if (arg == "--float") options.floatOutput = true;
        else if (arg == "--plugin") options.plugin = fileArgument (next());
        else if (arg == "--snapshot") options.snapshot = outputArgument (next());
        else if (arg == "--scale") options.scale = static_cast<float> (numberOption (kScaleOption, next()));
        else if (arg == "--list-params") options.listParams = true;
        else if (arg == "--list-programs") options.listPrograms = true;
        else if (arg == "--preset") options.preset = next();
        else if (arg == "--save-preset") options.presetOut = outputArgument (next());
        else if (arg == "--list-presets") options.listPresets = true;
        else if (arg == "--menu") options.withMenu = true;
        else if (arg == "--version") options.version = true;
        else if (arg == "--help" || arg == "-h") throw UsageError {};
        else if (arg.startsWith ("--")) throw UsageError { "unknown option " + arg };
        else positional.add (arg);
    }

    if (options.version || options.listParams || options.listPrograms || options.listPresets)
        return options;
    if (options.scale > 0.0f && options.snapshot == juce::File())
        throw UsageError { "--scale needs --snapshot" };
    if (options.snapshot != juce::File())
    {
        if (! positional.isEmpty())
            throw UsageError { "--snapshot takes no input or output audio files" };
        return options;
    }
    if (positional.size() != 2)
        throw UsageError { "expected an input and an output file" };
    options.input = fileArgument (positional[0]);
    options.output = outputArgument (positional[1]);
    // Changes at the same time apply in the order given.
    std::stable_sort (options.changes.begin(), options.changes.end(),
                      [] (const auto& a, const auto& b) { return a.seconds < b.seconds; });
    return options;
}

void listParameters (const vorlune::PluginHost& host)
{
    for (const auto& row : vorlune::kParameters)
    {
        const auto id = juce::String (row.id.data(), row.id.size());
        auto* parameter = host.parameter (id);
        std::cout << id << "\t" << row.name;
        if (parameter != nullptr)
            std::cout << "\tdefault " << parameter->getText (parameter->getDefaultValue(), 64) << parameter->getLabel();
        if (row.kind == vorlune::Kind::Choice)
            std::cout << "\titems " << juce::String (row.labelOrItems).replace ("|", ", ");
        else if (row.kind != vorlune::Kind::Switch)
            std::cout << "\trange " << row.start << " .. " << row.end;
        else
            std::cout << "\tswitch Off, On";
        std::cout << "\n";
    }
}

void listPrograms (juce::AudioProcessor& plugin)
{
    for (int i = 0; i < plugin.getNumPrograms(); ++i)
        std::cout << i << "\t" << plugin.getProgramName (i) << "\n";
}

int findProgram (juce::AudioProcessor& plugin, const juce::String& wanted)
{
    const auto digits = wanted.trim();
    if (digits.isNotEmpty() && digits.length() < 4 && digits.containsOnly ("0123456789"))
        if (const int index = digits.getIntValue(); index < plugin.getNumPrograms())
            return index;
    for (int i = 0; i < plugin.getNumPrograms(); ++i)
        if (plugin.getProgramName (i).equalsIgnoreCase (wanted))
            return i;
    throw UsageError { "no factory program '" + wanted + "' (see --list-programs)" };
}

void listPresets()
{
    for (const auto& preset : vorlune::PresetLibrary (vorlune::PresetLibrary::defaultFolder()).list())
        std::cout << preset.path << "\t" << preset.file.getFullPathName() << "\n";
}

// A user preset file, given as a path or as a name in the preset folder.
juce::File presetFile (const juce::String& fileOrName)
{
    auto file = fileArgument (fileOrName);
    if (! file.existsAsFile())
        for (const auto& preset : vorlune::PresetLibrary (vorlune::PresetLibrary::defaultFolder()).list())
            if (preset.path.equalsIgnoreCase (fileOrName) || preset.path.fromLastOccurrenceOf ("/", false, false).equalsIgnoreCase (fileOrName))
                file = preset.file;
    if (! file.existsAsFile())
        throw UsageError { "no preset file or user preset '" + fileOrName + "' (see --list-presets)" };
    return file;
}

// The value as the user gave it: the shortest number that sets the parameter to what it holds.
// A float parameter reaches some values only as a neighbour (380 ms as 380.0000305), and
// the number given is what a preset should show; loaded, it gives the same sound.
float givenValue (const vorlune::ParameterSpec& row, float held)
{
    constexpr int kMaxSignificantDigits = 9; // enough for any float
    for (int digits = 1; digits <= kMaxSignificantDigits; ++digits)
    {
        const auto candidate = std::stof (juce::String::formatted ("%.*g", digits, static_cast<double> (held)).toStdString());
        const auto parameter = vorlune::makeParameter (row);
        vorlune::setPlainValueExactly (*parameter, candidate);
        if (juce::exactlyEqual (vorlune::plainValue (*parameter), held))
            return candidate;
    }
    return held;
}

void savePreset (const vorlune::ParameterValues& held, const juce::File& file)
{
    vorlune::ParameterValues values {};
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = givenValue (vorlune::kParameters[i], held[i]);
    const auto data = vorlune::PresetLibrary::encode (values);
    if (const auto error = vorlune::writeFileAtomically (file, data.getData(), data.getSize()); error.isNotEmpty())
        throw UsageError { "cannot write preset " + file.getFullPathName() + ": " + error };
}

size_t indexOfParameter (const juce::String& id)
{
    for (size_t i = 0; i < std::size (vorlune::kParameters); ++i)
        if (id == juce::String (vorlune::kParameters[i].id.data(), vorlune::kParameters[i].id.size()))
            return i;
    throw UsageError { "unknown parameter '" + id + "' (see --list-params)" };
}

// The plain value of a parameter of the hosted plug-in; false when it cannot be read.
bool isOn (const vorlune::PluginHost& host, const char* id)
{
    return host.plainValue (id).value_or (0.0f) > 0.5f;
}

// A block without samples: a hosted VST3 hears parameter changes with its next block, in
// parameter order, so a program change would land after the values meant to override it; a
// hosted LV2 tells the host the values a restored state holds only from a block.
void deliverChanges (juce::AudioProcessor& plugin)
{
    juce::AudioBuffer<float> noSamples (plugin.getTotalNumInputChannels(), 0);
    juce::MidiBuffer midi;
    plugin.processBlock (noSamples, midi);
}

void selectProgram (juce::AudioProcessor& plugin, int program)
{
    plugin.setCurrentProgram (program);
    deliverChanges (plugin);
}

void applyChange (vorlune::PluginHost& host, const vorlune::SettingChange& change)
{
    if (change.id.isEmpty())
        selectProgram (*host.instance(), findProgram (*host.instance(), change.program));
    else if (! host.setPlainValue (change.id, change.value))
        throw UsageError { "the plug-in has no parameter '" + change.id + "'" };
}

UsageError keepsNoSettings (const Options& options)
{
    return { "the plug-in in " + options.plugin.getFullPathName() + " keeps no Vorlune settings in its state" };
}

vorlune::ParameterValues heldValues (vorlune::PluginHost& host, const Options& options)
{
    const auto values = vorlune::heldValues (*host.instance(), options.plugin.hasFileExtension ("lv2"));
    if (! values)
        throw keepsNoSettings (options);
    return *values;
}

// The state, program, preset and overrides, in that order. The values of a preset and of
// --set go in through the plug-in's own restore, which sets them just as it will when a state
// or preset saved from this render is loaded.
void applySettings (vorlune::PluginHost& host, const Options& options)
{
    auto& plugin = *host.instance();
    const bool lv2 = options.plugin.hasFileExtension ("lv2");
    if (options.stateIn != juce::File())
    {
        juce::MemoryBlock blob;
        if (const auto error = vorlune::readStateFile (options.stateIn, lv2, blob); error.isNotEmpty())
            throw UsageError { error };
        plugin.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
        deliverChanges (plugin);
    }
    if (options.program.isNotEmpty())
        selectProgram (plugin, findProgram (plugin, options.program));
    if (options.preset.isNotEmpty() || ! options.settings.empty())
    {
        auto values = heldValues (host, options);
        if (options.preset.isNotEmpty())
        {
            juce::String error;
            const auto preset = vorlune::PresetLibrary::read (presetFile (options.preset), error);
            if (! preset)
                throw UsageError { error };
            for (const auto& [index, value] : *preset)
                values[static_cast<size_t> (index)] = value;
        }
        for (const auto& change : options.settings)
            values[indexOfParameter (change.id)] = change.value;
        if (! vorlune::holdValues (plugin, lv2, values))
            throw keepsNoSettings (options);
        deliverChanges (plugin);
    }
    if (options.presetOut != juce::File())
        savePreset (heldValues (host, options), options.presetOut);
    // Every program a later change names must exist before anything is rendered.
    for (const auto& change : options.changes)
        if (change.id.isEmpty())
            findProgram (plugin, change.program);
}

class Progress
{
public:
    Progress (juce::int64 totalSamples, double sampleRate)
        : total (totalSamples), shown (static_cast<double> (totalSamples) / sampleRate >= kProgressMinimumSeconds) {}

    void update (juce::int64 done)
    {
        if (! shown)
            return;
        const int filled = static_cast<int> (kProgressBarWidth * done / juce::jmax<juce::int64> (1, total));
        if (filled == lastFilled)
            return;
        lastFilled = filled;
        std::cerr << "\r[" << std::string (static_cast<size_t> (filled), '#')
                  << std::string (static_cast<size_t> (kProgressBarWidth - filled), ' ') << "] "
                  << (100 * done / juce::jmax<juce::int64> (1, total)) << "%" << std::flush;
        if (done >= total)
            std::cerr << "\n";
    }

private:
    juce::int64 total;
    bool shown;
    int lastFilled = -1;
};

void refuseSameFile (const juce::File& output, const juce::File& input)
{
    if (output != juce::File() && input != juce::File() && vorlune::isSameFile (output, input))
        throw UsageError { "the output " + output.getFullPathName() + " is the same file as the input " + input.getFullPathName() };
}

juce::String decibelsText (float gain)
{
    const auto decibels = juce::Decibels::gainToDecibels (gain, -200.0f);
    return decibels <= -200.0f ? "silence" : (decibels > 0.0f ? "+" : "") + juce::String (decibels, 1) + " dBFS";
}

int render (const Options& options)
{
    for (const auto& output : { options.output, options.stateOut })
        for (const auto& input : { options.input, options.stateIn })
            refuseSameFile (output, input);
    refuseSameFile (options.stateOut, options.output);

    juce::AudioFormatManager audioFormats;
    audioFormats.registerBasicFormats();
    auto input = vorlune::openRenderInput (audioFormats, options.input);
    if (input.error.isNotEmpty())
        throw UsageError { input.error };
    if (input.warning.isNotEmpty())
        std::cerr << "vorlune-render: " << input.warning << "\n";
    auto& reader = input.reader;
    const int channels = static_cast<int> (reader->numChannels);
    if (channels < 1 || channels > 2)
        throw UsageError { "input must be mono or stereo, not " + juce::String (channels) + " channels" };
    const double sampleRate = reader->sampleRate;

    // Both outputs are checked before anything is rendered; they appear only when complete.
    vorlune::AtomicFileWriter wavFile (options.output);
    if (wavFile.error().isNotEmpty())
        throw UsageError { "cannot write output " + options.output.getFullPathName() + ": " + wavFile.error() };
    std::optional<vorlune::AtomicFileWriter> stateFile;
    if (options.stateOut != juce::File())
        if (stateFile.emplace (options.stateOut); stateFile->error().isNotEmpty())
            throw UsageError { "cannot write state file " + options.stateOut.getFullPathName() + ": " + stateFile->error() };

    vorlune::PluginHost host;
    if (const auto error = host.load (options.plugin, sampleRate, options.blockSize); error.isNotEmpty())
        throw UsageError { error };
    auto& plugin = *host.instance();
    host.setTempo (options.tempo);

    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (! plugin.setBusesLayout (layout))
        throw UsageError { "the plug-in refused a " + set.getDescription() + " layout" };
    // Prepared to take the settings, and afresh after them (below).
    plugin.prepareToPlay (sampleRate, options.blockSize);
    applySettings (host, options);
    if (stateFile)
    {
        // The values set reach a hosted LV2 only with a block.
        deliverChanges (plugin);
        juce::MemoryBlock blob;
        plugin.getStateInformation (blob);
        stateFile->write (blob.getData(), blob.getSize());
    }

    const double tail = options.tailSeconds >= 0.0 ? options.tailSeconds : plugin.getTailLengthSeconds();
    if (options.tailSeconds < 0.0 && options.plugin.hasFileExtension ("lv2"))
        std::cerr << "vorlune-render: an LV2 plug-in states no tail, so the render stops where the input does and cuts off "
                     "the effect's tail; add --tail " << QelProcessor::kTailSeconds << " to keep it\n";
    const auto inputSamples = input.frames;
    const auto totalSamples = inputSamples + static_cast<juce::int64> (tail * sampleRate);
    const auto sampleOf = [sampleRate] (const vorlune::SettingChange& change) { return static_cast<juce::int64> (std::llround (change.seconds * sampleRate)); };
    for (const auto& change : options.changes)
        if (sampleOf (change) >= totalSamples)
            throw UsageError { "--at " + vorlune::numberText (change.seconds) + " lies past the end of the render ("
                               + juce::String (static_cast<double> (totalSamples) / sampleRate, 2) + " s)" };

    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = wavFile.createStream();
        juce::WavAudioFormat wav;
        // 32 bits are written as IEEE float, 24 as integers.
        if (stream != nullptr)
            writer.reset (wav.createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (channels),
                                               options.floatOutput ? 32 : 24, {}, 0));
        if (writer == nullptr)
            throw UsageError { "cannot write output " + options.output.getFullPathName() + ": " + wavFile.error() };
        stream.release(); // the writer owns it now
    }
    const auto writeFailure = [&] { return "writing " + options.output.getFullPathName() + " failed: " + wavFile.error(); };

    // Every setting is in, so the engine starts from them instead of gliding there from what
    // it had on the way. The VST3 hosting skips a prepare that changes nothing, so the
    // plug-in is released first.
    plugin.releaseResources();
    plugin.prepareToPlay (sampleRate, options.blockSize);
    juce::AudioBuffer<float> buffer (channels, options.blockSize);
    juce::MidiBuffer midi;
    Progress progress (totalSamples, sampleRate);
    float peak = 0.0f;
    auto nextChange = options.changes.begin();
    for (juce::int64 done = 0; done < totalSamples;)
    {
        // A change lands on its own sample: the block is cut there, and the plug-in reads
        // its parameters once per block.
        for (; nextChange != options.changes.end() && sampleOf (*nextChange) <= done; ++nextChange)
            applyChange (host, *nextChange);
        if (done == 0 && isOn (host, "freeze") && ! isOn (host, "bypassSpace"))
            std::cerr << "vorlune-render: freeze is on from the first sample, so the cloud holds the silence it had recorded; "
                         "to freeze the input, switch freeze on later, e.g. --at 4 freeze=on\n";
        auto end = juce::jmin<juce::int64> (done + options.blockSize, totalSamples);
        if (nextChange != options.changes.end())
            end = juce::jmin (end, sampleOf (*nextChange));
        const int count = static_cast<int> (end - done);
        buffer.setSize (channels, count, false, false, true);
        buffer.clear();
        if (done < inputSamples
            && ! reader->read (&buffer, 0, static_cast<int> (juce::jmin<juce::int64> (count, inputSamples - done)), done, true, channels > 1))
            throw UsageError { "reading " + options.input.getFullPathName() + " failed" };
        plugin.processBlock (buffer, midi);
        for (int c = 0; c < channels; ++c)
            peak = juce::jmax (peak, buffer.getMagnitude (c, 0, count));
        if (! writer->writeFromAudioSampleBuffer (buffer, 0, count) || wavFile.error().isNotEmpty())
            throw UsageError { writeFailure() };
        done += count;
        progress.update (done);
    }
    plugin.releaseResources();
    // The header goes in last; its write can still fail (disk full).
    writer.reset();
    if (! wavFile.commit())
        throw UsageError { writeFailure() };
    if (stateFile && ! stateFile->commit())
        throw UsageError { "writing state file " + options.stateOut.getFullPathName() + " failed: " + stateFile->error() };

    std::cout << "wrote " << options.output.getFullPathName() << " (" << juce::String (static_cast<double> (totalSamples) / sampleRate, 2)
              << " s, " << channels << (channels == 1 ? " channel" : " channels") << ", " << sampleRate << " Hz, peak "
              << decibelsText (peak) << ")\n";
    if (! options.floatOutput && peak >= 1.0f)
        std::cerr << "vorlune-render: the output peaks at " << decibelsText (peak)
                  << " and is clipped in the 24-bit file; --float keeps the peaks (or lower it with --set output=-6)\n";
    return 0;
}

// The editor is drawn from the plug-in's own processor built into this tool: a
// hosted editor lives in a window of its own that cannot be painted into an image.
int snapshot (const Options& options)
{
    const auto processor = vorlune::createProcessor();
    if (options.program.isNotEmpty())
        processor->setCurrentProgram (findProgram (*processor, options.program));
    if (options.preset.isNotEmpty())
        if (const auto error = vorlune::loadUserPreset (*processor, presetFile (options.preset)); error.isNotEmpty())
            throw UsageError { error };
    for (const auto& change : options.settings)
        if (! vorlune::setPlainValue (*processor, change.id, change.value))
            throw UsageError { "unknown parameter '" + change.id + "' (see --list-params)" };
    if (options.presetOut != juce::File())
    {
        vorlune::ParameterValues values {};
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = vorlune::plainValue (*processor, juce::String (vorlune::kParameters[i].id.data(), vorlune::kParameters[i].id.size()));
        savePreset (values, options.presetOut);
    }
    const auto scale = juce::jmax (1.0f, options.scale);
    if (const auto error = vorlune::writeEditorSnapshot (*processor, options.snapshot, scale, options.withMenu); error.isNotEmpty())
        throw UsageError { error };
    std::cout << "wrote " << options.snapshot.getFullPathName() << " (" << juce::String (scale) << "x)\n";
    return 0;
}

int run (const juce::StringArray& args)
{
    const auto options = parseOptions (args);
    if (options.version)
    {
        std::cout << "vorlune-render " << VORLUNE_VERSION << "\n";
        return 0;
    }
    if (options.snapshot != juce::File())
        return snapshot (options);
    if (options.listPresets)
    {
        listPresets();
        if (! options.listParams && ! options.listPrograms)
            return 0;
    }
    if (options.listParams || options.listPrograms)
    {
        vorlune::PluginHost host;
        if (const auto error = host.load (options.plugin, 48000.0, options.blockSize); error.isNotEmpty())
            throw UsageError { error };
        if (options.listParams)
            listParameters (host);
        if (options.listPrograms)
            listPrograms (*host.instance());
        return 0;
    }
    return render (options);
}
} // namespace

int main (int argc, char* argv[])
{
    // Past a file size limit a write should fail with a message, not kill the process.
    std::signal (SIGXFSZ, SIG_IGN);
    vorlune::removePendingTemporariesOnSignals();
    // Nothing here opens a window, yet the framework, and the hosted plug-in's own copy of it,
    // connect to an X server at start: to :0 when DISPLAY is unset. A server that goes away
    // would then end the render with an X I/O error. No server answers a name under /dev/null.
    ::setenv ("DISPLAY", "/dev/null/no-display:0", 1);
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    try
    {
        return run (args);
    }
    catch (const UsageError& error)
    {
        if (error.message.isNotEmpty())
            std::cerr << "vorlune-render: " << error.message << "\n";
        else
            std::cout << kUsage;
        return error.message.isNotEmpty() ? 1 : 0;
    }
}
