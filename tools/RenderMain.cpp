// vorlune-render: renders audio files offline through a built Vorlune plug-in,
// hosted through JUCE's plug-in hosting exactly as a DAW would load it.

#include "AtomicFile.h"
#include "Parameters.h"
#include "PluginHost.h"
#include "PresetLibrary.h"
#include "RenderInput.h"
#include "Snapshot.h"

#include <csignal>
#include <iostream>

namespace
{
constexpr int kDefaultBlockSamples = 512;
constexpr double kProgressMinimumSeconds = 20.0;
constexpr int kProgressBarWidth = 40;
constexpr int kMaxSnapshotScale = 4;

const char* const kUsage = R"(usage: vorlune-render [options] INPUT OUTPUT.wav
       vorlune-render --snapshot OUTPUT.png [--scale N] [--menu] [--program N|NAME] [--preset FILE|NAME] [--set ID=VALUE ...]
       vorlune-render --list-params | --list-programs | --list-presets

Renders INPUT (WAV, AIFF or FLAC, mono or stereo) through Vorlune at the file's own
sample rate and writes OUTPUT as WAV with the same channel count.

options:
  --set ID=VALUE     set a parameter by identifier to a plain value (repeatable)
  --program N|NAME   select a factory program (before any --set)
  --state FILE       load a saved state blob (before --program and --set)
  --preset FILE|NAME load a user preset, a .vorlune file or a name that --list-presets
                     shows (after --program, before --set)
  --save-preset FILE save the sound as a user preset file after all settings are applied
  --save-state FILE  save the state blob after all settings are applied
  --tempo BPM        host tempo reported to the plug-in (default 120)
  --block N          block size in samples (default 512)
  --tail SECONDS     silence rendered after the input (default: the plug-in's tail)
  --float            write 32-bit float samples (default 24-bit integer)
  --plugin PATH      the Vorlune.vst3 or Vorlune.lv2 bundle to load (default: the built VST3)
  --list-params      print every parameter with its range and default
  --list-programs    print the factory programs
  --list-presets     print the user presets and their files
  --snapshot FILE    draw the editor into a PNG instead of rendering audio
  --scale N          snapshot pixels per editor pixel, 1 to 4 (default 1)
  --menu             snapshot with the program menu open
)";

struct Options
{
    juce::File input, output, plugin = vorlune::builtBundle(), stateIn, stateOut, snapshot;
    std::vector<std::pair<juce::String, float>> settings;
    juce::String program, preset;
    juce::File presetOut;
    double tempo = 120.0;
    int blockSize = kDefaultBlockSamples;
    int scale = 0; // 0: not given
    double tailSeconds = -1.0;
    bool floatOutput = false, listParams = false, listPrograms = false, listPresets = false, withMenu = false;
};

struct UsageError
{
    juce::String message;
};

// A number the whole of the text spells, and finite.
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
    if (used != trimmed.size() || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

double numberOption (const juce::String& flag, const juce::String& text, double lowest)
{
    const auto value = parseNumber (text);
    if (! value || *value < lowest)
        throw UsageError { flag + " needs a number of at least " + juce::String (lowest) + ", not '" + text + "'" };
    return *value;
}

juce::File fileArgument (const juce::String& text)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (text);
}

int scaleOption (const juce::String& text)
{
    const auto value = parseNumber (text);
    if (! value || *value < 1.0 || *value > kMaxSnapshotScale || ! juce::exactlyEqual (*value, std::floor (*value)))
        throw UsageError { "--scale needs a whole number from 1 to " + juce::String (kMaxSnapshotScale) + ", not '" + text + "'" };
    return static_cast<int> (*value);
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

        if (arg == "--set")
        {
            const auto pair = next();
            const auto id = pair.upToFirstOccurrenceOf ("=", false, false).trim();
            const auto valueText = pair.fromFirstOccurrenceOf ("=", false, false);
            if (! pair.contains ("=") || id.isEmpty())
                throw UsageError { "--set needs ID=VALUE, not '" + pair + "'" };
            const auto value = parseNumber (valueText);
            if (! value)
                throw UsageError { "the value for '" + id + "' is not a number: '" + valueText + "'" };
            options.settings.emplace_back (id, static_cast<float> (*value));
        }
        else if (arg == "--program") options.program = next();
        else if (arg == "--state") options.stateIn = fileArgument (next());
        else if (arg == "--save-state") options.stateOut = fileArgument (next());
        else if (arg == "--tempo") options.tempo = numberOption (arg, next(), 1.0);
        else if (arg == "--block") options.blockSize = static_cast<int> (numberOption (arg, next(), 1.0));
        else if (arg == "--tail") options.tailSeconds = numberOption (arg, next(), 0.0);
        else if (arg == "--float") options.floatOutput = true;
        else if (arg == "--plugin") options.plugin = fileArgument (next());
        else if (arg == "--snapshot") options.snapshot = fileArgument (next());
        else if (arg == "--scale") options.scale = scaleOption (next());
        else if (arg == "--list-params") options.listParams = true;
        else if (arg == "--list-programs") options.listPrograms = true;
        else if (arg == "--preset") options.preset = next();
        else if (arg == "--save-preset") options.presetOut = fileArgument (next());
        else if (arg == "--list-presets") options.listPresets = true;
        else if (arg == "--menu") options.withMenu = true;
        else if (arg == "--help" || arg == "-h") throw UsageError {};
        else if (arg.startsWith ("--")) throw UsageError { "unknown option " + arg };
        else positional.add (arg);
    }

    if (options.listParams || options.listPrograms || options.listPresets)
        return options;
    if (options.scale != 0 && options.snapshot == juce::File())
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
    options.output = fileArgument (positional[1]);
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
            std::cout << "\tswitch 0/1";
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

// A user preset's values by parameter identifier.
std::vector<std::pair<juce::String, float>> presetSettings (const juce::String& fileOrName)
{
    juce::String error;
    const auto values = vorlune::PresetLibrary::read (presetFile (fileOrName), error);
    if (! values)
        throw UsageError { error };
    std::vector<std::pair<juce::String, float>> settings;
    for (const auto& [index, value] : *values)
        settings.emplace_back (juce::String (vorlune::kParameters[index].id.data(), vorlune::kParameters[index].id.size()), value);
    return settings;
}

// `plainValue` gives each parameter's value by identifier.
template <typename PlainValueOf>
void savePreset (PlainValueOf plainValue, const juce::File& file)
{
    vorlune::ParameterValues values {};
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = plainValue (juce::String (vorlune::kParameters[i].id.data(), vorlune::kParameters[i].id.size()));
    const auto data = vorlune::PresetLibrary::encode (values);
    if (const auto error = vorlune::writeFileAtomically (file, data.getData(), data.getSize()); error.isNotEmpty())
        throw UsageError { "cannot write preset " + file.getFullPathName() + ": " + error };
}

void applySettings (vorlune::PluginHost& host, const Options& options)
{
    auto& plugin = *host.instance();
    if (options.stateIn != juce::File())
    {
        juce::MemoryBlock blob;
        if (! options.stateIn.loadFileAsData (blob))
            throw UsageError { "cannot read state file " + options.stateIn.getFullPathName() };
        plugin.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    }
    if (options.program.isNotEmpty())
        plugin.setCurrentProgram (findProgram (plugin, options.program));
    if (options.preset.isNotEmpty())
        for (const auto& [id, value] : presetSettings (options.preset))
            host.setPlainValue (id, value);
    for (const auto& [id, value] : options.settings)
        if (! host.setPlainValue (id, value))
            throw UsageError { "unknown parameter '" + id + "' (see --list-params)" };
    if (options.presetOut != juce::File())
        savePreset ([&host] (const juce::String& id) { return host.plainValue (id).value_or (0.0f); }, options.presetOut);
    if (options.stateOut != juce::File())
    {
        juce::MemoryBlock blob;
        plugin.getStateInformation (blob);
        if (! options.stateOut.replaceWithData (blob.getData(), blob.getSize()))
            throw UsageError { "cannot write state file " + options.stateOut.getFullPathName() };
    }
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

juce::String writeFailure (const juce::File& output, const juce::Result& status)
{
    return "writing " + output.getFullPathName() + " failed"
           + (status.failed() ? ": " + status.getErrorMessage() : juce::String (" (disk full or file too large?)"));
}

int render (const Options& options)
{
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

    if (options.output.isDirectory() || ! options.output.getParentDirectory().isDirectory())
        throw UsageError { "cannot write output " + options.output.getFullPathName() };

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
    applySettings (host, options);

    const double tail = options.tailSeconds >= 0.0 ? options.tailSeconds : plugin.getTailLengthSeconds();
    const auto inputSamples = input.frames;
    const auto totalSamples = inputSamples + static_cast<juce::int64> (tail * sampleRate);

    // Render into a temporary file beside the output; the output appears only when complete.
    juce::TemporaryFile temporary (options.output);
    std::unique_ptr<juce::AudioFormatWriter> writer;
    // Owned by the writer; kept to see whether its buffered writes reached the disk.
    juce::FileOutputStream* written = nullptr;
    {
        auto stream = temporary.getFile().createOutputStream();
        if (stream == nullptr)
            throw UsageError { "cannot write output " + options.output.getFullPathName() };
        written = stream.get();
        juce::WavAudioFormat wav;
        // 32 bits are written as IEEE float, 24 as integers.
        writer.reset (wav.createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (channels),
                                           options.floatOutput ? 32 : 24, {}, 0));
        if (writer != nullptr)
            stream.release(); // the writer owns it now
        if (writer == nullptr)
            throw UsageError { "cannot write output " + options.output.getFullPathName() };
    }

    plugin.prepareToPlay (sampleRate, options.blockSize);
    juce::AudioBuffer<float> buffer (channels, options.blockSize);
    juce::MidiBuffer midi;
    Progress progress (totalSamples, sampleRate);
    for (juce::int64 done = 0; done < totalSamples;)
    {
        const int count = static_cast<int> (juce::jmin<juce::int64> (options.blockSize, totalSamples - done));
        buffer.setSize (channels, count, false, false, true);
        buffer.clear();
        if (done < inputSamples
            && ! reader->read (&buffer, 0, static_cast<int> (juce::jmin<juce::int64> (count, inputSamples - done)), done, true, channels > 1))
            throw UsageError { "reading " + options.input.getFullPathName() + " failed" };
        plugin.processBlock (buffer, midi);
        if (! writer->writeFromAudioSampleBuffer (buffer, 0, count) || written->getStatus().failed())
            throw UsageError { writeFailure (options.output, written->getStatus()) };
        done += count;
        progress.update (done);
    }
    plugin.releaseResources();
    // The header goes in last; the stream's final write can still fail (disk full).
    writer->flush();
    written->flush();
    if (written->getStatus().failed())
        throw UsageError { writeFailure (options.output, written->getStatus()) };
    writer.reset();

    if (! temporary.overwriteTargetFileWithTemporary())
        throw UsageError { "cannot write output " + options.output.getFullPathName() };
    std::cout << "wrote " << options.output.getFullPathName() << " (" << juce::String (static_cast<double> (totalSamples) / sampleRate, 2)
              << " s, " << channels << (channels == 1 ? " channel" : " channels") << ", " << sampleRate << " Hz)\n";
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
    for (const auto& [id, value] : options.settings)
        if (! vorlune::setPlainValue (*processor, id, value))
            throw UsageError { "unknown parameter '" + id + "' (see --list-params)" };
    if (options.presetOut != juce::File())
        savePreset ([&processor] (const juce::String& id) { return vorlune::plainValue (*processor, id); }, options.presetOut);
    const int scale = juce::jmax (1, options.scale);
    if (const auto error = vorlune::writeEditorSnapshot (*processor, options.snapshot, scale, options.withMenu); error.isNotEmpty())
        throw UsageError { error };
    std::cout << "wrote " << options.snapshot.getFullPathName() << " (" << scale << "x)\n";
    return 0;
}

int run (const juce::StringArray& args)
{
    const auto options = parseOptions (args);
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
