#pragma once

#include "Finishing.h"

#include <cstdint>

namespace vmr
{
// A stage's left source renders with kDefaultSeed like a single source; the right source gets
// its own seed so the two sides have decorrelated tails.
inline constexpr std::uint32_t kSecondSourceSeed = 0xC0DA6B8Du;

// The scene rendered from two sources turned half the stage width to either side of the
// listener: channels 0-1 the left source, 2-3 the right, in the receiver's ear order.
// Always the current engine, no device. No channels for a scene outside the table, nor once
// called off.
RenderedIr renderStereoPair (int scene, double distance, double size, double decay, double facing, bool binaural,
                             double sampleRate, double stageWidth, RenderControls controls,
                             const Cancellation& cancellation = kNeverCancelled);

namespace detail
{
    // The raw synthesis of one source at the scene's position, exactly as the current engine's
    // single-source render asks for it. No channels for a scene outside the table.
    IrResult synthesiseWithCurrentEngine (int scene, double distance, double size, double decay, double facing,
                                          bool binaural, double sampleRate, std::uint32_t seed, RenderControls controls,
                                          const Cancellation& cancellation = kNeverCancelled);

    // One source at the scene's position, finished without a device: the current engine's
    // devices are applied live. No channels for a scene outside the table.
    RenderedIr renderWithCurrentEngine (int scene, double distance, double size, double decay, double facing,
                                        bool binaural, double sampleRate, std::uint32_t seed, RenderControls controls,
                                        const Cancellation& cancellation = kNeverCancelled);
} // namespace detail

} // namespace vmr
