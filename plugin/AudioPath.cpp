#include "PluginProcessor.h"

#include "ParameterIds.h"

void VeltmoorProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    stopRenderThread();
    currentSampleRate = sampleRate;
    currentBlockSize = maximumBlockSize;
    engineSlots.prepare (sampleRate, maximumBlockSize);
    // The first block re-derives category and position from the scene.
    navScene = -1;
    startRenderService();
}

void VeltmoorProcessor::releaseResources()
{
    stopRenderThread();
    engineSlots.resetEngines();
}

void VeltmoorProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ignoreUnused (midi);
    juce::ScopedNoDenormals noDenormals;

    const auto request = currentRequest();
    if (! (request == wantedRequest))
    {
        wantedRequest = request;
        requestRender();
    }
    updateLiveValues();
    followNavigation();

    // Until the wet path exists the block passes through; a mono input is heard on both sides.
    if (getTotalNumInputChannels() == 1 && buffer.getNumChannels() > 1)
        buffer.copyFrom (1, 0, buffer, 0, 0, buffer.getNumSamples());
}

// The values the parameter texts describe; only this thread writes them.
void VeltmoorProcessor::updateLiveValues()
{
    liveScene->store (static_cast<int> (parameterValue (veltmoor::ids::scene)));
    liveSize->store (parameterValue (veltmoor::ids::size));
    liveDecay->store (parameterValue (veltmoor::ids::decay));

    if (auto* hostPlayHead = getPlayHead())
        if (const auto position = hostPlayHead->getPosition())
            if (const auto bpm = position->getBpm(); bpm.hasValue() && *bpm > 0.0)
                liveTempo->store (static_cast<float> (*bpm));
}
