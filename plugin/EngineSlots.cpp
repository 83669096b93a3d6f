/*
 * Keeps two slots of convolution engines and moves the heard sound from one to the other without
 * locks. The loader claims the slot not heard through compare-exchange on the shared state, loads
 * it and publishes it. In each block the audio thread takes the published slot up and runs it
 * beside the active one until its engines report the response installed. It then fades across and
 * swaps the active index. Offline, priming passes silent blocks so the engines install at once.
 */
#include "EngineSlots.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace veltmoor
{
namespace
{
    constexpr int kPrimingAttempts = 2000; // × 1 ms for the first response to be installed
    constexpr auto kPrimingWait = std::chrono::milliseconds (1);
    // The first eight silent blocks are passed back to back; sleeping starts only after them.
    constexpr int kPrimingBlocksBeforeWaiting = 8;
    // A quarter turn in radians, the fade angle at position 1.
    constexpr float kQuarterTurn = 1.5707964f;

    // A slot's engines in the order they are loaded and run: centre, then the two sources.
    template <typename Function>
    void forEachEngine (auto& slot, bool twoSource, Function&& function)
    {
        // With twoSource false only the centre engine runs; the source engines are left as they
        // are.
        function (*slot.centre);
        if (twoSource)
        {
            function (*slot.leftSource);
            function (*slot.rightSource);
        }
    }
} // namespace

EngineSlots::EngineSlots (EngineFactory makeEngine)
{
    for (auto& slot : slots)
    {
        slot.centre = makeEngine();
        slot.leftSource = makeEngine();
        slot.rightSource = makeEngine();
        // A slot's engines share one clock.
        slot.leftSource->setPlaceBesideOthers (1);
        slot.rightSource->setPlaceBesideOthers (2);
    }
}

void EngineSlots::prepare (double sampleRate, int maximumBlockSize)
{
    // Kept at least 1 so the buffers have a size and maxAwait never divides by zero.
    blockSize = std::max (maximumBlockSize, 1);
    for (auto& slot : slots)
        forEachEngine (slot, true, [&] (vmr::ConvolutionEngine& engine) { engine.prepare (sampleRate, blockSize); });

    // Each work buffer is stereo and sized to the block; JUCE reuses its memory where it can and
    // does not clear it.
    for (auto* buffer : { &centreInput, &leftSourceOutput, &rightSourceOutput, &crossfadeBuffer })
        buffer->setSize (2, blockSize, false, false, true);
    // One weight per sample, zero until the block processing fills it.
    monoBlendWeights.assign (static_cast<std::size_t> (blockSize), 0.0f);

    // Every response is forgotten: all engines are unloaded and each field goes back to its value
    // from before any load, with 3 s of tail.
    for (auto& slot : slots)
    {
        unloadEngines (slot, false);
        slot.isTwoSource = false;
        slot.sourceGain = 1.0f;
        slot.length = 0;
        slot.tailSeconds = 3.0;
        slot.request = {};
        slot.held.reset();
    }
    state = HandOver::idle;
    active = 0;
    // Slot 0 is heard first, and slot 1 is the one loaded.
    loading = 1;
    // A position of 1 means no fade is under way.
    crossfadePosition = 1.0f;
    awaitBlocks = 0;
    crossfadeSimilarity = 0.0f;
    similarity = 0.0f;
    // The per-sample advance of the fade; at 48000 Hz the fade takes 0.12 × 48000 = 5760 samples,
    // a step of about 0.000174.
    crossfadeStep = static_cast<float> (1.0 / std::max (static_cast<double> (kCrossfadeSeconds) * sampleRate, 1.0));
    // Two seconds of blocks, rounded up, and never fewer than 4; at 48000 Hz with 512-sample
    // blocks this is ceil (187.5) = 188.
    maxAwait = std::max (4, static_cast<int> (std::ceil (2.0 * sampleRate / static_cast<double> (blockSize))));
}

void EngineSlots::setSkipsSilence (bool shouldSkip)
{
    for (auto& slot : slots)
        forEachEngine (slot, true, [&] (vmr::ConvolutionEngine& engine) { engine.setSkipsSilence (shouldSkip); });
}

void EngineSlots::resetEngines()
{
    for (auto& slot : slots)
        forEachEngine (slot, true, [] (vmr::ConvolutionEngine& engine) { engine.reset(); });
}

void EngineSlots::install (const vmr::IrCache::Entry& entry)
{
    // Goes straight into the active slot without touching the hand-over state, so it needs no
    // block in flight.
    loadSlot (active.load(), entry);
    primeSlot (active.load());
}

bool EngineSlots::beginLoad()
{
    auto expected = HandOver::idle;
    // Only idle or published can be claimed; loading, awaiting and crossfading leave the state as
    // it is and return false.
    if (state.compare_exchange_strong (expected, HandOver::loading))
        return true;
    expected = HandOver::published;
    return state.compare_exchange_strong (expected, HandOver::loading);
}

void EngineSlots::load (const vmr::IrCache::Entry& entry)
{
    jassert (state.load() == HandOver::loading);
    const auto heard = active.load();
    // The slot not heard, so the audio thread, which runs only the active slot in this state,
    // never touches it.
    const auto slotIndex = 1 - heard;
    loadSlot (slotIndex, entry);

    const auto& previous = slots[static_cast<std::size_t> (heard)].held;
    // The similarity is measured against the response heard; with none it is 0, which gives the
    // plain cos and sin fade.
    similarity = previous != nullptr ? vmr::similarityOf (previous->response, entry->response) : 0.0f;
    // loading is written before the state says published, so the audio thread that sees published
    // also sees the right slot.
    loading = slotIndex;
    state = HandOver::published;
}

bool EngineSlots::tryPublish (const vmr::IrCache::Entry& entry)
{
    if (! beginLoad())
        return false;
    load (entry);
    return true;
}

void EngineSlots::loadSlot (int slotIndex, const vmr::IrCache::Entry& entry)
{
    const auto& response = entry->response;
    const auto length = response.length();
    auto& slot = slots[static_cast<std::size_t> (slotIndex)];
    // Six channels mean three stereo engines; any other count is run by the centre engine alone.
    const auto twoSource = response.numChannels() == 6;
    slot.isTwoSource = twoSource;
    slot.sourceGain = entry->sourceGain;
    if (! twoSource)
        unloadEngines (slot, true); // the source engines of a two-source response it held

    // Each engine takes a channel pair; a one-channel response feeds both of its inputs.
    int first = 0;
    forEachEngine (slot, twoSource,
                   [&] (vmr::ConvolutionEngine& engine)
                   {
                       const auto last = static_cast<std::size_t> (response.numChannels() - 1);
                       // Channel indices are clamped to the last channel; one channel feeds 0 and
                       // 0, two feed 0 and 1, and six give the centre 0/1, the left source 2/3 and
                       // the right source 4/5.
                       const auto left = std::min (static_cast<std::size_t> (first), last);
                       const auto right = std::min (static_cast<std::size_t> (first + 1), last);
                       engine.load (response.channels[left].data(), response.channels[right].data(), length,
                                    entry->request.sampleRate);
                       first += 2;
                   });
    slot.length = length;
    // For example 96000 samples at 48000 Hz give 2 s; the max keeps a zero rate from dividing by
    // zero.
    slot.tailSeconds = static_cast<double> (length) / std::max (entry->request.sampleRate, 1.0);
    slot.request = entry->request;
    slot.held = entry;
}

int EngineSlots::comingSlot() const
{
    switch (state.load())
    {
    case HandOver::published:
    case HandOver::awaiting:
    case HandOver::crossfading:
        // Once a response is published, awaited or fading in, the loading slot is the one that
        // will be heard.
        return loading.load();
    case HandOver::idle:
    case HandOver::loading:
        break;
    }
    return active.load();
}

bool EngineSlots::holdsResponseFor (const vmr::SpaceRequest& request) const
{
    return std::any_of (slots.begin(), slots.end(),
                        [&] (const Slot& slot) { return slot.held != nullptr && slot.request == request; });
}

vmr::SpaceRequest EngineSlots::comingRequest() const { return slots[static_cast<std::size_t> (comingSlot())].request; }

double EngineSlots::tailSeconds() const { return slots[static_cast<std::size_t> (comingSlot())].tailSeconds.load(); }

void EngineSlots::releaseRetired()
{
    for (auto& slot : slots)
        forEachEngine (slot, true, [] (vmr::ConvolutionEngine& engine) { engine.releaseRetired(); });
}

void EngineSlots::releaseIdleSlot()
{
    // An empty idle slot has nothing to free.
    if (slots[static_cast<std::size_t> (1 - active.load())].held == nullptr)
        return;
    auto expected = HandOver::idle;
    // The slot is taken through loading so that neither beginLoad nor the audio thread can use it
    // while its engines are unloaded.
    if (! state.compare_exchange_strong (expected, HandOver::loading))
        return;
    unloadEngines (slots[static_cast<std::size_t> (1 - active.load())], false);
    state = HandOver::idle;
}

// With keepCentre the centre, the held entry and the length stay, because the caller is about to
// load the centre again.
void EngineSlots::unloadEngines (Slot& slot, bool keepCentre)
{
    if (! keepCentre)
    {
        slot.centre->unload();
        slot.held.reset();
        slot.length = 0;
    }
    slot.leftSource->unload();
    slot.rightSource->unload();
}

void EngineSlots::primeLoadingSlot() { primeSlot (loading.load()); }

void EngineSlots::primeSlot (int slotIndex)
{
    auto& slot = slots[static_cast<std::size_t> (slotIndex)];
    const auto length = slot.length.load();
    // Nothing is loaded, so there is nothing to wait for.
    if (length <= 0)
        return;
    const auto twoSource = slot.isTwoSource.load();

    // Blocks of silence make the engines install what was loaded; their output is discarded.
    juce::AudioBuffer<float> scratch (2, blockSize);
    const auto passBlock = [&]
    {
        forEachEngine (slot, twoSource,
                       [&] (vmr::ConvolutionEngine& engine)
                       {
                           // The scratch buffer is cleared before each engine, because process
                           // writes its output over the input.
                           scratch.clear();
                           engine.process (scratch.getWritePointer (0), scratch.getWritePointer (1), blockSize);
                       });
    };

    for (int attempt = 0; ! engineReady (slotIndex, length); ++attempt)
    {
        // It gives up after 2000 attempts without resetting the engines.
        if (attempt == kPrimingAttempts)
            return; // taken up whenever the engines install it
        passBlock();
        // Engines install at one of their next blocks; one preparing in the background is
        // given time.
        if (! engineReady (slotIndex, length) && attempt >= kPrimingBlocksBeforeWaiting)
            std::this_thread::sleep_for (kPrimingWait);
    }
    // The history left by the silent priming blocks is cleared, so the first real block starts
    // clean.
    forEachEngine (slot, twoSource, [] (vmr::ConvolutionEngine& engine) { engine.reset(); });
}

bool EngineSlots::engineReady (int slotIndex, int length) const
{
    const auto& slot = slots[static_cast<std::size_t> (slotIndex)];
    if (slot.centre->installedLength() != length)
        return false;
    return ! slot.isTwoSource.load()
           || (slot.leftSource->installedLength() == length && slot.rightSource->installedLength() == length);
}

bool EngineSlots::skippedLastBlock() const
{
    // Only the active slot runs while the next response is loaded or not yet taken up.
    const auto handOverNow = state.load();
    // While both slots run, their skipping does not describe the output, so false is reported.
    if (handOverNow == HandOver::awaiting || handOverNow == HandOver::crossfading)
        return false;
    const auto& slot = slots[static_cast<std::size_t> (active.load())];
    // Starts true and ANDs in each engine that ran; a one-source slot asks only its centre.
    bool skipped = true;
    forEachEngine (slot, slot.isTwoSource.load(),
                   [&] (const vmr::ConvolutionEngine& engine) { skipped = skipped && engine.skippedLastBlock(); });
    return skipped;
}

void EngineSlots::runEngine (int slotIndex, juce::AudioBuffer<float>& buffer, int numSamples)
{
    auto& slot = slots[static_cast<std::size_t> (slotIndex)];
    auto* outLeft = buffer.getWritePointer (0);
    auto* outRight = buffer.getWritePointer (1);
    // The one-engine path convolves the buffer in place.
    if (! slot.isTwoSource.load())
    {
        slot.centre->process (outLeft, outRight, numSamples);
        return;
    }

    // Each source is heard on both of its ears; the centre hears the sides summed. One input
    // each, so every engine transforms its input once for both ears.
    auto* leftSourceLeft = leftSourceOutput.getWritePointer (0);
    auto* leftSourceRight = leftSourceOutput.getWritePointer (1);
    auto* rightSourceLeft = rightSourceOutput.getWritePointer (0);
    auto* rightSourceRight = rightSourceOutput.getWritePointer (1);
    auto* centre0 = centreInput.getWritePointer (0);
    auto* centre1 = centreInput.getWritePointer (1);
    for (int i = 0; i < numSamples; ++i)
        centre0[i] = (outLeft[i] + outRight[i]) * 0.5f;
    slot.leftSource->processOneInput (outLeft, leftSourceLeft, leftSourceRight, numSamples);
    slot.rightSource->processOneInput (outRight, rightSourceLeft, rightSourceRight, numSamples);
    // The centre's two ears are written into centreInput's two channels.
    slot.centre->processOneInput (centre0, centre0, centre1, numSamples);
    // Three silent engines mix to (positive) zero whatever the weights.
    if (slot.leftSource->skippedLastBlock() && slot.rightSource->skippedLastBlock() && slot.centre->skippedLastBlock())
    {
        std::fill_n (outLeft, numSamples, 0.0f);
        std::fill_n (outRight, numSamples, 0.0f);
        return;
    }

    const auto gain = slot.sourceGain.load();
    const float* centre[] { centre0, centre1 };
    const float* left[] { leftSourceLeft, leftSourceRight };
    const float* right[] { rightSourceLeft, rightSourceRight };
    float* out[] { outLeft, outRight };
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
        {
            const auto w = monoBlendWeights[static_cast<std::size_t> (i)];
            // With w = 1 only the centre is heard, and with w = 0 only the gained sources; for
            // example w = 0.25 and gain 0.5 give 0.25 centre + 0.375 (left + right).
            out[ch][i] = w * centre[ch][i] + (left[ch][i] + right[ch][i]) * (1.0f - w) * gain;
        }
}

void EngineSlots::takeUpPublished()
{
    auto expected = HandOver::published;
    // If the loader has taken the response back in the meantime, the exchange fails and nothing
    // changes.
    if (state.compare_exchange_strong (expected, HandOver::awaiting))
        awaitBlocks = 0;
}

void EngineSlots::runEngineStage (juce::AudioBuffer<float>& wetBuffer, int numSamples)
{
    // Only this thread moves the hand-over on from awaiting and crossfading, so the state read
    // here holds for the whole block; the loader may meanwhile only take back a published one.
    const auto handOverNow = state.load();
    const auto activeIndex = active.load();
    const auto loadingIndex = loading.load();
    const auto bothRun = handOverNow == HandOver::awaiting || handOverNow == HandOver::crossfading;
    // The dry input is copied before runEngine overwrites wetBuffer, so both slots convolve the
    // same input.
    if (bothRun)
        for (int ch = 0; ch < 2; ++ch)
            crossfadeBuffer.copyFrom (ch, 0, wetBuffer, ch, 0, numSamples);
    runEngine (activeIndex, wetBuffer, numSamples);
    if (bothRun)
        runEngine (loadingIndex, crossfadeBuffer, numSamples);

    if (handOverNow == HandOver::crossfading)
    {
        crossfadeInto (wetBuffer, numSamples);
        if (crossfadePosition >= 1.0f)
        {
            // active is written before idle is published, so whoever sees idle also sees the new
            // active slot.
            active = loadingIndex;
            state = HandOver::idle;
        }
    }
    else if (handOverNow == HandOver::awaiting)
    {
        // Readiness is checked after the loading slot has run this block.
        if (engineReady (loadingIndex, slots[static_cast<std::size_t> (loadingIndex)].length.load()))
        {
            crossfadePosition = 0.0f;
            // The similarity is copied into the audio thread's own field, which crossfadeInto
            // reads on every sample.
            crossfadeSimilarity = similarity.load();
            state = HandOver::crossfading; // the fade begins with the next block
        }
        else
        {
            // Not installed within about two seconds of audio: the old response keeps playing.
            if (awaitBlocks >= maxAwait)
                state = HandOver::idle;
            // The counter starts at 0 at take-up and is checked before it is incremented, so the
            // hand-over is abandoned on the block where it reaches maxAwait, for example the 189th
            // unready block when maxAwait is 188.
            ++awaitBlocks;
        }
    }
}

std::pair<float, float> EngineSlots::crossfadeGains (float p, float s)
{
    // Two signals of equal power correlated by s keep their power under cos and sin scaled by
    // h = 1 / sqrt (1 + 2 s cos sin); clamped so strongly opposed responses stay bounded.
    const auto k = s < -0.95f ? -1.9f : 2.0f * std::min (s, 1.0f);
    const auto theta = p * kQuarterTurn;
    const auto c = std::cos (theta), sn = std::sin (theta);
    // At p = 0.5, c·sn = 0.5: s = 1 gives h ≈ 0.707 and both gains 0.5, and s = 0 gives h = 1 and
    // both gains 0.707; the 0.05 floor limits h to about 4.47.
    const auto h = 1.0f / std::sqrt (std::max (1.0f + k * c * sn, 0.05f));
    return { c * h, sn * h };
}

void EngineSlots::crossfadeInto (juce::AudioBuffer<float>& wetBuffer, int numSamples)
{
    float* out[] { wetBuffer.getWritePointer (0), wetBuffer.getWritePointer (1) };
    const float* in[] { crossfadeBuffer.getReadPointer (0), crossfadeBuffer.getReadPointer (1) };
    auto p = crossfadePosition;
    for (int i = 0; i < numSamples; ++i)
    {
        // The position advances before the gains are taken and stops at 1, where the outgoing gain
        // is about 0 and the incoming gain 1.
        p = std::min (p + crossfadeStep, 1.0f);
        const auto [outgoing, incoming] = crossfadeGains (p, crossfadeSimilarity);
        for (int ch = 0; ch < 2; ++ch)
            out[ch][i] = out[ch][i] * outgoing + in[ch][i] * incoming;
    }
    // The position is kept across blocks; runEngineStage ends the fade once it reaches 1.
    crossfadePosition = p;
}

} // namespace veltmoor
