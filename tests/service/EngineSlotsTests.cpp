#include "EngineSlots.h"
#include "convolution/PartitionedConvolution.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace
{
// An engine that scales its input by the first sample of its response, and installs a loaded
// response only after a set number of processed blocks (never, when negative), so a test can
// see which response is heard and hold the hand-over where it wants it.
struct FakeEngine final : vmr::ConvolutionEngine
{
    struct Timing
    {
        int installAfterBlocks = 1;
    };
    explicit FakeEngine (const Timing& t) : timing (t) {}

    void prepare (double, int) override {}
    void load (const float* left, const float*, int responseLength, double) override
    {
        pendingGain = left[0];
        pendingLength = responseLength;
        blocksSinceLoad = 0;
    }
    int installedLength() const override { return length; }
    void process (float* left, float* right, int numSamples) override
    {
        if (pendingLength >= 0 && timing.installAfterBlocks >= 0 && ++blocksSinceLoad > timing.installAfterBlocks)
        {
            gain = pendingGain;
            length = pendingLength;
            pendingLength = -1;
        }
        for (int i = 0; i < numSamples; ++i)
        {
            left[i] *= gain;
            right[i] *= gain;
        }
        ++blocksProcessed;
    }
    void reset() override {}
    void unload() override
    {
        gain = 0.0f;
        length = 0;
        pendingLength = -1;
    }

    const Timing& timing;
    int blocksProcessed = 0;
    float gain = 0.0f, pendingGain = 0.0f;
    int length = 0, pendingLength = -1, blocksSinceLoad = 0;
};

constexpr double kRate = 48000.0;
constexpr int kBlock = 480;

// Responses whose channels are constants, which the fake engines pass on as their gains; the
// cache renders them by scene, as it would render a real request.
struct Responses
{
    std::map<int, std::pair<std::vector<float>, int>> byScene; // channel constants, length

    vmr::RenderedIr operator() (const vmr::SpaceRequest& request) const
    {
        const auto& [gains, length] = byScene.at (request.scene);
        vmr::RenderedIr ir;
        for (auto g : gains)
            ir.channels.emplace_back (static_cast<std::size_t> (length), g);
        return ir;
    }
};

struct SlotsFixture : ::testing::Test
{
    FakeEngine::Timing timing;
    std::vector<FakeEngine*> engines;
    veltmoor::EngineSlots slots { [this]
                                  {
                                      auto engine = std::make_unique<FakeEngine> (timing);
                                      engines.push_back (engine.get());
                                      return engine;
                                  } };
    Responses responses;
    vmr::IrCache cache { [this] (const vmr::SpaceRequest& r, const vmr::Cancellation&)
                         {
                             if (const auto custom = customResponses.find (r.scene); custom != customResponses.end())
                             {
                                 const std::vector<double> channel (custom->second.begin(), custom->second.end());
                                 return vmr::RenderedIr { { channel, channel } };
                             }
                             return responses (r);
                         } };
    juce::AudioBuffer<float> wet { 2, kBlock };

    void SetUp() override
    {
        slots.prepare (kRate, kBlock);
        publish ({ 1.0f, 1.0f }, 0, false);
    }

    // Responses with a shape of their own, the same on both channels, by scene.
    std::map<int, std::vector<float>> customResponses;

    // Renders (or finds) the response of a scene and publishes it, as the render thread does, or
    // installs it, as the preparation does.
    void publishScene (int scene, bool crossfade)
    {
        vmr::SpaceRequest request;
        request.scene = scene;
        const auto cached = cache.findOrBuild (request);
        if (crossfade)
            ASSERT_TRUE (slots.tryPublish (cached));
        else
            slots.install (cached);
    }

    void publish (std::vector<float> gains, int scene, bool crossfade = true, int length = 64)
    {
        responses.byScene[scene] = { std::move (gains), length };
        publishScene (scene, crossfade);
    }

    // One block of ones through the engine stage; the left output's first and last sample.
    std::pair<float, float> block()
    {
        for (auto* engine : engines)
            engine->blocksProcessed = 0;
        slots.takeUpPublished();
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (wet.getWritePointer (ch), 1.0f, kBlock);
        slots.runEngineStage (wet, kBlock);
        for (auto* engine : engines)
            EXPECT_LE (engine->blocksProcessed, 1) << "an engine ran twice in one block";
        return { wet.getSample (0, 0), wet.getSample (0, kBlock - 1) };
    }
};

TEST (CrossfadeGains, KeepThePowerOfCorrelatedSignals)
{
    for (float p : { 0.0f, 0.1f, 0.25f, 0.5f, 0.75f, 1.0f })
    {
        SCOPED_TRACE (p);
        const auto theta = p * 1.5707964f;
        // Identical responses: the gains sum to one, so the sum neither bulges nor dips.
        const auto [outSame, inSame] = veltmoor::EngineSlots::crossfadeGains (p, 1.0f);
        EXPECT_NEAR (outSame + inSame, 1.0f, 1e-6f);
        // Unrelated responses: the equal-power sine and cosine.
        const auto [outOther, inOther] = veltmoor::EngineSlots::crossfadeGains (p, 0.0f);
        EXPECT_NEAR (outOther, std::cos (theta), 1e-6f);
        EXPECT_NEAR (inOther, std::sin (theta), 1e-6f);
        // Opposed responses stay bounded.
        const auto [outOpposed, inOpposed] = veltmoor::EngineSlots::crossfadeGains (p, -1.0f);
        EXPECT_LE (std::max (outOpposed, inOpposed), 1.0f / std::sqrt (0.05f) + 1e-4f);
    }
}

TEST_F (SlotsFixture, PreparationPlaysTheFirstResponseAtOnce)
{
    EXPECT_EQ (slots.maxAwaitBlocks(), 200);
    EXPECT_DOUBLE_EQ (slots.tailSeconds(), 64.0 / 48000.0);
    EXPECT_TRUE (slots.engineReady (0, 64));
    EXPECT_EQ (block().first, 1.0f);
}

TEST_F (SlotsFixture, ANewResponseIsAwaitedThenFadedInOver120Milliseconds)
{
    timing.installAfterBlocks = 2;
    publish ({ 0.5f, 0.5f }, 1, true, 100);
    EXPECT_EQ (slots.loadingSlot(), 1);
    EXPECT_FLOAT_EQ (slots.publishedSimilarity(), 1.0f); // constant responses are alike

    // Two blocks waiting for the engine, heard on the old slot; the fade starts with the next.
    for (int b = 0; b < 3; ++b)
    {
        EXPECT_EQ (block().first, 1.0f) << b;
        EXPECT_EQ (slots.isCrossfading(), b == 2);
    }
    EXPECT_TRUE (slots.crossfadeActive());

    // 120 ms are 5760 samples, twelve blocks (a thirteenth for rounding); the level glides from
    // one response's to the other's without a step anywhere, even between blocks.
    float previous = 1.0f;
    int blocks = 0;
    for (; slots.isCrossfading() && blocks < 14; ++blocks)
    {
        const auto [first, last] = block();
        EXPECT_LE (last, previous);
        EXPECT_LE (std::abs (first - previous), 2.0e-4f);
        previous = last;
    }
    EXPECT_GE (blocks, 12);
    EXPECT_LE (blocks, 13);
    EXPECT_FLOAT_EQ (previous, 0.5f);
    EXPECT_FALSE (slots.isCrossfading());
    EXPECT_FALSE (slots.crossfadeActive());
    EXPECT_EQ (slots.activeSlot(), 1);
    EXPECT_EQ (block().first, 0.5f);
}

TEST_F (SlotsFixture, AResponseThatNeverArrivesIsAbandoned)
{
    timing.installAfterBlocks = -1;
    publish ({ 0.5f, 0.5f }, 1);
    for (int b = 0; b <= slots.maxAwaitBlocks(); ++b)
    {
        EXPECT_TRUE (slots.isAwaitingEngine() || b == 0);
        EXPECT_EQ (block().first, 1.0f);
    }
    EXPECT_FALSE (slots.isAwaitingEngine());
    EXPECT_FALSE (slots.crossfadeActive());
    EXPECT_EQ (slots.activeSlot(), 0);
    EXPECT_EQ (block().first, 1.0f);
}

TEST_F (SlotsFixture, TwoSourceSlotsMixTheirEnginesByTheMonoBlend)
{
    // Centre 0.25, left source 1, right source 3: the sources sum to 4, times the source gain.
    // Identical sources: a source gain of one half.
    publish ({ 0.25f, 0.25f, 1.0f, 1.0f, 3.0f, 3.0f }, 2, false);
    EXPECT_TRUE (slots.engineReady (0, 64));
    EXPECT_FLOAT_EQ (block().first, 4.0f * 0.5f);

    std::fill_n (slots.monoBlend(), kBlock, 1.0f); // a centred single source
    EXPECT_FLOAT_EQ (block().first, 0.25f);

    // A stereo response replacing it leaves only the centre engine in use.
    timing.installAfterBlocks = 0;
    publish ({ 0.75f, 0.75f }, 3);
    for (int b = 0; b < 20 && slots.activeSlot() == 0; ++b)
        block();
    std::fill_n (slots.monoBlend(), kBlock, 0.0f);
    EXPECT_FLOAT_EQ (block().first, 0.75f);
}

// Nothing is loaded into a slot the audio thread runs: a response is refused while one is taken
// up, and a published one not yet taken up is replaced unheard.
TEST_F (SlotsFixture, NoResponseIsLoadedWhileOneIsTakenUp)
{
    using HandOver = veltmoor::EngineSlots::HandOver;
    timing.installAfterBlocks = 1;
    responses.byScene[2] = { { 0.25f, 0.25f }, 64 };
    vmr::SpaceRequest next;
    next.scene = 2;
    const auto nextEntry = cache.buildAndCache (next);

    publish ({ 0.5f, 0.5f }, 1);
    ASSERT_EQ (slots.handOver(), HandOver::published);
    for (const auto expected : { HandOver::awaiting, HandOver::crossfading })
    {
        while (slots.handOver() != expected)
            block();
        EXPECT_FALSE (slots.tryPublish (nextEntry));
    }
    while (slots.handOver() != HandOver::idle)
        block();
    EXPECT_EQ (block().first, 0.5f);

    // Published, not yet taken up: the newer one takes its place.
    publish ({ 0.75f, 0.75f }, 3);
    EXPECT_TRUE (slots.tryPublish (nextEntry));
    EXPECT_EQ (slots.loadingSlot(), 0);
    while (block(), slots.handOver() != HandOver::idle)
        ;
    EXPECT_EQ (block().first, 0.25f);
    EXPECT_DOUBLE_EQ (slots.tailSeconds(), 64.0 / kRate);
}

// The render thread loads the idle slot while the audio thread is still taking up the response
// before: whatever the order, no engine runs twice in a block and the newest response is heard.
TEST_F (SlotsFixture, APublishDuringATakeUpNeverRunsAnEngineTwice)
{
    timing.installAfterBlocks = 0;
    publish ({ 0.5f, 0.5f }, 1);
    block(); // taken up, and installed: the fade starts with the next block
    EXPECT_TRUE (slots.isCrossfading());

    // A cache hit is ready at once, but the slot is the audio thread's until the fade ends.
    responses.byScene[2] = { { 0.25f, 0.25f }, 64 };
    vmr::SpaceRequest next;
    next.scene = 2;
    const auto nextEntry = cache.buildAndCache (next);
    int refused = 0;
    bool published = false;
    for (int b = 0; b < 40; ++b)
    {
        if (! published && ! (published = slots.tryPublish (nextEntry)))
            ++refused;
        block();
    }
    EXPECT_GT (refused, 0);
    EXPECT_TRUE (published);
    EXPECT_FALSE (slots.isAwaitingEngine() || slots.isCrossfading());
    EXPECT_EQ (block().first, 0.25f);
}

// The similarity that shapes the fade compares the new response with the one being heard, not
// with one published since and never installed.
TEST_F (SlotsFixture, SimilarityIsMeasuredAgainstTheResponseHeard)
{
    // Heard: an impulse at the start; abandoned: one a sample later; next: the first again.
    const auto impulseAt = [] (int position)
    {
        std::vector<float> channel (64, 0.0f);
        channel[static_cast<std::size_t> (position)] = 1.0f;
        return channel;
    };
    responses.byScene.clear();
    customResponses[10] = impulseAt (0);
    customResponses[11] = impulseAt (1);
    customResponses[12] = impulseAt (0);
    slots.prepare (kRate, kBlock);
    publishScene (10, false);

    timing.installAfterBlocks = -1;
    publishScene (11, true);
    for (int b = 0; b <= slots.maxAwaitBlocks() + 1; ++b)
        block();
    ASSERT_EQ (slots.activeSlot(), 0);

    timing.installAfterBlocks = 0;
    publishScene (12, true);
    EXPECT_FLOAT_EQ (slots.publishedSimilarity(), 1.0f);
}

// Between hand-overs only the response heard stays in the engines: the slot faded out, or one
// whose response was abandoned, gives its memory back when the loader asks, never while a
// hand-over runs; a stereo response frees the source engines of a two-source one before it.
TEST_F (SlotsFixture, OnlyTheResponseHeardHoldsEngineMemoryBetweenHandOvers)
{
    using HandOver = veltmoor::EngineSlots::HandOver;
    const auto installedLengths = [&]
    {
        std::vector<int> lengths;
        for (const auto* engine : engines)
            lengths.push_back (engine->length);
        return lengths;
    };
    const auto requestFor = [] (int scene)
    {
        vmr::SpaceRequest request;
        request.scene = scene;
        return request;
    };

    publish ({ 0.25f, 0.25f, 1.0f, 1.0f, 3.0f, 3.0f }, 2, false, 80);
    timing.installAfterBlocks = 1;
    publish ({ 0.75f, 0.75f }, 3);
    for (const auto during : { HandOver::published, HandOver::awaiting, HandOver::crossfading })
    {
        while (slots.handOver() != during)
            block();
        slots.releaseIdleSlot();
        EXPECT_EQ (slots.handOver(), during);
        EXPECT_TRUE (slots.holdsResponseFor (requestFor (2)));
    }
    while (slots.handOver() != HandOver::idle)
        block();
    EXPECT_EQ (installedLengths(), (std::vector<int> { 80, 80, 80, 64, 0, 0 }));

    slots.releaseIdleSlot();
    EXPECT_EQ (slots.handOver(), HandOver::idle);
    EXPECT_EQ (installedLengths(), (std::vector<int> { 0, 0, 0, 64, 0, 0 }));
    EXPECT_FALSE (slots.holdsResponseFor (requestFor (2)));
    EXPECT_TRUE (slots.holdsResponseFor (requestFor (3)));
    EXPECT_EQ (block().first, 0.75f);

    // Abandoned: freed as well, and the next response still arrives in that slot.
    timing.installAfterBlocks = -1;
    publish ({ 0.5f, 0.5f }, 4);
    for (int b = 0; b <= slots.maxAwaitBlocks() + 1; ++b)
        block();
    ASSERT_EQ (slots.handOver(), HandOver::idle);
    slots.releaseIdleSlot();
    EXPECT_FALSE (slots.holdsResponseFor (requestFor (4)));
    timing.installAfterBlocks = 0;
    publish ({ 0.5f, 0.5f }, 4);
    while (block(), slots.handOver() != HandOver::idle)
        ;
    EXPECT_EQ (block().first, 0.5f);
}

// The product's engine behind the interface: after priming, a unit impulse response passes the
// input through unchanged from the first block on.
TEST (PartitionedConvolution, PrimedEnginePlaysTheResponseFromTheFirstBlock)
{
    veltmoor::EngineSlots slots { [] { return std::make_unique<vmr::PartitionedConvolution>(); } };
    slots.prepare (kRate, 256);
    auto impulse = std::make_shared<vmr::CachedIr>();
    impulse->response.channels.assign (2, std::vector<float> (4096, 0.0f));
    impulse->response.channels[0][0] = impulse->response.channels[1][0] = 1.0f;
    slots.install (impulse);
    ASSERT_TRUE (slots.engineReady (0, 4096));

    juce::AudioBuffer<float> buffer (2, 256);
    for (int i = 0; i < 256; ++i)
        buffer.setSample (0, i, std::sin (0.05f * static_cast<float> (i))), buffer.setSample (1, i, 0.5f);
    juce::AudioBuffer<float> input (buffer);
    slots.runEngineStage (buffer, 256);
    for (int i = 0; i < 256; ++i)
    {
        ASSERT_NEAR (buffer.getSample (0, i), input.getSample (0, i), 1e-5f) << i;
        ASSERT_NEAR (buffer.getSample (1, i), input.getSample (1, i), 1e-5f) << i;
    }
}

} // namespace
