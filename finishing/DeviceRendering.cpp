#include "DeviceRendering.h"

#include "Biquad.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vmr
{
void applyDevice (std::vector<std::vector<double>>& channels, const DeviceSpec& spec, double sampleRate)
{
    if (channels.empty() || spec.stageCount <= 0)
        return;

    // The stage array holds four entries; a larger count must not read past it.
    const auto sectionCount = static_cast<std::size_t> (std::min (spec.stageCount, kMaxDeviceStages));
    std::array<Biquad, kMaxDeviceStages> sections {};
    for (std::size_t k = 0; k < sectionCount; ++k)
        sections[k] = designBiquad (spec.stages[k], sampleRate);

    double energyBefore = 0.0;
    double energyAfter = 0.0;
    std::size_t sampleCount = 0;
    for (auto& channel : channels)
    {
        for (const auto x : channel)
            energyBefore += x * x;

        // Each section runs over the whole channel from rest, exactly as a cascade would.
        for (std::size_t k = 0; k < sectionCount; ++k)
        {
            double s1 = 0.0;
            double s2 = 0.0;
            for (auto& x : channel)
                x = runBiquad (sections[k], s1, s2, x);
        }

        for (const auto y : channel)
            energyAfter += y * y;
        sampleCount += channel.size();
    }

    if (sampleCount == 0)
        return;
    const double rmsBefore = std::sqrt (energyBefore / static_cast<double> (sampleCount));
    const double rmsAfter = std::sqrt (energyAfter / static_cast<double> (sampleCount));
    if (rmsBefore > 1.0e-12 && rmsAfter > 1.0e-12)
    {
        const double gain = rmsBefore / rmsAfter;
        for (auto& channel : channels)
            for (auto& x : channel)
                x *= gain;
    }
}

} // namespace vmr
