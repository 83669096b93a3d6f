#include "RenderService.h"
#include "ScheduleSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

// The render service under every order of events a host can produce: the render thread's
// steps, the audio thread's blocks (live or offline) and the message thread's actions, all
// driven from this one thread in a seeded random order. The render thread is a real thread, but
// it runs only when handed the baton and hands it back at each of its waits (its sleep, a
// render's progress, a hand-over it waits for), so a seed always replays the same interleaving.
// After every step the invariants are checked; a failing seed prints its schedule.

namespace
{
using veltmoor::test::Baton;
using veltmoor::test::CountingEngine;
using veltmoor::test::identityOf;

constexpr double kRate = 400.0; // a 120 ms fade is three blocks, two seconds fifty
constexpr int kBlock = 16;
constexpr int kSpaces = 6;
constexpr std::uint64_t kCacheBudget = 1000; // three or four responses: eviction is common
constexpr int kWalkSteps = 150;              // enough turns for a walk of twelve renders
constexpr int kIdleSteps = 20;

struct Schedule : veltmoor::RenderService::Owner
{
    explicit Schedule (std::uint32_t seedToUse) : seed (seedToUse), random (seedToUse) {}

    // ---- The owner, as the render service sees it ---------------------------------------------
    vmr::SpaceRequest currentRequest() const override { return parameters; }
    void pause (int) override
    {
        if (std::this_thread::get_id() == renderThreadId)
            baton.yield(); // waiting for a hand-over: the others move meanwhile
        else
            baton.runRenderThread(); // an offline block waiting for the render thread to keep still
    }

    // ---- The pieces ---------------------------------------------------------------------------
    std::vector<CountingEngine*> engines; // slot 0's three, then slot 1's
    vmr::RenderedIr render (const vmr::SpaceRequest& request)
    {
        ++renders;
        // On the render thread a render takes a few of its turns, so it spans blocks and actions.
        if (std::this_thread::get_id() == renderThreadId)
            for (int turn = 0; turn < request.scene % 4; ++turn)
                baton.yield();
        const auto length = static_cast<std::size_t> (20 + 4 * request.scene);
        return { { std::vector<double> (length, identityOf (request)),
                   std::vector<double> (length, identityOf (request)) } };
    }

    vmr::SpaceRequest at (int scene) const
    {
        auto request = parameters;
        request.scene = scene;
        return request;
    }

    std::uint32_t seed;
    std::mt19937 random;
    std::ostringstream log;
    Baton baton;
    std::atomic<bool> exiting { false };
    std::thread::id renderThreadId;
    vmr::SpaceRequest parameters = []
    {
        vmr::SpaceRequest r;
        r.sampleRate = kRate;
        return r;
    }();
    vmr::SpaceRequest saved = parameters;
    bool offline = false;
    bool offlineBlockStale = false;
    int renders = 0;

    veltmoor::RenderService service {
        *this,
        [this]
        {
            auto engine = std::make_unique<CountingEngine> (static_cast<int> (random() % 3));
            engines.push_back (engine.get());
            return engine;
        },
        std::make_shared<vmr::RenderPool> (
            [this] (const vmr::SpaceRequest& r, const vmr::Cancellation&) { return render (r); }, kCacheBudget, 0)
    };
    juce::AudioBuffer<float> wet { 2, kBlock };
    std::thread renderThread;

    // ---- The steps ------------------------------------------------------------------------------
    void start()
    {
        service.prepare (kRate, kBlock);
        for (auto* engine : engines)
            engine->blocksThisBlock = 0; // priming passes blocks of its own
        service.startRendering();
        renderThread = std::thread (
            [this]
            {
                baton.waitForFirstTurn();
                while (! exiting)
                {
                    service.renderThreadStep();
                    if (exiting)
                        break;
                    baton.yield(); // its sleep, woken by a signal or the time-out alike
                }
                baton.finish();
            });
        renderThreadId = renderThread.get_id();
    }

    void stop()
    {
        exiting = true;
        service.stopRendering(); // a render under way is called off
        for (int i = 0; i < 100; ++i)
            baton.runRenderThread();
        renderThread.join();
    }

    void block()
    {
        using HandOver = veltmoor::EngineSlots::HandOver;
        const auto before = service.engineSlots().handOver();
        service.beginBlock (offline);
        // Offline, the space asked for is loaded before the block unless a fade already heard
        // has to end first.
        if (offline && (before == HandOver::idle || before == HandOver::published)
            && ! (service.engineSlots().comingRequest() == parameters))
            offlineBlockStale = true;
        for (auto* engine : engines)
            engine->blocksThisBlock = 0; // an offline render primes the engines before the block
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (wet.getWritePointer (ch), 1.0f, kBlock);
        service.engineSlots().runEngineStage (wet, kBlock);
    }

    // The next step drawn from the seed: a token of the schedule's log.
    std::string randomStep (bool actionsToo)
    {
        const auto roll = random() % 100;
        if (roll < 40 || ! actionsToo)
            return roll % 2 == 0 ? "R" : "B";
        if (roll < 80)
        {
            std::string step (1, 's');
            step += std::to_string (random() % kSpaces);
            return step;
        }
        if (roll < 88)
            return "save";
        if (roll < 96)
            return "restore";
        return offline ? "live" : "offline";
    }

    // R: the render thread wakes and runs to its next wait; B: an audio block, live or offline
    // as the host last said; sN: the scene moves to N (automation, a program, navigation);
    // save and restore: the host's state; offline and live: the host's mode from then on.
    void perform (const std::string& step)
    {
        log << step << ' ';
        if (step == "R")
            baton.runRenderThread();
        else if (step == "B")
            block();
        else if (step[0] == 's' && step != "save")
            parameters = at (std::stoi (step.substr (1)));
        else if (step == "save")
            saved = parameters;
        else if (step == "restore")
        {
            parameters = saved;
            service.requestRender(); // a restore wakes the render thread itself
        }
        else
            offline = step == "offline";
    }

    // ---- What must hold -------------------------------------------------------------------------
    CountingEngine& centre (int slot) const { return *engines[static_cast<std::size_t> (slot * 3)]; }

    // Checked after every step; an empty text when all holds.
    std::string brokenInvariant() const
    {
        const auto& slots = service.engineSlots();
        if (offlineBlockStale)
            return "an offline block played a stale space";
        for (const auto* engine : engines)
            if (engine->blocksThisBlock > 1)
                return "an engine ran twice in one block";

        const auto active = slots.activeSlot();
        if (centre (active).identity != identityOf (slots.slotRequest (active)))
            return "the active slot plays another response than it was loaded with";
        const auto state = slots.handOver();
        if (state == veltmoor::EngineSlots::HandOver::crossfading)
        {
            const auto loading = slots.loadingSlot();
            if (loading == active)
                return "a fade within one slot";
            if (centre (loading).identity != identityOf (slots.slotRequest (loading))
                || centre (loading).length != slots.slotLength (loading))
                return "a fade to a slot whose response is not installed";
        }
        const auto& entries = service.responseCache().entries();
        const auto cached = [&] (int slot)
        {
            return std::any_of (entries.begin(), entries.end(),
                                [&] (const auto& entry) { return entry->request == slots.slotRequest (slot); });
        };
        if (! cached (active))
            return "the response heard was evicted from the cache";
        if (state != veltmoor::EngineSlots::HandOver::idle && state != veltmoor::EngineSlots::HandOver::loading
            && ! cached (slots.loadingSlot()))
            return "the response coming was evicted from the cache";
        return {};
    }

    bool idleSlotHoldsAResponse() const
    {
        const auto idleSlot = 1 - service.engineSlots().activeSlot();
        for (int engine = 0; engine < 3; ++engine)
            if (engines[static_cast<std::size_t> (idleSlot * 3 + engine)]->length != 0)
                return true;
        return false;
    }

    bool settled() const
    {
        const auto& slots = service.engineSlots();
        const auto active = slots.activeSlot();
        return slots.handOver() == veltmoor::EngineSlots::HandOver::idle && slots.slotRequest (active) == parameters
               && service.tailSeconds() == static_cast<double> (slots.slotLength (active)) / kRate;
    }
};

// Runs a schedule: its fixed steps, or actions drawn from the seed mixed with steps; then steps
// alone until the sound has caught up with the parameters, and on until the background work has
// ended: after the last action at most one render under way, the space asked for and its twelve
// neighbours, and the slot not heard holding nothing. Returns the failure with its schedule, or
// nothing.
std::string runSchedule (std::uint32_t seed, const std::vector<std::string>& fixedSteps = {}, int actions = 30,
                         int idleSteps = 600)
{
    Schedule schedule (seed);
    schedule.start();
    veltmoor::test::ScheduleRun run { schedule };
    run.act (actions, fixedSteps);
    const auto rendersBefore = schedule.renders;
    run.settle (idleSteps, "the sound never caught up with the parameters");

    constexpr int kMostRendersAfterTheLastAction = 1 + 1 + 12;
    for (int idle = 0; idle < kWalkSteps && run.check(); ++idle)
        schedule.perform (schedule.randomStep (false));
    const auto rendersWhenIdle = schedule.renders;
    for (int idle = 0; idle < kIdleSteps && run.check(); ++idle)
        schedule.perform ("R");
    if (run.failure.empty() && schedule.renders - rendersBefore > kMostRendersAfterTheLastAction)
        run.failure = "the background work rendered more than the space asked for and its neighbours";
    if (run.failure.empty() && schedule.renders != rendersWhenIdle)
        run.failure = "the background work never ended";
    if (run.failure.empty() && ! schedule.offline && schedule.idleSlotHoldsAResponse())
        run.failure = "the slot not heard kept its response after the hand-over";
    schedule.stop();
    return veltmoor::test::scheduleReport (seed, run.failure, schedule.log);
}

std::vector<std::string> steps (const std::string& text)
{
    std::istringstream in (text);
    std::vector<std::string> tokens;
    for (std::string token; in >> token;)
        tokens.push_back (token);
    return tokens;
}

// Interleavings that once lost what was asked for, kept as they were found.
TEST (RenderSchedules, FixedCases)
{
    const char* cases[] {
        // A restore announced twice while its space renders (by the restore, and by a block).
        "s3 B R restore s3 B R R R R",
        // Away and back while a render runs: 3, then 0 and 3 again before it ends.
        "s3 B R s0 B s3 B R R R R",
        // Quick steps through cached spaces: a second publish while the first is taken up.
        "s1 B R B B s2 B R B R B B B B s1 B R B s2 B R B B B B",
        // Prepared live, then offline: the space renders before the block, never on the clock.
        "offline s3 B B B",
        // Offline while the render thread is mid-render, then live again.
        "s3 B R offline s2 B live s1 B R",
    };
    for (const auto* text : cases)
    {
        SCOPED_TRACE (text);
        const auto failure = runSchedule (1, steps (text));
        EXPECT_TRUE (failure.empty()) << failure;
    }
}

// The cache outlives a preparation (it is the process's): the walk around the same space starts
// over and finds the space and its neighbours cached, rendering nothing again; steps run on this
// thread, without a render thread.
TEST (RenderSchedules, APreparationFindsTheSpaceAndItsNeighboursCached)
{
    Schedule schedule (1);
    auto& service = schedule.service;
    const auto prepareAndIdle = [&]
    {
        service.prepare (kRate, kBlock);
        service.startRendering();
        for (int wake = 0; wake < 40; ++wake)
            service.renderThreadStep();
        service.stopRendering();
    };
    prepareAndIdle();
    const auto firstPreparation = schedule.renders;
    ASSERT_GT (firstPreparation, 1);

    prepareAndIdle();
    EXPECT_EQ (schedule.renders, firstPreparation);
}

TEST (RenderSchedules, EverySeededInterleavingEndsOnTheSpaceAskedFor)
{
    veltmoor::test::expectEverySeedPasses (1, [] (std::uint32_t seed) { return runSchedule (seed); });
}

} // namespace
