// The audio path against the engines it drives: processBlock with a two-source 12 s Cathedral
// (three engines, six while cross-fading) beside the same number of bare engines on the same
// audio, and the time from choosing a space to hearing its cross-fade begin, with the audio
// thread paced at real time. Each run ends with the ratios and the latencies.
#include "convolution/PartitionedConvolution.h"
#include "PluginProcessor.h"
#include "service/RequestRenderer.h"
#include "service/IrCache.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <map>
#include <thread>

// Reads the cross-fade state, which the processor shows to nobody else.
struct VeltmoorProcessorProbe
{
    static bool isCrossfading (VeltmoorProcessor& p) { return p.engineSlots.isCrossfading(); }
    static bool isAwaiting (VeltmoorProcessor& p) { return p.engineSlots.isAwaitingEngine(); }
};

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kCathedral = 42;
std::map<std::string, double> secondsPerBlock;

using Clock = std::chrono::steady_clock;
double since (Clock::time_point start) { return std::chrono::duration<double> (Clock::now() - start).count(); }

// CPU time of this thread: what the audio thread itself spends, whatever the render thread does.
double threadSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double> (now.tv_sec) + 1e-9 * static_cast<double> (now.tv_nsec);
}

juce::AudioBuffer<float> noiseBlock()
{
    juce::Random random (11);
    juce::AudioBuffer<float> block (2, kBlock);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < kBlock; ++i)
            block.setSample (ch, i, 0.5f * (random.nextFloat() - 0.5f));
    return block;
}

void setParameter (VeltmoorProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Modulation, both cuts, crossfeed, ducking and a pre-delay: every state the wet path keeps.
void switchOnEveryWetEffect (VeltmoorProcessor& processor)
{
    for (const auto& [id, value] :
         { std::pair { "tailmod", 20.0f }, std::pair { "lowcut", 100.0f }, std::pair { "highcut", 8000.0f },
           std::pair { "crossfeed", 30.0f }, std::pair { "duck", 6.0f }, std::pair { "predelay", 40.0f } })
        setParameter (processor, id, value);
}

// What a freshly loaded plug-in asks for in a space: its controls at their defaults, two sources.
vmr::SpaceRequest defaultRequest (int scene)
{
    vmr::SpaceRequest request;
    request.scene = scene;
    request.distance = 0.34375f;
    request.twoSources = true;
    request.stageWidth = 60.0f;
    request.controls.sourceDirectivity = -0.06;
    return request;
}

// The Cathedral's six channels as the cache stores them.
const vmr::ResponseBuffer& cathedral()
{
    static const vmr::ResponseBuffer response = []
    {
        vmr::IrCache cache;
        return cache.buildAndCache (defaultRequest (kCathedral)).response;
    }();
    return response;
}

// Engines loaded with the Cathedral's channel pairs, each running the block as a slot would.
void bareEngines (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI framework;
    const auto count = static_cast<int> (state.range (0));
    const auto& response = cathedral();
    std::vector<std::unique_ptr<vmr::PartitionedConvolution>> engines;
    for (int e = 0; e < count; ++e)
    {
        auto engine = std::make_unique<vmr::PartitionedConvolution>();
        engine->prepare (kRate, kBlock);
        const auto pair = static_cast<std::size_t> (2 * (e % 3));
        engine->load (response.channels[pair].data(), response.channels[pair + 1].data(), response.length(), kRate);
        engines.push_back (std::move (engine));
    }
    juce::AudioBuffer<float> work (2, kBlock);
    for (auto& engine : engines)
        while (engine->installedLength() != response.length())
        {
            engine->process (work.getWritePointer (0), work.getWritePointer (1), kBlock);
            juce::Thread::sleep (1);
        }

    const auto input = noiseBlock();
    const auto start = threadSeconds();
    for (auto _ : state)
        for (auto& engine : engines)
        {
            work.makeCopyOf (input, true);
            engine->process (work.getWritePointer (0), work.getWritePointer (1), kBlock);
        }
    secondsPerBlock[std::to_string (count) + " engines"] =
        (threadSeconds() - start) / static_cast<double> (state.iterations());
}

// A processor playing the Cathedral, fed the same block of noise again and again.
struct CathedralHost
{
    juce::ScopedJuceInitialiser_GUI framework;
    VeltmoorProcessor processor;
    juce::AudioBuffer<float> input = noiseBlock();
    juce::AudioBuffer<float> buffer { 2, kBlock };
    juce::MidiBuffer midi;

    CathedralHost()
    {
        setParameter (processor, "scene", kCathedral);
        processor.prepareToPlay (kRate, kBlock);
    }

    void block()
    {
        buffer.makeCopyOf (input, true);
        processor.processBlock (buffer, midi);
    }
};

void steadyProcessBlock (benchmark::State& state)
{
    CathedralHost host;
    for (int b = 0; b < 100; ++b) // past the first blocks' bookkeeping
        host.block();
    // The render thread would spend the next seconds on the neighbours; stopped, it leaves the
    // machine to the audio path alone. The loaded responses stay.
    host.processor.releaseResources();
    const auto start = threadSeconds();
    for (auto _ : state)
        host.block();
    secondsPerBlock["steady"] = (threadSeconds() - start) / static_cast<double> (state.iterations());
}

// The same after the input has been silent for 15 s: the response has died away, and the
// convolution and the effects have nothing left to do.
void idleProcessBlock (benchmark::State& state)
{
    CathedralHost host;
    // With every effect on the wet signal switched on, the second time.
    if (state.range (0) != 0)
        switchOnEveryWetEffect (host.processor);
    for (int b = 0; b < 100; ++b)
        host.block();
    host.processor.releaseResources();
    host.input.clear();
    for (int b = 0; b < static_cast<int> (15.0 * kRate / kBlock); ++b)
        host.block();
    const auto start = threadSeconds();
    for (auto _ : state)
        host.block();
    secondsPerBlock[state.range (0) != 0 ? "idle, effects on" : "idle"] =
        (threadSeconds() - start) / static_cast<double> (state.iterations());
}

// Loud input that stops dead, with every wet effect on: the cost of each second of the decay
// that follows, against the cost of playing. A state left to decay into denormal numbers would
// make some second dearer than playing.
double dearestSecondAfterSilence = 0.0, playingWithEffects = 0.0;
void fallingSilentProcessBlock (benchmark::State& state)
{
    CathedralHost host;
    switchOnEveryWetEffect (host.processor);
    for (int b = 0; b < 100; ++b)
        host.block();
    host.processor.releaseResources();
    const auto blocksPerSecond = static_cast<int> (kRate / kBlock);
    for (auto _ : state)
    {
        auto start = threadSeconds();
        for (int b = 0; b < 2 * blocksPerSecond; ++b)
            host.block();
        playingWithEffects = (threadSeconds() - start) / (2 * blocksPerSecond);

        host.input.clear();
        for (int second = 0; second < 15; ++second)
        {
            start = threadSeconds();
            for (int b = 0; b < blocksPerSecond; ++b)
                host.block();
            dearestSecondAfterSilence =
                std::max (dearestSecondAfterSilence, (threadSeconds() - start) / blocksPerSecond);
        }
        host.input = noiseBlock();
    }
}

// Only the blocks inside a cross-fade are timed; between them the space toggles between two
// neighbours, both cached, so every fade runs six engines.
void crossfadingProcessBlock (benchmark::State& state)
{
    CathedralHost host;
    auto& processor = host.processor;
    int scene = kCathedral;
    double timed = 0.0;
    for (auto _ : state)
    {
        while (! VeltmoorProcessorProbe::isCrossfading (processor))
        {
            if (! VeltmoorProcessorProbe::isAwaiting (processor))
            {
                scene = scene == kCathedral ? kCathedral + 1 : kCathedral;
                setParameter (processor, "scene", static_cast<float> (scene));
                for (int wait = 0; wait < 2000 && ! VeltmoorProcessorProbe::isAwaiting (processor)
                                   && ! VeltmoorProcessorProbe::isCrossfading (processor);
                     ++wait)
                {
                    host.block();
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                }
            }
            host.block();
        }
        const auto start = threadSeconds();
        host.block();
        const auto seconds = threadSeconds() - start;
        state.SetIterationTime (seconds);
        timed += seconds;
    }
    secondsPerBlock["cross-fading"] = timed / static_cast<double> (state.iterations());
}

BENCHMARK (bareEngines)->Arg (3)->Arg (6)->Unit (benchmark::kMicrosecond);
BENCHMARK (steadyProcessBlock)->Unit (benchmark::kMicrosecond);
BENCHMARK (idleProcessBlock)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (fallingSilentProcessBlock)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (crossfadingProcessBlock)->UseManualTime()->Iterations (600)->Unit (benchmark::kMicrosecond);

// From a scene change to the first cross-fading block, one block every 10.7 ms of wall time.
double secondsToCrossfade (int from, int to)
{
    VeltmoorProcessor processor;
    setParameter (processor, "scene", static_cast<float> (from));
    processor.prepareToPlay (kRate, kBlock);
    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    const auto blockSeconds = std::chrono::duration<double> (kBlock / kRate);
    setParameter (processor, "scene", static_cast<float> (to));
    const auto start = Clock::now();
    auto next = start;
    while (! VeltmoorProcessorProbe::isCrossfading (processor) && since (start) < 10.0)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
        next += std::chrono::duration_cast<Clock::duration> (blockSeconds);
        std::this_thread::sleep_until (next);
    }
    const auto seconds = since (start);
    processor.releaseResources();
    return seconds;
}

// Where a render's time goes, each stage measured on its own.
void latencyBreakdown (int scene)
{
    const auto request = defaultRequest (scene);

    auto start = Clock::now();
    const auto raw = vmr::synthesiseRequest (request);
    const auto synthesis = since (start);
    start = Clock::now();
    const auto finished = vmr::renderRequest (request);
    const auto wholeRender = since (start);
    start = Clock::now();
    vmr::IrCache cache ([&finished] (const vmr::SpaceRequest&) { return finished; });
    const auto& entry = cache.buildAndCache (request);
    const auto caching = since (start);
    start = Clock::now();
    vmr::PartitionedConvolution engine;
    engine.prepare (kRate, kBlock);
    engine.load (entry.response.channels[0].data(), entry.response.channels[1].data(), entry.response.length(), kRate);
    juce::AudioBuffer<float> work (2, kBlock);
    while (engine.installedLength() != entry.response.length())
    {
        work.clear();
        engine.process (work.getWritePointer (0), work.getWritePointer (1), kBlock);
        juce::Thread::sleep (1);
    }
    const auto load = since (start);
    std::printf ("  row %d: one synthesis %.0f ms; whole render (%s, finished) %.0f ms; into the cache %.0f ms; "
                 "one engine's load %.0f ms\n",
                 scene, synthesis * 1e3, request.twoSources ? "three syntheses on two threads" : "one synthesis",
                 wholeRender * 1e3, caching * 1e3, load * 1e3);
    benchmark::DoNotOptimize (raw.channels.data());
}

} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    juce::ScopedJuceInitialiser_GUI framework;
    const auto share = [] (const char* what) { return secondsPerBlock[what] / (kBlock / kRate); };
    std::printf ("\nShare of one core at 48 kHz, 512-sample blocks, Cathedral with two sources:\n");
    std::printf ("  3 bare engines %.1f %%, processBlock steady %.1f %%: ratio %.3f\n", 100 * share ("3 engines"),
                 100 * share ("steady"), secondsPerBlock["steady"] / secondsPerBlock["3 engines"]);
    std::printf ("  6 bare engines %.1f %%, processBlock cross-fading %.1f %%: ratio %.3f\n", 100 * share ("6 engines"),
                 100 * share ("cross-fading"), secondsPerBlock["cross-fading"] / secondsPerBlock["6 engines"]);
    std::printf ("  processBlock after 15 s of silence %.3f %%: %.2f %% of playing\n", 100 * share ("idle"),
                 100 * secondsPerBlock["idle"] / secondsPerBlock["steady"]);
    std::printf ("  the same with every wet effect and a pre-delay on %.3f %%: %.2f %% of playing\n",
                 100 * share ("idle, effects on"),
                 100 * secondsPerBlock["idle, effects on"] / secondsPerBlock["steady"]);
    std::printf ("  every wet effect on, playing %.2f %%; the dearest second of the 15 s after the input stops: "
                 "%.1f %% of playing\n",
                 100 * playingWithEffects / (kBlock / kRate), 100 * dearestSecondAfterSilence / playingWithEffects);
    std::printf ("\nScene change to the start of the cross-fade, paced at real time:\n");
    for (const auto& [from, to] : { std::pair { 100, 0 }, std::pair { 100, kCathedral } })
        std::printf ("  row %d (from row %d): %.0f ms\n", to, from, 1e3 * secondsToCrossfade (from, to));
    std::printf ("Where the time goes:\n");
    latencyBreakdown (0);
    latencyBreakdown (kCathedral);
    return 0;
}
