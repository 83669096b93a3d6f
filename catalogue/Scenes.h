#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace vmr
{
inline constexpr int kSceneCount = 190;
inline constexpr int kCategoryCount = 8;
inline constexpr int kMaxContents = 4;

// One named space: the shoebox that is simulated, where source and listener stand,
// and the per-space tuning. Copied whole by value, so it must stay trivially copyable.
struct SceneData
{
    const char* name;
    std::int32_t category;
    std::array<double, 3> dimensions;             // x width, y depth, z height, metres
    std::array<std::int32_t, 6> surfaceMaterials; // floor, ceiling, x = 0, x = W, y = 0, y = L
    double irregularity;
    std::int32_t contentCount;
    std::array<double, kMaxContents> contentAreas; // square metres
    std::array<std::int32_t, kMaxContents> contentMaterials;
    std::array<double, 3> sourcePosition; // fraction of width, fraction of depth, metres
    std::array<double, 3> listenerNear;   // same form, distance control 0
    std::array<double, 3> listenerFar;    // same form, distance control 1
    std::int32_t device;
    double defaultDirectivity;
    double secondDecayLevel;
    double secondDecayRatio;
    double characterDrive;
    double sourceAim; // degrees, or NaN to aim at the listener
};

extern const std::array<SceneData, kSceneCount> kScenes;
extern const std::array<const char*, kCategoryCount> kCategoryNames;

// Scene indices of one category in table order; an empty list outside 0..7.
const std::vector<int>& scenesInCategory (int category);

// Size of the largest category, at least 1.
int largestCategory();

// Source and listener of a row, in fractions of the scaled room's extents.
struct Placement
{
    std::array<double, 3> extents;
    std::array<double, 3> source;
    std::array<double, 3> listener;

    // Euclidean source-to-listener distance in metres.
    double distanceMetres() const;
};

// Places source and listener for distance control t and room-size factor s.
Placement placeInRoom (const SceneData& scene, double distance, double size);

} // namespace vmr
