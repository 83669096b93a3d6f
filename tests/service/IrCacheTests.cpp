#include "service/IrCache.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
vmr::SpaceRequest requestFor (int scene)
{
    vmr::SpaceRequest request;
    request.scene = scene;
    return request;
}

// A renderer that makes channels × samples of a constant, without synthesising anything.
vmr::IrCache::Renderer fixedRenderer (int channels, int samples)
{
    return [channels, samples] (const vmr::SpaceRequest& request, const vmr::Cancellation&)
    {
        vmr::RenderedIr ir;
        ir.channels.assign (static_cast<std::size_t> (channels),
                            std::vector<double> (static_cast<std::size_t> (samples), request.scene * 0.01));
        return ir;
    };
}

std::vector<int> scenesIn (const vmr::IrCache& cache)
{
    std::vector<int> scenes;
    for (const auto& entry : cache.entries())
        scenes.push_back (entry->request.scene);
    return scenes;
}

TEST (IrCache, LookupTouchesOnlyWhatItFinds)
{
    vmr::IrCache cache (fixedRenderer (2, 100));
    EXPECT_EQ (cache.findCached (requestFor (1)), nullptr);
    EXPECT_EQ (cache.useCounter(), 0u);

    cache.buildAndCache (requestFor (1));
    cache.buildAndCache (requestFor (2));
    EXPECT_EQ (cache.useCounter(), 2u);

    const auto found = cache.findCached (requestFor (1));
    ASSERT_NE (found, nullptr);
    EXPECT_EQ (found->lastUse, 3u);
    EXPECT_EQ (found->response.numChannels(), 2);
    EXPECT_FLOAT_EQ (found->response.channels[1][99], 0.01f);

    EXPECT_EQ (cache.findCached (requestFor (3)), nullptr);
    EXPECT_EQ (cache.useCounter(), 3u);

    cache.clear();
    EXPECT_TRUE (cache.entries().empty());
    EXPECT_EQ (cache.useCounter(), 0u);
}

TEST (IrCache, EvictsTheLeastRecentlyUsedAndKeepsTheOrderOfTheRest)
{
    // Each entry holds 2 × 100 × 4 = 800 bytes; the budget holds two of them.
    vmr::IrCache cache (fixedRenderer (2, 100), 1600);
    cache.buildAndCache (requestFor (10)); // stamp 1
    cache.buildAndCache (requestFor (11)); // stamp 2
    cache.findCached (requestFor (10));    // stamp 3
    EXPECT_EQ (scenesIn (cache), (std::vector<int> { 10, 11 }));

    cache.buildAndCache (requestFor (12)); // stamp 4: 2400 bytes, the one stamped 2 goes
    EXPECT_EQ (scenesIn (cache), (std::vector<int> { 10, 12 }));

    cache.buildAndCache (requestFor (13));
    EXPECT_EQ (scenesIn (cache), (std::vector<int> { 12, 13 }));
}

TEST (IrCache, TwoEntriesStayWhateverTheirSize)
{
    vmr::IrCache cache (fixedRenderer (6, 1000), 100);
    cache.buildAndCache (requestFor (1));
    cache.buildAndCache (requestFor (2));
    EXPECT_EQ (scenesIn (cache), (std::vector<int> { 1, 2 }));
    // A third brings it down to two, the newest among them.
    const auto newest = cache.buildAndCache (requestFor (3));
    EXPECT_EQ (scenesIn (cache), (std::vector<int> { 2, 3 }));
    EXPECT_EQ (newest->request.scene, 3);
}

TEST (IrCache, SourceGainFollowsTheCorrelationOfTheTwoSources)
{
    vmr::ResponseBuffer identical;
    identical.channels.assign (6, { 0.5f, -0.25f, 0.125f });
    EXPECT_FLOAT_EQ (vmr::sourceGainOf (identical), 0.5f);

    auto opposed = identical;
    for (auto* c : { &opposed.channels[4], &opposed.channels[5] })
        for (auto& x : *c)
            x = -x;
    EXPECT_FLOAT_EQ (vmr::sourceGainOf (opposed), 1.0f / std::sqrt (2.0f));

    vmr::ResponseBuffer silent;
    silent.channels.assign (6, std::vector<float> (3, 0.0f));
    EXPECT_FLOAT_EQ (vmr::sourceGainOf (silent), 1.0f / std::sqrt (2.0f));

    identical.channels.resize (2);
    EXPECT_EQ (vmr::sourceGainOf (identical), 1.0f);
}

TEST (IrCache, SimilarityOverWhatTwoResponsesShare)
{
    vmr::ResponseBuffer a, b;
    a.channels = { { 1, 2, 3 }, { 0, 1, 0 } };
    b.channels = { { 2, 4, 6, 7 }, { 0, 2, 0, 9 } }; // a scaled, plus a sample a lacks
    EXPECT_FLOAT_EQ (vmr::similarityOf (a, b), 1.0f);
    b.channels = { { -1, -2, -3 } };
    EXPECT_FLOAT_EQ (vmr::similarityOf (a, b), -1.0f);
    b.channels = { { 0, 0, 0 } };
    EXPECT_EQ (vmr::similarityOf (a, b), 0.0f);
    EXPECT_EQ (vmr::similarityOf (a, vmr::ResponseBuffer {}), 0.0f);
}

TEST (IrCache, RendersRealRequestsAsTheEnginesTakeThem)
{
    vmr::IrCache cache;
    auto request = requestFor (3); // a small bathroom, heard at a low rate to keep it quick
    request.sampleRate = 8000.0;
    request.twoSources = true;
    const auto stage = cache.buildAndCache (request);
    ASSERT_EQ (stage->response.numChannels(), 6);
    for (const auto& channel : stage->response.channels)
        EXPECT_EQ (channel.size(), stage->response.channels.front().size());
    EXPECT_GT (stage->sourceGain, 0.5f);
    EXPECT_LE (stage->sourceGain, 1.0f / std::sqrt (2.0f) + 1e-6f);

    // Nothing to render is still an entry: one channel of one silent sample.
    const auto nothing = cache.buildAndCache (requestFor (190));
    ASSERT_EQ (nothing->response.numChannels(), 1);
    EXPECT_EQ (nothing->response.channels[0], std::vector<float> { 0.0f });
    EXPECT_EQ (nothing->sourceGain, 1.0f);
}

// Each channel of a render is taken in single precision at the first channel's length: cut when
// longer, padded with silence when shorter.
TEST (IrCache, TakesEveryChannelAtTheFirstOnesLength)
{
    vmr::IrCache cache (
        [] (const vmr::SpaceRequest&, const vmr::Cancellation&) {
            return vmr::RenderedIr { { { 0.1, 0.2, 0.3 }, { 0.4, 0.5, 0.6, 0.7 }, { 0.8 } } };
        });
    const auto entry = cache.buildAndCache (requestFor (1));
    const std::vector<std::vector<float>> expected { { 0.1f, 0.2f, 0.3f }, { 0.4f, 0.5f, 0.6f }, { 0.8f, 0.0f, 0.0f } };
    EXPECT_EQ (entry->response.channels, expected);
}

// Taking a long render into the cache looks at the cancellation too: called off at any of its
// looks, the render is neither cached nor returned, whichever way it is built.
TEST (IrCache, ARenderCalledOffAtAnyLookIsNeverCached)
{
    constexpr int kChannels = 6;
    for (const bool ifItFits : { false, true })
    {
        SCOPED_TRACE (ifItFits);
        int looks = 0;
        {
            vmr::IrCache cache (fixedRenderer (kChannels, 10));
            const vmr::Cancellation counted ([&] { return ++looks < 0; });
            ASSERT_NE (ifItFits ? cache.buildAndCacheIfItFits (requestFor (1), counted)
                                : cache.findOrBuild (requestFor (1), counted),
                       nullptr);
        }
        EXPECT_GT (looks, kChannels);

        for (int calledOffAt = 1; calledOffAt <= looks; ++calledOffAt)
        {
            SCOPED_TRACE (calledOffAt);
            vmr::IrCache cache (fixedRenderer (kChannels, 10));
            int seen = 0;
            const vmr::Cancellation calledOff ([&] { return ++seen >= calledOffAt; });
            EXPECT_EQ (ifItFits ? cache.buildAndCacheIfItFits (requestFor (1), calledOff)
                                : cache.findOrBuild (requestFor (1), calledOff),
                       nullptr);
            EXPECT_TRUE (cache.entries().empty());
        }
    }
}

} // namespace
