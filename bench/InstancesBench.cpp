// A project of N instances in one process, as a host loads it: each on a hall or a church of its
// own (two sources, 48 kHz), created and prepared one after another on this thread, then run at
// real-time pace for 30 s on silence. Reported: the seconds from the first creation until every
// instance plays its own space, the background threads' CPU over the 30 s (process CPU time
// minus this thread's, which is the host's audio and message thread), the resident memory at the
// end and at its peak, what the shared cache holds, and the most render steps the pool ran at once.
// The preparations' own time is reported too: each renders (or finds) its space on the host's thread.
// Run one count per process for clean memory figures (--benchmark_filter=instances/8).
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>

#include <malloc.h>
#include <unistd.h>

struct VeltmoorProcessorProbe
{
    static bool hears (VeltmoorProcessor& p, int scene)
    {
        return p.engineSlots.handOver() == veltmoor::EngineSlots::HandOver::idle
               && p.engineSlots.slotRequest (p.engineSlots.activeSlot()).scene == scene;
    }
    static std::shared_ptr<vmr::RenderPool> pool (VeltmoorProcessor& p) { return p.renderService.renderPool(); }
};

namespace
{
constexpr int kBlock = 512;
constexpr double kRate = 48000.0;
constexpr double kMeasuredSeconds = 30.0;
// Halls and churches: the concert, recital and village halls, the opera house, the conference
// hall, the stone church, the wooden chapel, the gospel church, then the Cathedral, the school
// auditorium, the ballroom, the swimming pool hall, the mosque, the organ loft, the arena and the
// museum atrium.
constexpr int kSpaces[] { 35, 34, 36, 38, 39, 40, 41, 182, 42, 33, 37, 47, 181, 149, 44, 48 };

using Clock = std::chrono::steady_clock;

double secondsOf (const timespec& t) { return static_cast<double> (t.tv_sec) + 1e-9 * static_cast<double> (t.tv_nsec); }

double cpuSeconds (clockid_t clock)
{
    timespec now {};
    clock_gettime (clock, &now);
    return secondsOf (now);
}

// A field of /proc/self/status in megabytes (VmRSS, VmHWM) or as a count (Threads).
double statusField (const std::string& name)
{
    std::ifstream status ("/proc/self/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind (name + ":", 0) == 0)
        {
            const auto value = std::stod (line.substr (name.size() + 1));
            return name.rfind ("Vm", 0) == 0 ? value / 1024.0 : value;
        }
    return 0.0;
}

void setParameter (VeltmoorProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

void instances (benchmark::State& state)
{
    const auto count = static_cast<std::size_t> (state.range (0));
    juce::ScopedJuceInitialiser_GUI framework;
    double secondsToHear = 0.0, background = 0.0, resident = 0.0, peak = 0.0, cachedMb = 0.0, threads = 0.0;
    std::size_t cached = 0;
    int mostSteps = 0, poolThreads = 0, slowestSpace = -1;
    double preparations = 0.0, slowestPreparation = 0.0;
    for (auto _ : state)
    {
        std::vector<std::unique_ptr<VeltmoorProcessor>> project;
        const auto start = Clock::now();
        for (std::size_t i = 0; i < count; ++i)
        {
            auto processor = std::make_unique<VeltmoorProcessor>();
            setParameter (*processor, "scene", static_cast<float> (kSpaces[i]));
            const auto preparing = Clock::now();
            processor->prepareToPlay (kRate, kBlock);
            const auto seconds = std::chrono::duration<double> (Clock::now() - preparing).count();
            if (seconds > slowestPreparation)
            {
                slowestPreparation = seconds;
                slowestSpace = kSpaces[i];
            }
            project.push_back (std::move (processor));
        }

        preparations = std::chrono::duration<double> (Clock::now() - start).count();
        juce::AudioBuffer<float> buffer (2, kBlock);
        juce::MidiBuffer midi;
        const auto blockTime =
            std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (kBlock / kRate));
        const auto blocks = static_cast<int> (kMeasuredSeconds * kRate / kBlock);
        const auto processStart = cpuSeconds (CLOCK_PROCESS_CPUTIME_ID);
        const auto hostStart = cpuSeconds (CLOCK_THREAD_CPUTIME_ID);
        auto next = Clock::now();
        bool allHear = false;
        threads = 0.0;
        for (int b = 0; b < blocks; ++b)
        {
            bool hearing = true;
            for (std::size_t i = 0; i < count; ++i)
            {
                buffer.clear();
                project[i]->processBlock (buffer, midi);
                hearing = hearing && VeltmoorProcessorProbe::hears (*project[i], kSpaces[i]);
            }
            if (hearing && ! allHear)
            {
                allHear = true;
                secondsToHear = std::chrono::duration<double> (Clock::now() - start).count();
            }
            if (b % 50 == 0)
                threads = std::max (threads, statusField ("Threads"));
            next += blockTime;
            std::this_thread::sleep_until (next);
        }
        background = ((cpuSeconds (CLOCK_PROCESS_CPUTIME_ID) - processStart)
                      - (cpuSeconds (CLOCK_THREAD_CPUTIME_ID) - hostStart))
                     / kMeasuredSeconds;
        if (! allHear)
            secondsToHear = -1.0;
        resident = statusField ("VmRSS");
        peak = statusField ("VmHWM");
        const auto pool = VeltmoorProcessorProbe::pool (*project.front());
        const auto entries = pool->cache().entries();
        cached = entries.size();
        cachedMb = 0.0;
        for (const auto& entry : entries)
            cachedMb += static_cast<double> (entry->response.bytes()) / (1024.0 * 1024.0);
        mostSteps = pool->mostStepsAtOnce();
        poolThreads = pool->threadCount();
        for (auto& processor : project)
            processor->releaseResources();
    }
    state.counters["seconds_to_hear_all"] = secondsToHear;
    state.counters["background_core_%"] = 100.0 * background;
    state.counters["resident_MB"] = resident;
    state.counters["peak_resident_MB"] = peak;
    state.counters["cached_MB"] = cachedMb;
    std::printf ("%zu instances: prepared one after another in %.2f s (the slowest, scene %d, %.2f s)\n", count,
                 preparations, slowestSpace, slowestPreparation);
    std::printf ("%zu instances: every one plays its own space after %.2f s; background threads %.1f %% of a core "
                 "over the first %.0f s; %.0f MB resident (peak %.0f MB); %zu responses cached (%.0f MB); "
                 "most render steps at once %d of %d pool threads; at most %.0f threads in the process\n",
                 count, secondsToHear, 100.0 * background, kMeasuredSeconds, resident, peak, cached, cachedMb,
                 mostSteps, poolThreads, threads);
}

BENCHMARK (instances)->Arg (1)->Arg (8)->Arg (16)->Iterations (1)->Unit (benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
