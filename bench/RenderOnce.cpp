// The response a freshly loaded plug-in renders while it prepares (default: the Cathedral with two
// sources), into a cache as the render thread does, at one rate per process:
//
//   synthesis_render_once RATE [RUNS [SCENE]]
//       wall and CPU time of each render and their medians, and the process's peak memory
//   synthesis_render_once --gaps RATE [SCENE]
//       the longest stretches of one thread's CPU time between two looks at the cancellation,
//       by the functions they start and end in (a render that is called off ends at the next look)
//   synthesis_render_once --call-off RATE [POINTS [SCENE]]
//       renders called off at POINTS moments spread over a whole render: how long each takes
//       to end after being called off
//
// Also for profiles of a single render from outside (perf record -g synthesis_render_once 192000 1).
// VELTMOOR_BENCH_BINAURAL=1 renders for headphones, VELTMOOR_BENCH_LEGACY=1 with the earlier engine.
#include "DefaultRequest.h"
#include "service/IrCache.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
constexpr int kCathedral = 42;

using Clock = std::chrono::steady_clock;
double since (Clock::time_point start) { return std::chrono::duration<double> (Clock::now() - start).count(); }

double cpuSeconds (clockid_t clock)
{
    timespec now {};
    clock_gettime (clock, &now);
    return static_cast<double> (now.tv_sec) + 1e-9 * static_cast<double> (now.tv_nsec);
}

double peakMegabytes()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return static_cast<double> (usage.ru_maxrss) / 1024.0;
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// The default request at a rate, or for another listener or engine (to check that a change keeps
// every path's bits).
vmr::SpaceRequest benchRequest (int scene, double rate)
{
    auto request = defaultRequest (scene, rate);
    if (const auto* listener = std::getenv ("VELTMOOR_BENCH_BINAURAL"); listener != nullptr && *listener == '1')
        request.binaural = true;
    if (const auto* model = std::getenv ("VELTMOOR_BENCH_LEGACY"); model != nullptr && *model == '1')
        request.modelVersion = 1;
    return request;
}

// The cache outlives the render, as the render thread's does, so freeing the response is no part of it.
vmr::IrCache::Entry render (vmr::IrCache& cache, const vmr::SpaceRequest& request,
                            const vmr::Cancellation& cancellation)
{
    return cache.findOrBuild (request, cancellation);
}

// FNV-1a over every bit of the response and its source gain: any change to the samples shows.
std::uint64_t fingerprint (const vmr::CachedIr& entry)
{
    std::uint64_t hash = 14695981039346656037ull;
    const auto add = [&hash] (const void* data, std::size_t bytes)
    {
        for (std::size_t i = 0; i < bytes; ++i)
            hash = (hash ^ static_cast<const unsigned char*> (data)[i]) * 1099511628211ull;
    };
    for (const auto& channel : entry.response.channels)
        add (channel.data(), channel.size() * sizeof (float));
    add (&entry.sourceGain, sizeof entry.sourceGain);
    return hash;
}

int timeRenders (const vmr::SpaceRequest& request, int runs)
{
    std::vector<double> walls, cpus;
    for (int run = 0; run < runs; ++run)
    {
        vmr::IrCache cache;
        const auto start = Clock::now();
        const auto cpuStart = cpuSeconds (CLOCK_PROCESS_CPUTIME_ID);
        const auto entry = render (cache, request, vmr::kNeverCancelled);
        walls.push_back (since (start));
        cpus.push_back (cpuSeconds (CLOCK_PROCESS_CPUTIME_ID) - cpuStart);
        std::printf ("run %d: wall %.3f s, CPU %.3f s, samples %016llx\n", run + 1, walls.back(), cpus.back(),
                     static_cast<unsigned long long> (fingerprint (*entry)));
    }
    std::printf ("scene %d at %.0f Hz, %d runs: median wall %.3f s, median CPU %.3f s, peak memory %.0f MB\n",
                 request.scene, request.sampleRate, runs, median (walls), median (cpus), peakMegabytes());
    return 0;
}

// ---- Gaps between looks at the cancellation ---------------------------------------------------

// Where a look happened: the return addresses on the stack, as offsets into this program, named
// afterwards by addr2line from its symbol table.
constexpr int kFramesKept = 12;
using Site = std::array<std::uintptr_t, kFramesKept>;

Site whereCalled()
{
    void* frames[kFramesKept] {};
    const auto depth = backtrace (frames, kFramesKept);
    Dl_info self {};
    dladdr (reinterpret_cast<void*> (&whereCalled), &self);
    const auto base = reinterpret_cast<std::uintptr_t> (self.dli_fbase);
    Site site {};
    for (int f = 0; f < depth; ++f)
        site[static_cast<std::size_t> (f)] = reinterpret_cast<std::uintptr_t> (frames[f]) - base;
    return site;
}

std::string functionAt (std::uintptr_t offset)
{
    static std::map<std::uintptr_t, std::string> named;
    if (offset == 0)
        return "";
    if (const auto found = named.find (offset); found != named.end())
        return found->second;
    char command[512];
    std::snprintf (command, sizeof command, "addr2line -f -C -e /proc/%d/exe 0x%zx", static_cast<int> (getpid()),
                   static_cast<std::size_t> (offset - 1));
    std::string name = "?";
    if (auto* pipe = popen (command, "r"))
    {
        char line[4096];
        if (std::fgets (line, sizeof line, pipe) != nullptr)
        {
            name = line;
            const std::string anonymous = "(anonymous namespace)::";
            for (auto at = name.find (anonymous); at != std::string::npos; at = name.find (anonymous))
                name.erase (at, anonymous.size());
            name = name.substr (0, name.find_first_of ("(\n"));
        }
        pclose (pipe);
    }
    return named[offset] = name;
}

// The innermost three functions of the engine on the stack, the cancellation itself left out.
std::string describe (const Site& site)
{
    std::string text;
    int named = 0;
    for (const auto offset : site)
    {
        const auto name = functionAt (offset);
        if (name.rfind ("vmr::", 0) != 0 || name.rfind ("vmr::Cancellation", 0) == 0
            || text.find (name) != std::string::npos)
            continue;
        text += (text.empty() ? "" : " < ") + name;
        if (++named == 3)
            break;
    }
    return text.empty() ? "the start" : text;
}

struct GapRecorder
{
    struct Longest
    {
        double seconds = 0.0;
        int count = 0;
    };
    std::mutex lock;
    std::map<std::pair<Site, Site>, Longest> gaps;

    void look (bool finalLook = false)
    {
        thread_local bool started = false;
        thread_local double last = 0.0;
        thread_local Site lastSite {};
        const auto now = cpuSeconds (CLOCK_THREAD_CPUTIME_ID);
        const auto site = finalLook ? Site {} : whereCalled();
        if (started)
        {
            const std::lock_guard<std::mutex> hold (lock);
            auto& longest = gaps[{ lastSite, site }];
            longest.seconds = std::max (longest.seconds, now - last);
            ++longest.count;
        }
        started = true;
        // The probe's own time is left out of the next gap.
        last = cpuSeconds (CLOCK_THREAD_CPUTIME_ID);
        lastSite = site;
    }
};

int measureGaps (const vmr::SpaceRequest& request)
{
    GapRecorder recorder;
    const vmr::Cancellation probe (
        [&recorder]
        {
            recorder.look();
            return false;
        });
    vmr::IrCache cache;
    recorder.look();
    render (cache, request, probe);
    recorder.look (true);

    std::vector<std::pair<double, std::string>> longest;
    for (const auto& [sites, gap] : recorder.gaps)
        longest.emplace_back (gap.seconds, "from " + describe (sites.first) + "\n           to "
                                               + (sites.second == Site {} ? std::string ("the end of the render")
                                                                          : describe (sites.second))
                                               + " (" + std::to_string (gap.count) + " times)");
    std::sort (longest.rbegin(), longest.rend());
    std::printf ("scene %d at %.0f Hz: the longest CPU time between two looks at the cancellation\n", request.scene,
                 request.sampleRate);
    for (std::size_t i = 0; i < std::min<std::size_t> (12, longest.size()); ++i)
        std::printf ("%7.1f ms %s\n", 1000.0 * longest[i].first, longest[i].second.c_str());

    // By stage: the engine function a stretch starts in, innermost first.
    std::map<std::string, double> byStage;
    for (const auto& [sites, gap] : recorder.gaps)
    {
        const auto whole = describe (sites.first);
        auto& stage = byStage[whole.substr (0, whole.find (" < "))];
        stage = std::max (stage, gap.seconds);
    }
    std::printf ("the longest stretch starting in each function:\n");
    for (const auto& [stage, seconds] : byStage)
        std::printf ("%7.1f ms %s\n", 1000.0 * seconds, stage.c_str());
    return 0;
}

// ---- Renders called off ----------------------------------------------------------------------

int measureCallOffs (const vmr::SpaceRequest& request, int points)
{
    auto start = Clock::now();
    {
        vmr::IrCache cache;
        render (cache, request, vmr::kNeverCancelled);
    }
    const auto whole = since (start);
    std::printf ("scene %d at %.0f Hz: a whole render takes %.3f s\n", request.scene, request.sampleRate, whole);

    double worst = 0.0;
    for (int point = 0; point < points; ++point)
    {
        // Spread over most of a render: the next may well be faster than the first.
        const auto callOffAt = 0.9 * whole * (point + 0.5) / points;
        std::atomic<bool> calledOff { false };
        const vmr::Cancellation cancellation ([&calledOff] { return calledOff.load(); });
        std::atomic<bool> ended { false };
        Clock::time_point endedAt;
        start = Clock::now();
        vmr::IrCache cache;
        std::thread renderer (
            [&]
            {
                render (cache, request, cancellation);
                endedAt = Clock::now();
                ended = true;
            });
        while (! ended && since (start) < callOffAt)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        const auto calledOffAt = Clock::now();
        calledOff = true;
        renderer.join();
        const auto at = std::chrono::duration<double> (calledOffAt - start).count();
        if (endedAt < calledOffAt)
        {
            std::printf ("called off at %.3f s: had ended already\n", at);
            continue;
        }
        const auto latency = std::chrono::duration<double> (endedAt - calledOffAt).count();
        worst = std::max (worst, latency);
        std::printf ("called off at %.3f s: ended %.1f ms later\n", at, 1000.0 * latency);
    }
    std::printf ("longest: %.1f ms\n", 1000.0 * worst);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    std::vector<std::string> args (argv + 1, argv + argc);
    const auto numberAt = [&] (std::size_t index, double otherwise)
    { return index < args.size() ? std::atof (args[index].c_str()) : otherwise; };
    if (args.empty())
    {
        std::fprintf (stderr, "usage: %s [--gaps | --call-off] RATE [RUNS or POINTS] [SCENE]\n", argv[0]);
        return 1;
    }
    if (args[0] == "--gaps")
        return measureGaps (benchRequest (static_cast<int> (numberAt (2, kCathedral)), numberAt (1, 192000.0)));
    if (args[0] == "--call-off")
        return measureCallOffs (benchRequest (static_cast<int> (numberAt (3, kCathedral)), numberAt (1, 192000.0)),
                                static_cast<int> (numberAt (2, 20)));
    return timeRenders (benchRequest (static_cast<int> (numberAt (2, kCathedral)), numberAt (0, 192000.0)),
                        static_cast<int> (numberAt (1, 3)));
}
