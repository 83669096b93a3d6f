#include "DecayAnalysis.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>

namespace vmr::analysis
{
namespace
{
    constexpr double kOnsetDropDb = 20.0;          // ISO 3382-1: the onset is 20 dB below the peak
    constexpr double kFirstIntervalSeconds = 0.01; // Lundeby's first averaging, 10 to 50 ms
    constexpr double kIntervalsPerTenDb = 5.0;     // Lundeby: 3 to 10 intervals per 10 dB of decay
    constexpr double kShortestInterval = 0.001;    // seconds, however fast the decay
    constexpr int kLundebyIterations = 5;
    constexpr double kNoiseTailShare = 0.1;       // the noise is measured over at least the last tenth
    constexpr double kPreliminaryMarginDb = 10.0; // the first line ends 10 dB above the noise
    constexpr double kNoiseAfterCrossDb = 10.0;   // the noise is read from 10 dB of decay past the cross
    constexpr double kLateFitTopDb = 27.0, kLateFitBottomDb = 7.0; // the late line, above the noise
    constexpr double kEndFitDb = 10.0;                             // the late line of a response that ends early
    // The last tenth lower than the one before by this much, or by 2.5 times the spread two
    // stretches of band noise of that length have, means the decay has not reached its noise.
    constexpr double kStillDecayingDb = 1.0;
    constexpr double kNoiseSpreads = 2.5;
    constexpr double kUnderNoiseDb = 5.0;    // how far under the noise the first line must be by the last tenth
    constexpr double kSettlingPeriods = 3.0; // of the band's bandwidth
    constexpr double kRingOutPeriods = 6.0;  // the filter's ringing has fallen by some 80 dB after these
    constexpr double kLowestLevelDb = -400.0;
    constexpr std::size_t kMostCurvePoints = 4000;
    constexpr double kEarly50 = 0.05, kEarly80 = 0.08;
    constexpr double kLeastLateShare = 1.0e-6; // less late energy than this (-60 dB) is none

    // A curve this far from a line (per mille, 1000 (1 - r^2)) is a staircase of discrete echoes
    // over silence, not a decay; reverberant decays stay well under a tenth of this.
    constexpr double kMostNonlinearity = 150.0;

    // A decay the band filter itself would blur: filtered back to front, bandwidth times decay
    // time must reach about 4 (Jacobsen and Rindel, 1987). And a fall that takes only a
    // few points of the curve is a step, not a decay.
    constexpr double kLeastBandwidthTime = 4.0;
    constexpr std::size_t kLeastFitPoints = 8;

    // A bend is two slopes when two lines fit the curve far better than one and the late
    // decay is clearly the slower; each side must span ten decibels.
    constexpr double kBendSearchTopDb = -5.0;
    constexpr double kLeastBendSpanDb = 20.0;
    constexpr double kLeastSideDb = 10.0;
    constexpr double kBendResidualShare = 0.2;
    constexpr double kLeastSlopeRatio = 1.5;
    constexpr double kLeastBendRmsDb = 0.5; // how far one line must miss the curve, root mean square
    constexpr double kBendClearanceDb = 10.0, kEarlyClearanceDb = 3.0; // kept from the bend at first and at last
    constexpr int kPeelRounds = 4;

    // Further down, what a band holds is the leakage of its neighbours' slower decays through the
    // filters' skirts (some 20 dB down an octave away), not a second decay of its own.
    constexpr double kDeepestBendDb = -60.0;

    double toDb (double energy) { return energy > 0.0 ? 10.0 * std::log10 (energy) : kLowestLevelDb; }
    double fromDb (double level) { return std::pow (10.0, level / 10.0); }

    // level(t) = intercept + slope t, in dB and seconds.
    struct Line
    {
        double slope = 0.0, intercept = 0.0;
        double at (double t) const { return intercept + slope * t; }
    };

    // Least squares over points (t[i], y[i]) for i in [from, to), with the correlation's square.
    struct LineFit
    {
        Line line;
        double rSquared = 0.0;
    };

    std::optional<LineFit> fitLine (std::span<const double> t, std::span<const double> y, std::size_t from,
                                    std::size_t to)
    {
        if (to > t.size() || to < from + 2)
            return std::nullopt;
        const auto n = static_cast<double> (to - from);
        double mt = 0.0, my = 0.0;
        for (auto i = from; i < to; ++i)
            mt += t[i], my += y[i];
        mt /= n, my /= n;
        double stt = 0.0, sty = 0.0, syy = 0.0;
        for (auto i = from; i < to; ++i)
        {
            const auto dt = t[i] - mt, dy = y[i] - my;
            stt += dt * dt, sty += dt * dy, syy += dy * dy;
        }
        if (! (stt > 0.0))
            return std::nullopt;
        LineFit fit;
        fit.line.slope = sty / stt;
        fit.line.intercept = my - fit.line.slope * mt;
        fit.rSquared = syy > 0.0 ? sty * sty / (stt * syy) : 1.0;
        return fit;
    }

    // Mean-square levels over consecutive intervals, at the intervals' centres.
    struct Levels
    {
        std::vector<double> times, db;
    };

    Levels averagedLevels (std::span<const double> energy, std::size_t interval, double rate)
    {
        Levels levels;
        interval = std::max<std::size_t> (1, interval);
        for (std::size_t start = 0; start < energy.size(); start += interval)
        {
            const auto end = std::min (energy.size(), start + interval);
            double sum = 0.0;
            for (auto i = start; i < end; ++i)
                sum += energy[i];
            levels.times.push_back (0.5 * static_cast<double> (start + end) / rate);
            levels.db.push_back (toDb (sum / static_cast<double> (end - start)));
        }
        return levels;
    }

    double meanOver (std::span<const double> energy, std::size_t from)
    {
        if (from >= energy.size())
            return 0.0;
        double sum = 0.0;
        for (auto i = from; i < energy.size(); ++i)
            sum += energy[i];
        return sum / static_cast<double> (energy.size() - from);
    }

    std::size_t indexOfPeak (const Levels& levels)
    {
        return static_cast<std::size_t> (std::max_element (levels.db.begin(), levels.db.end()) - levels.db.begin());
    }

    // First index from `from` whose level is at or below `level`, or the end.
    std::size_t firstAtOrBelow (std::span<const double> db, std::size_t from, double level)
    {
        while (from < db.size() && db[from] > level)
            ++from;
        return from;
    }

    std::size_t intervalFor (const Line& line, double rate)
    {
        const auto seconds = std::max (kShortestInterval, 10.0 / -line.slope / kIntervalsPerTenDb);
        return static_cast<std::size_t> (std::clamp (seconds * rate, 1.0, 1.0e9));
    }

    // Where the decay meets the noise, the noise's level, and the late line that stands in for
    // the decay past that point (Lundeby, Vigran, Bietz and Vorländer, 1995).
    struct Truncation
    {
        std::size_t end = 0;
        bool decays = false;
        bool noiseReached = false;
        double peakDb = 0.0, noiseDb = 0.0;
        Line late;
    };

    Truncation findTruncation (std::span<const double> energy, double rate, double bandwidth)
    {
        Truncation found;
        found.end = energy.size();
        const auto first = averagedLevels (energy, static_cast<std::size_t> (kFirstIntervalSeconds * rate), rate);
        const auto peak = indexOfPeak (first);
        found.peakDb = first.db[peak];
        const auto duration = static_cast<double> (energy.size()) / rate;

        const auto tail =
            energy.size() - static_cast<std::size_t> (kNoiseTailShare * static_cast<double> (energy.size()));
        const auto beforeTail =
            energy.size() - static_cast<std::size_t> (2.0 * kNoiseTailShare * static_cast<double> (energy.size()));
        auto noise = meanOver (energy, tail);
        double before = 0.0;
        for (auto i = beforeTail; i < tail; ++i)
            before += energy[i] / static_cast<double> (tail - beforeTail);
        // A stretch of band noise of bandwidth B and duration D varies in level by about
        // 4.34 / sqrt (B D) dB; the difference of two such stretches by sqrt 2 times that.
        const auto tailSeconds = static_cast<double> (energy.size() - tail) / rate;
        const auto spreadDb = 10.0 / std::numbers::ln10 * std::sqrt (2.0 / std::max (1.0, bandwidth * tailSeconds));
        const auto flatTail =
            noise > 0.0 && toDb (before) - toDb (noise) < std::max (kStillDecayingDb, kNoiseSpreads * spreadDb);

        // The decay must also have gone well under that level before the last tenth begins, or
        // the last tenth is still the decay's own.
        const auto preliminaryEnd = firstAtOrBelow (first.db, peak, toDb (noise) + kPreliminaryMarginDb);
        const auto preliminary = fitLine (first.times, first.db, peak, preliminaryEnd);
        const auto tailStart = static_cast<double> (tail) / rate;
        found.noiseReached = flatTail && preliminary && preliminary->line.slope < 0.0
                             && preliminary->line.at (tailStart) < toDb (noise) - kUnderNoiseDb;

        if (! found.noiseReached)
        {
            // The response ends while still decaying: the end is the truncation point, and the
            // slope of its last few decibels carries the decay on. The filter, run from the end,
            // is still building up over the last few of its periods, so those are left out.
            const auto rough = fitLine (first.times, first.db, peak, first.db.size());
            if (! rough || ! (rough->line.slope < 0.0))
                return found;
            const auto settling =
                std::min (kSettlingPeriods / bandwidth * rate, kNoiseTailShare * static_cast<double> (energy.size()));
            const auto usable = energy.size() - static_cast<std::size_t> (settling);
            const auto levels = averagedLevels (energy.first (usable), intervalFor (rough->line, rate), rate);
            const auto endDb = levels.db.back();
            if (found.peakDb - endDb < kPreliminaryMarginDb)
                return found;
            // The last stretch that stays within 10 dB of the end, at least three intervals,
            // anchored at the end's own level so that the energy added is what the end carries on.
            auto from = levels.db.size() - 1;
            while (from > 0 && levels.db[from - 1] <= endDb + kEndFitDb)
                --from;
            from = std::min (from, levels.db.size() >= 3 ? levels.db.size() - 3 : 0);
            const auto late = fitLine (levels.times, levels.db, from, levels.db.size());
            if (! late || ! (late->line.slope < 0.0))
                return found;
            found.decays = true;
            found.end = usable;
            found.late = late->line;
            found.late.intercept += endDb - late->line.at (levels.times.back());
            found.noiseDb = endDb;
            return found;
        }

        found.noiseDb = toDb (noise);
        auto line = preliminary->line;
        auto cross = std::clamp ((found.noiseDb - line.intercept) / line.slope, 0.0, duration);
        for (int round = 0; round < kLundebyIterations; ++round)
        {
            const auto interval = intervalFor (line, rate);
            const auto noiseFrom =
                std::min (cross + kNoiseAfterCrossDb / -line.slope, (1.0 - kNoiseTailShare) * duration);
            if (const auto measured = meanOver (energy, static_cast<std::size_t> (noiseFrom * rate)); measured > 0.0)
                noise = measured;
            found.noiseDb = toDb (noise);

            // The late line is fitted to the decay with the noise taken out, so that the noise
            // does not flatten its lower end.
            auto levels = averagedLevels (energy, interval, rate);
            for (auto& level : levels.db)
                level = toDb (fromDb (level) - noise);
            const auto top = firstAtOrBelow (levels.db, indexOfPeak (levels), found.noiseDb + kLateFitTopDb);
            const auto bottom = firstAtOrBelow (levels.db, top, found.noiseDb + kLateFitBottomDb);
            if (const auto late = fitLine (levels.times, levels.db, top, bottom); late && late->line.slope < 0.0)
                line = late->line;
            const auto next = std::clamp ((found.noiseDb - line.intercept) / line.slope, 0.0, duration);
            const auto settled = std::abs (next - cross) < static_cast<double> (interval) / rate;
            cross = next;
            if (settled)
                break;
        }
        found.decays = true;
        found.late = line;
        found.end = std::clamp<std::size_t> (static_cast<std::size_t> (std::lround (cross * rate)), 1, energy.size());
        return found;
    }

    // The energy past the truncation point on the late line: a geometric series of samples.
    double energyPast (const Truncation& truncation, double rate)
    {
        if (! truncation.decays)
            return 0.0;
        const auto t = static_cast<double> (truncation.end) / rate;
        const auto ratio = fromDb (truncation.late.slope / rate);
        return fromDb (truncation.late.at (t)) * ratio / (1.0 - ratio);
    }

    // A decay time from the curve between two levels below its start, if the curve gets there.
    // tooFast is set where the curve is straight but falls faster than the band's filter resolves.
    std::optional<DecayFit> fitDecay (std::span<const double> t, std::span<const double> curveDb, double topDb,
                                      double bottomDb, double bandwidth, bool& tooFast)
    {
        const auto from = firstAtOrBelow (curveDb, 0, topDb);
        const auto to = firstAtOrBelow (curveDb, from, bottomDb);
        if (to >= curveDb.size() || to < from + kLeastFitPoints)
            return std::nullopt;
        const auto fit = fitLine (t, curveDb, from, to + 1);
        if (! fit || ! (fit->line.slope < 0.0))
            return std::nullopt;
        const DecayFit decay { -60.0 / fit->line.slope, 1000.0 * (1.0 - fit->rSquared) };
        if (decay.nonlinearity > kMostNonlinearity)
            return std::nullopt;
        if (decay.seconds * bandwidth < kLeastBandwidthTime)
        {
            tooFast = true;
            return std::nullopt;
        }
        return decay;
    }

    // Residual of one line over [from, to), from running sums.
    struct RunningSums
    {
        std::vector<double> n, t, y, tt, ty, yy;

        RunningSums (std::span<const double> times, std::span<const double> db)
        {
            const auto size = times.size() + 1;
            for (auto* v : { &n, &t, &y, &tt, &ty, &yy })
                v->assign (size, 0.0);
            for (std::size_t i = 0; i < times.size(); ++i)
            {
                n[i + 1] = n[i] + 1.0;
                t[i + 1] = t[i] + times[i];
                y[i + 1] = y[i] + db[i];
                tt[i + 1] = tt[i] + times[i] * times[i];
                ty[i + 1] = ty[i] + times[i] * db[i];
                yy[i + 1] = yy[i] + db[i] * db[i];
            }
        }

        double residual (std::size_t from, std::size_t to) const
        {
            const auto k = n[to] - n[from];
            if (k < 3.0)
                return 0.0;
            const auto st = t[to] - t[from], sy = y[to] - y[from];
            const auto stt = tt[to] - tt[from] - st * st / k;
            const auto sty = ty[to] - ty[from] - st * sy / k;
            const auto syy = yy[to] - yy[from] - sy * sy / k;
            return stt > 0.0 ? std::max (0.0, syy - sty * sty / stt) : syy;
        }
    };

    // Fits a line to the dB of the curve minus another exponential, over the points whose own
    // level lies in (bottomDb, topDb].
    std::optional<Line> fitRemainder (std::span<const double> t, std::span<const double> curveDb, const Line& other,
                                      double topDb, double bottomDb)
    {
        std::vector<double> times, levels;
        for (std::size_t i = 0; i < curveDb.size(); ++i)
        {
            if (curveDb[i] > topDb || curveDb[i] <= bottomDb)
                continue;
            const auto rest = fromDb (curveDb[i]) - fromDb (other.at (t[i]));
            if (rest > 0.0)
                times.push_back (t[i]), levels.push_back (toDb (rest));
        }
        const auto fit = fitLine (times, levels, 0, times.size());
        return fit && fit->line.slope < 0.0 ? std::optional<Line> (fit->line) : std::nullopt;
    }

    // Looks for a bend between the top of the search and the lowest trusted level: the best
    // break of two lines, then each slope with the other's exponential peeled off, since near
    // the bend each part of the curve still carries some of the other.
    std::optional<TwoSlopes> findBend (std::span<const double> t, std::span<const double> curveDb, double lowestDb)
    {
        const auto from = firstAtOrBelow (curveDb, 0, kBendSearchTopDb);
        const auto to = firstAtOrBelow (curveDb, from, lowestDb);
        if (to <= from || kBendSearchTopDb - curveDb[to - 1] < kLeastBendSpanDb)
            return std::nullopt;
        lowestDb = std::max (lowestDb, curveDb[to - 1]);
        const RunningSums sums (t, curveDb);
        const auto single = sums.residual (from, to);
        std::size_t best = 0;
        double bestResidual = single;
        for (auto k = from + 1; k < to; ++k)
        {
            if (curveDb[from] - curveDb[k] < kLeastSideDb || curveDb[k] - curveDb[to - 1] < kLeastSideDb)
                continue;
            const auto split = sums.residual (from, k) + sums.residual (k, to);
            if (split < bestResidual)
                bestResidual = split, best = k;
        }
        const auto rmsDb = std::sqrt (single / static_cast<double> (to - from));
        if (best == 0 || ! (bestResidual < kBendResidualShare * single) || rmsDb < kLeastBendRmsDb)
            return std::nullopt;

        const auto bendDb = curveDb[best];
        const auto clearedDb = bendDb - kBendClearanceDb;
        const auto lateFit =
            fitLine (t, curveDb, firstAtOrBelow (curveDb, from, std::max (clearedDb, lowestDb + kLeastSideDb)), to);
        if (! lateFit)
            return std::nullopt;
        auto late = lateFit->line;
        std::optional<Line> early;
        for (int round = 0; round < kPeelRounds; ++round)
        {
            early = fitRemainder (t, curveDb, late, kBendSearchTopDb, bendDb + kEarlyClearanceDb);
            if (! early)
                return std::nullopt;
            const auto peeled = fitRemainder (t, curveDb, *early, bendDb, lowestDb);
            if (! peeled)
                return std::nullopt;
            late = *peeled;
        }
        TwoSlopes slopes { -60.0 / early->slope, -60.0 / late.slope, 0.0, 0.0 };
        slopes.bendSeconds = (late.intercept - early->intercept) / (early->slope - late.slope);
        slopes.bendDb = toDb (fromDb (early->at (slopes.bendSeconds)) + fromDb (late.at (slopes.bendSeconds)));
        if (slopes.lateSeconds < kLeastSlopeRatio * slopes.earlySeconds
            || ! (slopes.bendDb <= kBendSearchTopDb - kLeastSideDb) || ! (slopes.bendDb >= lowestDb + kLeastSideDb))
            return std::nullopt;
        return slopes;
    }

    BandFigures analyseBand (std::span<const double> energy, double atOnset, double rate, double bandwidth)
    {
        BandFigures band;
        band.analysed = true;
        const auto truncation = findTruncation (energy, rate, bandwidth);
        band.noiseReached = truncation.noiseReached;
        band.noiseFloorDb = truncation.noiseDb - truncation.peakDb;
        band.decayRangeDb = truncation.decays ? truncation.peakDb - truncation.noiseDb : 0.0;
        band.truncationSeconds = static_cast<double> (truncation.end) / rate;
        band.lateSlopeDbPerSecond = truncation.late.slope;

        // Schroeder's backward integral up to the truncation point, less the noise under it,
        // plus what lies past it.
        const auto past = energyPast (truncation, rate);
        const auto noise = truncation.noiseReached ? fromDb (truncation.noiseDb) : 0.0;
        std::vector<double> remaining (truncation.end + 1, 0.0);
        remaining[truncation.end] = past;
        double moment = 0.0;
        for (auto i = truncation.end; i-- > 0;)
        {
            const auto e = std::max (0.0, energy[i] - noise);
            remaining[i] = remaining[i + 1] + e;
            moment += static_cast<double> (i) / rate * e;
        }
        remaining[0] += atOnset;
        const auto total = remaining[0];
        if (! (total > 0.0))
            return band;

        const auto early = [&] (double seconds)
        {
            const auto n = std::min (truncation.end, static_cast<std::size_t> (std::lround (seconds * rate)));
            return total - remaining[n];
        };
        const auto e50 = early (kEarly50), e80 = early (kEarly80);
        if (total - e50 > kLeastLateShare * total)
            band.c50Db = 10.0 * std::log10 (e50 / (total - e50));
        if (total - e80 > kLeastLateShare * total)
            band.c80Db = 10.0 * std::log10 (e80 / (total - e80));
        band.d50 = e50 / total;
        if (past > 0.0)
        {
            // The late line's energy past the end has its centre 1/a later, a its decay rate in nepers.
            const auto nepers = -truncation.late.slope * std::numbers::ln10 / 10.0;
            moment += past * (band.truncationSeconds + 1.0 / nepers);
        }
        band.centreTimeSeconds = moment / total;

        const auto step = std::max<std::size_t> (1, (truncation.end + kMostCurvePoints - 1) / kMostCurvePoints);
        band.curveStepSeconds = static_cast<double> (step) / rate;
        std::vector<double> times;
        for (std::size_t i = 0; i < truncation.end; i += step)
        {
            times.push_back (static_cast<double> (i) / rate);
            band.decayCurveDb.push_back (toDb (remaining[i] / total));
        }
        if (! truncation.decays)
            return band;

        const auto margin = truncation.noiseReached ? kNoiseMarginDb : kTruncationMarginDb;
        const auto allowed = [&] (double bottomDb)
        { return band.decayRangeDb >= rangeNeededDb (bottomDb, band.noiseReached); };
        bool tooFast = false;
        if (allowed (-10.0))
            band.edt = fitDecay (times, band.decayCurveDb, 0.0, -10.0, bandwidth, tooFast);
        if (allowed (-25.0))
            band.t20 = fitDecay (times, band.decayCurveDb, -5.0, -25.0, bandwidth, tooFast);
        if (allowed (-35.0))
            band.t30 = fitDecay (times, band.decayCurveDb, -5.0, -35.0, bandwidth, tooFast);
        band.reverberant = band.edt.has_value() || band.t20.has_value();
        band.fasterThanFilter = ! band.reverberant && tooFast;
        if (band.reverberant)
            band.twoSlopes =
                findBend (times, band.decayCurveDb, std::max (kDeepestBendDb, -(band.decayRangeDb - margin)));
        return band;
    }

    template <typename Sample>
    ResponseFigures analyse (const Sample* const* channels, std::size_t channelCount, std::size_t length, double rate,
                             const std::function<bool()>& stopAsked)
    {
        ResponseFigures figures;
        figures.sampleRate = rate;
        if (channelCount == 0 || length == 0 || channels == nullptr)
            return figures;
        const auto stopping = [&stopAsked] { return stopAsked && stopAsked(); };
        std::vector<double> broadband (length, 0.0);
        const auto weight = 1.0 / static_cast<double> (channelCount);
        for (std::size_t c = 0; c < channelCount; ++c)
        {
            if (stopping())
                return figures;
            for (std::size_t i = 0; i < length; ++i)
            {
                const auto x = static_cast<double> (channels[c][i]);
                if (! std::isfinite (x))
                {
                    figures.status = AnalysisStatus::notFinite;
                    return figures;
                }
                broadband[i] += weight * x * x;
            }
        }
        if (! (rate > 0.0) || ! std::isfinite (rate))
        {
            figures.status = AnalysisStatus::tooShort;
            return figures;
        }
        const auto loudest = *std::max_element (broadband.begin(), broadband.end());
        if (! (loudest > 0.0))
            return figures;

        // From the onset to the last sound: silence after a response is not its noise.
        const auto onsetLevel = loudest * fromDb (-kOnsetDropDb);
        const auto onset = static_cast<std::size_t> (
            std::find_if (broadband.begin(), broadband.end(), [&] (double e) { return e >= onsetLevel; })
            - broadband.begin());
        auto end = std::min (length, onset + static_cast<std::size_t> (kLongestResponse * rate));
        while (end > onset && ! (broadband[end - 1] > 0.0))
            --end;
        figures.onsetSeconds = static_cast<double> (onset) / rate;
        if (static_cast<double> (end - onset) < kShortestResponse * rate)
        {
            figures.status = AnalysisStatus::tooShort;
            return figures;
        }
        figures.status = AnalysisStatus::measured;

        std::vector<double> energy;
        for (int b = 0; b < kOctaveCount; ++b)
        {
            if (! bandFitsRate (b, rate))
                continue;
            const auto filter = designOctaveFilter (b, rate);
            const auto bandwidth = filter.highEdge - filter.lowEdge;
            const auto ringOut = static_cast<std::size_t> (kRingOutPeriods / bandwidth * rate);
            energy.assign (ringOut + end, 0.0);
            for (std::size_t c = 0; c < channelCount; ++c)
            {
                if (stopping())
                    return figures;
                addReversedBandEnergy (filter, channels[c], end, ringOut, weight, energy.data());
            }

            // Filtered back to front, the band's share of the sound at the onset rings out before
            // it; that energy arrived at the onset, and is counted there. The search for the
            // noise and the range above it leave it out: it is no part of the decay.
            const auto start = ringOut + onset;
            double atOnset = 0.0;
            for (auto i = onset; i < start; ++i)
                atOnset += energy[i];
            figures.bands[static_cast<std::size_t> (b)] =
                analyseBand (std::span<const double> (energy).subspan (start), atOnset, rate, bandwidth);
        }
        return figures;
    }
} // namespace

double rangeNeededDb (double fitBottomDb, bool noiseReached)
{
    return -fitBottomDb + (noiseReached ? kNoiseMarginDb : kTruncationMarginDb);
}

ResponseFigures analyseResponse (const float* const* channels, std::size_t channelCount, std::size_t length,
                                 double sampleRate, const std::function<bool()>& stopAsked)
{
    return analyse (channels, channelCount, length, sampleRate, stopAsked);
}

ResponseFigures analyseResponse (const double* const* channels, std::size_t channelCount, std::size_t length,
                                 double sampleRate, const std::function<bool()>& stopAsked)
{
    return analyse (channels, channelCount, length, sampleRate, stopAsked);
}

Headline headlineOf (const BandFigures& band)
{
    if (band.twoSlopes)
        return { HeadlineMeasure::twoSlopes, band.twoSlopes->earlySeconds, band.twoSlopes->lateSeconds };
    if (band.t30)
        return { HeadlineMeasure::t30, band.t30->seconds, 0.0 };
    if (band.t20)
        return { HeadlineMeasure::t20, band.t20->seconds, 0.0 };
    if (band.edt)
        return { HeadlineMeasure::edt, band.edt->seconds, 0.0 };
    return {};
}

const char* measureName (HeadlineMeasure measure)
{
    switch (measure)
    {
    case HeadlineMeasure::twoSlopes:
        return "two slopes";
    case HeadlineMeasure::t30:
        return "T30";
    case HeadlineMeasure::t20:
        return "T20";
    case HeadlineMeasure::edt:
        return "EDT";
    case HeadlineMeasure::none:
        break;
    }
    return "none";
}

} // namespace vmr::analysis
