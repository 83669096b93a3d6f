#pragma once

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

} // namespace vmr
