#pragma once

#include "OfflineHost.h"

#include <string>
#include <utility>
#include <vector>

namespace veltmoor::cli
{
// The command lines of the commands with the most options, read apart from their work so that
// they can be tried on their own. Each parser returns false with the reason in error.

struct ProcessOptions
{
    std::string input, output;
    std::vector<ParameterSetting> settings;
    std::vector<std::pair<double, ParameterSetting>> changes; // seconds, setting
    int block = 512;
    int bits = 32;
    bool tail = true;
    bool quiet = false;
};

// The largest block `process --block` takes.
inline constexpr int kLargestBlock = 1 << 16;

bool parseProcessOptions (const Arguments& args, ProcessOptions& options, std::string& error);

struct IrOptions
{
    std::vector<ParameterSetting> settings;
    double rate = 48000.0;
    bool monoInput = false;
    bool raw = false;
    std::string output;
};

bool parseIrOptions (const Arguments& args, IrOptions& options, std::string& error);

} // namespace veltmoor::cli
