#include "Analysis.h"

#include "finishing/Biquad.h"

#include <algorithm>
#include <cmath>

namespace veltmoor::cli
{
namespace
{
    constexpr double kButterworthQ = 0.7071067811865476;
    constexpr double kPaddingSeconds = 0.25;

    // A decay that is not close to a straight line in dB (discrete echoes over silence, say) has
    // no decay time worth printing.
    constexpr double kLeastLinearity = 0.95;

    // Least-squares slope of the curve between two levels below its start, in dB per second.
    std::optional<double> slopeBetween (const std::vector<double>& curveDb, double fromDb, double toDb, double rate)
    {
        double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
        bool reached = false;
        for (std::size_t i = 0; i < curveDb.size(); ++i)
        {
            const auto level = curveDb[i];
            if (level > fromDb)
                continue;
            if (level < toDb)
            {
                reached = true;
                break;
            }
            const auto t = static_cast<double> (i) / rate;
            n += 1;
            sx += t;
            sy += level;
            sxx += t * t;
            sxy += t * level;
            syy += level * level;
        }
        const auto denominator = n * sxx - sx * sx;
        const auto spread = n * syy - sy * sy;
        if (! reached || n < 8 || ! (denominator > 0.0) || ! (spread > 0.0))
            return std::nullopt;
        const auto linearity = std::abs (n * sxy - sx * sy) / std::sqrt (denominator * spread);
        if (linearity < kLeastLinearity)
            return std::nullopt;
        return (n * sxy - sx * sy) / denominator;
    }
} // namespace

std::vector<BandDecay> measureDecay (const std::vector<std::vector<float>>& channels, double sampleRate)
{
    const auto length = channels.empty() ? 0 : channels.front().size();
    const auto padded = length + static_cast<std::size_t> (kPaddingSeconds * sampleRate);
    std::vector<BandDecay> bands (vmr::kBandCount);
    for (std::size_t b = 0; b < vmr::kBandCount; ++b)
    {
        const auto centre = vmr::kBands[b];
        const auto lowEdge =
            vmr::designBiquad ({ vmr::kHighPass, centre / std::sqrt (2.0), kButterworthQ, 0.0 }, sampleRate);
        const auto highEdge =
            vmr::designBiquad ({ vmr::kLowPass, centre * std::sqrt (2.0), kButterworthQ, 0.0 }, sampleRate);

        std::vector<double> energy (padded, 0.0);
        for (const auto& channel : channels)
        {
            double s[8] {};
            for (std::size_t i = 0; i < padded; ++i)
            {
                auto x = i < channel.size() ? static_cast<double> (channel[i]) : 0.0;
                x = vmr::runBiquad (lowEdge, s[0], s[1], x);
                x = vmr::runBiquad (lowEdge, s[2], s[3], x);
                x = vmr::runBiquad (highEdge, s[4], s[5], x);
                x = vmr::runBiquad (highEdge, s[6], s[7], x);
                energy[i] += x * x;
            }
        }

        // Schroeder: the energy still to come at each moment, in dB against the total.
        auto& curve = bands[b].curveDb;
        curve.assign (padded, -300.0);
        double remaining = 0.0;
        for (std::size_t i = padded; i-- > 0;)
        {
            remaining += energy[i];
            curve[i] = remaining;
        }
        const auto total = remaining;
        for (auto& level : curve)
            level = total > 0.0 && level > 0.0 ? 10.0 * std::log10 (level / total) : -300.0;

        if (const auto slope = slopeBetween (curve, -5.0, -35.0, sampleRate); slope && *slope < 0.0)
            bands[b].seconds = -60.0 / *slope;
        else if (const auto shortSlope = slopeBetween (curve, -5.0, -25.0, sampleRate); shortSlope && *shortSlope < 0.0)
        {
            bands[b].seconds = -60.0 / *shortSlope;
            bands[b].fromT20 = true;
        }
    }
    return bands;
}

} // namespace veltmoor::cli
