#include "PluginProcessor.h"

#include "ParameterIds.h"
#include "catalogue/Scenes.h"

#include <cmath>

namespace
{
namespace id = veltmoor::ids;

constexpr float kSilentOutputDb = -100.0f;
constexpr int kStereoInputFolded = 1;

float decibelsToGain (float db) { return db > kSilentOutputDb ? std::pow (10.0f, 0.05f * db) : 0.0f; }
float clampedCutoff (float hz) { return std::clamp (hz, 20.0f, 20000.0f); }
int sceneRow (float value) { return std::clamp (static_cast<int> (value), 0, vmr::kSceneCount - 1); }
} // namespace

void VeltmoorProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    stopRenderThread();
    currentSampleRate = sampleRate;
    currentBlockSize = maximumBlockSize;
    const auto preparedBlock = std::max (maximumBlockSize, 1);
    const juce::dsp::ProcessSpec spec { sampleRate, static_cast<juce::uint32> (preparedBlock), 2 };

    engineSlots.prepare (sampleRate, maximumBlockSize);
    inputRouting.prepare (sampleRate);
    deviceChain.prepare (sampleRate);
    currentDevice = -1;

    // Every ramp starts where the controls stand, so playback begins at the chosen settings.
    wetEffects.prepare (sampleRate, preparedBlock, clampedCutoff (parameterValue (id::lowcut)),
                        clampedCutoff (parameterValue (id::highcut)), parameterValue (id::width));
    dryWet.prepare (spec);
    dryWet.setMixingRule (juce::dsp::DryWetMixingRule::linear);
    dryWet.setWetMixProportion (parameterValue (id::mix));
    dryWet.reset();
    wetBuffer.setSize (2, preparedBlock, false, false, true);
    outputGain.reset (static_cast<int> (std::floor (0.05f * sampleRate)));
    outputGain.setCurrentAndTargetValue (decibelsToGain (parameterValue (id::output)));
    preDelay.prepare (sampleRate, preparedBlock, preDelaySamples());

    // The first block re-derives category and position from the scene.
    navScene = -1;
    startRenderService();
}

void VeltmoorProcessor::releaseResources()
{
    stopRenderThread();
    engineSlots.resetEngines();
    dryWet.reset();
    wetEffects.resetFilters();
    preDelay.reset();
}

void VeltmoorProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    if (processInSubBlocks (buffer, midi))
        return;

    const auto n = buffer.getNumSamples();
    const auto inputs = getTotalNumInputChannels();
    const auto prepared = wetBuffer.getNumSamples() > 0;
    if (prepared)
    {
        veltmoor::InputRouting::sanitiseInput (buffer, inputs, n);
        veltmoor::InputRouting::spreadFirstInput (buffer, inputs, getTotalNumOutputChannels(), n);
        inputRouting.judgeMono (buffer, n, judgesMono());
        inputRouting.fillMonoBlend (engineSlots.monoBlend(), n);
    }
    askForRender();
    updateLiveValues();
    followNavigation();
    // A host that sends audio before preparing gets it back untouched, with the parameters kept
    // in step; nothing is sized yet to process it.
    if (! prepared)
        return;
    engineSlots.takeUpPublished();
    setControlTargets();
    pushDry (buffer, n);
    veltmoor::InputRouting::routeWet (
        buffer, inputs, static_cast<int> (parameterValue (id::stereoinput)) == kStereoInputFolded, wetBuffer, n);
    runDeviceChain (n);
    preDelay.process (wetBuffer.getArrayOfWritePointers(), n);
    engineSlots.runEngineStage (wetBuffer, n);
    heardResponse.heardSlot (engineSlots.activeSlot()); // window hook: a finished cross-fade changes what is heard
    wetEffects.process (wetBuffer, n, wetSettings(), buffer, inputs);
    mixAndOutput (buffer, n);
}

// A block longer than prepared for is processed in pieces that refer to the host's channels.
bool VeltmoorProcessor::processInSubBlocks (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const auto capacity = wetBuffer.getNumSamples();
    const auto n = buffer.getNumSamples();
    if (capacity <= 0 || n <= capacity)
        return false;
    for (int start = 0; start < n; start += capacity)
    {
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                        std::min (capacity, n - start));
        processBlock (piece, midi);
    }
    return true;
}

// Only a stereo input heard as two sources on the current engine needs to know whether its
// two sides really differ.
bool VeltmoorProcessor::judgesMono() const
{
    return getTotalNumInputChannels() >= 2
           && static_cast<int> (parameterValue (id::stereoinput)) == kStereoInputTwoSources
           && static_cast<int> (parameterValue (id::modelversion)) == 0;
}

void VeltmoorProcessor::askForRender()
{
    const auto request = currentRequest();
    if (request == wantedRequest)
        return;
    if (isNonRealtime() && ! isThreadRunning())
    {
        // Offline nothing waits on the clock: the response is rendered and installed right here,
        // so a new space begins at the same sample on every run. A hand-over under way ends first.
        if (engineSlots.isCrossfading() || engineSlots.isAwaitingEngine())
            return;
        wantedRequest = request;
        renderOffline (request);
        return;
    }
    wantedRequest = request;
    requestRender();
}

void VeltmoorProcessor::renderOffline (const vmr::SpaceRequest& request)
{
    auto* entry = cache.findCached (request);
    if (entry == nullptr)
        entry = &cache.buildAndCache (request);
    renderLoop.renderedRequest = request;
    engineSlots.publish (*entry, true, cache, [] { return false; });
    heardResponse.loaded (request, engineSlots.loadingSlot()); // window hook: what the slot now holds
    engineSlots.primeLoadingSlot();
    engineSlots.responsePublished = true;
}

// The values the parameter texts describe, and the host's tempo; only this thread writes them.
void VeltmoorProcessor::updateLiveValues()
{
    liveScene->store (static_cast<int> (parameterValue (id::scene)));
    liveSize->store (parameterValue (id::size));
    liveDecay->store (parameterValue (id::decay));

    if (auto* hostPlayHead = getPlayHead())
        if (const auto position = hostPlayHead->getPosition())
            if (const auto bpm = position->getBpm(); bpm.hasValue() && *bpm > 0.0)
                liveTempo->store (static_cast<float> (*bpm));
}

void VeltmoorProcessor::setControlTargets()
{
    wetEffects.setTargets (clampedCutoff (parameterValue (id::lowcut)), clampedCutoff (parameterValue (id::highcut)),
                           parameterValue (id::width));
    outputGain.setTargetValue (decibelsToGain (parameterValue (id::output)));
    preDelay.setTargetSamples (preDelaySamples());
}

// The pre-delay the controls ask for, free or synced to the host's tempo, in samples.
float VeltmoorProcessor::preDelaySamples() const
{
    const auto ms = veltmoor::PreDelay::milliseconds (static_cast<int> (parameterValue (id::predelaysync)),
                                                      parameterValue (id::predelay), liveTempo->load());
    return static_cast<float> (currentSampleRate) * static_cast<float> (ms * 0.001);
}

// The legacy engine bakes the device into its response and has no character of its own; the
// request reads model version 1 as legacy and anything else as current.
bool VeltmoorProcessor::usesLegacyEngine() const { return static_cast<int> (parameterValue (id::modelversion)) == 1; }

// The mixer ramps the wet proportion itself and keeps the dry input for the mix at the end.
void VeltmoorProcessor::pushDry (juce::AudioBuffer<float>& buffer, int n)
{
    dryWet.setWetMixProportion (parameterValue (id::mix));
    const auto channels = static_cast<std::size_t> (std::min (buffer.getNumChannels(), 2));
    dryWet.pushDrySamples (juce::dsp::AudioBlock<float> (buffer)
                               .getSubsetChannelBlock (0, channels)
                               .getSubBlock (0, static_cast<std::size_t> (n)));
}

// The current engine hears a playback device live; the legacy engine has it baked in.
void VeltmoorProcessor::runDeviceChain (int n)
{
    const auto device =
        usesLegacyEngine() ? 0 : vmr::kScenes[static_cast<std::size_t> (sceneRow (parameterValue (id::scene)))].device;
    if (device != currentDevice)
    {
        currentDevice = device;
        deviceChain.setDevice (device);
    }
    if (deviceChain.device > 0)
        deviceChain.process (wetBuffer.getArrayOfWritePointers(), 2, n);
}

veltmoor::WetSettings VeltmoorProcessor::wetSettings() const
{
    const auto legacy = usesLegacyEngine();
    const auto& row = vmr::kScenes[static_cast<std::size_t> (sceneRow (parameterValue (id::scene)))];
    veltmoor::WetSettings settings;
    settings.characterDrive = legacy ? 0.0 : static_cast<double> (parameterValue (id::character)) * row.characterDrive;
    settings.freeze = parameterValue (id::freeze) > 0.5f;
    settings.tailModPercent = parameterValue (id::tailmod);
    settings.tailModRateHz = parameterValue (id::tailmodrate);
    settings.crossfeedPercent = parameterValue (id::crossfeed);
    settings.duckDb = parameterValue (id::duck);
    settings.duckThresholdDb = parameterValue (id::duckthreshold);
    settings.duckReleaseMs = parameterValue (id::duckrelease);
    return settings;
}

// Wet and dry mixed; the left output takes the left wet channel, every other the right one.
void VeltmoorProcessor::mixAndOutput (juce::AudioBuffer<float>& buffer, int n)
{
    dryWet.mixWetSamples (juce::dsp::AudioBlock<float> (wetBuffer).getSubBlock (0, static_cast<std::size_t> (n)));
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        buffer.copyFrom (ch, 0, wetBuffer, std::min (ch, 1), 0, n);
    if (! outputGain.isSmoothing())
    {
        const auto gain = outputGain.getNextValue();
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            juce::FloatVectorOperations::multiply (buffer.getWritePointer (ch), gain, n);
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        const auto gain = outputGain.getNextValue();
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.getWritePointer (ch)[i] *= gain;
    }
}
