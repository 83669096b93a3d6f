#pragma once

#include "convolution/ConvolutionEngine.h"
#include "finishing/SpaceRequest.h"
#include "service/IrCache.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

// What the render tests share: the baton that lets exactly one of the test thread and the
// render thread run, engines that count their blocks and carry a response's identity, how many
// seeded schedules run and how a failing one is reported, and a render that runs until called off.

namespace veltmoor::test
{
// Passes the right to run between this thread and the render thread; exactly one runs.
class Baton
{
public:
    // This thread: lets the render thread run until it next waits.
    void runRenderThread()
    {
        std::unique_lock lock (mutex);
        if (finished)
            return;
        renderTurn = true;
        changed.notify_all();
        changed.wait (lock, [this] { return ! renderTurn; });
    }

    // Render thread: hands the baton back and waits for the next turn.
    void yield()
    {
        std::unique_lock lock (mutex);
        renderTurn = false;
        changed.notify_all();
        changed.wait (lock, [this] { return renderTurn; });
    }

    void waitForFirstTurn()
    {
        std::unique_lock lock (mutex);
        changed.wait (lock, [this] { return renderTurn; });
    }

    void finish()
    {
        std::lock_guard lock (mutex);
        finished = true;
        renderTurn = false;
        changed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool renderTurn = false, finished = false;
};

// How many seeded schedules a harness runs: VELTMOOR_SCHEDULES (2000 unless set), divided for
// harnesses whose schedules are heavier to set up.
inline int scheduleCount (int divisor = 1)
{
    const auto* text = std::getenv ("VELTMOOR_SCHEDULES");
    return std::max (1, (text != nullptr ? std::atoi (text) : 2000) / divisor);
}

// A failed schedule's seed and the steps that led there, to replay it as a fixed case; nothing
// when it passed.
inline std::string scheduleReport (std::uint32_t seed, const std::string& failure, const std::ostringstream& log)
{
    if (failure.empty())
        return {};
    return "seed " + std::to_string (seed) + ": " + failure + "\n  schedule: " + log.str();
}

// Every harness's run of one schedule: steps checked against its invariants after each one
// (the first broken invariant is the failure), actions mixed with steps, then steps alone until
// the schedule has settled. Schedule gives brokenInvariant(), perform(step), randomStep(acting),
// settled() and its log.
template <typename Schedule>
struct ScheduleRun
{
    explicit ScheduleRun (Schedule& driven) : schedule (driven) {}

    Schedule& schedule;
    std::string failure;

    bool check()
    {
        if (failure.empty())
            failure = schedule.brokenInvariant();
        return failure.empty();
    }

    // Actions drawn from the seed, or the fixed steps given instead.
    void act (int actions, const std::vector<std::string>& fixedSteps = {})
    {
        if (fixedSteps.empty())
            for (int step = 0; step < actions && check(); ++step)
                schedule.perform (schedule.randomStep (true));
        for (std::size_t step = 0; step < fixedSteps.size() && check(); ++step)
            schedule.perform (fixedSteps[step]);
        schedule.log << "| ";
    }

    void settle (int idleSteps, const char* neverSettled)
    {
        for (int idle = 0; idle < idleSteps && check() && ! schedule.settled(); ++idle)
            schedule.perform (schedule.randomStep (false));
        if (failure.empty() && ! schedule.settled())
            failure = neverSettled;
    }
};

// Runs seeds 1 … scheduleCount (divisor) through a harness; the first failing one ends the test
// with its report.
template <typename Run>
void expectEverySeedPasses (int divisor, Run&& runSchedule)
{
    const auto count = scheduleCount (divisor);
    for (int seed = 1; seed <= count; ++seed)
    {
        const auto failure = runSchedule (static_cast<std::uint32_t> (seed));
        ASSERT_TRUE (failure.empty()) << failure;
    }
}

// A renderer whose first render of scene kScene runs until it is called off (a minute at most),
// and says which way it ended; every other render is a short fixed response.
struct EndlessRender
{
    static constexpr int kScene = 42;
    std::atomic<bool> started { false }, calledOff { false }, gaveUp { false };

    vmr::IrCache::Renderer renderer()
    {
        return [this] (const vmr::SpaceRequest& request, const vmr::Cancellation& cancellation)
        {
            if (request.scene == kScene && ! started.exchange (true))
            {
                for (int look = 0; look < 60000 && ! cancellation.requested(); ++look)
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                calledOff = cancellation.requested();
                gaveUp = ! calledOff;
            }
            return vmr::RenderedIr { { { 1.0, 0.5 }, { 1.0, 0.5 } } };
        };
    }
};

// A response's identity travels in its samples: every sample of scene s's response is s + 1.
inline float identityOf (const vmr::SpaceRequest& request) { return static_cast<float> (request.scene + 1); }

// An engine that installs a loaded response after a few blocks of its own, and counts its blocks.
// Only one thread runs at a time, so it needs no guard of its own.
struct CountingEngine final : vmr::ConvolutionEngine
{
    explicit CountingEngine (int delay) : installDelay (delay) {}

    void prepare (double, int) override {}
    void load (const float* left, const float*, int responseLength, double) override
    {
        pendingIdentity = left[0];
        pendingLength = responseLength;
        blocksSinceLoad = 0;
    }
    int installedLength() const override { return length; }
    void process (float* left, float* right, int numSamples) override
    {
        if (pendingLength >= 0 && blocksSinceLoad++ >= installDelay)
        {
            identity = pendingIdentity;
            length = pendingLength;
            pendingLength = -1;
        }
        for (int i = 0; i < numSamples; ++i)
            left[i] = right[i] = identity;
        ++blocksThisBlock;
    }
    // Priming ends with a reset: its blocks are not the block's.
    void reset() override { blocksThisBlock = 0; }
    void unload() override
    {
        identity = 0.0f;
        length = 0;
        pendingLength = -1;
    }

    const int installDelay;
    float pendingIdentity = 0.0f, identity = 0.0f;
    int pendingLength = -1, length = 0, blocksSinceLoad = 0;
    int blocksThisBlock = 0;
};

} // namespace veltmoor::test
