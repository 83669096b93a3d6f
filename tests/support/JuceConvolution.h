#pragma once

#include "convolution/ConvolutionEngine.h"

#include <juce_dsp/juce_dsp.h>

namespace veltmoor
{
// The framework's partitioned convolver behind our engine interface: non-uniform partitions
// with a 1024-sample head, responses installed by its background loader.
class JuceConvolution final : public vmr::ConvolutionEngine
{
public:
    JuceConvolution();

    void prepare (double sampleRate, int maximumBlockSize) override;
    void load (const float* left, const float* right, int length, double sampleRate) override;
    int installedLength() const override;
    void process (float* left, float* right, int numSamples) override;
    void reset() override;

private:
    juce::dsp::Convolution convolution;
};

} // namespace veltmoor
