#pragma once

#include <algorithm>

namespace vmr
{
// One stereo convolver: input channel 0 with response channel 0, input 1 with response 1. The
// render thread loads responses; the audio thread processes blocks and sees the new response
// once the engine has installed it, which may be some blocks later. Only load() may run on
// another thread than the audio thread, and it never makes the audio thread wait.
class ConvolutionEngine
{
public:
    virtual ~ConvolutionEngine() = default;

    // Preparation: no block is processed and nothing is loaded meanwhile.
    virtual void prepare (double sampleRate, int maximumBlockSize) = 0;

    // Render thread: hands over a two-channel response of length samples at sampleRate; the
    // samples are copied.
    virtual void load (const float* left, const float* right, int length, double sampleRate) = 0;

    // Audio thread: the length in samples of the response being heard (0 before the first).
    virtual int installedLength() const = 0;

    // Audio thread: convolves numSamples (at most the prepared block size) in place.
    virtual void process (float* left, float* right, int numSamples) = 0;

    // Audio thread: one input heard through both response channels, into left and right (left
    // may be the input itself, right may not): the same bits as process on two copies of the
    // input. An engine may keep the input's history once instead of twice, so a response is best
    // run through one of the two calls only.
    virtual void processOneInput (const float* input, float* left, float* right, int numSamples)
    {
        std::copy_n (input, numSamples, right);
        if (left != input)
            std::copy_n (input, numSamples, left);
        process (left, right, numSamples);
    }

    // Clears the convolution history, keeping the installed response.
    virtual void reset() = 0;

    // Audio thread: whether the last block was skipped because its input and everything the
    // engine remembers were exactly zero; its output was then zero.
    virtual bool skippedLastBlock() const { return false; }

    // Preparation: whether silence may be skipped at all (the output is the same bits either way).
    virtual void setSkipsSilence (bool) {}

    // Preparation: engines run side by side on the same clock tell each one its place (0, 1, 2,
    // ...), so that an engine whose dearest work falls at fixed points of its clock can move it
    // apart from the others'. The output is the same bits whatever the place.
    virtual void setPlaceBesideOthers (int) {}

    // Render thread: frees what the audio thread has let go of (responses it replaced), so that
    // the audio thread itself never frees memory.
    virtual void releaseRetired() {}

    // Render thread, while the audio thread does not run this engine: forgets the response,
    // installed or loaded, and frees its memory; the engine is then silent until the next load.
    virtual void unload() {}
};

} // namespace vmr
