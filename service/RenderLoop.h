#pragma once

#include "IrCache.h"

#include <array>
#include <atomic>
#include <optional>

namespace vmr
{
// The twelve neighbours of a request in the order they are rendered ahead: scenes +1, -1, +2,
// -2, +3, -3, then distances one to three 1/32 steps either way. A neighbour outside the scene
// table or the distance range is left empty, so each keeps its place in the walk.
std::array<std::optional<SpaceRequest>, 12> neighbourCandidates (const SpaceRequest& centre);

// What the render thread does each time it wakes: build the request the parameters describe,
// find or render its response, and hand it to the engines unless a newer request is already
// waiting; with nothing asked of it, render the neighbours ahead of time. The thread itself
// and its wake-up event belong to the caller, so this logic runs under test without one.
class RenderLoop
{
public:
    // The render thread's view of its owner.
    struct Host
    {
        virtual ~Host() = default;
        // The request the parameters describe now.
        virtual SpaceRequest currentRequest() const = 0;
        // True once the thread has been asked to stop.
        virtual bool shouldStop() const = 0;
        // Loads the entry into the idle engine slot; false only when asked to stop meanwhile.
        virtual bool publish (const CachedIr& entry) = 0;
    };

    RenderLoop (Host& host, IrCache& cache, std::atomic<bool>& renderRequested, std::atomic<bool>& responsePublished);

    // One wake-up: the request, if one was made, else the neighbour walk.
    void step();

    // Finds or renders each neighbour in turn; gives way at once, between two of them, to a
    // request or a stop.
    void prerenderNeighbours (const SpaceRequest& centre);

    // The request last acted on; the preparation sets it to the one it loaded.
    SpaceRequest renderedRequest;

private:
    bool shouldGiveWay() const;

    Host& host;
    IrCache& cache;
    std::atomic<bool>& renderRequested;
    std::atomic<bool>& responsePublished;
};

} // namespace vmr
