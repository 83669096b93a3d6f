#pragma once

#include <algorithm>

namespace vmr
{
// Every sample exactly zero (of either sign): what a stage at rest may pass on without computing.
inline bool isSilent (const float* samples, int count)
{
    return std::all_of (samples, samples + count, [] (float x) { return x == 0.0f; });
}

} // namespace vmr
