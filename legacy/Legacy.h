#pragma once

#include "catalogue/Scenes.h"
#include "finishing/Finishing.h"
#include "synthesis/Synthesis.h"

#include <array>
#include <cstdint>

// The earlier synthesis model ("Legacy zero point nine"): the current engine's stages without
// the user controls, room modes and second slope, with a few formulas of its own, sixteen rows
// as they were then, and the playback device baked into the response.
namespace vmr::v09
{
struct SceneOverride
{
    std::int32_t scene;
    SceneData row;
};

extern const std::array<SceneOverride, 16> kSceneOverrides;

// The row the earlier engine renders for a scene: its override, or the current row.
// The caller has checked the index.
SceneData sceneFor09 (int scene);

// One raw response of the earlier model; the arguments mean what they mean for vmr::generateIr.
IrResult generateIr (const Room& room, const double* source, const double* listener, ReceiverKind kind,
                     double facingDegrees, double sampleRate, double sourceAimDegrees, double defaultDirectivity,
                     double fixedLengthSeconds, std::uint32_t seed, double decayScale,
                     const Cancellation& cancellation = kNeverCancelled);

} // namespace vmr::v09

namespace vmr::detail
{
// A single-source response of the earlier engine, finished with the scene's device baked in;
// no channels for a scene outside the table.
RenderedIr renderWith09Engine (int scene, double distance, double size, double decay, double facing, bool binaural,
                               double sampleRate, unsigned seed, const Cancellation& cancellation = kNeverCancelled);

// The same synthesis before it is finished.
IrResult synthesiseWith09Engine (int scene, double distance, double size, double decay, double facing, bool binaural,
                                 double sampleRate, unsigned seed, const Cancellation& cancellation = kNeverCancelled);
} // namespace vmr::detail
