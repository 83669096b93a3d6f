#include "OctaveFilter.h"

#include <cmath>
#include <complex>
#include <numbers>

namespace vmr::analysis
{
namespace
{
    constexpr double kOctaveRatio = 1.9952623149688795; // 10^(3/10)
    constexpr int kOneKilohertzBand = 4;
    constexpr int kPrototypeOrder = 3;

    // The upper band edge must stay below this share of the rate for the bilinear transform
    // to keep the band's shape.
    constexpr double kHighestEdgeShare = 0.3;

    std::complex<double> responseAt (const OctaveFilter& filter, double frequency, double sampleRate)
    {
        const auto z1 = std::polar (1.0, -2.0 * std::numbers::pi * frequency / sampleRate); // z^-1
        std::complex<double> h { 1.0, 0.0 };
        for (const auto& s : filter.sections)
            h *= (s.b0 + s.b1 * z1 + s.b2 * z1 * z1) / (1.0 + s.a1 * z1 + s.a2 * z1 * z1);
        return h;
    }
} // namespace

double exactMidband (int band) { return 1000.0 * std::pow (kOctaveRatio, band - kOneKilohertzBand); }

bool bandFitsRate (int band, double sampleRate)
{
    return band >= 0 && band < kOctaveCount
           && exactMidband (band) * std::sqrt (kOctaveRatio) < kHighestEdgeShare * sampleRate;
}

OctaveFilter designOctaveFilter (int band, double sampleRate)
{
    OctaveFilter filter;
    filter.midband = exactMidband (band);
    filter.lowEdge = filter.midband / std::sqrt (kOctaveRatio);
    filter.highEdge = filter.midband * std::sqrt (kOctaveRatio);

    // Analogue band edges pre-warped for the bilinear transform, then each pole p of the
    // Butterworth low-pass prototype becomes the pair solving s^2 - p B s + w0^2 = 0.
    const auto warp = [sampleRate] (double f)
    { return 2.0 * sampleRate * std::tan (std::numbers::pi * f / sampleRate); };
    const auto w1 = warp (filter.lowEdge), w2 = warp (filter.highEdge);
    const auto w0 = std::sqrt (w1 * w2), bandwidth = w2 - w1;
    // The six poles come in three conjugate pairs; a section is made of each upper one, with a
    // zero at DC and one at Nyquist.
    std::size_t made = 0;
    for (int k = 0; k < kPrototypeOrder; ++k)
    {
        const auto angle = std::numbers::pi * (2.0 * k + kPrototypeOrder + 1.0) / (2.0 * kPrototypeOrder);
        const auto p = std::polar (1.0, angle) * bandwidth;
        const auto root = std::sqrt (p * p - 4.0 * w0 * w0);
        for (const auto s : { 0.5 * (p + root), 0.5 * (p - root) })
        {
            if (! (s.imag() > 0.0) || made == filter.sections.size())
                continue;
            const auto z = (1.0 + s / (2.0 * sampleRate)) / (1.0 - s / (2.0 * sampleRate));
            filter.sections[made++] = { 1.0, 0.0, -1.0, -2.0 * z.real(), std::norm (z) };
        }
    }
    const auto gain = std::abs (responseAt (filter, filter.midband, sampleRate));
    const auto share = std::cbrt (1.0 / gain);
    for (auto& section : filter.sections)
    {
        section.b0 *= share;
        section.b2 *= share;
    }
    return filter;
}

double magnitudeAt (const OctaveFilter& filter, double frequency, double sampleRate)
{
    return std::abs (responseAt (filter, frequency, sampleRate));
}

template <typename Sample>
void addReversedBandEnergy (const OctaveFilter& filter, const Sample* input, std::size_t length, std::size_t ringOut,
                            double weight, double* energy)
{
    std::array<double, 6> state {};
    for (auto i = ringOut + length; i-- > 0;)
    {
        auto x = i >= ringOut ? static_cast<double> (input[i - ringOut]) : 0.0;
        for (std::size_t s = 0; s < filter.sections.size(); ++s)
        {
            const auto& c = filter.sections[s];
            auto& s1 = state[2 * s];
            auto& s2 = state[2 * s + 1];
            const auto y = c.b0 * x + s1;
            s1 = c.b1 * x - c.a1 * y + s2;
            s2 = c.b2 * x - c.a2 * y;
            x = y;
        }
        energy[i] += weight * x * x;
    }
}

template void addReversedBandEnergy<float> (const OctaveFilter&, const float*, std::size_t, std::size_t, double,
                                            double*);
template void addReversedBandEnergy<double> (const OctaveFilter&, const double*, std::size_t, std::size_t, double,
                                             double*);

} // namespace vmr::analysis
