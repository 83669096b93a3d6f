#include "support/JuceConvolution.h"
#include "convolution/PartitionedConvolution.h"
#include "support/AudioThreadCalls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
using Channels = std::vector<std::vector<float>>;

// Noise under an exponential decay, as a room's response; seed picks the channel.
std::vector<float> decayingNoise (int length, unsigned seed)
{
    std::mt19937 random (seed);
    std::normal_distribution<float> noise (0.0f, 0.3f);
    std::vector<float> response (static_cast<std::size_t> (length));
    for (int i = 0; i < length; ++i)
        response[static_cast<std::size_t> (i)] =
            noise (random)
            * std::exp (-6.9f * static_cast<float> (i) / std::max (0.3f * static_cast<float> (length), 1.0f));
    return response;
}

// A dense burst of noise followed by scattered clicks, so that every partition meets input at
// every phase of its blocks while the exact convolution stays cheap to compute.
Channels probeInput (int totalLength, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    std::uniform_int_distribution<int> place (0, totalLength - 1);
    Channels input (2, std::vector<float> (static_cast<std::size_t> (totalLength), 0.0f));
    for (auto& channel : input)
    {
        for (int i = 0; i < std::min (700, totalLength); ++i)
            channel[static_cast<std::size_t> (i)] = value (random);
        for (int click = 0; click < 24; ++click)
            channel[static_cast<std::size_t> (place (random))] = value (random);
    }
    return input;
}

// The convolution in double precision, summed over the input's non-zero samples only.
std::vector<double> directConvolution (const std::vector<float>& input, const std::vector<float>& response)
{
    std::vector<double> output (input.size(), 0.0);
    for (std::size_t s = 0; s < input.size(); ++s)
        if (input[s] != 0.0f)
            for (std::size_t k = 0; k < response.size() && s + k < output.size(); ++k)
                output[s + k] += static_cast<double> (input[s]) * static_cast<double> (response[k]);
    return output;
}

// Runs the input through the engine in blocks of blockSize, returning what came out.
Channels convolveInBlocks (vmr::ConvolutionEngine& engine, Channels signal, int blockSize)
{
    const auto length = static_cast<int> (signal[0].size());
    for (int start = 0; start < length; start += blockSize)
        engine.process (signal[0].data() + start, signal[1].data() + start, std::min (blockSize, length - start));
    return signal;
}

// The same with the first channel of the input heard through both response channels.
Channels convolveOneInputInBlocks (vmr::ConvolutionEngine& engine, const std::vector<float>& input, int blockSize)
{
    const auto length = static_cast<int> (input.size());
    Channels output (2, std::vector<float> (input.size()));
    for (int start = 0; start < length; start += blockSize)
        engine.processOneInput (input.data() + start, output[0].data() + start, output[1].data() + start,
                                std::min (blockSize, length - start));
    return output;
}

// The largest difference from the reference, relative to the reference's peak.
double relativeError (const std::vector<float>& output, const std::vector<double>& reference)
{
    double peak = 0.0, error = 0.0;
    for (std::size_t i = 0; i < reference.size(); ++i)
    {
        peak = std::max (peak, std::abs (reference[i]));
        error = std::max (error, std::abs (static_cast<double> (output[i]) - reference[i]));
    }
    return error / std::max (peak, 1e-30);
}

class EqualsDirectConvolution : public ::testing::TestWithParam<int>
{
};

// Every block size against one exact reference per response; mono responses feed both channels
// from one array, as the slots do. One input through a stereo response, as a two-source slot runs
// its engines, gives the very bits of the same input fed to both channels, whatever places beside
// each other the engines are given.
TEST_P (EqualsDirectConvolution, AtEveryBlockSizeForMonoAndStereoResponses)
{
    const auto length = GetParam();
    const auto left = decayingNoise (length, 1), right = decayingNoise (length, 2);
    // Past the response's end by more than the largest partition's latency, so every level runs dry.
    const auto total = length + 140000;
    const auto input = probeInput (total, 3);
    const std::vector<double> stereoReference[] { directConvolution (input[0], left),
                                                  directConvolution (input[1], right) };
    const auto monoRight = directConvolution (input[1], left);
    const auto bothInputsLeft = Channels { input[0], input[0] };

    for (const bool mono : { false, true })
        for (const int blockSize : { 1, 7, 64, 512, 1000, 4096 })
        {
            if (blockSize == 1 && length > 100000)
                continue; // a second of samples one by one says nothing the shorter responses don't
            vmr::PartitionedConvolution engine;
            engine.prepare (kRate, blockSize);
            engine.load (left.data(), mono ? left.data() : right.data(), length, kRate);
            const auto output = convolveInBlocks (engine, input, blockSize);
            EXPECT_EQ (engine.installedLength(), length);
            EXPECT_LT (relativeError (output[0], stereoReference[0]), 1e-5) << "block " << blockSize;
            EXPECT_LT (relativeError (output[1], mono ? monoRight : stereoReference[1]), 1e-5)
                << "block " << blockSize << (mono ? " mono" : " stereo");
            if (mono)
                continue;

            vmr::PartitionedConvolution oneInput, twoCopies;
            oneInput.setPlaceBesideOthers (2);
            twoCopies.setPlaceBesideOthers (1);
            for (auto* each : { &oneInput, &twoCopies })
            {
                each->prepare (kRate, blockSize);
                each->load (left.data(), right.data(), length, kRate);
            }
            const auto heard = convolveOneInputInBlocks (oneInput, input[0], blockSize);
            const auto copied = convolveInBlocks (twoCopies, bothInputsLeft, blockSize);
            EXPECT_LT (relativeError (heard[0], stereoReference[0]), 1e-5) << "block " << blockSize << " one input";
            for (std::size_t ch = 0; ch < 2; ++ch)
                EXPECT_EQ (std::memcmp (heard[ch].data(), copied[ch].data(), heard[ch].size() * sizeof (float)), 0)
                    << "block " << blockSize << " channel " << ch << " one input";
        }
}

// One sample, the head alone, the head's edge, each level's edges, a 12 s hall at 48 kHz, and a
// response long enough for the largest partitions (17 s at 48 kHz, 4.3 s at 192 kHz).
INSTANTIATE_TEST_SUITE_P (ResponseLengths, EqualsDirectConvolution,
                          ::testing::Values (1, 7, 64, 65, 513, 2049, 8193, 32769, 100000, 576000, 819201));

TEST (PartitionedConvolution, EqualsTheFrameworksEngine)
{
    const auto length = 96000;
    const auto left = decayingNoise (length, 4), right = decayingNoise (length, 5);
    std::mt19937 random (6);
    std::uniform_real_distribution<float> value (-0.5f, 0.5f);
    Channels input (2, std::vector<float> (144000));
    for (auto& channel : input)
        std::generate (channel.begin(), channel.end(), [&] { return value (random); });

    for (const int blockSize : { 7, 512 })
    {
        veltmoor::JuceConvolution reference;
        reference.prepare (kRate, blockSize);
        reference.load (left.data(), right.data(), length, kRate);
        Channels silence (2, std::vector<float> (static_cast<std::size_t> (blockSize)));
        for (int attempt = 0; attempt < 5000 && reference.installedLength() != length; ++attempt)
        {
            convolveInBlocks (reference, silence, blockSize); // its loader installs in the background
            juce::Thread::sleep (1);
        }
        ASSERT_EQ (reference.installedLength(), length);
        reference.reset();

        vmr::PartitionedConvolution engine;
        engine.prepare (kRate, blockSize);
        engine.load (left.data(), right.data(), length, kRate);
        const auto expected = convolveInBlocks (reference, input, blockSize);
        const auto output = convolveInBlocks (engine, input, blockSize);
        for (std::size_t ch = 0; ch < 2; ++ch)
        {
            const std::vector<double> asDouble (expected[ch].begin(), expected[ch].end());
            EXPECT_LT (relativeError (output[ch], asDouble), 1e-5) << "block " << blockSize << " channel " << ch;
        }
    }
}

// A response loaded while audio runs is heard from the next block on, with a history of its own:
// that block sounds as a fresh engine with the new response would.
TEST (PartitionedConvolution, InstallsALoadedResponseAtTheNextBlock)
{
    const auto first = decayingNoise (20000, 7), second = decayingNoise (30000, 8);
    const auto input = probeInput (60000, 9);
    constexpr int kBlock = 300;

    vmr::PartitionedConvolution engine;
    engine.prepare (kRate, kBlock);
    engine.load (first.data(), first.data(), 20000, kRate);
    auto output = input;
    constexpr int kSwitchAt = 30000;
    for (int start = 0; start < kSwitchAt; start += kBlock)
        engine.process (output[0].data() + start, output[1].data() + start, kBlock);
    EXPECT_EQ (engine.installedLength(), 20000);

    engine.load (second.data(), second.data(), 30000, kRate);
    EXPECT_EQ (engine.installedLength(), 20000); // nothing changes between blocks
    for (int start = kSwitchAt; start < 60000; start += kBlock)
    {
        engine.process (output[0].data() + start, output[1].data() + start, kBlock);
        EXPECT_EQ (engine.installedLength(), 30000);
    }

    vmr::PartitionedConvolution fresh;
    fresh.prepare (kRate, kBlock);
    fresh.load (second.data(), second.data(), 30000, kRate);
    Channels tail (2);
    for (std::size_t ch = 0; ch < 2; ++ch)
        tail[ch].assign (input[ch].begin() + kSwitchAt, input[ch].end());
    tail = convolveInBlocks (fresh, tail, kBlock);
    for (std::size_t ch = 0; ch < 2; ++ch)
        for (std::size_t i = 0; i < tail[ch].size(); ++i)
            ASSERT_EQ (output[ch][kSwitchAt + i], tail[ch][i]) << "channel " << ch << " sample " << i;
}

// After a reset nothing of the earlier input rings on: an impulse gives back the response alone.
TEST (PartitionedConvolution, ResetClearsAllHistory)
{
    const auto response = decayingNoise (50000, 10);
    vmr::PartitionedConvolution engine;
    engine.prepare (kRate, 512);
    engine.load (response.data(), response.data(), 50000, kRate);
    convolveInBlocks (engine, probeInput (70000, 11), 512);
    engine.reset();

    Channels impulse (2, std::vector<float> (60000, 0.0f));
    impulse[0][0] = impulse[1][0] = 1.0f;
    const auto output = convolveInBlocks (engine, impulse, 512);
    EXPECT_EQ (engine.installedLength(), 50000);
    const std::vector<double> expected (response.begin(), response.end());
    std::vector<double> padded (expected);
    padded.resize (60000, 0.0);
    EXPECT_LT (relativeError (output[0], padded), 1e-6);
    EXPECT_LT (relativeError (output[1], padded), 1e-6);
}

// The convolver alone: taking up a newly loaded response and every block size between, through
// all of its levels' periods, without touching the heap or waiting.
TEST (PartitionedConvolution, InstallsAndConvolvesWithoutHeapOrBlockingCalls)
{
    std::vector<float> response (900000);
    for (std::size_t i = 0; i < response.size(); ++i)
        response[i] = std::sin (0.001f * static_cast<float> (i)) / (1.0f + 0.001f * static_cast<float> (i));
    vmr::PartitionedConvolution engine;
    engine.prepare (48000.0, 4096);
    std::vector<float> left (4096, 0.25f), right (4096, -0.25f);
    // The last with partitions of 65536, heard through one input as a two-source slot runs it.
    for (const auto& lengthAndHow :
         { std::pair { 100000, false }, std::pair { 200000, false }, std::pair { 900000, true } })
    {
        // Named copies, not a structured binding: clang 14 cannot capture those in a lambda.
        const auto length = lengthAndHow.first;
        const auto oneInput = lengthAndHow.second;
        engine.load (response.data(), response.data(), length, 48000.0);
        int processed = 0;
        for (int block = 1; processed < 150000; block = block * 3 % 4093 + 1)
        {
            const auto calls = veltmoor::test::callsDuring (
                [&]
                {
                    if (oneInput)
                        engine.processOneInput (left.data(), left.data(), right.data(), block);
                    else
                        engine.process (left.data(), right.data(), block);
                });
            ASSERT_EQ (calls.heap, 0) << "block of " << block << " at " << processed;
            ASSERT_EQ (calls.blocking, 0) << "block of " << block << " at " << processed;
            processed += block;
        }
        EXPECT_EQ (engine.installedLength(), length);
    }
}

// Before any response, and for an empty one, the engine is silent.
TEST (PartitionedConvolution, IsSilentWithoutAResponse)
{
    vmr::PartitionedConvolution engine;
    engine.prepare (kRate, 64);
    Channels block (2, std::vector<float> (64, 0.5f));
    block = convolveInBlocks (engine, block, 64);
    EXPECT_EQ (engine.installedLength(), 0);
    EXPECT_TRUE (std::all_of (block[0].begin(), block[0].end(), [] (float x) { return x == 0.0f; }));

    engine.load (nullptr, nullptr, 0, kRate);
    block.assign (2, std::vector<float> (64, 0.5f));
    block = convolveInBlocks (engine, block, 64);
    EXPECT_EQ (engine.installedLength(), 0);
    EXPECT_TRUE (std::all_of (block[1].begin(), block[1].end(), [] (float x) { return x == 0.0f; }));
}

} // namespace

// Loud passages between silences shorter and longer than the response, through an engine that
// skips silence and one that does not: the same bits, and the skipping starts only once the tail
// has died and stops at the first block that carries sound again.
TEST (PartitionedConvolution, SkipsSilenceWithoutChangingABit)
{
    constexpr int kLength = 30000; // the response
    const auto response = decayingNoise (kLength, 12);
    // (start, end) of each loud passage; the gaps are 10000, 100000 and 200000 samples.
    const std::pair<int, int> passages[] { { 0, 5000 }, { 15000, 20000 }, { 120000, 125000 }, { 325000, 330000 } };
    constexpr int kTotal = 420000;
    std::mt19937 random (13);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    Channels input (2, std::vector<float> (kTotal, 0.0f));
    for (const auto& [from, to] : passages)
        for (auto& channel : input)
            for (int i = from; i < to; ++i)
                channel[static_cast<std::size_t> (i)] = value (random);

    for (const int blockSize : { 1, 64, 500, 4096 })
    {
        vmr::PartitionedConvolution skipping, working;
        working.setSkipsSilence (false);
        for (auto* engine : { &skipping, &working })
        {
            engine->prepare (kRate, blockSize);
            engine->load (response.data(), response.data(), kLength, kRate);
        }
        auto skipped = input, worked = input;
        int lastSound = -1; // the last sample of input that was not zero
        for (int start = 0; start < kTotal; start += blockSize)
        {
            const auto n = std::min (blockSize, kTotal - start);
            skipping.process (skipped[0].data() + start, skipped[1].data() + start, n);
            working.process (worked[0].data() + start, worked[1].data() + start, n);
            const auto sounds = [&] (std::size_t i) { return input[0][i] != 0.0f || input[1][i] != 0.0f; };
            bool blockSounds = false;
            for (int i = start; i < start + n; ++i)
                if (sounds (static_cast<std::size_t> (i)))
                    blockSounds = true, lastSound = i;
            if (blockSounds || start - lastSound <= kLength)
            {
                ASSERT_FALSE (skipping.skippedLastBlock()) << "block " << blockSize << " at " << start;
            }
            else if (start - lastSound > kLength + 3 * 48000)
            {
                ASSERT_TRUE (skipping.skippedLastBlock()) << "block " << blockSize << " at " << start;
            }
            ASSERT_FALSE (working.skippedLastBlock());
        }
        for (std::size_t ch = 0; ch < 2; ++ch)
            EXPECT_EQ (std::memcmp (skipped[ch].data(), worked[ch].data(), kTotal * sizeof (float)), 0)
                << "block " << blockSize; // every bit, the signs of zeros too
    }
}
