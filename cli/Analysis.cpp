/*
 * Measurement helpers that the command-line commands share. They wrap the engine's response
 * analysis for double or float channels, pick and average a mid-band figure from the 500 Hz and 1
 * kHz bands, describe model and measured decays in the same words, and turn an analysis status
 * into a refusal text.
 */
#include "Analysis.h"

#include "catalogue/Scenes.h"
#include "legacy/Legacy.h"
#include "synthesis/GenerateIr.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace veltmoor::cli
{
namespace
{
    // Indices of the 500 Hz and 1 kHz octaves, matching their places in kBands; midBand,
    // midHeadline and describeMeasuredMid all read these two bands.
    constexpr std::size_t kMid500 = 3, kMid1000 = 4;

    template <typename Sample>
    vmr::analysis::ResponseFigures measure (const std::vector<std::vector<Sample>>& channels, double sampleRate)
    {
        std::vector<const Sample*> pointers;
        for (const auto& channel : channels)
            pointers.push_back (channel.data());
        const auto length = channels.empty() ? 0 : channels.front().size();
        return vmr::analysis::analyseResponse (pointers.data(), pointers.size(), length, sampleRate);
    }
} // namespace

ModelDecay modelDecayOf (int scene)
{
    // A default request with only the scene set, so every other control stays at its default.
    vmr::SpaceRequest request;
    request.scene = scene;
    return modelDecayOf (request);
}

// Averages the two mid bands: 2.0 s and 1.6 s give 1.8 s.
double midBand (const vmr::BandValues& values) { return 0.5 * (values[kMid500] + values[kMid1000]); }

vmr::analysis::ResponseFigures measureChannels (const std::vector<std::vector<double>>& channels, double sampleRate)
{
    return measure (channels, sampleRate);
}

vmr::analysis::ResponseFigures measureChannels (const std::vector<std::vector<float>>& channels, double sampleRate)
{
    return measure (channels, sampleRate);
}

vmr::analysis::Headline midHeadline (const vmr::analysis::ResponseFigures& figures)
{
    using vmr::analysis::HeadlineMeasure;
    const auto& low = figures.bands[kMid500];
    const auto& high = figures.bands[kMid1000];
    // Two slopes are used only when both bands have them. Otherwise the first of T30, T20 and EDT
    // that both bands share is averaged, with 0 as the unused late value. If 1 kHz lacks T30, T20
    // is used. If nothing is shared, a default Headline is returned.
    if (low.twoSlopes && high.twoSlopes)
        return { HeadlineMeasure::twoSlopes, 0.5 * (low.twoSlopes->earlySeconds + high.twoSlopes->earlySeconds),
                 0.5 * (low.twoSlopes->lateSeconds + high.twoSlopes->lateSeconds) };
    const std::pair<HeadlineMeasure, std::optional<vmr::analysis::DecayFit> vmr::analysis::BandFigures::*> order[] {
        { HeadlineMeasure::t30, &vmr::analysis::BandFigures::t30 },
        { HeadlineMeasure::t20, &vmr::analysis::BandFigures::t20 },
        { HeadlineMeasure::edt, &vmr::analysis::BandFigures::edt }
    };
    for (const auto& [measure, fit] : order)
        if ((low.*fit) && (high.*fit))
            return { measure, 0.5 * ((low.*fit)->seconds + (high.*fit)->seconds), 0.0 };
    return {};
}

std::string describeModelMid (const ModelDecay& model)
{
    return formatSeconds (midBand (model.seconds))
           + (model.hasSecondSlope ? ", late " + formatSeconds (midBand (model.lateSeconds)) : "");
}

std::string describeMeasuredMid (const vmr::analysis::ResponseFigures& figures)
{
    const auto& low = figures.bands[kMid500];
    const auto& high = figures.bands[kMid1000];
    // "no reverberant decay" appears only when neither band is reverberant. The smaller decay
    // range of the two bands goes to describeDecay.
    if (! low.reverberant && ! high.reverberant)
        return "no reverberant decay";
    return describeDecay (midHeadline (figures), std::min (low.decayRangeDb, high.decayRangeDb));
}

std::string refusalOf (vmr::analysis::AnalysisStatus status)
{
    switch (status)
    {
    case vmr::analysis::AnalysisStatus::measured:
        return {};
    case vmr::analysis::AnalysisStatus::silent:
        return "the response is silent";
    case vmr::analysis::AnalysisStatus::notFinite:
        return "the response holds samples that are not numbers";
    case vmr::analysis::AnalysisStatus::tooShort:
        return "the response is too short to measure (under 80 ms after its onset)";
    }
    // Reached only for a status outside the named values.
    return "the response cannot be measured";
}

} // namespace veltmoor::cli
