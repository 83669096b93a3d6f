// The cost of one convolution engine on the audio thread: a 12 s stereo response at 48 kHz in
// 512-sample blocks, reported as the share of one core that real time needs.
#include "support/JuceConvolution.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <random>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// Decaying noise with a 3 s reverberation time, as a long hall's response would be.
std::vector<float> decayingNoise (int length, unsigned seed)
{
    std::mt19937 random (seed);
    std::normal_distribution<float> noise (0.0f, 0.05f);
    std::vector<float> response (static_cast<std::size_t> (length));
    for (int i = 0; i < length; ++i)
        response[static_cast<std::size_t> (i)] =
            noise (random) * std::exp (-6.9f * static_cast<float> (i) / (3.0f * 48000.0f));
    return response;
}

void juceConvolution (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI framework;
    const auto length = static_cast<int> (state.range (0));
    const auto left = decayingNoise (length, 1), right = decayingNoise (length, 2);

    veltmoor::JuceConvolution engine;
    engine.prepare (kRate, kBlock);
    engine.load (left.data(), right.data(), length, kRate);
    juce::AudioBuffer<float> block (2, kBlock);
    while (engine.installedLength() != length) // the framework installs on a background thread
    {
        block.clear();
        engine.process (block.getWritePointer (0), block.getWritePointer (1), kBlock);
        juce::Thread::sleep (1);
    }

    std::mt19937 random (3);
    std::uniform_real_distribution<float> input (-0.5f, 0.5f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < kBlock; ++i)
            block.setSample (ch, i, input (random));
    for (auto _ : state)
    {
        engine.process (block.getWritePointer (0), block.getWritePointer (1), kBlock);
        benchmark::ClobberMemory();
    }
    // Seconds of audio per second of processing; its inverse is the share of a core.
    state.counters["realtime_share"] =
        benchmark::Counter (static_cast<double> (kBlock) / kRate,
                            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK (juceConvolution)->Arg (576000)->Arg (48000)->Unit (benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
