#pragma once

#include "Receiver.h"

#include <vector>

namespace vmr::detail
{
// One image position along one axis of the box.
struct AxisEntry
{
    double coordinate;
    std::int32_t lowHits;  // reflections off the wall at 0
    std::int32_t highHits; // reflections off the far wall
    std::int32_t sign;     // -1 when mirrored
};

struct Image
{
    Vec3 position;
    std::array<std::int32_t, 6> hits {}; // x = 0, x = W, y = 0, y = L, floor, ceiling
    std::array<std::int32_t, 3> signs {};
    std::int32_t order = 0;
};

// The images that arrive within the early window, the direct sound first.
struct EarlyImages
{
    std::size_t candidateCount = 0; // images enumerated before the time pruning
    std::vector<Image> images;
    std::vector<BandValues> gains; // per image: wall, furnishing and order losses
    std::vector<std::size_t> audible;
};

// Allen-Berkley images along one axis out to maxPath metres: 4n + 6 entries.
std::vector<AxisEntry> axisEntries (double sourceCoordinate, double extent, double maxPath);

// Enumerates, prunes, jitters (by the room's irregularity) and weights the image sources.
// Called off, it stops part way through the enumeration.
EarlyImages findImages (const Room& room, Vec3 source, Vec3 listener, double earlyEnd,
                        const DeterministicRandom& random, const Cancellation& cancellation = kNeverCancelled);

// A reflection as it reaches one ear: placed at sample + fraction with a gain per band.
struct EarlyTap
{
    std::int32_t sample;
    double fraction;
    BandValues amplitude;
};

struct EarlyArrivals
{
    std::vector<EarlyTap> taps[2]; // per ear, in image order
    double directTime[2] {};       // per ear: arrival of the direct sound in seconds
};

// Distance, air absorption, ear gain and source directivity of every audible image.
// directivity 0 is omnidirectional, 1 a cardioid around aimRadians (horizontal).
EarlyArrivals earlyArrivals (const EarlyImages& early, const Receiver& receiver, double directivity, double aimRadians,
                             double sampleRate, std::size_t length);

// Adds one band of the taps into a signal with linear fractional-delay placement.
void renderBand (const std::vector<EarlyTap>& taps, int band, double* signal);

} // namespace vmr::detail
