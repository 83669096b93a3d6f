#include "StereoPair.h"

#include "SideBySide.h"
#include "synthesis/Synthesis.h"

#include <algorithm>
#include <cmath>

namespace vmr
{
namespace
{
    constexpr double kWidestStage = 180.0;

    bool isSceneIndex (int scene) { return static_cast<unsigned> (scene) < static_cast<unsigned> (kSceneCount); }

    // Everything a render of one scene shares between its sources.
    struct SceneRender
    {
        const SceneData& row;
        Room room;
        Placement placement;
        ReceiverKind kind;
        double facing;
        double sampleRate;
        double decay;

        SceneRender (int scene, double distance, double size, double decayScale, double facingDegrees, bool binaural,
                     double rate)
            : row (kScenes[static_cast<std::size_t> (scene)]),
              room (roomForScene (row, size)),
              placement (placeInRoom (row, distance, size)),
              kind (binaural ? ReceiverKind::Binaural : ReceiverKind::Speakers),
              facing (facingDegrees),
              sampleRate (rate),
              decay (decayScale)
        {
        }

        IrResult synthesise (std::uint32_t seed, const RenderControls& controls, const Cancellation& cancellation) const
        {
            constexpr double automaticLength = 0.0;
            return generateIr (room, placement.source.data(), placement.listener.data(), kind, facing, sampleRate,
                               row.sourceAim, row.defaultDirectivity, automaticLength, seed, decay,
                               row.secondDecayLevel, row.secondDecayRatio, controls, cancellation);
        }
    };
} // namespace

RenderedIr renderStereoPair (int scene, double distance, double size, double decay, double facing, bool binaural,
                             double sampleRate, double stageWidth, RenderControls controls,
                             const Cancellation& cancellation)
{
    if (! isSceneIndex (scene) || ! isRenderableRate (sampleRate))
        return {};

    const SceneRender render (scene, distance, size, decay, facing, binaural, sampleRate);
    const double half = stageWidth > 0.0 ? std::min (kWidestStage, stageWidth) * 0.5 : 0.0;

    auto leftControls = controls;
    leftControls.sourceAzimuth -= half;
    auto rightControls = controls;
    rightControls.sourceAzimuth += half;
    // The right source renders on a worker while this thread renders the left.
    IrResult left, right;
    detail::runSideBySide ([&] { right = render.synthesise (kSecondSourceSeed, rightControls, cancellation); },
                           [&] { left = render.synthesise (kDefaultSeed, leftControls, cancellation); });
    // A pair missing a source is no stage at all.
    if (left.channels.empty() || right.channels.empty() || cancellation.requested())
        return {};
    return detail::finishPair (std::move (left), std::move (right), sampleRate, cancellation);
}

namespace detail
{
    IrResult synthesiseWithCurrentEngine (int scene, double distance, double size, double decay, double facing,
                                          bool binaural, double sampleRate, std::uint32_t seed, RenderControls controls,
                                          const Cancellation& cancellation)
    {
        if (! isSceneIndex (scene) || ! isRenderableRate (sampleRate))
            return {};
        return SceneRender (scene, distance, size, decay, facing, binaural, sampleRate)
            .synthesise (seed, controls, cancellation);
    }

    RenderedIr renderWithCurrentEngine (int scene, double distance, double size, double decay, double facing,
                                        bool binaural, double sampleRate, std::uint32_t seed, RenderControls controls,
                                        const Cancellation& cancellation)
    {
        if (! isSceneIndex (scene) || ! isRenderableRate (sampleRate))
            return {};
        auto ir = synthesiseWithCurrentEngine (scene, distance, size, decay, facing, binaural, sampleRate, seed,
                                               controls, cancellation);
        if (cancellation.requested())
            return {};
        return finishResponse (std::move (ir), kScenes[static_cast<std::size_t> (scene)], sampleRate, false,
                               cancellation);
    }
} // namespace detail

} // namespace vmr
