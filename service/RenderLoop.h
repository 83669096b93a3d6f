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

// What a render step does for one instance each time the pool runs it: when the parameters
// describe another response than the one that will be heard, find or render it and hand it to
// the engines, unless the parameters moved on meanwhile; otherwise, with nothing asked of it,
// render the next neighbour ahead of time, each at most once for each request, and only while
// they fit in the cache beside what every instance holds and keeps. It compares with what will
// be heard rather than with what it was last asked, so a request lost in a race, a response the
// engines never installed or one taken back is made good on the next step. The threads that run
// it and their wake-ups belong to the caller, so this logic runs under test without them.
class RenderLoop
{
public:
    // The render step's view of its owner.
    struct Host
    {
        virtual ~Host() = default;
        // The request the parameters describe now. Like shouldStop, asked by a render under way
        // from each of its threads.
        virtual SpaceRequest currentRequest() const = 0;
        // The request that is heard once the hand-over under way, if any, has ended.
        virtual SpaceRequest comingRequest() const = 0;
        // True once the step should leave its work: the instance is stopping, or must keep still.
        virtual bool shouldStop() const = 0;
        // Hands the entry to the engines; false when it could not (the hand-over stayed busy,
        // or the step was asked to stop meanwhile).
        virtual bool publish (const IrCache::Entry& entry) = 0;
        // Another instance's request waits for a render thread: work ahead gives way to it.
        virtual bool requestWaitsElsewhere() const { return false; }
    };

    RenderLoop (Host& host, IrCache& cache, std::atomic<bool>& renderRequested);
    ~RenderLoop();
    RenderLoop (const RenderLoop&) = delete;
    RenderLoop& operator= (const RenderLoop&) = delete;

    // One wake-up: the request, if the parameters ask for one, else one neighbour. True when
    // neighbours may be left to render, so the caller comes back soon.
    bool step();

    // Touches the cached neighbours in order and renders the first one not yet tried; gives way
    // to a request or a stop at once, also in the middle of a render, which is then dropped.
    // Around one centre a neighbour is rendered once at most, and the walk ends at the first one
    // that would not fit without evicting an entry held or kept (every instance's centre and
    // neighbours); later calls around the same centre only touch what is cached. True while
    // neighbours may be left.
    bool prerenderNeighbours (const SpaceRequest& centre);

    // The next walk starts afresh, even around the same centre.
    void restartWalk() { walkStarted = false; }

    // The request last acted on, around which the neighbours are rendered; the preparation
    // sets it to the one it loaded.
    SpaceRequest renderedRequest;

private:
    bool shouldGiveWay() const;
    // Renders a neighbour of walkCentre if it fits beside what is kept; false if not.
    bool renderNeighbourIfItFits (const SpaceRequest& neighbour, const Cancellation& cancellation);

    // The walk around one centre: how far it has rendered (no candidate before that point is
    // rendered again, cached or not) and whether it has ended for want of room.
    SpaceRequest walkCentre;
    bool walkStarted = false;
    std::size_t walkDoneWith = 0;
    bool walkEnded = false;

    // The entry for renderedRequest once found: held until it is heard (the slots hold it then).
    IrCache::Entry renderedEntry;

    Host& host;
    IrCache& cache;
    std::atomic<bool>& renderRequested;
};

} // namespace vmr
