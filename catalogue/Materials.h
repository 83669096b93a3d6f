#pragma once

#include <array>
#include <cstdint>

namespace vmr
{
inline constexpr int kBandCount = 8;
inline constexpr int kMaterialCount = 40;

// Material 24 is open air: it absorbs everything and counts as open area.
inline constexpr int kOpenSurface = 24;

using BandValues = std::array<double, kBandCount>;

inline constexpr BandValues kBands { 63.0, 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0 };

extern const std::array<BandValues, kMaterialCount> kAbsorption;

// The one lookup every reader uses: any number outside 0..39 reads material 0.
inline const BandValues& absorptionOf (std::int32_t material)
{
    return kAbsorption[static_cast<std::uint32_t> (material) < static_cast<std::uint32_t> (kMaterialCount)
                           ? static_cast<std::size_t> (material)
                           : 0u];
}

} // namespace vmr
