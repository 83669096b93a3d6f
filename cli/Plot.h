#pragma once

#include "Analysis.h"
#include "AudioFile.h"

#include <optional>
#include <string>

namespace veltmoor::cli
{
// What a picture of one response shows: what it is, each channel's level over time, the decay
// of each octave band as measured, and the model's decay times beside the measured ones.
struct ResponsePicture
{
    std::string title;
    std::string subtitle;
    std::vector<std::vector<float>> channels;
    std::vector<std::string> channelNames; // one per channel: "left ear", "centre pair, right speaker"
    double sampleRate = 48000.0;
    vmr::analysis::ResponseFigures figures; // of all the channels, energies averaged
    std::optional<ModelDecay> model;        // none for a file
};

// Draws the picture headless (no display needed) and commits it as PNG.
bool writePicture (PendingFile& file, const ResponsePicture& picture, std::string& error);

// The response the current parameters describe, measured and modelled, ready to draw.
ResponsePicture pictureOf (class OfflineHost& host, const std::vector<std::vector<double>>& response);

// What each channel of a rendered response is: a speaker or ear of the centre pair, or of the
// left or right source of a two-source stage.
std::vector<std::string> channelNamesOf (std::size_t channelCount, bool binaural);

} // namespace veltmoor::cli
