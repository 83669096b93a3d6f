// The two ends of the plug-in's run in a real host: the burst a player feeds it and the check of
// what a recorder took from its outputs. Plain C++ with its own WAV code, so the test needs no
// more than the compiler and the host's packages.
//
//   jack_recording burst FILE    writes the input: silence, a short stereo noise burst, silence
//   jack_recording check FILE    checks a recording of the plug-in's outputs fed with that input
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
constexpr int kRate = 48000;
constexpr int kChannels = 2;
// Lead-in silence covers the moment between the player starting and its ports being connected.
constexpr double kLeadIn = 0.3;
constexpr double kBurstLength = 0.02;
constexpr double kTrailingSilence = 0.3;
constexpr float kBurstAmplitude = 0.5f;

// Where the output is measured, from the end of the burst: early in a room's decay it must still
// ring, no more than 70 dB under the burst (well above rounding noise); later it must have died
// away by at least 10 dB more, as a stable reverb does.
constexpr double kRingStart = 0.1;
constexpr double kLateStart = 0.7;
constexpr double kWindowLength = 0.2;
constexpr double kRingFloorDb = -70.0;
constexpr double kDecayDb = 10.0;
// The output before the burst is exact silence, so anything above this is the burst or its echo.
constexpr float kOnsetLevel = 1.0e-4f;

constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xfffe;

void putU16 (std::string& out, std::uint16_t v)
{
    out.push_back (static_cast<char> (v & 0xff));
    out.push_back (static_cast<char> (v >> 8));
}

void putU32 (std::string& out, std::uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back (static_cast<char> ((v >> shift) & 0xff));
}

std::uint32_t getU32 (const std::string& in, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char> (in[at + static_cast<std::size_t> (i)]);
    return v;
}

std::uint16_t getU16 (const std::string& in, std::size_t at)
{
    return static_cast<std::uint16_t> (static_cast<unsigned char> (in[at])
                                       | (static_cast<unsigned char> (in[at + 1]) << 8));
}

int writeBurst (const std::string& path)
{
    const auto frames = static_cast<std::size_t> ((kLeadIn + kBurstLength + kTrailingSilence) * kRate);
    const auto burstStart = static_cast<std::size_t> (kLeadIn * kRate);
    const auto burstEnd = burstStart + static_cast<std::size_t> (kBurstLength * kRate);

    std::string data;
    std::uint32_t state = 12345;
    for (std::size_t frame = 0; frame < frames; ++frame)
        for (int channel = 0; channel < kChannels; ++channel)
        {
            float sample = 0.0f;
            if (frame >= burstStart && frame < burstEnd)
            {
                state = state * 1664525u + 1013904223u; // a fixed noise, the same every run
                sample = kBurstAmplitude * (static_cast<float> (state >> 8) / 8388608.0f - 1.0f);
            }
            std::uint32_t bits;
            std::memcpy (&bits, &sample, sizeof bits);
            putU32 (data, bits);
        }

    std::string file = "RIFF";
    putU32 (file, static_cast<std::uint32_t> (36 + data.size()));
    file += "WAVEfmt ";
    putU32 (file, 16);
    putU16 (file, kFormatFloat);
    putU16 (file, kChannels);
    putU32 (file, kRate);
    putU32 (file, kRate * kChannels * 4);
    putU16 (file, kChannels * 4);
    putU16 (file, 32);
    file += "data";
    putU32 (file, static_cast<std::uint32_t> (data.size()));
    file += data;

    std::ofstream out (path, std::ios::binary);
    out.write (file.data(), static_cast<std::streamsize> (file.size()));
    if (! out.flush())
    {
        std::fprintf (stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}

struct Recording
{
    int rate = 0;
    std::vector<std::vector<float>> channels;
};

// Reads a 32-bit float WAV, the recorder's own format; anything else is an error message.
std::string readRecording (const std::string& path, Recording& recording)
{
    std::ifstream in (path, std::ios::binary);
    if (! in)
        return "cannot open " + path;
    const std::string file ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    if (file.size() < 12 || file.compare (0, 4, "RIFF") != 0 || file.compare (8, 4, "WAVE") != 0)
        return path + " is not a WAV file";

    int channelCount = 0;
    bool isFloat32 = false;
    for (std::size_t at = 12; at + 8 <= file.size();)
    {
        const std::string id = file.substr (at, 4);
        const std::size_t size = getU32 (file, at + 4);
        const std::size_t body = at + 8;
        if (body + size > file.size() && id != "data")
            return path + " is cut short";
        if (id == "fmt " && size >= 16)
        {
            const auto format = getU16 (file, body);
            channelCount = getU16 (file, body + 2);
            recording.rate = static_cast<int> (getU32 (file, body + 4));
            const auto bits = getU16 (file, body + 14);
            const bool floatSubFormat =
                format == kFormatExtensible && size >= 26 && getU16 (file, body + 24) == kFormatFloat;
            isFloat32 = (format == kFormatFloat || floatSubFormat) && bits == 32;
        }
        else if (id == "data")
        {
            if (channelCount <= 0 || ! isFloat32)
                return path + " holds no 32-bit float samples";
            // A recorder stopped short may leave the size unset or too large: take what is there.
            const std::size_t available = size == 0 ? file.size() - body : std::min (size, file.size() - body);
            const std::size_t frames = available / (4 * static_cast<std::size_t> (channelCount));
            recording.channels.assign (static_cast<std::size_t> (channelCount), std::vector<float> (frames));
            for (std::size_t frame = 0; frame < frames; ++frame)
                for (std::size_t channel = 0; channel < recording.channels.size(); ++channel)
                {
                    const auto bits = getU32 (file, body + 4 * (frame * recording.channels.size() + channel));
                    std::memcpy (&recording.channels[channel][frame], &bits, sizeof (float));
                }
            return {};
        }
        at = body + size + (size & 1);
    }
    return path + " has no audio";
}

double rms (const std::vector<float>& samples, std::size_t begin, std::size_t end)
{
    double sum = 0.0;
    for (std::size_t i = begin; i < end; ++i)
        sum += static_cast<double> (samples[i]) * samples[i];
    return end > begin ? std::sqrt (sum / static_cast<double> (end - begin)) : 0.0;
}

double decibels (double ratio) { return 20.0 * std::log10 (std::max (ratio, 1.0e-30)); }

int checkRecording (const std::string& path)
{
    Recording recording;
    if (const auto error = readRecording (path, recording); ! error.empty())
    {
        std::fprintf (stderr, "%s\n", error.c_str());
        return 1;
    }
    if (recording.channels.size() != kChannels || recording.rate != kRate)
    {
        std::fprintf (stderr, "%s: %zu channels at %d Hz, expected %d at %d Hz\n", path.c_str(),
                      recording.channels.size(), recording.rate, kChannels, kRate);
        return 1;
    }

    const std::size_t frames = recording.channels[0].size();
    std::size_t onset = frames;
    for (std::size_t channel = 0; channel < kChannels; ++channel)
        for (std::size_t frame = 0; frame < frames; ++frame)
        {
            const float sample = recording.channels[channel][frame];
            if (! std::isfinite (sample))
            {
                std::fprintf (stderr, "%s: channel %zu is not finite at %.4f s (%g)\n", path.c_str(), channel + 1,
                              static_cast<double> (frame) / kRate, static_cast<double> (sample));
                return 1;
            }
            if (std::fabs (sample) > kOnsetLevel)
                onset = std::min (onset, frame);
        }
    if (onset == frames)
    {
        std::fprintf (stderr, "%s: the outputs stayed silent through %.2f s\n", path.c_str(),
                      static_cast<double> (frames) / kRate);
        return 1;
    }

    const auto at = [onset] (double seconds) { return onset + static_cast<std::size_t> (seconds * kRate); };
    const auto burstEnd = at (kBurstLength);
    const auto ringBegin = at (kBurstLength + kRingStart);
    const auto lateBegin = at (kBurstLength + kLateStart);
    const auto windowFrames = static_cast<std::size_t> (kWindowLength * kRate);
    if (lateBegin + windowFrames > frames)
    {
        std::fprintf (stderr, "%s: the recording ends %.3f s after the sound began, too soon to hear it decay\n",
                      path.c_str(), static_cast<double> (frames - onset) / kRate);
        return 1;
    }

    bool sounds = true;
    bool rings = true;
    bool decays = true;
    for (std::size_t channel = 0; channel < kChannels; ++channel)
    {
        const auto& samples = recording.channels[channel];
        const double burst = decibels (rms (samples, onset, burstEnd));
        const double ring = decibels (rms (samples, ringBegin, ringBegin + windowFrames)) - burst;
        const double late = decibels (rms (samples, lateBegin, lateBegin + windowFrames)) - burst;
        std::printf (
            "channel %zu: sound from %.3f s at %.1f dBFS; after it, from %.0f ms %.1f dB, from %.0f ms %.1f dB\n",
            channel + 1, static_cast<double> (onset) / kRate, burst, kRingStart * 1000.0, ring, kLateStart * 1000.0,
            late);
        sounds = sounds && burst > decibels (kOnsetLevel);
        rings = rings && ring >= kRingFloorDb;
        decays = decays && late <= ring - kDecayDb;
    }
    if (! sounds)
    {
        std::fprintf (stderr, "%s: an output stayed silent while the burst played\n", path.c_str());
        return 1;
    }
    if (! rings)
    {
        std::fprintf (stderr, "%s: the output does not ring on after the burst (floor %.0f dB)\n", path.c_str(),
                      kRingFloorDb);
        return 1;
    }
    if (! decays)
    {
        std::fprintf (stderr, "%s: the output does not die away after the burst\n", path.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main (int argc, char** argv)
{
    const std::string command = argc == 3 ? argv[1] : "";
    if (command == "burst")
        return writeBurst (argv[2]);
    if (command == "check")
        return checkRecording (argv[2]);
    std::fprintf (stderr, "usage: jack_recording burst|check FILE\n");
    return 2;
}
