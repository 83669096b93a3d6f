#pragma once

#include "catalogue/Materials.h"

#include <optional>
#include <vector>

namespace veltmoor::cli
{
// How one octave band of a response decays: its energy-decay curve and the decay time read off it.
struct BandDecay
{
    std::vector<double> curveDb;   // Schroeder backward integral, 0 dB at the start, one value per sample
    std::optional<double> seconds; // T30 where the curve falls 35 dB, else T20 where it falls 25, else none
    bool fromT20 = false;
};

// Filters the response into the eight octave bands with causal band-passes (a fourth-order
// Butterworth-like pair of cookbook sections at the band edges, run forwards only, so the
// direct sound stays where it is), pads its end with silence for the filters to ring out, and
// reads each band's decay. Channels are summed in energy.
std::vector<BandDecay> measureDecay (const std::vector<std::vector<float>>& channels, double sampleRate);

} // namespace veltmoor::cli
