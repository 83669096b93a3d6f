#include "HeardResponse.h"
#include "service/IrCache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>

namespace
{
using veltmoor::HeardResponse;

// A decaying noise burst whose length tells the scenes apart; cheap to render.
vmr::RenderedIr fakeRender (const vmr::SpaceRequest& request, const vmr::Cancellation&)
{
    vmr::RenderedIr ir;
    const auto length = static_cast<std::size_t> (4800 + 480 * request.scene);
    std::minstd_rand noise (static_cast<unsigned> (request.scene + 1));
    std::uniform_real_distribution<double> uniform (-1.0, 1.0);
    for (int c = 0; c < 2; ++c)
    {
        auto& channel = ir.channels.emplace_back (length);
        for (std::size_t i = 0; i < length; ++i)
            channel[i] = uniform (noise) * std::exp (-6.9 * static_cast<double> (i) / 48000.0 / 0.3);
    }
    return ir;
}

vmr::SpaceRequest sceneRequest (int scene)
{
    vmr::SpaceRequest request;
    request.scene = scene;
    return request;
}

TEST (HeardResponse, MeasuresNothingWhileNoWindowWatches)
{
    int renders = 0;
    vmr::IrCache cache (
        [&] (const vmr::SpaceRequest& r, const vmr::Cancellation& cancellation)
        {
            ++renders;
            return fakeRender (r, cancellation);
        });
    HeardResponse heard;
    heard.loaded (sceneRequest (3), 0);
    heard.heardSlot (0);
    heard.measureWanted (cache);
    EXPECT_EQ (renders, 0);
    EXPECT_EQ (heard.heard(), nullptr);
    EXPECT_NE (heard.heardGeneration(), 0u) << "what is heard is known all the same";

    heard.watch (true);
    heard.measureWanted (cache);
    ASSERT_NE (heard.heard(), nullptr) << "an evicted or never cached response is rendered again";
    EXPECT_EQ (heard.heard()->request.scene, 3);
    heard.watch (false);
    EXPECT_FALSE (heard.isWatched());
}

// A measurement gives way to a stop or a newer request, as a render does: called off at any of
// its looks it publishes nothing, and a later wake-up measures the response all the same.
TEST (HeardResponse, AMeasurementCalledOffIsLeftForALaterWakeUp)
{
    const auto measureCalledOffAt = [] (int calledOffAt, int& looks)
    {
        vmr::IrCache cache (fakeRender);
        HeardResponse heard;
        heard.watch (true);
        heard.loaded (sceneRequest (3), 0);
        heard.heardSlot (0);
        const vmr::Cancellation calledOff ([&] { return ++looks >= calledOffAt; });
        heard.measureWanted (cache, calledOff);
        const bool measured = heard.heard() != nullptr;
        heard.measureWanted (cache);
        EXPECT_NE (heard.heard(), nullptr);
        return measured;
    };
    int total = 0;
    EXPECT_TRUE (measureCalledOffAt (std::numeric_limits<int>::max(), total));
    EXPECT_GT (total, 4) << "looks while measuring, not only around the render";
    for (int calledOffAt = 1; calledOffAt <= total; ++calledOffAt)
    {
        SCOPED_TRACE (calledOffAt);
        int looks = 0;
        EXPECT_FALSE (measureCalledOffAt (calledOffAt, looks));
    }
}

// The three threads' steps in seeded random orders, as the processor drives them: the render
// thread loads the idle slot and measures; the audio thread finishes a cross-fade (the active
// slot flips) and reports the slot it plays each block; the window reads. After every step the
// window either has nothing or exactly the response loaded with the serial heard.
TEST (HeardResponse, TheWindowNeverShowsAResponseOtherThanTheOneHeard)
{
    for (unsigned seed = 1; seed <= 100; ++seed)
    {
        vmr::IrCache cache (fakeRender);
        HeardResponse heard;
        heard.watch (true);
        std::mt19937 order (seed);
        std::map<std::uint64_t, int> sceneOfSerial;
        std::uint64_t serials = 0;
        int active = 0;
        heard.loaded (sceneRequest (0), active);
        sceneOfSerial[++serials] = 0;
        int scene = 0;
        bool loadedSinceFlip = false;
        for (int step = 0; step < 60; ++step)
        {
            switch (order() % 4)
            {
            case 0: // render thread: a new response into the idle slot
                scene = (scene + 1) % 8;
                heard.loaded (sceneRequest (scene), 1 - active);
                sceneOfSerial[++serials] = scene;
                loadedSinceFlip = true;
                break;
            case 1: // audio thread: a cross-fade to the loaded slot ends
                if (loadedSinceFlip)
                    active = 1 - active;
                loadedSinceFlip = false;
                heard.heardSlot (active);
                break;
            case 2: // render thread: measures what the window waits for
                heard.measureWanted (cache);
                if (heard.heardGeneration() != 0)
                {
                    ASSERT_NE (heard.heard(), nullptr) << "seed " << seed << ", step " << step;
                }
                break;
            default: // audio thread: an ordinary block
                heard.heardSlot (active);
                break;
            }
            const auto shown = heard.heard();
            if (shown == nullptr)
                continue;
            ASSERT_EQ (shown->serial, heard.heardGeneration()) << "seed " << seed << ", step " << step;
            ASSERT_EQ (shown->request.scene, sceneOfSerial.at (shown->serial)) << "seed " << seed << ", step " << step;
        }
    }
}

} // namespace
