/*
 * Implements the static buffer helpers and the stateful mono judgement. prepare sets the sample
 * rate and clears the judgement, and must run first, because the count and the ramp step derive
 * from the rate. Each block, judgeMono updates isMono from the mid and side energies.
 * fillMonoBlend then ramps monoWeight toward that verdict one sample at a time. routeWet copies
 * the input into the two-channel wet buffer.
 */
#include "InputRouting.h"

#include <algorithm>
#include <cmath>

namespace veltmoor
{
namespace
{
    // The threshold scales with the block: a 512-sample block needs a summed mid energy above
    // about 2.05e-6.
    constexpr double kSilencePerSample = 4.0e-9; // mean (L + R)^2 below this: too quiet to judge
    // Energy ratios: 1e-6 is -60 dB and 1e-5 is -50 dB. Between the two, the verdict and the count
    // stay as they are.
    constexpr double kMonoRatio = 1.0e-6;        // side within 60 dB of mid
    constexpr double kStereoRatio = 1.0e-5;      // side above -50 dB of mid
    // At 48 kHz this is 2400 samples.
    constexpr double kJudgementSeconds = 0.05;
} // namespace

void InputRouting::prepare (double rate)
{
    sampleRate = rate;
    isMono = false;
    monoCandidateSamples = 0;
    monoWeight = 0.0f;
    // At 48 kHz the step is 1/2400, so a full ramp takes 2400 samples; a zero rate gives step 1,
    // an instant switch.
    monoWeightStep = static_cast<float> (1.0 / std::max (kJudgementSeconds * rate, 1.0));
}

void InputRouting::sanitiseInput (juce::AudioBuffer<float>& buffer, int inputs, int n)
{
    constexpr float limit = 65536.0f;
    // A cleared buffer holds only silence, so there is nothing to sanitise.
    if (n <= 0 || buffer.hasBeenCleared())
        return;
    for (int ch = 0; ch < std::min (inputs, buffer.getNumChannels()); ++ch)
    {
        auto* x = buffer.getWritePointer (ch);
        for (int i = 0; i < n; ++i)
            x[i] = std::isfinite (x[i]) ? std::clamp (x[i], -limit, limit) : 0.0f;
    }
}

void InputRouting::spreadFirstInput (juce::AudioBuffer<float>& buffer, int inputs, int outputs, int n)
{
    if (n <= 0 || buffer.hasBeenCleared())
        return;
    // Starting at max(inputs, 1) keeps channel 0 from being copied onto itself; with 1 input and 2
    // outputs, only channel 1 is filled.
    for (int ch = std::max (inputs, 1); ch < std::min (outputs, buffer.getNumChannels()); ++ch)
        buffer.copyFrom (ch, 0, buffer, 0, 0, n);
}

void InputRouting::judgeMono (const juce::AudioBuffer<float>& buffer, int n, bool judging)
{
    if (! judging || buffer.getNumChannels() < 2)
        return;
    const auto* left = buffer.getReadPointer (0);
    const auto* right = buffer.getReadPointer (1);
    double side = 0.0, mid = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double l = left[i], r = right[i];
        side += (l - r) * (l - r);
        mid += (l + r) * (l + r);
    }
    // Written as a negation so that a NaN energy also counts as too quiet.
    if (! (mid > n * kSilencePerSample))
        return;
    if (side < kMonoRatio * mid)
    {
        // Counted up to the judgement and no further, however long the input stays mono.
        const auto needed = static_cast<int> (std::floor (sampleRate * kJudgementSeconds));
        // Example: 512-sample blocks at 48 kHz reach 2560 after five blocks, which caps at 2400
        // and sets mono.
        monoCandidateSamples = std::min (needed, monoCandidateSamples + std::min (n, needed));
        if (monoCandidateSamples >= needed)
            isMono = true;
    }
    else if (side > kStereoRatio * mid)
    {
        monoCandidateSamples = 0;
        isMono = false;
    }
}

void InputRouting::fillMonoBlend (float* blend, int n)
{
    const auto target = isMono ? 1.0f : 0.0f;
    // The ramp clamps to the target exactly, so the equality test finds the finished state and
    // takes the flat fill.
    if (monoWeight == target)
    {
        std::fill_n (blend, n, target);
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        monoWeight = monoWeight < target ? std::min (monoWeight + monoWeightStep, target)
                                         : std::max (monoWeight - monoWeightStep, target);
        blend[i] = monoWeight;
    }
}

void InputRouting::routeWet (const juce::AudioBuffer<float>& buffer, int inputs, bool fold,
                             juce::AudioBuffer<float>& wet, int n)
{
    if (buffer.hasBeenCleared() || buffer.getNumChannels() == 0)
    {
        // The wet buffer needs at least two channels; both are written below.
        wet.clear (0, n);
        return;
    }
    // Picks the source for the right side: channel 0 for a single input or a one-channel buffer,
    // otherwise channel 1.
    const auto second = std::min (std::min (std::max (inputs, 1), 2), buffer.getNumChannels()) - 1;
    wet.copyFrom (0, 0, buffer, 0, 0, n);
    wet.copyFrom (1, 0, buffer, second, 0, n);
    // With a single input both sides already match, so there is nothing to fold.
    if (inputs >= 2 && fold)
    {
        auto* left = wet.getWritePointer (0);
        auto* right = wet.getWritePointer (1);
        for (int i = 0; i < n; ++i)
            left[i] = right[i] = (left[i] + right[i]) * 0.5f;
    }
}

} // namespace veltmoor
