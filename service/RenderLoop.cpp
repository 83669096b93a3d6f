#include "RenderLoop.h"

#include "catalogue/Scenes.h"

#include <algorithm>
#include <cmath>

namespace vmr
{
namespace
{
    constexpr int kDistanceSteps = 32; // the 1/32 steps the distance control is quantised to
    constexpr float kDistanceStep = 0.03125f;
    constexpr int kSceneOffsets[] { 1, -1, 2, -2, 3, -3 };
} // namespace

std::array<std::optional<SpaceRequest>, 12> neighbourCandidates (const SpaceRequest& centre)
{
    std::array<std::optional<SpaceRequest>, 12> candidates;
    std::size_t next = 0;
    for (const auto offset : kSceneOffsets)
    {
        const auto scene = centre.scene + offset;
        if (scene >= 0 && scene < kSceneCount)
        {
            auto neighbour = centre;
            neighbour.scene = scene;
            candidates[next] = neighbour;
        }
        ++next;
    }

    const auto k = static_cast<int> (std::round (centre.distance * static_cast<float> (kDistanceSteps)));
    for (const auto offset : kSceneOffsets)
    {
        const auto step = k + offset;
        if (step >= 0 && step <= kDistanceSteps)
        {
            auto neighbour = centre;
            neighbour.distance = static_cast<float> (step) * kDistanceStep;
            candidates[next] = neighbour;
        }
        ++next;
    }
    return candidates;
}

RenderLoop::RenderLoop (Host& owner, IrCache& responses, std::atomic<bool>& requested)
    : host (owner),
      cache (responses),
      renderRequested (requested)
{
}

RenderLoop::~RenderLoop() { cache.keep (this, {}); }

bool RenderLoop::step()
{
    const auto asked = renderRequested.exchange (false);
    // The newest parameters, not the request that woke us: it may be stale already.
    const auto request = host.currentRequest();
    if (! (request == renderedRequest))
        renderedEntry.reset();
    renderedRequest = request;
    if (request == host.comingRequest())
    {
        renderedEntry.reset(); // the slots hold it
        return ! asked && ! host.shouldStop() && prerenderNeighbours (request);
    }

    // A stop, or a newer request, calls the render off; the newer one is served on the next
    // wake-up (its flag stays raised) instead of after this one has finished.
    const Cancellation calledOff (
        [this, &request]
        { return host.shouldStop() || (renderRequested.load() && ! (host.currentRequest() == request)); });
    auto entry = cache.findOrBuild (request, calledOff);

    // The parameters moved on after the render: the entry stays cached and the newest request
    // is handled on the next wake-up. Parameters that came back to it are served now.
    if (entry == nullptr || host.shouldStop() || ! (host.currentRequest() == request))
        return false;
    renderedEntry = entry;
    host.publish (entry);
    return false;
}

bool RenderLoop::shouldGiveWay() const
{
    return host.shouldStop() || renderRequested.load() || host.requestWaitsElsewhere();
}

bool RenderLoop::prerenderNeighbours (const SpaceRequest& centre)
{
    const Cancellation givingWay ([this] { return shouldGiveWay(); });
    const auto candidates = neighbourCandidates (centre);
    if (! walkStarted || ! (centre == walkCentre))
    {
        walkCentre = centre;
        walkStarted = true;
        walkDoneWith = 0;
        walkEnded = false;
        // The centre and its neighbours stay: walks make room only from spaces left behind.
        std::vector<SpaceRequest> kept { centre };
        for (const auto& candidate : candidates)
            if (candidate)
                kept.push_back (*candidate);
        cache.keep (this, std::move (kept));
    }

    for (std::size_t index = 0; index < candidates.size(); ++index)
    {
        if (givingWay.requested())
            return true; // tried again on a later step
        const auto& candidate = candidates[index];
        if (! candidate || cache.findCached (*candidate) != nullptr || index < walkDoneWith || walkEnded)
            continue;
        const auto fitted = renderNeighbourIfItFits (*candidate, givingWay);
        if (givingWay.requested())
            return true;          // called off half-way: tried again on a later step around this centre
        walkDoneWith = index + 1; // whatever came of it, never rendered again around this centre
        walkEnded = ! fitted;
        return ! walkEnded;
    }
    return false;
}

bool RenderLoop::renderNeighbourIfItFits (const SpaceRequest& neighbour, const Cancellation& cancellation)
{
    // A neighbour differs from its centre in one field, so the centre's size is the best guess
    // of its own before the render; the render is kept only if it really fits.
    if (! cache.wouldFit (cache.bytesOf (walkCentre)))
        return false;
    return cache.buildAndCacheIfItFits (neighbour, cancellation) != nullptr;
}

} // namespace vmr
