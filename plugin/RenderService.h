#pragma once

#include "EngineSlots.h"
#include "HeardResponse.h"
#include "service/IrCache.h"
#include "service/RenderLoop.h"
#include "service/RenderPool.h"
#include "service/RequestRenderer.h"

#include <atomic>
#include <memory>

namespace veltmoor
{
// The render service as the processor runs it: the engine slots, this instance's render loop,
// and how the audio thread and the render pool share them. The response cache and the render
// threads belong to the pool that every instance in the process shares.
//
// Who may load a response, and touch the cache for this instance, is decided per block:
// - live (real-time) blocks never render: they tell the pool that the parameters changed, and a
//   pool thread renders, caches and publishes in this instance's render step;
// - an offline block renders on the audio thread, before the block, so that the same run gives
//   the same bits. It first asks the render steps to keep still (offlineBlocks) and waits until
//   none runs (stepping); from then until the next live block the audio thread owns this
//   instance's side of the cache and the loader's side of the hand-over.
// Which thread runs a render step belongs to the pool (or to a test that steps it), so every
// step here runs under test without one.
class RenderService : private vmr::RenderLoop::Host, private vmr::RenderPool::Client
{
public:
    struct Owner
    {
        virtual ~Owner() = default;
        // The request the parameters describe now; any thread.
        virtual vmr::SpaceRequest currentRequest() const = 0;
        // Lets some milliseconds pass: a render step waiting for a hand-over to end, or an
        // offline block waiting for the render step to keep still.
        virtual void pause (int milliseconds) = 0;
    };

    RenderService (Owner& owner, EngineSlots::EngineFactory makeEngine, std::shared_ptr<vmr::RenderPool> pool);
    ~RenderService() override;

    // ---- Preparation, with the render steps stopped and no block in flight -------------------

    // Sizes the engines and installs the current request's response in the active slot on this
    // thread (found in the shared cache, or rendered), so the first block plays it.
    void prepare (double sampleRate, int blockSize);

    // Joins the pool: render steps run from now on.
    void startRendering();
    // Leaves the pool: a render of this instance under way is called off, and once this returns
    // no render step of this instance runs. Never waits for another instance's render.
    void stopRendering();

    // Where every response loaded into a slot is reported, for the window that shows what is
    // heard; set once, before preparation.
    void reportLoadsTo (HeardResponse& observer) { heard = &observer; }

    // ---- Render step: a pool thread, or a test ------------------------------------------------

    // One wake-up: keeps still while blocks run offline, otherwise one step of the render loop.
    // True when more work is left at once.
    bool renderThreadStep();

    // ---- Any thread --------------------------------------------------------------------------

    // Tells the pool that the parameters may describe a new response.
    void requestRender();

    double tailSeconds() const { return slots.tailSeconds(); }

    // ---- Audio thread ------------------------------------------------------------------------

    // Once per block, before the engine stage: offline, renders and loads what the parameters
    // describe; live, asks the pool when they changed. Then takes up what was published.
    void beginBlock (bool offline);

    EngineSlots& engineSlots() { return slots; }
    const EngineSlots& engineSlots() const { return slots; }

    // For observers under test.
    const vmr::IrCache& responseCache() const { return pool->cache(); }
    const std::shared_ptr<vmr::RenderPool>& renderPool() const { return pool; }
    const vmr::SpaceRequest& wantedRequest() const { return wanted; }
    bool takeRenderRequest() { return renderRequested.exchange (false); }
    bool renderRequestWaiting() const { return renderRequested.load(); }

private:
    vmr::SpaceRequest currentRequest() const override { return owner.currentRequest(); }
    vmr::SpaceRequest comingRequest() const override { return slots.comingRequest(); }
    bool shouldStop() const override;
    bool publish (const vmr::IrCache::Entry& entry) override;
    bool requestWaitsElsewhere() const override { return pool->requestWaits (*this); }
    bool step() override { return renderThreadStep(); }

    void renderBeforeBlock();

    void reportLoad (const vmr::SpaceRequest& request, int slot, bool heardAtOnce = false);

    Owner& owner;
    // Declared first: the cache it holds outlives every entry this instance holds.
    std::shared_ptr<vmr::RenderPool> pool;
    vmr::IrCache& cache;
    HeardResponse* heard = nullptr;
    EngineSlots slots;
    vmr::RenderLoop loop { *this, cache, renderRequested };

    // Audio thread: the request it last told the pool of.
    vmr::SpaceRequest wanted;

    // Out of the pool (before the first start, after a stop): render steps do nothing.
    std::atomic<bool> stopped { true };

    // The render steps keeping still for offline blocks: the audio thread sets offlineBlocks, then
    // waits while stepping; a step sets stepping before it looks at offlineBlocks, so that
    // whenever the audio thread sees no step running, none starts work until blocks run live.
    std::atomic<bool> offlineBlocks { false };
    std::atomic<bool> stepping { false };
};

} // namespace veltmoor
