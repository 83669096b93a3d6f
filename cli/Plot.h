#pragma once

#include "Analysis.h"
#include "AudioFile.h"

#include <string>

namespace veltmoor::cli
{
// What a picture of one response shows: the space, the response itself, and the decay of each
// octave band beside the model's reverberation time.
struct ResponsePicture
{
    std::string title;
    std::string subtitle;
    std::vector<std::vector<float>> ears; // left and right
    double sampleRate = 48000.0;
    std::vector<BandDecay> decays;
    vmr::BandValues modelSeconds {};
};

// Draws the picture headless (no display needed) and commits it as PNG.
bool writePicture (PendingFile& file, const ResponsePicture& picture, std::string& error);

// The response the current parameters describe, measured and modelled, ready to draw.
ResponsePicture pictureOf (class OfflineHost& host, const std::vector<std::vector<double>>& response);

} // namespace veltmoor::cli
