#include "convolution/PartitionedConvolution.h"
#include "plugin/ProcessorFixture.h"
#include "ScheduleSupport.h"

#include <chrono>
#include <cstring>
#include <thread>

// The render thread inside a real processor: what a host sees of it, and that closing never
// waits on, races with or kills a render.

namespace
{
using veltmoor::test::set;
using namespace std::chrono_literals;

// Polls until the condition holds, for at most a generous while: a render takes well under a
// second, though many times that under a sanitizer.
template <typename Condition>
bool eventually (Condition condition)
{
    for (int i = 0; i < 12000; ++i)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for (5ms);
    }
    return condition();
}

// A saved state of the concert hall, one response per side: it rings for about 3.5 s.
juce::MemoryBlock concertHallState()
{
    VeltmoorProcessor source;
    set (source, "scene", 35);
    set (source, "stereoinput", 0);
    juce::MemoryBlock state;
    source.getStateInformation (state);
    return state;
}

TEST (RenderThread, PreparationLoadsTheCurrentSpaceBeforeTheFirstBlock)
{
    VeltmoorProcessor processor;
    EXPECT_EQ (processor.getTailLengthSeconds(), 3.0);
    processor.prepareToPlay (44100.0, 256);
    const auto tail = processor.getTailLengthSeconds(); // the bedroom, about 0.7 s
    EXPECT_GT (tail, 0.5);
    EXPECT_LT (tail, 1.0);
    processor.releaseResources();
}

TEST (RenderThread, ASpaceChosenDuringPlaybackIsRenderedAndPublished)
{
    VeltmoorProcessor processor;
    set (processor, "stereoinput", 0);
    processor.prepareToPlay (48000.0, 512);
    const auto bedroom = processor.getTailLengthSeconds();

    set (processor, "scene", 35); // the concert hall rings for about 3.5 s
    veltmoor::test::processBlock (processor);
    EXPECT_TRUE (eventually ([&] { return processor.getTailLengthSeconds() != bedroom; }));
    EXPECT_NEAR (processor.getTailLengthSeconds(), 3.5, 0.2); // less its direct-sound delay
    processor.releaseResources();
}

TEST (RenderThread, ARestoredStateWakesTheThreadWithoutAudio)
{
    const auto state = concertHallState();

    VeltmoorProcessor processor;
    set (processor, "stereoinput", 0);
    processor.prepareToPlay (48000.0, 512);
    processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    EXPECT_TRUE (eventually ([&] { return processor.getTailLengthSeconds() > 3.0; }));
}

// A host that prepares before it restores (an LV2 host opening a project): the restored space is
// rendered and installed before the first block, as a preparation would, with no fade from the
// default.
TEST (RenderThread, AStateRestoredBeforeTheFirstBlockIsHeardFromIt)
{
    const auto state = concertHallState();

    VeltmoorProcessor processor;
    set (processor, "stereoinput", 0);
    processor.prepareToPlay (48000.0, 512);
    processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    EXPECT_GT (processor.getTailLengthSeconds(), 3.0);
    veltmoor::test::processBlock (processor);
    EXPECT_FALSE (VeltmoorProcessorProbe::isCrossfading (processor));
    EXPECT_GT (processor.getTailLengthSeconds(), 3.0);

    // Once audio runs, a restore is handed over as any other change.
    processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    set (processor, "scene", 0);
    processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    veltmoor::test::processBlock (processor);
    EXPECT_GT (processor.getTailLengthSeconds(), 3.0);
    processor.releaseResources();
}

// A host decides per block whether it runs in real time (a freewheeling export, an offline
// bounce), whatever it said when it prepared.
TEST (RenderThread, PreparedOfflineThenPlayedLiveStillHearsNewSpaces)
{
    VeltmoorProcessor processor;
    set (processor, "stereoinput", 0);
    processor.setNonRealtime (true);
    processor.prepareToPlay (48000.0, 512);
    veltmoor::test::processBlock (processor);
    processor.setNonRealtime (false);

    set (processor, "scene", 35);
    veltmoor::test::processBlock (processor);
    EXPECT_TRUE (eventually ([&] { return processor.getTailLengthSeconds() > 3.0; }));
    processor.releaseResources();
}

// An offline block carries the space its parameters describe from its first sample of hand-over
// on, and the same run gives the same bits, though the processor was prepared for real time.
TEST (RenderThread, AnOfflineRunRendersBeforeItsBlockAndRepeatsToTheBit)
{
    const auto exportOnce = []
    {
        VeltmoorProcessor processor;
        set (processor, "stereoinput", 0);
        processor.prepareToPlay (48000.0, 512);
        processor.setNonRealtime (true);
        juce::Random noise (7);
        juce::AudioBuffer<float> output (2, 512 * 40);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < output.getNumSamples(); ++i)
                output.setSample (ch, i, noise.nextFloat() - 0.5f);
        juce::MidiBuffer midi;
        for (int block = 0; block < 40; ++block)
        {
            if (block == 4)
                set (processor, "scene", 35);
            juce::AudioBuffer<float> piece (output.getArrayOfWritePointers(), 2, block * 512, 512);
            processor.processBlock (piece, midi);
            if (block == 4)
            {
                EXPECT_GT (processor.getTailLengthSeconds(), 3.0); // rendered before the block
            }
        }
        processor.releaseResources();
        return output;
    };
    const auto first = exportOnce();
    const auto second = exportOnce();
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (first.getReadPointer (ch), second.getReadPointer (ch),
                                sizeof (float) * static_cast<std::size_t> (first.getNumSamples())),
                   0);
}

// Closing while the thread sleeps, while it prerenders and while it renders a long request: the
// processor goes away cleanly every time, however the timing falls.
TEST (RenderThread, ClosesCleanlyWhetherIdleOrRendering)
{
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        auto processor = std::make_unique<VeltmoorProcessor>();
        processor->prepareToPlay (24000.0, 512);
        if (round == 1)
            std::this_thread::sleep_for (250ms); // idle: the neighbour walk has begun
        if (round == 2)
        {
            set (*processor, "scene", 42);
            veltmoor::test::processBlock (*processor);
            std::this_thread::sleep_for (20ms); // inside the cathedral's render
        }
        processor.reset();
    }
}

// A render that would run on for ever unless called off, standing in for a long one at a high
// rate: every way of stopping the thread calls it off instead of waiting for it to end (it gives up
// by itself after a minute, which fails the test), and nothing of it is cached.
TEST (RenderThread, StoppingCallsOffARenderUnderWay)
{
    enum class Stop
    {
        release,
        prepare,
        close
    };
    for (const auto stop : { Stop::release, Stop::prepare, Stop::close })
    {
        SCOPED_TRACE (static_cast<int> (stop));
        veltmoor::test::EndlessRender endless;
        auto processor = std::make_unique<VeltmoorProcessor> (VeltmoorProcessor::SteppedRendering {
            [] { return std::make_unique<vmr::PartitionedConvolution>(); }, endless.renderer(), nullptr });
        set (*processor, "stereoinput", 0);
        processor->prepareToPlay (48000.0, 512);
        set (*processor, "scene", veltmoor::test::EndlessRender::kScene);
        veltmoor::test::processBlock (*processor);
        ASSERT_TRUE (eventually ([&] { return endless.started.load(); }));

        if (stop == Stop::release)
            processor->releaseResources();
        if (stop == Stop::prepare)
            processor->prepareToPlay (48000.0, 512);
        if (stop == Stop::close)
            processor.reset();
        EXPECT_TRUE (endless.calledOff);
        EXPECT_FALSE (endless.gaveUp);
        if (stop == Stop::release)
        {
            for (const auto& entry : VeltmoorProcessorProbe::responseCache (*processor).entries())
                EXPECT_NE (entry->request.scene, veltmoor::test::EndlessRender::kScene);
        }
    }
}

TEST (RenderThread, ReleaseStopsTheThreadAndAPreparationStartsItAgain)
{
    VeltmoorProcessor processor;
    set (processor, "stereoinput", 0);
    processor.prepareToPlay (48000.0, 512);
    processor.releaseResources();

    // Stopped: a request waits for the next preparation, which renders it itself.
    set (processor, "scene", 35);
    veltmoor::test::processBlock (processor);
    std::this_thread::sleep_for (50ms);
    EXPECT_LT (processor.getTailLengthSeconds(), 1.0);

    processor.prepareToPlay (96000.0, 128);
    EXPECT_NEAR (processor.getTailLengthSeconds(), 3.5, 0.2);
    processor.releaseResources();
}

} // namespace
