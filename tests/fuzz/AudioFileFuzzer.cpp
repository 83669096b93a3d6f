#include "FuzzCheck.h"
#include "AudioFile.h"
#include "OfflineHost.h"

#include <cmath>
#include <cstdint>

// Sound files handed to `veltmoor process` may be damaged or hostile: each is either refused with
// a reason or read as one or two channels at a usable rate, never larger than the file can hold
// (a lossless coder packs silence densely, but not without bound).

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static juce::ScopedJuceInitialiser_GUI framework;
    std::string error;
    const auto read = veltmoor::cli::readAudio (std::make_unique<juce::MemoryInputStream> (data, size, false), error);
    if (! read)
        return require (! error.empty(), "a refused file says why"), 0;

    const auto& audio = read->audio;
    require (audio.getNumChannels() == 1 || audio.getNumChannels() == 2, "one or two channels");
    require (read->sampleRate >= veltmoor::cli::kLowestRate && read->sampleRate <= veltmoor::cli::kHighestRate,
             "a usable rate");
    require (audio.getNumSamples() > 0
                 && static_cast<std::int64_t> (audio.getNumSamples())
                        <= static_cast<std::int64_t> (size) * veltmoor::cli::kMostFramesPerByte,
             "no more frames than the file's bytes can hold");
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            require (std::isfinite (audio.getSample (ch, i)), "only finite samples");
    return 0;
}
