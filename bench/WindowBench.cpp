// What the window costs: measuring a response on the render thread (once per response heard
// while the window is open), and painting the views (per frame that changed), on a bedroom, a
// two-source Cathedral, a telephone earpiece and the open field.
#include "HeardResponse.h"
#include "ResponseViews.h"
#include "RoomView.h"
#include "service/RequestRenderer.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace
{
struct Space
{
    int scene;
    bool twoSources;
};
constexpr Space kSpaces[] { { 0, false }, { 42, true }, { 102, false }, { 72, false } };

vmr::SpaceRequest requestFor (const Space& space)
{
    vmr::SpaceRequest request;
    request.scene = space.scene;
    request.twoSources = space.twoSources;
    return request;
}

// The response as the cache holds it: single precision, every channel.
const std::vector<std::vector<float>>& cachedResponse (const Space& space)
{
    static std::map<int, std::vector<std::vector<float>>> responses;
    auto& channels = responses[space.scene];
    if (channels.empty())
        for (const auto& channel : vmr::renderRequest (requestFor (space)).channels)
            channels.emplace_back (channel.begin(), channel.end());
    return channels;
}

void measureHeardResponse (benchmark::State& state)
{
    const auto& space = kSpaces[state.range (0)];
    const auto& channels = cachedResponse (space);
    const auto request = requestFor (space);
    for (auto _ : state)
        benchmark::DoNotOptimize (veltmoor::measureResponse (request, channels));
    state.counters["channels"] = static_cast<double> (channels.size());
    state.counters["seconds"] = static_cast<double> (channels.front().size()) / request.sampleRate;
    state.SetLabel (vmr::kScenes[static_cast<std::size_t> (space.scene)].name);
}
BENCHMARK (measureHeardResponse)->DenseRange (0, 3)->Unit (benchmark::kMillisecond);

// One full frame of both views at the window's default size, into a software image as the
// framework's renderer paints a window.
void paintViews (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI framework;
    const auto& space = kSpaces[state.range (0)];
    const auto request = requestFor (space);
    auto measured = std::make_shared<const veltmoor::MeasuredResponse> (
        veltmoor::measureResponse (request, cachedResponse (space)));
    veltmoor::RoomView room;
    veltmoor::ResponseViews response;
    room.setBounds (0, 0, 560, 365);
    response.setBounds (0, 0, 560, 549);
    room.show (request, "5.0 m, into the reverberant field");
    response.show (measured, 20.0);
    juce::Image image (juce::Image::ARGB, 560, 914, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        room.paintEntireComponent (g, true);
        g.setOrigin (0, 365);
        response.paintEntireComponent (g, true);
    }
    state.SetLabel (vmr::kScenes[static_cast<std::size_t> (space.scene)].name);
}
BENCHMARK (paintViews)->DenseRange (0, 3)->Unit (benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
