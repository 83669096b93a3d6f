#pragma once

#include <juce_dsp/juce_dsp.h>

#include <utility>
#include <vector>

namespace veltmoor
{
// The parameter values the wet effects read at their turn in a block, in their own units.
struct WetSettings
{
    double characterDrive = 0.0; // the character control times the space's drive; 0 for the legacy engine
    bool freeze = false;
    float tailModPercent = 0.0f;
    float tailModRateHz = 0.3f;
    float crossfeedPercent = 0.0f;
    float duckDb = 0.0f;
    float duckThresholdDb = -30.0f;
    float duckReleaseMs = 300.0f;
};

// What happens to the convolved signal before it meets the dry one, in this order: a per-space
// asymmetric saturation, a looping freeze, a modulated delay that animates the tail, low and
// high cut, mid/side width, a low-passed crossfeed, and ducking by the level of the dry input.
// Runs in place on two channels; everything is sized in prepare(), nothing allocates after.
class WetEffects
{
public:
    // Silence reaching effects at rest is passed on as silence without computing it; the output
    // is the same bits either way. Off only for comparisons.
    bool skipsSilence = true;

    // Sizes and clears every state; the smoothed cutoffs and width start at the values given.
    void prepare (double sampleRate, int blockSize, float lowCutHz, float highCutHz, float width);

    // Clears the two filters' history (releaseResources); the rest stays.
    void resetFilters();

    // New targets for the smoothed cutoffs and width; each ramps over 50 ms.
    void setTargets (float lowCutHz, float highCutHz, float width);

    // wet: the two wet channels, n samples; dry: the host buffer, whose first max (inputs, 1)
    // channels hold the dry input the ducking listens to.
    void process (juce::AudioBuffer<float>& wet, int n, const WetSettings& settings,
                  const juce::AudioBuffer<float>& dry, int inputs);

    // The last block was passed on as silence without computing it.
    bool skippedLastBlock() const { return lastBlockSkipped; }

    // The zero-delay-feedback state-variable filter (Zavalishin's topology-preserving transform)
    // with its state in view, so that a filter at rest can be recognised; states under 1e-8 are
    // set to zero after every block, so a silent filter comes to rest within its own decay.
    struct TptFilter
    {
        bool highPass = false;
        float g = 0.0f, h = 0.0f, r2 = 0.0f;
        float s1[2] {}, s2[2] {};
        double sampleRate = 48000.0;

        void setCutoff (float hz);
        void process (float* const* channels, int n);
        void reset();
        bool isAtRest() const { return s1[0] == 0.0f && s1[1] == 0.0f && s2[0] == 0.0f && s2[1] == 0.0f; }
    };

private:
    bool isAtRest (const juce::AudioBuffer<float>& wet, int n, const WetSettings& settings,
                   const juce::AudioBuffer<float>& dry, int inputs) const;
    void passSilence (juce::AudioBuffer<float>& wet, int n, const WetSettings& settings);
    // The cutoffs for this block, moving both ramps on by its length.
    std::pair<float, float> nextCutoffs (int n);
    void character (float* const* channels, int n);
    void freeze (float* const* channels, int n, bool on);
    void modulate (float* const* channels, int n);
    void cut (juce::AudioBuffer<float>& wet, int n);
    void widen (float* const* channels, int n);
    void crossfeed (float* const* channels, int n);
    void duck (float* const* channels, int n, const WetSettings& settings, const juce::AudioBuffer<float>& dry,
               int inputs);

    double sampleRate = 48000.0;

    juce::AudioBuffer<float> freezeBuffer;
    int freezeWritePosition = 0, freezeFilled = 0, freezeLoopLength = 0, freezeLoopStart = 0, freezeReadPosition = 0;
    bool freezeWasOn = false;
    float freezeGain = 0.0f, freezeGainStep = 1.0f;

    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd> modulationDelay;
    double modulationPhase = 0.0;

    TptFilter lowCutFilter, highCutFilter;
    int modulationSilentFor = 0; // zeros pushed into the modulation delay in a row
    bool lastBlockSkipped = false;
    juce::SmoothedValue<float> lowCutHz, highCutHz, widthSmoothed;
    // The controls that shape every sample glide too; they start where the first block finds them.
    void followControls (const WetSettings& settings);
    bool controlsSmoothing() const;
    juce::SmoothedValue<float> modulationPercent, modulationRateHz, crossfeedPercent, characterDrive;
    bool controlsStarted = false;

    float crossfeedCoefficient = 0.0f;
    float crossfeedState[2] {};

    float duckEnvelope = 0.0f, duckGain = 1.0f;
    float duckAttackCoefficient = 0.0f, duckReleaseCoefficient = 0.0f, duckGainCoefficient = 0.0f;
};

} // namespace veltmoor
