#pragma once

#include "catalogue/Scenes.h"
#include "synthesis/Synthesis.h"

#include <cstddef>
#include <vector>

namespace vmr
{
// A finished response: starts at its direct sound, sits at the fixed energy, every channel of
// the same length. No channels means nothing was rendered.
struct RenderedIr
{
    std::vector<std::vector<double>> channels;
};

namespace detail
{
    // Scales the channels to energy 0.5 unless that lifts the peak above 0.95, in which case the
    // peak becomes 0.95. energy and peak describe the samples concerned; near-silence is left alone.
    void normaliseResponse (std::vector<std::vector<double>>& channels, double energy, double peak);

    // Samples of leading silence to drop before a direct sound at directDelay seconds, keeping at
    // least one of length samples. Halves round away from zero.
    std::size_t leadingCut (double directDelay, double sampleRate, std::size_t length);

    // Cuts the raw response to its direct sound and normalises it. The legacy engine has its
    // playback device baked in here (applySceneDevice); the current engine applies it live.
    // Called off, it returns no channels, looking between its passes over the channels.
    RenderedIr finishResponse (IrResult ir, const SceneData& scene, double sampleRate, bool applySceneDevice,
                               const Cancellation& cancellation = kNeverCancelled);

    // Joins the raw responses of a stage's left and right sources into four channels (left
    // source's two ears, then the right's), cut together so their relative timing holds, and
    // normalised so that the average energy per source matches a single-source response.
    RenderedIr finishPair (IrResult left, IrResult right, double sampleRate,
                           const Cancellation& cancellation = kNeverCancelled);
} // namespace detail

} // namespace vmr
