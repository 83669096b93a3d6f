#pragma once

#include "convolution/ConvolutionEngine.h"

#include <array>
#include <atomic>

namespace vmr
{
// A zero-latency convolver whose partitions grow along the response: a short direct-form head,
// then levels of uniform partitions of 64, 256, 1024, 4096 and 16384 samples, and 65536 for the
// rest of a very long response (a long hall at a high sample rate). Long partitions
// stream far fewer spectra per sample than short ones, and each one starts twice its own length
// into the response, so a level's work on a block has a whole period to run in. It runs in
// pieces of a few microseconds spread evenly over that period: the products in ranges of bins,
// and transforms longer than 2048 points split into sub-transforms (RealTransform), so that no
// block pays for a whole large transform and the dearest block stays near the mean.
//
// load() computes every partition's spectrum on the calling thread and hands the finished
// response over through an atomic pointer; process() installs it at the start of its next call,
// with a clean history. The response it replaces is freed by the next load() or releaseRetired(),
// never on the audio thread.
class PartitionedConvolution final : public ConvolutionEngine
{
public:
    PartitionedConvolution() = default;
    ~PartitionedConvolution() override;
    PartitionedConvolution (const PartitionedConvolution&) = delete;
    PartitionedConvolution& operator= (const PartitionedConvolution&) = delete;

    void prepare (double sampleRate, int maximumBlockSize) override;
    void load (const float* left, const float* right, int length, double sampleRate) override;
    int installedLength() const override;
    void process (float* left, float* right, int numSamples) override;
    // Keeps one input history and transforms each input block once. A response that switches
    // between this and process() restarts with a clean history.
    void processOneInput (const float* input, float* left, float* right, int numSamples) override;
    void reset() override;
    void releaseRetired() override;
    void unload() override;

    // Silence is skipped unless a comparison turns it off.
    void setSkipsSilence (bool shouldSkip) override { skipsSilence = shouldSkip; }
    bool skippedLastBlock() const override { return lastBlockSkipped; }
    void setPlaceBesideOthers (int place) override;

    struct Response;

private:
    void run (std::array<const float*, 2> input, std::array<float*, 2> output, int inputs, int numSamples);

    bool skipsSilence = true;
    int lead = 0; // chunks by which this engine's spread work trails the work of an engine in place 0
    bool lastBlockSkipped = false;
    Response* installed = nullptr;              // audio thread
    std::atomic<Response*> pending { nullptr }; // loaded, not yet installed
    std::atomic<Response*> retired { nullptr }; // replaced by the audio thread, a list to free
};

} // namespace vmr
