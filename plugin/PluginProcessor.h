#pragma once

#include "HeardResponse.h"
#include "InputRouting.h"
#include "Parameters.h"
#include "PreDelay.h"
#include "RenderService.h"
#include "WetEffects.h"
#include "finishing/DeviceChain.h"
#include "finishing/SpaceRequest.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <string_view>
#include <unordered_map>
#include <memory>
#include <mutex>

// The one object the host talks to: the audio processor. Everything the running plug-in holds
// lives here, except the response cache and the render threads, which it shares with every
// other instance in the process.
class VeltmoorProcessor : public juce::AudioProcessor, private veltmoor::RenderService::Owner
{
public:
    // Stereo-input choice "two sources, left and right on a stage", also its default.
    static constexpr int kStereoInputTwoSources = 2;

    VeltmoorProcessor();
    ~VeltmoorProcessor() override;

    // For tests: the engines and the renderer to use, in a render pool of this instance's own
    // (or the pool given, shared with other instances under test), and, for tests that step the
    // render work themselves in schedules they choose, how it lets time pass; the pool then has
    // no thread.
    struct SteppedRendering
    {
        veltmoor::EngineSlots::EngineFactory makeEngine;
        vmr::IrCache::Renderer renderer;
        std::function<void (int)> pause;
        std::shared_ptr<vmr::RenderPool> pool = nullptr;
    };
    explicit VeltmoorProcessor (SteppedRendering stepped);

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using AudioProcessor::processBlock; // the double-precision forms keep the framework's behaviour
    using AudioProcessor::processBlockBypassed;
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

    // Asks the render pool for the current request; callable from any thread.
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
    void pause (int milliseconds) override;
    // Stops this instance's render work; a render of its own under way is called off, never
    // killed, and no other instance's render is waited for.
    void stopRenderThread();
    // Renders (or finds in the shared cache) the current request on this thread and installs it
    // in the active slot, then lets the pool run this instance's render work (the end of every
    // preparation).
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
    // Every 20 ms on the message thread: the write-backs, and the program when the scene moved.
    void tellHost();
    int announcedProgram = -1;
    void syncNavigationTo (int sceneIndex);

    // The host's bypass fades between the processed signal and the dry input; while bypassed the
    // wet path runs on silence, so that it drains rather than waits to replay what it held.
    void processWithBypass (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool bypassed);

    // The steps of a block, in the order processAudio takes them.
    void processAudio (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    bool processInSubBlocks (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool bypassed);
    // The first block after a preparation starts playback; false while a restore installs.
    bool startPlayback();
    bool judgesMono() const;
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
    // Where each parameter's value is read, looked up without the tree's string compares: the
    // audio thread reads some twenty of them every block. The tree's raw value, except for the
    // parameters the audio thread writes back, which are read from the parameter itself: the
    // tree's copy learns of a write-back only when it is announced.
    struct ValueSource
    {
        std::atomic<float>* raw = nullptr;
        const juce::RangedAudioParameter* writtenBack = nullptr;
    };
    std::unordered_map<std::string_view, ValueSource> valueSources;

    // One flag per navigation parameter the audio thread may write back.
    std::array<std::atomic<bool>, 4> writeBackPending {};
    // Announces the write-backs every 20 ms on the message thread. A processor destroyed on
    // another thread first waits for an announcement under way and leaves the timer to be
    // stopped and freed on the message thread.
    struct WriteBackTimer : juce::Timer
    {
        explicit WriteBackTimer (VeltmoorProcessor& p) : owner (&p) {}
        void timerCallback() override
        {
            const std::scoped_lock lock (ownerLock);
            if (owner != nullptr)
                owner->tellHost();
        }
        std::mutex ownerLock;
        VeltmoorProcessor* owner;
    };
    std::shared_ptr<WriteBackTimer> writeBackTimer;

private:
    // Between a preparation and the first block a restore installs its space itself, as the
    // preparation did; once audio runs, it is handed over. Moved by the host's thread (released,
    // notStarted, restoring) and by the audio thread (playing).
    enum class Playback
    {
        released,
        notStarted,
        restoring,
        playing
    };
    std::atomic<Playback> playback { Playback::released };

    // A restore starts navigation afresh: the scene decides on the next block.
    std::atomic<bool> navigationRestart { false };
    int navScene = -1;
    int navCategory = -1;
    int navPosition = -1;

    juce::Random random;
    bool randomSpaceWasOn = false;

    double currentSampleRate = 48000.0;
    int currentBlockSize = 512;

    // The render service: the engine slots and this instance's render loop, with the shared pool.
    std::function<void (int)> steppedPause; // set when a test steps the render work
    veltmoor::RenderService renderService;
    veltmoor::EngineSlots& engineSlots = renderService.engineSlots();

    // The audio path around the engines, sized by every preparation.
    juce::AudioBuffer<float> wetBuffer;
    veltmoor::InputRouting inputRouting;
    vmr::DeviceChain deviceChain;
    int currentDevice = -1;
    veltmoor::PreDelay preDelay;
    veltmoor::WetEffects wetEffects;
    juce::dsp::DryWetMixer<float> dryWet;
    juce::SmoothedValue<float> outputGain;
    // The bypass: 0 processed, 1 dry; the dry input kept for the fade, or silence for the wet path.
    juce::AudioBuffer<float> bypassBuffer;
    float bypassAmount = 0.0f;
    float bypassStep = 1.0f;

    friend struct VeltmoorProcessorProbe; // tests observe the render wake-up

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeltmoorProcessor)
};
