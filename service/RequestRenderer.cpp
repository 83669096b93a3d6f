/*
 * Renders a request's channels: one source through the engine its model version picks, or, for two
 * sources, the centre and the stage pair rendered side by side and joined into one response.
 * synthesiseRequest picks the engine in the same way but returns the raw synthesis.
 */
#include "RequestRenderer.h"

#include "finishing/SideBySide.h"
#include "finishing/StereoPair.h"
#include "legacy/Legacy.h"

#include <algorithm>

namespace vmr
{
namespace
{
    constexpr std::int32_t kLegacyModelVersion = 1;

    RenderedIr renderSingleSource (const SpaceRequest& request, const Cancellation& cancellation)
    {
        // The earlier engine takes no controls: request.controls reaches the current engine only.
        if (request.modelVersion == kLegacyModelVersion)
            return detail::renderWith09Engine (request.scene, request.distance, request.size, request.decay,
                                               request.facing, request.binaural, request.sampleRate, kDefaultSeed,
                                               cancellation);
        return detail::renderWithCurrentEngine (request.scene, request.distance, request.size, request.decay,
                                                request.facing, request.binaural, request.sampleRate, kDefaultSeed,
                                                request.controls, cancellation);
    }

    std::size_t firstChannelLength (const RenderedIr& ir)
    {
        // The join's length comes from the first channel of each side; a side with no channels
        // counts as 0.
        return ir.channels.empty() ? 0 : ir.channels.front().size();
    }
} // namespace

IrResult synthesiseRequest (const SpaceRequest& request)
{
    if (request.modelVersion == kLegacyModelVersion)
        return detail::synthesiseWith09Engine (request.scene, request.distance, request.size, request.decay,
                                               request.facing, request.binaural, request.sampleRate, kDefaultSeed);
    return detail::synthesiseWithCurrentEngine (request.scene, request.distance, request.size, request.decay,
                                                request.facing, request.binaural, request.sampleRate, kDefaultSeed,
                                                request.controls);
}

namespace detail
{
    RenderedIr joinCentreAndStage (RenderedIr centre, RenderedIr stage)
    {
        // A centre of 48000 samples and a stage of 50000 give four channels of 50000, the centre's
        // two zero-padded; any channel longer than the longer first channel is cut.
        const auto length = std::max (firstChannelLength (centre), firstChannelLength (stage));
        RenderedIr joined { std::move (centre.channels) };
        for (auto& channel : stage.channels)
            joined.channels.push_back (std::move (channel));
        for (auto& channel : joined.channels)
            channel.resize (length, 0.0);
        return joined;
    }
} // namespace detail

RenderedIr renderRequest (const SpaceRequest& request, const Cancellation& cancellation)
{
    if (! request.twoSources)
        return renderSingleSource (request, cancellation);

    // The centre renders on a worker while this thread renders the stage (itself on two threads),
    // so the three syntheses share the cores. The stage is always the current engine's; the
    // earlier one had none. Every side looks at the same cancellation, so the join waits no
    // longer than the slowest takes to notice it.
    RenderedIr centre, stage;
    // Each side writes only its own result, so the two lambdas share no state but the request and
    // the cancellation.
    detail::runSideBySide ([&] { centre = renderSingleSource (request, cancellation); },
                           [&]
                           {
                               stage = renderStereoPair (request.scene, request.distance, request.size, request.decay,
                                                         request.facing, request.binaural, request.sampleRate,
                                                         request.stageWidth, request.controls, cancellation);
                           });
    // An empty side or a call-off returns no channels at all, so half a stage is never joined or
    // cached.
    if (centre.channels.empty() || stage.channels.empty() || cancellation.requested())
        return {};

    return detail::joinCentreAndStage (std::move (centre), std::move (stage));
}

} // namespace vmr
