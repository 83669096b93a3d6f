#pragma once

#include "service/RequestRenderer.h"
#include "finishing/SpaceRequest.h"

#include <cstdint>
#include <functional>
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

// Every response the render thread has rendered, keyed by request, bounded by a memory budget
// with least-recently-used eviction. Touched only by the render thread, or by the preparation
// while that thread is stopped; no lock.
class IrCache
{
public:
    using Renderer = std::function<RenderedIr (const SpaceRequest&, const Cancellation&)>;
    // Requests whose entries a caller needs kept, besides those in use.
    using Keep = std::function<bool (const SpaceRequest&)>;
    static constexpr std::uint64_t kBudgetBytes = 201'326'592; // 192 MiB

    explicit IrCache (Renderer renderer = renderRequest, std::uint64_t budgetBytes = kBudgetBytes);

    // The first entry answering the request, stamped as just used; nullptr (and nothing
    // stamped) when there is none.
    CachedIr* findCached (const SpaceRequest& request);

    // Renders the request, appends it, trims the cache and returns the new entry as it lies after
    // the trim; valid until the cache next changes. Callers look the request up first.
    CachedIr& buildAndCache (const SpaceRequest& request);

    // The same, unless the render is called off: then nothing enters the cache and the result
    // is nullptr.
    CachedIr* buildAndCacheUnlessCancelled (const SpaceRequest& request, const Cancellation& cancellation);

    // The entry answering the request: found (and stamped) or rendered.
    CachedIr& findOrBuild (const SpaceRequest& request);

    // The same, nullptr when a render it needed was called off.
    CachedIr* findOrBuildUnlessCancelled (const SpaceRequest& request, const Cancellation& cancellation);

    // Work that may be left undone (a neighbour rendered ahead): renders the request and caches
    // it only if the budget then holds by evicting entries neither in use nor kept; otherwise
    // (or when the render was called off) drops the render, changes nothing and returns nullptr.
    CachedIr* buildAndCacheIfItFits (const SpaceRequest& request, const Keep& keep, const Cancellation& cancellation);

    // Whether bytes more would fit in the budget by evicting entries neither in use nor kept.
    bool wouldFit (std::uint64_t bytes, const Keep& keep) const;

    // Evicts the least recently used entries until the budget holds or two entries remain;
    // never an entry in use or kept.
    void trimCache (const Keep& keep = {});

    // Which requests' responses are in use (heard, or about to be): the engines' owner knows.
    void setInUse (std::function<bool (const SpaceRequest&)> isInUse) { inUse = std::move (isInUse); }

    // Forgets every entry and restarts the use counter, as every preparation does.
    void clear();

    const std::vector<CachedIr>& entries() const { return irCache; }
    std::uint32_t useCounter() const { return cacheUseCounter; }

private:
    Renderer renderer;
    bool evictable (const CachedIr& entry, const Keep& keep) const;
    CachedIr& append (CachedIr entry, const Keep& keep);

    std::function<bool (const SpaceRequest&)> inUse;
    std::uint64_t budgetBytes;
    std::vector<CachedIr> irCache;
    // Counts in unsigned arithmetic, so it wraps rather than overflowing.
    std::uint32_t cacheUseCounter = 0;
};

} // namespace vmr
