/*
 * Builds the radix-2 transform's tables once and runs it in place, and derives the eight
 * octave-band windows from raised-cosine ramps. The constructor fills the twiddles and the
 * bit-reversal table that run reads on every call, so each Fft serves one size only. run permutes
 * the data into bit-reversed order, then combines butterflies from length 2 up to n. bandWindows
 * takes each band's weight as the difference of the ramps at its lower and upper crossovers, so at
 * each bin the eight weights telescope to 1 - 0.
 */
#include "Fft.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vmr
{
Fft::Fft (int order)
{
    const auto n = std::size_t { 1 } << order;
    size = static_cast<std::int32_t> (n);
    // Order 0 is a single point with no butterflies, so it needs no twiddles.
    if (order > 0)
    {
        twiddles.resize (n / 2);
        for (std::size_t i = 0; i < n / 2; ++i)
        {
            const auto angle = -2.0 * std::numbers::pi * static_cast<double> (i) / static_cast<double> (n);
            twiddles[i] = { std::cos (angle), std::sin (angle) };
        }
    }
    bitReverse.resize (n);
    for (std::size_t i = 0; i < n; ++i)
    {
        std::uint32_t reversed = 0;
        for (int bit = 0; bit < order; ++bit)
            reversed |= ((static_cast<std::uint32_t> (i) >> bit) & 1u) << (order - 1 - bit);
        bitReverse[i] = static_cast<std::int32_t> (reversed);
    }
}

void Fft::run (std::vector<std::complex<double>>& data, bool inverse) const
{
    const auto n = static_cast<std::size_t> (size);
    for (std::size_t i = 0; i < n; ++i)
    {
        const auto j = static_cast<std::size_t> (bitReverse[i]);
        // Swapping only when i < j handles each pair once; a second swap would undo the first.
        if (i < j)
            std::swap (data[i], data[j]);
    }

    for (std::size_t len = 2; len <= n; len *= 2)
    {
        const auto step = n / len;
        const auto half = len / 2;
        for (std::size_t s = 0; s < n; s += len)
            for (std::size_t j = 0; j < half; ++j)
            {
                // j * step picks e^(-2 pi i j / len) from the n-point table: n = 8, len = 4, j = 1
                // reads index 2, angle -pi/2.
                auto w = twiddles[j * step];
                if (inverse)
                    w = std::conj (w);
                auto& upper = data[s + j];
                auto& lower = data[s + j + half];
                // Written out: std::complex's operator* takes a slow path for NaN checks.
                const std::complex<double> t { w.real() * lower.real() - w.imag() * lower.imag(),
                                               w.real() * lower.imag() + w.imag() * lower.real() };
                lower = upper - t;
                upper = upper + t;
            }
    }

    if (inverse)
    {
        const auto scale = 1.0 / static_cast<double> (n);
        for (auto& x : data)
            x *= scale;
    }
}

namespace detail
{
    double octaveRamp (double frequencyLog2, double centreLog2)
    {
        // x runs from 0 to 1 across the octave centred on centreLog2; at the centre the ramp is
        // 0.5.
        const auto x = frequencyLog2 - centreLog2 + 0.5;
        if (x <= 0.0)
            return 0.0;
        if (x >= 1.0)
            return 1.0;
        return 0.5 - 0.5 * std::cos (std::numbers::pi * x);
    }

    double binFrequencyLog2 (double frequency) { return std::log2 (std::max (1.0e-6, frequency)); }
} // namespace detail

std::vector<double> bandWindows (int bins, double sampleRate)
{
    if (bins <= 0)
        return {};

    const auto count = static_cast<std::size_t> (bins);
    std::vector<double> windows (8 * count);
    // Bins span 0 Hz to Nyquist inclusive; a single bin sits at 0 Hz.
    const auto binWidth = bins > 1 ? sampleRate / 2.0 / static_cast<double> (bins - 1) : 0.0;
    for (std::size_t k = 0; k < count; ++k)
    {
        const auto l = detail::binFrequencyLog2 (static_cast<double> (k) * binWidth);
        double below = 1.0; // the ramp of the crossover under the current band
        for (std::size_t b = 0; b < 8; ++b)
        {
            // The top band takes 0 as its upper ramp, so it keeps everything above the last
            // crossover.
            const auto above = b < 7 ? detail::octaveRamp (l, detail::kCrossoverLog2[b]) : 0.0;
            windows[b * count + k] = below - above;
            below = above;
        }
    }
    return windows;
}

} // namespace vmr
