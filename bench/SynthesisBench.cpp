// Synthesis speed: generateIr for three reference spaces, and the band filter against the
// same number of transforms done by FFTW's real-input plans. Each run ends with the ratios.
#include "synthesis/BandFilter.h"
#include "synthesis/Synthesis.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>

namespace
{
// 2^20 is the smallest power of two that holds 576000 samples, since 2^19 = 524288 falls short.
constexpr std::size_t kCathedralLength = 576000; // 12 s at 48 kHz: transforms of 2^20
// Together with the inverse count, 18 transforms per iteration, the number printed beside each
// ratio.
constexpr int kForwardTransforms = 16;           // eight bands, two ears
constexpr int kInverseTransforms = 2;            // one per ear

// range(0) indexes kScenes and range(1) is a ReceiverKind cast to int.
void generateIr (benchmark::State& state)
{
    const auto index = static_cast<std::size_t> (state.range (0));
    const auto kind = static_cast<vmr::ReceiverKind> (state.range (1));
    const auto& scene = vmr::kScenes[index];
    // Room and placement are built before the loop, so only generateIr itself is timed.
    const auto room = vmr::roomForScene (scene, 1.0);
    const auto placement = vmr::placeInRoom (scene, 0.34375, 1.0);
    for (auto _ : state)
    {
        auto ir = vmr::generateIr (room, placement.source.data(), placement.listener.data(), kind, 0.0, 48000.0,
                                   scene.sourceAim, scene.defaultDirectivity, 0.0, vmr::kDefaultSeed, 1.0,
                                   scene.secondDecayLevel, scene.secondDecayRatio, {});
        // Keeps the response from being optimised away as unused.
        benchmark::DoNotOptimize (ir.channels.data());
    }
    state.SetLabel (std::string (scene.name) + (kind == vmr::ReceiverKind::Speakers ? ", speakers" : ", binaural"));
}

// The band-filtering stage of a 12 s two-ear response: set-up, 16 bands in, 2 channels out.
void bandFiltering (benchmark::State& state)
{
    // A fixed seed gives every run and every benchmark the same noise.
    std::mt19937 engine (5);
    std::normal_distribution<double> normal;
    std::vector<double> noise (kCathedralLength);
    for (auto& v : noise)
        v = normal (engine);

    for (auto _ : state)
    {
        // Constructed inside the loop so that set-up is part of the measured time.
        vmr::detail::BandFilter filter (kCathedralLength, 48000.0, 2);
        // Each pair fills bands 2*pair and 2*pair+1 (pair 3: bands 6 and 7), once per ear, so
        // eight calls fill 16 band signals, matching kForwardTransforms.
        for (int pair = 0; pair < 4; ++pair)
            for (int ear = 0; ear < 2; ++ear)
            {
                filter.startPair();
                // Copying the noise in is left out of the timing; startPair runs before the bands
                // are filled and finishPair after.
                state.PauseTiming();
                for (int band = 2 * pair; band < 2 * pair + 2; ++band)
                    std::memcpy (filter.bandSignal (band), noise.data(), noise.size() * sizeof (double));
                state.ResumeTiming();
                filter.finishPair (pair, ear);
            }
        auto channels = filter.channels();
        benchmark::DoNotOptimize (channels.data());
    }
}

// The same 18 transforms of 2^20 points with FFTW's measured real-input plans.
void fftwRealTransforms (benchmark::State& state)
{
    const std::size_t n = std::size_t { 1 } << 20;
    auto* real = fftw_alloc_real (n);
    // A real input of n points has n/2 + 1 = 524289 complex bins.
    auto* spectrum = fftw_alloc_complex (n / 2 + 1);
    auto* spectrumCopy = fftw_alloc_complex (n / 2 + 1);
    auto* output = fftw_alloc_real (n);
    // FFTW_MEASURE may overwrite the arrays while planning, so the input is filled only after both
    // plans exist.
    const auto forward = fftw_plan_dft_r2c_1d (static_cast<int> (n), real, spectrum, FFTW_MEASURE);
    const auto inverse = fftw_plan_dft_c2r_1d (static_cast<int> (n), spectrumCopy, output, FFTW_MEASURE);
    std::mt19937 engine (5);
    std::normal_distribution<double> normal;
    for (std::size_t i = 0; i < n; ++i)
        real[i] = i < kCathedralLength ? normal (engine) : 0.0;
    // One untimed forward run fills the spectrum that each inverse copies as its input.
    fftw_execute (forward);

    for (auto _ : state)
    {
        // Every forward run transforms the same input; only the count of transforms matters here.
        for (int t = 0; t < kForwardTransforms; ++t)
            fftw_execute (forward);
        for (int t = 0; t < kInverseTransforms; ++t)
        {
            // The inverse plan may overwrite its input; restore it untimed.
            state.PauseTiming();
            std::memcpy (spectrumCopy, spectrum, (n / 2 + 1) * sizeof (fftw_complex));
            state.ResumeTiming();
            fftw_execute (inverse);
        }
        benchmark::DoNotOptimize (output);
    }

    // Plans and buffers are freed after the loop; the timed work never allocates.
    fftw_destroy_plan (forward);
    fftw_destroy_plan (inverse);
    fftw_free (real);
    fftw_free (spectrum);
    fftw_free (spectrumCopy);
    fftw_free (output);
}

// Three scenes times two receiver kinds give six runs, each named with its two numbers, such as
// generateIr/42/2; main's lookups depend on these names.
BENCHMARK (generateIr)
    ->ArgsProduct ({ { 0, 35, 42 },
                     { static_cast<int> (vmr::ReceiverKind::Speakers),
                       static_cast<int> (vmr::ReceiverKind::Binaural) } })
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime();
// UseRealTime adds the /real_time suffix that main looks up.
BENCHMARK (bandFiltering)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (fftwRealTransforms)->Unit (benchmark::kMillisecond)->UseRealTime();

// Keeps the mean time of every benchmark so that the ratios can be printed at the end.
class RecordingReporter : public benchmark::ConsoleReporter
{
public:
    // Only per-iteration runs are kept, not aggregates; the time is in the benchmark's unit,
    // milliseconds for all three.
    void ReportRuns (const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration)
                milliseconds[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns (runs);
    }

    std::map<std::string, double> milliseconds;
};
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();

    const auto& times = reporter.milliseconds;
    // Without the FFTW benchmark, for example when a filter leaves it out, there is no reference
    // and no ratio is printed.
    const auto fftw = times.find ("fftwRealTransforms/real_time");
    if (fftw == times.end())
        return 0;
    // Divides a benchmark's time by FFTW's: 300 ms against 150 ms prints 2.00; absent benchmarks
    // are skipped.
    const auto ratio = [&] (const char* name, const char* what)
    {
        const auto found = times.find (name);
        if (found != times.end())
            std::printf ("%s: %.2f times FFTW's %d real-input transforms of 2^20 points (%.1f ms)\n", what,
                         found->second / fftw->second, kForwardTransforms + kInverseTransforms, fftw->second);
    };
    ratio ("bandFiltering/real_time", "band filtering, 12 s, two ears");
    ratio ("generateIr/42/2/real_time", "generateIr Cathedral, 12 s, binaural");
    ratio ("generateIr/42/1/real_time", "generateIr Cathedral, 12 s, speakers");
    return 0;
}
