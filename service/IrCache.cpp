/*
 * Keeps rendered impulse responses in a byte-budgeted cache keyed by SpaceRequest, with one lock
 * guarding the index, the list of renders under way and the keepers' pinned requests. On a miss,
 * obtain registers the request as under way, renders and converts it outside the lock, then
 * appends it. A second caller asking for the same request waits on renderEnded, looking again at
 * least every 2 ms, instead of rendering it twice. Each lookup or append stamps the entry from a
 * rising use counter, and trimming drops the least recently used entries that nobody holds or
 * keeps until the total fits the budget.
 */
#include "IrCache.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>

namespace vmr
{
namespace
{
    // Compared with the geometric mean of the two energies, so a silent side yields 0 instead of
    // dividing by nearly zero.
    constexpr double kSilentProduct = 1.0e-18;

    // x / sqrt (ea eb), clamped to -1..1; 0 when either side is silent.
    double correlation (double cross, double energyA, double energyB)
    {
        const auto d = std::sqrt (energyA * energyB);
        // The clamp stops rounding from pushing the ratio past ±1; e.g. cross 0.5 with energies 1
        // and 1 gives 0.5.
        return d < kSilentProduct ? 0.0 : std::clamp (cross / d, -1.0, 1.0);
    }

    // Each channel is written once, straight from the render, and looked at the cancellation
    // between: at the highest rates these are the last tens of milliseconds of a render.
    ResponseBuffer singlePrecision (const RenderedIr& rendered, const Cancellation& cancellation)
    {
        // A render without channels still becomes a valid entry: one silent sample.
        const auto count = rendered.channels.size();
        // The first channel sets the length; every other channel is cut or zero-padded to it
        // below, so all channels share one length.
        const auto length = count == 0 ? 0 : rendered.channels.front().size();
        ResponseBuffer response;
        if (count == 0 || length == 0)
        {
            // One zero sample per channel, and one channel when the render had none.
            response.channels.assign (std::max<std::size_t> (count, 1), std::vector<float> (1));
            return response;
        }
        response.channels.reserve (count);
        for (const auto& source : rendered.channels)
        {
            // The empty result is never cached: obtain checks the same cancellation after this
            // returns and discards the entry.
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
        // Computed once, from the float channels that will actually be played.
        entry.sourceGain = sourceGainOf (entry.response);
        return entry;
    }
} // namespace

std::uint64_t ResponseBuffer::bytes() const
{
    // Multiplied in 64 bits; e.g. 6 channels × 48000 samples × 4 bytes = 1,152,000.
    return static_cast<std::uint64_t> (numChannels()) * static_cast<std::uint64_t> (length()) * sizeof (float);
}

float sourceGainOf (const ResponseBuffer& response)
{
    // Only six-channel responses are corrected; any other count passes at unity.
    if (response.numChannels() != 6)
        return 1.0f;
    const auto& c = response.channels;
    double cross = 0.0, left = 0.0, right = 0.0;
    // Channels 2 and 3 are paired with 4 and 5, and every channel has the same length, so indexing
    // by c[2] stays in range.
    for (std::size_t i = 0; i < c[2].size(); ++i)
    {
        const double l0 = c[2][i], l1 = c[3][i], r0 = c[4][i], r1 = c[5][i];
        cross += l0 * r0 + l1 * r1;
        left += l0 * l0 + l1 * l1;
        right += r0 * r0 + r1 * r1;
    }
    const auto rho = correlation (cross, left, right);
    // Negative correlation is treated as 0: rho 0 gives 1/√2 ≈ 0.707, rho 1 gives 0.5.
    return 1.0f / std::sqrt (2.0f * (1.0f + static_cast<float> (std::max (rho, 0.0))));
}

float similarityOf (const ResponseBuffer& older, const ResponseBuffer& newer)
{
    // Only the shared channels and the shorter length are compared, with all channels summed into
    // one score from -1 to 1.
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

IrCache::Entry IrCache::findCached (const SpaceRequest& request)
{
    const std::scoped_lock hold (lock);
    // findLocked expects the lock to be held already.
    return findLocked (request);
}

IrCache::Entry IrCache::findLocked (const SpaceRequest& request)
{
    for (auto& entry : irCache)
        if (entry->request == request)
        {
            // A hit refreshes the entry's recency, so trimming takes it later.
            entry->lastUse = ++cacheUseCounter;
            return entry;
        }
    return nullptr;
}

IrCache::Entry IrCache::buildAndCache (const SpaceRequest& request)
{
    // This neither looks for an existing entry nor consults the list of renders under way; the new
    // entry is always appended.
    auto entry = makeEntry (request, renderer (request, kNeverCancelled), kNeverCancelled);
    const std::scoped_lock hold (lock);
    return append (std::move (entry));
}

IrCache::Entry IrCache::findOrBuild (const SpaceRequest& request, const Cancellation& cancellation)
{
    return obtain (request, cancellation, false);
}

IrCache::Entry IrCache::buildAndCacheIfItFits (const SpaceRequest& request, const Cancellation& cancellation)
{
    return obtain (request, cancellation, true);
}

IrCache::Entry IrCache::obtain (const SpaceRequest& request, const Cancellation& cancellation, bool onlyIfItFits)
{
    // A waiter looks again at this interval, so it notices cancellation even when no render ends.
    constexpr auto kLookInterval = std::chrono::milliseconds (2);
    std::unique_lock hold (lock);
    for (;;)
    {
        if (auto found = findLocked (request))
            return found;
        // Another caller is already rendering this request; waiting for it reuses its entry.
        const auto underWay = std::any_of (rendering.begin(), rendering.end(),
                                           [&] (const SpaceRequest& other) { return other == request; });
        if (! underWay)
            break;
        // Shared when it ends; a render called off there leaves it to us.
        if (cancellation.requested())
            return nullptr;
        // The lock is released while waiting. When that render is called off, no entry appears and
        // the request leaves the list, so this caller breaks out and renders it itself.
        renderEnded.wait_for (hold, kLookInterval);
    }
    // Marking it under way before unlocking makes later callers wait rather than start a duplicate
    // render; rendering outside the lock keeps other lookups free.
    rendering.push_back (request);
    hold.unlock();

    auto rendered = renderer (request, cancellation);
    // Whatever a render called off has left is partial: it must never be heard or found.
    const auto calledOff = cancellation.requested();
    std::optional<CachedIr> entry;
    if (! calledOff)
        entry = makeEntry (request, rendered, cancellation);
    // The conversion gives way too, and what it leaves is as partial.
    if (cancellation.requested())
        entry.reset();

    hold.lock();
    // The request is in the list because it was pushed above, and no equal request is pushed while
    // it is there.
    rendering.erase (std::find (rendering.begin(), rendering.end(), request));
    // Waiters cannot run until this lock is released after append, so they find the new entry, or
    // render themselves if there is none.
    renderEnded.notify_all();
    // In fit-only mode the result is dropped when it would not fit beside the entries that cannot
    // be evicted.
    if (! entry || (onlyIfItFits && ! wouldFitLocked (entry->response.bytes())))
        return nullptr;
    return append (std::move (*entry));
}

IrCache::Entry IrCache::append (CachedIr entry)
{
    // The local shared pointer keeps the new entry's use count above one, so trimLocked cannot
    // evict it.
    entry.lastUse = ++cacheUseCounter;
    auto shared = std::make_shared<CachedIr> (std::move (entry));
    irCache.push_back (shared);
    trimLocked();
    return shared;
}

bool IrCache::evictable (const std::shared_ptr<CachedIr>& entry) const
{
    // Only the index holds it: a copy is made only from the index (under this lock) or from
    // another holder's copy, so nobody can start holding it meanwhile.
    if (entry.use_count() > 1)
        return false;
    // Entries named in any keeper's list are also pinned.
    return std::none_of (kept.begin(), kept.end(),
                         [&] (const auto& keeper)
                         {
                             return std::any_of (keeper.second.begin(), keeper.second.end(),
                                                 [&] (const SpaceRequest& request)
                                                 { return request == entry->request; });
                         });
}

bool IrCache::wouldFit (std::uint64_t bytes) const
{
    const std::scoped_lock hold (lock);
    return wouldFitLocked (bytes);
}

bool IrCache::wouldFitLocked (std::uint64_t bytes) const
{
    // Evictable entries count nothing; e.g. budget 100 MB, pinned 70 MB, new 40 MB gives 110,
    // which does not fit.
    std::uint64_t staying = bytes;
    for (const auto& entry : irCache)
        if (! evictable (entry))
            staying += entry->response.bytes();
    return staying <= budgetBytes;
}

std::uint64_t IrCache::bytesOf (const SpaceRequest& request) const
{
    const std::scoped_lock hold (lock);
    for (const auto& entry : irCache)
        if (entry->request == request)
            return entry->response.bytes();
    return 0;
}

void IrCache::keep (const void* keeper, std::vector<SpaceRequest> requests)
{
    const std::scoped_lock hold (lock);
    // A keeper has at most one list: a new list replaces the old, and an empty one just releases
    // it.
    const auto known = std::find_if (kept.begin(), kept.end(), [&] (const auto& k) { return k.first == keeper; });
    if (known != kept.end())
        kept.erase (known);
    if (! requests.empty())
        kept.emplace_back (keeper, std::move (requests));
}

void IrCache::trimCache()
{
    const std::scoped_lock hold (lock);
    trimLocked();
}

void IrCache::trimLocked()
{
    std::uint64_t total = 0;
    for (const auto& entry : irCache)
        total += entry->response.bytes();

    // Trimming stops with two entries left, even if they exceed the budget.
    while (total > budgetBytes && irCache.size() >= 3)
    {
        auto oldest = irCache.end();
        for (auto entry = irCache.begin(); entry != irCache.end(); ++entry)
            if ((oldest == irCache.end() || (*entry)->lastUse < (*oldest)->lastUse) && evictable (*entry))
                oldest = entry;
        if (oldest == irCache.end())
            return; // everything left is held or kept
        total -= (*oldest)->response.bytes();
        irCache.erase (oldest);
    }
}

void IrCache::clear()
{
    const std::scoped_lock hold (lock);
    irCache.clear();
    // Entries still held elsewhere survive through their shared pointers, and the keepers' lists
    // are untouched.
    cacheUseCounter = 0;
}

std::vector<IrCache::Entry> IrCache::entries() const
{
    const std::scoped_lock hold (lock);
    // While the caller holds these copies, none of them can be evicted.
    return { irCache.begin(), irCache.end() };
}

std::uint32_t IrCache::useCounter() const
{
    const std::scoped_lock hold (lock);
    return cacheUseCounter;
}

} // namespace vmr
