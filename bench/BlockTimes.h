#pragma once

// The spread of an audio thread's CPU time per block, as the paced benches table it.
#include <algorithm>
#include <cstddef>
#include <vector>

struct BlockTimes
{
    double mean = 0.0, p99 = 0.0, p999 = 0.0, max = 0.0; // microseconds

    static BlockTimes of (std::vector<double> took)
    {
        BlockTimes s;
        if (took.empty())
            return s;
        for (const auto t : took)
            s.mean += t / static_cast<double> (took.size());
        std::sort (took.begin(), took.end());
        const auto quantile = [&] (double q)
        { return took[std::min (took.size() - 1, static_cast<std::size_t> (q * static_cast<double> (took.size())))]; };
        s.p99 = quantile (0.99);
        s.p999 = quantile (0.999);
        s.max = took.back();
        return s;
    }
};

// An engine's schedule repeats every cycle samples: the highest median time at one position of
// that cycle is the schedule's own dearest block, without the machine's noise.
inline double dearestPhase (const std::vector<double>& took, int block, int cycle)
{
    const auto positions = std::max (1, cycle / block);
    std::vector<std::vector<double>> atPosition (static_cast<std::size_t> (positions));
    for (std::size_t n = 0; n < took.size(); ++n)
        atPosition[n % atPosition.size()].push_back (took[n]);
    double dearest = 0.0;
    for (auto& costs : atPosition)
        if (! costs.empty())
        {
            std::nth_element (costs.begin(), costs.begin() + static_cast<std::ptrdiff_t> (costs.size() / 2),
                              costs.end());
            dearest = std::max (dearest, costs[costs.size() / 2]);
        }
    return dearest;
}
