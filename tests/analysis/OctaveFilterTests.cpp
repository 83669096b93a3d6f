#include "analysis/OctaveFilter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace vmr::analysis;

double decibels (double gain) { return 20.0 * std::log10 (gain); }

// Unity at the midband, -3 dB at the band edges, and at least 17.5 dB down an octave either
// side, as a class-1 octave filter must be; at every rate the tool reads.
TEST (OctaveFilter, PassesItsOctaveAndRejectsTheNeighbours)
{
    for (const auto rate : { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 384000.0 })
        for (int band = 0; band < kOctaveCount; ++band)
        {
            if (! bandFitsRate (band, rate))
                continue;
            const auto filter = designOctaveFilter (band, rate);
            const auto at = [&] (double f) { return decibels (magnitudeAt (filter, f, rate)); };
            SCOPED_TRACE (testing::Message() << kOctaveCentres[static_cast<std::size_t> (band)] << " Hz at " << rate);
            EXPECT_NEAR (at (filter.midband), 0.0, 1.0e-9);
            EXPECT_NEAR (at (filter.lowEdge), -3.01, 0.05);
            EXPECT_NEAR (at (filter.highEdge), -3.01, 0.05);
            EXPECT_LT (at (filter.midband / 2.0), -17.5);
            if (filter.midband * 2.0 < 0.5 * rate)
            {
                EXPECT_LT (at (filter.midband * 2.0), -17.5);
            }
        }
}

TEST (OctaveFilter, BandsAboveTheRateAreLeftOut)
{
    EXPECT_TRUE (bandFitsRate (7, 44100.0));
    EXPECT_FALSE (bandFitsRate (7, 22050.0));
    EXPECT_TRUE (bandFitsRate (5, 22050.0));
    EXPECT_FALSE (bandFitsRate (5, 8000.0));
    EXPECT_FALSE (bandFitsRate (-1, 48000.0));
    EXPECT_FALSE (bandFitsRate (kOctaveCount, 48000.0));
}

// Filtering a sine back to front keeps its level: the energy over whole periods is the sine's.
TEST (OctaveFilter, ReversedFilteringKeepsTheBandLevel)
{
    constexpr double rate = 48000.0;
    const auto filter = designOctaveFilter (4, rate);
    std::vector<double> sine (48000);
    for (std::size_t i = 0; i < sine.size(); ++i)
        sine[i] = std::sin (2.0 * M_PI * filter.midband * static_cast<double> (i) / rate);
    std::vector<double> energy (sine.size(), 0.0);
    addReversedBandEnergy (filter, sine.data(), sine.size(), 0, 1.0, energy.data());
    double sum = 0.0;
    for (std::size_t i = 12000; i < 36000; ++i)
        sum += energy[i];
    EXPECT_NEAR (sum / 24000.0, 0.5, 0.005);
}

} // namespace
