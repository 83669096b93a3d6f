#include "RenderService.h"
#include "ScheduleSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <thread>

// Several instances' render services on one shared pool, under seeded schedules: the pool's one
// thread (a real thread that runs only when handed the baton, and hands it back at each of its
// waits), each instance's audio blocks, parameter changes and the pool's 200 ms timer, all
// driven from this thread in a seeded random order. After every step the invariants are
// checked; a failing seed prints its schedule.

namespace
{
using veltmoor::test::Baton;
using veltmoor::test::CountingEngine;
using veltmoor::test::identityOf;

constexpr double kRate = 400.0;
constexpr int kBlock = 16;
constexpr int kInstances = 3;
constexpr int kSpaces = 6;
constexpr std::uint64_t kCacheBudget = 2000; // a handful of responses: eviction is common

struct PoolSchedule;

// One instance: its parameters (its size tells its requests from every other's) and its service.
struct Instance : veltmoor::RenderService::Owner
{
    Instance (PoolSchedule& schedule, int index);

    vmr::SpaceRequest currentRequest() const override { return parameters; }
    void pause (int) override;

    PoolSchedule& schedule;
    vmr::SpaceRequest parameters;
    std::vector<CountingEngine*> engines; // slot 0's three, then slot 1's
    std::unique_ptr<veltmoor::RenderService> service;
};

struct PoolSchedule
{
    explicit PoolSchedule (std::uint32_t seedToUse) : seed (seedToUse), random (seedToUse) {}

    ~PoolSchedule()
    {
        // The pool thread finishes the step under way (a publish may wait out its second), then
        // every instance leaves.
        exiting = true;
        while (! poolThreadDone)
            baton.runRenderThread();
        if (poolThread.joinable())
            poolThread.join();
        for (auto& instance : instances)
            instance->service->stopRendering();
    }

    // On the pool thread a render takes a few of its turns. A neighbour's render must be called
    // off as soon as any instance's request waits.
    vmr::RenderedIr render (const vmr::SpaceRequest& request, const vmr::Cancellation& cancellation)
    {
        ++renders;
        const auto length = static_cast<std::size_t> (20 + 4 * request.scene);
        vmr::RenderedIr rendered { { std::vector<double> (length, identityOf (request)),
                                     std::vector<double> (length, identityOf (request)) } };
        if (std::this_thread::get_id() != poolThreadId)
            return rendered; // a preparation
        const auto isNeighbour =
            std::none_of (instances.begin(), instances.end(), [&] (const auto& i) { return i->parameters == request; });
        for (int turn = 0; turn <= request.scene % 3; ++turn)
        {
            if (cancellation.requested())
                return {};
            if (isNeighbour && requestWaiting() && failure.empty())
                failure = "a neighbour's render went on while a request waited";
            baton.yield();
        }
        return rendered;
    }

    bool requestWaiting() const
    {
        return std::any_of (instances.begin(), instances.end(),
                            [] (const auto& i) { return i->service->renderRequestWaiting(); });
    }

    void start()
    {
        for (int i = 0; i < kInstances; ++i)
            instances.push_back (std::make_unique<Instance> (*this, i));
        for (auto& instance : instances)
        {
            instance->service->prepare (kRate, kBlock);
            for (auto* engine : instance->engines)
                engine->blocksThisBlock = 0;
            instance->service->startRendering();
        }
        poolThread = std::thread (
            [this]
            {
                baton.waitForFirstTurn();
                while (! exiting)
                {
                    pool->workOnce();
                    if (exiting)
                        break;
                    baton.yield(); // its sleep, or the next turn
                }
                poolThreadDone = true;
                baton.finish();
            });
        poolThreadId = poolThread.get_id();
    }

    void block (Instance& instance)
    {
        instance.service->beginBlock (false);
        for (auto* engine : instance.engines)
            engine->blocksThisBlock = 0;
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (wet.getWritePointer (ch), 1.0f, kBlock);
        instance.service->engineSlots().runEngineStage (wet, kBlock);
    }

    std::string randomStep (bool actionsToo)
    {
        const auto roll = random() % 100;
        const auto instance = std::to_string (random() % kInstances);
        if (roll < 35 || (! actionsToo && roll < 50))
            return "R";
        if (roll < 75 || ! actionsToo)
            return roll % 8 == 0 ? "T" : "B" + instance;
        return "s" + instance + std::to_string (random() % kSpaces);
    }

    // R: the pool thread runs to its next wait; T: the pool's 200 ms timer (every instance due
    // its idle step); Bi: an audio block of instance i; sin: instance i moves to scene n.
    void perform (const std::string& step)
    {
        log << step << ' ';
        if (step == "R")
            baton.runRenderThread();
        else if (step == "T")
            pool->dueAll();
        else if (step[0] == 'B')
            block (*instances[static_cast<std::size_t> (step[1] - '0')]);
        else
            instances[static_cast<std::size_t> (step[1] - '0')]->parameters.scene = step[2] - '0';
    }

    std::string brokenInvariant() const
    {
        if (! failure.empty())
            return failure;
        const auto entries = pool->cache().entries();
        const auto cached = [&] (const vmr::SpaceRequest& request)
        { return std::any_of (entries.begin(), entries.end(), [&] (const auto& e) { return e->request == request; }); };
        for (const auto& instance : instances)
        {
            const auto& slots = instance->service->engineSlots();
            for (const auto* engine : instance->engines)
                if (engine->blocksThisBlock > 1)
                    return "an engine ran twice in one block";
            const auto active = slots.activeSlot();
            if (instance->engines[static_cast<std::size_t> (active * 3)]->identity
                != identityOf (slots.slotRequest (active)))
                return "an active slot plays another response than it was loaded with";
            if (! cached (slots.slotRequest (active)))
                return "a response heard was evicted from the shared cache";
            const auto state = slots.handOver();
            if (state != veltmoor::EngineSlots::HandOver::idle && state != veltmoor::EngineSlots::HandOver::loading
                && ! cached (slots.slotRequest (slots.loadingSlot())))
                return "a response coming was evicted from the shared cache";
        }
        if (pool->mostStepsAtOnce() > 1)
            return "two steps ran at once on a pool of one thread";
        return {};
    }

    bool settled() const
    {
        return std::all_of (instances.begin(), instances.end(),
                            [] (const auto& instance)
                            {
                                const auto& slots = instance->service->engineSlots();
                                return slots.handOver() == veltmoor::EngineSlots::HandOver::idle
                                       && slots.slotRequest (slots.activeSlot()) == instance->parameters;
                            });
    }

    std::uint32_t seed;
    std::mt19937 random;
    std::ostringstream log;
    Baton baton;
    std::atomic<bool> exiting { false }, poolThreadDone { false };
    std::string failure;
    int renders = 0;
    std::shared_ptr<vmr::RenderPool> pool = std::make_shared<vmr::RenderPool> (
        [this] (const vmr::SpaceRequest& r, const vmr::Cancellation& c) { return render (r, c); }, kCacheBudget, 0);
    std::vector<std::unique_ptr<Instance>> instances;
    juce::AudioBuffer<float> wet { 2, kBlock };
    std::thread poolThread;
    std::thread::id poolThreadId;
};

Instance::Instance (PoolSchedule& owner, int index) : schedule (owner)
{
    parameters.sampleRate = kRate;
    parameters.size = 1.0f + 0.125f * static_cast<float> (index);
    service = std::make_unique<veltmoor::RenderService> (
        *this,
        [this]
        {
            auto engine = std::make_unique<CountingEngine> (static_cast<int> (schedule.random() % 3));
            engines.push_back (engine.get());
            return engine;
        },
        schedule.pool);
}

void Instance::pause (int)
{
    schedule.baton.yield(); // only the pool thread waits here: for a hand-over to end
}

// Runs a schedule: actions drawn from the seed mixed with steps, then steps alone until every
// instance plays its own space, and on until the background work has ended: at most the spaces
// asked for and their neighbours rendered after the last action, and nothing more when idle.
std::string runSchedule (std::uint32_t seed, int actions = 40, int idleSteps = 1500)
{
    PoolSchedule schedule (seed);
    schedule.start();
    veltmoor::test::ScheduleRun run { schedule };
    run.act (actions);
    const auto rendersBefore = schedule.renders;
    run.settle (idleSteps, "an instance never caught up with its parameters");

    for (int idle = 0; idle < idleSteps && run.check(); ++idle)
        schedule.perform (schedule.randomStep (false));
    const auto rendersWhenIdle = schedule.renders;
    for (int idle = 0; idle < 40 && run.check(); ++idle)
        schedule.perform (idle % 2 == 0 ? "T" : "R");
    // Each instance: a render under way, its space, its neighbours, and one neighbour called off
    // for another's request and tried again.
    constexpr int kMostRendersAfterTheLastAction = kInstances * (1 + 1 + 12 + 1);
    if (run.failure.empty() && schedule.renders - rendersBefore > kMostRendersAfterTheLastAction)
        run.failure = "the background work rendered more than the spaces asked for and their neighbours";
    if (run.failure.empty() && schedule.renders != rendersWhenIdle)
        run.failure = "the background work never ended";
    return veltmoor::test::scheduleReport (seed, run.failure, schedule.log);
}

TEST (PoolSchedules, EverySeededInterleavingServesRequestsFirstAndEndsOnEachInstancesSpace)
{
    // A tenth of the single instance's count: three instances per schedule.
    veltmoor::test::expectEverySeedPasses (10, [] (std::uint32_t seed) { return runSchedule (seed); });
}

} // namespace
