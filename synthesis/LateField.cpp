/*
 * Synthesises one band's late reverberant tail and the levels and gains around it.
 * earlyLevelWindow picks the stretch before the mixing time where rmsOver measures the early
 * level, and earlyGainFor and lateGainFor turn the early/late control into two gains. addLateTail
 * adds seeded noise block by block, shaped by a raised-cosine fade-in and one or two exponential
 * decays. It mixes a component shared between the ears with each ear's own.
 */
#include "LateField.h"

#include "SplitFft.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vmr::detail
{
namespace
{
    constexpr double kSixtyDecibels = 6.907755; // ln(1000): a 60 dB fall in amplitude
    constexpr std::size_t kBlock = 256;
    constexpr std::size_t kSteadyGroup = 8;
    constexpr double kShortestTail = 0.02; // seconds of reverberation worth a tail

    VMR_VECTOR_CLONES void fillBellNoise (const DeterministicRandom& random, std::uint32_t stream, std::uint32_t first,
                                          std::size_t count, double* out)
    {
        // A sample's noise depends only on its index and stream, so any block layout draws the
        // same sequence.
        const DeterministicRandom local = random;
        for (std::size_t i = 0; i < count; ++i)
            out[i] = local.bellNoise (first + static_cast<std::uint32_t> (i), stream);
    }

    // The first sample index from which a monotonic test holds, searched from a guess; end when
    // none below end does.
    template <typename Test>
    std::size_t firstSampleWhere (Test&& holds, double guess, std::size_t end)
    {
        // The walk down then up assumes the test turns from false to true once along the index, so
        // a close guess costs only a step or two.
        auto n = static_cast<std::size_t> (std::clamp (std::floor (guess), 0.0, static_cast<double> (end)));
        while (n > 0 && holds (n - 1))
            --n;
        while (n < end && ! holds (n))
            ++n;
        return n;
    }

    VMR_VECTOR_CLONES void addShapedNoise (double* __restrict out, const double* __restrict shared,
                                           const double* __restrict own, const double* __restrict shape,
                                           double sharedWeight, double ownWeight, double level, std::size_t count)
    {
        VMR_INDEPENDENT_ITERATIONS
        for (std::size_t i = 0; i < count; ++i)
            out[i] += (sharedWeight * shared[i] + ownWeight * own[i]) * shape[i] * level;
    }
} // namespace

LevelWindow earlyLevelWindow (const LateTiming& timing)
{
    const auto fs = timing.sampleRate;
    const auto mixEnd = timing.directTime + timing.mixingTime;
    const auto length = static_cast<long long> (timing.length);
    // The window runs from 0.4 tmix after tDirect up to the mixing time: tDirect 0.01 s and tmix
    // 0.05 s at 48 kHz give samples [1440, 2880).
    const auto end = std::min (static_cast<long long> (mixEnd * fs), length);
    const auto start = std::max (0LL, static_cast<long long> ((mixEnd - 0.6 * timing.mixingTime) * fs));
    long long from = start, to = end;
    // Under 8 samples it becomes the 8 samples ending at end, or at 8 if end is smaller, clipped
    // to the length; an empty response leaves it empty.
    if (end - start < 8)
    {
        const auto e = std::max (end, 8LL);
        from = e - 8;
        to = std::min (e, length);
    }
    if (from >= to)
        return {};
    return { static_cast<std::size_t> (from), static_cast<std::size_t> (to) };
}

double rmsOver (const double* signal, LevelWindow window)
{
    if (window.start >= window.end)
        return 0.0;
    double sum = 0.0;
    for (auto n = window.start; n < window.end; ++n)
        sum += signal[n] * signal[n];
    return std::sqrt (std::max (0.0, sum / static_cast<double> (window.end - window.start)));
}

double earlyGainFor (double earlyLate)
{
    const auto x = std::clamp (earlyLate, 0.0, 1.0);
    // At 0.25 the early gain stays 1 while lateGainFor gives 0.5; both are 1 at 0.5.
    return std::min (1.0, 2.0 * (1.0 - x));
}

double lateGainFor (double earlyLate)
{
    const auto x = std::clamp (earlyLate, 0.0, 1.0);
    return std::min (1.0, 2.0 * x);
}

void addLateTail (double* const* signals, const double* levels, int earCount, int band, double coherence, double rt60,
                  const LateTiming& timing, const DeterministicRandom& random, const Cancellation& cancellation)
{
    const auto fs = timing.sampleRate;
    const auto mixEnd = timing.directTime + timing.mixingTime;
    const auto fadeStart = timing.directTime + 0.6 * timing.mixingTime;
    const auto fadeLength = std::max (1.0e-6, 0.4 * timing.mixingTime);
    const auto b = static_cast<std::uint32_t> (band);

    // Diffuse-field coherence between the ears: a shared component of weight sqrt|coh|,
    // mirrored at the second ear when the coherence is negative.
    std::array<double, 2> sharedWeight {}, ownWeight {};
    for (int e = 0; e < earCount; ++e)
    {
        // Ear e gets a · shared ± b · own with a² + b² = 1 for |coherence| ≤ 1, so for independent
        // unit-variance streams the ears correlate by exactly the coherence, negative through the
        // sign at ear 1.
        sharedWeight[static_cast<std::size_t> (e)] =
            std::sqrt (std::abs (coherence)) * (e == 1 && coherence < 0.0 ? -1.0 : 1.0);
        ownWeight[static_cast<std::size_t> (e)] = std::sqrt (std::max (0.0, 1.0 - std::abs (coherence)));
    }

    // Reverberation under 20 ms, or no ear with a positive level, adds nothing.
    if (rt60 < kShortestTail || std::none_of (levels, levels + earCount, [] (double l) { return l > 0.0; }))
        return;

    const auto fadePhase = [&] (std::size_t n) { return (static_cast<double> (n) / fs - fadeStart) / fadeLength; };
    const auto fadeAt = [&] (std::size_t n)
    {
        const auto p = fadePhase (n);
        // Rises from 0 at fadeStart to 1 at fadeStart + 0.4 tmix = tDirect + tmix, the instant the
        // decay begins; fadeLength's 1e-6 floor keeps a zero tmix from dividing by zero.
        return p >= 1.0 ? 1.0 : 0.5 - 0.5 * std::cos (std::numbers::pi * std::max (0.0, p));
    };
    const auto decayAt = [&] (std::size_t n, double reverberationTime)
    {
        const auto tau = std::max (0.0, static_cast<double> (n) / fs - mixEnd);
        return std::exp (-kSixtyDecibels * tau / reverberationTime);
    };
    const auto secondTime = rt60 * timing.secondRatio;
    const auto level2 = timing.secondLevel;

    // Nothing before the fade-in starts.
    auto first = static_cast<std::size_t> (std::max (0.0, std::floor (fadeStart * fs) - 2.0));
    // Samples before first are left untouched: the start sits two samples early to absorb
    // rounding, then skips samples whose fade is still 0.
    while (first < timing.length && fadeAt (first) <= 0.0)
        ++first;
    // From these samples on the decay runs and the fade is complete (both tests are monotonic in
    // the sample index), so that the long stretch after them needs neither test.
    const auto decaying = [&] (std::size_t n) { return static_cast<double> (n) / fs > mixEnd; };
    const auto faded = [&] (std::size_t n) { return fadePhase (n) >= 1.0; };
    const auto decayFrom = firstSampleWhere (decaying, mixEnd * fs, timing.length);
    const auto fadedFrom = firstSampleWhere (faded, (fadeStart + fadeLength) * fs, timing.length);

    // The exponentials fall by a constant factor per sample; they are re-anchored exactly
    // at the start of every block so that the rounding of the recurrence stays negligible.
    const auto step = std::exp (-kSixtyDecibels / (rt60 * fs));
    // Example: rt60 1 s at 48 kHz makes step exp(-6.907755 / 48000) ≈ 0.999856 per sample;
    // secondStep is the same for the slower time rt60 · secondRatio.
    const auto secondStep = std::exp (-kSixtyDecibels / (secondTime * fs));

    // With level2 0.2 the envelope is 0.8 e1 + 0.2 e2; both start at 1, so it is 1 until the
    // decay.
    const auto envelopeOf = [level2] (double e1, double e2)
    { return level2 > 0.0 ? (1.0 - level2) * e1 + level2 * e2 : e1; };

    // Blocks past the fade and the decay's start need neither test: their envelopes are made
    // kSteadyGroup blocks at a time, the blocks' recurrences side by side so that none waits on
    // its own last multiply. Each block is the same sequence of multiplies as on its own.
    const auto steadyFrom = std::max (decayFrom, fadedFrom);
    double steadyShapes[kSteadyGroup][kBlock];
    std::size_t groupStart = 0, groupEnd = 0;
    // Each of the 8 blocks is anchored at its first sample by decayAt, so no recurrence runs past
    // 256 steps; groupStart and groupEnd record the 2048 samples covered.
    const auto shapeGroup = [&] (std::size_t from)
    {
        double decay[kSteadyGroup], secondDecay[kSteadyGroup];
        for (std::size_t g = 0; g < kSteadyGroup; ++g)
        {
            decay[g] = decayAt (from + g * kBlock, rt60);
            secondDecay[g] = decayAt (from + g * kBlock, secondTime);
            steadyShapes[g][0] = envelopeOf (decay[g], secondDecay[g]);
        }
        for (std::size_t i = 1; i < kBlock; ++i)
            for (std::size_t g = 0; g < kSteadyGroup; ++g)
            {
                decay[g] *= step;
                secondDecay[g] *= secondStep;
                steadyShapes[g][i] = envelopeOf (decay[g], secondDecay[g]);
            }
        groupStart = from;
        groupEnd = from + kSteadyGroup * kBlock;
    };

    double shared[kBlock], own[kBlock], shape[kBlock];
    // start steps by kBlock from first, so later blocks land exactly on the rows of the group made
    // at an earlier start; a short last block reads only count values.
    for (auto start = first; start < timing.length; start += kBlock)
    {
        // Polled on blocks whose offset from first is a multiple of kCancellationStride; returning
        // leaves the signals with the tail only partly added.
        if ((start - first) % kCancellationStride == 0 && cancellation.requested())
            return;
        const auto count = std::min (kBlock, timing.length - start);
        const double* blockShape = shape;
        if (start >= steadyFrom)
        {
            if (start >= groupEnd)
                shapeGroup (start);
            blockShape = steadyShapes[(start - groupStart) / kBlock];
        }
        else
        {
            // Until steadyFrom the envelope is 1 before decayFrom, then anchored exactly at the
            // block's first decaying sample and stepped from there, with the fade applied before
            // fadedFrom.
            bool anchored = false;
            double decay = 1.0, secondDecay = 1.0;
            for (std::size_t i = 0; i < count; ++i)
            {
                const auto n = start + i;
                double e1 = 1.0, e2 = 1.0;
                if (n >= decayFrom)
                {
                    if (anchored)
                    {
                        decay *= step;
                        secondDecay *= secondStep;
                    }
                    else
                    {
                        decay = decayAt (n, rt60);
                        secondDecay = decayAt (n, secondTime);
                        anchored = true;
                    }
                    e1 = decay;
                    e2 = secondDecay;
                }
                const auto envelope = envelopeOf (e1, e2);
                shape[i] = n >= fadedFrom ? envelope : fadeAt (n) * envelope;
            }
        }

        // Noise is indexed by absolute sample, so it does not depend on where first falls; streams
        // lie 3 apart per band and 24 per ear.
        const auto index = static_cast<std::uint32_t> (start);
        fillBellNoise (random, streams::kSharedTail + 3 * b, index, count, shared);
        for (int e = 0; e < earCount; ++e)
        {
            const auto ear = static_cast<std::size_t> (e);
            // Also skips a NaN level; the shared noise is still drawn.
            if (! (levels[e] > 0.0))
                continue;
            fillBellNoise (random, streams::kEarTail + 24 * static_cast<std::uint32_t> (e) + 3 * b, index, count, own);
            addShapedNoise (signals[e] + start, shared, own, blockShape, sharedWeight[ear], ownWeight[ear], levels[e],
                            count);
        }
    }
}

} // namespace vmr::detail
