#pragma once

#include <juce_dsp/juce_dsp.h>

namespace veltmoor
{
// The gap before the reverb starts: free in milliseconds or a note length at the host's tempo,
// never more than 250 ms, gliding over 50 ms when it changes.
class PreDelay
{
public:
    static constexpr double kLongestMs = 250.0;

    // The pre-delay in milliseconds for a sync choice (0 free, 1..16 a division, above: none).
    static double milliseconds (int syncChoice, float freeMs, float tempoBpm);

    // Sizes the line for 300 ms and starts the delay at startSamples, without a glide.
    void prepare (double sampleRate, int blockSize, float startSamples);
    // Clears the line's contents (releaseResources).
    void reset();
    void setTargetSamples (float samples);

    // Delays both channels in place. With no delay and no glide under way the line is left
    // alone, neither fed nor read.
    void process (float* const* channels, int n);

    // Silence fed to a line that holds only silence is passed on as it is (it would come out as
    // zeros all the same). Off only for comparisons.
    bool skipsSilence = true;

private:
    int silentFor = 0;          // zeros fed to the line in a row
    bool lineLeftAlone = false; // not fed since the delay was last used: what it holds is stale
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> line;
    juce::SmoothedValue<float> delaySamples;
};

} // namespace veltmoor
