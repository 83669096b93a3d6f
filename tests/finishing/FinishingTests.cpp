/*
 * Checks vmr::detail::finishResponse and finishPair against hand-built raw responses made from
 * ramps, impulses, sines and seeded noise. finishResponse is shown to cut every channel at the
 * rounded direct-sound delay, pad a short later channel with zeros, scale total energy to one
 * half, leave near-silent input at its level, and bake in a device filter only when its last
 * argument is true. finishPair is shown to cut both sources at the earlier delay and return four
 * equal-length channels, the first source's two ears and then the second's. It copies a
 * one-channel source to both of its ears and sets one shared gain from the two sources' average
 * energy, held down when the peak would pass 0.95.
 */
#include "Signals.h"
#include "finishing/DeviceRendering.h"
#include "finishing/Finishing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using namespace vmr::test;

// A ramp 1, 2, 3 ... tells from any finished sample which raw sample it came from.
std::vector<double> makeRamp (std::size_t length)
{
    // Values start at 1, not 0, so the first kept sample is never zero and gives a usable gain for
    // the ratio checks below.
    std::vector<double> x (length);
    for (std::size_t i = 0; i < length; ++i)
        x[i] = static_cast<double> (i + 1);
    return x;
}

// Copies the first scene row and changes only its device, so a test can pick a device filter while
// every other scene field stays as in kScenes[0].
vmr::SceneData sceneWithDevice (int device)
{
    auto scene = vmr::kScenes[0];
    scene.device = device;
    return scene;
}

TEST (FinishResponse, CutsToTheDirectSoundRoundingHalvesUp)
{
    // 1024 Hz makes every delay below an exact number of samples.
    const double fs = 1024.0;
    struct Case
    {
        double delaySamples;
        std::size_t cut;
    };
    // With 10 samples, a delay of 2.4 rounds down to a cut of 2 and leaves 8 samples, while 2.5
    // rounds up to 3 and leaves 7 starting at ramp value 4.
    const Case cases[] = {
        { 0.0, 0 },   { 2.4, 2 }, { 2.5, 3 }, { 2.6, 3 }, { 3.5, 4 }, { -2.5, 0 }, // negative delays cut nothing
        { 9.0, 9 },                                                                // the last sample
        { 500.0, 9 },                                                              // past the end: one sample survives
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "delay " << c.delaySamples << " samples");
        // The delay is given in seconds, so the sample count is divided by fs; both channels hold
        // the same ramp and must shrink by the same cut.
        vmr::IrResult raw { { makeRamp (10), makeRamp (10) }, c.delaySamples / fs };
        const auto finished = vmr::detail::finishResponse (raw, vmr::kScenes[0], fs, false);
        ASSERT_EQ (finished.channels.size(), 2u);
        ASSERT_EQ (finished.channels[0].size(), 10 - c.cut);
        ASSERT_EQ (finished.channels[1].size(), 10 - c.cut);
        // Position by ratio, since the level has been normalised.
        const double scale = finished.channels[0][0] / static_cast<double> (c.cut + 1);
        for (std::size_t i = 0; i < finished.channels[0].size(); ++i)
            EXPECT_NEAR (finished.channels[0][i], scale * static_cast<double> (c.cut + 1 + i), 1e-12);
    }

    // A NaN delay must cut nothing, so all 10 samples stay.
    vmr::IrResult undefinedDelay { { makeRamp (10) }, std::numeric_limits<double>::quiet_NaN() };
    EXPECT_EQ (vmr::detail::finishResponse (undefinedDelay, vmr::kScenes[0], fs, false).channels[0].size(), 10u);
}

TEST (FinishResponse, NormalisesToHalfEnergyWithThePeakWellBelowTheCap)
{
    struct Case
    {
        const char* name;
        vmr::IrResult raw;
    };
    // The cases cover stereo noise, a loud impulse beside an all-zero channel, and a quiet mono
    // sine, so the normalisation may not depend on level or channel count.
    const Case cases[] = {
        { "noise", { { makeNoise (4000, 1), makeNoise (4000, 2) }, 0.01 } },
        { "loud impulse", { { makeImpulse (100, 20, 40.0), makeImpulse (100, 30, 0.0) }, 0.0 } },
        { "quiet mono", { { makeSine (500.0, 48000.0, 2000, 1e-4) }, 0.0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto finished = vmr::detail::finishResponse (c.raw, vmr::kScenes[0], 48000.0, false);
        EXPECT_NEAR (energyOf (finished.channels), 0.5, 1e-12);
        // One sample of magnitude a adds a² to the energy, so at energy 0.5 no sample can exceed
        // sqrt(0.5), about 0.707.
        EXPECT_LE (peakOf (finished.channels), std::sqrt (0.5) + 1e-12);
    }
}

TEST (FinishResponse, SilenceAndNothingStayAsTheyAre)
{
    const double fs = 1000.0;
    // At 1000 Hz, 0.003 s is 3 samples, so ten zeros become seven; the exact-zero comparison also
    // rules out any NaN in the result.
    vmr::IrResult silent { { std::vector<double> (10, 0.0), std::vector<double> (10, 0.0) }, 0.003 };
    const auto finishedSilence = vmr::detail::finishResponse (silent, vmr::kScenes[0], fs, false);
    ASSERT_EQ (finishedSilence.channels.size(), 2u);
    EXPECT_EQ (finishedSilence.channels[0], std::vector<double> (7, 0.0));

    // Energy 1e-20 is below the normalisation floor: cut, but left at its level.
    vmr::IrResult faint { { makeImpulse (10, 5, 1e-10) }, 0.002 };
    const auto finishedFaint = vmr::detail::finishResponse (faint, vmr::kScenes[0], fs, false);
    EXPECT_EQ (finishedFaint.channels[0], makeImpulse (8, 3, 1e-10));

    // A result with no channels stays empty, even with a delay and a device filter asked for.
    EXPECT_TRUE (vmr::detail::finishResponse ({}, vmr::kScenes[0], fs, false).channels.empty());
    EXPECT_TRUE (vmr::detail::finishResponse ({ {}, 0.5 }, sceneWithDevice (15), fs, true).channels.empty());
}

TEST (FinishResponse, ShortLaterChannelIsPaddedNotOverread)
{
    // The 2 ms delay cuts 2 samples from both channels; the 4-sample second channel keeps ramp
    // values 3 and 4 at indices 0 and 1 and is zero-padded to 8.
    vmr::IrResult raw { { makeRamp (10), makeRamp (4) }, 2.0 / 1000.0 };
    const auto finished = vmr::detail::finishResponse (raw, vmr::kScenes[0], 1000.0, false);
    ASSERT_EQ (finished.channels[1].size(), 8u);
    EXPECT_GT (finished.channels[1][1], 0.0);
    for (std::size_t i = 2; i < 8; ++i)
        EXPECT_EQ (finished.channels[1][i], 0.0);
}

TEST (FinishResponse, BakesTheLegacyDeviceOnlyWhenAsked)
{
    const double fs = 48000.0;
    const vmr::IrResult raw { { makeNoise (3000, 5), makeNoise (3000, 6) }, 0.001 };
    // The expected path: filter the raw channels with a given spec first, then finish without a
    // device; a baked result must match this exactly.
    const auto withSpec = [&] (const vmr::DeviceSpec& spec)
    {
        auto filtered = raw;
        vmr::applyDevice (filtered.channels, spec, fs);
        return vmr::detail::finishResponse (filtered, vmr::kScenes[0], fs, false).channels;
    };
    const auto plain = vmr::detail::finishResponse (raw, vmr::kScenes[0], fs, false).channels;

    // Telephone and drive-through use the earlier engine's filter sets; other devices their own.
    EXPECT_EQ (vmr::detail::finishResponse (raw, sceneWithDevice (15), fs, true).channels,
               withSpec (vmr::v09::kDeviceOverrides[0].spec));
    // Device 15 has an override, so its own kDevices row must give a different result, which shows
    // the override is the one used.
    EXPECT_NE (vmr::detail::finishResponse (raw, sceneWithDevice (15), fs, true).channels,
               withSpec (vmr::kDevices[15]));
    EXPECT_EQ (vmr::detail::finishResponse (raw, sceneWithDevice (3), fs, true).channels,
               withSpec (vmr::v09::kDeviceOverrides[1].spec));
    EXPECT_EQ (vmr::detail::finishResponse (raw, sceneWithDevice (40), fs, true).channels,
               withSpec (vmr::kDevices[40]));

    // Devices 0, -1 and 43 all give the unfiltered result even with baking asked for.
    for (int device : { 0, -1, 43 })
        EXPECT_EQ (vmr::detail::finishResponse (raw, sceneWithDevice (device), fs, true).channels, plain) << device;
    // With baking off, even a device that has an override leaves the response unfiltered.
    EXPECT_EQ (vmr::detail::finishResponse (raw, sceneWithDevice (15), fs, false).channels, plain);
}

TEST (FinishPair, CutsBothSourcesByTheEarlierDelayAndPadsTheShorter)
{
    const double fs = 1000.0;
    // At 1000 Hz the delays are 4 and 2 samples; both sources are cut by 2, so the left keeps ramp
    // values 3 to 10 and the right keeps 3 to 6, padded with zeros to 8.
    vmr::IrResult left { { makeRamp (10), makeRamp (10) }, 0.004 };
    vmr::IrResult right { { makeRamp (6), makeRamp (6) }, 0.002 };
    const auto pair = vmr::detail::finishPair (left, right, fs);

    // Channels 0 and 1 come from the first source and 2 and 3 from the second.
    ASSERT_EQ (pair.channels.size(), 4u);
    for (const auto& channel : pair.channels)
        ASSERT_EQ (channel.size(), 8u);
    // Both sources share one gain, so the right source's ramp is checked against the scale found
    // from the left.
    const double scale = pair.channels[0][0] / 3.0;
    for (std::size_t i = 0; i < 8; ++i)
    {
        EXPECT_NEAR (pair.channels[0][i], scale * static_cast<double> (i + 3), 1e-12);
        EXPECT_NEAR (pair.channels[3][i], i < 4 ? scale * static_cast<double> (i + 3) : 0.0, 1e-12);
    }

    // The longer response may be the right one; the length follows the longer either way.
    const auto swapped = vmr::detail::finishPair (right, left, fs);
    EXPECT_EQ (swapped.channels[0].size(), 8u);
    EXPECT_EQ (swapped.channels[0][5], 0.0);
}

TEST (FinishPair, OneChannelSourcesFeedBothEars)
{
    // The mono left source must fill both its output channels with identical data, while the
    // two-channel right source keeps its channels distinct.
    vmr::IrResult left { { makeNoise (50, 1) }, 0.0 };
    vmr::IrResult right { { makeNoise (50, 2), makeNoise (50, 3) }, 0.0 };
    const auto pair = vmr::detail::finishPair (left, right, 1000.0);
    ASSERT_EQ (pair.channels.size(), 4u);
    EXPECT_EQ (pair.channels[0], pair.channels[1]);
    EXPECT_NE (pair.channels[2], pair.channels[3]);

    // Two empty sources still give four channels, each of them empty.
    const auto nothing = vmr::detail::finishPair ({}, {}, 1000.0);
    ASSERT_EQ (nothing.channels.size(), 4u);
    EXPECT_TRUE (nothing.channels[0].empty());

    // A missing second source becomes zeros as long as the first source.
    const auto oneSided = vmr::detail::finishPair (left, {}, 1000.0);
    EXPECT_EQ (oneSided.channels[2], std::vector<double> (50, 0.0));
}

TEST (FinishPair, AverageSourceEnergyIsHalfUnlessThePeakWouldPassTheCap)
{
    // A loud left and a quiet right: the average over the two sources sets the level.
    const vmr::IrResult loud { { makeNoise (1000, 1), makeNoise (1000, 2) }, 0.0 };
    // quiet is loud scaled by 0.1, so its energy is 0.01 of loud's; a single shared gain keeps
    // that ratio after finishing.
    vmr::IrResult quiet = loud;
    for (auto& channel : quiet.channels)
        for (auto& x : channel)
            x *= 0.1;
    const auto pair = vmr::detail::finishPair (loud, quiet, 1000.0);
    const double leftEnergy = energyOf ({ pair.channels[0], pair.channels[1] });
    const double rightEnergy = energyOf ({ pair.channels[2], pair.channels[3] });
    EXPECT_NEAR (0.5 * (leftEnergy + rightEnergy), 0.5, 1e-12);
    EXPECT_NEAR (rightEnergy / leftEnergy, 0.01, 1e-12);

    // One sample in one ear of one source: the energy rule alone would put the peak at 1.
    const vmr::IrResult spike { { makeImpulse (10, 0, 3.0), std::vector<double> (10, 0.0) }, 0.0 };
    const auto capped = vmr::detail::finishPair (spike, { { std::vector<double> (10, 0.0) }, 0.0 }, 1000.0);
    EXPECT_DOUBLE_EQ (peakOf (capped.channels), 0.95);

    // Silent sources are left silent.
    const vmr::IrResult silent { { std::vector<double> (10, 0.0) }, 0.0 };
    // All-zero sources have no energy to scale and must come out all zero.
    EXPECT_EQ (peakOf (vmr::detail::finishPair (silent, silent, 1000.0).channels), 0.0);
}

} // namespace
