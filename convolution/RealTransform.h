#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace vmr::detail
{
// Arrays start on cache lines, and every spectrum's length rounds up to whole lines.
inline constexpr std::size_t kAlignment = 64;
inline constexpr int kFloatsPerLine = static_cast<int> (kAlignment / sizeof (float));
inline int roundUpToLine (int count) { return (count + kFloatsPerLine - 1) / kFloatsPerLine * kFloatsPerLine; }

struct FreeAligned
{
    void operator() (float* p) const { std::free (p); }
};
using AlignedFloats = std::unique_ptr<float[], FreeAligned>;
AlignedFloats allocateZeroed (std::size_t count);

// Real transforms of `size` samples to size/2 + 1 bins (FFTW in single precision), made once per
// size for the whole process and shared by every engine.
//
// Besides the whole transform, a large one can run in pieces of similar cost, so that a
// convolver can spread it over many short blocks. The size/2 complex points z[n] = x[2n] +
// i x[2n+1] are a matrix of `rows` × `columns` (z[columns·r + c]); the complex transform is then
// one of `rows` points down each column, a twiddle, and one of `columns` points along each row
// (the four-step decomposition), and a last pass turns the complex spectrum into the real one.
// The inverse runs the same steps backwards. Pieces work on a few columns or rows at a time, or
// on a range of bins.
class RealTransform
{
public:
    static const RealTransform& forSize (int size);

    int size() const { return points; }

    // Whole transforms, bins interleaved; unscaled, so inverse(forward(x)) = size · x.
    void forward (const float* samples, float* bins) const;
    void inverse (const float* bins, float* samples) const;

    // In pieces. A forward transform: every column piece from `samples` into `matrix`, every row
    // piece from `matrix` into `sequence`, then unpackBins for every range of bins into split
    // real and imaginary parts. An inverse one: packBins from split parts into `sequence`, every
    // column piece from it into `matrix`, every row piece from that into `samples`. All arrays
    // are aligned, `matrix` and `sequence` of size floats, and the results equal the whole
    // transforms' up to rounding.
    bool splits() const { return rows > 0; }
    int columnPieces() const;
    int rowPieces() const;
    void transformColumns (const float* in, float* matrix, int piece, bool inverse) const;
    void transformRows (float* matrix, float* out, int piece, bool inverse) const;
    void unpackBins (const float* sequence, float* re, float* im, int first, int last) const;
    void packBins (const float* re, const float* im, float* sequence, int first, int last) const;

    // Rough costs in nanoseconds on a current server core, for sharing work out evenly; only
    // their ratios matter.
    double wholeCost() const;
    double columnPieceCost() const;
    double rowPieceCost (bool inverse) const;
    static double binCost (bool inverse);

    RealTransform (const RealTransform&) = delete;
    RealTransform& operator= (const RealTransform&) = delete;
    ~RealTransform() = delete; // shared for the process's lifetime

private:
    explicit RealTransform (int size);
    double reach() const;

    struct Plans;
    int points = 0;
    int rows = 0, columns = 0; // both 0 for a transform that is never split
    int perPiece = 0;          // transforms in one column or row piece
    Plans* plans = nullptr;
    AlignedFloats twiddles;               // e^(-2πi r c / (size/2)) at columns·r + c, interleaved
    AlignedFloats halfTurnRe, halfTurnIm; // e^(-2πi k / size), k = 0 … size/2
};

// Transforms no longer than this run whole; the larger ones in pieces.
inline constexpr int kLargestWholeTransform = 2048;

} // namespace vmr::detail
