#include "convolution/PartitionedConvolution.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vmr
{
namespace
{
    // The head is convolved directly; the first level of partitions starts where it ends and is
    // computed at once when its input block completes. Every later level starts at twice its
    // partition, which leaves it one whole period to compute a block in. The chunk every call is
    // cut into is the smallest partition, so every level's block boundary falls between chunks.
    constexpr int kHeadLength = 64;
    struct LevelShape
    {
        int partition;
        int offset;
    };
    constexpr std::array<LevelShape, 5> kLevelShapes {
        { { 64, 64 }, { 256, 512 }, { 1024, 2048 }, { 4096, 8192 }, { 16384, 32768 } }
    };
    constexpr int kChunk = kLevelShapes[0].partition;

    // Partitions multiplied per unit of spread work: about one transform's worth of arithmetic.
    constexpr int kPartitionsPerUnit = 3;

    // Arrays start on cache lines, and every spectrum's length rounds up to whole vectors.
    constexpr std::size_t kAlignment = 64;
    constexpr int kFloatsPerLine = static_cast<int> (kAlignment / sizeof (float));

    // Plans made once per size for the whole process. Estimated rather than measured: a measured
    // plan may differ from one run to the next, and with it the last bits of every render.
    constexpr unsigned kPlanFlags = FFTW_ESTIMATE;

    int roundUpToLine (int count) { return (count + kFloatsPerLine - 1) / kFloatsPerLine * kFloatsPerLine; }

    struct FreeAligned
    {
        void operator() (float* p) const { std::free (p); }
    };
    using AlignedFloats = std::unique_ptr<float[], FreeAligned>;

    AlignedFloats allocateZeroed (std::size_t count)
    {
        const auto bytes = (count * sizeof (float) + kAlignment - 1) / kAlignment * kAlignment;
        auto* memory = static_cast<float*> (std::aligned_alloc (kAlignment, std::max (bytes, kAlignment)));
        if (memory == nullptr)
            throw std::bad_alloc();
        std::memset (memory, 0, bytes);
        return AlignedFloats (memory);
    }

    // Real transforms of 2P samples to P + 1 interleaved bins (the library's fastest layout). The
    // spectra are kept with real and imaginary parts apart, where their products vectorise plainly.
    struct Transforms
    {
        fftwf_plan forward = nullptr;
        fftwf_plan inverse = nullptr;
    };

    const Transforms& transformsFor (int size)
    {
        // Never destroyed, nor any entry erased once made: an engine held by another static object
        // may still transform while the program's statics are torn down, and nodes stay in place.
        static auto& mutex = *new std::mutex;
        static auto& plans = *new std::map<int, Transforms>;
        static std::once_flag shared;
        // Other code in the host process may plan with this library too; this makes its planner
        // take a lock of its own.
        std::call_once (shared, [] { fftwf_make_planner_thread_safe(); });

        const std::lock_guard lock (mutex);
        auto [entry, added] = plans.try_emplace (size);
        if (added)
        {
            // Executed later on other arrays aligned as these are.
            auto real = allocateZeroed (static_cast<std::size_t> (size));
            auto spectrum = allocateZeroed (2 * static_cast<std::size_t> (size / 2 + 1));
            auto* bins = reinterpret_cast<fftwf_complex*> (spectrum.get());
            entry->second.forward = fftwf_plan_dft_r2c_1d (size, real.get(), bins, kPlanFlags);
            entry->second.inverse = fftwf_plan_dft_c2r_1d (size, bins, real.get(), kPlanFlags);
            if (entry->second.forward == nullptr || entry->second.inverse == nullptr)
            {
                plans.erase (entry);
                throw std::runtime_error ("no FFT plan for size " + std::to_string (size));
            }
        }
        return entry->second;
    }

    // y += x · h over split complex arrays.
    void multiplyAccumulate (const float* __restrict xr, const float* __restrict xi, const float* __restrict hr,
                             const float* __restrict hi, float* __restrict yr, float* __restrict yi, int count)
    {
        for (int k = 0; k < count; ++k)
        {
            yr[k] += xr[k] * hr[k] - xi[k] * hi[k];
            yi[k] += xr[k] * hi[k] + xi[k] * hr[k];
        }
    }

    void splitBins (const float* __restrict interleaved, float* __restrict re, float* __restrict im, int bins,
                    float scale)
    {
        for (int k = 0; k < bins; ++k)
        {
            re[k] = interleaved[2 * k] * scale;
            im[k] = interleaved[2 * k + 1] * scale;
        }
    }

    void interleaveBins (const float* __restrict re, const float* __restrict im, float* __restrict interleaved,
                         int bins)
    {
        for (int k = 0; k < bins; ++k)
        {
            interleaved[2 * k] = re[k];
            interleaved[2 * k + 1] = im[k];
        }
    }

    // Either zero counts: whatever sign a zero input has, the sums start from positive zero, so a
    // silent engine's output is positive zero in every bit.
    bool isSilent (const float* samples, int count)
    {
        std::uint32_t bits = 0;
        for (int i = 0; i < count; ++i)
        {
            std::uint32_t sample;
            std::memcpy (&sample, samples + i, sizeof sample);
            bits |= sample << 1; // the sign bit shifted out
        }
        return bits == 0;
    }

    // Eight running sums, so the compiler may vectorise the sum without reassociating it.
    float dotProduct (const float* __restrict a, const float* __restrict b, int count)
    {
        float sums[8] {};
        for (int i = 0; i < count; i += 8)
            for (int k = 0; k < 8; ++k)
                sums[k] += a[i + k] * b[i + k];
        return ((sums[0] + sums[4]) + (sums[1] + sums[5])) + ((sums[2] + sums[6]) + (sums[3] + sums[7]));
    }

    std::int64_t positiveModulo (std::int64_t value, std::int64_t modulus)
    {
        const auto remainder = value % modulus;
        return remainder < 0 ? remainder + modulus : remainder;
    }
} // namespace

// One installed response with its own history: a level's partitions, the input spectra of its
// last blocks, and its output in two buffers (the period being heard and the one being computed).
struct PartitionedConvolution::Response
{
    struct Level
    {
        int partition = 0;
        int count = 0;   // partitions
        int latency = 1; // periods from a block's end to the start of its output
        int stride = 0;  // floats per spectrum part: P + 1 bins, rounded up
        int groups = 0;  // units of partition products per channel
        int units = 0;   // units of work per block
        const Transforms* transforms = nullptr;
        std::array<float*, 2> spectra {};               // count × (re, im), per channel
        std::array<float*, 2> history {};               // the same shape: input spectra, block b at b mod count
        std::array<float*, 2> sum {};                   // re, im
        std::array<std::array<float*, 2>, 2> output {}; // [block parity][channel], 2P samples
        std::int64_t block = -1;                        // whose work is in progress
        int unitsDone = 0;
    };

    int length = 0;
    int headTaps = 0;              // a multiple of 8, the oldest taps zero when the response is shorter
    int ringSize = 0;              // a power of two, at least four of the largest partition
    std::array<float*, 2> head {}; // taps reversed, so each output is one dot product
    std::array<float*, 2> ring {}; // input, stored twice over so every window is contiguous
    float* bins = nullptr;         // interleaved spectrum of one transform, the largest level's size
    std::vector<Level> levels;
    std::int64_t clock = 0; // samples since installed or reset

    // Once the input has been exactly zero for longer than the response, its window, every block
    // spectrum and every output buffer are exactly zero too, and stay so while the silence lasts:
    // the work can be skipped, keeping only the count of whose block is due.
    std::int64_t silentFor = 0; // samples of exactly zero input, up to quietAfter
    std::int64_t quietAfter = 0;
    bool isQuiet() const { return silentFor >= quietAfter; }

    AlignedFloats constants; // head taps and spectra
    AlignedFloats state;     // everything reset() clears
    std::size_t stateFloats = 0;
    Response* nextRetired = nullptr;

    void clearHistory()
    {
        std::memset (state.get(), 0, stateFloats * sizeof (float));
        clock = 0;
        silentFor = quietAfter;
        for (auto& level : levels)
        {
            level.block = -1;
            level.unitsDone = 0;
        }
    }

    void runUnit (Level& level, int unit);
    void runUnitsUpTo (Level& level, std::int64_t due, bool quiet);
    void startPeriod (Level& level, std::int64_t period, bool quiet);
    void advance (float* left, float* right, int count, bool quiet);
};

namespace
{
    // Hands out consecutive aligned pieces of one allocation.
    struct Carver
    {
        std::size_t total = 0;

        std::size_t reserve (int floats)
        {
            const auto at = total;
            total += static_cast<std::size_t> (roundUpToLine (floats));
            return at;
        }
    };
} // namespace

void PartitionedConvolution::Response::runUnit (Level& level, int unit)
{
    const auto p = level.partition;
    const auto blockSlot = [&] (std::int64_t block)
    {
        return static_cast<std::size_t> (positiveModulo (block, level.count)) * 2
               * static_cast<std::size_t> (level.stride);
    };

    if (unit < 2) // the block's input spectrum, from the two blocks that end with it
    {
        const auto channel = static_cast<std::size_t> (unit);
        const auto start = positiveModulo ((level.block - 1) * p, ringSize);
        auto* spectrum = level.history[channel] + blockSlot (level.block);
        fftwf_execute_dft_r2c (level.transforms->forward, ring[channel] + start,
                               reinterpret_cast<fftwf_complex*> (bins));
        splitBins (bins, spectrum, spectrum + level.stride, p + 1, 1.0f);
        return;
    }
    unit -= 2;
    if (unit < 2 * level.groups) // a group of partitions times the spectra of the blocks they meet
    {
        const auto channel = static_cast<std::size_t> (unit / level.groups);
        const auto group = unit % level.groups;
        auto* re = level.sum[channel];
        auto* im = re + level.stride;
        if (group == 0)
            std::memset (re, 0, 2 * static_cast<std::size_t> (level.stride) * sizeof (float));
        const auto last = std::min (level.count, (group + 1) * kPartitionsPerUnit);
        for (int m = group * kPartitionsPerUnit; m < last; ++m)
        {
            const auto* x = level.history[channel] + blockSlot (level.block - m);
            const auto* h =
                level.spectra[channel] + static_cast<std::size_t> (m) * 2 * static_cast<std::size_t> (level.stride);
            multiplyAccumulate (x, x + level.stride, h, h + level.stride, re, im, level.stride);
        }
        return;
    }
    const auto channel = static_cast<std::size_t> (unit - 2 * level.groups);
    auto* re = level.sum[channel];
    interleaveBins (re, re + level.stride, bins, p + 1);
    fftwf_execute_dft_c2r (level.transforms->inverse, reinterpret_cast<fftwf_complex*> (bins),
                           level.output[static_cast<std::size_t> (level.block & 1)][channel]);
}

void PartitionedConvolution::Response::runUnitsUpTo (Level& level, std::int64_t due, bool quiet)
{
    for (; level.unitsDone < due; ++level.unitsDone)
        if (! quiet)
            runUnit (level, level.unitsDone);
}

void PartitionedConvolution::Response::startPeriod (Level& level, std::int64_t period, bool quiet)
{
    // The spread below finishes a block's work with its period's last chunk; this only makes sure
    // of it, since the block's output is heard from the next period on.
    if (level.block >= 0)
        runUnitsUpTo (level, level.units, quiet);
    level.block = period - 1;
    level.unitsDone = 0;
    if (level.latency == 1)
        runUnitsUpTo (level, level.units, quiet);
}

void PartitionedConvolution::Response::advance (float* left, float* right, int count, bool quiet)
{
    const auto start = clock;
    const auto mask = ringSize - 1;
    std::array<float*, 2> io { left, right };
    if (! quiet)
        for (std::size_t ch = 0; ch < 2; ++ch)
            for (int i = 0; i < count; ++i)
            {
                const auto at = static_cast<std::size_t> ((start + i) & mask);
                ring[ch][at] = ring[ch][at + static_cast<std::size_t> (ringSize)] = io[ch][i];
            }

    for (auto& level : levels)
    {
        const auto period = start / level.partition;
        if (start % level.partition == 0 && period > 0)
            startPeriod (level, period, quiet);
        if (level.latency > 1 && level.block >= 0)
        {
            // Work due by the end of this chunk, in proportion to the period elapsed.
            const auto elapsed = start + count - period * level.partition;
            const auto due =
                (static_cast<std::int64_t> (level.units) * elapsed + level.partition - 1) / level.partition;
            runUnitsUpTo (level, due, quiet);
        }
    }
    if (quiet)
    {
        std::fill_n (left, count, 0.0f);
        std::fill_n (right, count, 0.0f);
        clock = start + count;
        return;
    }

    for (std::size_t ch = 0; ch < 2; ++ch)
    {
        auto* out = io[ch];
        for (int i = 0; i < count; ++i)
        {
            const auto window = static_cast<std::size_t> ((start + i - headTaps + 1) & mask);
            out[i] = dotProduct (head[ch], ring[ch] + window, headTaps);
        }
        for (const auto& level : levels)
        {
            const auto period = start / level.partition;
            const auto* heard = level.output[static_cast<std::size_t> ((period - level.latency) & 1)][ch]
                                + level.partition + (start - period * level.partition);
            for (int i = 0; i < count; ++i)
                out[i] += heard[i];
        }
    }
    clock = start + count;
}

PartitionedConvolution::~PartitionedConvolution() { unload(); }

void PartitionedConvolution::prepare (double, int)
{
    for (const auto& shape : kLevelShapes)
        transformsFor (2 * shape.partition);
}

void PartitionedConvolution::load (const float* left, const float* right, int length, double)
{
    releaseRetired();
    auto response = std::make_unique<Response>();
    length = std::max (length, 0);
    response->length = length;
    response->headTaps = (std::min (length, kHeadLength) + 7) / 8 * 8;

    int largest = kChunk;
    for (std::size_t i = 0; i < kLevelShapes.size() && kLevelShapes[i].offset < length; ++i)
    {
        const auto [partition, offset] = kLevelShapes[i];
        const auto end = i + 1 < kLevelShapes.size() ? std::min (length, kLevelShapes[i + 1].offset) : length;
        Response::Level level;
        level.partition = partition;
        level.count = (end - offset + partition - 1) / partition;
        level.latency = offset / partition;
        level.stride = roundUpToLine (partition + 1);
        level.groups = (level.count + kPartitionsPerUnit - 1) / kPartitionsPerUnit;
        level.units = 2 + 2 * level.groups + 2;
        level.transforms = &transformsFor (2 * partition);
        response->levels.push_back (level);
        largest = partition;
    }
    response->ringSize = 4 * largest;
    // The last input sample leaves the window after a ring, the block spectra after the response
    // and the output buffers a few partitions later: two rings past the response is quiet.
    response->quietAfter = static_cast<std::int64_t> (length) + 2 * response->ringSize;
    response->silentFor = response->quietAfter;

    // Lay out both allocations, then point every array into them.
    Carver constants, state;
    std::array<std::size_t, 2> headAt {}, ringAt {};
    const auto binsAt = state.reserve (2 * (largest + 1));
    struct LevelPlaces
    {
        std::array<std::size_t, 2> spectra {}, history {}, sum {};
        std::array<std::array<std::size_t, 2>, 2> output {};
    };
    std::vector<LevelPlaces> places (response->levels.size());
    for (std::size_t ch = 0; ch < 2; ++ch)
    {
        headAt[ch] = constants.reserve (response->headTaps);
        ringAt[ch] = state.reserve (2 * response->ringSize);
        for (std::size_t l = 0; l < places.size(); ++l)
        {
            const auto& level = response->levels[l];
            const auto spectraFloats = level.count * 2 * level.stride;
            places[l].spectra[ch] = constants.reserve (spectraFloats);
            places[l].history[ch] = state.reserve (spectraFloats);
            places[l].sum[ch] = state.reserve (2 * level.stride);
            for (auto& parity : places[l].output)
                parity[ch] = state.reserve (2 * level.partition);
        }
    }
    response->constants = allocateZeroed (constants.total);
    response->state = allocateZeroed (state.total);
    response->stateFloats = state.total;
    auto* constantBase = response->constants.get();
    auto* stateBase = response->state.get();
    response->bins = stateBase + binsAt;
    for (std::size_t ch = 0; ch < 2; ++ch)
    {
        response->head[ch] = constantBase + headAt[ch];
        response->ring[ch] = stateBase + ringAt[ch];
        for (std::size_t l = 0; l < places.size(); ++l)
        {
            auto& level = response->levels[l];
            level.spectra[ch] = constantBase + places[l].spectra[ch];
            level.history[ch] = stateBase + places[l].history[ch];
            level.sum[ch] = stateBase + places[l].sum[ch];
            for (std::size_t parity = 0; parity < 2; ++parity)
                level.output[parity][ch] = stateBase + places[l].output[parity][ch];
        }
    }

    // The head's taps reversed; each level's partitions as spectra, scaled by the 1 / 2P the
    // inverse transform leaves out.
    const std::array<const float*, 2> input { left, right };
    for (std::size_t ch = 0; ch < 2; ++ch)
        for (int k = 0; k < std::min (length, kHeadLength); ++k)
            response->head[ch][response->headTaps - 1 - k] = input[ch][k];

    auto scratch = allocateZeroed (2 * static_cast<std::size_t> (largest));
    auto bins = allocateZeroed (2 * static_cast<std::size_t> (largest + 1));
    for (std::size_t i = 0; i < response->levels.size(); ++i)
    {
        const auto& level = response->levels[i];
        const auto scale = 1.0f / static_cast<float> (2 * level.partition);
        for (std::size_t ch = 0; ch < 2; ++ch)
            for (int m = 0; m < level.count; ++m)
            {
                const auto first = kLevelShapes[i].offset + m * level.partition;
                const auto taken = std::min (level.partition, length - first);
                std::fill_n (scratch.get(), 2 * level.partition, 0.0f);
                std::copy_n (input[ch] + first, taken, scratch.get());
                auto* spectrum =
                    level.spectra[ch] + static_cast<std::size_t> (m) * 2 * static_cast<std::size_t> (level.stride);
                fftwf_execute_dft_r2c (level.transforms->forward, scratch.get(),
                                       reinterpret_cast<fftwf_complex*> (bins.get()));
                splitBins (bins.get(), spectrum, spectrum + level.stride, level.partition + 1, scale);
            }
    }

    delete pending.exchange (response.release(), std::memory_order_acq_rel); // one never installed
}

int PartitionedConvolution::installedLength() const { return installed != nullptr ? installed->length : 0; }

void PartitionedConvolution::process (float* left, float* right, int numSamples)
{
    if (auto* next = pending.exchange (nullptr, std::memory_order_acq_rel))
    {
        if (installed != nullptr)
        {
            installed->nextRetired = retired.load (std::memory_order_relaxed);
            while (! retired.compare_exchange_weak (installed->nextRetired, installed, std::memory_order_release,
                                                    std::memory_order_relaxed))
            {
            }
        }
        installed = next;
    }
    if (installed == nullptr)
    {
        std::fill_n (left, numSamples, 0.0f);
        std::fill_n (right, numSamples, 0.0f);
        return;
    }

    const auto silent = isSilent (left, numSamples) && isSilent (right, numSamples);
    lastBlockSkipped = skipsSilence && silent && installed->isQuiet();
    for (int done = 0; done < numSamples;)
    {
        const auto count = std::min (numSamples - done, kChunk - static_cast<int> (installed->clock % kChunk));
        installed->advance (left + done, right + done, count, lastBlockSkipped);
        done += count;
    }
    installed->silentFor = silent ? std::min (installed->silentFor + numSamples, installed->quietAfter) : 0;
}

void PartitionedConvolution::reset()
{
    if (installed != nullptr)
        installed->clearHistory();
}

void PartitionedConvolution::releaseRetired()
{
    for (auto* response = retired.exchange (nullptr, std::memory_order_acquire); response != nullptr;)
        delete std::exchange (response, response->nextRetired);
}

void PartitionedConvolution::unload()
{
    releaseRetired();
    delete pending.exchange (nullptr, std::memory_order_acq_rel);
    delete std::exchange (installed, nullptr);
}

} // namespace vmr
