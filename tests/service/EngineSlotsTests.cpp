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
    }
    void reset() override {}

    const Timing& timing;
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
    veltmoor::EngineSlots slots { [this] { return std::make_unique<FakeEngine> (timing); } };
    Responses responses;
    vmr::IrCache cache { [this] (const vmr::SpaceRequest& r) { return responses (r); } };
    juce::AudioBuffer<float> wet { 2, kBlock };

    void SetUp() override
    {
        slots.prepare (kRate, kBlock);
        publish ({ 1.0f, 1.0f }, 0, false);
        slots.primeActiveEngine();
    }

    // Renders (or finds) the response of a scene and publishes it, as the render thread does.
    void publish (std::vector<float> gains, int scene, bool crossfade = true, int length = 64)
    {
        responses.byScene[scene] = { std::move (gains), length };
        vmr::SpaceRequest request;
        request.scene = scene;
        auto* entry = cache.findCached (request);
        const auto& cached = entry != nullptr ? *entry : cache.buildAndCache (request);
        ASSERT_TRUE (slots.publish (cached, crossfade, cache, [] { return false; }));
        if (crossfade)
            slots.responsePublished = true;
    }

    // One block of ones through the engine stage; the left output's first and last sample.
    std::pair<float, float> block()
    {
        slots.takeUpPublished();
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (wet.getWritePointer (ch), 1.0f, kBlock);
        slots.runEngineStage (wet, kBlock);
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
    slots.primeActiveEngine();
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

TEST_F (SlotsFixture, PublishWaitsForARunningCrossfadeButNotForever)
{
    timing.installAfterBlocks = 0;
    publish ({ 0.5f, 0.5f }, 1);
    block();
    block();
    ASSERT_TRUE (slots.crossfadeActive());

    // Asked to stop while waiting: gives up without loading.
    responses.byScene[2] = { { 0.25f, 0.25f }, 64 };
    vmr::SpaceRequest next;
    next.scene = 2;
    int checks = 0;
    EXPECT_FALSE (slots.publish (cache.buildAndCache (next), true, cache, [&] { return ++checks > 3; }));
    EXPECT_EQ (slots.loadingSlot(), 1);
    EXPECT_EQ (checks, 4);
}

// The product's engine behind the interface: after priming, a unit impulse response passes the
// input through unchanged from the first block on.
TEST (PartitionedConvolution, PrimedEnginePlaysTheResponseFromTheFirstBlock)
{
    veltmoor::EngineSlots slots { [] { return std::make_unique<vmr::PartitionedConvolution>(); } };
    slots.prepare (kRate, 256);
    vmr::IrCache cache;
    vmr::CachedIr impulse;
    impulse.response.channels.assign (2, std::vector<float> (4096, 0.0f));
    impulse.response.channels[0][0] = impulse.response.channels[1][0] = 1.0f;
    ASSERT_TRUE (slots.publish (impulse, false, cache, [] { return false; }));
    slots.primeActiveEngine();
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
