#pragma once

#include "PluginProcessor.h"

#include <gtest/gtest.h>

// Reaches the render wake-up flag, which has no public reader.
struct VeltmoorProcessorProbe
{
    // True when a render was requested since the last call.
    static bool takeRenderRequest (VeltmoorProcessor& processor) { return processor.renderService.takeRenderRequest(); }

    // The largest block processed in one piece.
    static int preparedBlockSize (VeltmoorProcessor& processor) { return processor.wetBuffer.getNumSamples(); }

    static bool isCrossfading (VeltmoorProcessor& processor) { return processor.engineSlots.isCrossfading(); }

    static void setSkipsSilence (VeltmoorProcessor& processor, bool skip)
    {
        processor.engineSlots.setSkipsSilence (skip);
        processor.deviceChain.skipsSilence = skip;
        processor.wetEffects.skipsSilence = skip;
        processor.preDelay.skipsSilence = skip;
    }

    static bool skippedWetEffects (VeltmoorProcessor& processor) { return processor.wetEffects.skippedLastBlock(); }

    // The last block's convolution was skipped for silence.
    static bool skippedConvolution (VeltmoorProcessor& processor) { return processor.engineSlots.skippedLastBlock(); }

    // One wake-up of a render thread that a test steps itself.
    static void renderThreadStep (VeltmoorProcessor& processor) { processor.renderService.renderThreadStep(); }

    // The message thread's 20 ms tick: write-backs announced, the program shown.
    static void tellHost (VeltmoorProcessor& processor) { processor.tellHost(); }

    static const veltmoor::EngineSlots& engineSlots (VeltmoorProcessor& processor) { return processor.engineSlots; }

    // Only while the render thread is stopped.
    static const vmr::IrCache& responseCache (VeltmoorProcessor& processor)
    {
        return processor.renderService.responseCache();
    }

    // The pool the instance's render work runs in, shared with every other instance.
    static std::shared_ptr<vmr::RenderPool> renderPool (VeltmoorProcessor& processor)
    {
        return processor.renderService.renderPool();
    }

    // The request the audio thread last asked for.
    static vmr::SpaceRequest wantedRequest (VeltmoorProcessor& processor)
    {
        return processor.renderService.wantedRequest();
    }
};

namespace juce
{
// The framework's own step of its message loop (what a host's event loop runs): dispatches one
// pending message, or returns false at once when none is waiting.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace veltmoor::test
{
// Runs this thread's message loop for a while, as a host's would between blocks: timers fire
// and posted messages are delivered.
inline void runMessageLoop (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

inline juce::RangedAudioParameter& parameter (VeltmoorProcessor& processor, const char* id)
{
    auto* found = processor.parameters.getParameter (id);
    if (found == nullptr)
        throw std::runtime_error (std::string ("no parameter ") + id);
    return *found;
}

// Sets a plain value the way a host or the editor does.
inline void set (VeltmoorProcessor& processor, const char* id, float plainValue)
{
    auto& p = parameter (processor, id);
    p.setValueNotifyingHost (p.convertTo0to1 (plainValue));
}

// The plain value a host reads from the parameter.
inline float get (VeltmoorProcessor& processor, const char* id)
{
    auto& p = parameter (processor, id);
    return p.convertFrom0to1 (p.getValue());
}

// The text the host shows for a plain value of a parameter.
inline juce::String text (VeltmoorProcessor& processor, const char* id, float plainValue)
{
    auto& p = parameter (processor, id);
    return p.getText (p.convertTo0to1 (plainValue), 1024);
}

// One short block of silence through the processor, as a host would send it.
inline void processBlock (VeltmoorProcessor& processor, int samples = 64)
{
    juce::AudioBuffer<float> buffer (2, samples);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
}

// A processor that has been prepared and has processed one block, as playback would leave it.
struct PreparedProcessor : ::testing::Test
{
    VeltmoorProcessor processor;

    void SetUp() override
    {
        processor.prepareToPlay (48000.0, 512);
        veltmoor::test::processBlock (processor);
    }

    void TearDown() override { processor.releaseResources(); }

    void setAndProcess (const char* id, float plainValue)
    {
        set (processor, id, plainValue);
        veltmoor::test::processBlock (processor);
    }
};

// A host play head that reports a fixed tempo.
struct TempoPlayHead : juce::AudioPlayHead
{
    double bpm = 120.0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        return info;
    }
};

} // namespace veltmoor::test
