#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace vmr
{
// Every sample exactly zero (of either sign): what a stage at rest may pass on without computing.
inline bool isSilent (const float* samples, int count)
{
    return std::all_of (samples, samples + count, [] (float x) { return x == 0.0f; });
}

// Samples of silence in a row after a block of count samples, saturating far below overflow.
inline int silentRunAfter (int run, bool blockIsSilent, int count)
{
    return blockIsSilent ? std::min (run + count, std::numeric_limits<int>::max() / 2) : 0;
}

// A decaying state would take seconds or minutes to underflow; far below hearing (-300 dB) it
// stops at zero instead, so a silent stage comes to rest within its own decay time.
template <typename State>
void settleAtRest (State& state)
{
    if (std::abs (state) < static_cast<State> (1.0e-15))
        state = 0;
}

} // namespace vmr
