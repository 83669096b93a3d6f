/*
 * Tests the real-time device chain. Each test builds a chain with chainAt, which prepares it at a
 * rate and then selects a device, and feeds it float channels through Block. The output is
 * compared with hand-run biquads, with level limits, or with another chain run on the same input.
 * The checks cover the per-channel coefficient layout, out-of-range device numbers, band shaping
 * and compression, the limiter ceiling, compressor timing across sample rates, and whether state
 * is kept or reset on reselection. They also cover channel-count handling and that processing
 * makes no heap or blocking calls.
 */
#include "Signals.h"
#include "finishing/DeviceChain.h"
#include "support/AudioThreadCalls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <vector>

namespace
{
using namespace vmr::test;

// A float stereo block that hands out the channel pointers process() takes.
struct Block
{
    // One float vector per input signal. The double test signals are rounded to float here, so any
    // expected copy must be rounded the same way, as Block ({ signal }).channels[0] does.
    std::vector<std::vector<float>> channels;
    // Raw pointers into the channel vectors. Resizing a channel, or copying a Block, leaves these
    // pointing at other storage.
    std::vector<float*> pointers;

    // Converts each double signal to a float channel first, then records each channel's data
    // pointer once all channels exist.
    Block (std::initializer_list<std::vector<double>> signals)
    {
        for (const auto& s : signals)
            channels.emplace_back (s.begin(), s.end());
        for (auto& c : channels)
            pointers.push_back (c.data());
    }

    // A negative numChannels passes every channel. The block length always comes from channel 0,
    // so every passed channel must be at least that long.
    void run (vmr::DeviceChain& chain, int numChannels = -1)
    {
        chain.process (pointers.data(), numChannels < 0 ? static_cast<int> (channels.size()) : numChannels,
                       static_cast<int> (channels[0].size()));
    }

    // Widens a channel back to double so it can be given to toneAmplitude.
    std::vector<double> channel (std::size_t c) const { return { channels[c].begin(), channels[c].end() }; }
};

// Prepares before selecting, because a new rate only reaches the coefficients at the next
// setDevice, as FillsOneSetOfSectionsPerChannel shows.
vmr::DeviceChain chainAt (double sampleRate, int device)
{
    vmr::DeviceChain chain;
    chain.prepare (sampleRate);
    chain.setDevice (device);
    return chain;
}

TEST (DeviceChain, FillsOneSetOfSectionsPerChannel)
{
    const auto chain = chainAt (44100.0, 15); // telephone: three stages
    ASSERT_EQ (chain.sectionCount, 3);
    for (std::size_t k = 0; k < 3; ++k)
    {
        const auto expected = vmr::designBiquad (vmr::kDevices[15].stages[k], 44100.0);
        // Channel 0's sections start at index 0 and channel 1's at index 4. Each stage k must
        // therefore sit at both k and k + 4 with exactly the designed coefficients.
        for (std::size_t offset : { std::size_t { 0 }, std::size_t { 4 } })
        {
            const auto& c = chain.sections[k + offset].coefficients;
            EXPECT_EQ (c.b0, expected.b0);
            EXPECT_EQ (c.b1, expected.b1);
            EXPECT_EQ (c.b2, expected.b2);
            EXPECT_EQ (c.a1, expected.a1);
            EXPECT_EQ (c.a2, expected.a2);
        }
    }
    // The slots past the three used stages, 3 for channel 0 and 7 for channel 1, must hold a
    // pass-through section, with b0 of 1 and a1 of 0.
    EXPECT_EQ (chain.sections[3].coefficients.b0, 1.0);
    EXPECT_EQ (chain.sections[7].coefficients.a1, 0.0);

    // A new rate takes effect with the next selection, even of the same device.
    auto rechosen = chainAt (44100.0, 15);
    rechosen.prepare (96000.0);
    rechosen.setDevice (15);
    EXPECT_EQ (rechosen.sections[1].coefficients.b0, vmr::designBiquad (vmr::kDevices[15].stages[1], 96000.0).b0);
}

TEST (DeviceChain, NoDeviceLeavesTheAudioUntouched)
{
    const auto noise = makeNoise (256, 9);
    // Device 0, a negative number and numbers past the table must all end up as device 0, which
    // passes audio bit for bit. The reference is the noise rounded to float, not the double noise.
    for (int device : { 0, -3, 43, 1000 })
    {
        auto chain = chainAt (48000.0, device);
        EXPECT_EQ (chain.device, 0);
        Block block { noise, noise };
        block.run (chain);
        EXPECT_EQ (block.channels[0], Block ({ noise }).channels[0]) << device;
    }
}

TEST (DeviceChain, TelephoneBandLimitsAndLiftsItsMiddle)
{
    // At a low level the saturator is nearly linear and the compressor idle, so each tone comes
    // out at the filters' gain times the make-up gain.
    const double fs = 48000.0;
    const auto& spec = vmr::kDevices[15];
    const double makeup = std::pow (10.0, vmr::kDeviceDrives[15].makeupDb / 20.0);
    for (double f : { 100.0, 1000.0, 8000.0 })
    {
        auto chain = chainAt (fs, 15);
        Block block { makeSine (f, fs, 9600, 1e-3) };
        block.run (chain);

        auto reference = makeSine (f, fs, 9600, 1e-3);
        for (int k = 0; k < spec.stageCount; ++k)
        {
            const auto section = vmr::designBiquad (spec.stages[static_cast<std::size_t> (k)], fs);
            double s1 = 0.0, s2 = 0.0;
            for (auto& v : reference)
                v = vmr::runBiquad (section, s1, s2, v);
        }
        // The output tone over the reference tone, both measured from sample 4800 on so that start
        // transients have died out, must equal the make-up gain to within 1%.
        EXPECT_NEAR (toneAmplitude (block.channel (0), 4800, f, fs) / (makeup * toneAmplitude (reference, 4800, f, fs)),
                     1.0, 0.01)
            << f << " Hz";
        // At 1 kHz the peaking stage must lift the tone above 1.3 times the input level after
        // make-up. At 100 Hz and 8 kHz the tone must fall below 0.6 of it.
        if (f == 1000.0)
            EXPECT_GT (toneAmplitude (block.channel (0), 4800, f, fs), 1e-3 * makeup * 1.3) << "peaking lift";
        else
            EXPECT_LT (toneAmplitude (block.channel (0), 4800, f, fs), 1e-3 * makeup * 0.6) << "band edge";
    }

    // A loud tone is squashed: far less gain than the quiet one got.
    auto chain = chainAt (fs, 15);
    Block loud { makeSine (1000.0, fs, 9600, 0.5) };
    loud.run (chain);
    EXPECT_LT (toneAmplitude (loud.channel (0), 4800, 1000.0, fs) / 0.5, 0.5 * makeup);
}

TEST (DeviceChain, LimiterHoldsLoudInputNearTheCeiling)
{
    // Hearing aid: 17.8 dB of make-up gain; megaphone: heavy drive.
    const double fs = 48000.0;
    for (int device : { 39, 10, 40 })
    {
        auto chain = chainAt (fs, device);
        // Channel 0 is a near-full-scale 700 Hz sine and channel 1 is noise, so both a tonal peak
        // and a broadband peak must be held.
        Block block { makeSine (700.0, fs, 24000, 0.99), makeNoise (24000, 4) };
        block.run (chain);
        // worst covers all 24000 samples. settled covers only those from 4800 on, which is 0.1 s
        // at 48 kHz.
        double worst = 0.0, settled = 0.0;
        for (std::size_t c = 0; c < 2; ++c)
            for (std::size_t i = 0; i < 24000; ++i)
            {
                const double v = std::abs (block.channels[c][i]);
                worst = std::max (worst, v);
                if (i >= 4800)
                    settled = std::max (settled, v);
            }
        EXPECT_LE (worst, 0.95 / 0.8) << device; // the level detector takes 0.8 of a new peak at once
        EXPECT_LE (settled, 0.97) << device;
    }
}

TEST (DeviceChain, CompressorTimingIsTheSameAtEveryRate)
{
    // A loud 1 kHz burst then a quiet tail: the gain falls with the attack time and recovers
    // with the release time, both in milliseconds, so the level over time must not follow the rate.
    const auto levelsOverTime = [] (int device, double fs)
    {
        // 0.36 s of signal: a 0.5 sine for the first 60 ms, then 0.01 for the rest.
        const auto length = static_cast<std::size_t> (0.36 * fs);
        std::vector<double> x (length);
        for (std::size_t i = 0; i < length; ++i)
        {
            const double t = static_cast<double> (i) / fs;
            x[i] = (t < 0.06 ? 0.5 : 0.01) * std::sin (2.0 * std::numbers::pi * 1000.0 * t);
        }
        auto chain = chainAt (fs, device);
        Block block { x };
        block.run (chain);

        std::vector<double> peaks;
        // Each window is 2 ms long and starts at the listed time, with indices scaled by fs. For
        // example, the 62 ms window at 44.1 kHz covers samples 2734 to 2821, just after the burst
        // ends, where release governs the level.
        for (double ms : { 1.0, 3.0, 6.0, 12.0, 30.0, 62.0, 70.0, 100.0, 150.0, 250.0 })
        {
            double peak = 0.0;
            for (auto i = static_cast<std::size_t> (ms * 1e-3 * fs);
                 i < static_cast<std::size_t> ((ms + 2.0) * 1e-3 * fs); ++i)
                peak = std::max (peak, static_cast<double> (std::abs (block.channels[0][i])));
            peaks.push_back (peak);
        }
        return peaks;
    };

    // For devices 11 and 15, every window's peak at 44.1 kHz and at 96 kHz must be within 3% of
    // the same window at 48 kHz.
    for (int device : { 11, 15 })
    {
        const auto reference = levelsOverTime (device, 48000.0);
        for (double fs : { 44100.0, 96000.0 })
        {
            const auto levels = levelsOverTime (device, fs);
            for (std::size_t k = 0; k < levels.size(); ++k)
                EXPECT_NEAR (levels[k] / reference[k], 1.0, 0.03)
                    << "device " << device << " at " << fs << " Hz, window " << k;
        }
    }
}

TEST (DeviceChain, ReselectingKeepsStateAndChangingRestartsIt)
{
    const double fs = 48000.0;
    const auto first = makeNoise (512, 1);
    const auto second = makeNoise (512, 2);
    std::vector<double> both (first);
    both.insert (both.end(), second.begin(), second.end());

    // One run over the 1024-sample concatenation is the reference for processing it in two halves.
    auto continuous = chainAt (fs, 11);
    Block whole { both, both };
    whole.run (continuous);

    auto reselected = chainAt (fs, 11);
    Block a { first, first }, b { second, second };
    a.run (reselected);
    // Selecting the device already in use must keep the chain's state, so the second half
    // continues exactly as in the continuous run.
    reselected.setDevice (11);
    b.run (reselected);
    const auto& wholeLeft = whole.channels[0];
    const auto& wholeRight = whole.channels[1];
    EXPECT_EQ (a.channels[0], std::vector<float> (wholeLeft.begin(), wholeLeft.begin() + 512));
    EXPECT_EQ (b.channels[1], std::vector<float> (wholeRight.begin() + 512, wholeRight.end()));

    auto switched = chainAt (fs, 11);
    Block c { first, first }, d { second, second };
    c.run (switched);
    // Passing through another device and back must reset the state, so the second block matches a
    // new chain given only that block.
    switched.setDevice (12);
    switched.setDevice (11);
    d.run (switched);
    auto fresh = chainAt (fs, 11);
    Block e { second, second };
    e.run (fresh);
    EXPECT_EQ (d.channels, e.channels);
}

TEST (DeviceChain, ProcessesOneOrTwoChannelsOnly)
{
    const double fs = 48000.0;
    const auto x = makeSine (440.0, fs, 2048, 0.8);
    const auto other = makeNoise (2048, 5);

    // One channel: channel 0 alone, shaped as a stereo call with the same signal on both sides.
    auto mono = chainAt (fs, 20);
    Block single { x, other };
    // Only channel 0 is processed. Channel 1 is still in the pointer list, to show that it is not
    // written.
    single.run (mono, 1);
    auto stereo = chainAt (fs, 20);
    Block twin { x, x };
    twin.run (stereo);
    // The mono result must match channel 0 of a stereo run with the same signal on both sides, bit
    // for bit.
    EXPECT_EQ (single.channels[0], twin.channels[0]);
    EXPECT_EQ (single.channels[1], Block ({ other }).channels[0]);

    // Three channels: the third is left alone.
    auto chain = chainAt (fs, 20);
    Block three { x, x, other };
    three.run (chain);
    EXPECT_EQ (three.channels[0], twin.channels[0]);
    EXPECT_EQ (three.channels[2], Block ({ other }).channels[0]);
}

TEST (DeviceChain, ProcessAllocatesNothing)
{
    auto chain = chainAt (48000.0, 18);
    Block block { makeNoise (4096, 1), makeNoise (4096, 2) };

    // Counts heap and blocking calls across two runs, a reselection of the same device and a
    // one-channel run. Each count must be zero.
    const auto calls = veltmoor::test::callsDuring (
        [&]
        {
            block.run (chain);
            chain.setDevice (18);
            block.run (chain, 1);
        });
    EXPECT_EQ (calls.heap, 0);
    EXPECT_EQ (calls.blocking, 0);

    // The counter does see allocations.
    EXPECT_GT (veltmoor::test::heapCallsDuring (
                   []
                   {
                       auto probe = std::make_unique<std::vector<float>> (16);
                       veltmoor::test::keep (probe->data());
                   }),
               0);
}

} // namespace
