/*
 * Tests the transforms and the band-splitting filter against direct computations. A reference
 * complex FFT is checked against the defining sum and then serves as the yardstick for a split
 * real/imaginary transform. That transform leaves its output in bit-reversed order and can be told
 * how much of its input is filled. Octave band windows must split every bin into non-negative
 * weights that sum to one. The packed band filter is fed two bands at a time per ear through
 * startPair, bandSignal and finishPair, optionally gets a modal signal and a crossover for
 * replaceLowEnd, and its channels are compared with per-band spectra weighted and summed by the
 * reference transform.
 */
#include "synthesis/BandFilter.h"
#include "synthesis/Fft.h"
#include "synthesis/SplitFft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>

namespace
{
using Spectrum = std::vector<std::complex<double>>;

Spectrum randomSignal (std::size_t n, unsigned seed)
{
    // Fixed seeds keep every run identical, so a tolerance failure reproduces.
    std::mt19937 engine (seed);
    std::uniform_real_distribution<double> uniform (-1.0, 1.0);
    Spectrum x (n);
    for (auto& v : x)
        v = { uniform (engine), uniform (engine) };
    return x;
}

double largestDifference (const Spectrum& a, const Spectrum& b)
{
    double d = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        d = std::max (d, std::abs (a[i] - b[i]));
    return d;
}

TEST (Fft, MatchesTheDefiningSumAndInvertsItself)
{
    const int order = 6;
    const vmr::Fft fft (order);
    // Order 6 gives 64 points and 32 twiddles, and index 1 bit-reversed over six bits is 32.
    ASSERT_EQ (fft.size, 64);
    EXPECT_EQ (fft.twiddles.size(), 32u);
    EXPECT_EQ (fft.bitReverse[1], 32);

    const auto input = randomSignal (64, 1);
    Spectrum direct (64);
    for (std::size_t k = 0; k < 64; ++k)
        for (std::size_t n = 0; n < 64; ++n)
            direct[k] += input[n] * std::polar (1.0, -2.0 * std::numbers::pi * static_cast<double> (k * n) / 64.0);

    auto data = input;
    fft.run (data, false);
    EXPECT_LT (largestDifference (data, direct), 1e-12);
    fft.run (data, true);
    // The round trip returns the input itself, so the inverse carries the 1/N scale.
    EXPECT_LT (largestDifference (data, input), 1e-14);

    Spectrum impulse (64);
    impulse[0] = 1.0;
    fft.run (impulse, false);
    // A unit impulse at 0 has a flat spectrum of exactly 1 in every bin, with no rounding at all.
    for (const auto& v : impulse)
        EXPECT_EQ (v, std::complex<double> (1.0, 0.0));
}

// The split-format transform must give the reference transform's bins, only in bit-reversed
// order, for even and odd orders and for sizes below and above the in-cache block.
TEST (ScrambledFft, AgreesWithTheReferenceTransformInBitReversedOrder)
{
    // Orders 1 through 15 cover sizes from 2 to 32768 points, both odd and even.
    for (int order : { 1, 2, 3, 4, 5, 9, 12, 13, 15 })
    {
        const vmr::Fft reference (order);
        const vmr::detail::ScrambledFft fast (order);
        const auto n = fast.size();
        const auto input = randomSignal (n, static_cast<unsigned> (order));

        auto expected = input;
        reference.run (expected, false);

        std::vector<double> re (n), im (n);
        for (std::size_t i = 0; i < n; ++i)
        {
            re[i] = input[i].real();
            im[i] = input[i].imag();
        }
        fast.forward (re.data(), im.data());
        double error = 0.0;
        for (std::size_t p = 0; p < n; ++p)
            error = std::max (error, std::abs (std::complex<double> (re[p], im[p]) - expected[fast.binAt (p)]));
        // Rounding error grows roughly with the square root of the size, so the bound scales with
        // it.
        EXPECT_LT (error, 1e-11 * std::sqrt (static_cast<double> (n))) << "order " << order;

        fast.inverse (re.data(), im.data());
        double roundTrip = 0.0;
        for (std::size_t i = 0; i < n; ++i)
            roundTrip = std::max (roundTrip,
                                  std::abs (std::complex<double> (re[i], im[i]) / static_cast<double> (n) - input[i]));
        EXPECT_LT (roundTrip, 1e-13) << "order " << order;
    }
}

// Told how much of its input is filled, the transform reads nothing past it and gives the same
// bits as with zeros stored there, wherever the filled part ends: in any quarter, at a quarter's
// edge, below the in-cache block, or nowhere at all.
TEST (ScrambledFft, ReadsNothingPastWhatIsFilled)
{
    for (int order : { 3, 12, 14, 15 })
    {
        const vmr::detail::ScrambledFft fft (order);
        const auto n = fft.size();
        const auto input = randomSignal (n, static_cast<unsigned> (order));
        // The offsets cover an empty input, a single point, each quarter edge and points just
        // inside or past it, and a full input.
        for (const auto filled : { std::size_t { 0 }, std::size_t { 1 }, n / 4, n / 4 + 3, n / 2 - 1, n / 2 + 5,
                                   3 * n / 4, 3 * n / 4 + 1, n - 1, n })
        {
            // For order 3, n is 8, so n/2 + 5 = 9 falls outside and is skipped.
            if (filled > n)
                continue; // the small transform has fewer points than some of these offsets
            SCOPED_TRACE (testing::Message() << "order " << order << ", filled " << filled);
            std::vector<double> zeroed (n, 0.0), zeroedIm (n, 0.0);
            // Unfilled points are NaN, so any read past the filled part would spread NaN into the
            // output and fail the bitwise comparison.
            std::vector<double> garbage (n, std::numeric_limits<double>::quiet_NaN()), garbageIm = garbage;
            for (std::size_t i = 0; i < filled; ++i)
            {
                zeroed[i] = garbage[i] = input[i].real();
                // Every seventh imaginary part is negative zero; memcmp compares bits, so the sign
                // of zero must come out the same on both paths.
                zeroedIm[i] = garbageIm[i] = i % 7 == 0 ? -0.0 : input[i].imag();
            }
            fft.forward (zeroed.data(), zeroedIm.data());
            // The same transform, told that only the first filled points are valid;
            // kNeverCancelled is passed as the cancellation argument.
            fft.forward (garbage.data(), garbageIm.data(), vmr::kNeverCancelled, filled);
            EXPECT_EQ (0, std::memcmp (zeroed.data(), garbage.data(), n * sizeof (double)));
            EXPECT_EQ (0, std::memcmp (zeroedIm.data(), garbageIm.data(), n * sizeof (double)));
        }
    }
}

TEST (BandWindows, AreComplementaryOctavesWithHardEdges)
{
    // Zero bins yields an empty window table.
    EXPECT_TRUE (vmr::bandWindows (0, 48000.0).empty());

    // Two bins are just 0 Hz and Nyquist; 4097 and 1025 bins cover two sample rates.
    for (const auto& [bins, rate] :
         { std::pair { 2, 48000.0 }, std::pair { 4097, 48000.0 }, std::pair { 1025, 44100.0 } })
    {
        const auto w = vmr::bandWindows (bins, rate);
        const auto count = static_cast<std::size_t> (bins);
        // Windows are stored band-major: band b's weight at bin k sits at b * count + k.
        ASSERT_EQ (w.size(), 8 * count);
        for (std::size_t k = 0; k < count; ++k)
        {
            double sum = 0.0;
            for (std::size_t b = 0; b < 8; ++b)
            {
                EXPECT_GE (w[b * count + k], 0.0);
                sum += w[b * count + k];
            }
            // In each bin the eight weights sum to one, so splitting into bands and adding them
            // back changes nothing.
            EXPECT_NEAR (sum, 1.0, 1e-15);
        }
        EXPECT_EQ (w[0], 1.0) << "0 Hz belongs wholly to the lowest band";
    }

    // 15.625 Hz per bin: bin 32 is exactly 500 Hz.
    const int bins = 1537;
    const auto w = vmr::bandWindows (bins, 48000.0);
    const auto band3 = [&] (int k) { return w[3 * static_cast<std::size_t> (bins) + static_cast<std::size_t> (k)]; };
    EXPECT_NEAR (band3 (32), 1.0, 1e-12);
    for (int k = 0; k < bins; ++k)
    {
        // A bin's frequency is k times Nyquist over bins - 1; here 24000 / 1536 = 15.625 Hz.
        const auto f = k * 24000.0 / (bins - 1);
        if (k != 32)
        {
            EXPECT_LT (band3 (k), 1.0) << f;
        }
        // Band 3 reaches 1 only at its 500 Hz centre and is exactly zero an octave or more away,
        // at or below 250 Hz and at or above 1000 Hz.
        if (f <= 250.0 || f >= 1000.0)
        {
            EXPECT_EQ (band3 (k), 0.0) << f;
        }
    }
}

// The packed band filter against the plain computation: each band transformed on its own
// with the reference transform, weighted and summed (then transformed back below).
Spectrum referenceSpectrum (const std::vector<std::vector<double>>& bands, std::size_t length, double rate)
{
    // This uses the transform size the filter picks for this length, so the reference and the
    // filter see the same bins.
    const vmr::Fft fft (vmr::detail::BandFilter::orderFor (length));
    const auto n = static_cast<std::size_t> (fft.size);
    const auto bins = n / 2 + 1;
    const auto windows = vmr::bandWindows (static_cast<int> (bins), rate);
    Spectrum sum (n);
    for (std::size_t b = 0; b < 8; ++b)
    {
        Spectrum band (n);
        for (std::size_t i = 0; i < length; ++i)
            band[i] = bands[b][i];
        fft.run (band, false);
        for (std::size_t k = 0; k < bins; ++k)
        {
            sum[k] += windows[b * bins + k] * band[k];
            // The real window at bin k also weights the mirror bin n - k, which keeps the spectrum
            // conjugate-symmetric and the output real; 0 Hz and Nyquist have no separate mirror
            // and are weighted once.
            if (k > 0 && k < n - k)
                sum[n - k] += windows[b * bins + k] * band[n - k];
        }
    }
    return sum;
}

std::vector<double> referenceChannel (const std::vector<std::vector<double>>& bands, std::size_t length, double rate,
                                      const std::vector<double>* modal = nullptr, double crossover = 0.0,
                                      double modalScale = 0.0)
{
    const vmr::Fft fft (vmr::detail::BandFilter::orderFor (length));
    const auto n = static_cast<std::size_t> (fft.size);
    const auto bins = n / 2 + 1;
    auto sum = referenceSpectrum (bands, length, rate);
    if (modal != nullptr)
    {
        Spectrum m (n);
        for (std::size_t i = 0; i < length; ++i)
            m[i] = (*modal)[i];
        fft.run (m, false);
        for (std::size_t k = 0; k < bins; ++k)
        {
            const auto f = static_cast<double> (k) * rate / static_cast<double> (n);
            // The geometric sum's weight rises through the crossover by octaveRamp on log2
            // frequency, and the modal part takes the complement.
            const auto hw = vmr::detail::octaveRamp (vmr::detail::binFrequencyLog2 (f), std::log2 (crossover));
            const auto lw = 1.0 - hw;
            sum[k] = hw * sum[k] + lw * modalScale * m[k];
            if (k > 0 && k < n - k)
                sum[n - k] = hw * sum[n - k] + lw * modalScale * m[n - k];
        }
    }
    // After the inverse only the first length samples are kept, as real parts; conjugate symmetry
    // leaves the imaginary parts at rounding level.
    fft.run (sum, true);
    std::vector<double> out (length);
    for (std::size_t i = 0; i < length; ++i)
        out[i] = sum[i].real();
    return out;
}

std::vector<std::vector<double>> randomBands (std::size_t length, unsigned seed)
{
    std::mt19937 engine (seed);
    std::normal_distribution<double> normal;
    // Eight bands of independent normal noise per ear.
    std::vector<std::vector<double>> bands (8, std::vector<double> (length));
    for (auto& band : bands)
        for (auto& v : band)
            v = normal (engine);
    return bands;
}

void expectWithinPeak (const std::vector<double>& actual, const std::vector<double>& expected)
{
    ASSERT_EQ (actual.size(), expected.size());
    double peak = 0.0, error = 0.0;
    for (std::size_t i = 0; i < actual.size(); ++i)
    {
        peak = std::max (peak, std::abs (expected[i]));
        error = std::max (error, std::abs (actual[i] - expected[i]));
    }
    // Requiring a positive peak stops an all-zero output from passing against an all-zero
    // reference.
    EXPECT_GT (peak, 0.0);
    // The error is judged relative to the reference's peak, not as an absolute value.
    EXPECT_LT (error, 1e-9 * peak);
}

TEST (BandFilter, EqualsBandByBandFilteringForEveryEar)
{
    const std::size_t length = 9000; // a transform of 2^15 with an odd order
    const double rate = 44100.0;
    for (int ears : { 1, 2 })
    {
        vmr::detail::BandFilter filter (length, rate, ears);
        EXPECT_EQ (filter.transformSize(), 32768u);
        std::vector<std::vector<std::vector<double>>> inputs;
        for (int e = 0; e < ears; ++e)
            inputs.push_back (randomBands (length, static_cast<unsigned> (10 + e)));
        // Bands go in two at a time: pair p carries bands 2p and 2p + 1, and each pair is finished
        // for every ear before the next pair starts.
        for (int pair = 0; pair < 4; ++pair)
            for (int e = 0; e < ears; ++e)
            {
                // startPair comes before the two band buffers are filled, and finishPair names the
                // pair and the ear they belong to.
                filter.startPair();
                for (int band = 2 * pair; band < 2 * pair + 2; ++band)
                    std::copy (inputs[static_cast<std::size_t> (e)][static_cast<std::size_t> (band)].begin(),
                               inputs[static_cast<std::size_t> (e)][static_cast<std::size_t> (band)].end(),
                               filter.bandSignal (band));
                filter.finishPair (pair, e);
            }
        // channels() gives one signal per ear, each length samples long.
        const auto channels = filter.channels();
        ASSERT_EQ (channels.size(), static_cast<std::size_t> (ears));
        for (int e = 0; e < ears; ++e)
            expectWithinPeak (channels[static_cast<std::size_t> (e)],
                              referenceChannel (inputs[static_cast<std::size_t> (e)], length, rate));
    }
}

TEST (BandFilter, ImpulseInEveryBandComesBackUnchanged)
{
    const std::size_t length = 5000;
    vmr::detail::BandFilter filter (length, 48000.0, 1);
    for (int pair = 0; pair < 4; ++pair)
    {
        filter.startPair();
        // Every band gets the same impulse; because the windows sum to one in every bin, the
        // weighted spectra add back to the impulse's own spectrum.
        filter.bandSignal (2 * pair)[1234] = 1.0;
        filter.bandSignal (2 * pair + 1)[1234] = 1.0;
        filter.finishPair (pair, 0);
    }
    const auto out = filter.channels()[0];
    for (std::size_t i = 0; i < length; ++i)
        EXPECT_NEAR (out[i], i == 1234 ? 1.0 : 0.0, 1e-12);
}

// The modal hand-over: the low end is replaced by the modal spectrum scaled to the
// geometric energy below the crossover, identically at both ears.
TEST (BandFilter, LowEndHandOverMatchesEnergyAcrossBothEars)
{
    const std::size_t length = 6000;
    const double rate = 48000.0, crossover = 180.0;
    const std::vector<std::vector<double>> ears[2] = { randomBands (length, 3), randomBands (length, 4) };
    std::vector<double> modal (length);
    for (std::size_t i = 0; i < length; ++i)
        modal[i] = std::exp (-static_cast<double> (i) / 2000.0) * std::cos (0.02 * static_cast<double> (i));

    vmr::detail::BandFilter filter (length, rate, 2);
    for (int pair = 0; pair < 4; ++pair)
        for (std::size_t e = 0; e < 2; ++e)
        {
            filter.startPair();
            for (std::size_t band = 2 * static_cast<std::size_t> (pair); band < 2 * static_cast<std::size_t> (pair) + 2;
                 ++band)
                std::copy (ears[e][band].begin(), ears[e][band].end(), filter.bandSignal (static_cast<int> (band)));
            filter.finishPair (pair, static_cast<int> (e));
        }
    // The modal signal goes in after every pair of both ears is finished and before replaceLowEnd
    // runs.
    std::copy (modal.begin(), modal.end(), filter.modalSignal().begin());
    filter.replaceLowEnd (crossover);
    const auto channels = filter.channels();

    // The expected scale from the plain spectra of the two ears.
    const auto order = vmr::detail::BandFilter::orderFor (length);
    const vmr::Fft fft (order);
    const auto n = static_cast<std::size_t> (fft.size);
    const auto lowWeight = [&] (std::size_t k)
    {
        const auto f = static_cast<double> (k) * rate / static_cast<double> (n);
        // The low-end weight is the complement of the ramp that keeps the geometric part.
        return 1.0 - vmr::detail::octaveRamp (vmr::detail::binFrequencyLog2 (f), std::log2 (crossover));
    };
    const auto lowEnergy = [&] (const Spectrum& x)
    {
        double e = 0.0;
        for (std::size_t k = 0; k <= n / 2; ++k)
            e += std::norm (x[k]) * lowWeight (k) * lowWeight (k);
        return e;
    };
    double geometric = 0.0;
    for (std::size_t e = 0; e < 2; ++e)
        geometric += lowEnergy (referenceSpectrum (ears[e], length, rate));
    Spectrum modalSpectrum (n);
    std::copy (modal.begin(), modal.end(), modalSpectrum.begin());
    fft.run (modalSpectrum, false);
    // The low energy summed over both ears is halved, so the modal part matches the ears' average
    // low energy and one scale serves both ears.
    const auto scale = std::sqrt (geometric / (2.0 * lowEnergy (modalSpectrum)));
    for (std::size_t e = 0; e < 2; ++e)
        expectWithinPeak (channels[e], referenceChannel (ears[e], length, rate, &modal, crossover, scale));
}

} // namespace
