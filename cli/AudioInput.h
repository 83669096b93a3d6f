#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <string>

namespace veltmoor::cli
{
// Opens a file for reading with its path used byte for byte, as a shell passes it. Returns
// nothing, with the reason in error, when it cannot be opened or is not a regular file.
std::unique_ptr<juce::InputStream> openInput (const std::string& path, std::string& error);

// A sound file's audio, read whole.
struct InputAudio
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
};

// Reads a WAV (RIFF or RF64) or AIFF stream of one or two channels at a rate the tool renders
// at. Only the chunks that describe and hold the audio are read; whatever else a file carries
// (markers, loops, text), however damaged, is never parsed. A chunk that claims more bytes than
// the stream holds is read as far as the stream goes. Returns nothing, with the reason in error.
std::optional<InputAudio> readAudio (std::unique_ptr<juce::InputStream> stream, std::string& error);

} // namespace veltmoor::cli
