#pragma once

#include <array>
#include <cstddef>

namespace vmr::analysis
{
inline constexpr int kOctaveCount = 8;

// Nominal octave centres, 63 Hz to 8 kHz; the filters use the exact base-ten midbands behind them.
inline constexpr std::array<double, kOctaveCount> kOctaveCentres { 63.0,   125.0,  250.0,  500.0,
                                                                   1000.0, 2000.0, 4000.0, 8000.0 };

// One second-order section, divided by its a0.
struct Section
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

// A sixth-order Butterworth octave band-pass (third-order prototype, as class-1 octave filters
// are built): three sections, unity gain at the exact midband.
struct OctaveFilter
{
    std::array<Section, 3> sections {};
    double lowEdge = 0.0, highEdge = 0.0, midband = 0.0; // Hz
};

// The exact midband of octave `band`: 1000 Hz times 10^(0.3 k), k counted from the 1 kHz band.
double exactMidband (int band);

// Whether the band lies far enough below Nyquist to be filtered at this rate.
bool bandFitsRate (int band, double sampleRate);

OctaveFilter designOctaveFilter (int band, double sampleRate);

// The filter's magnitude at a frequency; for tests and for drawing the filters.
double magnitudeAt (const OctaveFilter& filter, double frequency, double sampleRate);

// Filters `length` samples back to front: the filter's ringing then falls before the sound
// instead of stretching its decay, which matters where bandwidth times decay time is small.
// The output's energy, scaled by weight, is added into energy[ringOut + i] for input sample i,
// and the ringing before the first sample into energy[0..ringOut).
template <typename Sample>
void addReversedBandEnergy (const OctaveFilter& filter, const Sample* input, std::size_t length, std::size_t ringOut,
                            double weight, double* energy);

} // namespace vmr::analysis
