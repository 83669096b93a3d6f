#pragma once

#include "convolution/ConvolutionEngine.h"
#include "service/IrCache.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace veltmoor
{
// The two engine slots the wet signal is convolved in, and the hand-over between them. The slot
// being heard is active; the render thread loads the next response into the other (publish),
// the audio thread runs that one alongside until its engines have installed the response, then
// cross-fades to it over 120 ms with a gain law corrected for how alike the two responses are.
// A slot holds a two-channel response in one engine, or a two-source response in three: the
// centre, the left source and the right source.
class EngineSlots
{
public:
    using EngineFactory = std::function<std::unique_ptr<vmr::ConvolutionEngine>()>;
    static constexpr float kCrossfadeSeconds = 0.12f;

    explicit EngineSlots (EngineFactory makeEngine);

    // ---- Preparation, with the render thread stopped and no block in flight ----------------

    // Prepares the six engines, sizes the work buffers for blockSize samples and resets the
    // switching state; forgets what was published.
    void prepare (double sampleRate, int blockSize);

    // Whether the engines skip the work on silence (the output is the same bits either way).
    void setSkipsSilence (bool shouldSkip);

    // Clears the engines' convolution history (releaseResources); the responses stay.
    void resetEngines();

    // Makes the active slot install the response just published, so the first block plays it.
    void primeActiveEngine();

    // Offline: makes the loading slot install its response now, with a clean history, so that
    // the hand-over starts at the same sample on every run.
    void primeLoadingSlot();

    // ---- Render thread (or preparation with crossfade false) -------------------------------

    // Loads the entry into the idle slot (crossfade) or the active one (preparation), after
    // waiting at most a second for a running cross-fade to end. Measures its similarity to the
    // response published before, looked up (and touched) in cache. False only when shouldStop
    // turned true while waiting.
    bool publish (const vmr::CachedIr& entry, bool crossfade, vmr::IrCache& cache,
                  const std::function<bool()>& shouldStop);

    // Frees the responses the audio thread has replaced in any engine.
    void releaseRetired();

    // Set by the render thread after a publish, taken by the audio thread.
    std::atomic<bool> responsePublished { false };

    // ---- Audio thread -----------------------------------------------------------------------

    // Early in the block: takes up a published response and starts waiting for its engines.
    void takeUpPublished();

    // Replaces the first two channels of wetBuffer by the wet signal of the active slot, or of
    // both slots while waiting or cross-fading.
    void runEngineStage (juce::AudioBuffer<float>& wetBuffer, int numSamples);

    // The per-sample weight of a centred single source (1) against two sources (0) in the
    // two-source mix; the block processing fills it, one element per sample.
    float* monoBlend() { return monoBlendWeights.data(); }

    // The slot's engines all report a response of length samples.
    bool engineReady (int slot, int length) const;

    // The last block's engines all skipped their work for silence (only the active slot ran).
    bool skippedLastBlock() const;

    // Replaces the first two channels of buffer by the slot's wet output.
    void runEngine (int slot, juce::AudioBuffer<float>& buffer, int numSamples);

    // ---- Any thread --------------------------------------------------------------------------

    // Length of the last published response in seconds; 3 before the first.
    double tailSeconds() const { return publishedTailSeconds.load(); }
    int activeSlot() const { return active.load(); }
    int loadingSlot() const { return loading.load(); }
    bool crossfadeActive() const { return crossfadeRunning.load(); }
    float publishedSimilarity() const { return similarity.load(); }

    // Audio thread only, for observers of the switching.
    bool isAwaitingEngine() const { return awaitingEngine; }
    bool isCrossfading() const { return crossfading; }
    int maxAwaitBlocks() const { return maxAwait; }

    // The gains of the outgoing and incoming slot at a cross-fade position p (0..1) for a
    // similarity s: cos and sin of a quarter turn, scaled so that the power stays constant for
    // signals correlated as the responses are.
    static std::pair<float, float> crossfadeGains (float p, float s);

private:
    struct Slot
    {
        std::unique_ptr<vmr::ConvolutionEngine> centre, leftSource, rightSource;
        std::atomic<bool> isTwoSource { false };
        std::atomic<float> sourceGain { 1.0f };
    };

    void crossfadeInto (juce::AudioBuffer<float>& wetBuffer, int numSamples);
    void primeSlot (int slotIndex);

    std::array<Slot, 2> slots;
    juce::AudioBuffer<float> centreInput, leftSourceInput, rightSourceInput, crossfadeBuffer;
    std::vector<float> monoBlendWeights;
    int blockSize = 0;

    // Switching state, owned by the audio thread.
    bool crossfading = false;
    bool awaitingEngine = false;
    float crossfadePosition = 1.0f;
    float crossfadeStep = 1.0f;
    float crossfadeSimilarity = 0.0f;
    int awaitBlocks = 0;
    int maxAwait = 4;

    // Hand-over between the render and the audio thread.
    std::atomic<int> active { 0 };
    std::atomic<int> loading { 1 };
    std::atomic<int> publishedLength { 0 };
    std::atomic<float> similarity { 0.0f };
    std::atomic<bool> crossfadeRunning { false };
    std::atomic<double> publishedTailSeconds { 3.0 };

    // What was published last; render thread and preparation only.
    vmr::SpaceRequest publishedRequest;
    bool hasPublished = false;
};

} // namespace veltmoor
