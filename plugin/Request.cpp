/*
 * Turns the processor's parameter values into the SpaceRequest that a render is asked for, and
 * works out how a stereo input is heard. currentRequest reads each parameter once. It rounds the
 * continuous ones through perUnit or inSteps, then fills in the scene, the geometry, the mode, the
 * model, the per-control fields and the stage. stereoInputMode reads the same stereo-input and
 * model parameters and reduces them to a single mode.
 */
#include "PluginProcessor.h"

#include "ParameterIds.h"

#include <algorithm>
#include <cmath>

namespace
{
// Controls are rounded to steps, halves away from zero, so that small movements keep asking
// for the same response.
float perUnit (float value, float stepsPerUnit) { return std::round (value * stepsPerUnit) / stepsPerUnit; }
// The double overload, used by the control lambda below. For example, perUnit (0.513, 40) rounds
// 20.52 to 21 and gives 0.525.
double perUnit (double value, double stepsPerUnit) { return std::round (value * stepsPerUnit) / stepsPerUnit; }
// Rounds to a multiple of step. For example, 10.4 with step 3 gives round (3.47) = 3, so 9; and
// -1.5 gives round (-0.5) = -1, so -3.
float inSteps (float value, float step) { return std::round (value / step) * step; }
} // namespace

vmr::SpaceRequest VeltmoorProcessor::currentRequest() const
{
    namespace id = veltmoor::ids;
    const auto control = [this] (const char* parameterId, double stepsPerUnit)
    { return perUnit (static_cast<double> (parameterValue (parameterId)), stepsPerUnit); };

    vmr::SpaceRequest request;
    request.scene = static_cast<std::int32_t> (parameterValue (id::scene));
    // Distance moves in 1/32 steps: 1.3 becomes round (41.6) / 32 = 1.3125.
    request.distance = perUnit (parameterValue (id::distance), 32.0f);
    request.size = perUnit (parameterValue (id::size), 40.0f);
    request.decay = perUnit (parameterValue (id::decay), 40.0f);
    request.facing = inSteps (parameterValue (id::facing), 3.0f);
    request.binaural = parameterValue (id::mode) > 0.5f;
    request.sampleRate = currentSampleRate;

    const auto model = static_cast<int> (parameterValue (id::modelversion));
    // Any model value other than 0 or 1 is requested as 0.
    request.modelVersion = model == 0 || model == 1 ? model : 0;

    request.controls.diffusion = control (id::diffusion, 40.0);
    request.controls.tailDamping = control (id::taildamping, 40.0);
    request.controls.earlyLate = control (id::earlylate, 40.0);
    request.controls.listenerHeight = control (id::listenerheight, 100.0);
    request.controls.sourceElevation = control (id::sourceelevation, 100.0);
    request.controls.sourceDirectivity = control (id::sourcedirectivity, 50.0);
    request.controls.headSize = control (id::headsize, 100.0);
    request.controls.sourceAzimuth = 0.0;

    // Two sources need all three: the stereo input choice at or above two sources, model 0, and at
    // least two input channels.
    request.twoSources = static_cast<int> (parameterValue (id::stereoinput)) >= kStereoInputTwoSources && model == 0
                         && getTotalNumInputChannels() >= 2;
    // The stage width is carried only with two sources; otherwise it is 0.
    request.stageWidth = request.twoSources ? inSteps (parameterValue (id::stagewidth), 3.0f) : 0.0f;
    return request;
}

// Choices below two sources are kept, clamped at 0. Choices at or above it give two sources under
// model 0, and 0 under any other model.
int VeltmoorProcessor::stereoInputMode() const
{
    const auto chosen = static_cast<int> (parameterValue (veltmoor::ids::stereoinput));
    if (chosen < kStereoInputTwoSources)
        return std::clamp (chosen, 0, kStereoInputTwoSources);
    // The legacy engine has no stage, so it hears each side on its own ear.
    return static_cast<int> (parameterValue (veltmoor::ids::modelversion)) == 0 ? kStereoInputTwoSources : 0;
}
