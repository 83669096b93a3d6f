#include "service/RenderLoop.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
vmr::SpaceRequest at (int scene, float distance = 0.5f)
{
    vmr::SpaceRequest request;
    request.scene = scene;
    request.distance = distance;
    return request;
}

// The owner as the render thread sees it: parameters that tests move, and a record of what was
// published. Renders are instant and may run a hook, standing in for a parameter change that
// lands while a render is under way. A render of longScene runs on until it is called off (for
// at most a million looks, standing in for one that would never end).
struct FakeOwner : vmr::RenderLoop::Host
{
    explicit FakeOwner (std::uint64_t cacheBudget = vmr::IrCache::kBudgetBytes) : budget (cacheBudget) {}

    std::uint64_t budget;
    vmr::SpaceRequest parameters = at (5);
    bool stopping = false;
    std::vector<int> published;
    vmr::SpaceRequest heard = at (5);
    vmr::IrCache::Entry heardEntry; // held, as the engine slots hold what they play
    std::vector<int> rendered;
    std::function<void (const vmr::SpaceRequest&)> duringRender;
    int longScene = -1;
    std::vector<int> calledOff;
    // Samples per channel of a scene's response: 2 × 2 × 4 = 16 bytes unless a test says so.
    std::function<std::size_t (int scene)> samplesOf = [] (int) { return std::size_t { 2 }; };

    std::atomic<bool> renderRequested { false };
    vmr::IrCache cache { [this] (const vmr::SpaceRequest& r, const vmr::Cancellation& cancellation)
                         {
                             rendered.push_back (r.scene);
                             if (duringRender)
                                 duringRender (r);
                             for (int look = 0; r.scene == longScene && look < 1'000'000; ++look)
                                 if (cancellation.requested())
                                     break;
                             if (cancellation.requested())
                                 calledOff.push_back (r.scene);
                             const std::vector<double> channel (samplesOf (r.scene), 0.5);
                             return vmr::RenderedIr { { channel, channel } };
                         },
                         budget };
    vmr::RenderLoop loop { *this, cache, renderRequested };

    vmr::SpaceRequest currentRequest() const override { return parameters; }
    vmr::SpaceRequest comingRequest() const override { return heard; }
    bool shouldStop() const override { return stopping; }
    bool publish (const vmr::IrCache::Entry& entry) override
    {
        published.push_back (entry->request.scene);
        heard = entry->request;
        heardEntry = entry;
        return true;
    }

    // Steps until the loop has no work left at once, as the pool runs it; at most a hundred.
    void stepUntilIdle()
    {
        for (int step = 0; step < 100 && loop.step(); ++step)
        {
        }
    }

    void ask (vmr::SpaceRequest request)
    {
        parameters = request;
        renderRequested = true;
    }
};

std::vector<std::string> describe (const std::array<std::optional<vmr::SpaceRequest>, 12>& candidates)
{
    std::vector<std::string> lines;
    for (const auto& c : candidates)
        lines.push_back (c ? std::to_string (c->scene) + "@" + std::to_string (static_cast<int> (c->distance * 32))
                           : "-");
    return lines;
}

TEST (Neighbours, ScenesThenDistancesWithinTheirRanges)
{
    using Lines = std::vector<std::string>;
    EXPECT_EQ (describe (vmr::neighbourCandidates (at (100, 16.0f / 32))),
               (Lines { "101@16", "99@16", "102@16", "98@16", "103@16", "97@16", "100@17", "100@15", "100@18", "100@14",
                        "100@19", "100@13" }));
    EXPECT_EQ (describe (vmr::neighbourCandidates (at (0, 1.0f))),
               (Lines { "1@32", "-", "2@32", "-", "3@32", "-", "-", "0@31", "-", "0@30", "-", "0@29" }));
    EXPECT_EQ (describe (vmr::neighbourCandidates (at (189, 0.0f))),
               (Lines { "-", "188@0", "-", "187@0", "-", "186@0", "189@1", "-", "189@2", "-", "189@3", "-" }));
}

TEST (RenderLoop, ARequestIsRenderedPublishedAndNotRepeated)
{
    FakeOwner owner;
    owner.ask (at (7));
    owner.loop.step();
    EXPECT_EQ (owner.published, std::vector<int> { 7 });
    EXPECT_TRUE (owner.loop.renderedRequest == at (7));

    // Asked again for what is heard already: nothing.
    owner.ask (at (7));
    owner.loop.step();
    EXPECT_EQ (owner.published, std::vector<int> { 7 });

    // Back to a cached space: published without rendering.
    owner.ask (at (8));
    owner.loop.step();
    owner.ask (at (7));
    owner.loop.step();
    EXPECT_EQ (owner.published, (std::vector<int> { 7, 8, 7 }));
    EXPECT_EQ (owner.rendered, (std::vector<int> { 7, 8 }));
}

// Two changes land while scene 20 renders: the render is called off at once, leaves nothing in
// the cache, and only the newest is served, without waiting for scene 20 to finish.
TEST (RenderLoop, AChangeDuringARenderCallsItOffAndTheNewestComesNext)
{
    FakeOwner owner;
    owner.longScene = 20;
    owner.duringRender = [&] (const vmr::SpaceRequest& r)
    {
        if (r.scene == 20)
        {
            owner.ask (at (21));
            owner.ask (at (22));
        }
    };
    owner.ask (at (20));
    owner.loop.step();
    EXPECT_EQ (owner.calledOff, std::vector<int> { 20 });
    EXPECT_TRUE (owner.published.empty());
    EXPECT_EQ (owner.cache.findCached (at (20)), nullptr);
    EXPECT_TRUE (owner.cache.entries().empty());

    owner.loop.step(); // the event is still signalled: handled at once
    EXPECT_EQ (owner.published, std::vector<int> { 22 });
    EXPECT_EQ (owner.rendered, (std::vector<int> { 20, 22 }));
}

// A stop (closing, a preparation, offline blocks) calls off a request's render under way, or a
// neighbour's; nothing of either is cached or published.
TEST (RenderLoop, AStopCallsOffTheRenderUnderWay)
{
    for (const bool idle : { false, true })
    {
        SCOPED_TRACE (idle ? "a neighbour" : "a request");
        FakeOwner owner;
        owner.ask (at (50));
        owner.loop.step();
        const auto entriesBefore = owner.cache.entries().size();
        const auto longScene = idle ? 51 : 60;
        owner.longScene = longScene;
        owner.duringRender = [&] (const vmr::SpaceRequest& r)
        {
            if (r.scene == longScene)
                owner.stopping = true;
        };
        if (! idle)
            owner.ask (at (60));
        owner.loop.step();
        EXPECT_EQ (owner.calledOff, std::vector<int> { longScene });
        EXPECT_EQ (owner.cache.findCached (at (longScene)), nullptr);
        EXPECT_EQ (owner.cache.entries().size(), entriesBefore);
        EXPECT_EQ (owner.published, std::vector<int> { 50 });
    }
}

// Requests that land during a render and end where it began: a restore that both the audio
// thread and the restore itself announce, and a change away and back. The space the
// parameters describe is handed over all the same.
TEST (RenderLoop, ARequestRepeatedDuringItsRenderIsStillHandedOver)
{
    struct Case
    {
        const char* name;
        std::vector<int> askedDuringRender;
    };
    for (const auto& [name, askedDuringRender] :
         { Case { "asked twice", { 20 } }, Case { "away and back", { 21, 20 } } })
    {
        SCOPED_TRACE (name);
        FakeOwner owner;
        owner.duringRender = [&, asked = askedDuringRender] (const vmr::SpaceRequest& r) mutable
        {
            if (r.scene != 20)
                return;
            for (auto scene : asked)
                owner.ask (at (scene));
            asked.clear();
        };
        owner.ask (at (20));
        for (int wake = 0; wake < 4; ++wake)
            owner.loop.step();
        ASSERT_FALSE (owner.published.empty());
        EXPECT_EQ (owner.published.back(), 20);
    }
}

TEST (RenderLoop, IdleWakeUpsRenderTheNeighboursInOrderAndThenOnlyTouchThem)
{
    FakeOwner owner;
    owner.ask (at (0, 1.0f));
    owner.loop.step();
    owner.rendered.clear();

    EXPECT_TRUE (owner.loop.step()); // a timed-out wait: one neighbour, and more to come
    EXPECT_EQ (owner.rendered, std::vector<int> { 1 });
    owner.stepUntilIdle();
    EXPECT_EQ (owner.rendered, (std::vector<int> { 1, 2, 3, 0, 0, 0 }));
    const auto stamp = owner.cache.findCached (at (3, 1.0f))->lastUse;

    owner.loop.step();
    EXPECT_EQ (owner.rendered.size(), 6u);
    EXPECT_GT (owner.cache.findCached (at (1, 1.0f))->lastUse, stamp);
    EXPECT_TRUE (owner.published.size() == 1);
}

TEST (RenderLoop, TheNeighbourWalkGivesWayToARequestOrAStop)
{
    FakeOwner owner;
    owner.ask (at (50));
    owner.loop.step();
    owner.rendered.clear();

    owner.duringRender = [&] (const vmr::SpaceRequest&) { owner.ask (at (90)); };
    owner.loop.step();
    EXPECT_EQ (owner.rendered, std::vector<int> { 51 }); // the render under way is dropped, no other starts
    EXPECT_EQ (owner.cache.findCached (at (51)), nullptr);
    owner.duringRender = nullptr;
    owner.loop.step();
    EXPECT_EQ (owner.published.back(), 90);

    owner.rendered.clear();
    owner.stopping = true;
    owner.loop.step();
    EXPECT_TRUE (owner.rendered.empty());
}

std::vector<int> scenesIn (const vmr::IrCache& cache)
{
    std::vector<int> scenes;
    for (const auto& entry : cache.entries())
        scenes.push_back (entry->request.scene);
    return scenes;
}

// A budget of five responses: the walk evicts the spaces left behind, least recently used first,
// then ends at the first neighbour that would need the one heard or a nearer neighbour's room,
// and renders nothing more however long it idles.
TEST (RenderLoop, AtATightBudgetTheWalkEndsAndKeepsWhatIsHeard)
{
    FakeOwner owner (5 * 16);
    for (const auto scene : { 10, 20, 50 })
    {
        owner.ask (at (scene));
        owner.loop.step();
    }
    owner.rendered.clear();

    for (int wake = 0; wake < 50; ++wake)
        owner.loop.step();
    EXPECT_EQ (owner.rendered, (std::vector<int> { 51, 49, 52, 48 }));
    EXPECT_EQ (scenesIn (owner.cache), (std::vector<int> { 50, 51, 49, 52, 48 }));

    // A step to a neighbour finds it cached, and the walk around it finds no room for more.
    owner.rendered.clear();
    owner.ask (at (51));
    for (int wake = 0; wake < 50; ++wake)
        owner.loop.step();
    EXPECT_EQ (owner.published.back(), 51);
    EXPECT_TRUE (owner.rendered.empty());
    EXPECT_EQ (scenesIn (owner.cache), (std::vector<int> { 50, 51, 49, 52, 48 }));
}

// A neighbour that turns out larger than its centre is rendered, found not to fit and dropped,
// once: the walk ends there, and the entry heard stays.
TEST (RenderLoop, ANeighbourThatDoesNotFitIsRenderedOnceAndDropped)
{
    FakeOwner owner (5 * 16);
    owner.samplesOf = [] (int scene) { return std::size_t { scene == 51 ? 10u : 2u }; };
    owner.ask (at (50));
    owner.loop.step();
    owner.rendered.clear();

    for (int wake = 0; wake < 50; ++wake)
        owner.loop.step();
    EXPECT_EQ (owner.rendered, std::vector<int> { 51 });
    EXPECT_EQ (scenesIn (owner.cache), std::vector<int> { 50 });
}

} // namespace
