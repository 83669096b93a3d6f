/*
 * Checks the seeded hash random source and the receiver model against hand-written formulas.
 * Uniform draws are compared bit for bit with a plainly written integer mixer, and the bell-shaped
 * noise with a scaled sum of three such draws. Receiver cases build ears from a centre, a facing
 * angle in radians, a kind and a head size. They then probe ear placement, cardioid and
 * head-shadow gains per band, the limits on head size, and the per-band coherence between the two
 * ears.
 */
#include "synthesis/Receiver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace
{
using vmr::detail::Vec3;

// The mixer written out as the hash is usually given, to hold the vectorisable form to it.
double uniformByTheBook (std::uint32_t seed, std::uint32_t index, std::uint32_t stream)
{
    // All arithmetic is on 32-bit unsigned values, so the sum and the products wrap modulo 2^32,
    // and the form under test must wrap the same way.
    std::uint32_t h = seed + index + stream * 0x9E3779B1u;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    // The scale maps the full 32-bit range of h onto [-1, 1): h = 0 gives exactly -1 and the
    // largest h stays just under 1.
    return static_cast<double> (h) * 4.656612873077393e-10 - 1.0;
}

TEST (DeterministicRandom, DrawsArePureFunctionsOfSeedIndexAndStream)
{
    const vmr::DeterministicRandom random { 0x5EED1234u };
    double sum = 0.0, squares = 0.0, low = 1.0, high = -1.0;
    const int count = 200000;
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t> (count); ++i)
    {
        const auto u = random.uniform (i, 30);
        // ASSERT rather than EXPECT, so the first mismatch stops the loop instead of reporting up
        // to 200000 failures.
        ASSERT_EQ (u, uniformByTheBook (0x5EED1234u, i, 30));
        low = std::min (low, u);
        high = std::max (high, u);
        const auto bell = random.bellNoise (i, 60);
        // Each uniform on [-1, 1) has variance 1/3, so three summed have variance 1;
        // 0.7745966692414834 squared is 0.6, the mean square checked below.
        EXPECT_EQ (bell,
                   0.7745966692414834 * (random.uniform (i, 60) + random.uniform (i, 61) + random.uniform (i, 62)));
        sum += bell;
        squares += bell * bell;
    }
    EXPECT_GE (low, -1.0);
    EXPECT_LT (high, 1.0);
    // With 200000 draws of spread about 0.775, the standard error of the mean is about 0.0017,
    // well inside the 0.01 tolerance.
    EXPECT_NEAR (sum / count, 0.0, 0.01);
    EXPECT_NEAR (squares / count, 0.6, 0.01);

    // Extremes of the mixer's output: h = 0 gives -1 exactly, h = 2^32 - 1 stays below 1.
    for (std::uint32_t index : { 0u, 1u, 0xFFFFFFFFu, 0x80000000u })
        for (std::uint32_t seed : { 0u, 7u, 0xC0DA6B8Du })
            EXPECT_EQ ((vmr::DeterministicRandom { seed }.uniform (index, 400)), uniformByTheBook (seed, index, 400));

    // Changing only the stream, or only the seed, must give a different draw for the same index.
    EXPECT_NE (random.uniform (5, 3), random.uniform (5, 6));
    EXPECT_NE (random.uniform (5, 3), (vmr::DeterministicRandom { 1u }.uniform (5, 3)));
}

Vec3 direction (double degrees)
{
    const auto a = degrees * std::numbers::pi / 180.0;
    // A unit vector in the horizontal plane, measured from +x turning towards +y.
    return { std::cos (a), std::sin (a), 0.0 };
}

TEST (Receiver, EarsSitLeftAndRightOfTheFacingDirection)
{
    const Vec3 centre { 2.0, 3.0, 1.5 };
    // Facing +y: the left is -x.
    const auto speakers = vmr::detail::makeReceiver (centre, std::numbers::pi / 2.0, vmr::ReceiverKind::Speakers, 1.0);
    EXPECT_EQ (speakers.earCount, 2);
    // The ears sit half the 0.17 m spacing either side of the centre, at the centre's height.
    EXPECT_NEAR (speakers.earPositions[0].x, 2.0 - 0.085, 1e-12);
    EXPECT_NEAR (speakers.earPositions[1].x, 2.0 + 0.085, 1e-12);
    EXPECT_EQ (speakers.earPositions[0].z, 1.5);
    EXPECT_EQ (speakers.earSpacing, 0.17);

    // A mono receiver has its one ear at the centre itself.
    const auto mono = vmr::detail::makeReceiver (centre, 0.0, vmr::ReceiverKind::Mono, 1.0);
    EXPECT_EQ (mono.earCount, 1);
    EXPECT_EQ (mono.earPositions[0].y, 3.0);

    // Every kind other than mono and speakers is a head.
    const auto other = vmr::detail::makeReceiver (centre, 0.0, static_cast<vmr::ReceiverKind> (7), 1.0);
    EXPECT_EQ (other.earCount, 2);
    // For a size-1 head the shadow corner is pinned both to its expression and to its value of
    // about 2495 Hz.
    EXPECT_NEAR (other.shadowCornerHz, 686.0 / (std::numbers::pi * 0.0875), 1e-9);
    EXPECT_NEAR (other.shadowCornerHz, 2495.0, 1.0);
}

TEST (Receiver, CardioidPickupsHaveAFloorAtTheBack)
{
    const auto r = vmr::detail::makeReceiver ({}, 0.4, vmr::ReceiverKind::Speakers, 1.0);
    vmr::BandValues g;
    // Along its own axis a cardioid passes every band at full gain.
    r.directionalGain (0, r.earAxes[0], g);
    for (auto v : g)
        EXPECT_DOUBLE_EQ (v, 1.0);
    r.directionalGain (0, { -r.earAxes[0].x, -r.earAxes[0].y, 0.0 }, g);
    // Straight behind, 0.5 + 0.5 cos 180° would be 0; the gain is held at a floor of 0.05 instead.
    EXPECT_EQ (g[3], 0.05);
    // Axes 55 degrees either side of the facing direction.
    r.directionalGain (1, direction (0.4 * 180.0 / std::numbers::pi - 55.0), g);
    // Ear 1's axis is 55 degrees clockwise of the facing direction, so sound arriving along it is
    // on-axis.
    EXPECT_NEAR (g[0], 1.0, 1e-12);
    r.directionalGain (0, direction (0.4 * 180.0 / std::numbers::pi), g);
    // Sound from straight ahead is 55 degrees off ear 0's axis, so its cardioid gain is 0.5 + 0.5
    // cos 55°, about 0.787.
    EXPECT_NEAR (g[0], 0.5 + 0.5 * std::cos (55.0 * std::numbers::pi / 180.0), 1e-12);
}

TEST (Receiver, HeadShadowFollowsTheArrivalAngle)
{
    const auto head = vmr::detail::makeReceiver ({}, 0.0, vmr::ReceiverKind::Binaural, 1.0);
    const auto axis = head.earAxes[0];
    vmr::BandValues along, shadowed;
    head.directionalGain (0, axis, along);
    // Band 7 is taken at 8 kHz, expressed in multiples of the shadow corner.
    const auto h7 = 8000.0 / head.shadowCornerHz;
    // On the ear's own axis the shelf rises towards a gain of 2 at high frequency while staying
    // near 1 in band 0.
    EXPECT_NEAR (along[7], std::sqrt (4.0 * h7 * h7 + 1.0) / std::sqrt (h7 * h7 + 1.0), 1e-12);
    EXPECT_GT (along[7], along[0]); // the near ear is boosted at high frequencies
    EXPECT_NEAR (along[0], 1.0, 1e-3);

    // 150 degrees off the axis: alpha 0.1, a further 6 dB off bands 6 and 7 and 2 dB off band 5.
    const auto c = std::cos (150.0 * std::numbers::pi / 180.0), s = std::sin (150.0 * std::numbers::pi / 180.0);
    head.directionalGain (0, { axis.x * c - axis.y * s, axis.x * s + axis.y * c, 0.0 }, shadowed);
    for (std::size_t b = 5; b < 8; ++b)
    {
        // h is the band frequency relative to the shadow corner; with alpha 0.1 the shelf falls
        // towards 0.1 at high frequency before the fixed loss is applied.
        const auto h = vmr::kBands[b] / head.shadowCornerHz;
        const auto shelf = std::sqrt (0.01 * h * h + 1.0) / std::sqrt (h * h + 1.0);
        const auto loss = b == 5 ? -2.0 : -6.0;
        EXPECT_NEAR (shadowed[b], shelf * std::pow (10.0, loss / 20.0), 1e-9) << b;
    }

    // Head sizes are held to 0.6 .. 1.6.
    const auto small = [] (double size)
    { return vmr::detail::makeReceiver ({}, 0.0, vmr::ReceiverKind::Binaural, size).earSpacing; };
    // Ear spacing is pi times 0.0875 m times the size, so 0.6 gives pi times 0.0525 and 1.6 gives
    // pi times 0.14; sizes outside that range take the nearer end.
    EXPECT_NEAR (small (0.6), std::numbers::pi * 0.0525, 1e-15);
    EXPECT_EQ (small (0.2), std::numbers::pi * 0.0525);
    EXPECT_EQ (small (1.6), small (3.0));
    EXPECT_NEAR (small (1.6), std::numbers::pi * 0.14, 1e-15);
}

TEST (Receiver, CoherenceIsTheDiffuseFieldSinc)
{
    const auto mono = vmr::detail::makeReceiver ({}, 0.0, vmr::ReceiverKind::Mono, 1.0).bandCoherence();
    // A single ear is fully coherent with itself in every band.
    for (auto c : mono)
        EXPECT_EQ (c, 1.0);

    const auto speakers = vmr::detail::makeReceiver ({}, 0.0, vmr::ReceiverKind::Speakers, 1.0).bandCoherence();
    // Coherence is sin(x)/x, with x the band's argument times the 0.17 m spacing; at band 7 this
    // lands near a zero crossing, at about -0.009.
    EXPECT_NEAR (speakers[7], std::sin (146.54659608582125 * 0.17) / (146.54659608582125 * 0.17), 1e-15);
    EXPECT_NEAR (speakers[7], -0.009, 0.001);

    const auto head = vmr::detail::makeReceiver ({}, 0.0, vmr::ReceiverKind::Binaural, 1.0).bandCoherence();
    // With the head's spacing, band 0 stays nearly coherent and band 7 is nearly uncorrelated.
    EXPECT_GT (head[0], 0.98);
    EXPECT_LT (std::abs (head[7]), 0.1);
}

} // namespace
