#include "PreDelay.h"

#include "catalogue/PreDelayDivisions.h"
#include "finishing/Silence.h"

#include <cmath>

namespace veltmoor
{
namespace
{
    constexpr double kFallbackTempo = 120.0;
    constexpr float kNoDelay = 0.5f; // samples; at or below, the line is bypassed
} // namespace

double PreDelay::milliseconds (int syncChoice, float freeMs, float tempoBpm)
{
    if (syncChoice <= 0)
        return freeMs;
    if (syncChoice >= static_cast<int> (vmr::kPreDelayDivisions.size()))
        return 0.0;
    const auto tempo = tempoBpm > 0.0f ? static_cast<double> (tempoBpm) : kFallbackTempo;
    const auto& division = vmr::kPreDelayDivisions[static_cast<std::size_t> (syncChoice)];
    return std::min (vmr::divisionMilliseconds (division, tempo), kLongestMs);
}

void PreDelay::prepare (double sampleRate, int blockSize, float startSamples)
{
    line.prepare ({ sampleRate, static_cast<juce::uint32> (std::max (blockSize, 1)), 2 });
    line.setMaximumDelayInSamples (static_cast<int> (std::floor (0.3 * sampleRate)) + 8);
    line.reset();
    silentFor = 0;
    lineLeftAlone = false;
    delaySamples.reset (static_cast<int> (std::floor (0.05f * sampleRate)));
    delaySamples.setCurrentAndTargetValue (startSamples);
}

void PreDelay::reset() { line.reset(); }

void PreDelay::setTargetSamples (float samples) { delaySamples.setTargetValue (samples); }

void PreDelay::process (float* const* channels, int n)
{
    if (! (delaySamples.getTargetValue() > kNoDelay || delaySamples.isSmoothing()))
    {
        delaySamples.skip (n);
        lineLeftAlone = true;
        return;
    }
    if (lineLeftAlone)
    {
        // Used again: it starts from silence, so a glide outrunning what has been fed since
        // reads silence, never what it held from before.
        line.reset();
        silentFor = line.getMaximumDelayInSamples() + 5;
        lineLeftAlone = false;
    }
    const auto silent = vmr::isSilent (channels[0], n) && vmr::isSilent (channels[1], n);
    const auto emptied = silentFor > line.getMaximumDelayInSamples() + 4;
    silentFor = vmr::silentRunAfter (silentFor, silent, n);
    if (skipsSilence && silent && emptied && ! delaySamples.isSmoothing())
        return;
    for (int i = 0; i < n; ++i)
    {
        line.setDelay (delaySamples.getNextValue());
        for (int ch = 0; ch < 2; ++ch)
        {
            line.pushSample (ch, channels[ch][i]);
            channels[ch][i] = line.popSample (ch);
        }
    }
}

} // namespace veltmoor
