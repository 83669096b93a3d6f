#pragma once

#include "service/RequestRenderer.h"
#include "finishing/SpaceRequest.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace vmr
{
// A finished response in single precision, as the convolution engines are loaded from it: one
// vector per channel, all of the same length.
struct ResponseBuffer
{
    std::vector<std::vector<float>> channels;

    int numChannels() const { return static_cast<int> (channels.size()); }
    int length() const { return channels.empty() ? 0 : static_cast<int> (channels.front().size()); }
    // Sample storage as the cache budget counts it: channels × samples × 4 bytes.
    std::uint64_t bytes() const;
};

// One remembered response: the request it answers, its samples, when it was last used, and the
// gain the two-source mix applies to the sum of the left and right source paths.
struct CachedIr
{
    SpaceRequest request;
    ResponseBuffer response;
    std::uint32_t lastUse = 0;
    float sourceGain = 1.0f;
};

// 1 / sqrt (2 (1 + max (rho, 0))) for the correlation rho of the left source (channels 2, 3)
// with the right source (4, 5), so that the two sources summed keep the centre's loudness;
// 1 for a response without six channels.
float sourceGainOf (const ResponseBuffer& response);

// Correlation of two responses over the channels and samples they share, clamped to -1..1;
// 0 when they share nothing or either is silent.
float similarityOf (const ResponseBuffer& older, const ResponseBuffer& newer);

// Every response rendered for the instances of one process, keyed by request, bounded by one
// memory budget with least-recently-used eviction. Entries are shared: whoever uses one (an
// engine slot, a render step) holds it, and an entry held anywhere besides the cache, or kept for
// a walk around a space, is never evicted. The render threads of every instance, an offline
// block and a preparation call it at once, so it holds a lock, never across a render; the audio
// thread of a live block never comes here. A request rendering on one thread is waited for, not
// rendered again, by another.
class IrCache
{
public:
    using Renderer = std::function<RenderedIr (const SpaceRequest&, const Cancellation&)>;
    using Entry = std::shared_ptr<const CachedIr>;
    static constexpr std::uint64_t kBudgetBytes = 201'326'592; // 192 MiB

    explicit IrCache (Renderer renderer = renderRequest, std::uint64_t budgetBytes = kBudgetBytes);
    IrCache (const IrCache&) = delete;
    IrCache& operator= (const IrCache&) = delete;

    // The first entry answering the request, stamped as just used; null (and nothing stamped)
    // when there is none.
    Entry findCached (const SpaceRequest& request);

    // Renders the request, appends it and trims the cache; callers look the request up first.
    Entry buildAndCache (const SpaceRequest& request);

    // The entry answering the request: found (and stamped), waited for while another thread
    // renders it, or rendered here. Null when called off: nothing of a render called off enters.
    Entry findOrBuild (const SpaceRequest& request, const Cancellation& cancellation = kNeverCancelled);

    // Work that may be left undone (a neighbour rendered ahead): the same, but a new render is
    // cached only if the budget then holds by evicting entries neither held nor kept; otherwise
    // it is dropped and the result is null.
    Entry buildAndCacheIfItFits (const SpaceRequest& request, const Cancellation& cancellation);

    // Whether bytes more would fit in the budget by evicting entries neither held nor kept.
    bool wouldFit (std::uint64_t bytes) const;

    // Storage of the request's entry, 0 when none.
    std::uint64_t bytesOf (const SpaceRequest& request) const;

    // Keeps the requests' entries (a walk's centre and neighbours) until the keeper says
    // otherwise; an empty list forgets the keeper.
    void keep (const void* keeper, std::vector<SpaceRequest> requests);

    // Evicts the least recently used entries until the budget holds or two entries remain;
    // never an entry held or kept.
    void trimCache();

    // Forgets every entry and restarts the use counter.
    void clear();

    // A copy of the index, in insertion order; holding it holds the entries.
    std::vector<Entry> entries() const;
    std::uint32_t useCounter() const;
    std::uint64_t budget() const { return budgetBytes; }

private:
    Entry obtain (const SpaceRequest& request, const Cancellation& cancellation, bool onlyIfItFits);
    Entry findLocked (const SpaceRequest& request);
    bool evictable (const std::shared_ptr<CachedIr>& entry) const;
    bool wouldFitLocked (std::uint64_t bytes) const;
    Entry append (CachedIr entry);
    void trimLocked();

    const Renderer renderer;
    const std::uint64_t budgetBytes;

    mutable std::mutex lock;
    std::condition_variable renderEnded;
    std::vector<std::shared_ptr<CachedIr>> irCache;
    std::vector<SpaceRequest> rendering; // under way on some thread
    std::vector<std::pair<const void*, std::vector<SpaceRequest>>> kept;
    // Counts in unsigned arithmetic, so it wraps rather than overflowing.
    std::uint32_t cacheUseCounter = 0;
};

} // namespace vmr
