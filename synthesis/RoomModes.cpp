/*
 * Finds the resonances of a rectangular room, weights each by its mode shape at the source and the
 * listener, and renders them as decaying cosines. enumerateModes walks every index triple up to
 * the highest axial order below maxFrequency and drops modes too weak at either position. It gives
 * each remaining mode a decay time interpolated from the band RT60s, and trims the list to the
 * strongest when it is too long. renderModes then adds each mode into a buffer, with a phase keyed
 * by its indices, and schroederFrequency estimates the top of the modal region.
 */
#include "RoomModes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vmr
{
namespace
{
    // This key breaks ties when sorting and also selects a mode's random phase, so both follow the
    // indices rather than the mode's position in the list.
    std::uint32_t modeKey (const RoomMode& m) { return static_cast<std::uint32_t> (m.nx + 37 * m.ny + 1373 * m.nz); }

    // Decay time at f, interpolated in log frequency between the band centres.
    double decayAt (double f, const BandValues& rt60)
    {
        if (f <= kBands[0])
            return rt60[0];
        if (f >= kBands[kBandCount - 1])
            return rt60[kBandCount - 1];
        // The search always stops, because f lies below the last centre here. Example: an f at the
        // geometric mean of two neighbouring centres gets the mean of their two times.
        std::size_t upper = 1;
        while (kBands[upper] < f)
            ++upper;
        const auto lower = upper - 1;
        return rt60[lower]
               + (rt60[upper] - rt60[lower]) * (std::log2 (f) - std::log2 (kBands[lower]))
                     / (std::log2 (kBands[upper]) - std::log2 (kBands[lower]));
    }
} // namespace

std::vector<RoomMode> enumerateModes (const double* dimensions, const double* source, const double* listener,
                                      const BandValues& rt60, double maxFrequency, int maxCount)
{
    std::vector<RoomMode> modes;
    if (! (maxFrequency > 0.0))
        return modes;

    std::array<double, 3> extent {};
    std::array<int, 3> highest {};
    for (std::size_t a = 0; a < 3; ++a)
    {
        // The floor keeps a zero-sized side from dividing by zero.
        extent[a] = std::max (1.0e-9, dimensions[a]);
        // An axial mode of order n sits at n c / (2 D), so this is the highest order that can fit.
        // D = 5 m and 200 Hz give floor(5.83) = 5, which is a 171.5 Hz mode.
        highest[a] = std::max (0, static_cast<int> (std::floor (2.0 * maxFrequency * extent[a] / kSpeedOfSound)));
    }

    for (int nx = 0; nx <= highest[0]; ++nx)
        for (int ny = 0; ny <= highest[1]; ++ny)
            for (int nz = 0; nz <= highest[2]; ++nz)
            {
                if (nx == 0 && ny == 0 && nz == 0)
                    continue;
                const std::array<int, 3> index { nx, ny, nz };
                double sum = 0.0;
                for (std::size_t a = 0; a < 3; ++a)
                    sum += (index[a] / extent[a]) * (index[a] / extent[a]);
                const auto f = 0.5 * kSpeedOfSound * std::sqrt (sum);
                if (f > maxFrequency || f < 15.0)
                    continue;

                // Mode shapes cos(n pi x / D) at the source and at the listener.
                double atSource = 1.0, atListener = 1.0;
                int kind = 0;
                for (std::size_t a = 0; a < 3; ++a)
                    if (index[a] != 0)
                    {
                        atSource *= std::cos (index[a] * std::numbers::pi * source[a] / extent[a]);
                        atListener *= std::cos (index[a] * std::numbers::pi * listener[a] / extent[a]);
                        ++kind;
                    }
                const auto amplitude = atSource * atListener;
                // A source or listener near a nodal plane of this mode barely excites or hears it,
                // so the mode is left out.
                if (std::abs (amplitude) < 0.001)
                    continue;
                modes.push_back ({ f, amplitude, decayAt (f, rt60), kind, nx, ny, nz });
            }

    // A negative maxCount acts as 0. The tie-breaks on frequency and key fix the order, so the set
    // that is kept does not depend on sort stability.
    if (modes.size() > static_cast<std::size_t> (std::max (0, maxCount)))
    {
        std::sort (modes.begin(), modes.end(),
                   [] (const RoomMode& a, const RoomMode& b)
                   {
                       if (std::abs (a.amplitude) != std::abs (b.amplitude))
                           return std::abs (a.amplitude) > std::abs (b.amplitude);
                       if (a.frequency != b.frequency)
                           return a.frequency < b.frequency;
                       return modeKey (a) < modeKey (b);
                   });
        modes.resize (static_cast<std::size_t> (std::max (0, maxCount)));
    }
    return modes;
}

void renderModes (const std::vector<RoomMode>& modes, std::span<double> buffer, int offset, double sampleRate,
                  const DeterministicRandom& random, std::uint32_t stream, const Cancellation& cancellation)
{
    // An offset outside the buffer adds nothing.
    if (offset < 0 || static_cast<std::size_t> (offset) >= buffer.size())
        return;
    const auto available = buffer.size() - static_cast<std::size_t> (offset);
    auto* out = buffer.data() + offset;

    for (const auto& mode : modes)
    {
        if (cancellation.requested())
            return;
        if (! (mode.rt60 > 0.0) || ! (mode.frequency > 0.0))
            continue;
        const auto omega = 2.0 * std::numbers::pi * mode.frequency;
        const auto phase = std::numbers::pi * random.uniform (modeKey (mode), stream);

        // Tangential and oblique modes meet the walls more often and die away faster.
        const auto power = mode.kind == 1 ? 1.0 : (mode.kind == 2 ? 10.0 / 7.0 : 2.0);
        // The per-sample decay drops the amplitude by a factor of 1000 (60 dB) over rt60 seconds.
        // The power makes tangential modes decay 10/7 times as fast and oblique modes twice as
        // fast.
        const auto g = std::pow (std::exp (-6.907755 / (mode.rt60 * sampleRate)), power);

        // Run until the mode is 180 dB below 1.
        auto count = available;
        if (g < 1.0)
        {
            // This counts the samples until |amplitude| g^n reaches 1e-9, plus one, capped at the
            // buffer. Example: an axial mode with amplitude 1 and an rt60 of 1 s at 48 kHz needs 3
            // s for 180 dB, which is 144000 samples. When g is not below 1, the mode runs to the
            // buffer's end.
            const auto n =
                std::ceil (std::log (1.0e-9 / std::max (std::abs (mode.amplitude), 1.0e-300)) / std::log (g));
            count = n < 0.0 ? 0 : static_cast<std::size_t> (std::min (n + 1.0, static_cast<double> (available)));
        }

        // cos(i w / fs + phase) by a rotating phasor, re-anchored exactly every block so that
        // the rounding of the recurrence never builds up.
        constexpr std::size_t kAnchorEvery = 256;
        const auto stepCos = std::cos (omega / sampleRate), stepSin = std::sin (omega / sampleRate);
        // The amplitude carries on across anchors; only the angle is recomputed exactly.
        auto a = mode.amplitude;
        for (std::size_t start = 0; start < count; start += kAnchorEvery)
        {
            const auto angle = static_cast<double> (start) * omega / sampleRate + phase;
            auto c = std::cos (angle), s = std::sin (angle);
            const auto end = std::min (count, start + kAnchorEvery);
            for (std::size_t i = start; i < end; ++i)
            {
                out[i] += a * c;
                a *= g;
                // This rotates the phasor (c, s) by one sample's angle using the precomputed step.
                const auto nextC = c * stepCos - s * stepSin;
                s = s * stepCos + c * stepSin;
                c = nextC;
            }
        }
    }
}

namespace detail
{
    double schroederFrequency (double volume, const BandValues& rt60)
    {
        // Averages the fourth and fifth bands as the mid-band decay. Example: V = 200 m³ and T =
        // 0.8 s give 2000 sqrt(0.004), about 126 Hz.
        const auto t = (rt60[3] + rt60[4]) / 2.0;
        if (! (volume > 0.0) || ! (t > 0.0))
            return 0.0;
        return std::clamp (2000.0 * std::sqrt (t / volume), 20.0, 500.0);
    }
} // namespace detail

} // namespace vmr
