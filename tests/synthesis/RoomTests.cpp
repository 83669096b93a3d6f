#include "synthesis/Room.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
const vmr::SceneData& row (int index) { return vmr::kScenes[static_cast<std::size_t> (index)]; }

vmr::Room box (std::array<double, 3> dimensions, std::array<std::int32_t, 6> materials)
{
    vmr::Room room;
    room.dimensions = dimensions;
    room.surfaceMaterials = materials;
    return room;
}

TEST (RoomModel, ReverberationTimesOfTheReferenceSpaces)
{
    // The quoted values carry two decimals; the 8 kHz bedroom figure of 0.2155 s is quoted as 0.21.
    const auto bedroom = vmr::roomForScene (row (0), 1.0).rt60Using (1.0);
    const vmr::BandValues expected { 0.29, 0.29, 0.49, 0.36, 0.30, 0.26, 0.23, 0.21 };
    for (std::size_t b = 0; b < vmr::kBandCount; ++b)
        EXPECT_NEAR (bedroom[b], expected[b], 0.0075) << "band " << b;

    const auto concert = vmr::roomForScene (row (35), 1.0).rt60Using (1.0);
    EXPECT_NEAR (concert[3], 2.3, 0.05);
    EXPECT_NEAR (concert[4], 2.3, 0.05);

    const auto cathedral = vmr::roomForScene (row (42), 1.0).rt60Using (1.0);
    EXPECT_NEAR (cathedral[3], 9.2, 0.05);
    EXPECT_NEAR (cathedral[4], 6.4, 0.05);
}

TEST (RoomModel, SizeScalesDimensionsAndContentAreas)
{
    const auto unit = vmr::roomForScene (row (0), 1.0);
    const auto doubled = vmr::roomForScene (row (0), 2.0);
    ASSERT_EQ (unit.contents.size(), 2u);
    EXPECT_EQ (unit.contents[0].area, 6.0);
    EXPECT_EQ (unit.contents[1].material, 14);
    for (std::size_t a = 0; a < 3; ++a)
        EXPECT_DOUBLE_EQ (doubled.dimensions[a], 2.0 * row (0).dimensions[a]);
    EXPECT_DOUBLE_EQ (doubled.contents[0].area, 24.0);
    EXPECT_DOUBLE_EQ (doubled.contents[1].area, 16.0);

    // With all its absorption in the shell, a room twice the size rings about twice as long.
    const auto shellOnly = box ({ 5, 4, 3 }, { 8, 20, 20, 20, 20, 20 });
    auto bigger = shellOnly;
    for (auto& d : bigger.dimensions)
        d *= 2.0;
    EXPECT_NEAR (bigger.rt60Using (1.0)[4] / shellOnly.rt60Using (1.0)[4], 2.0, 0.05);

    // NaN is not 1: the scaling applies, and yields NaN dimensions rather than the unscaled copy.
    EXPECT_TRUE (std::isnan (vmr::roomForScene (row (0), std::nan ("")).dimensions[0]));
}

TEST (RoomModel, ExtremesOfAbsorptionStayFinite)
{
    // All near 1: Eyring's log is held at ln(0.0001).
    const auto anechoic = box ({ 6, 7, 5 }, { 24, 24, 24, 24, 24, 24 }).rt60Using (1.0);
    // Practically no absorption: ln(0.999999).
    vmr::Room mirror = box ({ 6, 7, 5 }, { 21, 21, 21, 21, 21, 21 });
    const auto live = mirror.rt60Using (1.0);
    for (std::size_t b = 0; b < vmr::kBandCount; ++b)
    {
        EXPECT_GT (anechoic[b], 0.0);
        EXPECT_LT (anechoic[b], 0.05);
        EXPECT_TRUE (std::isfinite (live[b]));
    }

    EXPECT_EQ (box ({ 0, 0, 0 }, {}).rt60Using (1.0), vmr::BandValues {});
    const auto bedroom = vmr::roomForScene (row (0), 1.0);
    EXPECT_EQ (bedroom.rt60Using (0.0), vmr::BandValues {});
    EXPECT_DOUBLE_EQ (bedroom.rt60Using (0.5)[4], 0.5 * bedroom.rt60Using (1.0)[4]);
}

TEST (RoomModel, BadMaterialNumbersReadMaterialZero)
{
    const auto zero = box ({ 4, 5, 3 }, { 0, 0, 0, 0, 0, 0 }).rt60Using (1.0);
    EXPECT_EQ (box ({ 4, 5, 3 }, { 40, -1, 0, 0, 1000, 0 }).rt60Using (1.0), zero);
}

TEST (RoomModel, ClutterLossFollowsTheFurnishedShare)
{
    EXPECT_EQ (vmr::roomForScene (row (111), 1.0).clutterLoss(), (vmr::BandValues { 1, 1, 1, 1, 1, 1, 1, 1 }));

    auto room = box ({ 4, 5, 3 }, {});
    room.contents = { { 10.0, 24 } }; // 10 m² of full absorption in a 94 m² shell
    const auto loss = room.clutterLoss();
    EXPECT_DOUBLE_EQ (loss[4], std::sqrt (1.0 - 10.0 / 94.0));

    room.contents = { { 1000.0, 24 } }; // never more than sqrt(0.05) per reflection
    EXPECT_DOUBLE_EQ (room.clutterLoss()[0], std::sqrt (0.05));
}

TEST (RoomModel, EnclosureFactorFallsWithOpenArea)
{
    EXPECT_EQ (vmr::enclosureFactor (box ({ 4, 5, 3 }, { 8, 20, 20, 20, 20, 20 })), 1.0);
    // Ceiling and three walls open: 61 % of the shell.
    EXPECT_EQ (vmr::enclosureFactor (box ({ 150, 150, 60 }, { 18, 24, 24, 24, 24, 15 })), 0.0);
    // Ceiling and both y walls open: 50 %.
    EXPECT_NEAR (vmr::enclosureFactor (box ({ 200, 200, 80 }, { 18, 24, 15, 15, 24, 24 })),
                 1.0 - (0.5 / 0.6) * (0.5 / 0.6), 1e-12);
    EXPECT_EQ (vmr::enclosureFactor (box ({ 0, 0, 0 }, { 24, 24, 24, 24, 24, 24 })), 1.0);
}

} // namespace
