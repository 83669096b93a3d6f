#include "convolution/RealTransform.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <numbers>
#include <stdexcept>
#include <string>

namespace vmr::detail
{
namespace
{
    // Plans made once per size for the whole process. Estimated rather than measured: a measured
    // plan may differ from one run to the next, and with it the last bits of every render.
    constexpr unsigned kPlanFlags = FFTW_ESTIMATE;

    // Transforms per column or row piece: enough for a few microseconds' work, at most eight
    // complex points (a cache line) and at least two, so that every piece starts on the 16 bytes
    // the plans' own arrays did (new-array execution asks for the same alignment). The largest
    // sub-transforms reach far outside the caches and cost several times their arithmetic.
    constexpr double kUnitsPerPiece = 4096.0;
    int transformsPerPiece (int length)
    {
        auto count = 8;
        while (count > 2 && count * length * std::log2 (static_cast<double> (length)) > 1.5 * kUnitsPerPiece)
            count /= 2;
        return count;
    }

    // Costs per unit, measured on a server core: n·log2(n) of a whole real transform and of the
    // complex sub-transforms (those along rows include the twiddle and a scattered output, which
    // costs the inverse more), and one bin of the passes between complex and real spectra (the
    // forward one reads its mirrored bins interleaved, which the compiler leaves unvectorised).
    // The sub-transforms stride across their whole matrix, and cost about once more for every
    // kCacheReach bytes of it, as it outgrows the core's caches.
    constexpr double kWholeCostPerUnit = 0.18;
    constexpr double kColumnCostPerUnit = 0.25;
    constexpr double kRowCostPerUnit = 0.38;
    constexpr double kInverseRowCostPerUnit = 0.5;
    constexpr double kUnpackCostPerBin = 2.1;
    constexpr double kPackCostPerBin = 1.0;
    constexpr double kCacheReach = 256.0 * 1024.0;

    double log2Of (int n) { return std::log2 (static_cast<double> (n)); }

    fftwf_complex* asComplex (float* p) { return reinterpret_cast<fftwf_complex*> (p); }
    fftwf_complex* asComplex (const float* p) { return reinterpret_cast<fftwf_complex*> (const_cast<float*> (p)); }
} // namespace

AlignedFloats allocateZeroed (std::size_t count)
{
    const auto bytes = (count * sizeof (float) + kAlignment - 1) / kAlignment * kAlignment;
    auto* memory = static_cast<float*> (std::aligned_alloc (kAlignment, std::max (bytes, kAlignment)));
    if (memory == nullptr)
        throw std::bad_alloc();
    std::memset (memory, 0, bytes);
    return AlignedFloats (memory);
}

struct RealTransform::Plans
{
    fftwf_plan forward = nullptr, inverse = nullptr;
    fftwf_plan columnsForward = nullptr, columnsInverse = nullptr;
    fftwf_plan rowsForward = nullptr, rowsInverse = nullptr;
};

RealTransform::RealTransform (int size) : points (size), plans (new Plans)
{
    // Executed later on other arrays aligned as these are.
    auto real = allocateZeroed (static_cast<std::size_t> (size));
    auto spectrum = allocateZeroed (2 * static_cast<std::size_t> (size / 2 + 1));
    plans->forward = fftwf_plan_dft_r2c_1d (size, real.get(), asComplex (spectrum.get()), kPlanFlags);
    plans->inverse = fftwf_plan_dft_c2r_1d (size, asComplex (spectrum.get()), real.get(), kPlanFlags);
    auto planned = plans->forward != nullptr && plans->inverse != nullptr;

    const auto half = size / 2;
    if (size > kLargestWholeTransform)
    {
        rows = 1 << (static_cast<int> (std::log2 (half)) / 2);
        columns = half / rows;
        perPiece = transformsPerPiece (std::max (rows, columns));
        auto* in = real.get();
        auto* out = spectrum.get();
        const auto planColumns = [&] (int sign)
        {
            return fftwf_plan_many_dft (1, &rows, perPiece, asComplex (in), nullptr, columns, 1,
                                        asComplex (out), nullptr, columns, 1, sign, kPlanFlags);
        };
        const auto planRows = [&] (int sign)
        {
            return fftwf_plan_many_dft (1, &columns, perPiece, asComplex (in), nullptr, 1, columns,
                                        asComplex (out), nullptr, rows, 1, sign, kPlanFlags);
        };
        plans->columnsForward = planColumns (FFTW_FORWARD);
        plans->columnsInverse = planColumns (FFTW_BACKWARD);
        plans->rowsForward = planRows (FFTW_FORWARD);
        plans->rowsInverse = planRows (FFTW_BACKWARD);
        planned = planned && plans->columnsForward != nullptr && plans->columnsInverse != nullptr
                  && plans->rowsForward != nullptr && plans->rowsInverse != nullptr;

        // Angles in double, so the tables are as exact as a float can hold.
        twiddles = allocateZeroed (static_cast<std::size_t> (size));
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
            {
                const auto angle = -2.0 * std::numbers::pi * static_cast<double> (r * c) / half;
                auto* twiddle = twiddles.get() + 2 * (columns * r + c);
                twiddle[0] = static_cast<float> (std::cos (angle));
                twiddle[1] = static_cast<float> (std::sin (angle));
            }
        halfTurnRe = allocateZeroed (static_cast<std::size_t> (half + 1));
        halfTurnIm = allocateZeroed (static_cast<std::size_t> (half + 1));
        for (int k = 0; k <= half; ++k)
        {
            const auto angle = -std::numbers::pi * static_cast<double> (k) / half;
            halfTurnRe.get()[k] = static_cast<float> (std::cos (angle));
            halfTurnIm.get()[k] = static_cast<float> (std::sin (angle));
        }
    }
    if (! planned)
        throw std::runtime_error ("no FFT plan for size " + std::to_string (size));
}

const RealTransform& RealTransform::forSize (int size)
{
    // Never destroyed, nor any entry erased once made: an engine held by another static object
    // may still transform while the program's statics are torn down.
    static auto& mutex = *new std::mutex;
    static auto& made = *new std::map<int, const RealTransform*>;
    static std::once_flag shared;
    // Other code in the host process may plan with this library too; this makes its planner
    // take a lock of its own.
    std::call_once (shared, [] { fftwf_make_planner_thread_safe(); });

    const std::lock_guard lock (mutex);
    auto& entry = made[size];
    if (entry == nullptr)
    {
        try
        {
            entry = new RealTransform (size); // its plans leak with it if planning fails
        }
        catch (...)
        {
            made.erase (size);
            throw;
        }
    }
    return *entry;
}

void RealTransform::forward (const float* samples, float* bins) const
{
    fftwf_execute_dft_r2c (plans->forward, const_cast<float*> (samples), asComplex (bins));
}

void RealTransform::inverse (const float* bins, float* samples) const
{
    fftwf_execute_dft_c2r (plans->inverse, asComplex (bins), samples);
}

int RealTransform::columnPieces() const { return columns / perPiece; }
int RealTransform::rowPieces() const { return rows / perPiece; }

void RealTransform::transformColumns (const float* in, float* matrix, int piece, bool inverse) const
{
    const auto first = 2 * static_cast<std::size_t> (piece * perPiece);
    fftwf_execute_dft (inverse ? plans->columnsInverse : plans->columnsForward, asComplex (in + first),
                       asComplex (matrix + first));
}

void RealTransform::transformRows (float* matrix, float* out, int piece, bool inverse) const
{
    // The twiddle of each row first, conjugated for the inverse.
    const auto firstRow = piece * perPiece;
    const auto from = 2 * static_cast<std::size_t> (firstRow * columns);
    const auto count = perPiece * columns;
    auto* __restrict z = matrix + from;
    const auto* __restrict w = twiddles.get() + from;
    const auto sign = inverse ? -1.0f : 1.0f;
    for (int i = 0; i < count; ++i)
    {
        const auto re = z[2 * i], im = z[2 * i + 1];
        const auto wr = w[2 * i], wi = sign * w[2 * i + 1];
        z[2 * i] = re * wr - im * wi;
        z[2 * i + 1] = re * wi + im * wr;
    }
    fftwf_execute_dft (inverse ? plans->rowsInverse : plans->rowsForward, asComplex (matrix + from),
                       asComplex (out + 2 * static_cast<std::size_t> (firstRow)));
}

// With Z the transform of z[n] = x[2n] + i x[2n+1] (n < N = size/2), the transforms of the even
// and odd samples are E[k] = (Z[k] + Z*[N-k]) / 2 and O[k] = (Z[k] - Z*[N-k]) / 2i, and the
// real transform X[k] = E[k] + e^(-2πi k / size) O[k], k = 0 … N.
void RealTransform::unpackBins (const float* sequence, float* re, float* im, int first, int last) const
{
    // Z[0] pairs with itself: X[0] = E[0] + O[0] and X[N] = E[0] - O[0], both real.
    const auto half = points / 2;
    if (first == 0)
    {
        re[0] = sequence[0] + sequence[1];
        im[0] = 0.0f;
    }
    if (last == half + 1)
    {
        re[half] = sequence[0] - sequence[1];
        im[half] = 0.0f;
    }
    const auto* __restrict z = sequence;
    const auto* __restrict wr = halfTurnRe.get();
    const auto* __restrict wi = halfTurnIm.get();
    auto* __restrict outRe = re;
    auto* __restrict outIm = im;
    for (int k = std::max (first, 1); k < std::min (last, half); ++k)
    {
        const auto mirror = half - k;
        const auto ar = z[2 * k], ai = z[2 * k + 1];
        const auto br = z[2 * mirror], bi = -z[2 * mirror + 1];
        const auto evenRe = 0.5f * (ar + br), evenIm = 0.5f * (ai + bi);
        const auto oddRe = 0.5f * (ai - bi), oddIm = -0.5f * (ar - br);
        outRe[k] = evenRe + (wr[k] * oddRe - wi[k] * oddIm);
        outIm[k] = evenIm + (wr[k] * oddIm + wi[k] * oddRe);
    }
}

// The inverse of unpackBins, scaled as the whole inverse is: 2 (E[k] + i O[k]) with
// E[k] = (X[k] + X*[N-k]) / 2 and O[k] = (X[k] - X*[N-k]) e^(2πi k / size) / 2, k < N.
void RealTransform::packBins (const float* re, const float* im, float* sequence, int first, int last) const
{
    const auto half = points / 2;
    const auto* __restrict xr = re;
    const auto* __restrict xi = im;
    const auto* __restrict wr = halfTurnRe.get();
    const auto* __restrict wi = halfTurnIm.get();
    auto* __restrict z = sequence;
    for (int k = first; k < std::min (last, half); ++k)
    {
        const auto mirror = half - k;
        const auto ar = xr[k], ai = xi[k];
        const auto br = xr[mirror], bi = -xi[mirror];
        const auto evenRe = ar + br, evenIm = ai + bi;
        const auto differenceRe = ar - br, differenceIm = ai - bi;
        // times the conjugate half-turn twiddle
        const auto oddRe = differenceRe * wr[k] + differenceIm * wi[k];
        const auto oddIm = differenceIm * wr[k] - differenceRe * wi[k];
        z[2 * k] = evenRe - oddIm;
        z[2 * k + 1] = evenIm + oddRe;
    }
}

double RealTransform::wholeCost() const { return kWholeCostPerUnit * points * log2Of (points); }

double RealTransform::reach() const { return 1.0 + static_cast<double> (points) * sizeof (float) / kCacheReach; }

double RealTransform::columnPieceCost() const
{
    return rows > 0 ? kColumnCostPerUnit * reach() * perPiece * rows * log2Of (rows) : 0.0;
}

double RealTransform::rowPieceCost (bool inverse) const
{
    const auto perUnit = inverse ? kInverseRowCostPerUnit : kRowCostPerUnit;
    return columns > 0 ? perUnit * reach() * perPiece * columns * log2Of (columns) : 0.0;
}

double RealTransform::binCost (bool inverse) { return inverse ? kPackCostPerBin : kUnpackCostPerBin; }

} // namespace vmr::detail
