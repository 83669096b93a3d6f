#pragma once

#include "Finishing.h"

namespace vmr
{
// Seeds of the synthesis noise: the single source and a stage's left source share the first;
// the right source gets its own so the two sides have decorrelated tails.
inline constexpr unsigned kPrimarySeed = 0x5EED1234u;
inline constexpr unsigned kSecondSourceSeed = 0xC0DA6B8Du;

// The scene rendered from two sources turned half the stage width to either side of the
// listener: channels 0-1 the left source, 2-3 the right, in the receiver's ear order.
// Always the current engine, no device. No channels for a scene outside the table.
RenderedIr renderStereoPair (int scene, double distance, double size, double decay, double facing, bool binaural,
                             double sampleRate, double stageWidth, RenderControls controls);

namespace detail
{
    // One source at the scene's position, finished without a device: the current engine's
    // devices are applied live. No channels for a scene outside the table.
    RenderedIr renderWithCurrentEngine (int scene, double distance, double size, double decay, double facing,
                                        bool binaural, double sampleRate, unsigned seed, RenderControls controls);
} // namespace detail

} // namespace vmr
