#pragma once

#include "synthesis/Synthesis.h"

#include <cstdint>

namespace vmr
{
// Everything that decides one rendered response, quantised by the processor so that small
// control movements do not ask for a new render. The cache is keyed on it.
struct SpaceRequest
{
    std::int32_t scene = 0;
    float distance = 0.35f;
    float size = 1.0f;
    float decay = 1.0f;
    float facing = 0.0f;
    bool binaural = false;
    double sampleRate = 48000.0;
    std::int32_t modelVersion = 0; // 0 current engine, 1 legacy
    RenderControls controls { 1.0, 1.0, 0.5, 0.0, 0.0, -1.0, 1.0, 0.0 };
    bool twoSources = false;
    float stageWidth = 60.0f;

    // Equal when every compared field matches within a floating-point tolerance;
    // the source azimuth takes no part.
    bool operator== (const SpaceRequest& other) const;
    bool sameControlsAs (const SpaceRequest& other) const;
};

// Approximate equality: exact for non-finite values, otherwise within the smallest normal
// value or a relative machine epsilon.
bool approximatelyEqual (float a, float b);
bool approximatelyEqual (double a, double b);

} // namespace vmr
