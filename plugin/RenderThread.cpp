#include "PluginProcessor.h"

// The render thread and its place in the processor's life: started at the end of every
// preparation, stopped at the start of the next, on release and on destruction.

namespace
{
constexpr int kRenderWaitMs = 200;
}

void VeltmoorProcessor::requestRender()
{
    renderRequested.exchange (true);
    renderWake.signal();
}

void VeltmoorProcessor::run()
{
    while (! threadShouldExit())
    {
        renderWake.wait (kRenderWaitMs);
        if (threadShouldExit())
            return;
        engineSlots.releaseRetired();
        renderLoop.step();
        heardResponse.measureWanted (cache); // window hook: measures what an open window waits for
    }
}

bool VeltmoorProcessor::shouldStop() const { return threadShouldExit(); }

bool VeltmoorProcessor::publish (const vmr::CachedIr& entry)
{
    if (! engineSlots.publish (entry, true, cache, [this] { return threadShouldExit(); }))
        return false;
    heardResponse.loaded (entry.request, engineSlots.loadingSlot()); // window hook: what the slot now holds
    return true;
}

void VeltmoorProcessor::stopRenderThread()
{
    // Woken at once rather than at the end of its sleep. Renders cannot be interrupted, and a
    // thread killed inside one would leave the heap in pieces, so the stop waits for it to end.
    signalThreadShouldExit();
    renderWake.signal();
    stopThread (-1);
}

void VeltmoorProcessor::startRenderService()
{
    cache.clear();
    const auto request = currentRequest();
    const auto& entry = cache.buildAndCache (request);
    engineSlots.publish (entry, false, cache, [] { return false; });
    heardResponse.loaded (request, engineSlots.activeSlot(), true); // window hook: heard from the first block
    engineSlots.primeActiveEngine();
    renderLoop.renderedRequest = request;
    wantedRequest = request;
    // Offline hosts get every response rendered in the block that asks for it.
    if (! isNonRealtime())
        startThread (juce::Thread::Priority::low);
}
