/*
 * Works out, for a request, the space its engine sets up and the decay figures shown beside
 * measured ones, and turns decay times into text. geometryOf picks the scene row, scales the room,
 * places source and listener and runs the engine's set-up with either the legacy or the current
 * model. modelDecayOf reads the per-band reverberation time and any second slope from that set-up.
 * formatSeconds and describeDecay turn measured headlines into strings.
 */
#include "DecayFigures.h"

#include "catalogue/Scenes.h"
#include "legacy/Legacy.h"
#include "synthesis/GenerateIr.h"

#include <cmath>
#include <cstdio>

namespace veltmoor
{
SpaceGeometry geometryOf (const vmr::SpaceRequest& request, double extraAzimuthDegrees)
{
    // The times and places the engine's set-up computes for this request, as its render uses them.
    const auto legacy = request.modelVersion == 1;
    // Model version 1 takes its scene from the legacy table; any other version indexes kScenes
    // directly by the scene's numeric value.
    const auto row =
        legacy ? vmr::v09::sceneFor09 (request.scene) : vmr::kScenes[static_cast<std::size_t> (request.scene)];
    auto room = vmr::roomForScene (row, request.size);
    const auto placement = vmr::placeInRoom (row, request.distance, request.size);
    // The legacy engine ignores the request's controls and uses those of a default request, but
    // the extra azimuth is still added to them.
    auto controls = legacy ? vmr::SpaceRequest {}.controls : request.controls;
    controls.sourceAzimuth += extraAzimuthDegrees;
    // For legacy the second level is 0 and the ratio 1, so modelDecayOf then reports no second
    // slope.
    const auto setUp =
        vmr::detail::setUpIr (room, placement.source.data(), placement.listener.data(), request.sampleRate, 0.0,
                              request.decay, legacy ? 0.0 : row.secondDecayLevel, legacy ? 1.0 : row.secondDecayRatio,
                              controls, legacy ? vmr::detail::kLegacyModel : vmr::detail::kCurrentModel);
    return { row, std::move (room), setUp };
}

ModelDecay modelDecayOf (const vmr::SpaceRequest& request)
{
    const auto setUp = geometryOf (request).setUp;
    ModelDecay model;
    model.seconds = setUp.rt60;
    model.hasSecondSlope = setUp.secondLevel > 0.0;
    if (model.hasSecondSlope)
    {
        // The late field's envelope is (1 - l) e1 + l e2 in amplitude.
        model.secondSlopeDb = 20.0 * std::log10 (setUp.secondLevel / (1.0 - setUp.secondLevel));
        for (std::size_t b = 0; b < vmr::kBandCount; ++b)
            model.lateSeconds[b] = setUp.rt60[b] * setUp.secondRatio;
    }
    return model;
}

std::string formatSeconds (double seconds)
{
    char text[32];
    // For example 1.234 prints "1.23 s" and 12.34 prints "12.3 s".
    std::snprintf (text, sizeof text, seconds < 10.0 ? "%.2f s" : "%.1f s", seconds);
    return text;
}

std::string describeDecay (const vmr::analysis::Headline& headline, double rangeDb)
{
    using vmr::analysis::HeadlineMeasure;
    if (headline.measure == HeadlineMeasure::twoSlopes)
        return formatSeconds (headline.seconds) + " then " + formatSeconds (headline.lateSeconds);
    // Any single-slope measure prints one figure; only none falls through to the range text.
    if (headline.measure != HeadlineMeasure::none)
        return formatSeconds (headline.seconds);
    char text[64];
    // For example a range of 18.4 prints "not measurable (range 18 dB)".
    std::snprintf (text, sizeof text, "not measurable (range %.0f dB)", rangeDb);
    return text;
}

} // namespace veltmoor
