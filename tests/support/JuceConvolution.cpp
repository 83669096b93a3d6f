#include "JuceConvolution.h"

namespace veltmoor
{
namespace
{
    constexpr int kHeadSize = 1024;
}

JuceConvolution::JuceConvolution() : convolution (juce::dsp::Convolution::NonUniform { kHeadSize }) {}

void JuceConvolution::prepare (double sampleRate, int maximumBlockSize)
{
    convolution.prepare ({ sampleRate, static_cast<juce::uint32> (std::max (maximumBlockSize, 1)), 2 });
}

void JuceConvolution::load (const float* left, const float* right, int length, double sampleRate)
{
    juce::AudioBuffer<float> response (2, length);
    response.copyFrom (0, 0, left, length);
    response.copyFrom (1, 0, right, length);
    convolution.loadImpulseResponse (std::move (response), sampleRate, juce::dsp::Convolution::Stereo::yes,
                                     juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
}

int JuceConvolution::installedLength() const { return convolution.getCurrentIRSize(); }

void JuceConvolution::process (float* left, float* right, int numSamples)
{
    float* channels[] { left, right };
    juce::dsp::AudioBlock<float> block (channels, 2, static_cast<std::size_t> (numSamples));
    convolution.process (juce::dsp::ProcessContextReplacing<float> (block));
}

void JuceConvolution::reset() { convolution.reset(); }

} // namespace veltmoor
