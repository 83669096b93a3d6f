/*
 * Checks how the processor presents itself to a host: its name, its MIDI flags, its editor and
 * tail, its program count and its single stereo input and output bus. It also checks which bus
 * layouts it accepts and what its program names are. The rest covers misuse a host may cause:
 * processing before preparation, destruction without preparation, a block size of zero, and
 * destruction on another thread while the message thread is still delivering parameter
 * notifications. Each test builds its own processor, and some use the probe and helpers from the
 * fixture header.
 */
#include "ProcessorFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
TEST (ProcessorShell, ReportsItselfToTheHost)
{
    VeltmoorProcessor processor;
    EXPECT_EQ (processor.getName(), "Veltmoor");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getTailLengthSeconds(), 3.0);
    // 190 programs means valid indices run from 0 to 189, which is why ProgramsNameTheSpaces
    // expects an empty name at 190.
    EXPECT_EQ (processor.getNumPrograms(), 190);

    // ASSERT rather than EXPECT, because getBus returns nullptr for a missing index and the next
    // lines dereference it.
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
}

TEST (ProcessorShell, AcceptsStereoOutputWithStereoOrMonoInput)
{
    VeltmoorProcessor processor;
    using Set = juce::AudioChannelSet;
    // Builds a layout with one input and one output bus: stereo or mono into stereo passes, while
    // a mono output or a 5.1 input fails.
    const auto layout = [] (Set in, Set out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };
    EXPECT_TRUE (processor.checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    EXPECT_TRUE (processor.checkBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layout (Set::stereo(), Set::mono())));
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layout (Set::create5point1(), Set::stereo())));
}

TEST (ProcessorShell, ProgramsNameTheSpaces)
{
    VeltmoorProcessor processor;
    EXPECT_EQ (processor.getProgramName (5), "Rooms: Hallway");
    EXPECT_EQ (processor.getProgramName (102), "Through a speaker: Telephone earpiece");
    // One past the last program and one before the first both give an empty name.
    EXPECT_EQ (processor.getProgramName (190), "");
    EXPECT_EQ (processor.getProgramName (-1), "");
}

// Hosts should prepare first; one that does not gets its audio back and no crash.
TEST (ProcessorShell, AudioBeforePreparationPassesUntouched)
{
    VeltmoorProcessor processor;
    juce::AudioBuffer<float> buffer (2, 300);
    // A sine on one channel and a constant on the other make the channels differ, so a copy or
    // swap between them would show; the comma keeps both writes in the loop body.
    for (int i = 0; i < 300; ++i)
        buffer.setSample (0, i, std::sin (0.1f * static_cast<float> (i))), buffer.setSample (1, i, 0.5f);
    const juce::AudioBuffer<float> original (buffer);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    // Exact float equality: the block must come back bit for bit, and ASSERT stops at the first
    // mismatch.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 300; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), original.getSample (ch, i));
}

TEST (ProcessorShell, DestroysPromptlyWithoutEverBeingPrepared)
{
    const auto start = std::chrono::steady_clock::now();
    {
        // Created through the plug-in entry point as a host would, so the result is an
        // AudioProcessor and needs a cast.
        std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
        auto* veltmoor = dynamic_cast<VeltmoorProcessor*> (processor.get());
        ASSERT_NE (veltmoor, nullptr);
        // The render is requested on a processor that was never prepared, and leaving the scope
        // destroys it with the request outstanding.
        veltmoor->requestRender();
    }
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (2));
}

// A host that says nothing of its block size: prepared for blocks of a usual size, not for one
// sample.
TEST (ProcessorShell, ABlockSizeOfZeroIsTakenAsUnknown)
{
    VeltmoorProcessor processor;
    processor.prepareToPlay (48000.0, 0);
    // The probe reads the block size the processor actually prepared for.
    EXPECT_GE (VeltmoorProcessorProbe::preparedBlockSize (processor), 512);
    veltmoor::test::processBlock (processor, 512);
    processor.releaseResources();
}

// A host may destroy the processor on another thread while the message thread is telling the
// host about the navigation the audio thread wrote back: the announcement finishes first.
TEST (ProcessorShell, DestroyedOffTheMessageThreadWhileAnnouncingWriteBacks)
{
    struct SlowHost : juce::AudioProcessorListener
    {
        std::atomic<bool> announcing { false }, destroyed { false }, destroyedMeanwhile { false };
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override
        {
            // Only the first notification stalls, because exchange hands every later caller true
            // and they return at once.
            if (announcing.exchange (true))
                return;
            // Waits up to 100 times 2 ms for the host thread to report destruction; if it arrives
            // in that time, destroyedMeanwhile becomes true.
            for (int i = 0; i < 100 && ! destroyed; ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            destroyedMeanwhile = destroyed.load();
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    } host;

    auto processor = std::make_unique<VeltmoorProcessor>();
    veltmoor::test::set (*processor, "scene", 102);
    static_cast<juce::AudioProcessor&> (*processor).addListener (&host);
    // With scene 102 set, this block's write-back of category and position is what later reaches
    // the listener.
    veltmoor::test::processBlock (*processor); // navigation writes category and position back

    std::thread hostThread (
        [&]
        {
            // Destroys only once the listener is inside its callback, so the destruction races the
            // announcement.
            while (! host.announcing)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            processor.reset();
            host.destroyed = true;
        });
    // Pumps the message loop in 5 ms slices, about one second at most, which is where the
    // announcement is delivered.
    for (int i = 0; i < 200 && ! host.destroyed; ++i)
        veltmoor::test::runMessageLoop (5);
    hostThread.join();
    EXPECT_FALSE (host.destroyedMeanwhile);
}

} // namespace
