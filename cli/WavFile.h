#pragma once

#include <string>
#include <vector>

namespace veltmoor::cli
{
// Writes the channels as a 32-bit float WAV, keeping values above full scale. The file is
// written beside the target and moved over it only when complete, so a failed write never
// destroys an existing file. Returns false with the reason in error.
bool writeFloatWav (const std::string& path, const std::vector<std::vector<double>>& channels, double sampleRate,
                    std::string& error);

} // namespace veltmoor::cli
