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
// being heard is active; a loader (a render step on a pool thread, or an offline block) loads
// the next response into the other, the audio thread runs that one alongside until its engines have
// installed the response, then cross-fades to it over 120 ms with a gain law corrected for how
// alike the two responses are. A slot holds a two-channel response in one engine, or a
// two-source response in three: the centre, the left source and the right source.
//
// The hand-over is one state, published by one atomic; each move belongs to one thread:
//
//   state        the loading slot is             moves on to   moved by
//   idle         free                            loading       the loader (beginLoad)
//   loading      written by the loader           published     the loader (load)
//   published    loaded, not yet heard           awaiting      the audio thread (takeUpPublished)
//                                                loading       the loader: a newer response replaces it unheard
//   awaiting     run beside the active slot,     crossfading   the audio thread, once its engines report it
//                its output unheard              idle          the audio thread, after maxAwaitBlocks (abandoned)
//   crossfading  run and faded in                idle          the audio thread, having made it the active slot
//
// So a slot is only ever loaded while the audio thread does not run it, the active slot changes
// only at the end of a fade, and whatever is published is either heard or replaced. Once a
// hand-over has ended, heard or abandoned, the loader claims the slot not heard the same way
// (idle, loading, idle) to give its engines' memory back.
class EngineSlots
{
public:
    using EngineFactory = std::function<std::unique_ptr<vmr::ConvolutionEngine>()>;
    static constexpr float kCrossfadeSeconds = 0.12f;

    enum class HandOver
    {
        idle,
        loading,
        published,
        awaiting,
        crossfading
    };

    explicit EngineSlots (EngineFactory makeEngine);

    // ---- Preparation, with the render thread stopped and no block in flight ----------------

    // Prepares the six engines, sizes the work buffers for blockSize samples and resets the
    // switching state; forgets every response.
    void prepare (double sampleRate, int blockSize);

    // Whether the engines skip the work on silence (the output is the same bits either way).
    void setSkipsSilence (bool shouldSkip);

    // Clears the engines' convolution history (releaseResources); the responses stay.
    void resetEngines();

    // Loads the entry into the active slot and makes its engines install it, so the first block
    // plays it without a cross-fade.
    void install (const vmr::IrCache::Entry& entry);

    // ---- The loader: a render step, or an offline block while render steps keep still -------

    // Claims the idle slot for loading, or takes back a published response not yet heard; false
    // while the audio thread is taking one up.
    bool beginLoad();

    // After beginLoad: loads the entry into the idle slot, measures its similarity to the
    // response heard and publishes it.
    void load (const vmr::IrCache::Entry& entry);

    // beginLoad and load in one, when the slot can be had.
    bool tryPublish (const vmr::IrCache::Entry& entry);

    // Offline: makes the loading slot install its response now, with a clean history, so that
    // the hand-over starts at the same sample on every run.
    void primeLoadingSlot();

    // The request that is heard once the hand-over under way, if any, has ended.
    vmr::SpaceRequest comingRequest() const;

    // Frees the responses the audio thread has replaced in any engine.
    void releaseRetired();

    // Frees the engines of the slot not heard once no hand-over is under way: only the response
    // heard stays in memory between hand-overs.
    void releaseIdleSlot();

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

    // Length in seconds of the response heard once the hand-over under way has ended; 3 before
    // the first.
    double tailSeconds() const;
    HandOver handOver() const { return state.load(); }
    int activeSlot() const { return active.load(); }
    int loadingSlot() const { return loading.load(); }
    bool crossfadeActive() const { return state.load() == HandOver::crossfading; }
    float publishedSimilarity() const { return similarity.load(); }
    int maxAwaitBlocks() const { return maxAwait; }
    bool isAwaitingEngine() const { return state.load() == HandOver::awaiting; }
    bool isCrossfading() const { return state.load() == HandOver::crossfading; }

    // What a slot was last loaded with; read by the loader, or by anyone while nothing loads.
    const vmr::SpaceRequest& slotRequest (int slot) const { return slots[static_cast<std::size_t> (slot)].request; }
    int slotLength (int slot) const { return slots[static_cast<std::size_t> (slot)].length.load(); }
    // Either slot holds the request's response (and so keeps its cache entry); the loader.
    // A slot whose engines gave their memory back holds none.
    bool holdsResponseFor (const vmr::SpaceRequest& request) const;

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
        std::atomic<int> length { 0 };
        std::atomic<double> tailSeconds { 3.0 };
        // Written only by whoever loads the slot. Holding the entry keeps it in the cache.
        vmr::SpaceRequest request;
        vmr::IrCache::Entry held;
    };

    void loadSlot (int slotIndex, const vmr::IrCache::Entry& entry);
    void unloadEngines (Slot& slot, bool keepCentre);
    void crossfadeInto (juce::AudioBuffer<float>& wetBuffer, int numSamples);
    void primeSlot (int slotIndex);
    // The slot heard once the hand-over under way has ended.
    int comingSlot() const;

    std::array<Slot, 2> slots;
    juce::AudioBuffer<float> centreInput, leftSourceOutput, rightSourceOutput, crossfadeBuffer;
    std::vector<float> monoBlendWeights;
    int blockSize = 0;

    // Owned by the audio thread.
    float crossfadePosition = 1.0f;
    float crossfadeStep = 1.0f;
    float crossfadeSimilarity = 0.0f;
    int awaitBlocks = 0;
    int maxAwait = 4;

    // The hand-over and what it publishes: the loader writes loading and similarity before it
    // publishes; the audio thread writes active before it returns the hand-over to idle.
    std::atomic<HandOver> state { HandOver::idle };
    std::atomic<int> active { 0 };
    std::atomic<int> loading { 1 };
    std::atomic<float> similarity { 0.0f };
};

} // namespace veltmoor
