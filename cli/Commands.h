#pragma once

#include <string>
#include <vector>

namespace veltmoor::cli
{
using Arguments = std::vector<std::string>;

// Each command returns the process exit status: 0 success, 1 failure, 2 bad usage or input.
int listSpaces (const Arguments& args);
int listParams (const Arguments& args);
int printTexts (const Arguments& args);
int renderIr (const Arguments& args);
int processFile (const Arguments& args);
int plotResponse (const Arguments& args);
int runDemo (const Arguments& args);
int analyseFiles (const Arguments& args);
int matchFile (const Arguments& args);

} // namespace veltmoor::cli
