#pragma once

#include "Synthesis.h"

#include <array>
#include <cmath>

namespace vmr::detail
{
struct Vec3
{
    double x = 0.0, y = 0.0, z = 0.0;
};

inline Vec3 operator- (Vec3 a, Vec3 b) { return { a.x - b.x, a.y - b.y, a.z - b.z }; }
inline double length (Vec3 v) { return std::sqrt (v.x * v.x + v.y * v.y + v.z * v.z); }

// The listener: one point, a near-coincident pair of cardioids, or two ears on a sphere.
// Ear 0 is on the left of the facing direction, ear 1 on its right.
struct Receiver
{
    ReceiverKind kind = ReceiverKind::Mono;
    std::int32_t earCount = 1;
    std::array<Vec3, 2> earPositions {};
    std::array<Vec3, 2> earAxes {};
    double earSpacing = 0.0;
    double shadowCornerHz = 0.0;

    // Amplitude gain per band of one ear for sound arriving from the unit direction u
    // (pointing from the ear towards the sound).
    void directionalGain (int ear, Vec3 u, BandValues& gains) const;

    // Diffuse-field coherence between the two ears per band: sin(kd) / (kd).
    BandValues bandCoherence() const;
};

// Places the receiver at centre (metres), facing facingRadians in the horizontal plane.
Receiver makeReceiver (Vec3 centre, double facingRadians, ReceiverKind kind, double headSize);

} // namespace vmr::detail
