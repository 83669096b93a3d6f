#pragma once

#include "EngineSlots.h"
#include "HeardResponse.h"
#include "service/IrCache.h"
#include "service/RenderLoop.h"
#include "service/RequestRenderer.h"
#include "service/WakeEvent.h"

#include <atomic>

namespace veltmoor
{
// The render service as the processor runs it: the response cache, the two engine slots and
// the render loop, and how the audio thread and the render thread share them.
//
// Who may load a response, and touch the cache, is decided per block:
// - live (real-time) blocks never render: they tell the render thread that the parameters
//   changed, and the render thread renders, caches and publishes;
// - an offline block renders on the audio thread, before the block, so that the same run gives
//   the same bits. It first asks the render thread to keep still (offlineBlocks) and waits
//   until it has (renderThreadParked); from then until the next live block the audio thread
//   owns the cache and the loader's side of the hand-over.
// The render thread's own loop and sleep belong to the owner (a thread of the processor, or a
// test that steps it), so every step here runs under test without one.
class RenderService : private vmr::RenderLoop::Host
{
public:
    struct Owner
    {
        virtual ~Owner() = default;
        // The request the parameters describe now; any thread.
        virtual vmr::SpaceRequest currentRequest() const = 0;
        // The render thread has been asked to exit.
        virtual bool renderThreadShouldExit() const = 0;
        // Lets some milliseconds pass: the render thread waiting for a hand-over to end, or an
        // offline block waiting for the render thread to keep still.
        virtual void pause (int milliseconds) = 0;
    };

    RenderService (Owner& owner, EngineSlots::EngineFactory makeEngine,
                   vmr::IrCache::Renderer renderer = vmr::renderRequest,
                   std::uint64_t cacheBudgetBytes = vmr::IrCache::kBudgetBytes);

    // ---- Preparation, with the render thread stopped and no block in flight ----------------

    // Sizes the engines, empties the cache and installs the current request's response in the
    // active slot on this thread, so the first block plays it.
    void prepare (double sampleRate, int blockSize);

    // The owner tells when its render thread runs (set before starting, cleared once stopped).
    void setRenderThreadRunning (bool running);

    // Where every response loaded into a slot is reported, for the window that shows what is
    // heard; set once, before preparation.
    void reportLoadsTo (HeardResponse& observer) { heard = &observer; }

    // ---- Render thread -----------------------------------------------------------------------

    // Sleeps until asked or for at most milliseconds.
    void waitForWork (int milliseconds) { renderWake.wait (milliseconds); }

    // One wake-up: keeps still while blocks run offline, otherwise one step of the render loop.
    void renderThreadStep();

    // ---- Any thread --------------------------------------------------------------------------

    // Tells the render thread that the parameters may describe a new response.
    void requestRender();

    // Wakes a sleeping render thread without a request (a stop).
    void wake() { renderWake.signal(); }

    double tailSeconds() const { return slots.tailSeconds(); }

    // ---- Audio thread ------------------------------------------------------------------------

    // Once per block, before the engine stage: offline, renders and loads what the parameters
    // describe; live, asks the render thread when they changed. Then takes up what was
    // published.
    void beginBlock (bool offline);

    EngineSlots& engineSlots() { return slots; }
    const EngineSlots& engineSlots() const { return slots; }

    // For observers under test.
    const vmr::IrCache& responseCache() const { return cache; }
    const vmr::SpaceRequest& wantedRequest() const { return wanted; }
    bool takeRenderRequest() { return renderRequested.exchange (false); }
    bool renderThreadParked() const { return parked.load(); }

private:
    vmr::SpaceRequest currentRequest() const override { return owner.currentRequest(); }
    vmr::SpaceRequest comingRequest() const override { return slots.comingRequest(); }
    bool shouldStop() const override;
    bool publish (const vmr::CachedIr& entry) override;

    void renderBeforeBlock();

    void reportLoad (const vmr::SpaceRequest& request, int slot, bool heardAtOnce = false);

    Owner& owner;
    HeardResponse* heard = nullptr;
    vmr::IrCache cache;
    EngineSlots slots;
    vmr::WakeEvent renderWake;
    std::atomic<bool> renderRequested { false };
    vmr::RenderLoop loop { *this, cache, renderRequested };

    // Audio thread: the request it last told the render thread of.
    vmr::SpaceRequest wanted;

    // The render thread keeping still for offline blocks: the audio thread sets offlineBlocks and
    // waits for renderThreadParked; the render thread clears parked before it looks at
    // offlineBlocks, so that whenever the audio thread sees it parked, it stays so.
    std::atomic<bool> offlineBlocks { false };
    std::atomic<bool> parked { false };
    std::atomic<bool> renderThreadRunning { false };
};

} // namespace veltmoor
