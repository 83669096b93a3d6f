#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace veltmoor
{
// How the host's input becomes the two-channel wet input: a mono input spread to both sides,
// and the judgement whether a stereo input really carries two different signals, which the
// two-source engines blend between.
class InputRouting
{
public:
    void prepare (double sampleRate);

    // A host may hand on NaN or infinity from a faulty plug-in before us, and one such sample
    // would ring through the convolution and stay in every recursive filter for good: it is
    // taken as silence. Samples beyond +96 dB full scale are held there, so that no sum of
    // them can overflow.
    static void sanitiseInput (juce::AudioBuffer<float>& buffer, int inputs, int n);

    // Copies channel 0 into the channels that have no input of their own (a mono track on a
    // stereo output arrives on both sides).
    static void spreadFirstInput (juce::AudioBuffer<float>& buffer, int inputs, int outputs, int n);

    // 50 ms of non-silent blocks whose sides agree within 60 dB make the input mono; one block
    // that differs by more than -50 dB makes it stereo again. Only while judging.
    void judgeMono (const juce::AudioBuffer<float>& buffer, int n, bool judging);

    // Moves the mono weight toward the judgement over 50 ms, one value per sample.
    void fillMonoBlend (float* blend, int n);

    // The wet input: left and right (or the one input twice), folded to their mean when asked.
    static void routeWet (const juce::AudioBuffer<float>& buffer, int inputs, bool fold, juce::AudioBuffer<float>& wet,
                          int n);

    bool inputIsMono() const { return isMono; }
    // Samples of agreeing sides counted toward the judgement.
    int monoEvidenceSamples() const { return monoCandidateSamples; }

private:
    double sampleRate = 48000.0;
    bool isMono = false;
    int monoCandidateSamples = 0;
    float monoWeight = 0.0f;
    float monoWeightStep = 1.0f;
};

} // namespace veltmoor
