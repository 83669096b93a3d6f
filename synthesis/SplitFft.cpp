#include "SplitFft.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace vmr::detail
{
namespace
{
    // Blocks up to this many points (64 KiB of data) are finished pass by pass in cache.
    constexpr std::size_t kLeafSize = 4096;

    // cos and sin of 2 pi m / size for m in [0, size), from a table of the first octant
    // and exact symmetries, so that only an eighth of the angles need the library.
    class UnitRoots
    {
    public:
        UnitRoots (std::size_t size, const Cancellation& cancellation) : n (size), quarter (size / 4)
        {
            const auto count = size / 8 + 1;
            cosines.resize (count);
            sines.resize (count);
            for (std::size_t i = 0; i < count; ++i)
            {
                if (i % kCancellationStride == 0 && cancellation.requested())
                    return;
                const auto angle = 2.0 * std::numbers::pi * static_cast<double> (i) / static_cast<double> (size);
                cosines[i] = std::cos (angle);
                sines[i] = std::sin (angle);
            }
        }

        void at (std::size_t m, double& c, double& s) const
        {
            if (n < 64)
            {
                const auto angle = 2.0 * std::numbers::pi * static_cast<double> (m) / static_cast<double> (n);
                c = std::cos (angle);
                s = std::sin (angle);
                return;
            }
            const auto q = m / quarter;
            const auto r = m % quarter;
            double rc, rs;
            if (r <= n / 8)
            {
                rc = cosines[r];
                rs = sines[r];
            }
            else
            {
                rc = sines[quarter - r];
                rs = cosines[quarter - r];
            }
            switch (q)
            {
            case 0:
                c = rc;
                s = rs;
                break;
            case 1:
                c = -rs;
                s = rc;
                break;
            case 2:
                c = -rc;
                s = -rs;
                break;
            default:
                c = rs;
                s = -rc;
                break;
            }
        }

    private:
        std::size_t n, quarter;
        std::vector<double> cosines, sines;
    };

    // One radix-4 decimation-in-frequency butterfly column over a block of 4m points.
    // Outputs go to the quarters holding bins 0, 2, 1 and 3 mod 4, which is bit-reversed order.
    // Only w^j is stored; w^2j and w^3j are formed in registers, which costs a few multiplies
    // but a third of the twiddle traffic in the passes that run out of cache.
    // The first count butterflies of the column; m is the quarter's length. Only the first
    // liveInputs quarters are read, the others taken as zeros: the arithmetic stays the same,
    // so the outputs are the same bits as with zeros stored there.
    template <int liveInputs = 4>
    inline void difButterflies (double* __restrict re, double* __restrict im, std::size_t m, std::size_t count,
                                const double* __restrict tw)
    {
        double* __restrict r0 = re;
        double* __restrict r1 = re + m;
        double* __restrict r2 = re + 2 * m;
        double* __restrict r3 = re + 3 * m;
        double* __restrict i0 = im;
        double* __restrict i1 = im + m;
        double* __restrict i2 = im + 2 * m;
        double* __restrict i3 = im + 3 * m;
        const double* __restrict w1r = tw;
        const double* __restrict w1i = tw + m;
        VMR_INDEPENDENT_ITERATIONS
        for (std::size_t j = 0; j < count; ++j)
        {
            const auto w2r = w1r[j] * w1r[j] - w1i[j] * w1i[j], w2i = 2.0 * w1r[j] * w1i[j];
            const auto w3r = w2r * w1r[j] - w2i * w1i[j], w3i = w2r * w1i[j] + w2i * w1r[j];
            const auto x0r = liveInputs > 0 ? r0[j] : 0.0, x0i = liveInputs > 0 ? i0[j] : 0.0;
            const auto x1r = liveInputs > 1 ? r1[j] : 0.0, x1i = liveInputs > 1 ? i1[j] : 0.0;
            const auto x2r = liveInputs > 2 ? r2[j] : 0.0, x2i = liveInputs > 2 ? i2[j] : 0.0;
            const auto x3r = liveInputs > 3 ? r3[j] : 0.0, x3i = liveInputs > 3 ? i3[j] : 0.0;
            const auto t0r = x0r + x2r, t0i = x0i + x2i;
            const auto t1r = x0r - x2r, t1i = x0i - x2i;
            const auto t2r = x1r + x3r, t2i = x1i + x3i;
            const auto t3r = x1r - x3r, t3i = x1i - x3i;
            const auto y1r = t0r - t2r, y1i = t0i - t2i;
            const auto y2r = t1r + t3i, y2i = t1i - t3r; // t1 - i t3
            const auto y3r = t1r - t3i, y3i = t1i + t3r; // t1 + i t3
            r0[j] = t0r + t2r;
            i0[j] = t0i + t2i;
            r1[j] = y1r * w2r - y1i * w2i;
            i1[j] = y1r * w2i + y1i * w2r;
            r2[j] = y2r * w1r[j] - y2i * w1i[j];
            i2[j] = y2r * w1i[j] + y2i * w1r[j];
            r3[j] = y3r * w3r - y3i * w3i;
            i3[j] = y3r * w3i + y3i * w3r;
        }
    }

    // The exact reverse of difButterflies with conjugate twiddles, four times the inverse.
    inline void ditButterflies (double* __restrict re, double* __restrict im, std::size_t m, std::size_t count,
                                const double* __restrict tw)
    {
        double* __restrict r0 = re;
        double* __restrict r1 = re + m;
        double* __restrict r2 = re + 2 * m;
        double* __restrict r3 = re + 3 * m;
        double* __restrict i0 = im;
        double* __restrict i1 = im + m;
        double* __restrict i2 = im + 2 * m;
        double* __restrict i3 = im + 3 * m;
        const double* __restrict w1r = tw;
        const double* __restrict w1i = tw + m;
        VMR_INDEPENDENT_ITERATIONS
        for (std::size_t j = 0; j < count; ++j)
        {
            const auto w2r = w1r[j] * w1r[j] - w1i[j] * w1i[j], w2i = 2.0 * w1r[j] * w1i[j];
            const auto w3r = w2r * w1r[j] - w2i * w1i[j], w3i = w2r * w1i[j] + w2i * w1r[j];
            const auto u1r = r1[j] * w2r + i1[j] * w2i, u1i = i1[j] * w2r - r1[j] * w2i;
            const auto u2r = r2[j] * w1r[j] + i2[j] * w1i[j], u2i = i2[j] * w1r[j] - r2[j] * w1i[j];
            const auto u3r = r3[j] * w3r + i3[j] * w3i, u3i = i3[j] * w3r - r3[j] * w3i;
            const auto t0r = r0[j] + u1r, t0i = i0[j] + u1i;
            const auto t2r = r0[j] - u1r, t2i = i0[j] - u1i;
            const auto t1r = u2r + u3r, t1i = u2i + u3i;
            const auto t3r = u3i - u2i, t3i = u2r - u3r; // i (u2 - u3)
            r0[j] = t0r + t1r;
            i0[j] = t0i + t1i;
            r2[j] = t0r - t1r;
            i2[j] = t0i - t1i;
            r1[j] = t2r + t3r;
            i1[j] = t2i + t3i;
            r3[j] = t2r - t3r;
            i3[j] = t2i - t3i;
        }
    }

    // Four-point stages (all twiddles 1) and the two-point stage of odd orders, over many blocks.
    inline void difFourPoint (double* __restrict re, double* __restrict im, std::size_t count)
    {
        for (std::size_t b = 0; b < count; ++b, re += 4, im += 4)
        {
            const auto t0r = re[0] + re[2], t0i = im[0] + im[2];
            const auto t1r = re[0] - re[2], t1i = im[0] - im[2];
            const auto t2r = re[1] + re[3], t2i = im[1] + im[3];
            const auto t3r = re[1] - re[3], t3i = im[1] - im[3];
            re[0] = t0r + t2r;
            im[0] = t0i + t2i;
            re[1] = t0r - t2r;
            im[1] = t0i - t2i;
            re[2] = t1r + t3i;
            im[2] = t1i - t3r;
            re[3] = t1r - t3i;
            im[3] = t1i + t3r;
        }
    }

    inline void ditFourPoint (double* __restrict re, double* __restrict im, std::size_t count)
    {
        for (std::size_t b = 0; b < count; ++b, re += 4, im += 4)
        {
            const auto t0r = re[0] + re[1], t0i = im[0] + im[1];
            const auto t2r = re[0] - re[1], t2i = im[0] - im[1];
            const auto t1r = re[2] + re[3], t1i = im[2] + im[3];
            const auto t3r = im[3] - im[2], t3i = re[2] - re[3];
            re[0] = t0r + t1r;
            im[0] = t0i + t1i;
            re[2] = t0r - t1r;
            im[2] = t0i - t1i;
            re[1] = t2r + t3r;
            im[1] = t2i + t3i;
            re[3] = t2r - t3r;
            im[3] = t2i - t3i;
        }
    }

    inline void twoPoint (double* __restrict re, double* __restrict im, std::size_t count)
    {
        for (std::size_t b = 0; b < count; ++b, re += 2, im += 2)
        {
            const auto ar = re[0], ai = im[0];
            re[0] = ar + re[1];
            im[0] = ai + im[1];
            re[1] = ar - re[1];
            im[1] = ai - im[1];
        }
    }

    VMR_VECTOR_CLONES void difPass (double* re, double* im, std::size_t blockSize, std::size_t total, const double* tw)
    {
        for (std::size_t s = 0; s < total; s += blockSize)
            difButterflies (re + s, im + s, blockSize / 4, blockSize / 4, tw);
    }

    VMR_VECTOR_CLONES void ditPass (double* re, double* im, std::size_t blockSize, std::size_t total, const double* tw)
    {
        for (std::size_t s = 0; s < total; s += blockSize)
            ditButterflies (re + s, im + s, blockSize / 4, blockSize / 4, tw);
    }

    VMR_VECTOR_CLONES void difStretch (double* re, double* im, std::size_t m, std::size_t count, const double* tw,
                                       int liveInputs)
    {
        switch (liveInputs)
        {
        case 0:
            difButterflies<0> (re, im, m, count, tw);
            break;
        case 1:
            difButterflies<1> (re, im, m, count, tw);
            break;
        case 2:
            difButterflies<2> (re, im, m, count, tw);
            break;
        case 3:
            difButterflies<3> (re, im, m, count, tw);
            break;
        default:
            difButterflies (re, im, m, count, tw);
            break;
        }
    }

    VMR_VECTOR_CLONES void ditStretch (double* re, double* im, std::size_t m, std::size_t count, const double* tw)
    {
        ditButterflies (re, im, m, count, tw);
    }

    // The column over one whole block, a stretch of butterflies at a time with a look at the
    // cancellation before each: over a large transform it is too long to run without one. Every
    // butterfly is computed as in one go. False once called off.
    // Butterflies first to end of the column; the whole column by default.
    template <typename Stretch>
    bool columnInStretches (Stretch stretch, double* re, double* im, std::size_t blockSize, const double* tw,
                            const Cancellation& cancellation, std::size_t first = 0,
                            std::size_t end = std::numeric_limits<std::size_t>::max())
    {
        const auto m = blockSize / 4;
        end = std::min (end, m);
        return inStrides (end > first ? end - first : 0, cancellation,
                          [&] (std::size_t from, std::size_t to)
                          { stretch (re + first + from, im + first + from, m, to - from, tw + first + from); });
    }

    VMR_VECTOR_CLONES void difFourPointPass (double* re, double* im, std::size_t total)
    {
        difFourPoint (re, im, total / 4);
    }

    VMR_VECTOR_CLONES void ditFourPointPass (double* re, double* im, std::size_t total)
    {
        ditFourPoint (re, im, total / 4);
    }

    VMR_VECTOR_CLONES void twoPointPass (double* re, double* im, std::size_t total) { twoPoint (re, im, total / 2); }
} // namespace

ScrambledFft::ScrambledFft (int order, const Cancellation& cancellation)
    : log2Size (order),
      n (std::size_t { 1 } << order)
{
    // Radix-4 stages of size n, n/4, ... down to 16 (or 8 for odd orders) carry twiddles;
    // the four-point pass, or the two-point pass of odd orders, at the bottom needs none.
    const UnitRoots roots (n, cancellation);
    std::size_t offset = 0;
    for (std::size_t size = n; size >= 8; size /= 4)
    {
        stageOffsets.push_back (offset);
        offset += 2 * (size / 4);
    }
    stageTwiddles.resize (offset);
    std::size_t stage = 0;
    for (std::size_t size = n; size >= 8; size /= 4, ++stage)
    {
        const auto m = size / 4;
        const auto stride = n / size;
        auto* tw = stageTwiddles.data() + stageOffsets[stage];
        for (std::size_t j = 0; j < m; ++j)
        {
            if (j % kCancellationStride == 0 && cancellation.requested())
                return;
            double c, s;
            roots.at (j * stride, c, s);
            tw[j] = c;
            tw[m + j] = -s; // forward roots e^(-i angle)
        }
    }
}

std::size_t ScrambledFft::binAt (std::size_t position) const
{
    std::size_t reversed = 0;
    for (int bit = 0; bit < log2Size; ++bit)
        reversed |= ((position >> bit) & 1u) << (log2Size - 1 - bit);
    return reversed;
}

void ScrambledFft::forward (double* re, double* im, const Cancellation& cancellation, std::size_t filled) const
{
    if (n == 1)
        return;
    if (filled >= n)
    {
        forwardBlock (re, im, n, 0, cancellation);
        return;
    }
    if (n <= kLeafSize)
    {
        std::fill (re + filled, re + n, 0.0);
        std::fill (im + filled, im + n, 0.0);
        forwardBlock (re, im, n, 0, cancellation);
        return;
    }

    // The first column reads a quarter only where it can hold more than zeros: butterfly j has
    // its quarter q live while j + q m < filled, so the live quarters shrink as j grows.
    const auto m = n / 4;
    const auto* tw = stageTwiddles.data() + stageOffsets[0];
    const auto liveUpTo = [&] (std::size_t quarter)
    { return filled > quarter * m ? std::min (m, filled - quarter * m) : std::size_t { 0 }; };
    for (int live = 4; live >= 0; --live)
    {
        const auto first = live == 4 ? 0 : liveUpTo (static_cast<std::size_t> (live));
        const auto end = live == 0 ? m : liveUpTo (static_cast<std::size_t> (live - 1));
        const auto column = [live] (double* r, double* i, std::size_t quarter, std::size_t count, const double* w)
        { difStretch (r, i, quarter, count, w, live); };
        if (! columnInStretches (column, re, im, n, tw, cancellation, first, end))
            return;
    }
    for (std::size_t q = 0; q < 4 && ! cancellation.requested(); ++q)
        forwardBlock (re + q * m, im + q * m, m, 1, cancellation);
}

void ScrambledFft::inverse (double* re, double* im, const Cancellation& cancellation) const
{
    if (n == 1)
        return;
    inverseBlock (re, im, n, 0, cancellation);
}

void ScrambledFft::forwardBlock (double* re, double* im, std::size_t blockSize, std::size_t stage,
                                 const Cancellation& cancellation) const
{
    if (blockSize <= kLeafSize)
    {
        forwardLeaf (re, im, blockSize, stage);
        return;
    }
    const auto fullColumn = [] (double* r, double* i, std::size_t m, std::size_t count, const double* tw)
    { difStretch (r, i, m, count, tw, 4); };
    if (! columnInStretches (fullColumn, re, im, blockSize, stageTwiddles.data() + stageOffsets[stage], cancellation))
        return;
    const auto quarter = blockSize / 4;
    for (std::size_t q = 0; q < 4 && ! cancellation.requested(); ++q)
        forwardBlock (re + q * quarter, im + q * quarter, quarter, stage + 1, cancellation);
}

void ScrambledFft::inverseBlock (double* re, double* im, std::size_t blockSize, std::size_t stage,
                                 const Cancellation& cancellation) const
{
    if (blockSize <= kLeafSize)
    {
        inverseLeaf (re, im, blockSize, stage);
        return;
    }
    const auto quarter = blockSize / 4;
    for (std::size_t q = 0; q < 4 && ! cancellation.requested(); ++q)
        inverseBlock (re + q * quarter, im + q * quarter, quarter, stage + 1, cancellation);
    columnInStretches (ditStretch, re, im, blockSize, stageTwiddles.data() + stageOffsets[stage], cancellation);
}

void ScrambledFft::forwardLeaf (double* re, double* im, std::size_t blockSize, std::size_t stage) const
{
    auto size = blockSize;
    for (; size >= 8; size /= 4, ++stage)
        difPass (re, im, size, blockSize, stageTwiddles.data() + stageOffsets[stage]);
    if (size == 4)
        difFourPointPass (re, im, blockSize);
    else if (size == 2)
        twoPointPass (re, im, blockSize);
}

void ScrambledFft::inverseLeaf (double* re, double* im, std::size_t blockSize, std::size_t stage) const
{
    // The forward stages in reverse: the untwiddled bottom pass first, then upwards.
    std::size_t twiddled = 0;
    auto size = blockSize;
    for (; size >= 8; size /= 4)
        ++twiddled;
    if (size == 4)
        ditFourPointPass (re, im, blockSize);
    else if (size == 2)
        twoPointPass (re, im, blockSize);
    for (auto i = twiddled; i-- > 0;)
        ditPass (re, im, blockSize >> (2 * i), blockSize, stageTwiddles.data() + stageOffsets[stage + i]);
}

} // namespace vmr::detail
