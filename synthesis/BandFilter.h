#pragma once

#include "SplitFft.h"

#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <vector>

namespace vmr::detail
{
// Leaves new elements uninitialised: the band filter clears its buffers itself, a stretch at a
// time, and only when it needs them clear.
template <typename T>
struct UninitialisedAllocator : std::allocator<T>
{
    template <typename U>
    void construct (U* where) noexcept
    {
        ::new (static_cast<void*> (where)) U;
    }
};

// Splits every ear's eight band signals into their octave bands with the zero-phase windows
// of bandWindows and sums them into one channel per ear. Two real band signals share one
// complex transform (band 2p in the real part, 2p + 1 in the imaginary part) and the two
// ears share the inverse (ear 0 real, ear 1 imaginary); all spectra stay in the transform's
// bit-reversed order, where bins k and N - k sit mirrored inside each octave of positions.
// The ears' pairs go through one at a time, so only one pair of work signals is held.
class BandFilter
{
public:
    // length: samples per channel; transforms are padded by at least 8192 samples so that
    // the filters' spread does not wrap around into the kept part. Called off, the transforms
    // stop part way and the filter's output is of no use.
    BandFilter (std::size_t length, double sampleRate, int earCount,
                const Cancellation& cancellation = kNeverCancelled);

    static int orderFor (std::size_t length);
    std::size_t transformSize() const { return fft.size(); }

    // Clears the work signals for the next pair of bands of one ear.
    void startPair();

    // Work signal of one band of the current pair: the first length samples are transformed,
    // everything past them is taken as zeros.
    double* bandSignal (int band);

    // Transforms the current pair and adds it, weighted, to the ear's spectrum.
    void finishPair (int pair, int ear);

    // Where the modal signal is written before replaceLowEnd: length samples, cleared.
    std::span<double> modalSignal();

    // Replaces the low end below the crossover (one octave wide around crossoverHz) with
    // the spectrum of the modal signal, scaled to the energy the geometric response had there.
    void replaceLowEnd (double crossoverHz);

    // Transforms back and returns one channel per ear of the given length; the last call.
    // Called off, none.
    std::vector<std::vector<double>> channels();

private:
    std::size_t length;
    double sampleRate;
    int earCount;
    ScrambledFft fft;
    const Cancellation& cancellation;
    using Buffer = std::vector<double, UninitialisedAllocator<double>>;
    Buffer workRe, workIm;            // bands 2p and 2p + 1 of one ear
    std::vector<double> sumRe, sumIm; // ear 0 + i ear 1; transformed back, they become the channels

    // Pair slots (a position and its mirror) below the top band's own range, in ascending
    // order, slots 0 and 1 always among them: the first crossover whose ramp is below 1, and
    // the ramps of that crossover and the next; all lower ramps are 1, all higher 0. Every
    // other slot belongs to the top band alone (no crossover open, both ramps 0).
    struct ShapedSlot
    {
        std::uint32_t slot;
        std::uint8_t firstOpenCrossover;
        double rampLow, rampHigh;
    };
    std::vector<ShapedSlot> shapedSlots;

    double binFrequency (std::size_t bin) const;
    void clear (Buffer& buffer) const;
};

} // namespace vmr::detail
