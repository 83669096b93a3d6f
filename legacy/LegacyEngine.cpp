#include "Legacy.h"

#include "synthesis/GenerateIr.h"

namespace vmr::v09
{
IrResult generateIr (const Room& room, const double* source, const double* listener, ReceiverKind kind,
                     double facingDegrees, double sampleRate, double sourceAimDegrees, double defaultDirectivity,
                     double fixedLengthSeconds, std::uint32_t seed, double decayScale, const Cancellation& cancellation)
{
    // No user controls (every one at its neutral default) and a single slope.
    constexpr RenderControls neutral { 1.0, 1.0, 0.5, 0.0, 0.0, -1.0, 1.0, 0.0 };
    constexpr double noSecondSlope = 0.0, singleSlopeRatio = 1.0;
    return detail::generateIrWith (detail::kLegacyModel, room, source, listener, kind, facingDegrees, sampleRate,
                                   sourceAimDegrees, defaultDirectivity, fixedLengthSeconds, seed, decayScale,
                                   noSecondSlope, singleSlopeRatio, neutral, cancellation);
}

} // namespace vmr::v09

namespace vmr::detail
{
namespace
{
    bool isSceneIndex (int scene) { return static_cast<unsigned> (scene) < static_cast<unsigned> (kSceneCount); }
} // namespace

IrResult synthesiseWith09Engine (int scene, double distance, double size, double decay, double facing, bool binaural,
                                 double sampleRate, unsigned seed, const Cancellation& cancellation)
{
    if (! isSceneIndex (scene))
        return {};
    const auto row = v09::sceneFor09 (scene);
    const auto room = roomForScene (row, size);
    const auto placement = placeInRoom (row, distance, size);
    constexpr double automaticLength = 0.0;
    return v09::generateIr (room, placement.source.data(), placement.listener.data(),
                            binaural ? ReceiverKind::Binaural : ReceiverKind::Speakers, facing, sampleRate,
                            row.sourceAim, row.defaultDirectivity, automaticLength, seed, decay, cancellation);
}

RenderedIr renderWith09Engine (int scene, double distance, double size, double decay, double facing, bool binaural,
                               double sampleRate, unsigned seed, const Cancellation& cancellation)
{
    if (! isSceneIndex (scene))
        return {};
    auto ir = synthesiseWith09Engine (scene, distance, size, decay, facing, binaural, sampleRate, seed, cancellation);
    if (cancellation.requested())
        return {};
    // The device is part of the earlier engine's response, with its own filters where it had them.
    return finishResponse (std::move (ir), v09::sceneFor09 (scene), sampleRate, true, cancellation);
}

} // namespace vmr::detail
