/*
 * Computes a level envelope in dB full scale for float or double samples, summing squares in
 * double precision.
 */
#include "LevelEnvelope.h"

#include <algorithm>
#include <cmath>

namespace vmr::analysis
{
template <typename Sample>
std::vector<double> levelEnvelopeDb (const Sample* samples, std::size_t length, std::size_t step, std::size_t window)
{
    // A zero step would never advance the loop and a zero window would divide by zero, so both
    // become at least one.
    step = std::max<std::size_t> (1, step);
    window = std::max<std::size_t> (1, window);
    std::vector<double> levels;
    for (std::size_t centre = 0; centre < length; centre += step)
    {
        // Near the start the window shifts right instead of shrinking (window 8, centre 2 covers 0
        // to 7); only the end is clipped.
        const auto from = centre > window / 2 ? centre - window / 2 : 0;
        const auto to = std::min (length, from + window);
        double sum = 0.0;
        for (auto i = from; i < to; ++i)
            sum += static_cast<double> (samples[i]) * static_cast<double> (samples[i]);
        const auto meanSquare = sum / static_cast<double> (to - from);
        // Zero energy would make log10 fail, so it reads kSilentDb, which also floors quieter
        // levels.
        levels.push_back (meanSquare > 0.0 ? std::max (kSilentDb, 10.0 * std::log10 (meanSquare)) : kSilentDb);
    }
    return levels;
}

template std::vector<double> levelEnvelopeDb<float> (const float*, std::size_t, std::size_t, std::size_t);
template std::vector<double> levelEnvelopeDb<double> (const double*, std::size_t, std::size_t, std::size_t);

} // namespace vmr::analysis
