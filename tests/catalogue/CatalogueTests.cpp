/*
 * Checks the scene table kScenes against fixed expectations, along with the category index, the
 * material absorption lookup and the clamping done by placeInRoom. The table checks cover row
 * counts per category, which rows carry a device, directivity, aim, second slope or drive, how
 * content slots are filled, and whether placements sit inside the room. The helpers row and
 * isDeviceRow index the table by position, so every expectation here is tied to the current row
 * order. Inserting or moving a row shifts many literal indices at once. Most tests loop over every
 * row under SCOPED_TRACE so that a failure names the scene.
 */
#include "catalogue/Materials.h"
#include "catalogue/Scenes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace
{
using vmr::kSceneCount;
using vmr::kScenes;

// Converts the int index to size_t and does no bounds check, so callers keep to 0 through
// kSceneCount - 1.
const vmr::SceneData& row (int index) { return kScenes[static_cast<std::size_t> (index)]; }

// Rows of category 6 ("Through a speaker") carry a device, and so do rows 185 and 187, which sit
// in other categories (187 is listed under category 4 further down).
bool isDeviceRow (int index) { return row (index).category == 6 || index == 185 || index == 187; }

TEST (SceneTable, NamesAreUniqueShortAndCategoriesHaveTheirSizes)
{
    std::set<std::string> names;
    // The comparison with std::array<int, 8> below only compiles while kCategoryCount is 8.
    std::array<int, vmr::kCategoryCount> counts {};
    for (const auto& scene : kScenes)
    {
        // Names are capped at 27 characters and must be unique, since set::insert reports false on
        // a repeat.
        EXPECT_LE (std::strlen (scene.name), 27u) << scene.name;
        EXPECT_TRUE (names.insert (scene.name).second) << "duplicate " << scene.name;
        ASSERT_GE (scene.category, 0);
        ASSERT_LT (scene.category, vmr::kCategoryCount);
        ++counts[static_cast<std::size_t> (scene.category)];
    }
    // The eight counts add up to 190, the same total the category index test expects.
    EXPECT_EQ (counts, (std::array<int, 8> { 26, 15, 23, 25, 20, 21, 48, 12 }));
    EXPECT_STREQ (row (0).name, "Bedroom");
    EXPECT_STREQ (row (189).name, "Slot canyon");
    EXPECT_STREQ (vmr::kCategoryNames[6], "Through a speaker");
}

TEST (SceneTable, DevicesDirectivityAndAimFollowTheDeviceRows)
{
    const std::map<int, double> directivity {
        { 88, 0.75 },  { 89, 0.8 },  { 90, 0.85 },  { 91, 0.6 },   { 92, 0.5 },   { 93, 0.4 },   { 94, 0.3 },
        { 95, 0.2 },   { 96, 0.35 }, { 97, 0.4 },   { 98, 0.7 },   { 99, 0.5 },   { 100, 0.5 },  { 101, 0.4 },
        { 102, 0.1 },  { 103, 0.9 }, { 116, 0.35 }, { 117, 0.35 }, { 118, 0.35 }, { 119, 0.35 }, { 120, 0.8 },
        { 121, 0.8 },  { 122, 0.7 }, { 123, 0.7 },  { 124, 0.75 }, { 125, 0.75 }, { 126, 0.7 },  { 127, 0.7 },
        { 128, 0.8 },  { 129, 0.7 }, { 130, 0.75 }, { 131, 0.5 },  { 132, 0.5 },  { 133, 0.1 },  { 134, 0.1 },
        { 135, 0.1 },  { 136, 0.3 }, { 137, 0.7 },  { 138, 0.6 },  { 139, 0.1 },  { 140, 0.55 }, { 141, 0.55 },
        { 142, 0.35 }, { 143, 0.2 }, { 144, 0.35 }, { 152, 0.6 },  { 185, 0.1 },  { 187, 0.15 }
    };
    // Rows listed here must aim at 90 degrees, and row 138 aims at 0. Every other row holds NaN,
    // which is tested with isnan because NaN never compares equal.
    const std::set<int> aimedSideways { 88,  89,  90,  92,  93,  98,  103, 120, 121, 122,
                                        123, 124, 125, 126, 127, 128, 129, 130, 149, 152 };

    for (int i = 0; i < kSceneCount; ++i)
    {
        const auto& scene = row (i);
        SCOPED_TRACE (scene.name);
        // Every device row needs a non-zero device and every other row needs 0. The device index
        // must stay below 43, the size of the device table.
        EXPECT_EQ (scene.device != 0, isDeviceRow (i));
        EXPECT_GE (scene.device, 0);
        EXPECT_LT (scene.device, 43);

        const auto found = directivity.find (i);
        // Rows absent from the map must hold a directivity of exactly 0.0.
        EXPECT_DOUBLE_EQ (scene.defaultDirectivity, found == directivity.end() ? 0.0 : found->second);

        if (aimedSideways.count (i) != 0)
            EXPECT_EQ (scene.sourceAim, 90.0);
        else if (i == 138)
            EXPECT_EQ (scene.sourceAim, 0.0);
        else
            EXPECT_TRUE (std::isnan (scene.sourceAim));
    }
    EXPECT_EQ (row (88).device, 11);
    EXPECT_EQ (row (102).device, 15);
    EXPECT_EQ (row (185).device, 41);
    EXPECT_EQ (row (187).device, 42);
}

TEST (SceneTable, SecondSlopeAndCharacterOnlyWhereListed)
{
    const std::map<int, std::pair<double, double>> slopes { { 36, { 0.05, 2.0 } },  { 40, { 0.06, 2.2 } },
                                                            { 149, { 0.06, 2.2 } }, { 42, { 0.07, 2.8 } },
                                                            { 51, { 0.07, 2.4 } },  { 57, { 0.05, 1.9 } } };
    const std::map<int, double> drives { { 61, 0.18 }, { 68, 0.55 }, { 69, 0.35 }, { 71, 0.4 } };

    for (int i = 0; i < kSceneCount; ++i)
    {
        SCOPED_TRACE (row (i).name);
        // Unlisted rows default to level 0.0 and ratio 2.0, so a ratio of 2.0 is expected even
        // where no second slope exists.
        const auto slope = slopes.count (i) != 0 ? slopes.at (i) : std::pair { 0.0, 2.0 };
        EXPECT_DOUBLE_EQ (row (i).secondDecayLevel, slope.first);
        EXPECT_DOUBLE_EQ (row (i).secondDecayRatio, slope.second);
        EXPECT_DOUBLE_EQ (row (i).characterDrive, drives.count (i) != 0 ? drives.at (i) : 0.0);
    }
}

TEST (SceneTable, ContentsIrregularityAndMaterialsStayInTheirPatterns)
{
    // There is one slot per content count from 0 to 4, so this indexing needs kMaxContents to be
    // at most 4, and the five counts must add up to 190.
    std::array<int, 5> contentCounts {};
    for (const auto& scene : kScenes)
    {
        SCOPED_TRACE (scene.name);
        ASSERT_GE (scene.contentCount, 0);
        ASSERT_LE (scene.contentCount, vmr::kMaxContents);
        ++contentCounts[static_cast<std::size_t> (scene.contentCount)];

        // Used slots need a positive area and a material below 40. Every slot past contentCount
        // must be zeroed, so an unused entry never looks like real contents.
        for (int c = 0; c < vmr::kMaxContents; ++c)
        {
            const auto slot = static_cast<std::size_t> (c);
            if (c < scene.contentCount)
            {
                EXPECT_GT (scene.contentAreas[slot], 0.0);
                EXPECT_LT (static_cast<unsigned> (scene.contentMaterials[slot]), 40u);
            }
            else
            {
                EXPECT_EQ (scene.contentAreas[slot], 0.0);
                EXPECT_EQ (scene.contentMaterials[slot], 0);
            }
        }

        // Irregularity must be a multiple of 0.05. For 0.35, steps is 7.0 within 1e-9, while 0.33
        // would give 6.6 and fail.
        const auto steps = scene.irregularity / 0.05;
        EXPECT_NEAR (steps, std::round (steps), 1e-9);
        EXPECT_GE (scene.irregularity, 0.0);
        EXPECT_LE (scene.irregularity, 0.95);

        for (auto m : scene.surfaceMaterials)
            EXPECT_LT (static_cast<unsigned> (m), 40u);
        for (auto d : scene.dimensions)
            EXPECT_GT (d, 0.0);
    }
    EXPECT_EQ (contentCounts, (std::array<int, 5> { 57, 70, 54, 7, 2 }));
}

TEST (SceneTable, PlacementsLieInsideTheirRooms)
{
    for (const auto& scene : kScenes)
    {
        SCOPED_TRACE (scene.name);
        // x and y are fractions of the room from 0 to 1, while z is in metres, strictly above the
        // floor and strictly below the height held in dimensions[2].
        for (const auto* position : { &scene.sourcePosition, &scene.listenerNear, &scene.listenerFar })
        {
            EXPECT_GE ((*position)[0], 0.0);
            EXPECT_LE ((*position)[0], 1.0);
            EXPECT_GE ((*position)[1], 0.0);
            EXPECT_LE ((*position)[1], 1.0);
            EXPECT_GT ((*position)[2], 0.0);
            EXPECT_LT ((*position)[2], scene.dimensions[2]);
        }
    }
}

TEST (CategoryIndex, ListsEachCategoryInTableOrder)
{
    // A category out of range gives an empty list rather than failing.
    EXPECT_TRUE (vmr::scenesInCategory (8).empty());
    EXPECT_TRUE (vmr::scenesInCategory (-1).empty());

    const auto& rooms = vmr::scenesInCategory (0);
    ASSERT_EQ (rooms.size(), 26u);
    // Category 0 holds rows 0 to 15 in order, then ten later rows, so the index keeps table order
    // within a category.
    for (int i = 0; i <= 15; ++i)
        EXPECT_EQ (rooms[static_cast<std::size_t> (i)], i);
    EXPECT_EQ (std::vector<int> (rooms.end() - 10, rooms.end()),
               (std::vector<int> { 153, 154, 155, 156, 157, 161, 167, 168, 170, 171 }));

    const auto& speakers = vmr::scenesInCategory (6);
    EXPECT_EQ (speakers.front(), 88);
    EXPECT_EQ (std::vector<int> (speakers.end() - 4, speakers.end()), (std::vector<int> { 144, 152, 183, 184 }));

    EXPECT_EQ (vmr::scenesInCategory (4), (std::vector<int> { 60, 61, 62,  63,  64,  65,  66,  67,  68,  69,
                                                              70, 71, 112, 113, 114, 115, 158, 169, 186, 187 }));

    std::size_t total = 0;
    for (int c = 0; c < vmr::kCategoryCount; ++c)
        total += vmr::scenesInCategory (c).size();
    EXPECT_EQ (total, 190u);
    // largestCategory returns a size, and 48 matches category 6.
    EXPECT_EQ (vmr::largestCategory(), 48);
}

TEST (Materials, LookupReadsMaterialZeroOutsideTheTable)
{
    for (int band = 0; band < vmr::kBandCount; ++band)
    {
        const auto b = static_cast<std::size_t> (band);
        // kOpenSurface gives 1.0 in every band. Indices 40 and -1 both fall back to material 0, so
        // the readable materials are 0 through 39.
        EXPECT_EQ (vmr::absorptionOf (vmr::kOpenSurface)[b], 1.0);
        EXPECT_EQ (vmr::absorptionOf (40)[b], vmr::kAbsorption[0][b]);
        EXPECT_EQ (vmr::absorptionOf (-1)[b], vmr::kAbsorption[0][b]);
    }
    // In every material the first two bands hold the same value.
    for (const auto& material : vmr::kAbsorption)
        EXPECT_EQ (material[0], material[1]);
    EXPECT_EQ (vmr::absorptionOf (39)[3], 0.09);
    EXPECT_EQ (vmr::kBands[4], 1000.0);
}

TEST (Placement, ClampsTheListenerAwayFromWallsAndHoldsTheSourceBelowTheCeiling)
{
    // Telephone earpiece, 0.45 m high: the margin is 15 % of the height, under the 0.5 m cap.
    const auto phone = vmr::placeInRoom (row (102), 0.0, 1.0);
    // The expected heights are fractions of the 0.45 m height: 0.22 / 0.45 is about 0.489.
    EXPECT_DOUBLE_EQ (phone.source[2], 0.22 / 0.45);
    EXPECT_DOUBLE_EQ (phone.listener[2], 0.22 / 0.45);
    const auto phoneHigh = vmr::placeInRoom (row (102), 0.0, 0.5);
    // With 0.5 as the last argument, the listener is held 15 % below the top, at 1 - 0.15 = 0.85.
    EXPECT_DOUBLE_EQ (phoneHigh.listener[2], 1.0 - 0.15);
    EXPECT_DOUBLE_EQ (phoneHigh.source[2], 0.95);

    // Hallway, 7 m deep: the 0.5 m cap decides the far clamp.
    const auto hall = vmr::placeInRoom (row (5), 1.0, 1.0);
    // A 0.5 m margin in 7 m is about 0.071 of the depth, so the listener stops at about 0.929.
    EXPECT_LE (hall.listener[1], 1.0 - 0.5 / 7.0 + 1e-12);
    const auto hallBeyond = vmr::placeInRoom (row (5), 7.0, 1.0);
    // A distance of 7.0 places the listener exactly where 1.0 does, so distances above 1 are
    // clamped.
    EXPECT_EQ (hallBeyond.listener, hall.listener);

    // Bedroom at the default distance: about 1.365 m between source and listener.
    EXPECT_NEAR (vmr::placeInRoom (row (0), 0.35, 1.0).distanceMetres(), 1.365, 0.001);
    const auto below = vmr::placeInRoom (row (0), -3.0, 1.0);
    // Likewise, a negative distance places the listener as 0 does.
    EXPECT_EQ (below.listener, vmr::placeInRoom (row (0), 0.0, 1.0).listener);
}

} // namespace
