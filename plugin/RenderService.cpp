#include "RenderService.h"

namespace veltmoor
{
namespace
{
    constexpr int kHandOverWaits = 200; // × 5 ms for the audio thread to finish a hand-over
    constexpr int kHandOverWaitMs = 5;
    constexpr int kParkWaitMs = 1;
} // namespace

RenderService::RenderService (Owner& serviceOwner, EngineSlots::EngineFactory makeEngine,
                              vmr::IrCache::Renderer renderer, std::uint64_t cacheBudgetBytes)
    : owner (serviceOwner),
      cache (std::move (renderer), cacheBudgetBytes),
      slots (std::move (makeEngine))
{
    // What is heard, what is about to be, and what the parameters ask for now stay cached.
    cache.setInUse ([this] (const vmr::SpaceRequest& request)
                    { return slots.holdsResponseFor (request) || request == loop.renderedRequest; });
}

void RenderService::prepare (double sampleRate, int blockSize)
{
    slots.prepare (sampleRate, blockSize);
    cache.clear();
    loop.restartWalk();
    const auto request = owner.currentRequest();
    slots.install (cache.buildAndCache (request));
    reportLoad (request, slots.activeSlot(), true);
    loop.renderedRequest = request;
    wanted = request;
    renderRequested = false;
    offlineBlocks = false;
    parked = false;
}

void RenderService::setRenderThreadRunning (bool running)
{
    parked = false;
    renderThreadRunning = running;
}

void RenderService::requestRender()
{
    renderRequested.exchange (true);
    renderWake.signal();
}

void RenderService::renderThreadStep()
{
    if (offlineBlocks.load())
    {
        parked = true;
        return;
    }
    parked = false;
    if (offlineBlocks.load()) // set between the two looks: keep still after all
    {
        parked = true;
        return;
    }
    slots.releaseRetired();
    slots.releaseIdleSlot();
    loop.step();
    // A window's measurement gives way like a render: at 384 kHz it takes over a second.
    if (heard != nullptr)
        heard->measureWanted (cache, vmr::Cancellation ([this] { return shouldStop() || renderRequested.load(); }));
}

bool RenderService::shouldStop() const { return owner.renderThreadShouldExit() || offlineBlocks.load(); }

bool RenderService::publish (const vmr::CachedIr& entry)
{
    // A hand-over the audio thread is taking up ends first (a fade lasts 120 ms); after a second
    // the loop comes back on its next wake-up, and never loads a slot that is being heard.
    for (int wait = 0; wait < kHandOverWaits; ++wait)
    {
        if (slots.tryPublish (entry, cache))
        {
            reportLoad (entry.request, slots.loadingSlot());
            return true;
        }
        if (shouldStop())
            return false;
        owner.pause (kHandOverWaitMs);
    }
    return false;
}

void RenderService::beginBlock (bool offline)
{
    if (offline)
    {
        if (! offlineBlocks.exchange (true))
            renderWake.signal(); // to keep still at once rather than at the end of its sleep
        while (renderThreadRunning.load() && ! parked.load())
            owner.pause (kParkWaitMs);
        renderBeforeBlock();
    }
    else
    {
        if (offlineBlocks.exchange (false))
            renderWake.signal(); // back to work: the parameters may have moved while it kept still
        const auto request = owner.currentRequest();
        if (! (request == wanted))
        {
            wanted = request;
            requestRender();
        }
    }
    slots.takeUpPublished();
}

// Offline, nothing waits on the clock: the response is found or rendered here and installed
// before the block, so a new space begins at the same sample on every run. A hand-over that is
// already being heard ends first.
void RenderService::renderBeforeBlock()
{
    const auto request = owner.currentRequest();
    wanted = request;
    if (request == slots.comingRequest() || ! slots.beginLoad())
        return;
    loop.renderedRequest = request;
    slots.load (cache.findOrBuild (request), cache);
    reportLoad (request, slots.loadingSlot());
    slots.primeLoadingSlot();
}

void RenderService::reportLoad (const vmr::SpaceRequest& request, int slot, bool heardAtOnce)
{
    if (heard != nullptr)
        heard->loaded (request, slot, heardAtOnce);
}

} // namespace veltmoor
