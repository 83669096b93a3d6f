#include "convolution/PartitionedConvolution.h"
#include "ScheduleSupport.h"
#include "plugin/ProcessorFixture.h"
#include "service/RenderPool.h"

#include <chrono>
#include <future>
#include <thread>

// The pool and cache that every instance in a process shares: the queue's order, responses
// shared between instances and outliving the one that rendered them, and instances that come and
// go without waiting for each other's renders.

namespace
{
using namespace std::chrono_literals;
using veltmoor::test::set;

// A client whose steps are scripted: a request, then neighbours one step each.
struct ScriptedClient : vmr::RenderPool::Client
{
    ScriptedClient (std::string clientName, std::vector<std::string>& stepLog)
        : name (std::move (clientName)),
          log (stepLog)
    {
    }

    bool step() override
    {
        if (renderRequested.exchange (false))
            log.push_back (name + " request");
        else if (neighboursLeft > 0)
        {
            --neighboursLeft;
            log.push_back (name + " neighbour");
        }
        else
            log.push_back (name + " idle");
        return neighboursLeft > 0;
    }

    std::string name;
    std::vector<std::string>& log;
    int neighboursLeft = 0;
};

// Requests first, oldest first; then neighbours, of the client changed last first; idle clients
// only when the timer makes them due.
TEST (RenderPool, ServesRequestsBeforeNeighboursAndTheNewestNeighboursFirst)
{
    vmr::RenderPool pool (vmr::renderRequest, vmr::IrCache::kBudgetBytes, 0);
    std::vector<std::string> log;
    ScriptedClient a ("a", log), b ("b", log), c ("c", log);
    for (auto* client : { &a, &b, &c })
        pool.join (*client);
    const auto drain = [&]
    {
        log.clear();
        while (pool.workOnce())
            ASSERT_LT (log.size(), 100u);
    };
    drain();
    EXPECT_EQ (log, (std::vector<std::string> { "a idle", "b idle", "c idle" }));

    a.neighboursLeft = b.neighboursLeft = 2;
    pool.request (a);
    pool.request (b);
    log.clear();
    for (int step = 0; step < 3; ++step)
        pool.workOnce();
    pool.request (c); // changed while b's neighbours render
    while (pool.workOnce())
        ASSERT_LT (log.size(), 100u);
    EXPECT_EQ (log, (std::vector<std::string> { "a request", "b request", "b neighbour", "c request", "b neighbour",
                                                "a neighbour", "a neighbour" }));

    pool.dueAll();
    drain();
    EXPECT_EQ (log, (std::vector<std::string> { "a idle", "b idle", "c idle" }));
    for (auto* client : { &a, &b, &c })
        pool.leave (*client);
    EXPECT_FALSE (pool.workOnce());
}

// Two threads ask for the same response at once: it is rendered once and both get that entry.
TEST (RenderPool, ARequestRenderingElsewhereIsWaitedForNotRenderedAgain)
{
    std::atomic<int> renders { 0 };
    std::promise<void> started, release;
    auto releaseFuture = release.get_future().share();
    vmr::IrCache cache (
        [&] (const vmr::SpaceRequest&, const vmr::Cancellation&)
        {
            if (renders++ == 0)
            {
                started.set_value();
                releaseFuture.wait();
            }
            return vmr::RenderedIr { { { 0.5, 0.25 }, { 0.5, 0.25 } } };
        });
    vmr::SpaceRequest request;
    request.scene = 9;
    auto first = std::async (std::launch::async, [&] { return cache.findOrBuild (request); });
    started.get_future().wait();
    auto second = std::async (std::launch::async, [&] { return cache.findOrBuild (request); });
    std::this_thread::sleep_for (50ms); // the second is waiting by now
    release.set_value();
    const auto firstEntry = first.get();
    EXPECT_EQ (second.get(), firstEntry);
    EXPECT_EQ (renders.load(), 1);
}

// Instances on one pool, their render work stepped by this thread: what one renders, another
// finds, also once the first is gone.
struct SharedInstances : ::testing::Test
{
    std::atomic<int> renders { 0 };
    std::vector<int> renderedScenes;
    std::shared_ptr<vmr::RenderPool> pool = std::make_shared<vmr::RenderPool> (
        [this] (const vmr::SpaceRequest& request, const vmr::Cancellation&)
        {
            ++renders;
            renderedScenes.push_back (request.scene);
            const std::vector<double> channel (64, 0.01 * (request.scene + 1));
            return vmr::RenderedIr { { channel, channel } };
        },
        vmr::IrCache::kBudgetBytes, 0);

    std::unique_ptr<VeltmoorProcessor> instanceOn (int scene)
    {
        auto processor = std::make_unique<VeltmoorProcessor> (VeltmoorProcessor::SteppedRendering {
            [] { return std::make_unique<veltmoor::test::CountingEngine> (0); }, nullptr, [] (int) {}, pool });
        set (*processor, "stereoinput", 0);
        set (*processor, "scene", static_cast<float> (scene));
        processor->prepareToPlay (8000.0, 64);
        return processor;
    }
};

TEST_F (SharedInstances, AResponseIsRenderedOnceAndOutlivesTheInstanceThatRenderedIt)
{
    auto first = instanceOn (7);
    EXPECT_EQ (renders.load(), 1);
    // Its walk renders the neighbours into the shared cache.
    for (int step = 0; step < 20; ++step)
        VeltmoorProcessorProbe::renderThreadStep (*first);
    ASSERT_NE (std::find (renderedScenes.begin(), renderedScenes.end(), 8), renderedScenes.end());
    const auto rendered = renders.load();

    auto second = instanceOn (7);
    EXPECT_EQ (renders.load(), rendered);
    first.reset();

    // Gone with nothing of its own left to play: what it rendered stays, for the space held by
    // the second instance and for a neighbour no one holds.
    auto third = instanceOn (7);
    auto fourth = instanceOn (8);
    EXPECT_EQ (renders.load(), rendered);
    EXPECT_EQ (VeltmoorProcessorProbe::engineSlots (*fourth).slotRequest (0).scene, 8);
}

// Every instance of a process shares one pool, made by the first and stopped with the last.
TEST (RenderPool, TheLastInstanceStopsThePool)
{
    auto first = std::make_unique<VeltmoorProcessor>();
    auto second = std::make_unique<VeltmoorProcessor>();
    const std::weak_ptr<vmr::RenderPool> pool = VeltmoorProcessorProbe::renderPool (*first);
    EXPECT_EQ (VeltmoorProcessorProbe::renderPool (*first), VeltmoorProcessorProbe::renderPool (*second));
    EXPECT_EQ (pool.lock()->threadCount(), vmr::RenderPool::defaultThreadCount());
    first.reset();
    EXPECT_FALSE (pool.expired());
    second.reset();
    EXPECT_TRUE (pool.expired()); // its threads joined
}

// One instance's render runs on (as a long one at a high rate would): closing another instance,
// preparing a third and closing the first each return at once; none waits for that render.
TEST (RenderPool, NoInstanceWaitsForAnotherInstancesRender)
{
    veltmoor::test::EndlessRender endless;
    auto pool = std::make_shared<vmr::RenderPool> (endless.renderer(), vmr::IrCache::kBudgetBytes, 1);
    const auto instance = [&]
    {
        auto processor = std::make_unique<VeltmoorProcessor> (VeltmoorProcessor::SteppedRendering {
            [] { return std::make_unique<vmr::PartitionedConvolution>(); }, nullptr, nullptr, pool });
        set (*processor, "stereoinput", 0);
        processor->prepareToPlay (48000.0, 512);
        return processor;
    };
    const auto secondsToRun = [] (auto&& action)
    {
        const auto start = std::chrono::steady_clock::now();
        action();
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    };

    auto rendering = instance();
    auto other = instance();
    set (*rendering, "scene", veltmoor::test::EndlessRender::kScene);
    veltmoor::test::processBlock (*rendering);
    for (int wait = 0; wait < 12000 && ! endless.started; ++wait)
        std::this_thread::sleep_for (5ms);
    ASSERT_TRUE (endless.started);

    EXPECT_LT (secondsToRun ([&] { other.reset(); }), 2.0);
    std::unique_ptr<VeltmoorProcessor> third;
    EXPECT_LT (secondsToRun ([&] { third = instance(); }), 2.0);
    EXPECT_FALSE (endless.calledOff || endless.gaveUp); // still rendering all the while
    EXPECT_LT (secondsToRun ([&] { rendering.reset(); }), 2.0);
    EXPECT_TRUE (endless.calledOff);
    EXPECT_FALSE (endless.gaveUp);
}

} // namespace
