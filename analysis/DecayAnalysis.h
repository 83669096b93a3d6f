#pragma once

#include "OctaveFilter.h"

#include <array>
#include <functional>
#include <cstddef>
#include <optional>
#include <vector>

namespace vmr::analysis
{
// A decay time read off the energy-decay curve by a least-squares line between two of its levels.
struct DecayFit
{
    double seconds = 0.0;      // -60 dB over the line's slope
    double nonlinearity = 0.0; // 1000 (1 - r^2), per mille: how far the curve is from a line
};

// A curve that bends: an early slope down to the bend, a slower late one after it.
struct TwoSlopes
{
    double earlySeconds = 0.0;
    double lateSeconds = 0.0;
    double bendDb = 0.0;      // level of the decay curve where the slopes meet
    double bendSeconds = 0.0; // after the onset
};

// The ISO 3382-1 figures of one octave band.
struct BandFigures
{
    bool analysed = false;    // the band lies below the rate's Nyquist frequency
    bool reverberant = false; // a decay was found that EDT or T20 could be read from
    // Not reverberant because the decay, though straight, is faster than the band's filter can
    // show: bandwidth times decay time under 4.
    bool fasterThanFilter = false;

    // Lundeby's analysis: where the decay meets the noise, the noise's level and the range of
    // the decay above it. When the response ends before reaching its noise, the end stands for
    // the truncation point and noiseFloorDb is the level there, an upper bound on the noise.
    bool noiseReached = false;
    double noiseFloorDb = 0.0;         // mean-square level against the band's peak (10 ms average)
    double decayRangeDb = 0.0;         // peak above the noise floor
    double truncationSeconds = 0.0;    // after the onset
    double lateSlopeDbPerSecond = 0.0; // the slope that compensates for the energy past truncation

    // Each only where the range allows its evaluation range with the margin to the noise.
    std::optional<DecayFit> edt; // 0 to -10 dB
    std::optional<DecayFit> t20; // -5 to -25 dB
    std::optional<DecayFit> t30; // -5 to -35 dB
    std::optional<TwoSlopes> twoSlopes;

    // Energy ratios from the onset; absent when there is no energy after 50 or 80 ms (under -60 dB).
    std::optional<double> c50Db, c80Db;
    double d50 = 0.0;               // share, 0 to 1
    double centreTimeSeconds = 0.0; // Ts

    // The energy-decay curve from the onset in dB, one value every curveStepSeconds, ending at
    // the truncation point.
    std::vector<double> decayCurveDb;
    double curveStepSeconds = 0.0;
};

enum class AnalysisStatus
{
    measured,
    silent,    // no sample above zero
    notFinite, // a sample is NaN or infinite
    tooShort,  // less than kShortestResponse after the onset
};

struct ResponseFigures
{
    AnalysisStatus status = AnalysisStatus::silent;
    double sampleRate = 0.0;
    double onsetSeconds = 0.0; // where the response first rises to 20 dB below its peak
    std::array<BandFigures, kOctaveCount> bands {};
};

inline constexpr double kShortestResponse = 0.08; // seconds after the onset: C80 needs this much
inline constexpr double kLongestResponse = 60.0;  // seconds after the onset that are read; beyond is noise

// What each decay time needs: the fall that is fitted, plus the margin its bottom must keep from
// the noise (ISO 3382-1). A response that ends before its noise needs a smaller margin, since the
// compensation for the missing energy then rests on a clean decay.
inline constexpr double kNoiseMarginDb = 10.0;
inline constexpr double kTruncationMarginDb = 5.0;
double rangeNeededDb (double fitBottomDb, bool noiseReached);

// Measures a response of one or more channels (their energies averaged) at any rate. Every
// buffer is local to the call: the function can run on any thread, several at a time. stopAsked,
// when given, is asked between the passes over a channel; once it answers true the call returns
// at once and its figures are of no use.
ResponseFigures analyseResponse (const float* const* channels, std::size_t channelCount, std::size_t length,
                                 double sampleRate, const std::function<bool()>& stopAsked = {});
ResponseFigures analyseResponse (const double* const* channels, std::size_t channelCount, std::size_t length,
                                 double sampleRate, const std::function<bool()>& stopAsked = {});

// The decay time a reader should be shown for a band and what it is: the two slopes where the
// curve bends, else T30, else T20, else EDT.
enum class HeadlineMeasure
{
    none,
    twoSlopes,
    t30,
    t20,
    edt
};
struct Headline
{
    HeadlineMeasure measure = HeadlineMeasure::none;
    double seconds = 0.0;     // the single decay time, or the early slope's
    double lateSeconds = 0.0; // the late slope's, for two slopes
};
Headline headlineOf (const BandFigures& band);
const char* measureName (HeadlineMeasure measure);

} // namespace vmr::analysis
