/*
 * Tests the image-source stage: mirrored coordinates on each axis, the images kept inside the
 * early window, seeded scattering of images by room irregularity, and the fractional-sample
 * arrival taps that earlyArrivals makes and renderBand writes into a band signal. Rooms come
 * either from the scene table, through placeInRoom and setUpIr, or from box, a shoebox with one
 * material on every surface. Every findImages call gets its own DeterministicRandom seed.
 * earlyArrivals then takes a receiver from makeReceiver, a directivity (0 omni, 1 cardioid here)
 * and an aim angle.
 */
#include "synthesis/GenerateIr.h"
#include "synthesis/ImageSources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
using vmr::detail::Vec3;

// Indexes kScenes with a plain cast, so the index must lie inside the table.
const vmr::SceneData& row (int index) { return vmr::kScenes[static_cast<std::size_t> (index)]; }

vmr::detail::IrSetUp setUpScene (int index, double distance)
{
    const auto placement = vmr::placeInRoom (row (index), distance, 1.0);
    return vmr::detail::setUpIr (vmr::roomForScene (row (index), 1.0), placement.source.data(),
                                 placement.listener.data(), 48000.0, 0.0, 1.0, row (index).secondDecayLevel,
                                 row (index).secondDecayRatio, {});
}

// Gives all six surfaces the same material. Irregularity defaults to 0, which the scattering test
// shows makes image positions independent of the seed.
vmr::Room box (std::array<double, 3> dimensions, std::int32_t material, double irregularity = 0.0)
{
    vmr::Room room;
    room.dimensions = dimensions;
    room.surfaceMaterials.fill (material);
    room.irregularity = irregularity;
    return room;
}

TEST (ImageSources, AxisEntriesMirrorTheSourceBetweenTheWalls)
{
    // Source at 1 m, walls 4 m apart, path limit 8.22 m (the bedroom's early window in metres,
    // below). The asserted entries put k = 0 at index 6 and k = 1 at index 8, each k giving 2kD +
    // p then 2kD − p: 0 + 1 = 1, 0 − 1 = −1, 8 + 1 = 9, 8 − 1 = 7.
    const auto entries = vmr::detail::axisEntries (1.0, 4.0, 8.22);
    ASSERT_EQ (entries.size(), 14u); // n = 2: 4n + 6
    // k = 0: the source itself, then its mirror in the wall at 0.
    const auto& self = entries[6];
    EXPECT_EQ (self.coordinate, 1.0);
    EXPECT_EQ (self.lowHits + self.highHits, 0);
    EXPECT_EQ (self.sign, 1);
    const auto& mirror = entries[7];
    EXPECT_EQ (mirror.coordinate, -1.0);
    // lowHits counts reflections in the wall at 0 and highHits those in the wall at D, as the
    // entries at −1 and 7 show.
    EXPECT_EQ (mirror.lowHits, 1);
    EXPECT_EQ (mirror.highHits, 0);
    // One reflection flips the sign, while the entry with no hits keeps +1.
    EXPECT_EQ (mirror.sign, -1);
    // k = 1: (2D + p) has met each wall once; (2D - p) only the far wall.
    EXPECT_EQ (entries[8].coordinate, 9.0);
    EXPECT_EQ (entries[8].lowHits + entries[8].highHits, 2);
    EXPECT_EQ (entries[9].coordinate, 7.0);
    EXPECT_EQ (entries[9].lowHits, 0);
    EXPECT_EQ (entries[9].highHits, 1);
}

// The bedroom at distance 0.35: 14 entries per axis, 63 images inside the early window.
TEST (ImageSources, BedroomKeepsSixtyThreeImagesUpToOrderFour)
{
    const auto setUp = setUpScene (0, 0.35);
    EXPECT_NEAR (length (setUp.source - setUp.listener), 1.365, 0.001);
    // earlyEnd is in seconds; times kSpeedOfSound it gives the 8.22 m path limit of the axis test.
    EXPECT_NEAR (vmr::kSpeedOfSound * setUp.earlyEnd, 8.22, 0.01);

    const auto room = vmr::roomForScene (row (0), 1.0);
    const auto early =
        vmr::detail::findImages (room, setUp.source, setUp.listener, setUp.earlyEnd, vmr::DeterministicRandom { 1 });
    // The candidates are every combination of the three axes' 14 entries, 14 × 14 × 14 = 2744, and
    // only 63 of them fall inside the window.
    EXPECT_EQ (early.candidateCount, 2744u);
    ASSERT_EQ (early.images.size(), 63u);
    // The direct image comes first, with order 0, exactly at the source.
    EXPECT_EQ (early.images[0].order, 0);
    EXPECT_EQ (early.images[0].position.x, setUp.source.x);
    // The 8.22 m limit stops the highest order at 4.
    int highest = 0;
    for (const auto& image : early.images)
        highest = std::max (highest, image.order);
    EXPECT_EQ (highest, 4);

    // The quantised default distance gives a slightly shorter path and the same counts.
    const auto quantised = setUpScene (0, 0.34375);
    // A path 1.1 cm shorter (1.354 against 1.365 m) moves no image across the window edge.
    EXPECT_NEAR (length (quantised.source - quantised.listener), 1.354, 0.001);
    const auto again = vmr::detail::findImages (room, quantised.source, quantised.listener, quantised.earlyEnd,
                                                vmr::DeterministicRandom { 1 });
    EXPECT_EQ (again.candidateCount, 2744u);
    EXPECT_EQ (again.images.size(), 63u);
}

TEST (ImageSources, IrregularityScattersReflectionsButNeverTheDirectSound)
{
    const Vec3 source { 1.0, 1.2, 1.1 }, listener { 3.0, 2.5, 1.4 };
    const auto earlyEnd = 0.05;
    // { 1 } and { 2 } build DeterministicRandom seeds in place.
    const auto exact = vmr::detail::findImages (box ({ 5, 4, 3 }, 2), source, listener, earlyEnd, { 1 });
    const auto otherSeed = vmr::detail::findImages (box ({ 5, 4, 3 }, 2), source, listener, earlyEnd, { 2 });
    ASSERT_EQ (exact.images.size(), otherSeed.images.size());
    for (std::size_t i = 0; i < exact.images.size(); ++i)
        EXPECT_EQ (exact.images[i].position.x, otherSeed.images[i].position.x) << "no draws without irregularity";

    const auto rough = box ({ 5, 4, 3 }, 2, 0.9);
    const auto a = vmr::detail::findImages (rough, source, listener, earlyEnd, { 1 });
    const auto b = vmr::detail::findImages (rough, source, listener, earlyEnd, { 2 });
    ASSERT_EQ (a.images.size(), exact.images.size());
    // The direct image stays at the source for both seeds (x checked for seed 1, y for seed 2).
    EXPECT_EQ (a.images[0].position.x, source.x);
    EXPECT_EQ (b.images[0].position.y, source.y);
    const auto direct = length (a.images[0].position - listener);
    int moved = 0;
    for (std::size_t i = 1; i < a.images.size(); ++i)
    {
        // No scattered reflection may come nearer the listener than the direct path; the 1e-12
        // relative margin allows for rounding.
        EXPECT_GE (length (a.images[i].position - listener), direct * (1.0 - 1e-12));
        moved += a.images[i].position.x != b.images[i].position.x ? 1 : 0;
    }
    // More than half of the reflections must land at a different x for the two seeds.
    EXPECT_GT (moved, static_cast<int> (a.images.size()) / 2);
}

TEST (ImageSources, AbsorbingWallsLeaveOnlyTheDirectSound)
{
    // Material 24 absorbs everything: every reflection falls out of the audible list.
    const Vec3 source { 1.0, 1.0, 1.5 }, listener { 3.0, 2.0, 1.5 };
    // With kOpenSurface on every surface, images are still found but only the direct one stays
    // audible.
    const auto early = vmr::detail::findImages (box ({ 5, 4, 3 }, vmr::kOpenSurface), source, listener, 0.05, { 1 });
    EXPECT_GT (early.images.size(), 1u);
    ASSERT_EQ (early.audible.size(), 1u);

    // The 0.0, 0.0 passed to earlyArrivals after the receiver are directivity and aim, so the
    // source is omnidirectional here; the buffer is 4800 samples at 48 kHz.
    const auto mono = vmr::detail::makeReceiver (listener, 0.0, vmr::ReceiverKind::Mono, 1.0);
    const auto arrivals = vmr::detail::earlyArrivals (early, mono, 0.0, 0.0, 48000.0, 4800);
    ASSERT_EQ (arrivals.taps[0].size(), 1u);
    const auto dist = std::sqrt (5.0);
    const auto& tap = arrivals.taps[0][0];
    // Worked: √5 ≈ 2.236 m, divided by 343 and times 48000 ≈ 312.92, so the tap lands on sample
    // 312 with fraction ≈ 0.92.
    const auto t = dist / 343.0 * 48000.0;
    EXPECT_EQ (tap.sample, static_cast<int> (std::floor (t)));
    EXPECT_NEAR (tap.fraction, t - std::floor (t), 1e-12);
    // In band 7 the amplitude is 1/d spreading times a loss of 0.117 dB per metre of path.
    EXPECT_NEAR (tap.amplitude[7], std::pow (10.0, -0.117 * dist / 20.0) / dist, 1e-15);
    EXPECT_NEAR (arrivals.directTime[0], dist / 343.0, 1e-15);

    std::vector<double> signal (4800);
    // renderBand spreads a tap over its sample and the next one, and the two together must carry
    // the full amplitude.
    vmr::detail::renderBand (arrivals.taps[0], 7, signal.data());
    EXPECT_NEAR (signal[static_cast<std::size_t> (tap.sample)] + signal[static_cast<std::size_t> (tap.sample) + 1],
                 tap.amplitude[7], 1e-15);

    // An arrival on the last sample, or a source nearer than 5 cm, behaves at the edges.
    const auto late =
        vmr::detail::earlyArrivals (early, mono, 0.0, 0.0, 48000.0, static_cast<std::size_t> (tap.sample) + 1);
    // With a 313-sample buffer, the tap at 312 would also need sample 313, so no tap is kept, yet
    // directTime is still set.
    EXPECT_TRUE (late.taps[0].empty());
    EXPECT_NEAR (late.directTime[0], dist / 343.0, 1e-15);
    // The source is 1 cm from the listener. The expected 20 = 1 / 0.05 with band 0's loss over
    // 0.05 m shows that spreading and loss both use a 5 cm floor, not 1 / 0.01 = 100.
    const auto close =
        vmr::detail::findImages (box ({ 5, 4, 3 }, vmr::kOpenSurface), { 3.01, 2.0, 1.5 }, listener, 0.05, { 1 });
    const auto near = vmr::detail::earlyArrivals (close, mono, 0.0, 0.0, 48000.0, 4800);
    EXPECT_NEAR (near.taps[0][0].amplitude[0], 20.0 * std::pow (10.0, -0.0001 * 0.05 / 20.0), 1e-9);
}

TEST (ImageSources, DirectionalSourceFavoursItsAim)
{
    // Source and listener at one height, the cardioid aimed at the listener: the direct
    // sound keeps full level, the reflection behind the source is at the floor.
    const Vec3 source { 1.0, 2.0, 1.5 }, listener { 4.0, 2.0, 1.5 };
    auto room = box ({ 5, 4, 3 }, vmr::kOpenSurface);
    room.surfaceMaterials[2] = 2; // a hard wall at x = 0 behind the source
    const auto early = vmr::detail::findImages (room, source, listener, 0.05, { 1 });
    const auto mono = vmr::detail::makeReceiver (listener, 0.0, vmr::ReceiverKind::Mono, 1.0);
    // atan2 (0, 3) = 0 aims along +x, from the source at x = 1 towards the listener at x = 4.
    const auto aim = std::atan2 (0.0, 3.0);
    const auto omni = vmr::detail::earlyArrivals (early, mono, 0.0, aim, 48000.0, 4800);
    const auto cardioid = vmr::detail::earlyArrivals (early, mono, 1.0, aim, 48000.0, 4800);
    // Only the wall at x = 0 reflects, so there are exactly two taps: the direct sound and that
    // reflection.
    ASSERT_EQ (cardioid.taps[0].size(), 2u);
    // In band 3 the direct path lies on the aim, so the cardioid matches the omni render there;
    // the reflected tap is expected at 0.02 of omni.
    EXPECT_DOUBLE_EQ (cardioid.taps[0][0].amplitude[3], omni.taps[0][0].amplitude[3]);
    // The image behind the wall at x = 0 is mirrored: its emission, mirrored back, leaves
    // the source backwards.
    EXPECT_NEAR (cardioid.taps[0][1].amplitude[3] / omni.taps[0][1].amplitude[3], 0.02, 1e-12);
}

} // namespace
