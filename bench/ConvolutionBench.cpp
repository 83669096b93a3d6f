// Our partitioned convolver beside the framework's engine and zita-convolver (Debian's
// libzita-convolver, linked here only), on the same 12 s stereo response and the same audio.
// Each runs paced in real time, one block per block period, as a host would drive it: the CPU
// time of all the process's threads per second of audio, and the longest single block. Then our
// convolver alone at every block size, paced the same way: the audio thread's CPU time per block
// as a distribution (mean, p99, p99.9, max), since the dearest block is what makes a dropout. On a
// shared machine the rarest blocks also catch whatever else runs, so two more columns separate
// the engine's own schedule from that: the median of each phase of the schedule's cycle (the
// largest partition), of which the dearest is shown, and the same distribution for a response so
// short that every block does the same work (the floor the machine itself sets).
// VMR_BENCH_SECONDS sets the seconds of audio per run (4 by default); the distribution runs
// VMR_BENCH_BLOCKS blocks (3000 by default), at most 30 s of audio.
#include "BlockTimes.h"
#include "convolution/PartitionedConvolution.h"
#include "support/JuceConvolution.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>
#include <zita-convolver.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr double kResponseSeconds = 12.0;

// Decaying noise with a 3 s reverberation time, as a long hall's response would be.
std::vector<float> decayingNoise (int length, double rate, unsigned seed)
{
    std::mt19937 random (seed);
    std::normal_distribution<float> noise (0.0f, 0.05f);
    std::vector<float> response (static_cast<std::size_t> (length));
    for (int i = 0; i < length; ++i)
        response[static_cast<std::size_t> (i)] =
            noise (random) * static_cast<float> (std::exp (-6.9 * static_cast<double> (i) / (3.0 * rate)));
    return response;
}

// zita-convolver behind our engine interface. It needs the response before it starts, takes
// exactly one quantum per call and runs its longer partitions on threads of its own.
class ZitaConvolver final : public vmr::ConvolutionEngine
{
public:
    ~ZitaConvolver() override
    {
        convolver.stop_process();
        convolver.cleanup();
    }

    void prepare (double, int maximumBlockSize) override { quantum = maximumBlockSize; }

    void load (const float* left, const float* right, int length, double) override
    {
        // Partitions from 256 samples (or the block, when larger) up to 8192, as it is usually set up.
        const auto smallest = static_cast<uint32_t> (std::max (quantum, 256));
        if (convolver.configure (2, 2, static_cast<uint32_t> (length), static_cast<uint32_t> (quantum), smallest,
                                 Convproc::MAXPART, 0.5f)
            != 0)
            throw std::runtime_error ("zita-convolver refused the configuration");
        convolver.impdata_create (0, 0, 1, const_cast<float*> (left), 0, length);
        convolver.impdata_create (1, 1, 1, const_cast<float*> (right), 0, length);
        // Real-time priority where the machine grants it, as a host would run it.
        if (convolver.start_process (sched_get_priority_max (SCHED_FIFO) - 10, SCHED_FIFO) != 0
            && convolver.start_process (0, SCHED_OTHER) != 0)
            throw std::runtime_error ("zita-convolver did not start");
        installed = length;
    }

    int installedLength() const override { return installed; }

    void process (float* left, float* right, int numSamples) override
    {
        std::copy_n (left, numSamples, convolver.inpdata (0));
        std::copy_n (right, numSamples, convolver.inpdata (1));
        convolver.process (true);
        std::copy_n (convolver.outdata (0), numSamples, left);
        std::copy_n (convolver.outdata (1), numSamples, right);
    }

    void reset() override {} // only silence has passed before a run; a running convolver is not reset

private:
    Convproc convolver;
    int quantum = 512;
    int installed = 0;
};

enum class Kind
{
    ours,
    framework,
    zita
};
const char* nameOf (Kind kind)
{
    return kind == Kind::ours ? "ours" : kind == Kind::framework ? "framework" : "zita-convolver";
}

std::unique_ptr<vmr::ConvolutionEngine> makeEngine (Kind kind)
{
    if (kind == Kind::ours)
        return std::make_unique<vmr::PartitionedConvolution>();
    if (kind == Kind::framework)
        return std::make_unique<veltmoor::JuceConvolution>();
    return std::make_unique<ZitaConvolver>();
}

double processSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double> (now.tv_sec) + 1e-9 * static_cast<double> (now.tv_nsec);
}

double threadSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double> (now.tv_sec) + 1e-9 * static_cast<double> (now.tv_nsec);
}

double audioSecondsPerRun()
{
    const auto* text = std::getenv ("VMR_BENCH_SECONDS");
    return text != nullptr ? std::max (std::atof (text), 0.5) : 4.0;
}

struct Figures
{
    double coreShare = 0.0; // CPU seconds of all threads per second of audio
    double meanBlockMicroseconds = 0.0;
    double worstBlockMicroseconds = 0.0;
};
std::map<std::string, Figures> results; // by "rate/block", then engine name
std::map<std::string, double> installMilliseconds;

struct Distribution : BlockTimes // microseconds of the audio thread's CPU
{
    int blocks = 0;
    double periodMicroseconds = 0.0;
    double dearestPhase = 0.0; // the largest median of one phase
};
std::map<std::pair<int, bool>, Distribution> distributions; // by block size and floor, 48 kHz
constexpr int kScheduleCycle = 16384;                       // the largest partition

int blocksPerDistribution()
{
    const auto* text = std::getenv ("VMR_BENCH_BLOCKS");
    return text != nullptr ? std::max (std::atoi (text), 100) : 3000;
}

std::string caseName (double rate, int block)
{
    return std::to_string (static_cast<int> (rate / 1000)) + " kHz, " + std::to_string (block) + "-sample blocks";
}

// Loads the response and plays blocks of silence until the engine reports it installed.
void install (vmr::ConvolutionEngine& engine, const std::vector<float>& left, const std::vector<float>& right,
              double rate, int block)
{
    const auto length = static_cast<int> (left.size());
    engine.load (left.data(), right.data(), length, rate);
    std::vector<float> a (static_cast<std::size_t> (block)), b (a);
    while (engine.installedLength() != length)
    {
        std::fill (a.begin(), a.end(), 0.0f);
        std::fill (b.begin(), b.end(), 0.0f);
        engine.process (a.data(), b.data(), block);
        if (engine.installedLength() != length)
            std::this_thread::sleep_for (std::chrono::milliseconds (1)); // the framework loads in the background
    }
}

void playInRealTime (benchmark::State& state, Kind kind, double rate)
{
    juce::ScopedJuceInitialiser_GUI framework;
    const auto block = static_cast<int> (state.range (0));
    const auto length = static_cast<int> (kResponseSeconds * rate);
    const auto left = decayingNoise (length, rate, 1), right = decayingNoise (length, rate, 2);
    auto engine = makeEngine (kind);
    engine->prepare (rate, block);
    install (*engine, left, right, rate, block);

    const auto blocks = static_cast<int> (audioSecondsPerRun() * rate / block);
    std::mt19937 random (3);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    std::vector<float> inputLeft (static_cast<std::size_t> (block)), inputRight (inputLeft), a (inputLeft),
        b (inputLeft);
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration<double> (block / rate);

    for (auto _ : state)
    {
        double worst = 0.0, total = 0.0;
        const auto cpuStart = processSeconds();
        const auto start = Clock::now();
        for (int n = 0; n < blocks; ++n)
        {
            for (std::size_t i = 0; i < inputLeft.size(); ++i)
                a[i] = inputLeft[i] = noise (random), b[i] = inputRight[i] = noise (random);
            const auto blockStart = Clock::now();
            engine->process (a.data(), b.data(), block);
            const auto took = std::chrono::duration<double> (Clock::now() - blockStart).count();
            worst = std::max (worst, took);
            total += took;
            benchmark::DoNotOptimize (a.data());
            std::this_thread::sleep_until (start + std::chrono::duration_cast<Clock::duration> (period * (n + 1)));
        }
        const auto audioSeconds = blocks * block / rate;
        const Figures figures { (processSeconds() - cpuStart) / audioSeconds, 1e6 * total / blocks, 1e6 * worst };
        state.SetIterationTime (audioSeconds);
        state.counters["core_share_%"] = 100.0 * figures.coreShare;
        state.counters["mean_block_us"] = figures.meanBlockMicroseconds;
        state.counters["worst_block_us"] = figures.worstBlockMicroseconds;
        results[caseName (rate, block) + "|" + nameOf (kind)] = figures;
    }
}

// Our engine alone, paced at real time: each block's CPU time on this thread, whatever else the
// machine runs meanwhile, after a second of audio so that every level is at work.
void blockDistribution (benchmark::State& state, bool floor)
{
    constexpr double rate = 48000.0;
    const auto block = static_cast<int> (state.range (0));
    const auto length = floor ? 512 : static_cast<int> (kResponseSeconds * rate);
    const auto left = decayingNoise (length, rate, 1), right = decayingNoise (length, rate, 2);
    vmr::PartitionedConvolution engine;
    engine.prepare (rate, block);
    install (engine, left, right, rate, block);

    std::mt19937 random (3);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    std::vector<float> a (static_cast<std::size_t> (block)), b (a);
    const auto play = [&]
    {
        for (std::size_t i = 0; i < a.size(); ++i)
            a[i] = noise (random), b[i] = noise (random);
        const auto start = threadSeconds();
        engine.process (a.data(), b.data(), block);
        benchmark::DoNotOptimize (a.data());
        return threadSeconds() - start;
    };
    for (int n = 0; n < static_cast<int> (rate) / block + 1; ++n)
        play();

    constexpr double longest = 30.0; // seconds of audio
    const auto blocks = std::min (blocksPerDistribution(), static_cast<int> (longest * rate / block));
    std::vector<double> took (static_cast<std::size_t> (blocks));
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration<double> (block / rate);
    for (auto _ : state)
    {
        const auto start = Clock::now();
        for (int n = 0; n < blocks; ++n)
        {
            took[static_cast<std::size_t> (n)] = 1e6 * play();
            std::this_thread::sleep_until (start + std::chrono::duration_cast<Clock::duration> (period * (n + 1)));
        }
        state.SetIterationTime (blocks * block / rate);
    }
    Distribution d;
    static_cast<BlockTimes&> (d) = BlockTimes::of (took);
    d.blocks = blocks;
    d.periodMicroseconds = 1e6 * block / rate;
    d.dearestPhase = dearestPhase (took, block, kScheduleCycle);
    state.counters["mean_us"] = d.mean;
    state.counters["p999_us"] = d.p999;
    state.counters["max_us"] = d.max;
    distributions[{ block, floor }] = d;
}

// Three engines handed a 12 s six-channel response at once, as a two-source slot is, until all
// three report it installed.
void installSixChannels (benchmark::State& state, Kind kind)
{
    juce::ScopedJuceInitialiser_GUI framework;
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    const auto length = static_cast<int> (kResponseSeconds * rate);
    std::vector<std::vector<float>> channels;
    for (unsigned c = 0; c < 6; ++c)
        channels.push_back (decayingNoise (length, rate, 10 + c));

    for (auto _ : state)
    {
        std::vector<std::unique_ptr<vmr::ConvolutionEngine>> engines;
        for (int e = 0; e < 3; ++e)
        {
            engines.push_back (makeEngine (kind));
            engines.back()->prepare (rate, block);
        }
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t e = 0; e < 3; ++e)
            engines[e]->load (channels[2 * e].data(), channels[2 * e + 1].data(), length, rate);
        std::vector<float> a (block), b (block);
        for (bool ready = false; ! ready;)
        {
            ready = true;
            for (auto& engine : engines)
            {
                std::fill (a.begin(), a.end(), 0.0f);
                std::fill (b.begin(), b.end(), 0.0f);
                engine->process (a.data(), b.data(), block);
                ready = ready && engine->installedLength() == length;
            }
            if (! ready)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime (seconds);
        installMilliseconds[nameOf (kind)] = 1e3 * seconds;
    }
}

void registerAll()
{
    for (const auto kind : { Kind::ours, Kind::framework, Kind::zita })
    {
        const auto name = std::string ("realTime/") + nameOf (kind);
        benchmark::RegisterBenchmark ((name + "/48kHz").c_str(), playInRealTime, kind, 48000.0)
            ->Arg (64)
            ->Arg (512)
            ->Arg (1024)
            ->Iterations (1)
            ->UseManualTime()
            ->Unit (benchmark::kMillisecond);
        benchmark::RegisterBenchmark ((name + "/96kHz").c_str(), playInRealTime, kind, 96000.0)
            ->Arg (512)
            ->Iterations (1)
            ->UseManualTime()
            ->Unit (benchmark::kMillisecond);
    }
    for (const bool floor : { false, true })
    {
        auto* distribution = benchmark::RegisterBenchmark (
            floor ? "blockDistribution/floor/48kHz" : "blockDistribution/ours/48kHz", blockDistribution, floor);
        for (const int block : { 32, 64, 128, 256, 512, 1024, 4096 })
            if (! floor || block <= 256) // the machine's floor shows at the shortest blocks
                distribution->Arg (block);
        distribution->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);
    }
    for (const auto kind : { Kind::ours, Kind::framework })
        benchmark::RegisterBenchmark ((std::string ("installSixChannels/") + nameOf (kind)).c_str(), installSixChannels,
                                      kind)
            ->Iterations (3)
            ->UseManualTime()
            ->Unit (benchmark::kMillisecond);
}

void printTable()
{
    std::printf (
        "\n12 s stereo response, paced in real time; share of one core (all threads), mean and worst block:\n");
    std::printf ("%-28s %-15s %8s %10s %10s %8s %10s\n", "case", "engine", "core %", "mean us", "worst us",
                 "worst/mean", "cost/zita");
    for (const auto* rateAndBlock : { "48 kHz, 64-sample blocks", "48 kHz, 512-sample blocks",
                                      "48 kHz, 1024-sample blocks", "96 kHz, 512-sample blocks" })
    {
        const auto zita = results.find (std::string (rateAndBlock) + "|zita-convolver");
        for (const auto kind : { Kind::ours, Kind::framework, Kind::zita })
        {
            const auto found = results.find (std::string (rateAndBlock) + "|" + nameOf (kind));
            if (found == results.end())
                continue;
            const auto& f = found->second;
            const auto versusZita = zita != results.end() ? f.coreShare / zita->second.coreShare : 0.0;
            std::printf ("%-28s %-15s %8.2f %10.1f %10.1f %8.2f %10.2f\n", rateAndBlock, nameOf (kind),
                         100.0 * f.coreShare, f.meanBlockMicroseconds, f.worstBlockMicroseconds,
                         f.worstBlockMicroseconds / f.meanBlockMicroseconds, versusZita);
        }
    }
    std::printf ("\nOur engine alone, 48 kHz, paced in real time; the audio thread's CPU per block (us); the\n"
                 "dearest phase's median, and the floor: the same for a response of 512 samples:\n");
    std::printf ("%6s %6s %7s %8s %8s %8s %8s %7s %7s %8s %7s %9s %9s\n", "block", "blocks", "period", "mean", "p99",
                 "p99.9", "max", "p999/mn", "max/per", "phase", "ph/mean", "floor999", "floormax");
    for (const auto& [key, d] : distributions)
    {
        if (key.second)
            continue;
        const auto found = distributions.find ({ key.first, true });
        const auto floor = found != distributions.end() ? found->second : Distribution {};
        std::printf ("%6d %6d %7.0f %8.2f %8.2f %8.2f %8.1f %7.2f %6.1f%% %8.2f %7.2f %9.2f %9.1f\n", key.first,
                     d.blocks, d.periodMicroseconds, d.mean, d.p99, d.p999, d.max, d.p999 / d.mean,
                     100.0 * d.max / d.periodMicroseconds, d.dearestPhase, d.dearestPhase / d.mean, floor.p999,
                     floor.max);
    }
    std::printf ("\nHanding three engines a 12 s six-channel response until all report it installed (last of 3):\n");
    for (const auto& [engine, ms] : installMilliseconds)
        std::printf ("  %-15s %8.1f ms\n", engine.c_str(), ms);
}

} // namespace

int main (int argc, char** argv)
{
    registerAll();
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printTable();
    return 0;
}
