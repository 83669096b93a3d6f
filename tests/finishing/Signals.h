/*
 * Helpers shared by the finishing tests: generators for sines, impulses and seeded noise, and
 * measures of total energy, peak magnitude and the amplitude of a known tone. All work on plain
 * vectors of doubles, with multichannel data held as a vector of channels.
 */
#pragma once

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace vmr::test
{
inline std::vector<double> makeSine (double frequency, double sampleRate, std::size_t length, double amplitude = 1.0)
{
    std::vector<double> x (length);
    for (std::size_t i = 0; i < length; ++i)
        x[i] = amplitude * std::sin (2.0 * std::numbers::pi * frequency * static_cast<double> (i) / sampleRate);
    return x;
}

inline std::vector<double> makeImpulse (std::size_t length, std::size_t at = 0, double amplitude = 1.0)
{
    std::vector<double> x (length, 0.0);
    // An index at or past the end leaves the vector all zeros.
    if (at < length)
        x[at] = amplitude;
    return x;
}

// Deterministic white-ish noise in [-1, 1) from a linear congruential generator.
inline std::vector<double> makeNoise (std::size_t length, unsigned seed)
{
    std::vector<double> x (length);
    for (auto& v : x)
    {
        // Unsigned arithmetic wraps modulo 2^32; dividing by 2^31 maps the state to [0, 2), and
        // subtracting 1 gives [−1, 1).
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<double> (seed) / 2147483648.0 - 1.0;
    }
    return x;
}

inline double energyOf (const std::vector<std::vector<double>>& channels)
{
    double sum = 0.0;
    for (const auto& c : channels)
        for (const auto x : c)
            sum += x * x;
    return sum;
}

inline double peakOf (const std::vector<std::vector<double>>& channels)
{
    double peak = 0.0;
    for (const auto& c : channels)
        for (const auto x : c)
            peak = std::max (peak, std::abs (x));
    return peak;
}

// Amplitude of a sine of known frequency in x[from..], by projection onto sine and cosine over
// whole periods' worth of samples.
inline double toneAmplitude (const std::vector<double>& x, std::size_t from, double frequency, double sampleRate)
{
    std::complex<double> sum {};
    for (std::size_t i = from; i < x.size(); ++i)
        sum += x[i] * std::polar (1.0, -2.0 * std::numbers::pi * frequency * static_cast<double> (i) / sampleRate);
    // The factor 2 turns the one-sided projection into the peak amplitude; from must be below
    // x.size(), or the divisor is zero.
    return 2.0 * std::abs (sum) / static_cast<double> (x.size() - from);
}

} // namespace vmr::test
