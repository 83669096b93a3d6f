/*
 * Reads a sound file into one float vector per channel and, when asked, measures it.
 * readResponseFile opens and decodes the path with a channel cap and copies each channel out.
 * measureResponseFile builds on it, measures all channels at the file's rate, and turns a refused
 * status into the error text.
 */
#include "ResponseFile.h"

#include "Analysis.h"
#include "AudioFile.h"

namespace veltmoor::cli
{
std::optional<ResponseFile> readResponseFile (const std::string& path, std::string& error)
{
    auto stream = openInput (path, error);
    if (stream == nullptr)
        return std::nullopt;
    // The channel cap goes to the audio reader, so a file with more than kMostResponseChannels
    // channels fails there, with error already set.
    const auto input = readAudio (std::move (stream), error, static_cast<int> (kMostResponseChannels));
    if (! input)
        return std::nullopt;
    const auto channels = static_cast<std::size_t> (input->audio.getNumChannels());
    ResponseFile file;
    file.sampleRate = input->sampleRate;
    for (std::size_t c = 0; c < channels; ++c)
    {
        const auto* samples = input->audio.getReadPointer (static_cast<int> (c));
        file.channels.emplace_back (samples, samples + input->audio.getNumSamples());
    }
    return file;
}

std::optional<MeasuredResponse> measureResponseFile (const std::string& path, std::string& error)
{
    const auto file = readResponseFile (path, error);
    if (! file)
        return std::nullopt;
    MeasuredResponse measured { *file, measureChannels (file->channels, file->sampleRate) };
    // A non-empty refusal text means the figures cannot be used, so it replaces the measurement as
    // the error.
    if (const auto refusal = refusalOf (measured.figures.status); ! refusal.empty())
    {
        error = refusal;
        return std::nullopt;
    }
    return measured;
}

} // namespace veltmoor::cli
