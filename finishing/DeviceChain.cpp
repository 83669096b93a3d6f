#include "DeviceChain.h"
#include "Silence.h"

#include <algorithm>
#include <cmath>

namespace vmr
{
namespace
{
    constexpr double kLimiterCeiling = 0.95;
    // The limiter level follows a rising peak almost at once and falls with a time constant of
    // about 2000 samples.
    constexpr double kLimiterRiseNew = 0.8, kLimiterRiseKeep = 0.2;
    constexpr double kLimiterFallNew = 0.0005, kLimiterFallKeep = 0.9995;
    constexpr double kSaturatorBiasPerAsymmetry = 0.35;

    double decibelsToGain (double decibels) { return std::pow (10.0, decibels / 20.0); }

    // One-pole smoothing factor for a time constant of `samples`, never below exp(-1).
    double smoothingFactor (double samples) { return std::exp (samples > 1.0 ? -1.0 / samples : -1.0); }
} // namespace

void DeviceChain::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    device = 0;
    sectionCount = 0;
    clearState();
}

void DeviceChain::setDevice (int newDevice)
{
    if (newDevice == device)
        return;

    device = isPlayableDevice (newDevice) ? newDevice : 0;
    sectionCount = 0;
    if (device != 0)
    {
        const auto& spec = kDevices[static_cast<std::size_t> (device)];
        sectionCount = std::clamp (spec.stageCount, 0, kSectionsPerChannel);
        for (int k = 0; k < sectionCount; ++k)
        {
            const auto coefficients = designBiquad (spec.stages[static_cast<std::size_t> (k)], sampleRate);
            sections[static_cast<std::size_t> (k)].coefficients = coefficients;
            sections[static_cast<std::size_t> (k + kSectionsPerChannel)].coefficients = coefficients;
        }
    }
    clearState();
}

void DeviceChain::clearState()
{
    for (auto& section : sections)
        section.s1 = section.s2 = 0.0;
    envelope = 0.0;
    limiterLevel = 0.0;
}

bool DeviceChain::isAtRest() const
{
    return envelope == 0.0 && limiterLevel == 0.0
           && std::all_of (sections.begin(), sections.end(),
                           [] (const Section& section) { return section.s1 == 0.0 && section.s2 == 0.0; });
}

void DeviceChain::process (float* const* channels, int numChannels, int numSamples)
{
    if (device <= 0 || numChannels <= 0 || numSamples <= 0)
        return;
    if (skipsSilence && isAtRest() && isSilent (channels[0], numSamples)
        && (numChannels == 1 || isSilent (channels[1], numSamples)))
        return;

    const auto& drive = kDeviceDrives[static_cast<std::size_t> (device)];
    const double driveGain = drive.drive;
    const double bias = kSaturatorBiasPerAsymmetry * drive.asymmetry;
    const double restingOutput = std::tanh (bias);
    const double inverseDrive = 1.0 / std::max (drive.drive, 1.0e-6);
    const double threshold = decibelsToGain (drive.thresholdDb);
    const double attack = smoothingFactor (drive.attackMs * 0.001 * sampleRate);
    const double release = smoothingFactor (drive.releaseMs * 0.001 * sampleRate);
    const double compressionExponent = 1.0 / std::max (1.0, drive.ratio) - 1.0;
    const double makeup = decibelsToGain (drive.makeupDb);
    const int processed = numChannels == 1 ? 1 : 2;

    for (int i = 0; i < numSamples; ++i)
    {
        double shaped[2] {};
        double peak = 0.0;
        for (int ch = 0; ch < processed; ++ch)
        {
            double y = static_cast<double> (channels[ch][i]);
            for (int k = 0; k < sectionCount; ++k)
            {
                auto& section = sections[static_cast<std::size_t> (ch * kSectionsPerChannel + k)];
                y = runBiquad (section.coefficients, section.s1, section.s2, y);
            }
            // Subtracting tanh(bias) keeps silence silent; dividing by the drive keeps small
            // signals near unity gain, so the drive decides where the curve bends.
            shaped[ch] = (std::tanh (driveGain * y + bias) - restingOutput) * inverseDrive;
            peak = std::max (peak, std::abs (shaped[ch]));
        }

        const double a = peak > envelope ? attack : release;
        envelope = envelope * a + peak * (1.0 - a);
        const double compressorGain =
            threshold > 0.0 && envelope > threshold ? std::pow (envelope / threshold, compressionExponent) : 1.0;
        const double gain = compressorGain * makeup;

        const double limiterInput = peak * gain;
        limiterLevel = limiterInput > limiterLevel ? kLimiterRiseNew * limiterInput + kLimiterRiseKeep * limiterLevel
                                                   : kLimiterFallNew * limiterInput + kLimiterFallKeep * limiterLevel;
        const double limiterGain = limiterLevel > kLimiterCeiling ? kLimiterCeiling / limiterLevel : 1.0;

        for (int ch = 0; ch < processed; ++ch)
            channels[ch][i] = static_cast<float> (shaped[ch] * gain * limiterGain);
    }

    for (auto& section : sections)
        settleAtRest (section.s1), settleAtRest (section.s2);
    settleAtRest (envelope);
    settleAtRest (limiterLevel);
}

} // namespace vmr
