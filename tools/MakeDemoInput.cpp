// Writes the demo input: a stereo 16-bit WAV of plucked-string arpeggios.

#include "PluckSignal.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace
{
// Rate passed to the generator and written into the header; the byte rate below is this times four
// bytes per frame, 192000 at 48 kHz.
constexpr std::uint32_t kSampleRate = 48000;
constexpr double kDefaultSeconds = 8.0;

// WAV fields are little-endian, so the low byte goes first; put32 builds on this by writing the
// low 16 bits, then the high 16 bits.
void put16 (std::ofstream& out, std::uint16_t v) { out.put (static_cast<char> (v & 0xff)).put (static_cast<char> (v >> 8)); }
void put32 (std::ofstream& out, std::uint32_t v) { put16 (out, static_cast<std::uint16_t> (v & 0xffff)); put16 (out, static_cast<std::uint16_t> (v >> 16)); }
} // namespace

int main (int argc, char* argv[])
{
    const char* const usage = "usage: vorlune-demo-input OUTPUT.wav [SECONDS]\n"
                              "Writes SECONDS (default 8) of plucked-string arpeggios as a stereo 16-bit WAV.\n";
    // Arguments after the program name; "--help" or "-h" counts only when it is the only argument.
    std::vector<std::string> arguments (argv + 1, argv + argc);
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h"))
    {
        std::fputs (usage, stdout);
        return 0;
    }
    // A name that starts with a dash would be an option mistyped, not a file wanted.
    for (const auto& argument : arguments)
        if (argument.size() > 1 && argument[0] == '-' && ! std::isdigit (static_cast<unsigned char> (argument[1])))
        {
            std::fprintf (stderr, "vorlune-demo-input: unknown option %s\n%s", argument.c_str(), usage);
            return 1;
        }
    // A dash followed by a digit passes the option check, so "-3" given as SECONDS reaches atof
    // and is refused by the range test.
    if (arguments.empty() || arguments.size() > 2)
    {
        std::fputs (usage, stderr);
        return 1;
    }
    // atof gives 0 for text that is not a number, for example "abc", and the range test then
    // refuses it.
    const double seconds = arguments.size() > 1 ? std::atof (arguments[1].c_str()) : kDefaultSeconds;
    if (! (seconds > 0.0 && seconds < 3600.0))
    {
        std::fprintf (stderr, "vorlune-demo-input: SECONDS must be between 0 and 3600\n");
        return 1;
    }
    // The channel index changes the noise seed and detunes the right channel. Both vectors have
    // the same length, because the length depends only on rate and seconds.
    const auto left = vorlune::makePluckSignal (kSampleRate, seconds, 0);
    const auto right = vorlune::makePluckSignal (kSampleRate, seconds, 1);

    std::ofstream out (arguments[0], std::ios::binary);
    if (! out)
    {
        std::fprintf (stderr, "vorlune-demo-input: cannot write %s\n", arguments[0].c_str());
        return 1;
    }
    // A stereo 16-bit frame is 4 bytes, so 8 seconds at 48000 Hz gives 384000 frames and 1536000
    // bytes. The RIFF size is this plus the 36 header bytes that follow the RIFF size field.
    const auto dataBytes = static_cast<std::uint32_t> (left.size() * 4);
    out.write ("RIFF", 4);
    put32 (out, 36 + dataBytes);
    out.write ("WAVEfmt ", 8);
    put32 (out, 16);
    put16 (out, 1);             // PCM
    put16 (out, 2);             // channels
    put32 (out, kSampleRate);
    put32 (out, kSampleRate * 4);
    put16 (out, 4);             // bytes per frame
    put16 (out, 16);            // bits
    out.write ("data", 4);
    put32 (out, dataBytes);
    // Samples are interleaved left then right. Each is clamped to plus or minus 1 and scaled by
    // 32767, then cast through int16 so negative values keep their two's-complement bits.
    for (size_t i = 0; i < left.size(); ++i)
        for (float s : { left[i], right[i] })
            put16 (out, static_cast<std::uint16_t> (static_cast<std::int16_t> (std::clamp (s, -1.0f, 1.0f) * 32767.0f)));
    // A failed write leaves the stream failed, and this reports it as exit code 1.
    return out ? 0 : 1;
}
