#include "PluginProcessor.h"

#include "ParameterIds.h"
#include "catalogue/Scenes.h"

#include <cmath>

namespace
{
namespace id = veltmoor::ids;

constexpr float kSilentOutputDb = -100.0f;
constexpr int kStereoInputFolded = 1;
// A host that gives no block size (0) is prepared for blocks of this size; longer ones are split.
constexpr int kBlockSizeWhenUnknown = 4096;
constexpr double kBypassFadeSeconds = 0.01;

float decibelsToGain (float db) { return db > kSilentOutputDb ? std::pow (10.0f, 0.05f * db) : 0.0f; }
float clampedCutoff (float hz) { return std::clamp (hz, 20.0f, 20000.0f); }
int sceneRow (float value) { return std::clamp (static_cast<int> (value), 0, vmr::kSceneCount - 1); }
} // namespace

void VeltmoorProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    stopRenderThread();
    currentSampleRate = sampleRate;
    const auto preparedBlock = maximumBlockSize > 0 ? maximumBlockSize : kBlockSizeWhenUnknown;
    currentBlockSize = preparedBlock;
    const juce::dsp::ProcessSpec spec { sampleRate, static_cast<juce::uint32> (preparedBlock), 2 };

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
    bypassBuffer.setSize (2, preparedBlock, false, false, true);
    bypassAmount = 0.0f;
    bypassStep = static_cast<float> (1.0 / std::max (kBypassFadeSeconds * sampleRate, 1.0));
    outputGain.reset (static_cast<int> (std::floor (0.05f * sampleRate)));
    outputGain.setCurrentAndTargetValue (decibelsToGain (parameterValue (id::output)));
    preDelay.prepare (sampleRate, preparedBlock, preDelaySamples());

    // The first block re-derives category and position from the scene.
    navScene = -1;
    startRenderService();
    playback = Playback::notStarted;
}

void VeltmoorProcessor::releaseResources()
{
    playback = Playback::released;
    stopRenderThread();
    engineSlots.resetEngines();
    dryWet.reset();
    wetEffects.resetFilters();
    preDelay.reset();
}

void VeltmoorProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processWithBypass (buffer, midi, false);
}

void VeltmoorProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processWithBypass (buffer, midi, true);
}

void VeltmoorProcessor::processWithBypass (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool bypassed)
{
    juce::ScopedNoDenormals noDenormals;
    if (processInSubBlocks (buffer, midi, bypassed))
        return;
    const auto target = bypassed ? 1.0f : 0.0f;
    if (bypassBuffer.getNumSamples() == 0 || (bypassAmount == target && ! bypassed))
    {
        processAudio (buffer, midi);
        return;
    }

    // The dry input as the processing starts from it: clean, a mono input on both sides.
    const auto n = buffer.getNumSamples();
    const auto inputs = getTotalNumInputChannels();
    veltmoor::InputRouting::sanitiseInput (buffer, inputs, n);
    veltmoor::InputRouting::spreadFirstInput (buffer, inputs, getTotalNumOutputChannels(), n);
    const auto channels = std::min (buffer.getNumChannels(), bypassBuffer.getNumChannels());
    if (bypassAmount == target)
    {
        juce::AudioBuffer<float> silence (bypassBuffer.getArrayOfWritePointers(), bypassBuffer.getNumChannels(), n);
        silence.clear();
        processAudio (silence, midi);
        return;
    }
    for (int ch = 0; ch < channels; ++ch)
        bypassBuffer.copyFrom (ch, 0, buffer, ch, 0, n);
    processAudio (buffer, midi);
    for (int i = 0; i < n; ++i)
    {
        bypassAmount =
            bypassed ? std::min (bypassAmount + bypassStep, 1.0f) : std::max (bypassAmount - bypassStep, 0.0f);
        for (int ch = 0; ch < channels; ++ch)
        {
            auto* out = buffer.getWritePointer (ch);
            out[i] = out[i] * (1.0f - bypassAmount) + bypassBuffer.getSample (ch, i) * bypassAmount;
        }
    }
}

void VeltmoorProcessor::processAudio (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ignoreUnused (midi);
    const auto n = buffer.getNumSamples();
    const auto inputs = getTotalNumInputChannels();
    const auto prepared = wetBuffer.getNumSamples() > 0;
    // Before anything touches the engine slots, which a restore may be installing into.
    if (prepared && ! startPlayback())
        return; // the block passes dry
    if (prepared)
    {
        veltmoor::InputRouting::sanitiseInput (buffer, inputs, n);
        veltmoor::InputRouting::spreadFirstInput (buffer, inputs, getTotalNumOutputChannels(), n);
        inputRouting.judgeMono (buffer, n, judgesMono());
        inputRouting.fillMonoBlend (engineSlots.monoBlend(), n);
    }
    updateLiveValues();
    followNavigation();
    // A host that sends audio before preparing gets it back untouched, with the parameters kept
    // in step; nothing is sized yet to process it.
    if (! prepared)
        return;
    // The request includes this block's navigation; whether the host runs in real time is its
    // word for this block.
    renderService.beginBlock (isNonRealtime());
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

bool VeltmoorProcessor::startPlayback()
{
    if (playback.load() == Playback::playing)
        return true;
    auto expected = Playback::notStarted;
    return playback.compare_exchange_strong (expected, Playback::playing) || expected == Playback::released;
}

// A block longer than prepared for is processed in pieces that refer to the host's channels.
bool VeltmoorProcessor::processInSubBlocks (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool bypassed)
{
    const auto capacity = wetBuffer.getNumSamples();
    const auto n = buffer.getNumSamples();
    if (capacity <= 0 || n <= capacity)
        return false;
    for (int start = 0; start < n; start += capacity)
    {
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                        std::min (capacity, n - start));
        processWithBypass (piece, midi, bypassed);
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
