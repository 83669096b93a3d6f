#pragma once

#include "Cancellation.h"
#include "Room.h"

#include <cstdint>
#include <vector>

namespace vmr
{
// The user's shaping controls as the synthesis reads them. Callers copy it field by field,
// and the stage renderer overwrites the last field, so the order is part of the interface.
struct RenderControls
{
    double diffusion = 1.0;
    double tailDamping = 1.0;
    double earlyLate = 0.5;
    double listenerHeight = 0.0;
    double sourceElevation = 0.0;
    double sourceDirectivity = -0.05;
    double headSize = 1.0;
    double sourceAzimuth = 0.0;
};

enum class ReceiverKind : std::int32_t
{
    Mono = 0,
    Speakers = 1,
    Binaural = 2 // every value other than 0 and 1 reads as binaural
};

// A raw response: one sample vector per ear, and when the direct sound arrives.
struct IrResult
{
    std::vector<std::vector<double>> channels;
    double directDelay = 0.0;
};

// Counter-based randomness: every draw is a pure function of the seed, an index and a
// stream number, so any sample's noise can be produced on its own and in any order.
struct DeterministicRandom
{
    std::uint32_t seed = 0;

    // Uniform in [-1, 1), through the lowbias32 integer mixer.
    double uniform (std::uint32_t index, std::uint32_t stream) const noexcept
    {
        std::uint32_t h = seed + index + stream * 0x9E3779B1u;
        h ^= h >> 16;
        h *= 0x7FEB352Du;
        h ^= h >> 15;
        h *= 0x846CA68Bu;
        h ^= h >> 16;
        // h * 2^-31 - 1, written so that it vectorises: both forms are exact and equal.
        return static_cast<double> (static_cast<std::int32_t> (h ^ 0x80000000u)) * 4.656612873077393e-10;
    }

    // Sum of three uniform draws (streams stream .. stream + 2): bell-shaped, variance 0.6.
    double bellNoise (std::uint32_t index, std::uint32_t stream) const noexcept
    {
        return 0.7745966692414834
               * (uniform (index, stream) + uniform (index, stream + 1) + uniform (index, stream + 2));
    }
};

// Stream numbers of the engine's random draws; they decide the exact output.
namespace streams
{
    inline constexpr std::uint32_t kJitterX = 3, kJitterY = 6, kJitterZ = 9;
    inline constexpr std::uint32_t kSharedTail = 30; // + 3 per band
    inline constexpr std::uint32_t kEarTail = 60;    // + 24 per ear + 3 per band
    inline constexpr std::uint32_t kModePhase = 400;
} // namespace streams

inline constexpr std::uint32_t kDefaultSeed = 0x5EED1234u;

// Sample rates a response is rendered for, as hosts run them; outside this the engine renders
// nothing rather than a response it cannot size.
inline constexpr double kLowestRenderRate = 8000.0;
inline constexpr double kHighestRenderRate = 768000.0;
bool isRenderableRate (double sampleRate);

// One raw impulse response of a shoebox room: image sources for the early part, shaped
// noise for the late field, octave-band filtering and, in small rooms, synthesised modes.
// source and listener are fractions of the room's extents; sourceAimDegrees NaN aims at
// the listener. Pure and reentrant: identical arguments give identical samples. Input the model
// cannot place a sound in (non-finite or non-positive geometry, a rate outside the renderable
// range, non-finite settings, an early window needing far more image sources than any real
// room) yields no channels and returns at once, and so does a render called off under way.
IrResult generateIr (const Room& room, const double* source, const double* listener, ReceiverKind kind,
                     double facingDegrees, double sampleRate, double sourceAimDegrees, double defaultDirectivity,
                     double fixedLengthSeconds, std::uint32_t seed, double decayScale, double secondDecayLevel,
                     double secondDecayRatio, RenderControls controls,
                     const Cancellation& cancellation = kNeverCancelled);

} // namespace vmr
