#pragma once

#include "analysis/DecayAnalysis.h"

#include <optional>
#include <string>
#include <vector>

namespace veltmoor::cli
{
// The most channels a response file may have: the six of a two-source stage.
inline constexpr std::size_t kMostResponseChannels = 6;

// A response read from a sound file, one vector per channel.
struct ResponseFile
{
    std::vector<std::vector<float>> channels;
    double sampleRate = 0.0;
};

// Reads a response through the tool's audio reader; returns nothing, with the reason in error,
// when the file cannot be read as audio or has more channels than a response can.
std::optional<ResponseFile> readResponseFile (const std::string& path, std::string& error);

struct MeasuredResponse
{
    ResponseFile file;
    vmr::analysis::ResponseFigures figures; // of all its channels, their energies averaged
};

// Reads and measures a response; returns nothing, with the reason in error, when it cannot be
// read or measured (silent, not numbers, too short).
std::optional<MeasuredResponse> measureResponseFile (const std::string& path, std::string& error);

} // namespace veltmoor::cli
