#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

// The one object the host talks to: the audio processor, and the owner of the background
// thread that renders responses. Everything the running plug-in holds lives here.
class VeltmoorProcessor : public juce::AudioProcessor, private juce::Thread
{
public:
    // Stereo-input choice "two sources, left and right on a stage", also its default.
    static constexpr int kStereoInputTwoSources = 2;

    VeltmoorProcessor();
    ~VeltmoorProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock; // double precision keeps the framework's behaviour
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Asks the render thread for the current request; callable from any thread.
    void requestRender();

    juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

private:
    void run() override;

    // Shared with the value texts, which may outlive the processor inside parameter objects.
    std::shared_ptr<std::atomic<int>> liveScene;
    std::shared_ptr<std::atomic<float>> liveSize;
    std::shared_ptr<std::atomic<float>> liveDecay;
    std::shared_ptr<std::atomic<float>> liveTempo;

public:
    juce::AudioProcessorValueTreeState parameters;

private:
    juce::WaitableEvent renderWake { false };
    std::atomic<bool> renderRequested { false };
    double currentSampleRate = 48000.0;
    int currentBlockSize = 512;
    std::atomic<double> tailSeconds { 3.0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeltmoorProcessor)
};
