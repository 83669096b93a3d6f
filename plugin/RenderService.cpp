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
                              std::shared_ptr<vmr::RenderPool> renderPool)
    : owner (serviceOwner),
      pool (std::move (renderPool)),
      cache (pool->cache()),
      slots (std::move (makeEngine))
{
}

RenderService::~RenderService() { stopRendering(); }

void RenderService::prepare (double sampleRate, int blockSize)
{
    slots.prepare (sampleRate, blockSize);
    loop.restartWalk();
    const auto request = owner.currentRequest();
    slots.install (cache.findOrBuild (request));
    reportLoad (request, slots.activeSlot(), true);
    loop.renderedRequest = request;
    wanted = request;
    renderRequested = false;
    offlineBlocks = false;
}

void RenderService::startRendering()
{
    stopped = false;
    pool->join (*this);
}

void RenderService::stopRendering()
{
    stopped = true; // calls off a render of ours under way
    pool->leave (*this);
}

void RenderService::requestRender() { pool->request (*this); }

bool RenderService::renderThreadStep()
{
    stepping = true;
    if (offlineBlocks.load() || stopped.load())
    {
        stepping = false;
        return false;
    }
    slots.releaseRetired();
    slots.releaseIdleSlot();
    const auto more = loop.step();
    // A window's measurement gives way like a render, to any instance: at 384 kHz it takes over a second.
    if (heard != nullptr)
        heard->measureWanted (
            cache,
            vmr::Cancellation ([this] { return shouldStop() || renderRequested.load() || requestWaitsElsewhere(); }));
    stepping = false;
    return more;
}

bool RenderService::shouldStop() const { return stopped.load() || offlineBlocks.load(); }

bool RenderService::publish (const vmr::IrCache::Entry& entry)
{
    // A hand-over the audio thread is taking up ends first (a fade lasts 120 ms); after a second
    // the loop comes back on its next wake-up, and never loads a slot that is being heard.
    for (int wait = 0; wait < kHandOverWaits; ++wait)
    {
        if (slots.tryPublish (entry))
        {
            reportLoad (entry->request, slots.loadingSlot());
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
        offlineBlocks = true;
        while (stepping.load())
            owner.pause (kParkWaitMs);
        renderBeforeBlock();
    }
    else
    {
        const auto request = owner.currentRequest();
        // Back to work after offline blocks: the parameters may have moved while it kept still.
        if (offlineBlocks.exchange (false) || ! (request == wanted))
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
    slots.load (cache.findOrBuild (request));
    reportLoad (request, slots.loadingSlot());
    slots.primeLoadingSlot();
}

void RenderService::reportLoad (const vmr::SpaceRequest& request, int slot, bool heardAtOnce)
{
    if (heard != nullptr)
        heard->loaded (request, slot, heardAtOnce);
}

} // namespace veltmoor
