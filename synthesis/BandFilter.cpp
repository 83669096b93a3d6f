#include "BandFilter.h"

#include "Fft.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace vmr::detail
{
namespace
{
    constexpr std::size_t kPadding = 8192;

    std::size_t reverseBits (std::size_t value, int bits)
    {
        auto x = static_cast<std::uint32_t> (value);
        x = ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
        x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
        x = ((x >> 4) & 0x0F0F0F0Fu) | ((x & 0x0F0F0F0Fu) << 4);
        x = ((x >> 8) & 0x00FF00FFu) | ((x & 0x00FF00FFu) << 8);
        x = (x >> 16) | (x << 16);
        return bits == 0 ? 0 : static_cast<std::size_t> (x >> (32 - bits));
    }

    // Pair slots: slot 0 is position 0 (bin 0), slot 1 position 1 (bin N/2); for every
    // octave of positions [2h, 4h) slot h + 1 + t pairs position 2h + t with its mirror
    // 4h - 1 - t, which holds the conjugate bin.
    template <typename BlockFunction>
    void forEachMirroredBlock (std::size_t size, BlockFunction&& block)
    {
        for (std::size_t half = 1; 4 * half <= size; half *= 2)
            block (half + 1, 2 * half, 4 * half - 1, half);
    }

    // Ramp of crossover i for a slot, from the slot's first open crossover and its two ramps.
    inline double rampOf (int i, int first, double low, double high)
    {
        if (i < first)
            return 1.0;
        if (i == first)
            return low;
        return i == first + 1 ? high : 0.0;
    }

    // Adds, for one octave block of mirrored positions p0 + t and q0 - t, the weighted bands
    // of one ear's packed spectrum: ear 0 into the real part of the sum, ear 1 (times i)
    // into its imaginary part. Band 2p is (Zp + conj Zq) / 2, band 2p + 1 is (Zp - conj Zq) / 2i.
    template <bool secondEar>
    inline void accumulateMirroredBlock (const double* __restrict zr, const double* __restrict zi,
                                         double* __restrict sr, double* __restrict si, std::size_t p0, std::size_t q0,
                                         std::size_t count, const double* __restrict a, const double* __restrict c)
    {
        VMR_INDEPENDENT_ITERATIONS
        for (std::size_t t = 0; t < count; ++t)
        {
            const auto p = p0 + t;
            const auto q = q0 - t;
            const auto pr = zr[p], pi = zi[p], qr = zr[q], qi = zi[q];
            const auto gr = 0.5 * (a[t] * (pr + qr) + c[t] * (pi + qi));
            const auto gi = 0.5 * (a[t] * (pi - qi) - c[t] * (pr - qr));
            if constexpr (secondEar)
            {
                sr[p] -= gi;
                si[p] += gr;
                sr[q] += gi;
                si[q] += gr;
            }
            else
            {
                sr[p] += gr;
                si[p] += gi;
                sr[q] += gr;
                si[q] -= gi;
            }
        }
    }

    VMR_VECTOR_CLONES void accumulateMirrored (const double* zr, const double* zi, double* sr, double* si,
                                               std::size_t p0, std::size_t q0, std::size_t count, const double* a,
                                               const double* c, bool secondEar)
    {
        if (secondEar)
            accumulateMirroredBlock<true> (zr, zi, sr, si, p0, q0, count, a, c);
        else
            accumulateMirroredBlock<false> (zr, zi, sr, si, p0, q0, count, a, c);
    }
} // namespace

int BandFilter::orderFor (std::size_t length)
{
    int order = 1;
    while ((std::size_t { 1 } << order) < length + kPadding)
        ++order;
    return order;
}

BandFilter::BandFilter (std::size_t lengthInSamples, double rate, int ears, const Cancellation& calledOff)
    : length (lengthInSamples),
      sampleRate (rate),
      earCount (ears == 1 ? 1 : 2),
      fft (orderFor (lengthInSamples), calledOff),
      cancellation (calledOff)
{
    const auto n = fft.size();
    workRe.resize (n);
    workIm.resize (n);
    // Cleared as they grow, a stride at a time.
    for (auto* sum : { &sumRe, &sumIm })
    {
        sum->reserve (n);
        inStrides (n, cancellation, [sum] (std::size_t, std::size_t to) { sum->resize (to, 0.0); });
    }

    // Above the last crossover's octave every bin belongs to the top band alone.
    const auto flatFrom = std::exp2 (kCrossoverLog2[kCrossoverCount - 1] + 0.5) * 1.01;
    const auto setSlot = [&] (std::size_t slot, std::size_t position)
    {
        const auto bin = reverseBits (position, fft.order());
        const auto f = binFrequency (std::min (bin, n - bin));
        ShapedSlot shaped { static_cast<std::uint32_t> (slot), static_cast<std::uint8_t> (kCrossoverCount), 0.0, 0.0 };
        if (f > flatFrom)
        {
            if (slot < 2)
                shapedSlots.push_back (shaped);
            return;
        }
        const auto l = binFrequencyLog2 (f);
        int first = 0;
        while (first < kCrossoverCount && octaveRamp (l, kCrossoverLog2[first]) >= 1.0)
            ++first;
        shaped.firstOpenCrossover = static_cast<std::uint8_t> (first);
        shaped.rampLow = first < kCrossoverCount ? octaveRamp (l, kCrossoverLog2[first]) : 0.0;
        shaped.rampHigh = first + 1 < kCrossoverCount ? octaveRamp (l, kCrossoverLog2[first + 1]) : 0.0;
        shapedSlots.push_back (shaped);
    };
    setSlot (0, 0);
    if (n > 1)
        setSlot (1, 1);
    forEachMirroredBlock (n,
                          [&] (std::size_t slot, std::size_t p0, std::size_t, std::size_t count)
                          {
                              for (std::size_t t = 0; t < count; ++t)
                              {
                                  if (t % kCancellationStride == 0 && cancellation.requested())
                                      return;
                                  setSlot (slot + t, p0 + t);
                              }
                          });
}

double BandFilter::binFrequency (std::size_t bin) const
{
    return static_cast<double> (bin) * (sampleRate / 2.0 / static_cast<double> (fft.size() / 2));
}

void BandFilter::clear (Buffer& buffer) const
{
    inStrides (std::min (length, buffer.size()), cancellation,
               [&buffer] (std::size_t from, std::size_t to)
               { std::fill (buffer.data() + from, buffer.data() + to, 0.0); });
}

// Past the length the transforms take zeros without reading them, so only the length is cleared.
void BandFilter::startPair()
{
    clear (workRe);
    clear (workIm);
}

double* BandFilter::bandSignal (int band) { return (band % 2 == 0 ? workRe : workIm).data(); }

void BandFilter::finishPair (int pair, int ear)
{
    if (cancellation.requested())
        return; // the sums may not have grown to their length
    const auto n = fft.size();
    const int lowBand = 2 * pair;
    const auto weigh = [lowBand] (int first, double low, double high, double& lowWeight, double& highWeight)
    {
        const auto below = rampOf (lowBand - 1, first, low, high);
        const auto middle = rampOf (lowBand, first, low, high);
        const auto above = rampOf (lowBand + 1, first, low, high);
        lowWeight = below - middle;
        highWeight = middle - above;
    };

    auto* zr = workRe.data();
    auto* zi = workIm.data();
    fft.forward (zr, zi, cancellation, length);
    const auto addSlot = [&] (std::size_t slot, double lowWeight, double highWeight)
    {
        // Bins 0 and N/2 are their own mirrors: both bands are real there.
        if (slot < 2)
        {
            const auto g = lowWeight * zr[slot] + highWeight * zi[slot];
            (ear == 0 ? sumRe : sumIm)[slot] += g;
            return;
        }
        const auto half = std::bit_floor (slot - 1);
        const auto p = half + slot - 1, q = 5 * half - slot;
        if (ear == 1)
            accumulateMirroredBlock<true> (zr, zi, sumRe.data(), sumIm.data(), p, q, 1, &lowWeight, &highWeight);
        else
            accumulateMirroredBlock<false> (zr, zi, sumRe.data(), sumIm.data(), p, q, 1, &lowWeight, &highWeight);
    };

    // A pair without the top band has no weight at a slot whose crossovers up to the pair's
    // upper band are all closed (every flat slot among them): what it would add there is a signed
    // zero to a sum that is still +0, as no earlier pair had weight there either, which leaves it
    // as it was. Only the other shaped slots are visited.
    double flatLow = 0.0, flatHigh = 0.0;
    weigh (kCrossoverCount, 0.0, 0.0, flatLow, flatHigh);
    if (flatLow == 0.0 && flatHigh == 0.0)
    {
        for (const auto& shaped : shapedSlots)
        {
            if (shaped.firstOpenCrossover > lowBand + 1)
                continue;
            double lowWeight = 0.0, highWeight = 0.0;
            weigh (shaped.firstOpenCrossover, shaped.rampLow, shaped.rampHigh, lowWeight, highWeight);
            addSlot (shaped.slot, lowWeight, highWeight);
        }
        return;
    }

    // Otherwise every slot, a stretch at a time: the flat weights with the shaped slots' own.
    constexpr std::size_t kStretch = 1024;
    double lowWeights[kStretch], highWeights[kStretch];
    auto nextShaped = shapedSlots.begin();
    const auto weighStretch = [&] (std::size_t slot, std::size_t count)
    {
        std::fill_n (lowWeights, count, flatLow);
        std::fill_n (highWeights, count, flatHigh);
        for (; nextShaped != shapedSlots.end() && nextShaped->slot < slot + count; ++nextShaped)
            weigh (nextShaped->firstOpenCrossover, nextShaped->rampLow, nextShaped->rampHigh,
                   lowWeights[nextShaped->slot - slot], highWeights[nextShaped->slot - slot]);
    };
    const auto selfMirrored = std::min<std::size_t> (2, n);
    weighStretch (0, selfMirrored);
    for (std::size_t slot = 0; slot < selfMirrored; ++slot)
        addSlot (slot, lowWeights[slot], highWeights[slot]);
    forEachMirroredBlock (n,
                          [&] (std::size_t slot, std::size_t p0, std::size_t q0, std::size_t count)
                          {
                              for (std::size_t done = 0; done < count; done += kStretch)
                              {
                                  if (done % kCancellationStride == 0 && cancellation.requested())
                                      return;
                                  const auto stretch = std::min (kStretch, count - done);
                                  weighStretch (slot + done, stretch);
                                  accumulateMirrored (zr, zi, sumRe.data(), sumIm.data(), p0 + done, q0 - done, stretch,
                                                      lowWeights, highWeights, ear == 1);
                              }
                          });
}

// The modes are rendered straight into the work signal that transforms them.
std::span<double> BandFilter::modalSignal()
{
    startPair();
    return { workRe.data(), length };
}

void BandFilter::replaceLowEnd (double crossoverHz)
{
    if (cancellation.requested())
        return; // the sums may not have grown to their length
    const auto n = fft.size();
    auto* mr = workRe.data();
    auto* mi = workIm.data();
    fft.forward (mr, mi, cancellation, length);

    // Modal weight per slot: the complement of the raised-cosine ramp centred on crossoverHz.
    const auto crossoverLog2 = std::log2 (crossoverHz);
    const auto aboveCrossover = crossoverHz * 1.5;
    std::vector<double> modalWeights (n / 2 + 1, 0.0);
    const auto weightAt = [&] (std::size_t position)
    {
        const auto bin = reverseBits (position, fft.order());
        const auto f = binFrequency (std::min (bin, n - bin));
        return f > aboveCrossover ? 0.0 : 1.0 - octaveRamp (binFrequencyLog2 (f), crossoverLog2);
    };
    modalWeights[0] = weightAt (0);
    modalWeights[1] = weightAt (1);
    forEachMirroredBlock (n,
                          [&] (std::size_t slot, std::size_t p0, std::size_t, std::size_t count)
                          {
                              for (std::size_t t = 0; t < count; ++t)
                                  modalWeights[slot + t] = weightAt (p0 + t);
                          });

    // Energies below the crossover: for two Hermitian spectra packed as G0 + i G1,
    // |G0[k]|^2 + |G1[k]|^2 = (|S[k]|^2 + |S[N - k]|^2) / 2.
    const auto squared = [] (double re, double im) { return re * re + im * im; };
    double geometric = 0.0, modal = 0.0;
    for (std::size_t p = 0; p < 2; ++p)
    {
        const auto w2 = modalWeights[p] * modalWeights[p];
        geometric += w2 * squared (sumRe[p], sumIm[p]);
        modal += w2 * squared (mr[p], mi[p]);
    }
    forEachMirroredBlock (
        n,
        [&] (std::size_t slot, std::size_t p0, std::size_t q0, std::size_t count)
        {
            for (std::size_t t = 0; t < count; ++t)
            {
                const auto w2 = modalWeights[slot + t] * modalWeights[slot + t];
                if (w2 == 0.0)
                    continue;
                geometric +=
                    w2 * 0.5 * (squared (sumRe[p0 + t], sumIm[p0 + t]) + squared (sumRe[q0 - t], sumIm[q0 - t]));
                modal += w2 * squared (mr[p0 + t], mi[p0 + t]);
            }
        });
    modal *= earCount;
    const auto scale = geometric > 1.0e-18 && modal > 1.0e-18 ? std::sqrt (geometric / modal) : 0.0;

    const auto blend = [&] (std::size_t position, double lw)
    {
        const auto hw = 1.0 - lw;
        const auto m = lw * scale;
        // Both ears take the same modal spectrum: ear 0 in the real, ear 1 in the imaginary part.
        const auto addRe = earCount == 2 ? mr[position] - mi[position] : mr[position];
        const auto addIm = earCount == 2 ? mr[position] + mi[position] : mi[position];
        sumRe[position] = hw * sumRe[position] + m * addRe;
        sumIm[position] = hw * sumIm[position] + m * addIm;
    };
    for (std::size_t p = 0; p < 2; ++p)
        if (modalWeights[p] != 0.0)
            blend (p, modalWeights[p]);
    forEachMirroredBlock (n,
                          [&] (std::size_t slot, std::size_t p0, std::size_t q0, std::size_t count)
                          {
                              for (std::size_t t = 0; t < count; ++t)
                                  if (modalWeights[slot + t] != 0.0)
                                  {
                                      blend (p0 + t, modalWeights[slot + t]);
                                      blend (q0 - t, modalWeights[slot + t]);
                                  }
                          });
}

std::vector<std::vector<double>> BandFilter::channels()
{
    const auto n = fft.size();
    // The work signals are done with: their memory goes first.
    workRe = Buffer();
    workIm = Buffer();
    if (cancellation.requested())
        return {}; // the sums may not have grown to their length
    fft.inverse (sumRe.data(), sumIm.data(), cancellation);
    const auto scale = 1.0 / static_cast<double> (n);
    // Scaled where they are and cut to length, the sums are the channels: no copy, no new memory.
    const auto scaled = [&] (std::size_t from, std::size_t to)
    {
        for (auto i = from; i < to; ++i)
        {
            sumRe[i] = sumRe[i] * scale;
            if (earCount == 2)
                sumIm[i] = sumIm[i] * scale;
        }
    };
    if (! inStrides (std::min (length, n), cancellation, scaled))
        return {};
    std::vector<std::vector<double>> result;
    result.push_back (std::move (sumRe));
    if (earCount == 2)
        result.push_back (std::move (sumIm));
    for (auto& channel : result)
        channel.resize (length);
    return result;
}

} // namespace vmr::detail
