#pragma once

#include "AudioFile.h"
#include "OfflineHost.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace veltmoor::cli
{
// The command lines of the commands with the most options, read apart from their work so that
// they can be tried on their own. Each parser returns false with the reason in error.

struct ProcessOptions
{
    std::vector<std::string> inputs;
    std::string output;                // a file, or with several inputs a folder
    std::vector<std::string> passedOn; // everything but the files, for each file's own run
    std::vector<ParameterSetting> settings;
    std::vector<std::pair<double, ParameterSetting>> changes; // seconds, setting
    int block = 512;
    bool tail = true;
    bool progress = true;
    std::uint32_t seed = kDefaultSeed;
    AudioOutputOptions audio;
};

// The largest block `process --block` takes.
inline constexpr int kLargestBlock = 1 << 16;

bool parseProcessOptions (const Arguments& args, ProcessOptions& options, std::string& error);

// A time on the input: seconds ("4.5"), or minutes and seconds ("1:04.5"), or hours too
// ("1:02:03"). False unless the whole text is such a time, finite and not negative.
bool parseTime (const std::string& text, double& seconds);

struct IrOptions
{
    std::vector<ParameterSetting> settings;
    double rate = 48000.0;
    bool monoInput = false;
    bool raw = false;
    std::uint32_t seed = kDefaultSeed;
    std::string output;
    AudioOutputOptions audio;
};

bool parseIrOptions (const Arguments& args, IrOptions& options, std::string& error);

} // namespace veltmoor::cli
