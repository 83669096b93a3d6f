/*
 * Drives the whole processor from this one test thread under a seeded random schedule, while its
 * render thread is a real thread that runs only when it holds the baton. The constructor plugs
 * three stepped-rendering hooks into the processor: an engine factory that records every engine it
 * makes, a renderer, and a pause hook. It then starts the render thread, plays one block and saves
 * a first state. runSchedule hands the schedule to ScheduleRun for its actions and then for
 * settling. It finally compares what a fresh save holds with what is playing.
 */
#include "ScheduleSupport.h"
#include "plugin/ProcessorFixture.h"

#include "catalogue/Scenes.h"

#include <cstdlib>
#include <random>
#include <sstream>
#include <thread>

// The whole processor under seeded schedules, as a host drives it: its render thread stepped
// by the baton, audio blocks live or offline, and the message thread's actions (automation,
// programs, moves by category, saving and restoring, the 20 ms tick). After every step the
// invariants are checked; a failing seed prints its schedule.

namespace
{
using veltmoor::test::Baton;
using veltmoor::test::CountingEngine;
using veltmoor::test::identityOf;
using Probe = VeltmoorProcessorProbe;

// At this rate a render of 20 to 69 samples lasts at most about 0.17 s.
constexpr double kRate = 400.0;
constexpr int kBlock = 16;

struct ProcessorSchedule
{
    explicit ProcessorSchedule (std::uint32_t seed) : random (seed)
    {
        processor = std::make_unique<VeltmoorProcessor> (VeltmoorProcessor::SteppedRendering {
            [this]
            {
                // The value 0 to 2 comes from the schedule's seeded generator, so the seed fixes
                // it along with every other step.
                auto engine = std::make_unique<CountingEngine> (static_cast<int> (random() % 3));
                engines.push_back (engine.get());
                return engine;
            },
            [this] (const vmr::SpaceRequest& request, const vmr::Cancellation&) { return render (request); },
            [this] (int)
            {
                // On the render thread the pause hook hands the baton back, so the test thread can
                // move on. On any other thread it runs the render thread a turn, so a wait there
                // can make progress instead of blocking.
                if (std::this_thread::get_id() == renderThreadId)
                    baton.yield();
                else
                    baton.runRenderThread();
            } });
        veltmoor::test::set (*processor, "stereoinput", 0);
        processor->prepareToPlay (kRate, kBlock);
        renderThread = std::thread (
            [this]
            {
                baton.waitForFirstTurn();
                while (! exiting)
                {
                    Probe::renderThreadStep (*processor);
                    // Checked again after each step, so once shutdown has begun the thread goes
                    // straight to finish without yielding.
                    if (exiting)
                        break;
                    baton.yield();
                }
                baton.finish();
            });
        renderThreadId = renderThread.get_id();
        perform ("B"); // playing: from here on a restore is handed over
        // Saved here so that a restore drawn before any save still has a state to put back.
        processor->getStateInformation (saved);
    }

    ~ProcessorSchedule()
    {
        exiting = true;
        // Gives the render thread up to 100 turns to see exiting and reach finish; the join below
        // waits until it has.
        for (int i = 0; i < 100; ++i)
            baton.runRenderThread();
        renderThread.join();
        processor->releaseResources();
    }

    vmr::RenderedIr render (const vmr::SpaceRequest& request)
    {
        // Only the render thread spends turns here, scene % 4 of them: scene 7 gives 3 turns in
        // which other steps can interleave. Renders on other threads return at once.
        if (std::this_thread::get_id() == renderThreadId)
            for (int turn = 0; turn < request.scene % 4; ++turn)
                baton.yield();
        // Length is 20 + scene % 50, so scene 57 gives 27 samples. Every sample carries
        // identityOf(request), so an engine's identity can be checked against its slot's request.
        const std::vector<double> channel (static_cast<std::size_t> (20 + request.scene % 50), identityOf (request));
        return { { channel, channel } };
    }

    std::string randomStep (bool actionsToo)
    {
        const auto roll = random() % 100;
        // Without actions, or for a roll under 50, an even roll runs the render thread and an odd
        // one plays a block. Rolls 50–61 pick a scene, 62–67 a program, 68–73 a category, 74–81 a
        // tick, 82–87 a save, 88–93 a restore and 94–99 flip offline. Roll 70, for example, gives
        // "c" plus a random category.
        if (roll < 50 || ! actionsToo)
            return roll % 2 == 0 ? "R" : "B";
        const auto pick = [this] (const char* action, unsigned count)
        { return std::string (action) + std::to_string (random() % count); };
        if (roll < 62)
            return pick ("s", 8);
        if (roll < 68)
            return pick ("p", 8);
        if (roll < 74)
            return pick ("c", static_cast<unsigned> (vmr::kCategoryCount));
        if (roll < 82)
            return "tick";
        if (roll < 88)
            return "save";
        if (roll < 94)
            return "restore";
        return offline ? "live" : "offline";
    }

    // R and B as for the render service; sN the scene by automation, pN by program, cN a move
    // to category N; tick the message thread's 20 ms timer; save and restore the host's state.
    void perform (const std::string& step)
    {
        log << step << ' ';
        if (step == "R")
            baton.runRenderThread();
        else if (step == "B")
        {
            // Reset before each block, so brokenInvariant sees how often each engine ran within
            // this one block.
            for (auto* engine : engines)
                engine->blocksThisBlock = 0;
            processor->setNonRealtime (offline);
            veltmoor::test::processBlock (*processor, kBlock);
        }
        else if (step == "tick")
            Probe::tellHost (*processor);
        else if (step == "save")
            processor->getStateInformation (saved);
        else if (step == "restore")
            processor->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        else if (step == "offline" || step == "live")
            offline = step == "offline";
        else
        {
            // "p5", for example, gives 5.
            const auto value = std::stoi (step.substr (1));
            if (step[0] == 's')
                veltmoor::test::set (*processor, "scene", static_cast<float> (value));
            else if (step[0] == 'p')
                processor->setCurrentProgram (value);
            else
                veltmoor::test::set (*processor, "category", static_cast<float> (value));
        }
    }

    std::string brokenInvariant() const
    {
        const auto& slots = Probe::engineSlots (*processor);
        for (const auto* engine : engines)
            if (engine->blocksThisBlock > 1)
                return "an engine ran twice in one block";
        const auto active = slots.activeSlot();
        // The engine at index active × 3 in creation order is the one compared with the active
        // slot's request.
        if (engines[static_cast<std::size_t> (active * 3)]->identity != identityOf (slots.slotRequest (active)))
            return "the active slot plays another response than it was loaded with";
        return {};
    }

    bool settled() const
    {
        const auto& slots = Probe::engineSlots (*processor);
        const auto active = slots.activeSlot();
        return slots.handOver() == veltmoor::EngineSlots::HandOver::idle
               && slots.slotRequest (active) == processor->currentRequest()
               && processor->getTailLengthSeconds() == static_cast<double> (slots.slotLength (active)) / kRate;
    }

    // What a save holds now is what the processor plays: scene and category.
    std::string savedStateDiffers()
    {
        juce::MemoryBlock state;
        processor->getStateInformation (state);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));
        // Each of scene and category is found among the saved PARAM entries and compared with the
        // live parameter value.
        for (const auto* id : { "scene", "category" })
            for (const auto* entry : xml->getChildWithTagNameIterator ("PARAM"))
                if (entry->getStringAttribute ("id") == id
                    && static_cast<float> (entry->getDoubleAttribute ("value")) != veltmoor::test::get (*processor, id))
                    return std::string ("the saved ") + id + " is not the one heard";
        return {};
    }

    std::mt19937 random;
    std::ostringstream log;
    Baton baton;
    std::atomic<bool> exiting { false };
    std::thread::id renderThreadId;
    std::vector<CountingEngine*> engines;
    bool offline = false;
    juce::MemoryBlock saved;
    std::unique_ptr<VeltmoorProcessor> processor;
    std::thread renderThread;
};

std::string runSchedule (std::uint32_t seed, int actions = 30, int idleSteps = 800)
{
    ProcessorSchedule schedule (seed);
    veltmoor::test::ScheduleRun run { schedule };
    run.act (actions);
    run.settle (idleSteps, "the sound never caught up with the parameters");
    if (run.failure.empty())
        run.failure = schedule.savedStateDiffers();
    return veltmoor::test::scheduleReport (seed, run.failure, schedule.log);
}

TEST (ProcessorSchedules, EverySeededHostSessionEndsOnTheSpaceItsParametersDescribe)
{
    // A tenth of the render service's count: a processor is far heavier to set up.
    veltmoor::test::expectEverySeedPasses (10, [] (std::uint32_t seed) { return runSchedule (seed); });
}

} // namespace
