/*
 * Groups the scene table by category, finds the size of the largest group, and turns a scene's
 * stored source and listener positions into fractions of a room scaled by the size control. The
 * category lists and the largest size are each built once, on the first call, in function-local
 * statics, so later calls only index them. largestCategory builds on scenesInCategory. placeInRoom
 * returns a Placement, and its distanceMetres multiplies each fractional difference back by the
 * scaled extents to get metres.
 */
#include "Scenes.h"

#include <algorithm>
#include <cmath>

namespace vmr
{
const std::vector<int>& scenesInCategory (int category)
{
    // Each scene index is appended to its category's list in table order, so every list is
    // ascending. The table's categories must lie in 0..7 because they index the array without a
    // check.
    static const std::array<std::vector<int>, kCategoryCount> lists = []
    {
        std::array<std::vector<int>, kCategoryCount> built;
        for (int i = 0; i < kSceneCount; ++i)
            built[static_cast<std::size_t> (kScenes[static_cast<std::size_t> (i)].category)].push_back (i);
        return built;
    }();
    static const std::vector<int> empty;

    // The unsigned cast turns negatives into huge values, so one comparison rejects both ends: -1
    // and 8 both return the shared empty list.
    if (static_cast<unsigned> (category) >= static_cast<unsigned> (kCategoryCount))
        return empty;
    return lists[static_cast<std::size_t> (category)];
}

int largestCategory()
{
    static const int largest = []
    {
        auto size = scenesInCategory (0).size();
        for (int c = 1; c < kCategoryCount; ++c)
            size = std::max (size, scenesInCategory (c).size());
        // An empty or one-scene largest category both give 1.
        return size < 2 ? 1 : static_cast<int> (size);
    }();
    return largest;
}

double Placement::distanceMetres() const
{
    double sum = 0.0;
    for (std::size_t a = 0; a < 3; ++a)
    {
        // Positions are fractions of each extent, so a difference times the extent is metres: 0.5
        // against 0.25 across an 8 m extent gives 2 m.
        const auto d = (source[a] - listener[a]) * extents[a];
        sum += d * d;
    }
    return std::sqrt (sum);
}

Placement placeInRoom (const SceneData& scene, double distance, double size)
{
    // The distance control is clamped to 0..1, so values outside it give the near or the far
    // listener position.
    const auto t = distance < 0.0 ? 0.0 : (distance > 1.0 ? 1.0 : distance);

    Placement p {};
    for (std::size_t a = 0; a < 3; ++a)
        p.extents[a] = scene.dimensions[a] * size;

    // Heights are stored in metres and become a fraction of the scaled height, capped at 0.95: 1.5
    // m in a 3 m room gives 0.5, and 4 m gives 0.95.
    const auto heightFraction = [&] (double metres) { return std::min (0.95, metres / p.extents[2]); };
    const auto lerp = [t] (double nearValue, double farValue) { return nearValue + t * (farValue - nearValue); };
    // The listener keeps 15 % of each extent, but never more than half a metre, clear of the walls.
    const auto clampFromWalls = [&] (double fraction, std::size_t axis)
    {
        // For a 10 m extent, 15 % is 1.5 m, capped to 0.5 m, so the fraction is 0.05. For a 2 m
        // extent, 0.3 m is under the cap, so the fraction is 0.15.
        const auto margin = std::min (0.15 * p.extents[axis], 0.5) / p.extents[axis];
        return fraction < margin ? margin : std::min (fraction, 1.0 - margin);
    };

    // The source's width and depth fractions are used as stored, with no wall margin; only its
    // height is converted.
    p.source = { scene.sourcePosition[0], scene.sourcePosition[1], heightFraction (scene.sourcePosition[2]) };
    p.listener = { clampFromWalls (lerp (scene.listenerNear[0], scene.listenerFar[0]), 0),
                   clampFromWalls (lerp (scene.listenerNear[1], scene.listenerFar[1]), 1),
                   clampFromWalls (lerp (heightFraction (scene.listenerNear[2]), heightFraction (scene.listenerFar[2])),
                                   2) };
    return p;
}

} // namespace vmr
