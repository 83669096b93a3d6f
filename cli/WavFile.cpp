#include "WavFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace veltmoor::cli
{
bool writeFloatWav (const std::string& path, const std::vector<std::vector<double>>& channels, double sampleRate,
                    std::string& error)
{
    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (path));
    if (target.isDirectory())
    {
        error = "'" + path + "' is a folder";
        return false;
    }
    if (! target.getParentDirectory().isDirectory())
    {
        error = "the folder of '" + path + "' does not exist";
        return false;
    }

    const auto numChannels = static_cast<int> (channels.size());
    const auto length = channels.empty() ? 0 : static_cast<int> (channels.front().size());
    juce::AudioBuffer<float> buffer (numChannels, length);
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < length; ++i)
            buffer.setSample (
                ch, i, static_cast<float> (channels[static_cast<std::size_t> (ch)][static_cast<std::size_t> (i)]));

    juce::TemporaryFile temporary (target);
    {
        auto stream = temporary.getFile().createOutputStream();
        if (stream == nullptr)
        {
            error = "cannot write '" + path + "'";
            return false;
        }
        juce::WavAudioFormat wav;
        constexpr int kFloatBits = 32;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, static_cast<unsigned> (numChannels), kFloatBits, {}, 0));
        if (writer == nullptr)
        {
            error = "cannot write a " + std::to_string (numChannels) + "-channel WAV at this rate";
            return false;
        }
        stream.release(); // the writer owns the stream now
        if (! writer->writeFromAudioSampleBuffer (buffer, 0, length))
        {
            error = "writing '" + path + "' failed";
            return false;
        }
    }
    if (! temporary.overwriteTargetFileWithTemporary())
    {
        error = "cannot replace '" + path + "'";
        return false;
    }
    return true;
}

} // namespace veltmoor::cli
