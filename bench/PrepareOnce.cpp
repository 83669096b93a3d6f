// A processor on the Cathedral (its other controls at their defaults: two sources) prepared again
// and again at one rate, as a host does when it starts playback, with nothing else running:
//
//   prepare_once RATE [RUNS]
//
// prints the wall and CPU time of each preparation (the render on the preparing thread and its
// workers, the engines loaded and primed) and their medians, and the process's peak memory. The
// render thread a preparation starts is stopped at once, so it adds nothing to the next one.
#include "PluginProcessor.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace
{
constexpr int kCathedral = 42;
constexpr int kBlock = 512;

using Clock = std::chrono::steady_clock;

double processSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double> (now.tv_sec) + 1e-9 * static_cast<double> (now.tv_nsec);
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}
} // namespace

int main (int argc, char** argv)
{
    const auto rate = argc > 1 ? std::atof (argv[1]) : 192000.0;
    const auto runs = argc > 2 ? std::atoi (argv[2]) : 3;
    juce::ScopedJuceInitialiser_GUI framework;
    VeltmoorProcessor processor;
    auto* scene = processor.parameters.getParameter ("scene");
    scene->setValueNotifyingHost (scene->convertTo0to1 (static_cast<float> (kCathedral)));

    std::vector<double> walls, cpus;
    for (int run = 0; run < runs; ++run)
    {
        const auto start = Clock::now();
        const auto cpuStart = processSeconds();
        processor.prepareToPlay (rate, kBlock);
        walls.push_back (std::chrono::duration<double> (Clock::now() - start).count());
        cpus.push_back (processSeconds() - cpuStart);
        processor.releaseResources();
        std::printf ("run %d: wall %.3f s, CPU %.3f s\n", run + 1, walls.back(), cpus.back());
    }
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    std::printf ("Cathedral prepared at %.0f Hz, %d runs: median wall %.3f s, median CPU %.3f s, peak memory %.0f MB\n",
                 rate, runs, median (walls), median (cpus), static_cast<double> (usage.ru_maxrss) / 1024.0);
    return 0;
}
