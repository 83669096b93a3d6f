// The audio path against the engines it drives: processBlock with a two-source 12 s Cathedral
// (three engines, six while cross-fading) beside the same number of bare engines on the same
// audio, and the time from choosing a space to hearing its cross-fade begin, with the audio
// thread paced at real time. Each run ends with the ratios and the latencies, and, for every
// block size and rate asked for, the audio thread's CPU time per block paced at real time, steady
// and inside cross-fades, as a distribution (mean, p99, p99.9, max).
#include "convolution/PartitionedConvolution.h"
#include "BlockTimes.h"
#include "DefaultRequest.h"
#include "PluginProcessor.h"
#include "service/RequestRenderer.h"
#include "service/IrCache.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <tuple>
#include <vector>
#include <cstdio>
#include <map>
#include <pthread.h>
#include <sched.h>
#include <thread>

// Reads the cross-fade state, which the processor shows to nobody else.
struct VeltmoorProcessorProbe
{
    static bool isCrossfading (VeltmoorProcessor& p) { return p.engineSlots.isCrossfading(); }
    static bool isAwaiting (VeltmoorProcessor& p) { return p.engineSlots.isAwaitingEngine(); }
    // A published response is taken up by the next block, which then runs both slots.
    static bool isPublished (VeltmoorProcessor& p)
    {
        return p.engineSlots.handOver() == veltmoor::EngineSlots::HandOver::published;
    }
    static bool bothSlotsRun (VeltmoorProcessor& p)
    {
        const auto state = p.engineSlots.handOver();
        return state != veltmoor::EngineSlots::HandOver::idle && state != veltmoor::EngineSlots::HandOver::loading;
    }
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

// The Cathedral's six channels as the cache stores them.
const vmr::ResponseBuffer& cathedral()
{
    static const vmr::ResponseBuffer response = []
    {
        vmr::IrCache cache;
        return cache.buildAndCache (defaultRequest (kCathedral))->response;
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

// The whole processor with the Cathedral's two sources, paced at real time at (rate, block): the
// audio thread's CPU time per block, steady (the render thread stopped); or only the blocks of
// hand-overs between two cached places in the hall, where both slots run (six engines): the block that
// installs the response, those awaiting it and the cross-fade's; or only the first blocks of sound
// after a silence long enough for the engines to skip their work. At most VMR_BENCH_BLOCKS blocks
// (3000 by default) and 10 s of audio per run. VMR_BENCH_DUMP=FILE writes each block's least
// time, one a line, for a closer look.
//
// The machine is shared, so a single block's time includes other programs' doings: a run is
// repeated VMR_BENCH_RUNS times (3 by default) on the same input with the hand-overs on the same
// blocks, so that block n does the same work in every run. Noise only ever adds, so each block's
// least time over the runs is its own cost; the figures are given both ways.
//
// Steady, the engines' schedule repeats every kScheduleCycle samples (see dearestPhase).
constexpr int kScheduleCycle = 16384;
struct PacedFigures
{
    int blocks = 0, runs = 0;
    double period = 0.0;
    BlockTimes everyBlock, ownCost;
    double dearestPhase = 0.0; // steady only
};

enum class PacedState
{
    steady,
    crossfading,
    waking
};
std::map<std::tuple<int, int, PacedState>, PacedFigures> pacedFigures; // by rate, block, state

// A host runs its audio thread at a real-time priority, above every ordinary program; so does
// this one while it plays, where the system allows it.
bool atRealTimePriority = false;
struct PlayingPriority
{
    PlayingPriority()
    {
        sched_param priority {};
        priority.sched_priority = 10;
        atRealTimePriority = pthread_setschedparam (pthread_self(), SCHED_FIFO, &priority) == 0;
    }
    ~PlayingPriority()
    {
        const sched_param ordinary {};
        pthread_setschedparam (pthread_self(), SCHED_OTHER, &ordinary);
    }
    PlayingPriority (const PlayingPriority&) = delete;
    PlayingPriority& operator= (const PlayingPriority&) = delete;
};

// Longer than the Cathedral's tail and the engines' history at every rate.
constexpr double kSilenceSeconds = 20.0;
constexpr int kBlocksAfterSilence = 8;
constexpr int kWakes = 12;

// One paced run: the CPU time of each block timed, in order.
std::vector<double> pacedRun (double rate, int block, PacedState playing, int most)
{
    const auto crossfades = playing == PacedState::crossfading;
    VeltmoorProcessor processor;
    setParameter (processor, "scene", kCathedral);
    processor.prepareToPlay (rate, block);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    juce::Random random (11);
    const auto play = [&] (bool sounding = true)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                buffer.setSample (ch, i, sounding ? 0.5f * (random.nextFloat() - 0.5f) : 0.0f);
        const auto start = threadSeconds();
        processor.processBlock (buffer, midi);
        return 1e6 * (threadSeconds() - start);
    };
    for (int b = 0; b < static_cast<int> (rate) / block + 1; ++b) // a second, so that every level is at work
        play();
    // Two listening places in the Cathedral: two responses of its whole length, so that every
    // hand-over runs six engines of 12 s. A change is asked for by one block, and the next block
    // is played only once the response is ready: every run hands over on the same blocks.
    constexpr float kDistances[] { 0.35f, 0.5f };
    int place = 0;
    const auto moveToOtherPlace = [&]
    {
        setParameter (processor, "distance", kDistances[place = 1 - place]);
        play();
        for (const auto start = Clock::now();
             ! VeltmoorProcessorProbe::isPublished (processor) && since (start) < 60.0;)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    };
    if (crossfades)
    {
        // One cross-fade to the other place first, so that both responses are rendered and cached.
        moveToOtherPlace();
        while (VeltmoorProcessorProbe::bothSlotsRun (processor))
            play();
    }
    else
        processor.releaseResources();

    std::vector<double> took;
    took.reserve (static_cast<std::size_t> (most));
    const auto period = std::chrono::duration<double> (block / rate);
    const PlayingPriority priority; // the pool's threads, started before, keep their own
    auto next = Clock::now();
    for (int n = 0; static_cast<int> (took.size()) < most && n < 100 * most; ++n)
    {
        if (playing == PacedState::waking && n % kBlocksAfterSilence == 0)
        {
            // As fast as the skipped blocks go: only the blocks after the silence are timed.
            for (int b = 0; b < static_cast<int> (kSilenceSeconds * rate) / block; ++b)
                play (false);
            next = Clock::now();
        }
        if (crossfades && ! VeltmoorProcessorProbe::bothSlotsRun (processor))
        {
            moveToOtherPlace();
            next = Clock::now();
        }
        const auto handingOver = VeltmoorProcessorProbe::bothSlotsRun (processor);
        const auto microseconds = play();
        if (! crossfades || handingOver)
            took.push_back (microseconds);
        std::this_thread::sleep_until (next += std::chrono::duration_cast<Clock::duration> (period));
    }
    processor.releaseResources();
    return took;
}

void pacedProcessBlock (benchmark::State& state)
{
    const auto rate = static_cast<double> (state.range (0));
    const auto block = static_cast<int> (state.range (1));
    const auto playing = static_cast<PacedState> (state.range (2));
    juce::ScopedJuceInitialiser_GUI framework;
    const auto setting = [] (const char* name, int otherwise, int least)
    {
        const auto* text = std::getenv (name);
        return text != nullptr ? std::max (std::atoi (text), least) : otherwise;
    };
    const auto most = playing == PacedState::waking
                          ? kWakes * kBlocksAfterSilence
                          : std::min (setting ("VMR_BENCH_BLOCKS", 3000, 100), static_cast<int> (10.0 * rate / block));
    const auto runs = setting ("VMR_BENCH_RUNS", 3, 1);

    std::vector<double> everyBlock, ownCost;
    for (auto _ : state)
    {
        const auto start = Clock::now();
        for (int r = 0; r < runs; ++r)
        {
            const auto took = pacedRun (rate, block, playing, most);
            everyBlock.insert (everyBlock.end(), took.begin(), took.end());
            if (r == 0)
                ownCost = took;
            ownCost.resize (std::min (ownCost.size(), took.size()));
            for (std::size_t n = 0; n < ownCost.size(); ++n)
                ownCost[n] = std::min (ownCost[n], took[n]);
        }
        state.SetIterationTime (since (start));
    }

    if (const auto* dump = std::getenv ("VMR_BENCH_DUMP"))
        if (auto* file = std::fopen (dump, "w"))
        {
            for (const auto t : ownCost)
                std::fprintf (file, "%.2f\n", t);
            std::fclose (file);
        }
    PacedFigures f;
    f.runs = runs;
    f.blocks = static_cast<int> (ownCost.size());
    f.period = 1e6 * block / rate;
    f.everyBlock = BlockTimes::of (everyBlock);
    f.ownCost = BlockTimes::of (ownCost);
    if (playing == PacedState::steady)
        f.dearestPhase = dearestPhase (ownCost, block, kScheduleCycle);
    pacedFigures[{ static_cast<int> (rate), block, playing }] = f;
}

void registerPacedGrid()
{
    auto* paced = benchmark::RegisterBenchmark ("pacedProcessBlock", pacedProcessBlock);
    for (const auto playing : { PacedState::steady, PacedState::crossfading, PacedState::waking })
        for (const int rate : { 44100, 48000, 96000, 192000 })
            for (const int block : { 32, 64, 128, 256, 512, 1024, 4096 })
                paced->Args ({ rate, block, static_cast<int> (playing) });
    paced->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);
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
    vmr::IrCache cache ([&finished] (const vmr::SpaceRequest&, const vmr::Cancellation&) { return finished; });
    const auto& entry = *cache.buildAndCache (request);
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
    registerPacedGrid();
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    juce::ScopedJuceInitialiser_GUI framework;
    if (! pacedFigures.empty())
    {
        std::printf ("\nprocessBlock, Cathedral with two sources, paced at real time%s; the audio thread's CPU "
                     "per block (us), over every block of every run, and each block's least over the runs:\n",
                     atRealTimePriority ? " at a real-time priority" : "");
        std::printf ("%-12s %6s %5s %4s %6s %6s | %6s %6s %6s %6s %7s | %6s %6s %6s %6s %7s %7s %8s\n", "state",
                     "rate", "block", "runs", "blocks", "period", "mean", "p99", "p99.9", "max", "max/per", "mean",
                     "p99", "p99.9", "max", "max/per", "p999/mn", "phase/mn");
        constexpr const char* stateNames[] { "steady", "cross-fading", "waking" };
        for (const auto& [key, f] : pacedFigures)
        {
            const auto& all = f.everyBlock;
            const auto& own = f.ownCost;
            std::printf ("%-12s %6d %5d %4d %6d %6.0f | %6.0f %6.0f %6.0f %6.0f %6.1f%% | %6.0f %6.0f %6.0f %6.0f "
                         "%6.1f%% %7.2f %8.2f\n",
                         stateNames[static_cast<std::size_t> (std::get<2> (key))], std::get<0> (key), std::get<1> (key),
                         f.runs,
                         f.blocks, f.period, all.mean, all.p99, all.p999, all.max, 100.0 * all.max / f.period,
                         own.mean, own.p99, own.p999, own.max, 100.0 * own.max / f.period,
                         own.p999 / std::max (own.mean, 1e-9), f.dearestPhase / std::max (own.mean, 1e-9));
        }
        if (secondsPerBlock.empty())
            return 0;
    }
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
