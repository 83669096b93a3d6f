#pragma once

#include "Commands.h"
#include "OutputFile.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veltmoor::cli
{
// Sound files in and out, through libsndfile.

// ---- Reading ------------------------------------------------------------------------------

// Opens a sound file for reading with its path used byte for byte, as a shell passes it. "-" is
// standard input; a pipe or a device is read to its end first. Returns nothing, with the reason
// in error, when it cannot be opened.
std::unique_ptr<juce::InputStream> openInput (const std::string& path, std::string& error);

// A sound file's audio, read whole.
struct InputAudio
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    std::int64_t unusable = 0; // samples that were not finite numbers, read as silence
};

// The most frames a file may give per byte it holds: a lossless coder packs a block of
// near-silence into a few bytes, and no honest file packs it denser than this. A file that
// decodes to more is refused rather than held in memory.
inline constexpr std::int64_t kMostFramesPerByte = 1024;

// Reads a WAV (also WAVE_FORMAT_EXTENSIBLE, RF64 and W64), AIFF, FLAC, Ogg Vorbis, Opus, MP3 or
// CAF stream of one to mostChannels channels (a track: one or two; a response: up to six) at a
// rate the tool renders at. Only the audio that is really there is read, whatever length the
// file claims. Returns nothing, with the reason in error.
std::optional<InputAudio> readAudio (std::unique_ptr<juce::InputStream> stream, std::string& error,
                                     int mostChannels = 2);

// ---- Writing ------------------------------------------------------------------------------

// How a command that writes audio writes it: sample format and level.
struct AudioOutputOptions
{
    int bits = 0; // 16, 24 or 32 (float); 0 for the format's own
    double gainDecibels = 0.0;
    std::optional<double> normalizeDbfs; // the peak the whole result is scaled to
    bool quiet = false;
};

enum class Taken
{
    no,
    yes,
    refused
};

// Takes --bits, --gain, --normalize[=DBFS] or --quiet starting at args[i], leaving i on its
// last word. Returns refused, with the reason in error, when its value is malformed.
Taken takeAudioOutputOption (const Arguments& args, std::size_t& i, AudioOutputOptions& options, std::string& error);

// The words of those options for a usage line.
inline constexpr const char* kAudioOutputUsage = "[--bits 16|24|32f] [--gain DB] [--normalize[=DBFS]] [--quiet]";

// A file format and sample format to write, as the output's extension names it.
struct OutputFormat
{
    int sndfileFormat = 0;
    std::string description; // "24-bit FLAC"
    bool integer = false;    // samples past full scale are clipped
};

// The format the path's extension names at the bits asked for; WAV when it has none (standard
// output, a device). Nothing, with the reason in error, for an extension or bits it cannot take.
std::optional<OutputFormat> outputFormatFor (const std::string& path, int bits, std::string& error);

// What was written.
struct Written
{
    std::int64_t frames = 0;
    int channels = 0;
    double sampleRate = 0.0;
    float peak = 0.0f;        // after gain or normalisation; 1 is full scale
    std::int64_t clipped = 0; // samples that exceeded full scale in an integer format
};

// Applies the level options to the whole audio, encodes it and commits it. Returns nothing, with
// the reason in error, when it cannot be encoded or written.
std::optional<Written> writeAudio (PendingFile& file, juce::AudioBuffer<float> audio, double sampleRate,
                                   const OutputFormat& format, const AudioOutputOptions& options, std::string& error);

// The channels as double, as the engine renders them; otherwise as writeAudio.
std::optional<Written> writeAudio (PendingFile& file, const std::vector<std::vector<double>>& channels,
                                   double sampleRate, const OutputFormat& format, const AudioOutputOptions& options,
                                   std::string& error);

// A WAV of 16 or 24-bit integers or 32-bit floats (values above full scale kept), committed.
bool writeWav (PendingFile& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bits,
               std::string& error);

// One line on standard error, unless quiet: what was written, its length, peak and clipped
// samples, the speed of the work against real time, and any more the command has to say.
void reportWritten (const char* command, const PendingFile& file, const OutputFormat& format, const Written& written,
                    double workSeconds, bool quiet, const std::string& more = {});

} // namespace veltmoor::cli
