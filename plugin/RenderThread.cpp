#include "PluginProcessor.h"

// The render work and its place in the processor's life: joined to the process's render pool at
// the end of every preparation, taken out at the start of the next, on release and on
// destruction. What a render step does belongs to the render service.

void VeltmoorProcessor::requestRender() { renderService.requestRender(); }

void VeltmoorProcessor::pause (int milliseconds)
{
    if (steppedPause != nullptr)
        steppedPause (milliseconds);
    else
        juce::Thread::sleep (milliseconds);
}

void VeltmoorProcessor::stopRenderThread()
{
    // A render under way sees the stop at its next look (a few milliseconds) and is dropped; a
    // thread killed inside one would leave the heap in pieces, so the stop waits for that.
    renderService.stopRendering();
}

void VeltmoorProcessor::startRenderService()
{
    renderService.prepare (currentSampleRate, currentBlockSize);
    // Started whatever the host says of real time now: it may say otherwise at any block, and
    // offline blocks ask the render steps to keep still.
    renderService.startRendering();
}
