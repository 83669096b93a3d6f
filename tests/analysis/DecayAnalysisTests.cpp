#include "SyntheticResponses.h"

#include "analysis/DecayAnalysis.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace
{
using namespace vmr::analysis;

constexpr double kTolerance = 0.02; // measured decay times within 2 % of the truth
constexpr double kNoNoiseDb = -200.0;

ResponseFigures analyse (const std::vector<std::vector<double>>& channels, double rate = synthetic::kRate)
{
    std::vector<const double*> pointers;
    for (const auto& channel : channels)
        pointers.push_back (channel.data());
    return analyseResponse (pointers.data(), pointers.size(), channels.front().size(), rate);
}

void expectWithin (const std::optional<DecayFit>& fit, double truth, const char* name)
{
    ASSERT_TRUE (fit.has_value()) << name << " not measured";
    EXPECT_NEAR (fit->seconds / truth, 1.0, kTolerance) << name << " " << fit->seconds << " s against " << truth;
}

// One slope at several noise floors, and one cut off before its noise: EDT, T20 and T30 each
// measured within 2 % exactly where the range found allows it, refused where it does not.
struct SingleSlopeCase
{
    const char* name;
    double seconds;
    double noiseDb; // below the decay's start; 0 for none
    double cutAtDb; // the response ends where the decay reaches this level; 0 to run into the noise
};

class SingleSlope : public testing::TestWithParam<SingleSlopeCase>
{
};

TEST_P (SingleSlope, MeasuresTheDecayTimeWhereTheRangeAllows)
{
    const auto& c = GetParam();
    const synthetic::Decay decay { c.seconds };
    const auto length = c.cutAtDb < 0.0 ? -c.cutAtDb / 60.0 * c.seconds : -c.noiseDb / 60.0 * c.seconds + 2.0;
    const auto figures = analyse (synthetic::toneDecay (decay, c.noiseDb < 0.0 ? c.noiseDb : kNoNoiseDb, length));
    ASSERT_EQ (figures.status, AnalysisStatus::measured);
    for (std::size_t b = 0; b < figures.bands.size(); ++b)
    {
        const auto& band = figures.bands[b];
        SCOPED_TRACE (testing::Message() << c.name << ", " << kOctaveCentres[b] << " Hz");
        ASSERT_TRUE (band.analysed);
        EXPECT_TRUE (band.reverberant);
        EXPECT_FALSE (band.twoSlopes.has_value());
        EXPECT_EQ (band.noiseReached, c.cutAtDb == 0.0);
        // The range runs from the peak of the first 10 ms, below the decay's start by the fall over
        // those 10 ms and, in the low bands, by the filter's smearing; a response that is cut off
        // loses its last few filter periods, where the filter run from the end is building up.
        EXPECT_NEAR (band.decayRangeDb, c.cutAtDb == 0.0 ? -c.noiseDb : -c.cutAtDb, 7.0);
        const std::pair<const std::optional<DecayFit>&, double> fits[] { { band.edt, -10.0 },
                                                                         { band.t20, -25.0 },
                                                                         { band.t30, -35.0 } };
        for (const auto& [fit, bottomDb] : fits)
        {
            SCOPED_TRACE (testing::Message() << "down to " << bottomDb << " dB");
            EXPECT_EQ (fit.has_value(), band.decayRangeDb >= rangeNeededDb (bottomDb, band.noiseReached));
            if (fit)
                expectWithin (fit, c.seconds, "decay time");
        }
    }
}

INSTANTIATE_TEST_SUITE_P (KnownDecays, SingleSlope,
                          testing::Values (SingleSlopeCase { "1 s over a floor at -70 dB", 1.0, -70.0, 0.0 },
                                           SingleSlopeCase { "2 s over a floor at -70 dB", 2.0, -70.0, 0.0 },
                                           SingleSlopeCase { "0.5 s over a floor at -70 dB", 0.5, -70.0, 0.0 },
                                           SingleSlopeCase { "1.2 s over a floor at -45 dB", 1.2, -45.0, 0.0 },
                                           SingleSlopeCase { "3 s over a floor at -45 dB", 3.0, -45.0, 0.0 },
                                           SingleSlopeCase { "0.3 s over a floor at -60 dB", 0.3, -60.0, 0.0 },
                                           SingleSlopeCase { "1.5 s cut off at -45 dB", 1.5, 0.0, -45.0 },
                                           SingleSlopeCase { "0.8 s cut off at -60 dB", 0.8, 0.0, -60.0 }));

// Where the floor is this high, T30 is refused and T20 is not. (T20 then ends 15 dB above the
// noise, where the noise's own fluctuation moves it by a few per cent in the low bands.)
TEST (DecayAnalysis, AFloorAt40DbAllowsT20ButNotT30)
{
    const auto figures = analyse (synthetic::toneDecay ({ 1.2 }, -40.0, 1.8));
    for (const auto& band : figures.bands)
    {
        EXPECT_TRUE (band.t20.has_value());
        EXPECT_FALSE (band.t30.has_value());
    }
}

// The ISO energy figures of an exponential decay e^(-at) follow from a alone. The band filter
// moves energy by its group delay, a few milliseconds at 500 Hz and more below, which these
// figures feel: from 500 Hz up they hold to a few hundredths.
TEST (DecayAnalysis, ClarityAndCentreTimeOfAnExponentialDecay)
{
    constexpr double seconds = 1.0;
    const auto figures = analyse (synthetic::toneDecay ({ seconds }, -80.0, 3.0));
    const auto a = 6.0 * std::log (10.0) / seconds;
    const auto d50 = 1.0 - std::exp (-0.05 * a);
    const auto c80 = 10.0 * std::log10 (std::exp (0.08 * a) - 1.0);
    for (std::size_t b = 3; b < figures.bands.size(); ++b)
    {
        const auto& band = figures.bands[b];
        SCOPED_TRACE (testing::Message() << kOctaveCentres[b] << " Hz");
        EXPECT_NEAR (band.d50, d50, 0.02);
        ASSERT_TRUE (band.c80Db && band.c50Db);
        EXPECT_NEAR (*band.c80Db, c80, 0.3);
        EXPECT_NEAR (*band.c50Db, 10.0 * std::log10 (d50 / (1.0 - d50)), 0.3);
        EXPECT_NEAR (band.centreTimeSeconds * a, 1.0, 0.04);
    }
}

// A decay that bends is reported as two slopes, each within 2 % of the truth.
TEST (DecayAnalysis, TwoSlopesAreFoundWithBothDecayTimes)
{
    for (const auto& decay : { synthetic::Decay { 0.8, -20.0, 2.4 }, synthetic::Decay { 1.5, -25.0, 3.5 } })
    {
        const auto figures = analyse (synthetic::toneDecay (decay, -90.0, 8.0));
        for (std::size_t b = 0; b < figures.bands.size(); ++b)
        {
            const auto& band = figures.bands[b];
            SCOPED_TRACE (testing::Message() << decay.seconds << " s then " << decay.secondSeconds << " s, "
                                             << kOctaveCentres[b] << " Hz");
            ASSERT_TRUE (band.twoSlopes.has_value());
            EXPECT_NEAR (band.twoSlopes->earlySeconds / decay.seconds, 1.0, kTolerance);
            EXPECT_NEAR (band.twoSlopes->lateSeconds / decay.secondSeconds, 1.0, kTolerance);
            EXPECT_EQ (headlineOf (band).measure, HeadlineMeasure::twoSlopes);
        }
    }
}

// Each band decays at its own rate and is measured at its own rate.
TEST (DecayAnalysis, EachBandHasItsOwnDecayTime)
{
    const std::array<double, kOctaveCount> seconds { 2.2, 2.0, 1.8, 1.6, 1.4, 1.2, 1.0, 0.8 };
    std::array<synthetic::Decay, kOctaveCount> decays;
    for (std::size_t b = 0; b < decays.size(); ++b)
        decays[b].seconds = seconds[b];
    const auto figures = analyse (synthetic::toneDecays (decays, -80.0, 3.0));
    for (std::size_t b = 0; b < figures.bands.size(); ++b)
    {
        SCOPED_TRACE (testing::Message() << kOctaveCentres[b] << " Hz");
        expectWithin (figures.bands[b].t30, seconds[b], "T30");
        expectWithin (figures.bands[b].t20, seconds[b], "T20");
    }
}

// Steady noise has no decay to measure, and says so with the small range it found.
TEST (DecayAnalysis, WhiteNoiseHasNoDecay)
{
    const auto figures = analyse (synthetic::whiteNoise (2.0));
    ASSERT_EQ (figures.status, AnalysisStatus::measured);
    for (const auto& band : figures.bands)
    {
        EXPECT_FALSE (band.reverberant);
        EXPECT_FALSE (band.edt || band.t20 || band.t30 || band.twoSlopes);
        EXPECT_LT (band.decayRangeDb, rangeNeededDb (-10.0, true));
        EXPECT_EQ (headlineOf (band).measure, HeadlineMeasure::none);
    }
}

// The direct sound is early in every band, however long the band's filter rings.
TEST (DecayAnalysis, TheDirectSoundCountsAsEarly)
{
    std::vector<std::vector<double>> response (1, std::vector<double> (24000, 0.0));
    response[0][2400] = 1.0;
    for (std::size_t i = 2400 + 4800; i < response[0].size(); ++i)
        response[0][i] =
            1.0e-4 * std::sin (0.1 * static_cast<double> (i)) * std::exp (-0.0003 * static_cast<double> (i - 7200));
    const auto figures = analyse (response);
    EXPECT_NEAR (figures.onsetSeconds, 0.05, 1.0e-9);
    for (std::size_t b = 0; b < figures.bands.size(); ++b)
    {
        SCOPED_TRACE (testing::Message() << kOctaveCentres[b] << " Hz");
        EXPECT_GT (figures.bands[b].d50, 0.99);
        EXPECT_LT (figures.bands[b].centreTimeSeconds, 0.005);
    }
}

// A decay faster than a band's filter resolves is refused in that band and measured in the
// wider bands above it.
TEST (DecayAnalysis, ADecayTooFastForTheLowBandsIsMeasuredAboveThem)
{
    constexpr double seconds = 0.05;
    const auto figures = analyse (synthetic::toneDecay ({ seconds }, -100.0, 0.3));
    for (std::size_t b = 0; b < figures.bands.size(); ++b)
    {
        SCOPED_TRACE (testing::Message() << kOctaveCentres[b] << " Hz");
        const auto& band = figures.bands[b];
        const auto bandwidth = exactMidband (static_cast<int> (b)) * (std::sqrt (2.0) - std::sqrt (0.5));
        if (bandwidth * seconds < 3.0)
        {
            EXPECT_FALSE (band.reverberant);
            EXPECT_TRUE (band.fasterThanFilter);
        }
        else if (bandwidth * seconds > 8.0)
            expectWithin (band.t30, seconds, "T30");
    }
}

// An open field: the direct sound and a few discrete echoes over silence, no decay between them.
TEST (DecayAnalysis, DiscreteEchoesAreNoReverberantDecay)
{
    std::vector<std::vector<double>> response (2, std::vector<double> (72000, 0.0));
    for (auto& channel : response)
    {
        channel[0] = 1.0;
        channel[22000] = 0.03;
        channel[52000] = 0.004;
    }
    const auto figures = analyse (response);
    ASSERT_EQ (figures.status, AnalysisStatus::measured);
    for (std::size_t b = 0; b < figures.bands.size(); ++b)
    {
        SCOPED_TRACE (testing::Message() << kOctaveCentres[b] << " Hz");
        EXPECT_FALSE (figures.bands[b].reverberant);
        EXPECT_EQ (headlineOf (figures.bands[b]).measure, HeadlineMeasure::none);
    }
}

// Whatever a file holds, the figures come out finite or absent, never NaN.
TEST (DecayAnalysis, OddSignalsGiveFiniteFigures)
{
    const auto length = std::size_t { 48000 };
    const std::pair<const char*, std::function<double (std::size_t)>> signals[] {
        { "direct current", [] (std::size_t) { return 0.5; } },
        { "Nyquist", [] (std::size_t i) { return i % 2 == 0 ? 1.0 : -1.0; } },
        { "impulse at the end", [length] (std::size_t i) { return i + 1 == length ? 1.0 : 0.0; } },
        { "impulse then silence", [] (std::size_t i) { return i == 0 ? 1.0 : 0.0; } },
        { "huge", [] (std::size_t i) { return 1.0e30 * std::sin (0.01 * static_cast<double> (i)); } },
        { "subnormal", [] (std::size_t i) { return 1.0e-310 * static_cast<double> (i % 7); } },
        { "step", [] (std::size_t i) { return i < 100 ? 0.0 : 1.0; } },
    };
    for (const auto& [name, signal] : signals)
    {
        SCOPED_TRACE (name);
        std::vector<std::vector<double>> response (1, std::vector<double> (length));
        for (std::size_t i = 0; i < length; ++i)
            response[0][i] = signal (i);
        const auto figures = analyse (response);
        for (const auto& band : figures.bands)
        {
            for (const auto value : { band.noiseFloorDb, band.decayRangeDb, band.truncationSeconds, band.d50,
                                      band.centreTimeSeconds, band.c50Db.value_or (0.0), band.c80Db.value_or (0.0) })
                EXPECT_TRUE (std::isfinite (value));
            for (const auto& fit : { band.edt, band.t20, band.t30 })
                EXPECT_TRUE (! fit || (std::isfinite (fit->seconds) && fit->seconds > 0.0));
            for (const auto level : band.decayCurveDb)
                ASSERT_TRUE (std::isfinite (level));
        }
    }
}

TEST (DecayAnalysis, RefusesWhatCannotBeMeasured)
{
    const std::vector<std::vector<double>> silence (2, std::vector<double> (48000, 0.0));
    EXPECT_EQ (analyse (silence).status, AnalysisStatus::silent);

    auto broken = synthetic::toneDecay ({ 1.0 }, -60.0, 1.0);
    broken[1][100] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ (analyse (broken).status, AnalysisStatus::notFinite);

    const auto blip = synthetic::toneDecay ({ 0.01 }, kNoNoiseDb, 0.05);
    EXPECT_EQ (analyse (blip).status, AnalysisStatus::tooShort);

    // Silence before and after the sound is no part of the response.
    auto padded = synthetic::toneDecay ({ 0.5 }, kNoNoiseDb, 0.06);
    for (auto& channel : padded)
        channel.insert (channel.begin(), 24000, 0.0), channel.resize (96000, 0.0);
    EXPECT_EQ (analyse (padded).status, AnalysisStatus::tooShort);
}

// Float and double samples give the same figures, whatever the rate.
TEST (DecayAnalysis, FloatSamplesAndOtherRates)
{
    const auto response = synthetic::toneDecay ({ 0.7 }, -70.0, 2.0);
    std::vector<std::vector<float>> floats;
    for (const auto& channel : response)
        floats.emplace_back (channel.begin(), channel.end());
    const float* pointers[] { floats[0].data(), floats[1].data() };
    // The same samples read as 44.1 kHz: every time stretches by 48/44.1.
    const auto asFloat = analyseResponse (pointers, 2, floats[0].size(), 44100.0);
    const auto asDouble = analyse (response, 44100.0);
    for (std::size_t b = 0; b < asFloat.bands.size(); ++b)
    {
        ASSERT_TRUE (asFloat.bands[b].t30 && asDouble.bands[b].t30);
        EXPECT_NEAR (asFloat.bands[b].t30->seconds, asDouble.bands[b].t30->seconds, 1.0e-3);
        EXPECT_NEAR (asDouble.bands[b].t30->seconds / (0.7 * 48000.0 / 44100.0), 1.0, kTolerance);
    }
}

} // namespace
