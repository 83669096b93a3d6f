#include "PluginProcessor.h"

#include "catalogue/Scenes.h"

namespace
{
constexpr int kStopTimeoutMs = 4000;
}

VeltmoorProcessor::VeltmoorProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      Thread ("Veltmoor render"),
      liveScene (std::make_shared<std::atomic<int>> (0)),
      liveSize (std::make_shared<std::atomic<float>> (1.0f)),
      liveDecay (std::make_shared<std::atomic<float>> (1.0f)),
      liveTempo (std::make_shared<std::atomic<float>> (120.0f)),
      parameters (*this, nullptr, "VELTMOOR", createLayout())
{
}

VeltmoorProcessor::~VeltmoorProcessor()
{
    // Wake a sleeping render thread so that stopping it never waits out its time-out.
    signalThreadShouldExit();
    renderWake.signal();
    stopThread (kStopTimeoutMs);
}

const juce::String VeltmoorProcessor::getName() const { return "Veltmoor"; }

void VeltmoorProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    currentSampleRate = sampleRate;
    currentBlockSize = maximumBlockSize;
}

void VeltmoorProcessor::releaseResources() {}

void VeltmoorProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ignoreUnused (midi);
    // Until the wet path exists the block passes through; a mono input is heard on both sides.
    if (getTotalNumInputChannels() == 1 && buffer.getNumChannels() > 1)
        buffer.copyFrom (1, 0, buffer, 0, 0, buffer.getNumSamples());
}

double VeltmoorProcessor::getTailLengthSeconds() const { return tailSeconds.load(); }

bool VeltmoorProcessor::acceptsMidi() const { return false; }
bool VeltmoorProcessor::producesMidi() const { return false; }
bool VeltmoorProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* VeltmoorProcessor::createEditor() { return new juce::GenericAudioProcessorEditor (*this); }
bool VeltmoorProcessor::hasEditor() const { return true; }

int VeltmoorProcessor::getNumPrograms() { return vmr::kSceneCount; }
int VeltmoorProcessor::getCurrentProgram() { return 0; }
void VeltmoorProcessor::setCurrentProgram (int index) { juce::ignoreUnused (index); }

const juce::String VeltmoorProcessor::getProgramName (int index)
{
    if (index < 0 || index >= vmr::kSceneCount)
        return {};
    const auto& scene = vmr::kScenes[static_cast<std::size_t> (index)];
    return juce::String (vmr::kCategoryNames[static_cast<std::size_t> (scene.category)]) + ": " + scene.name;
}

void VeltmoorProcessor::changeProgramName (int, const juce::String&) {}

void VeltmoorProcessor::getStateInformation (juce::MemoryBlock& destData) { juce::ignoreUnused (destData); }
void VeltmoorProcessor::setStateInformation (const void* data, int sizeInBytes) { juce::ignoreUnused (data, sizeInBytes); }

bool VeltmoorProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo()
           && (input == juce::AudioChannelSet::stereo() || input == juce::AudioChannelSet::mono());
}

void VeltmoorProcessor::requestRender()
{
    renderRequested.store (true);
    renderWake.signal();
}

void VeltmoorProcessor::run() {}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new VeltmoorProcessor(); }
