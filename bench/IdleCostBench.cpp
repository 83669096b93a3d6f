// What an instance left alone costs, counting every thread it owns: prepared on the space next to
// the Cathedral, it is moved to the Cathedral (two sources) and plays noise at real-time pace
// until the cross-fade has ended and a few seconds more, then its input stops; 25 s later, for 10 s,
// the threads besides the audio thread (render thread, its two-source worker, the framework's)
// are measured as process CPU time minus this thread's (the audio thread, and the pacing around
// it), the audio thread's blocks against their cost while playing, and the resident memory at the end. One run per
// sample rate.
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <thread>

#include <malloc.h>
#include <unistd.h>

// Reads what the processor shows to nobody else.
struct VeltmoorProcessorProbe
{
    static std::size_t cachedResponses (VeltmoorProcessor& p)
    {
        return p.renderService.responseCache().entries().size();
    }
    static double cachedMegabytes (VeltmoorProcessor& p)
    {
        double megabytes = 0.0;
        for (const auto& entry : p.renderService.responseCache().entries())
            megabytes += static_cast<double> (entry->response.bytes()) / (1024.0 * 1024.0);
        return megabytes;
    }
    static bool hears (VeltmoorProcessor& p, int scene)
    {
        return p.engineSlots.handOver() == veltmoor::EngineSlots::HandOver::idle
               && p.engineSlots.slotRequest (p.engineSlots.activeSlot()).scene == scene;
    }
};

namespace
{
constexpr int kBlock = 512;
constexpr int kCathedral = 42;
constexpr double kPlaySeconds = 3.0;
constexpr double kQuietSeconds = 25.0;
constexpr double kMeasuredSeconds = 10.0;
constexpr double kMostSecondsToHear = 120.0;

using Clock = std::chrono::steady_clock;

double secondsOf (const timespec& t) { return static_cast<double> (t.tv_sec) + 1e-9 * static_cast<double> (t.tv_nsec); }

double threadSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return secondsOf (now);
}

double processSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &now);
    return secondsOf (now);
}

double residentMegabytes()
{
    std::ifstream statm ("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double> (resident) * static_cast<double> (sysconf (_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// What the process holds from the allocator, whether or not the allocator has given freed
// memory back to the system (it keeps much of it for reuse).
double heapInUseMegabytes()
{
    const auto info = mallinfo2();
    return static_cast<double> (info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

void setParameter (VeltmoorProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Blocks at real-time pace for the given seconds; returns the audio thread's CPU seconds.
double play (VeltmoorProcessor& processor, double rate, double seconds, bool noise)
{
    juce::Random random (11);
    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    const auto blockTime = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (kBlock / rate));
    const auto blocks = static_cast<int> (seconds * rate / kBlock);
    auto next = Clock::now();
    double spent = 0.0;
    for (int b = 0; b < blocks; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kBlock; ++i)
                buffer.setSample (ch, i, noise ? 0.5f * (random.nextFloat() - 0.5f) : 0.0f);
        const auto start = threadSeconds();
        processor.processBlock (buffer, midi);
        spent += threadSeconds() - start;
        next += blockTime;
        std::this_thread::sleep_until (next);
    }
    return spent;
}

void idleInstance (benchmark::State& state)
{
    const auto rate = static_cast<double> (state.range (0));
    juce::ScopedJuceInitialiser_GUI framework;
    double backgroundShare = 0.0, audioShareOfPlaying = 0.0, resident = 0.0, heapInUse = 0.0;
    std::size_t cached = 0, cachedBefore = 0;
    double cachedMb = 0.0;
    for (auto _ : state)
    {
        VeltmoorProcessor processor;
        setParameter (processor, "scene", kCathedral + 1);
        processor.prepareToPlay (rate, kBlock);
        setParameter (processor, "scene", kCathedral);
        for (double waited = 0.0;
             ! VeltmoorProcessorProbe::hears (processor, kCathedral) && waited < kMostSecondsToHear; waited += 0.5)
            play (processor, rate, 0.5, true);
        const auto playing = play (processor, rate, kPlaySeconds, true) / kPlaySeconds;
        play (processor, rate, kQuietSeconds, false);

        cachedBefore = VeltmoorProcessorProbe::cachedResponses (processor);
        const auto processStart = processSeconds();
        const auto hostStart = threadSeconds();
        const auto audio = play (processor, rate, kMeasuredSeconds, false);
        const auto background = (processSeconds() - processStart) - (threadSeconds() - hostStart);
        backgroundShare = background / kMeasuredSeconds;
        audioShareOfPlaying = audio / kMeasuredSeconds / playing;
        resident = residentMegabytes();
        heapInUse = heapInUseMegabytes();
        cached = VeltmoorProcessorProbe::cachedResponses (processor);
        cachedMb = VeltmoorProcessorProbe::cachedMegabytes (processor);
        processor.releaseResources();
    }
    state.counters["background_core_%"] = 100.0 * backgroundShare;
    state.counters["audio_of_playing_%"] = 100.0 * audioShareOfPlaying;
    state.counters["resident_MB"] = resident;
    state.counters["heap_in_use_MB"] = heapInUse;
    state.counters["cached_responses"] = static_cast<double> (cached);
    std::printf ("%.0f kHz: background threads %.2f %% of a core, audio thread %.2f %% of its playing cost, "
                 "%.0f MB resident, %.0f MB heap in use, %zu responses cached in %.0f MB (%zu when measuring began)\n",
                 rate / 1000.0, 100.0 * backgroundShare, 100.0 * audioShareOfPlaying, resident, heapInUse, cached,
                 cachedMb, cachedBefore);
}

BENCHMARK (idleInstance)->Arg (48000)->Arg (96000)->Arg (192000)->Iterations (1)->Unit (benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
