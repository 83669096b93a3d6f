#pragma once

#include "Cancellation.h"

#include <cstddef>
#include <vector>

// Runtime-dispatched clones of the hot loops: the build stays generic x86-64, and CPUs with
// wider vectors use them. Element-wise arithmetic only, so every clone gives the same bits.
// Sanitizer builds go without: their runtime is not up yet when the loader runs the resolvers.
#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__) && defined(__linux__)                             \
    && ! defined(VMR_NO_VECTOR_CLONES)
#define VMR_VECTOR_CLONES __attribute__ ((target_clones ("avx512f", "avx2", "default")))
#else
#define VMR_VECTOR_CLONES
#endif

// The loop that follows has no dependencies between iterations (its arrays never overlap),
// which the compiler cannot prove with this many pointers.
#if defined(__GNUC__) && ! defined(__clang__)
#define VMR_INDEPENDENT_ITERATIONS _Pragma ("GCC ivdep")
#elif defined(__clang__)
#define VMR_INDEPENDENT_ITERATIONS _Pragma ("clang loop vectorize(assume_safety)")
#else
#define VMR_INDEPENDENT_ITERATIONS
#endif

namespace vmr::detail
{
// Complex transform of length 2^order on separate real and imaginary arrays. The forward
// transform leaves the spectrum in bit-reversed order and the inverse takes it in that
// order, which saves the permutation when spectra are only weighted and summed in between.
// Radix-4 decimation in frequency (one radix-2 pass for odd orders), depth-first so that
// all passes below a few thousand points run in cache.
class ScrambledFft
{
public:
    // Called off, the tables are left unfinished and the transform is of no use.
    explicit ScrambledFft (int order, const Cancellation& cancellation = kNeverCancelled);

    std::size_t size() const { return n; }
    int order() const { return log2Size; }

    // Natural order in, bit-reversed out, no scaling. Only the first filled points are read; the
    // rest are taken as zeros, whatever they hold. Called off, it stops between two blocks and
    // leaves the data unusable.
    void forward (double* re, double* im, const Cancellation& cancellation = kNeverCancelled,
                  std::size_t filled = static_cast<std::size_t> (-1)) const;

    // Bit-reversed in, natural order out, without the 1/N: returns N times the inverse.
    void inverse (double* re, double* im, const Cancellation& cancellation = kNeverCancelled) const;

    // The frequency bin held at a position of a scrambled spectrum.
    std::size_t binAt (std::size_t position) const;

private:
    int log2Size;
    std::size_t n;
    std::vector<std::size_t> stageOffsets; // radix-4 stage s has size n >> 2s
    std::vector<double> stageTwiddles;     // per stage: w^j as re and im runs of n/4 (w^2j, w^3j derived)

    void forwardBlock (double* re, double* im, std::size_t blockSize, std::size_t stage,
                       const Cancellation& cancellation) const;
    void inverseBlock (double* re, double* im, std::size_t blockSize, std::size_t stage,
                       const Cancellation& cancellation) const;
    void forwardLeaf (double* re, double* im, std::size_t blockSize, std::size_t stage) const;
    void inverseLeaf (double* re, double* im, std::size_t blockSize, std::size_t stage) const;
};

} // namespace vmr::detail
