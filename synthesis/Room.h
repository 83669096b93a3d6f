#pragma once

#include "../catalogue/Materials.h"
#include "../catalogue/Scenes.h"

#include <array>
#include <cstdint>
#include <vector>

namespace vmr
{
inline constexpr double kSpeedOfSound = 343.0;

// A shoebox with six surface materials and furnishing that adds absorbing area.
struct Room
{
    struct Contents
    {
        double area;
        std::int32_t material;
    };

    std::array<double, 3> dimensions {}; // width, depth, height in metres
    std::array<std::int32_t, 6> surfaceMaterials {};
    double irregularity = 0.0;
    std::vector<Contents> contents;

    double volume() const;
    std::array<double, 6> surfaceAreas() const; // in surfaceMaterials order
    double shellArea() const;
    double openArea() const; // area of the surfaces made of kOpenSurface

    // Eyring reverberation time per band with air absorption, scaled by factor.
    BandValues rt60Using (double factor) const;

    // Amplitude factor per band that furnishing takes from every reflection.
    BandValues clutterLoss() const;
};

Room roomForScene (const SceneData& scene, double size);

// 1 for a closed box, falling with the square of the open share, 0 from 60 % open.
double enclosureFactor (const Room& room);

// The earlier engine's enclosure factor, linear in the open share: 1 - open / 0.45, in [0, 1].
double linearEnclosureFactor (const Room& room);

} // namespace vmr
