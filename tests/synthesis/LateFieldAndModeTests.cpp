/*
 * Tests the late-field and modal stages. It covers the window where the early level is measured,
 * the early/late balance gains, and the noise tail from addLateTail: onset, decay slopes, ear
 * coherence, per-ear level, and the noise streams per seed and band. It also covers the mode list
 * from enumerateModes, its rendering by renderModes, and the Schroeder frequency that decides the
 * modal stage. Tail tests share kTiming and render into two zeroed ears through renderTails; mode
 * tests share a 4 × 3.6 × 2.5 m box and one set of band rt60s.
 */
#include "synthesis/LateField.h"
#include "synthesis/RoomModes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace
{
// Direct sound at 0.01 s and mixing time 0.05 s (mixEnd 0.06 s), at 48 kHz with 48000 samples, one
// second of buffer.
const vmr::detail::LateTiming kTiming { 0.01, 0.05, 48000.0, 48000, 0.0, 1.0 };

double correlation (const std::vector<double>& a, const std::vector<double>& b, std::size_t from)
{
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (auto i = from; i < a.size(); ++i)
    {
        ab += a[i] * b[i];
        aa += a[i] * a[i];
        bb += b[i] * b[i];
    }
    return ab / std::sqrt (aa * bb);
}

// Converts the times at a fixed 48 kHz, the rate of every buffer here.
double rms (const std::vector<double>& x, double fromSeconds, double toSeconds)
{
    const auto a = static_cast<std::size_t> (fromSeconds * 48000.0), b = static_cast<std::size_t> (toSeconds * 48000.0);
    double sum = 0.0;
    for (auto i = a; i < b; ++i)
        sum += x[i] * x[i];
    return std::sqrt (sum / static_cast<double> (b - a));
}

struct Tails
{
    std::vector<double> ears[2];
};

// Both ears start at zero and addLateTail adds into them, so the result is the tail alone; band 2
// and seed 1 unless given.
Tails renderTails (double coherence, double rt60, const vmr::detail::LateTiming& timing = kTiming,
                   std::array<double, 2> levels = { 1.0, 1.0 }, std::uint32_t seed = 1, int band = 2)
{
    Tails t;
    t.ears[0].assign (timing.length, 0.0);
    t.ears[1].assign (timing.length, 0.0);
    double* signals[2] = { t.ears[0].data(), t.ears[1].data() };
    vmr::detail::addLateTail (signals, levels.data(), 2, band, coherence, rt60, timing, { seed });
    return t;
}

TEST (LateField, EarlyLevelIsMeasuredJustBeforeTheMixingTime)
{
    // mixEnd 0.06 s: from 0.03 s (tDirect + 0.4 tmix) to 0.06 s.
    const auto w = vmr::detail::earlyLevelWindow (kTiming);
    // 0.03 s × 48000 = 1440 and 0.06 s × 48000 = 2880.
    EXPECT_EQ (w.start, 1440u);
    EXPECT_EQ (w.end, 2880u);

    // A window shorter than 8 samples is widened to 8.
    auto brief = kTiming;
    brief.mixingTime = 1.0e-5;
    // A 1e-5 s mixing time makes a window of under one sample.
    const auto narrow = vmr::detail::earlyLevelWindow (brief);
    EXPECT_EQ (narrow.end - narrow.start, 8u);

    std::vector<double> signal (3000, 0.0);
    for (std::size_t i = 1440; i < 2880; i += 2)
        signal[i] = 2.0;
    signal[100] = 50.0; // before the window: the direct sound is never measured
    // Every second sample is 2, so the mean square is 2 and the rms √2; the 50 at sample 100 lies
    // before 1440. An empty window gives 0.
    EXPECT_NEAR (vmr::detail::rmsOver (signal.data(), w), std::sqrt (2.0), 1e-12);
    EXPECT_EQ (vmr::detail::rmsOver (signal.data(), {}), 0.0);
}

TEST (LateField, BalanceFadesOnePartOutAtEachEnd)
{
    struct Case
    {
        double control, early, late;
    };
    // Worked: 0.25 gives early 1 and late 0.5, and 0.75 gives early 0.5 and late 1. Late rises
    // over 0 to 0.5, early falls over 0.5 to 1, and −3 and 7 clamp to the ends.
    for (const auto& c :
         { Case { 0.5, 1.0, 1.0 }, Case { 0.0, 1.0, 0.0 }, Case { 1.0, 0.0, 1.0 }, Case { 0.25, 1.0, 0.5 },
           Case { 0.75, 0.5, 1.0 }, Case { -3.0, 1.0, 0.0 }, Case { 7.0, 0.0, 1.0 } })
    {
        EXPECT_DOUBLE_EQ (vmr::detail::earlyGainFor (c.control), c.early) << c.control;
        EXPECT_DOUBLE_EQ (vmr::detail::lateGainFor (c.control), c.late) << c.control;
    }
}

TEST (LateField, TailFadesInAndDecaysAtTheBandsRate)
{
    const auto tails = renderTails (1.0, 0.5);
    // 0.04 s is sample 1920.
    const auto& x = tails.ears[0];
    // Nothing before tDirect + 0.6 tmix = 0.04 s.
    for (std::size_t i = 0; i < 1920; ++i)
        ASSERT_EQ (x[i], 0.0);
    // Full level at the mixing time: bell noise of variance 0.6.
    EXPECT_NEAR (rms (x, 0.06, 0.07), std::sqrt (0.6), 0.08);
    // 60 dB per rt60: 12 dB over 0.1 s.
    const auto drop = 20.0 * std::log10 (rms (x, 0.1, 0.15) / rms (x, 0.2, 0.25));
    // Worked: the window centres 0.125 and 0.225 s are 0.1 s apart, and 60 dB × 0.1 / 0.5 = 12 dB.
    EXPECT_NEAR (drop, 12.0, 1.0);

    // A second slope holds the level up later on.
    auto twoSlopes = kTiming;
    twoSlopes.secondLevel = 0.3;
    twoSlopes.secondRatio = 3.0;
    const auto slow = renderTails (1.0, 0.5, twoSlopes);
    EXPECT_NEAR (rms (slow.ears[0], 0.06, 0.07), std::sqrt (0.6), 0.08);
    const auto late = rms (slow.ears[0], 0.8, 0.9);
    // Worked: 0.79 s is the 0.85 s window centre minus mixEnd, and 6.907755 is ln 1000, a 60 dB
    // amplitude fall. The second slope has weight 0.3 and rt60 0.5 × 3 = 1.5 s; the first keeps
    // 0.7.
    const auto expected =
        std::sqrt (0.6) * (0.7 * std::exp (-6.907755 * 0.79 / 0.5) + 0.3 * std::exp (-6.907755 * 0.79 / 1.5));
    EXPECT_NEAR (late / expected, 1.0, 0.15);
}

TEST (LateField, EarsCorrelateAsTheCoherence)
{
    for (double coherence : { 1.0, 0.6, 0.0, -0.3 })
    {
        const auto t = renderTails (coherence, 1.0);
        // After mixEnd the correlation must equal the coherence within 0.03, negative values
        // included.
        EXPECT_NEAR (correlation (t.ears[0], t.ears[1], 2880), coherence, 0.03) << coherence;
    }
    // Levels apply per ear; an ear at level 0 gets no tail.
    const auto oneSided = renderTails (0.5, 1.0, kTiming, { 2.0, 0.0 });
    // Ear 0 at level 2 doubles the rms.
    EXPECT_NEAR (rms (oneSided.ears[0], 0.06, 0.07), 2.0 * std::sqrt (0.6), 0.2);
    EXPECT_EQ (rms (oneSided.ears[1], 0.0, 1.0), 0.0);
}

TEST (LateField, ShortDecayOrSilentEarlyPartGiveNoTail)
{
    // rt60 0.019 s gives silence and 0.02 s a tail, so the cut-off lies between; ear 0 at level 0
    // stays silent as well.
    EXPECT_EQ (rms (renderTails (1.0, 0.019).ears[0], 0.0, 1.0), 0.0);
    EXPECT_EQ (rms (renderTails (1.0, 1.0, kTiming, { 0.0, -1.0 }).ears[0], 0.0, 1.0), 0.0);
    EXPECT_GT (rms (renderTails (1.0, 0.02).ears[0], 0.05, 0.07), 0.0);
}

TEST (LateField, NoiseDependsOnSeedAndBand)
{
    const auto a = renderTails (1.0, 1.0);
    EXPECT_EQ (a.ears[0], renderTails (1.0, 1.0).ears[0]);
    // Seed 2, or band 3, must give noise uncorrelated with seed 1 band 2 (|r| < 0.05).
    EXPECT_LT (std::abs (correlation (a.ears[0], renderTails (1.0, 1.0, kTiming, { 1, 1 }, 2).ears[0], 2880)), 0.05);
    EXPECT_LT (std::abs (correlation (a.ears[0], renderTails (1.0, 1.0, kTiming, { 1, 1 }, 1, 3).ears[0], 2880)), 0.05);
    // The shared stream of band 2 is 36: sample 5000 of ear 0 at full coherence.
    const vmr::DeterministicRandom random { 1 };
    const auto t = 5000.0 / 48000.0;
    // Worked: t ≈ 0.1042 s, and the sample is the stream's bell noise times the 60 dB-per-rt60
    // envelope counted from mixEnd.
    EXPECT_NEAR (a.ears[0][5000], random.bellNoise (5000, 36) * std::exp (-6.907755 * (t - 0.06) / 1.0), 1e-12);
}

// A 4 x 3.6 x 2.5 m room with source and listener in the corners excites every mode.
const double kBox[3] = { 4.0, 3.6, 2.5 };
const double kCorner[3] = { 0.0, 0.0, 0.0 };
const double kOtherCorner[3] = { 4.0, 3.6, 2.5 };
const vmr::BandValues kDecay { 0.8, 0.7, 0.6, 0.5, 0.4, 0.3, 0.2, 0.1 };

TEST (RoomModes, EnumerationFindsTheRectangularRoomModes)
{
    // Limit 60 Hz, at most 120 modes. Worked: 171.5 / 4 = 42.875 Hz and 171.5 / 3.6 ≈ 47.64 Hz,
    // where 171.5 is half of 343 in the formula below.
    const auto modes = vmr::enumerateModes (kBox, kCorner, kOtherCorner, kDecay, 60.0, 120);
    // Below 60 Hz, in enumeration order: (0,1,0) 47.6 Hz and (1,0,0) 42.9 Hz; (1,1,0) is at 64.1 Hz.
    ASSERT_EQ (modes.size(), 2u);
    EXPECT_EQ (modes[0].ny, 1);
    EXPECT_NEAR (modes[1].frequency, 171.5 / 4.0, 1e-12);
    EXPECT_EQ (modes[1].kind, 1);
    EXPECT_EQ (modes[1].amplitude, -1.0); // opposite corners of an odd mode
    // A mode under 63 Hz takes band 0's rt60 unchanged.
    EXPECT_EQ (modes[1].rt60, 0.8);

    const auto wider = vmr::enumerateModes (kBox, kCorner, kOtherCorner, kDecay, 100.0, 120);
    for (const auto& m : wider)
    {
        const auto f =
            171.5 * std::sqrt (std::pow (m.nx / 4.0, 2) + std::pow (m.ny / 3.6, 2) + std::pow (m.nz / 2.5, 2));
        EXPECT_NEAR (m.frequency, f, 1e-9);
        EXPECT_EQ (m.kind, (m.nx != 0) + (m.ny != 0) + (m.nz != 0));
        // Above 63 Hz the rt60 is interpolated in log frequency between band 0 at 63 Hz and band 1
        // at 125 Hz. Worked for 64.1 Hz: log2 (64.1 / 63) / log2 (125 / 63) ≈ 0.025, so the rt60
        // is 0.8 − 0.0025 ≈ 0.7975 s.
        if (m.frequency > 63.0)
        {
            const auto expected =
                0.8 - 0.1 * (std::log2 (m.frequency) - std::log2 (63.0)) / (std::log2 (125.0) - std::log2 (63.0));
            EXPECT_NEAR (m.rt60, expected, 1e-12);
        }
    }
    // Both 0 Hz and 14 Hz lie under the lowest mode, 42.9 Hz.
    EXPECT_TRUE (vmr::enumerateModes (kBox, kCorner, kOtherCorner, kDecay, 0.0, 120).empty());
    EXPECT_TRUE (vmr::enumerateModes (kBox, kCorner, kOtherCorner, kDecay, 14.0, 120).empty());
}

TEST (RoomModes, NodesRemoveModes)
{
    // A listener halfway along x sits on the node of (1,0,0).
    const double centreX[3] = { 2.0, 0.0, 0.0 };
    // x = 2 is half of the 4 m length, the node of (1,0,0), which leaves only (0,1,0) under 60 Hz.
    const auto modes = vmr::enumerateModes (kBox, kCorner, centreX, kDecay, 60.0, 120);
    ASSERT_EQ (modes.size(), 1u);
    EXPECT_EQ (modes[0].ny, 1);
}

TEST (RoomModes, OnlyMoreThanTheLimitAreSortedAndCut)
{
    const double source[3] = { 0.7, 1.1, 0.4 }, listener[3] = { 2.9, 2.3, 1.6 };
    // A limit far above the count leaves every mode in enumeration order.
    auto all = vmr::enumerateModes (kBox, source, listener, kDecay, 400.0, 100000);
    ASSERT_GT (all.size(), 121u);
    // Under the limit: enumeration order (nx outermost, nz innermost).
    for (std::size_t i = 1; i < all.size(); ++i)
    {
        const auto& a = all[i - 1];
        const auto& b = all[i];
        EXPECT_TRUE (std::tie (a.nx, a.ny, a.nz) < std::tie (b.nx, b.ny, b.nz));
    }
    // A limit equal to the count also leaves the order alone.
    const auto exactly = vmr::enumerateModes (kBox, source, listener, kDecay, 400.0, static_cast<int> (all.size()));
    EXPECT_EQ (exactly.front().nx, all.front().nx);

    // Over the limit, modes are sorted by |amplitude| in descending order, ties go to the lower
    // frequency, and the last mode kept matches the 120th strongest overall.
    const auto cut = vmr::enumerateModes (kBox, source, listener, kDecay, 400.0, 120);
    ASSERT_EQ (cut.size(), 120u);
    std::sort (all.begin(), all.end(),
               [] (const vmr::RoomMode& a, const vmr::RoomMode& b)
               { return std::abs (a.amplitude) > std::abs (b.amplitude); });
    for (std::size_t i = 1; i < cut.size(); ++i)
    {
        EXPECT_GE (std::abs (cut[i - 1].amplitude), std::abs (cut[i].amplitude));
        if (std::abs (cut[i - 1].amplitude) == std::abs (cut[i].amplitude))
        {
            EXPECT_LE (cut[i - 1].frequency, cut[i].frequency);
        }
    }
    EXPECT_EQ (std::abs (cut.back().amplitude), std::abs (all[119].amplitude));

    // Equal strength: the lower frequency first. Corners give |amplitude| 1 for every mode.
    const auto corners = vmr::enumerateModes (kBox, kCorner, kOtherCorner, kDecay, 400.0, 120);
    ASSERT_EQ (corners.size(), 120u);
    for (std::size_t i = 1; i < corners.size(); ++i)
        EXPECT_LE (corners[i - 1].frequency, corners[i].frequency);
}

TEST (RoomModes, RenderedModesRingWithSeededPhases)
{
    // Frequency, amplitude, rt60, kind and indices: an axial (2,0,0) and an oblique (1,1,1), both
    // with rt60 0.5 s.
    const std::vector<vmr::RoomMode> modes { { 100.0, 0.5, 0.5, 1, 2, 0, 0 }, { 150.0, 0.3, 0.5, 3, 1, 1, 1 } };
    std::vector<double> a (24000), b (24000);
    // The onset is at sample 100 at 48 kHz; 400 is also passed to uniform in the phase lambda.
    vmr::renderModes (modes, a, 100, 48000.0, { 1 }, 400);
    vmr::renderModes (modes, b, 100, 48000.0, { 2 }, 400);
    for (std::size_t i = 0; i < 100; ++i)
        ASSERT_EQ (a[i], 0.0);
    // First sample: the amplitudes with the cosines of the phases.
    const auto phase = [] (std::uint32_t seed, std::uint32_t key)
    { return std::numbers::pi * vmr::DeterministicRandom { seed }.uniform (key, 400); };
    // The phase keys are 2 for (2,0,0) and 1 + 37 + 1373 = 1411 for (1,1,1); another seed changes
    // the phases and so the first sample.
    EXPECT_NEAR (a[100], 0.5 * std::cos (phase (1, 2)) + 0.3 * std::cos (phase (1, 1 + 37 + 1373)), 1e-15);
    EXPECT_NE (a[100], b[100]);
    // Sample 1000 after the onset follows the formula to rounding; the axial mode decays
    // at its rt60 and the oblique one twice as fast in decibels.
    const auto g1 = std::exp (-6.907755 / (0.5 * 48000.0));
    const auto at = [&] (std::size_t i)
    {
        return 0.5 * std::pow (g1, i) * std::cos (i * 2.0 * std::numbers::pi * 100.0 / 48000.0 + phase (1, 2))
               + 0.3 * std::pow (g1 * g1, i)
                     * std::cos (i * 2.0 * std::numbers::pi * 150.0 / 48000.0 + phase (1, 1411));
    };
    for (std::size_t i : { 1u, 255u, 256u, 1000u, 9999u })
        EXPECT_NEAR (a[100 + i], at (i), 1e-13) << i;

    // Modes without decay or frequency are skipped; a non-decaying mode fills the buffer.
    std::vector<double> c (1000);
    vmr::renderModes ({ { 100.0, 1.0, 0.0, 1, 1, 0, 0 }, { 0.0, 1.0, 1.0, 1, 1, 0, 0 } }, c, 0, 48000.0, { 1 }, 400);
    EXPECT_EQ (*std::max_element (c.begin(), c.end()), 0.0);
}

TEST (RoomModes, SchroederFrequencyDecidesTheModalStage)
{
    const vmr::BandValues bedroomish { 0.3, 0.3, 0.5, 0.36, 0.30, 0.26, 0.23, 0.21 };
    // Worked: the rt60 averages bands 3 and 4, (0.36 + 0.30) / 2 = 0.33, in 2000 √(rt60 / V).
    EXPECT_NEAR (vmr::detail::schroederFrequency (36.0, bedroomish), 2000.0 * std::sqrt (0.33 / 36.0), 1e-9);
    vmr::BandValues hall {};
    hall[3] = hall[4] = 2.29;
    // 2000 √(2.29 / 25200) ≈ 19.07 Hz is raised to the 20 Hz floor.
    EXPECT_EQ (vmr::detail::schroederFrequency (25200.0, hall), 20.0);
    // 2000 √9 = 6000 Hz is capped at 500 Hz.
    EXPECT_EQ (vmr::detail::schroederFrequency (1.0, { 0, 0, 0, 9, 9, 0, 0, 0 }), 500.0);
    // Zero volume, or rt60 zero in every band, gives 0.
    EXPECT_EQ (vmr::detail::schroederFrequency (0.0, hall), 0.0);
    EXPECT_EQ (vmr::detail::schroederFrequency (36.0, {}), 0.0);
}

} // namespace
