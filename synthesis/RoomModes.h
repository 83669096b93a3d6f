#pragma once

#include "Synthesis.h"

#include <cstdint>
#include <span>
#include <vector>

namespace vmr
{
// One resonance of a rectangular room, as excited by the source and heard at the listener.
struct RoomMode
{
    double frequency;
    double amplitude; // source mode shape times listener mode shape, sign included
    double rt60;
    std::int32_t kind; // non-zero indices: 1 axial, 2 tangential, 3 oblique
    std::int32_t nx, ny, nz;
};

// Modes between 15 Hz and maxFrequency of a box (all positions in metres), with decay times
// interpolated from the band reverberation times. More than maxCount are sorted by strength
// (|amplitude|, then frequency, then index key) and cut; fewer stay in enumeration order.
std::vector<RoomMode> enumerateModes (const double* dimensions, const double* source, const double* listener,
                                      const BandValues& rt60, double maxFrequency, int maxCount);

// Adds the modes as decaying cosines with random phases from sample offset on; stops between
// two modes once called off.
void renderModes (const std::vector<RoomMode>& modes, std::span<double> buffer, int offset, double sampleRate,
                  const DeterministicRandom& random, std::uint32_t stream,
                  const Cancellation& cancellation = kNeverCancelled);

namespace detail
{
    // Schroeder frequency 2000 sqrt(T / V) from the mid-band decay, limited to [20, 500] Hz;
    // 0 for a room without volume or decay.
    double schroederFrequency (double volume, const BandValues& rt60);

    // Below this the room is treated as a diffuse field all the way down: no modal stage.
    inline constexpr double kLowestModalCrossover = 40.0;

    inline constexpr int kMaxModes = 120;
} // namespace detail

} // namespace vmr
