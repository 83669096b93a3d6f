#include "PluginProcessor.h"

// The render thread and its place in the processor's life: started at the end of every
// preparation, stopped at the start of the next, on release and on destruction. What it does
// when it wakes belongs to the render service.

namespace
{
constexpr int kRenderWaitMs = 200;
}

void VeltmoorProcessor::requestRender() { renderService.requestRender(); }

void VeltmoorProcessor::run()
{
    while (! threadShouldExit())
    {
        renderService.waitForWork (kRenderWaitMs);
        if (threadShouldExit())
            return;
        renderService.renderThreadStep();
    }
}

bool VeltmoorProcessor::renderThreadShouldExit() const { return steppedPause == nullptr && threadShouldExit(); }

void VeltmoorProcessor::pause (int milliseconds)
{
    if (steppedPause != nullptr)
        steppedPause (milliseconds);
    else
        juce::Thread::sleep (milliseconds);
}

void VeltmoorProcessor::stopRenderThread()
{
    // Woken at once rather than at the end of its sleep. A render under way sees the request to
    // exit at its next look (a few milliseconds) and is dropped; a thread killed inside one would
    // leave the heap in pieces, so the stop waits for that rather than timing out.
    signalThreadShouldExit();
    renderService.wake();
    stopThread (-1);
    renderService.setRenderThreadRunning (false);
}

void VeltmoorProcessor::startRenderService()
{
    renderService.prepare (currentSampleRate, currentBlockSize);
    // Started whatever the host says of real time now: it may say otherwise at any block, and
    // offline blocks ask the thread to keep still.
    renderService.setRenderThreadRunning (true);
    if (steppedPause == nullptr)
        startThread (juce::Thread::Priority::low);
}
