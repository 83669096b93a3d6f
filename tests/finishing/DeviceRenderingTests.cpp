/*
 * Tests offline biquad design and device rendering. designBiquad is checked against the cookbook
 * analogue prototypes, their landmark gains and its clamp below Nyquist, and runBiquad against the
 * section's steady-state gain. applyDevice is checked for stage order, for restoring RMS jointly
 * across channels, and for inputs it leaves unscaled or untouched. Expected values come either
 * from digitalResponse, which is the section's transfer function on the unit circle, or from
 * running designBiquad and runBiquad by hand with fresh state per stage. applyDevice must match
 * that hand-run result sample for sample.
 */
#include "Signals.h"
#include "finishing/Biquad.h"
#include "finishing/DeviceRendering.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

namespace
{
using namespace vmr::test;
using Complex = std::complex<double>;

// Evaluates H(z) with z^-1 = e^-jw, where w = 2 pi f / fs, for a section whose a0 is normalised to
// 1. At f = 0 this gives the sum of the b terms over 1 plus the sum of the a terms.
Complex digitalResponse (const vmr::Biquad& c, double frequency, double sampleRate)
{
    const auto z1 = std::polar (1.0, -2.0 * std::numbers::pi * frequency / sampleRate);
    return (c.b0 + c.b1 * z1 + c.b2 * z1 * z1) / (1.0 + c.a1 * z1 + c.a2 * z1 * z1);
}

// The cookbook's analogue prototypes, evaluated where the bilinear transform maps the digital
// frequency: s = j tan(w/2) / tan(w0/2). The digital section must match them exactly.
double prototypeMagnitude (const vmr::DeviceFilter& stage, double designFrequency, double frequency, double sampleRate)
{
    // At the design frequency s is exactly j. There the low-pass and high-pass magnitudes reduce
    // to Q, and the peaking magnitude reduces to a squared, the full linear gain.
    const Complex s { 0.0, std::tan (std::numbers::pi * frequency / sampleRate)
                               / std::tan (std::numbers::pi * designFrequency / sampleRate) };
    const double q = stage.q;
    const Complex denominator = s * s + s / q + 1.0;
    switch (stage.type)
    {
    case vmr::kHighPass:
        return std::abs (s * s / denominator);
    case vmr::kLowPass:
        return std::abs (1.0 / denominator);
    default:
    {
        // The default branch covers peaking and every unknown type. a is the square root of the
        // linear gain, so 6 dB gives about 1.41 and a centre gain of about 1.995.
        const double a = std::pow (10.0, stage.gainDb / 40.0);
        return std::abs ((s * s + s * (a / q) + 1.0) / (s * s + s / (a * q) + 1.0));
    }
    }
}

// Copies the stages in order into the spec's fixed array, with the count set to the list length.
vmr::DeviceSpec specOf (std::initializer_list<vmr::DeviceFilter> stages)
{
    vmr::DeviceSpec spec { "test", static_cast<std::int32_t> (stages.size()), {} };
    std::size_t k = 0;
    for (const auto& s : stages)
        spec.stages[k++] = s;
    return spec;
}

TEST (Biquad, MagnitudeFollowsTheCookbookPrototypes)
{
    const double fs = 48000.0;
    const vmr::DeviceFilter stages[] = {
        { vmr::kHighPass, 250.0, 1.2, 0.0 },
        { vmr::kLowPass, 3400.0, 0.9, 0.0 },
        { vmr::kPeaking, 1000.0, 1.0, 3.0 },
        { vmr::kPeaking, 3000.0, 0.8, -12.0 },
        { 7, 2250.0, 9.0, 9.0 }, // unknown types are peaking
    };
    for (const auto& stage : stages)
    {
        SCOPED_TRACE (testing::Message() << "type " << stage.type << " at " << stage.frequency);
        const auto section = vmr::designBiquad (stage, fs);
        // Each stage is checked at fixed frequencies plus its own, to 1e-9. Type 7 must match the
        // peaking prototype.
        for (double f : { 20.0, 100.0, stage.frequency, 1000.0, 5000.0, 15000.0 })
            EXPECT_NEAR (std::abs (digitalResponse (section, f, fs)),
                         prototypeMagnitude (stage, stage.frequency, f, fs), 1e-9)
                << f << " Hz";
    }

    // The cookbook's landmarks: low- and high-pass reach Q at the corner; a peak reaches its gain.
    const auto lowPass = vmr::designBiquad ({ vmr::kLowPass, 3400.0, 0.9, 0.0 }, fs);
    // The low-pass landmarks are unit gain at DC, Q (0.9) at the corner and zero at Nyquist (24
    // kHz at 48 kHz).
    EXPECT_NEAR (std::abs (digitalResponse (lowPass, 0.0, fs)), 1.0, 1e-12);
    EXPECT_NEAR (std::abs (digitalResponse (lowPass, 3400.0, fs)), 0.9, 1e-9);
    EXPECT_NEAR (std::abs (digitalResponse (lowPass, 24000.0, fs)), 0.0, 1e-9);
    const auto peak = vmr::designBiquad ({ vmr::kPeaking, 1000.0, 1.0, 6.0 }, fs);
    // A 6 dB peak must reach 10^(6/20), about 1.995, at its centre.
    EXPECT_NEAR (std::abs (digitalResponse (peak, 1000.0, fs)), std::pow (10.0, 6.0 / 20.0), 1e-9);
}

TEST (Biquad, CornerIsHeldBelowNyquist)
{
    // 20 kHz at 32 kHz is designed at 0.5 x 0.95 x 32000 = 15200 Hz.
    const vmr::DeviceFilter stage { vmr::kLowPass, 20000.0, 0.7, 0.0 };
    const auto held = vmr::designBiquad (stage, 32000.0);
    const auto at15200 = vmr::designBiquad ({ vmr::kLowPass, 15200.0, 0.7, 0.0 }, 32000.0);
    EXPECT_DOUBLE_EQ (held.b0, at15200.b0);
    EXPECT_DOUBLE_EQ (held.a1, at15200.a1);
    EXPECT_DOUBLE_EQ (held.a2, at15200.a2);
    // The held design must still reach its Q of 0.7 at the new corner.
    EXPECT_NEAR (std::abs (digitalResponse (held, 15200.0, 32000.0)), 0.7, 1e-9);
}

TEST (Biquad, RunningASectionGivesItsSteadyStateGain)
{
    const double fs = 48000.0;
    const auto section = vmr::designBiquad ({ vmr::kPeaking, 1000.0, 1.0, 9.0 }, fs);
    for (double f : { 200.0, 1000.0, 4000.0 })
    {
        auto x = makeSine (f, fs, 9600);
        double s1 = 0.0, s2 = 0.0;
        for (auto& v : x)
            v = vmr::runBiquad (section, s1, s2, v);
        // Measured from sample 4800 (0.1 s), once the start transient has decayed, each tone's
        // amplitude must equal |H| at that frequency to within 1e-3.
        EXPECT_NEAR (toneAmplitude (x, 4800, f, fs), std::abs (digitalResponse (section, f, fs)), 1e-3) << f << " Hz";
    }
}

TEST (ApplyDevice, RunsEveryStageInTableOrderFromRest)
{
    // Device 40 `through_a_door` puts its low-pass ahead of its high-pass.
    const auto& door = vmr::kDevices[40];
    ASSERT_EQ (door.stages[0].type, vmr::kLowPass);
    ASSERT_EQ (door.stages[1].type, vmr::kHighPass);

    const double fs = 44100.0;
    std::vector<std::vector<double>> channels { makeNoise (2000, 1), makeNoise (1500, 2) };
    auto expected = channels;
    double before = 0.0, after = 0.0;
    for (auto& channel : expected)
    {
        for (const auto v : channel)
            before += v * v;
        // Each stage runs over the whole channel from zero state, in table order, before the next
        // stage starts.
        for (int k = 0; k < door.stageCount; ++k)
        {
            const auto section = vmr::designBiquad (door.stages[static_cast<std::size_t> (k)], fs);
            double s1 = 0.0, s2 = 0.0;
            for (auto& v : channel)
                v = vmr::runBiquad (section, s1, s2, v);
        }
        for (const auto v : channel)
            after += v * v;
    }
    // Every channel gets one factor: the RMS over all 3500 samples of both channels before
    // filtering, divided by the RMS after. The 3500 divisors cancel.
    for (auto& channel : expected)
        for (auto& v : channel)
            v *= std::sqrt (before / 3500.0) / std::sqrt (after / 3500.0);

    // Filters in cascade commute, so only the exact samples reveal the order.
    vmr::applyDevice (channels, door, fs);
    // An exact comparison requires applyDevice to take the same floating-point steps in the same
    // order.
    EXPECT_EQ (channels, expected);
}

TEST (ApplyDevice, RestoresTheRmsOfAllChannelsTogether)
{
    // The high-pass removes nearly all of channel 0's 30 Hz tone but little of channel 1's 1 kHz.
    const double fs = 48000.0;
    std::vector<std::vector<double>> channels { makeSine (30.0, fs, 4800), makeSine (1000.0, fs, 4800, 0.5) };
    const double energyBefore = energyOf (channels);
    const double channel0Before = energyOf ({ channels[0] });

    vmr::applyDevice (channels, vmr::kDevices[15], fs);

    EXPECT_NEAR (energyOf (channels), energyBefore, 1e-9 * energyBefore);
    // Joint energy must be restored to within 1e-9 relative. Channel 0 alone must keep under 20%
    // of its energy, which per-channel rescaling could not give.
    EXPECT_LT (energyOf ({ channels[0] }), 0.2 * channel0Before) << "restored jointly, not per channel";
}

TEST (ApplyDevice, LeavesInputsItCannotRescaleAlone)
{
    const double fs = 48000.0;
    const auto noise = makeNoise (512, 7);

    SCOPED_TRACE ("no stages: bit-identical");
    std::vector<std::vector<double>> untouched { noise, noise };
    // Device 0 has no stages, so the samples must stay bit-identical.
    vmr::applyDevice (untouched, vmr::kDevices[0], fs);
    EXPECT_EQ (untouched[0], noise);
    EXPECT_EQ (untouched[1], noise);

    std::vector<std::vector<double>> none;
    // An empty channel list must stay empty.
    vmr::applyDevice (none, vmr::kDevices[15], fs);
    EXPECT_TRUE (none.empty());

    // A response at or below an RMS of 1e-12 is filtered but not rescaled.
    const auto spec = specOf ({ { vmr::kLowPass, 1000.0, 0.7, 0.0 } });
    // A single 1e-12 sample at index 3 of 64 has an RMS of 1.25e-13. The expected result is
    // therefore the filtered impulse with no gain applied.
    std::vector<std::vector<double>> faint { makeImpulse (64, 3, 1e-12) };
    vmr::applyDevice (faint, spec, fs);
    const auto section = vmr::designBiquad (spec.stages[0], fs);
    auto expected = makeImpulse (64, 3, 1e-12);
    double s1 = 0.0, s2 = 0.0;
    for (auto& v : expected)
        v = vmr::runBiquad (section, s1, s2, v);
    EXPECT_EQ (faint[0], expected);
}

TEST (ApplyDevice, StageCountAboveTheArrayUsesFourStages)
{
    auto tooMany = vmr::kDevices[1];
    // A count of 9 exceeds the stage array. The output must equal device 1 run with its own count,
    // which shows the count is held to four.
    tooMany.stageCount = 9;
    std::vector<std::vector<double>> a { makeNoise (300, 3) };
    auto b = a;
    vmr::applyDevice (a, tooMany, 48000.0);
    vmr::applyDevice (b, vmr::kDevices[1], 48000.0);
    EXPECT_EQ (a, b);
}

} // namespace
