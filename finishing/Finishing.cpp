#include "Finishing.h"

#include "DeviceRendering.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vmr::detail
{
namespace
{
    constexpr double kTargetEnergy = 0.5;
    constexpr double kPeakCeiling = 0.95;
    constexpr double kSilentEnergy = 1.0e-18;

    // The earlier engine baked its own filter sets for a few devices, matched by key.
    const DeviceSpec& legacyDeviceSpec (int device)
    {
        const auto& spec = kDevices[static_cast<std::size_t> (device)];
        for (const auto& entry : v09::kDeviceOverrides)
            if (std::strcmp (spec.key, entry.key) == 0)
                return entry.spec;
        return spec;
    }
    // Moves a raw channel's samples from cut on to its start, in place and a stride at a time,
    // handing each to seen; then cuts it or pads it with silence to size. Nothing else is kept of
    // the raw response, so its storage serves the finished one. False once called off.
    template <typename Seen>
    bool cutInPlace (std::vector<double>& channel, std::size_t cut, std::size_t size, const Cancellation& cancellation,
                     Seen&& seen)
    {
        const auto end = std::min (channel.size(), cut + size);
        const auto moved = [&] (std::size_t from, std::size_t to)
        {
            for (auto i = cut + from; i < cut + to; ++i)
            {
                const double x = channel[i];
                channel[i - cut] = x;
                seen (x);
            }
        };
        if (! inStrides (end > cut ? end - cut : 0, cancellation, moved))
            return false;
        channel.resize (end > cut ? end - cut : 0);
        channel.resize (size, 0.0);
        return true;
    }
} // namespace

void normaliseResponse (std::vector<std::vector<double>>& channels, double energy, double peak)
{
    if (! (energy > kSilentEnergy))
        return;
    double gain = std::sqrt (kTargetEnergy / energy);
    if (peak * gain > kPeakCeiling)
        gain = kPeakCeiling / peak;
    for (auto& channel : channels)
        for (auto& x : channel)
            x *= gain;
}

std::size_t leadingCut (double directDelay, double sampleRate, std::size_t length)
{
    // Decided in double so a NaN or huge delay cannot overflow the conversion.
    const double rounded = std::round (directDelay * sampleRate);
    if (length == 0 || ! (rounded > 0.0))
        return 0;
    const auto last = static_cast<double> (length - 1);
    return rounded >= last ? length - 1 : static_cast<std::size_t> (rounded);
}

RenderedIr finishResponse (IrResult ir, const SceneData& scene, double sampleRate, bool applySceneDevice,
                           const Cancellation& cancellation)
{
    RenderedIr result;

    if (applySceneDevice && isPlayableDevice (scene.device))
        applyDevice (ir.channels, legacyDeviceSpec (scene.device), sampleRate);
    if (cancellation.requested())
        return {};

    const std::size_t length = ir.channels.empty() ? 0 : ir.channels.front().size();
    const std::size_t cut = leadingCut (ir.directDelay, sampleRate, length);

    // A channel shorter than the first is zero-padded rather than read past its end.
    double peak = 0.0;
    result.channels.reserve (ir.channels.size());
    for (auto& raw : ir.channels)
    {
        if (cancellation.requested())
            return {};
        const auto peakOf = [&peak] (double x) { peak = std::max (peak, std::abs (x)); };
        if (! cutInPlace (raw, cut, length - cut, cancellation, peakOf))
            return {};
        result.channels.push_back (std::move (raw));
    }

    double energy = 0.0;
    for (const auto& channel : result.channels)
    {
        const auto summed = [&] (std::size_t from, std::size_t to)
        {
            for (auto i = from; i < to; ++i)
                energy += channel[i] * channel[i];
        };
        if (! inStrides (channel.size(), cancellation, summed))
            return {};
    }
    if (cancellation.requested())
        return {};

    normaliseResponse (result.channels, energy, peak);
    return result;
}

} // namespace vmr::detail

namespace vmr::detail
{
RenderedIr finishPair (IrResult left, IrResult right, double sampleRate, const Cancellation& cancellation)
{
    const auto firstLength = [] (const IrResult& ir) { return ir.channels.empty() ? 0 : ir.channels.front().size(); };
    const std::size_t length = std::max (firstLength (left), firstLength (right));
    const std::size_t cut = leadingCut (std::min (left.directDelay, right.directDelay), sampleRate, length);

    // A one-channel source feeds both of its ears; a missing one leaves its pair silent.
    const auto sourceChannel = [] (IrResult& ir, std::size_t ear) -> std::vector<double>*
    {
        if (ir.channels.empty())
            return nullptr;
        return &ir.channels[std::min (ear, ir.channels.size() - 1)];
    };
    std::vector<double>* sources[4] = { sourceChannel (left, 0), sourceChannel (left, 1), sourceChannel (right, 0),
                                        sourceChannel (right, 1) };

    RenderedIr result;
    result.channels.resize (4);
    double energyLeft = 0.0;
    double energyRight = 0.0;
    double peak = 0.0;
    for (std::size_t c = 0; c < 4; ++c)
    {
        if (cancellation.requested())
            return {};
        if (sources[c] == nullptr)
        {
            result.channels[c].assign (length - cut, 0.0);
            continue;
        }
        // A channel that feeds both ears is copied for the first and taken for the second.
        auto& channel = result.channels[c];
        if (c % 2 == 0 && sources[c + 1] == sources[c])
            channel = *sources[c];
        else
            channel = std::move (*sources[c]);
        double energy = 0.0;
        const auto measured = [&] (double x)
        {
            energy += x * x;
            peak = std::max (peak, std::abs (x));
        };
        if (! cutInPlace (channel, cut, length - cut, cancellation, measured))
            return {};
        (c < 2 ? energyLeft : energyRight) += energy;
    }
    if (cancellation.requested())
        return {};

    normaliseResponse (result.channels, 0.5 * (energyLeft + energyRight), peak);
    return result;
}

} // namespace vmr::detail
