/*
 * Checks that a prepared processor's audio path makes no heap allocation and no blocking call.
 * Helpers count such calls made while a lambda runs. The first two tests prove these counters see
 * allocations of several kinds, and locks, waits and sleeps, so a zero later means nothing
 * happened. The AudioThread fixture then runs blocks under a fixed-tempo play head and counts
 * calls inside each processBlock. Parameters and tempo are moved between blocks so navigation,
 * render requests, effects and cross-fades all fall inside counted blocks.
 */
#include "ProcessorFixture.h"
#include "support/AudioThreadCalls.h"

#include "catalogue/Scenes.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include <vector>

namespace
{
using veltmoor::test::callsDuring;
using veltmoor::test::heapCallsDuring;
using veltmoor::test::set;

// Known allocations through std::vector, juce::HeapBlock and juce::String must each be seen.
TEST (HeapCounter, SeesAllocationsOfEveryKind)
{
    using veltmoor::test::keep;
    EXPECT_GT (heapCallsDuring (
                   []
                   {
                       std::vector<int> v (100);
                       keep (v.data());
                   }),
               0);
    EXPECT_GT (heapCallsDuring (
                   []
                   {
                       juce::HeapBlock<float> block (100);
                       keep (block.get());
                   }),
               0);
    EXPECT_GT (heapCallsDuring (
                   []
                   {
                       juce::String text ("long enough to need the heap, surely");
                       keep (text.toRawUTF8());
                   }),
               0);
    // An empty lambda must count zero, so a count measures only the code inside the lambda.
    EXPECT_EQ (heapCallsDuring ([] {}), 0);
}

TEST (BlockingCounter, SeesLocksWaitsAndSleeps)
{
    // The test is skipped when countsBlockingCalls reports false; the skip message names
    // ThreadSanitizer builds.
    if (! veltmoor::test::countsBlockingCalls())
        GTEST_SKIP() << "ThreadSanitizer owns the lock functions; blocking calls are counted in the other builds";
    std::mutex mutex;
    // A mutex lock, an event signal and a short sleep must each count as blocking, and an empty
    // lambda as none.
    EXPECT_GT (callsDuring ([&] { const std::lock_guard lock (mutex); }).blocking, 0);
    juce::WaitableEvent event;
    EXPECT_GT (callsDuring ([&] { event.signal(); }).blocking, 0);
    EXPECT_GT (callsDuring ([] { std::this_thread::sleep_for (std::chrono::microseconds (1)); }).blocking, 0);
    EXPECT_EQ (callsDuring ([] {}).blocking, 0);
}

// Prepared at 48 kHz with 512-sample blocks, with the play head attached before preparation.
struct AudioThread : ::testing::Test
{
    VeltmoorProcessor processor;
    veltmoor::test::TempoPlayHead host;
    juce::AudioBuffer<float> buffer { 2, 512 };
    juce::MidiBuffer midi;

    void SetUp() override
    {
        processor.setPlayHead (&host);
        processor.prepareToPlay (48000.0, 512);
        buffer.clear();
    }

    // host is destroyed before processor because members go in reverse order, so the play head is
    // detached to leave the processor no pointer to it.
    void TearDown() override
    {
        processor.releaseResources();
        processor.setPlayHead (nullptr);
    }

    // The resize reuses the existing allocation and runs outside the counted lambda, so only
    // processBlock is counted; a 64-sample call followed by a 512-sample call does not reallocate.
    int heapCallsOfBlock (int samples = 512)
    {
        buffer.setSize (buffer.getNumChannels(), samples, false, false, true);
        return heapCallsDuring ([this] { processor.processBlock (buffer, midi); });
    }
};

TEST_F (AudioThread, ProcessingAllocatesNothingAfterPreparation)
{
    // The first block synchronises navigation and asks for a render.
    EXPECT_EQ (heapCallsOfBlock(), 0);

    // Every kind of per-block work: a new request, navigation writes, a random jump, a tempo.
    const std::pair<const char*, float> moves[] { { "scene", 102 },           { "category", 2 },
                                                  { "categoryposition", 40 }, { "randomspace", 1 },
                                                  { "distance", 0.9f },       { "stereoinput", 0 },
                                                  { "modelversion", 1 },      { "scene", 0 } };
    // Every move also changes the tempo by 7 bpm, and each must allocate nothing in both a full
    // and a short block.
    for (const auto& [id, value] : moves)
    {
        set (processor, id, value);
        host.bpm += 7.0;
        EXPECT_EQ (heapCallsOfBlock(), 0) << id;
        EXPECT_EQ (heapCallsOfBlock (64), 0) << id << ", short block";
    }
}

TEST_F (AudioThread, MonoInputAllocatesNothing)
{
    // The layout can only change while unprepared, so resources are released, the input set to
    // mono, and the processor prepared again.
    processor.releaseResources();
    auto layout = processor.getBusesLayout();
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
    ASSERT_TRUE (processor.setBusesLayout (layout));
    processor.prepareToPlay (48000.0, 512);

    // One impulse at sample 10 on the single input channel; the rest of the block stays silent.
    buffer.setSample (0, 10, 0.5f);
    EXPECT_EQ (heapCallsOfBlock(), 0);
    EXPECT_GT (buffer.getMagnitude (1, 0, 512), 0.0f); // the one input is heard on both sides
}

// With the host keeping scene, category and position in step, nothing the audio thread does
// waits: not a render request, a cross-fade, a device, freeze, any effect or a tempo change.
TEST_F (AudioThread, NothingWaitsOrAllocatesAcrossCrossfadesEffectsAndDevices)
{
    // Sets scene, category and position together, with the position being the scene's index in its
    // category list, so navigation has nothing to write back.
    const auto choose = [this] (int scene)
    {
        const auto category = vmr::kScenes[static_cast<std::size_t> (scene)].category;
        const auto& list = vmr::scenesInCategory (category);
        set (processor, "scene", static_cast<float> (scene));
        set (processor, "category", static_cast<float> (category));
        set (processor, "categoryposition",
             static_cast<float> (std::find (list.begin(), list.end(), scene) - list.begin()));
    };
    // All of these are set before any block runs; freeze and predelaysync are each turned on and
    // back off.
    const std::pair<const char*, float> effects[] {
        { "character", 2 },    { "freeze", 1 },     { "tailmod", 100 }, { "lowcut", 300 },     { "highcut", 2000 },
        { "width", 2 },        { "crossfeed", 80 }, { "duck", 12 },     { "predelaysync", 9 }, { "predelay", 120 },
        { "predelaysync", 0 }, { "freeze", 0 },     { "mix", 0.5f },    { "output", -12 },
    };
    for (const auto& [id, value] : effects)
        set (processor, id, value);
    processor.processBlock (buffer, midi); // the first block after preparation writes navigation back

    int crossfadeBlocks = 0;
    for (const auto scene : { 102, 3, 110, 42 }) // a telephone, a bathroom, a guitar stack, a cathedral
    {
        choose (scene);
        // Until this scene's cross-fade has come and gone (or about ten seconds of audio).
        bool faded = false;
        // Stops once a cross-fade has been seen and has ended, or after 1000 blocks: 512000
        // samples, about 10.7 s at 48 kHz.
        for (int block = 0; block < 1000 && ! (faded && ! VeltmoorProcessorProbe::isCrossfading (processor)); ++block)
        {
            // A sine of amplitude 0.1 whose phase carries across blocks through block * 512; the
            // comma operator copies each left sample to the right channel.
            for (int i = 0; i < 512; ++i)
                buffer.setSample (0, i, 0.1f * std::sin (0.01f * static_cast<float> (i + block * 512))),
                    buffer.setSample (1, i, buffer.getSample (0, i));
            host.bpm += 0.5;
            const auto calls = callsDuring ([this] { processor.processBlock (buffer, midi); });
            // ASSERT stops at the first failing block and names the scene and block where it
            // happened.
            ASSERT_EQ (calls.heap, 0) << "scene " << scene << ", block " << block;
            ASSERT_EQ (calls.blocking, 0) << "scene " << scene << ", block " << block;
            if (VeltmoorProcessorProbe::isCrossfading (processor))
            {
                faded = true;
                ++crossfadeBlocks;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (2)); // near real time, so renders land
        }
    }
    EXPECT_GT (crossfadeBlocks, 0); // the cross-fades were among the blocks checked
}
} // namespace
