#include "convolution/PartitionedConvolution.h"
#include "convolution/RealTransform.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace vmr
{
namespace
{
    using detail::AlignedFloats;
    using detail::allocateZeroed;
    using detail::RealTransform;
    using detail::roundUpToLine;

    // The head is convolved directly; the first level of partitions starts where it ends and is
    // computed at once when its input block completes. Every later level starts at twice its
    // partition, which leaves it one whole period to compute a block in. The chunk every call is
    // cut into is the smallest partition, so every level's block boundary falls between chunks.
    constexpr int kHeadLength = 64;
    struct LevelShape
    {
        int partition;
        int offset;
        int opensAbove; // the response length beyond which the level is used
    };
    // A level holding many partitions streams all their spectra from memory every period, which
    // at high sample rates costs far more than a larger level's transforms: past this many
    // partitions of 16384 samples, the rest of the response goes to partitions of 65536.
    constexpr int kMostPartitionsBeforeLargest = 48;
    constexpr std::array<LevelShape, 6> kLevelShapes { { { 64, 64, 64 },
                                                         { 256, 512, 512 },
                                                         { 1024, 2048, 2048 },
                                                         { 4096, 8192, 8192 },
                                                         { 16384, 32768, 32768 },
                                                         { 65536, 131072,
                                                           32768 + kMostPartitionsBeforeLargest * 16384 } } };
    constexpr int kChunk = kLevelShapes[0].partition;

    // Engines side by side start every level's period on the same chunk, and a level with few
    // pieces per chunk does its whole transforms on the same chunks in each. Every level of at
    // least kLeastChunksToShift chunks runs its work in a window kMostLeads chunks shorter than
    // its period, shifted by the engine's place, so that the engines' dear pieces fall apart.
    constexpr int kMostLeads = 2;
    constexpr int kLeastChunksToShift = 16;

    // Bins per piece of spread work (products, and the pass between complex and real spectra of
    // a transform in pieces), and the cost of one bin times one partition in the transforms'
    // units, as the largest level pays it, its spectra streaming from memory: pieces of a few
    // microseconds, small beside a block's whole work.
    constexpr int kBinsPerPiece = 2048;
    constexpr double kCostPerProduct = 1.0;

    // Cuts count items into about count / most near-equal ranges of at most about most items,
    // each starting on a multiple of step.
    template <typename Each>
    void evenRanges (int count, int most, int step, Each&& each)
    {
        const auto ranges = std::max (1, (count + most / 2) / most);
        for (int i = 0, first = 0; i < ranges; ++i)
        {
            const auto last = i + 1 == ranges ? count : (count * (i + 1) / ranges) / step * step;
            each (first, last);
            first = last;
        }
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

    // The same for one input spectrum x and both channels' partitions h0 and h1 into y0 and y1,
    // each array's imaginary part `stride` floats after its real part: x is read once.
    void multiplyAccumulateBoth (const float* __restrict xr, const float* __restrict xi, const float* __restrict h0,
                                 const float* __restrict h1, std::size_t stride, float* __restrict y0,
                                 float* __restrict y1, int count)
    {
        const auto* __restrict h0i = h0 + stride;
        const auto* __restrict h1i = h1 + stride;
        auto* __restrict y0i = y0 + stride;
        auto* __restrict y1i = y1 + stride;
        for (int k = 0; k < count; ++k)
        {
            y0[k] += xr[k] * h0[k] - xi[k] * h0i[k];
            y0i[k] += xr[k] * h0i[k] + xi[k] * h0[k];
            y1[k] += xr[k] * h1[k] - xi[k] * h1i[k];
            y1i[k] += xr[k] * h1i[k] + xi[k] * h1[k];
        }
    }

    // The library's whole transforms leave their bins interleaved; the spectra are kept with real
    // and imaginary parts apart, where their products vectorise plainly.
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

namespace detail
{
    // One piece of a level's work on one block. In order: the block's input spectrum for each
    // input (one whole transform, or column, row and bin pieces of a split one), the partitions
    // times the spectra of the blocks they meet, and the output of each channel (the reverse).
    // With one input, a product piece serves both channels, reading each input spectrum once.
    struct Piece
    {
        static constexpr std::uint8_t kBothChannels = 2;

        enum class Step : std::uint8_t
        {
            forward,
            forwardColumns,
            forwardRows,
            unpackBins,
            multiply,
            packBins,
            inverseColumns,
            inverseRows,
            inverse
        };
        Step step = Step::forward;
        std::uint8_t channel = 0;
        int first = 0, last = 0;                   // a column or row piece (first), or bins [first, last)
        int firstPartition = 0, lastPartition = 0; // multiply only
        double startsAt = 0.0;                     // share of the block's work done before this piece
    };
} // namespace detail
using detail::Piece;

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
        const RealTransform* transform = nullptr;
        std::array<std::vector<Piece>, 2> pieces;       // one block's work, in order, for 1 or 2 inputs
        std::array<float*, 2> spectra {};               // count × (re, im), per channel
        std::array<float*, 2> history {};               // the same shape: input spectra, block b at b mod count
        std::array<float*, 2> sum {};                   // re, im
        std::array<std::array<float*, 2>, 2> output {}; // [block parity][channel], 2P samples
        float* matrix = nullptr;                        // a split transform's work, 2P floats each
        float* sequence = nullptr;
        std::int64_t block = -1; // whose work is in progress
        std::size_t piecesDone = 0;
    };

    int length = 0;
    int headTaps = 0;              // a multiple of 8, the oldest taps zero when the response is shorter
    int ringSize = 0;              // a power of two, at least four of the largest partition
    std::array<float*, 2> head {}; // taps reversed, so each output is one dot product
    std::array<float*, 2> ring {}; // input, stored twice over so every window is contiguous
    float* bins = nullptr;         // interleaved spectrum of one whole transform, the largest one's size
    std::vector<Level> levels;
    std::int64_t clock = 0; // samples since installed or reset
    int inputs = 0;         // 1 or 2 once the first call after a reset has said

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
        inputs = 0;
        silentFor = quietAfter;
        for (auto& level : levels)
        {
            level.block = -1;
            level.piecesDone = 0;
        }
    }

    void runPiece (Level& level, const Piece& piece);
    void runPiecesBefore (Level& level, double due, bool quiet);
    void startPeriod (Level& level, std::int64_t period, bool quiet);
    // leadChunks: the engine's place beside others, at most kMostLeads.
    void advance (std::array<const float*, 2> input, std::array<float*, 2> output, int count, bool quiet,
                  int leadChunks);
};

namespace
{
    // One block's work on a level as pieces in order, each with the share of the work before it.
    std::vector<Piece> planPieces (const RealTransform* transform, int partitions, int stride, int inputs)
    {
        std::vector<Piece> pieces;
        std::vector<double> costs;
        const auto add = [&] (Piece piece, double cost)
        {
            pieces.push_back (piece);
            costs.push_back (cost);
        };
        const auto bins = transform->size() / 2 + 1;
        const auto binRanges = [&] (auto&& each) { evenRanges (bins, kBinsPerPiece, 1, each); };
        using Step = Piece::Step;
        for (std::uint8_t ch = 0; ch < inputs; ++ch)
        {
            if (! transform->splits())
            {
                add ({ Step::forward, ch }, transform->wholeCost());
                continue;
            }
            for (int piece = 0; piece < transform->columnPieces(); ++piece)
                add ({ Step::forwardColumns, ch, piece }, transform->columnPieceCost());
            for (int piece = 0; piece < transform->rowPieces(); ++piece)
                add ({ Step::forwardRows, ch, piece }, transform->rowPieceCost (false));
            binRanges (
                [&] (int first, int last) {
                    add ({ Step::unpackBins, ch, first, last }, RealTransform::binCost (false) * (last - first));
                });
        }
        // Products over every stored bin, whole lines at a time; small levels take several
        // partitions per piece. With one input, each piece does both channels' products.
        const auto channelsPerPiece = inputs == 1 ? 2 : 1;
        const auto binsPerPiece = kBinsPerPiece / channelsPerPiece;
        const auto partitionsPerPiece = std::max (1, binsPerPiece / stride);
        for (std::uint8_t ch = 0; ch < inputs; ++ch)
            evenRanges (
                stride, binsPerPiece, detail::kFloatsPerLine,
                [&] (int first, int last)
                {
                    for (int m = 0; m < partitions; m += partitionsPerPiece)
                    {
                        const auto lastPartition = std::min (partitions, m + partitionsPerPiece);
                        add ({ Step::multiply, inputs == 1 ? Piece::kBothChannels : ch, first, last, m, lastPartition },
                             kCostPerProduct * channelsPerPiece * (last - first) * (lastPartition - m));
                    }
                });
        for (std::uint8_t ch = 0; ch < 2; ++ch)
        {
            if (! transform->splits())
            {
                add ({ Step::inverse, ch }, transform->wholeCost());
                continue;
            }
            binRanges (
                [&] (int first, int last) {
                    add ({ Step::packBins, ch, first, last }, RealTransform::binCost (true) * (last - first));
                });
            for (int piece = 0; piece < transform->columnPieces(); ++piece)
                add ({ Step::inverseColumns, ch, piece }, transform->columnPieceCost());
            for (int piece = 0; piece < transform->rowPieces(); ++piece)
                add ({ Step::inverseRows, ch, piece }, transform->rowPieceCost (true));
        }

        double total = 0.0;
        for (const auto cost : costs)
            total += cost;
        double before = 0.0;
        for (std::size_t i = 0; i < pieces.size(); ++i)
        {
            pieces[i].startsAt = before / total;
            before += costs[i];
        }
        return pieces;
    }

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

void PartitionedConvolution::Response::runPiece (Level& level, const Piece& piece)
{
    const auto p = level.partition;
    const auto channel = static_cast<std::size_t> (std::min<int> (piece.channel, 1));
    const auto blockSlot = [&] (std::int64_t block)
    {
        return static_cast<std::size_t> (positiveModulo (block, level.count)) * 2
               * static_cast<std::size_t> (level.stride);
    };
    // The block's input window: the two blocks that end with it.
    const auto* window = ring[channel] + positiveModulo ((level.block - 1) * p, ringSize);
    auto* spectrum = level.history[channel] + blockSlot (level.block);
    auto* re = level.sum[channel];
    auto* im = re + level.stride;
    auto* output = level.output[static_cast<std::size_t> (level.block & 1)][channel];
    const auto& transform = *level.transform;

    switch (piece.step)
    {
    case Piece::Step::forward:
        transform.forward (window, bins);
        splitBins (bins, spectrum, spectrum + level.stride, p + 1, 1.0f);
        break;
    case Piece::Step::forwardColumns:
        transform.transformColumns (window, level.matrix, piece.first, false);
        break;
    case Piece::Step::forwardRows:
        transform.transformRows (level.matrix, level.sequence, piece.first, false);
        break;
    case Piece::Step::unpackBins:
        transform.unpackBins (level.sequence, spectrum, spectrum + level.stride, piece.first, piece.last);
        break;
    case Piece::Step::multiply:
    {
        // Each bin sums its partitions in the same order, however the bins are cut; one input's
        // spectra serve both channels.
        const auto from = static_cast<std::size_t> (piece.first);
        const auto count = piece.last - piece.first;
        const auto both = piece.channel == Piece::kBothChannels;
        const auto stride = static_cast<std::size_t> (level.stride);
        if (piece.firstPartition == 0)
            for (std::size_t ch = both ? 0 : channel; ch <= channel; ++ch)
            {
                std::fill_n (level.sum[ch] + from, count, 0.0f);
                std::fill_n (level.sum[ch] + stride + from, count, 0.0f);
            }
        for (int m = piece.firstPartition; m < piece.lastPartition; ++m)
        {
            const auto* x = level.history[both ? 0 : channel] + blockSlot (level.block - m) + from;
            const auto at = static_cast<std::size_t> (m) * 2 * stride + from;
            if (both)
                multiplyAccumulateBoth (x, x + stride, level.spectra[0] + at, level.spectra[1] + at, stride,
                                        level.sum[0] + from, level.sum[1] + from, count);
            else
            {
                const auto* h = level.spectra[channel] + at;
                multiplyAccumulate (x, x + stride, h, h + stride, re + from, im + from, count);
            }
        }
        break;
    }
    case Piece::Step::packBins:
        transform.packBins (re, im, level.sequence, piece.first, piece.last);
        break;
    case Piece::Step::inverseColumns:
        transform.transformColumns (level.sequence, level.matrix, piece.first, true);
        break;
    case Piece::Step::inverseRows:
        transform.transformRows (level.matrix, output, piece.first, true);
        break;
    case Piece::Step::inverse:
        interleaveBins (re, im, bins, p + 1);
        transform.inverse (bins, output);
        break;
    }
}

void PartitionedConvolution::Response::runPiecesBefore (Level& level, double due, bool quiet)
{
    const auto& pieces = level.pieces[static_cast<std::size_t> (inputs - 1)];
    for (; level.piecesDone < pieces.size() && pieces[level.piecesDone].startsAt < due; ++level.piecesDone)
        if (! quiet)
            runPiece (level, pieces[level.piecesDone]);
}

void PartitionedConvolution::Response::startPeriod (Level& level, std::int64_t period, bool quiet)
{
    // The spread below finishes a block's work within its period; this only makes sure of it,
    // since the block's output is heard from the next period on.
    constexpr double everything = 2.0;
    if (level.block >= 0)
        runPiecesBefore (level, everything, quiet);
    level.block = period - 1;
    level.piecesDone = 0;
    if (level.latency == 1)
        runPiecesBefore (level, everything, quiet);
}

void PartitionedConvolution::Response::advance (std::array<const float*, 2> input, std::array<float*, 2> output,
                                                int count, bool quiet, int leadChunks)
{
    const auto start = clock;
    const auto mask = ringSize - 1;
    if (! quiet)
        for (std::size_t ch = 0; ch < static_cast<std::size_t> (inputs); ++ch)
            for (int i = 0; i < count; ++i)
            {
                const auto at = static_cast<std::size_t> ((start + i) & mask);
                ring[ch][at] = ring[ch][at + static_cast<std::size_t> (ringSize)] = input[ch][i];
            }

    for (auto& level : levels)
    {
        const auto period = start / level.partition;
        if (start % level.partition == 0 && period > 0)
            startPeriod (level, period, quiet);
        if (level.latency > 1 && level.block >= 0)
        {
            // The pieces that start within this chunk's share of the period, or of the window
            // kMostLeads chunks shorter that the engine's place shifts.
            const auto elapsed = start + count - period * level.partition;
            const auto shifts = level.partition >= kLeastChunksToShift * kChunk;
            const auto window = shifts ? level.partition - kMostLeads * kChunk : level.partition;
            const auto into = shifts ? elapsed - leadChunks * kChunk : elapsed;
            runPiecesBefore (level, static_cast<double> (into) / window, quiet);
        }
    }
    if (quiet)
    {
        for (auto* out : output)
            std::fill_n (out, count, 0.0f);
        clock = start + count;
        return;
    }

    for (std::size_t ch = 0; ch < 2; ++ch)
    {
        auto* out = output[ch];
        const auto* heardInput = ring[std::min (ch, static_cast<std::size_t> (inputs - 1))];
        for (int i = 0; i < count; ++i)
        {
            const auto window = static_cast<std::size_t> ((start + i - headTaps + 1) & mask);
            out[i] = dotProduct (head[ch], heardInput + window, headTaps);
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
        RealTransform::forSize (2 * shape.partition);
}

void PartitionedConvolution::load (const float* left, const float* right, int length, double)
{
    releaseRetired();
    auto response = std::make_unique<Response>();
    length = std::max (length, 0);
    response->length = length;
    response->headTaps = (std::min (length, kHeadLength) + 7) / 8 * 8;

    std::size_t levelCount = 0;
    while (levelCount < kLevelShapes.size() && kLevelShapes[levelCount].opensAbove < length)
        ++levelCount;
    int largest = kChunk;
    for (std::size_t i = 0; i < levelCount; ++i)
    {
        const auto partition = kLevelShapes[i].partition;
        const auto offset = kLevelShapes[i].offset;
        const auto end = i + 1 < levelCount ? std::min (length, kLevelShapes[i + 1].offset) : length;
        Response::Level level;
        level.partition = partition;
        level.count = (end - offset + partition - 1) / partition;
        level.latency = offset / partition;
        level.stride = roundUpToLine (partition + 1);
        level.transform = &RealTransform::forSize (2 * partition);
        for (int inputs = 1; inputs <= 2; ++inputs)
            level.pieces[static_cast<std::size_t> (inputs - 1)] =
                planPieces (level.transform, level.count, level.stride, inputs);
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
    const auto binsAt = state.reserve (2 * (std::min (largest, detail::kLargestWholeTransform / 2) + 1));
    struct LevelPlaces
    {
        std::array<std::size_t, 2> spectra {}, history {}, sum {};
        std::array<std::array<std::size_t, 2>, 2> output {};
        std::size_t matrix = 0, sequence = 0;
    };
    std::vector<LevelPlaces> places (response->levels.size());
    for (std::size_t l = 0; l < places.size(); ++l)
        if (response->levels[l].transform->splits())
        {
            places[l].matrix = state.reserve (2 * response->levels[l].partition);
            places[l].sequence = state.reserve (2 * response->levels[l].partition);
        }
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
            if (level.transform->splits())
            {
                level.matrix = stateBase + places[l].matrix;
                level.sequence = stateBase + places[l].sequence;
            }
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
                level.transform->forward (scratch.get(), bins.get());
                splitBins (bins.get(), spectrum, spectrum + level.stride, level.partition + 1, scale);
            }
    }

    delete pending.exchange (response.release(), std::memory_order_acq_rel); // one never installed
}

int PartitionedConvolution::installedLength() const { return installed != nullptr ? installed->length : 0; }

void PartitionedConvolution::process (float* left, float* right, int numSamples)
{
    run ({ left, right }, { left, right }, 2, numSamples);
}

void PartitionedConvolution::processOneInput (const float* input, float* left, float* right, int numSamples)
{
    run ({ input, nullptr }, { left, right }, 1, numSamples);
}

void PartitionedConvolution::run (std::array<const float*, 2> input, std::array<float*, 2> output, int inputs,
                                  int numSamples)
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
        for (auto* out : output)
            std::fill_n (out, numSamples, 0.0f);
        return;
    }
    if (installed->inputs != inputs)
    {
        if (installed->inputs != 0)
            installed->clearHistory(); // only when a caller changes its mind
        installed->inputs = inputs;
    }

    bool silent = true;
    for (int ch = 0; ch < inputs; ++ch)
        silent = silent && isSilent (input[static_cast<std::size_t> (ch)], numSamples);
    lastBlockSkipped = skipsSilence && silent && installed->isQuiet();
    for (int done = 0; done < numSamples;)
    {
        const auto count = std::min (numSamples - done, kChunk - static_cast<int> (installed->clock % kChunk));
        installed->advance ({ input[0] + done, inputs == 2 ? input[1] + done : nullptr },
                            { output[0] + done, output[1] + done }, count, lastBlockSkipped, lead);
        done += count;
    }
    installed->silentFor = silent ? std::min (installed->silentFor + numSamples, installed->quietAfter) : 0;
}

void PartitionedConvolution::setPlaceBesideOthers (int place) { lead = std::clamp (place, 0, kMostLeads); }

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
