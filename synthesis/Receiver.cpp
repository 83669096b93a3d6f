/*
 * Places the listening points and gives their per-band direction gains and between-ear coherence.
 * makeReceiver sets one point for Mono, two ORTF capsules for Speakers, or otherwise two ears on a
 * head scaled by headSize. directionalGain and bandCoherence then read the kind, axes, spacing and
 * corner frequency it stored.
 */
#include "Receiver.h"

#include <algorithm>
#include <numbers>

namespace vmr::detail
{
namespace
{
    constexpr double kDegrees = std::numbers::pi / 180.0;
    constexpr double kCos55 = 0.573576436351046, kSin55 = 0.8191520442889918;
    constexpr double kHeadRadius = 0.0875, kSmallestHeadRadius = 0.0525;

    // 2 pi f / c for the band centres.
    constexpr BandValues kWaveNumbers { 1.1540544441758425, 2.289790563840957, 4.579581127681914, 9.159162255363828,
                                        18.318324510727656, 36.63664902145531, 73.27329804291062, 146.54659608582125 };
} // namespace

Receiver makeReceiver (Vec3 centre, double facingRadians, ReceiverKind kind, double headSize)
{
    Receiver r;
    r.kind = kind;
    if (kind == ReceiverKind::Mono)
    {
        r.earPositions[0] = centre;
        return r;
    }

    r.earCount = 2;
    const auto c = std::cos (facingRadians), s = std::sin (facingRadians);
    // Facing (c, s) turned 90° anticlockwise: ear 0 sits left, ear 1 right.
    const Vec3 left { -s, c, 0.0 };
    const auto place = [&] (double offset)
    {
        r.earPositions[0] = { centre.x + offset * left.x, centre.y + offset * left.y, centre.z };
        r.earPositions[1] = { centre.x - offset * left.x, centre.y - offset * left.y, centre.z };
    };

    if (kind == ReceiverKind::Speakers)
    {
        // ORTF: 17 cm between the capsules, 110 degrees between their axes.
        place (0.085);
        r.earAxes[0] = { c * kCos55 - s * kSin55, s * kCos55 + c * kSin55, 0.0 }; // facing + 55
        r.earAxes[1] = { c * kCos55 + s * kSin55, s * kCos55 - c * kSin55, 0.0 }; // facing - 55
        r.earSpacing = 0.17;
        return r;
    }

    // Below 0.6 the radius takes the 0.0525 m floor, which 0.6 · 0.0875 also gives, so there is no
    // jump; headSize 1 gives r = 0.0875 m, spacing ≈ 0.275 m and a corner near 2496 Hz.
    const auto radius = headSize < 0.6 ? kSmallestHeadRadius : kHeadRadius * std::min (1.6, headSize);
    place (radius);
    r.earAxes[0] = left;
    r.earAxes[1] = { s, -c, 0.0 };
    r.earSpacing = std::numbers::pi * radius;               // the way round half the head
    r.shadowCornerHz = 686.0 / (std::numbers::pi * radius); // 2c / (pi r)
    return r;
}

void Receiver::directionalGain (int ear, Vec3 u, BandValues& gains) const
{
    if (kind == ReceiverKind::Mono)
    {
        gains.fill (1.0);
        return;
    }

    const auto& axis = earAxes[ear == 0 ? 0 : 1];
    const auto x = std::clamp (u.x * axis.x + u.y * axis.y + u.z * axis.z, -1.0, 1.0);
    if (kind == ReceiverKind::Speakers)
    {
        gains.fill (std::max (0.05, 0.5 + 0.5 * x));
        return;
    }

    // Spherical-head shadow after Brown and Duda (alpha_min 0.1 at theta_min 150 degrees).
    const auto theta = std::acos (x) / kDegrees;
    // alpha is 2 facing the ear, 0.1 at 150° and about 0.28 at 180°; at 90° it is about 0.756, so
    // s ≈ 0.27 and the extra loss ≈ -1.6 dB.
    const auto alpha = std::max (0.001, 1.05 + 0.95 * std::cos (std::numbers::pi * theta / 150.0));
    const auto s = (1.0 - alpha) / 0.9;
    const auto extraLossDb = s < 0.0 ? 0.0 : -6.0 * std::min (1.0, s);
    for (std::size_t b = 0; b < kBandCount; ++b)
    {
        const auto h = kBands[b] / shadowCornerHz;
        // Tends to 1 well below the corner frequency and to alpha well above it.
        const auto shelf = std::sqrt ((alpha * h) * (alpha * h) + 1.0) / std::sqrt (h * h + 1.0);
        // The extra loss, -6 dB once alpha is 0.1 or less, falls whole on bands 6 and 7 and a
        // third on band 5.
        const auto lossDb = b < 5 ? 0.0 : (b == 5 ? extraLossDb / 3.0 : extraLossDb);
        gains[b] = shelf * std::pow (10.0, lossDb / 20.0);
    }
}

BandValues Receiver::bandCoherence() const
{
    BandValues coherence;
    coherence.fill (1.0);
    if (kind == ReceiverKind::Mono)
        return coherence;
    for (std::size_t b = 0; b < kBandCount; ++b)
    {
        const auto x = kWaveNumbers[b] * earSpacing;
        // With spacing 0.275 m the lowest band gives x ≈ 0.317 and coherence ≈ 0.983; higher bands
        // can turn negative.
        coherence[b] = std::abs (x) < 1.0e-9 ? 1.0 : std::sin (x) / x;
    }
    return coherence;
}

} // namespace vmr::detail
