#pragma once

#include "analysis/OctaveFilter.h"

#include <array>
#include <cmath>
#include <random>
#include <vector>

// Responses whose decay is known exactly, for measuring the analysis against the truth.
namespace synthetic
{
inline constexpr double kRate = 48000.0;

// The energy envelope of a decay: one slope of decay time `seconds`, optionally a second, slower
// one starting `secondDb` below the first.
struct Decay
{
    double seconds = 1.0;
    double secondDb = -300.0;
    double secondSeconds = 0.0;

    double energyAt (double t) const
    {
        auto energy = std::pow (10.0, -6.0 * t / seconds);
        if (secondSeconds > 0.0)
            energy += std::pow (10.0, (secondDb - 60.0 * t / secondSeconds) / 10.0);
        return energy;
    }
};

// The mean-square level that white noise of unit variance has in an octave band.
inline double whiteNoiseInBand (int band)
{
    constexpr int kSteps = 20000;
    const auto filter = vmr::analysis::designOctaveFilter (band, kRate);
    double sum = 0.0;
    for (int k = 0; k < kSteps; ++k)
    {
        const auto gain = vmr::analysis::magnitudeAt (filter, (k + 0.5) / kSteps * 0.5 * kRate, kRate);
        sum += gain * gain / kSteps;
    }
    return sum;
}

// In every octave band a tone at the midband whose energy follows the band's decay (the same
// decay for all, or one per band), in two channels of different phases, over white noise whose
// level in every band is `noiseDb` below the decay's start. A tone's energy follows its
// envelope exactly, where noise shaped by it would only on average.
inline std::vector<std::vector<double>> toneDecays (const std::array<Decay, vmr::analysis::kOctaveCount>& decays,
                                                    double noiseDb, double seconds, std::uint32_t seed = 7)
{
    std::mt19937 random (seed);
    std::normal_distribution<double> gauss;
    std::uniform_real_distribution<double> unit;
    constexpr double kNoise = 1.0e-4;
    const auto length = static_cast<std::size_t> (seconds * kRate);
    std::vector<std::vector<double>> channels (2, std::vector<double> (length, 0.0));
    for (auto& channel : channels)
    {
        for (int b = 0; b < vmr::analysis::kOctaveCount; ++b)
        {
            const auto& decay = decays[static_cast<std::size_t> (b)];
            const auto amplitude =
                std::sqrt (2.0 * kNoise * kNoise * whiteNoiseInBand (b) * std::pow (10.0, -noiseDb / 10.0));
            const auto w = 2.0 * M_PI * vmr::analysis::exactMidband (b) / kRate;
            const auto phase = 2.0 * M_PI * unit (random);
            for (std::size_t i = 0; i < length; ++i)
                channel[i] += amplitude * std::sqrt (decay.energyAt (static_cast<double> (i) / kRate))
                              * std::cos (w * static_cast<double> (i) + phase);
        }
        for (auto& x : channel)
            x += kNoise * gauss (random);
    }
    return channels;
}

inline std::vector<std::vector<double>> toneDecay (const Decay& decay, double noiseDb, double seconds)
{
    std::array<Decay, vmr::analysis::kOctaveCount> decays;
    decays.fill (decay);
    return toneDecays (decays, noiseDb, seconds);
}

// White noise, steady: no decay at all.
inline std::vector<std::vector<double>> whiteNoise (double seconds, std::uint32_t seed = 3)
{
    std::mt19937 random (seed);
    std::normal_distribution<double> gauss;
    std::vector<std::vector<double>> channels (2, std::vector<double> (static_cast<std::size_t> (seconds * kRate)));
    for (auto& channel : channels)
        for (auto& x : channel)
            x = gauss (random);
    return channels;
}

} // namespace synthetic
