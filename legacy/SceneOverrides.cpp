#include "Legacy.h"

namespace vmr::v09
{
namespace
{
    // Surfaces in SceneData order: floor, ceiling, the walls at x = 0 and x = W, y = 0 and y = L.
    constexpr std::size_t kFloor = 0, kCeiling = 1, kWallX0 = 2, kWallXW = 3, kWallY0 = 4, kWallYL = 5;

    struct Edit
    {
        std::int32_t scene;
        void (*apply) (SceneData&);
    };

    void walls (SceneData& row, std::int32_t material)
    {
        for (auto s : { kWallX0, kWallXW, kWallY0, kWallYL })
            row.surfaceMaterials[s] = material;
    }

    void contents (SceneData& row, std::int32_t count, double area = 0.0, std::int32_t material = 0)
    {
        row.contentCount = count;
        row.contentAreas = {};
        row.contentMaterials = {};
        if (count > 0)
        {
            row.contentAreas[0] = area;
            row.contentMaterials[0] = material;
        }
    }

    // An outdoor site: every wall open, no scattering.
    void openAndStill (SceneData& row)
    {
        walls (row, kOpenSurface);
        row.irregularity = 0.0;
    }

    // Source and listener on the room's centre line across its width.
    void centred (SceneData& row) { row.sourcePosition[0] = row.listenerNear[0] = row.listenerFar[0] = 0.5; }

    // How each of the sixteen rows differed, applied to a copy of the current row.
    constexpr Edit kEdits[] {
        { 37,
          [] (SceneData& r) // Ballroom
          {
              r.dimensions = { 20.0, 28.0, 7.0 };
              r.surfaceMaterials[kFloor] = 25;
              r.irregularity = 0.2;
              contents (r, 1, 120.0, 13);
          } },
        { 58,
          [] (SceneData& r) // Factory floor
          {
              r.irregularity = 0.2;
              contents (r, 1, 200.0, 22);
          } },
        { 79,
          [] (SceneData& r) // Canyon
          {
              r.irregularity = 0.6;
              contents (r, 0);
              centred (r);
          } },
        { 80, [] (SceneData& r) { centred (r); } }, // City street
        { 61,
          [] (SceneData& r) // Van interior
          {
              r.irregularity = 0.4;
              contents (r, 0);
          } },
        { 70,
          [] (SceneData& r) // Tent
          {
              r.surfaceMaterials[kCeiling] = 14;
              walls (r, 14);
              r.irregularity = 0.2;
              contents (r, 0);
          } },
        { 95,
          [] (SceneData& r) // Phone on a table
          {
              walls (r, 9);
              contents (r, 0);
          } },
        { 97,
          [] (SceneData& r) // Kitchen radio
          {
              walls (r, 9);
              contents (r, 0);
          } },
        { 72, openAndStill },                                   // Open field
        { 75, openAndStill },                                   // Beach
        { 76, openAndStill },                                   // Snowfield
        { 77, openAndStill },                                   // Desert
        { 103, openAndStill },                                  // Megaphone outdoors
        { 84, [] (SceneData& r) { walls (r, kOpenSurface); } }, // Rooftop
        { 99, [] (SceneData& r) { walls (r, kOpenSurface); } }, // Car stereo from outside
        { 101,
          [] (SceneData& r) // Drive-through speaker
          {
              r.dimensions = { 25.0, 30.0, 20.0 };
              r.surfaceMaterials[kWallX0] = 10;
              r.surfaceMaterials[kWallXW] = kOpenSurface;
          } },
    };
} // namespace

const std::array<SceneOverride, 16> kSceneOverrides = []
{
    std::array<SceneOverride, 16> overrides {};
    for (std::size_t i = 0; i < overrides.size(); ++i)
    {
        auto row = kScenes[static_cast<std::size_t> (kEdits[i].scene)];
        kEdits[i].apply (row);
        overrides[i] = { kEdits[i].scene, row };
    }
    return overrides;
}();

SceneData sceneFor09 (int scene)
{
    for (const auto& entry : kSceneOverrides)
        if (entry.scene == scene)
            return entry.row;
    return kScenes[static_cast<std::size_t> (scene)];
}

} // namespace vmr::v09
