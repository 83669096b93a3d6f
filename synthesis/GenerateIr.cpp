#include "GenerateIr.h"

#include "BandFilter.h"
#include "ImageSources.h"
#include "LateField.h"
#include "RoomModes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vmr
{
namespace
{
    constexpr double kWallClearance = 0.05; // metres that source and listener keep from the walls
    constexpr double kTiny = 1.0e-9;
    constexpr double kDegrees = std::numbers::pi / 180.0;

    double insideWalls (double value, double extent)
    {
        return value < kWallClearance ? kWallClearance : std::min (extent - kWallClearance, value);
    }

    // Below lowest gives lowest, otherwise at most highest (NaN reads as highest).
    double limited (double value, double lowest, double highest)
    {
        return value < lowest ? lowest : std::min (highest, value);
    }

    // The smallest space in the catalogue, scaled down fully, enumerates about two million image
    // candidates; thirty times that still renders in about a second.
    constexpr double kMostImageCandidates = 64.0e6;
    // Longer than any decay the model produces, short enough that its volume stays finite.
    constexpr double kLongestSide = 10000.0;
    // About two and a half minutes at the highest rate, far beyond the automatic 12 s.
    constexpr double kMostSamples = 128.0e6;

    bool allFinite (std::initializer_list<double> values)
    {
        return std::all_of (values.begin(), values.end(), [] (double v) { return std::isfinite (v); });
    }

    // Image candidates along the three axes for the early window, before any is made.
    double imageCandidates (const Room& room, double earlyEnd)
    {
        const auto maxPath = kSpeedOfSound * earlyEnd;
        double count = 1.0;
        for (const auto extent : room.dimensions)
            count *= 4.0 * std::ceil (maxPath / (2.0 * extent)) + 6.0;
        return count;
    }

    bool isRenderableInput (const Room& room, const double* source, const double* listener, double facingDegrees,
                            double sampleRate, double decayScale, double fixedLengthSeconds, const RenderControls& c)
    {
        for (const auto extent : room.dimensions)
            if (! (extent > 0.0 && extent <= kLongestSide))
                return false;
        for (const auto& item : room.contents)
            if (! (item.area >= 0.0 && std::isfinite (item.area)))
                return false;
        // The azimuth may be NaN: the wall clamps give it a defined place.
        return isRenderableRate (sampleRate) && decayScale >= 0.0
               && allFinite ({ source[0], source[1], source[2], listener[0], listener[1], listener[2], facingDegrees,
                               decayScale, fixedLengthSeconds, c.diffusion, c.tailDamping, c.earlyLate,
                               c.listenerHeight, c.sourceElevation, c.sourceDirectivity, c.headSize });
    }

    bool isRenderableSetUp (const Room& room, const detail::IrSetUp& s, double sampleRate)
    {
        for (const auto t : s.rt60)
            if (! std::isfinite (t))
                return false;
        return allFinite ({ s.source.x, s.source.y, s.source.z, s.listener.x, s.listener.y, s.listener.z, s.earlyEnd,
                            s.lengthSeconds })
               && s.lengthSeconds * sampleRate < kMostSamples
               && imageCandidates (room, s.earlyEnd) <= kMostImageCandidates;
    }
} // namespace

bool isRenderableRate (double sampleRate)
{
    return sampleRate >= kLowestRenderRate && sampleRate <= kHighestRenderRate;
}

namespace detail
{
    IrSetUp setUpIr (const Room& room, const double* source, const double* listener, double sampleRate,
                     double fixedLengthSeconds, double decayScale, double secondDecayLevel, double secondDecayRatio,
                     const RenderControls& controls, const EngineModel& model)
    {
        const auto [w, l, h] = room.dimensions;
        const auto height = [&model, roomHeight = h] (double fraction, double offset)
        {
            const auto z = fraction * roomHeight + offset;
            return model.clampHeights ? insideWalls (z, roomHeight) : z;
        };
        IrSetUp s;
        s.source = { source[0] * w, source[1] * l, height (source[2], controls.sourceElevation) };
        s.listener = { listener[0] * w, listener[1] * l, height (listener[2], controls.listenerHeight) };

        const auto dx = s.source.x - s.listener.x, dy = s.source.y - s.listener.y;
        s.sourceBearing = std::atan2 (dy, dx);
        if (! (controls.sourceAzimuth == 0.0))
        {
            const auto theta = controls.sourceAzimuth * std::numbers::pi / 180.0;
            const auto c = std::cos (theta), sn = std::sin (theta);
            s.source.x = insideWalls (s.listener.x + (dx * c + dy * sn), w);
            s.source.y = insideWalls (s.listener.y + (-dx * sn + dy * c), l);
        }

        // Eyring times of the enclosure, then the decay control and the tail damping, which
        // shortens the high bands progressively (band 0 untouched, band 7 by the full factor).
        s.enclosure = model.squaredEnclosure ? enclosureFactor (room) : linearEnclosureFactor (room);
        s.rt60 = room.rt60Using (s.enclosure);
        const auto damping = 1.0 / limited (controls.tailDamping, 0.2, 5.0);
        for (std::size_t b = 0; b < kBandCount; ++b)
            s.rt60[b] = s.rt60[b] * decayScale * std::pow (damping, static_cast<double> (b) / 7.0);

        s.directTime = length (s.source - s.listener) / kSpeedOfSound;
        s.mixingTime =
            std::clamp (0.001 * std::sqrt (room.volume()) / limited (controls.diffusion, 0.2, 5.0), 0.02, 0.15);

        // Partly open spaces keep collecting discrete reflections for up to 2.5 room lengths.
        const auto shell = std::max (room.shellArea(), kTiny);
        const auto open = room.openArea();
        auto earlyWindow = s.mixingTime;
        if (model.extendEarlyWindow && (room.shellArea() - open) / shell > 0.05)
        {
            const auto openShare = std::clamp (open / shell / 0.45, 0.0, 1.0);
            const auto longest = std::max ({ w, l, h });
            earlyWindow =
                std::max (s.mixingTime, s.mixingTime + openShare * (2.5 * longest / kSpeedOfSound - s.mixingTime));
        }
        s.earlyEnd = s.directTime + earlyWindow;
        const auto mixEnd = s.directTime + s.mixingTime;

        s.secondLevel = limited (secondDecayLevel, 0.0, 0.6);
        s.secondRatio = limited (secondDecayRatio, 1.0, 4.0);

        if (fixedLengthSeconds > 0.0)
            s.lengthSeconds = fixedLengthSeconds;
        else
        {
            const auto slope = s.secondLevel > 0.0 ? s.secondRatio : 1.0;
            double longestDecay = 0.0;
            for (auto t : s.rt60)
                longestDecay = std::max (longestDecay, t * slope);
            s.lengthSeconds = std::clamp (std::max (s.earlyEnd, 1.3 * longestDecay + mixEnd) + 0.05, 0.25, 12.0);
        }
        // An explicit length may ask for more than can be held; such a set-up gets no samples.
        const auto samples = s.lengthSeconds * sampleRate;
        s.length = samples < kMostSamples ? static_cast<std::size_t> (std::max (0L, std::lround (samples))) : 0;
        return s;
    }
} // namespace detail

IrResult generateIr (const Room& room, const double* source, const double* listener, ReceiverKind kind,
                     double facingDegrees, double sampleRate, double sourceAimDegrees, double defaultDirectivity,
                     double fixedLengthSeconds, std::uint32_t seed, double decayScale, double secondDecayLevel,
                     double secondDecayRatio, RenderControls controls, const Cancellation& cancellation)
{
    return detail::generateIrWith (detail::kCurrentModel, room, source, listener, kind, facingDegrees, sampleRate,
                                   sourceAimDegrees, defaultDirectivity, fixedLengthSeconds, seed, decayScale,
                                   secondDecayLevel, secondDecayRatio, controls, cancellation);
}

IrResult detail::generateIrWith (const EngineModel& model, const Room& room, const double* source,
                                 const double* listener, ReceiverKind kind, double facingDegrees, double sampleRate,
                                 double sourceAimDegrees, double defaultDirectivity, double fixedLengthSeconds,
                                 std::uint32_t seed, double decayScale, double secondDecayLevel,
                                 double secondDecayRatio, RenderControls controls, const Cancellation& cancellation)
{
    if (! isRenderableInput (room, source, listener, facingDegrees, sampleRate, decayScale, fixedLengthSeconds,
                             controls))
        return {};
    const DeterministicRandom random { seed };
    const auto setUp = detail::setUpIr (room, source, listener, sampleRate, fixedLengthSeconds, decayScale,
                                        secondDecayLevel, secondDecayRatio, controls, model);
    if (! isRenderableSetUp (room, setUp, sampleRate))
        return {};
    const auto length = setUp.length;

    // The listener faces the (unrotated) source, turned by the listener-angle control.
    const auto facing = (setUp.sourceBearing * 180.0 / std::numbers::pi + facingDegrees) * kDegrees;
    auto receiver = detail::makeReceiver (setUp.listener, facing, kind, controls.headSize);
    // The earlier head heard the diffuse field at a single point, so both ears got the same late
    // noise; its spaced pair of pickups kept their spacing.
    if (! model.headEarSpacing && kind != ReceiverKind::Mono && kind != ReceiverKind::Speakers)
        receiver.earSpacing = 0.0;
    const auto earCount = receiver.earCount;

    const auto directivity =
        controls.sourceDirectivity < 0.0 ? defaultDirectivity : std::min (1.0, controls.sourceDirectivity);
    auto aim = 0.0;
    if (directivity > 0.0)
        aim = std::isnan (sourceAimDegrees)
                  ? std::atan2 (setUp.listener.y - setUp.source.y, setUp.listener.x - setUp.source.x)
                  : sourceAimDegrees * std::numbers::pi / 180.0;

    const auto early = detail::findImages (room, setUp.source, setUp.listener, setUp.earlyEnd, random, cancellation);
    if (cancellation.requested())
        return {};
    const auto arrivals = detail::earlyArrivals (early, receiver, directivity, aim, sampleRate, length);

    IrResult result;
    result.directDelay =
        earCount == 2 ? std::min (arrivals.directTime[0], arrivals.directTime[1]) : arrivals.directTime[0];
    if (length == 0)
    {
        result.channels.assign (static_cast<std::size_t> (earCount), {});
        return result;
    }

    const detail::LateTiming timing { setUp.directTime, setUp.mixingTime,  sampleRate,
                                      length,           setUp.secondLevel, setUp.secondRatio };
    const auto window = detail::earlyLevelWindow (timing);
    const auto earlyGain = detail::earlyGainFor (controls.earlyLate);
    const auto lateGain = detail::lateGainFor (controls.earlyLate);
    const auto coherence = receiver.bandCoherence();

    // Each band of each ear is complete once its reflections, its balance and its tail are
    // in; two bands of one ear at a time go through the band filter. The tail is added one ear
    // at a time: the other ear's level of 0 leaves it out.
    detail::BandFilter filter (length, sampleRate, earCount, cancellation);
    for (int pair = 0; pair < kBandCount / 2; ++pair)
        for (int e = 0; e < earCount; ++e)
        {
            filter.startPair();
            for (int band = 2 * pair; band < 2 * pair + 2; ++band)
            {
                auto* signal = filter.bandSignal (band);
                const auto& taps = arrivals.taps[e];
                detail::renderBand (taps, band, signal);
                double* signals[2] {};
                double levels[2] {};
                levels[e] = detail::rmsOver (signal, window) * lateGain;
                if (earlyGain < 1.0 && ! taps.empty())
                {
                    std::size_t reach = 0;
                    for (const auto& tap : taps)
                        reach = std::max (reach, static_cast<std::size_t> (tap.sample) + 2);
                    for (std::size_t n = 0; n < reach; ++n)
                        signal[n] *= earlyGain;
                }
                signals[e] = signal;
                const auto b = static_cast<std::size_t> (band);
                detail::addLateTail (signals, levels, earCount, band, coherence[b], setUp.rt60[b], timing, random,
                                     cancellation);
                if (cancellation.requested())
                    return {};
            }
            filter.finishPair (pair, e);
        }

    // Below the Schroeder frequency the room rings in its modes rather than as a diffuse field.
    const auto crossover = detail::schroederFrequency (room.volume(), setUp.rt60);
    if (cancellation.requested())
        return {};
    if (model.roomModes && crossover >= detail::kLowestModalCrossover)
    {
        const double sourceMetres[3] { setUp.source.x, setUp.source.y, setUp.source.z };
        const double listenerMetres[3] { setUp.listener.x, setUp.listener.y, setUp.listener.z };
        const auto modes = enumerateModes (room.dimensions.data(), sourceMetres, listenerMetres, setUp.rt60,
                                           1.5 * crossover, detail::kMaxModes);
        const auto onset =
            std::clamp (std::trunc (arrivals.directTime[0] * sampleRate), 0.0, static_cast<double> (length - 1));
        renderModes (modes, filter.modalSignal(), static_cast<int> (onset), sampleRate, random, streams::kModePhase,
                     cancellation);
        if (cancellation.requested())
            return {};
        filter.replaceLowEnd (crossover);
    }

    result.channels = filter.channels();
    if (cancellation.requested())
        return {};
    return result;
}

} // namespace vmr
