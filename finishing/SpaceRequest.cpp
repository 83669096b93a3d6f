#include "SpaceRequest.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vmr
{
namespace
{
    template <typename T>
    bool tolerantEqual (T a, T b)
    {
        if (! std::isfinite (a) || ! std::isfinite (b))
            return a == b;
        const auto difference = std::abs (a - b);
        return difference <= std::numeric_limits<T>::min()
               || difference <= std::max (std::abs (a), std::abs (b)) * std::numeric_limits<T>::epsilon();
    }
} // namespace

bool approximatelyEqual (float a, float b) { return tolerantEqual (a, b); }
bool approximatelyEqual (double a, double b) { return tolerantEqual (a, b); }

bool SpaceRequest::operator== (const SpaceRequest& other) const
{
    return scene == other.scene && approximatelyEqual (distance, other.distance)
           && approximatelyEqual (size, other.size) && approximatelyEqual (decay, other.decay)
           && approximatelyEqual (facing, other.facing) && binaural == other.binaural
           && approximatelyEqual (sampleRate, other.sampleRate) && modelVersion == other.modelVersion
           && twoSources == other.twoSources && approximatelyEqual (stageWidth, other.stageWidth)
           && sameControlsAs (other);
}

bool SpaceRequest::sameControlsAs (const SpaceRequest& other) const
{
    const auto& a = controls;
    const auto& b = other.controls;
    return approximatelyEqual (a.diffusion, b.diffusion) && approximatelyEqual (a.tailDamping, b.tailDamping)
           && approximatelyEqual (a.earlyLate, b.earlyLate) && approximatelyEqual (a.listenerHeight, b.listenerHeight)
           && approximatelyEqual (a.sourceElevation, b.sourceElevation)
           && approximatelyEqual (a.sourceDirectivity, b.sourceDirectivity)
           && approximatelyEqual (a.headSize, b.headSize);
}

} // namespace vmr
