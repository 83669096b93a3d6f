#pragma once

#include "Biquad.h"

#include <array>

namespace vmr
{
// The playback device heard live on the wet input: the device's filter sections per channel, a
// biased tanh saturator, then a stereo-linked compressor with make-up gain and a peak limiter.
// Holds no memory beyond its fields, so it can run on the audio thread.
class DeviceChain
{
public:
    struct Section
    {
        Biquad coefficients;
        double s1 = 0.0;
        double s2 = 0.0;
    };

    // Sections 0-3 filter channel 0 and 4-7 channel 1.
    static constexpr int kSectionsPerChannel = 4;

    // Called while no audio runs: adopts the rate, clears all running state and selects no
    // device, so the next setDevice designs the sections for the new rate.
    void prepare (double newSampleRate);

    // Selecting the device already selected keeps its state; any other index redesigns the
    // sections and restarts from silence. Indices outside 1..42 select no device.
    void setDevice (int newDevice);

    // In place; processes channel 0, and channel 1 too when there are two or more.
    void process (float* const* channels, int numChannels, int numSamples);

    // Silence reaching a chain at rest is passed on untouched: it would come out as silence and
    // leave the chain at rest. Off only for comparisons.
    bool skipsSilence = true;

    double sampleRate = 48000.0;
    int device = 0;
    int sectionCount = 0;
    double envelope = 0.0;
    double limiterLevel = 0.0;
    std::array<Section, 2 * kSectionsPerChannel> sections {};

private:
    void clearState();
    bool isAtRest() const;
};

} // namespace vmr
