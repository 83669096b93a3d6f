#pragma once

#include "Synthesis.h"

#include <cstddef>

namespace vmr::detail
{
// Timing of the late field within one response.
struct LateTiming
{
    double directTime; // tDirect, seconds
    double mixingTime; // tmix, seconds
    double sampleRate;
    std::size_t length; // samples
    double secondLevel; // share of the slower second slope, 0 for none
    double secondRatio; // its reverberation-time multiple
};

// The stretch before the mixing time where the early level is measured: [start, end).
struct LevelWindow
{
    std::size_t start = 0, end = 0;
};

LevelWindow earlyLevelWindow (const LateTiming& timing);

// RMS of a signal over the window, 0 for an empty window.
double rmsOver (const double* signal, LevelWindow window);

// The early/late balance: at 0.5 both parts at full level, towards 0 only early
// reflections, towards 1 only the late field.
double earlyGainFor (double earlyLate);
double lateGainFor (double earlyLate);

// Adds one band's late tail to every ear: bell noise shared between the ears (mixed by the
// band's coherence) plus each ear's own noise, faded in before the mixing time and decaying
// with reverberation time rt60 from there (optionally with a second, slower slope).
// signals[e] is ear e's band signal; levels[e] its tail level, no tail where 0 or below.
// Called off, it stops part way.
void addLateTail (double* const* signals, const double* levels, int earCount, int band, double coherence, double rt60,
                  const LateTiming& timing, const DeterministicRandom& random,
                  const Cancellation& cancellation = kNeverCancelled);

} // namespace vmr::detail
