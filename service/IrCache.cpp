#include "IrCache.h"

#include <algorithm>
#include <cmath>

namespace vmr
{
namespace
{
    constexpr double kSilentProduct = 1.0e-18;

    // x / sqrt (ea eb), clamped to -1..1; 0 when either side is silent.
    double correlation (double cross, double energyA, double energyB)
    {
        const auto d = std::sqrt (energyA * energyB);
        return d < kSilentProduct ? 0.0 : std::clamp (cross / d, -1.0, 1.0);
    }

    // Each channel is written once, straight from the render, and looked at the cancellation
    // between: at the highest rates these are the last tens of milliseconds of a render.
    ResponseBuffer singlePrecision (const RenderedIr& rendered, const Cancellation& cancellation)
    {
        // A render without channels still becomes a valid entry: one silent sample.
        const auto count = rendered.channels.size();
        const auto length = count == 0 ? 0 : rendered.channels.front().size();
        ResponseBuffer response;
        if (count == 0 || length == 0)
        {
            response.channels.assign (std::max<std::size_t> (count, 1), std::vector<float> (1));
            return response;
        }
        response.channels.reserve (count);
        for (const auto& source : rendered.channels)
        {
            if (cancellation.requested())
                return {};
            const auto kept = source.begin() + static_cast<std::ptrdiff_t> (std::min (length, source.size()));
            auto& channel = response.channels.emplace_back (source.begin(), kept);
            channel.resize (length, 0.0f);
        }
        return response;
    }

    CachedIr makeEntry (const SpaceRequest& request, const RenderedIr& rendered, const Cancellation& cancellation)
    {
        CachedIr entry;
        entry.request = request;
        entry.response = singlePrecision (rendered, cancellation);
        entry.sourceGain = sourceGainOf (entry.response);
        return entry;
    }
} // namespace

std::uint64_t ResponseBuffer::bytes() const
{
    return static_cast<std::uint64_t> (numChannels()) * static_cast<std::uint64_t> (length()) * sizeof (float);
}

float sourceGainOf (const ResponseBuffer& response)
{
    if (response.numChannels() != 6)
        return 1.0f;
    const auto& c = response.channels;
    double cross = 0.0, left = 0.0, right = 0.0;
    for (std::size_t i = 0; i < c[2].size(); ++i)
    {
        const double l0 = c[2][i], l1 = c[3][i], r0 = c[4][i], r1 = c[5][i];
        cross += l0 * r0 + l1 * r1;
        left += l0 * l0 + l1 * l1;
        right += r0 * r0 + r1 * r1;
    }
    const auto rho = correlation (cross, left, right);
    return 1.0f / std::sqrt (2.0f * (1.0f + static_cast<float> (std::max (rho, 0.0))));
}

float similarityOf (const ResponseBuffer& older, const ResponseBuffer& newer)
{
    const auto channels = std::min (older.numChannels(), newer.numChannels());
    const auto length = static_cast<std::size_t> (std::min (older.length(), newer.length()));
    double cross = 0.0, energyOld = 0.0, energyNew = 0.0;
    for (int ch = 0; ch < channels; ++ch)
    {
        const auto& a = older.channels[static_cast<std::size_t> (ch)];
        const auto& b = newer.channels[static_cast<std::size_t> (ch)];
        for (std::size_t i = 0; i < length; ++i)
        {
            cross += static_cast<double> (a[i]) * b[i];
            energyOld += static_cast<double> (a[i]) * a[i];
            energyNew += static_cast<double> (b[i]) * b[i];
        }
    }
    return static_cast<float> (correlation (cross, energyOld, energyNew));
}

IrCache::IrCache (Renderer rendererToUse, std::uint64_t budget)
    : renderer (std::move (rendererToUse)),
      budgetBytes (budget)
{
}

CachedIr* IrCache::findCached (const SpaceRequest& request)
{
    for (auto& entry : irCache)
        if (entry.request == request)
        {
            entry.lastUse = ++cacheUseCounter;
            return &entry;
        }
    return nullptr;
}

CachedIr& IrCache::buildAndCache (const SpaceRequest& request)
{
    return *buildAndCacheUnlessCancelled (request, kNeverCancelled);
}

CachedIr* IrCache::buildAndCacheUnlessCancelled (const SpaceRequest& request, const Cancellation& cancellation)
{
    auto rendered = renderer (request, cancellation);
    // Whatever a render called off has left is partial: it must never be heard or found.
    if (cancellation.requested())
        return nullptr;
    auto entry = makeEntry (request, rendered, cancellation);
    if (cancellation.requested())
        return nullptr;
    return &append (std::move (entry), {});
}

CachedIr* IrCache::buildAndCacheIfItFits (const SpaceRequest& request, const Keep& keep,
                                          const Cancellation& cancellation)
{
    auto rendered = renderer (request, cancellation);
    if (cancellation.requested())
        return nullptr;
    auto entry = makeEntry (request, rendered, cancellation);
    if (cancellation.requested())
        return nullptr;
    if (! wouldFit (entry.response.bytes(), keep))
        return nullptr;
    return &append (std::move (entry), keep);
}

CachedIr& IrCache::append (CachedIr entry, const Keep& keep)
{
    const auto request = entry.request;
    entry.lastUse = ++cacheUseCounter;
    irCache.push_back (std::move (entry));
    trimCache (keep);

    for (auto& cached : irCache)
        if (cached.request == request)
            return cached;
    return irCache.back();
}

CachedIr& IrCache::findOrBuild (const SpaceRequest& request)
{
    return *findOrBuildUnlessCancelled (request, kNeverCancelled);
}

CachedIr* IrCache::findOrBuildUnlessCancelled (const SpaceRequest& request, const Cancellation& cancellation)
{
    auto* entry = findCached (request);
    return entry != nullptr ? entry : buildAndCacheUnlessCancelled (request, cancellation);
}

bool IrCache::evictable (const CachedIr& entry, const Keep& keep) const
{
    return ! (inUse && inUse (entry.request)) && ! (keep && keep (entry.request));
}

bool IrCache::wouldFit (std::uint64_t bytes, const Keep& keep) const
{
    std::uint64_t kept = bytes;
    for (const auto& entry : irCache)
        if (! evictable (entry, keep))
            kept += entry.response.bytes();
    return kept <= budgetBytes;
}

void IrCache::trimCache (const Keep& keep)
{
    std::uint64_t total = 0;
    for (const auto& entry : irCache)
        total += entry.response.bytes();

    while (total > budgetBytes && irCache.size() >= 3)
    {
        auto oldest = irCache.end();
        for (auto entry = irCache.begin(); entry != irCache.end(); ++entry)
            if ((oldest == irCache.end() || entry->lastUse < oldest->lastUse) && evictable (*entry, keep))
                oldest = entry;
        if (oldest == irCache.end())
            return; // everything left is in use or kept
        total -= oldest->response.bytes();
        irCache.erase (oldest);
    }
}

void IrCache::clear()
{
    irCache.clear();
    cacheUseCounter = 0;
}

} // namespace vmr
