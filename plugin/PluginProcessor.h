#pragma once

#include "EngineSlots.h"
#include "HeardResponse.h"
#include "InputRouting.h"
#include "Parameters.h"
#include "PreDelay.h"
#include "WetEffects.h"
#include "finishing/DeviceChain.h"
#include "finishing/SpaceRequest.h"
#include "service/IrCache.h"
#include "service/RenderLoop.h"
#include "service/WakeEvent.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <string_view>
#include <unordered_map>
#include <memory>

// The one object the host talks to: the audio processor, and the owner of the background
// thread that renders responses. Everything the running plug-in holds lives here.
class VeltmoorProcessor : public juce::AudioProcessor, private juce::Thread, private vmr::RenderLoop::Host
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
    using AudioProcessor::processBlock; // the double-precision form keeps the framework's behaviour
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

    // The values the texts read besides their own parameter, shared; the editor measures with them.
    veltmoor::LiveValues liveValues() const;

    // The response the parameters describe now, quantised; audio or render thread.
    vmr::SpaceRequest currentRequest() const override;

    // The stereo-input handling in force: 0 each side to its own ear, 1 folded to the
    // centre, 2 two sources on a stage (the legacy engine has no stage and falls back to 0).
    int stereoInputMode() const;

    // Keeps scene, category and position in agreement; once per processed block.
    void followNavigation();

    // "Category: Space" for a scene index, the scene choice item and the program name;
    // empty outside 0..189.
    static juce::String sceneItemName (int sceneIndex);

private:
    // The render thread: sleeps on renderWake, then lets the render loop act.
    void run() override;
    bool shouldStop() const override;
    bool publish (const vmr::CachedIr& entry) override;
    // Stops the render thread; a render under way is let to finish, never killed.
    void stopRenderThread();
    // Empties the cache, renders the current request on this thread and installs it in the
    // active slot, then starts the render thread (the end of every preparation).
    void startRenderService();

    // Raw value of a parameter in its own units (choices as their index); never NaN.
    float parameterValue (const char* id) const;
    // Writes a plain value through the parameter object so that the host records it.
    void setParameterValue (const char* id, float plainValue);
    // Writes a navigation parameter from the audio thread: the parameter and the value the
    // processor reads change at once, without the framework's listener locks, and the host and
    // the parameter tree hear of it from the message thread.
    void writeBack (const char* id, float plainValue);
    // Tells the host and the parameter tree what the audio thread wrote back; on the message
    // thread every 20 ms, and before each save.
    void announceWriteBacks();
    void syncNavigationTo (int sceneIndex);

    // The steps of a block, in the order processBlock takes them.
    bool processInSubBlocks (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    bool judgesMono() const;
    void askForRender();
    void renderOffline (const vmr::SpaceRequest& request);
    void updateLiveValues();
    void setControlTargets();
    float preDelaySamples() const;
    bool usesLegacyEngine() const;
    void pushDry (juce::AudioBuffer<float>& buffer, int n);
    void runDeviceChain (int n);
    veltmoor::WetSettings wetSettings() const;
    void mixAndOutput (juce::AudioBuffer<float>& buffer, int n);
    juce::ValueTree trustedState (const juce::XmlElement& xml) const;

    // Shared with the value texts, which may outlive the processor inside parameter objects.
    std::shared_ptr<std::atomic<int>> liveScene;
    std::shared_ptr<std::atomic<float>> liveSize;
    std::shared_ptr<std::atomic<float>> liveDecay;
    std::shared_ptr<std::atomic<float>> liveTempo;

public:
    juce::AudioProcessorValueTreeState parameters;
    // Window hand-over: which response is heard, and its measurement for an open window.
    veltmoor::HeardResponse heardResponse;

private:
    // Each parameter's raw value by its identifier, looked up without the tree's string compares:
    // the audio thread reads some twenty of them every block.
    std::unordered_map<std::string_view, std::atomic<float>*> rawValues;

    // One flag per navigation parameter the audio thread may write back.
    std::array<std::atomic<bool>, 4> writeBackPending {};
    struct WriteBackTimer : juce::Timer
    {
        explicit WriteBackTimer (VeltmoorProcessor& p) : owner (p) {}
        void timerCallback() override { owner.announceWriteBacks(); }
        VeltmoorProcessor& owner;
    };
    WriteBackTimer writeBackTimer { *this };

private:
    int navScene = -1;
    int navCategory = -1;
    int navPosition = -1;

    juce::Random random;
    bool randomSpaceWasOn = false;

    vmr::WakeEvent renderWake;
    vmr::SpaceRequest wantedRequest;
    std::atomic<bool> renderRequested { false };
    double currentSampleRate = 48000.0;
    int currentBlockSize = 512;

    // The render service: the response cache, the engine slots and the render thread's loop.
    vmr::IrCache cache;
    veltmoor::EngineSlots engineSlots;
    vmr::RenderLoop renderLoop { *this, cache, renderRequested, engineSlots.responsePublished };

    // The audio path around the engines, sized by every preparation.
    juce::AudioBuffer<float> wetBuffer;
    veltmoor::InputRouting inputRouting;
    vmr::DeviceChain deviceChain;
    int currentDevice = -1;
    veltmoor::PreDelay preDelay;
    veltmoor::WetEffects wetEffects;
    juce::dsp::DryWetMixer<float> dryWet;
    juce::SmoothedValue<float> outputGain;

    friend struct VeltmoorProcessorProbe; // tests observe the render wake-up

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeltmoorProcessor)
};
