/*
 * Models a shoebox room from its dimensions, six surface materials and furnishing areas, and
 * derives per-band acoustic figures from it. Surface areas feed both the Eyring decay times, which
 * count furnishing as extra absorbing area, and the clutter loss, which compares furnishing
 * absorption with the bare shell. The two enclosure factors reduce the open share of the shell to
 * a number between 0 and 1, and roomForScene builds and scales a room from scene data.
 */
#include "Room.h"

#include <algorithm>
#include <cmath>

namespace vmr
{
namespace
{
    // Floor for divisors, so that an empty room or a zero shell area never divides by zero.
    constexpr double kTiny = 1.0e-9;

    // Air absorption per metre, 4 m: 0.05 to 58.5 dB/km from 63 Hz to 8 kHz.
    constexpr BandValues kAirAbsorption { 4.605170186022573e-5, 1.8420680744090292e-4, 4.605170186022573e-4,
                                          8.749823353442889e-4, 1.7039129688283519e-3, 4.467015080441896e-3,
                                          1.510495821015404e-2, 5.38804911764641e-2 };
} // namespace

double Room::volume() const { return dimensions[0] * dimensions[1] * dimensions[2]; }

std::array<double, 6> Room::surfaceAreas() const
{
    const auto [w, l, h] = dimensions;
    // Opposite faces share an area: a 5 x 4 x 3 m room gives 20, 20, 12, 12, 15, 15, so shellArea
    // is 94 m².
    return { w * l, w * l, l * h, l * h, w * h, w * h };
}

double Room::shellArea() const
{
    const auto areas = surfaceAreas();
    double sum = 0.0;
    for (auto a : areas)
        sum += a;
    return sum;
}

double Room::openArea() const
{
    const auto areas = surfaceAreas();
    double open = 0.0;
    for (std::size_t s = 0; s < 6; ++s)
        if (surfaceMaterials[s] == kOpenSurface)
            open += areas[s];
    return open;
}

BandValues Room::rt60Using (double factor) const
{
    const auto areas = surfaceAreas();
    BandValues absorption {};
    double totalArea = 0.0;
    for (std::size_t s = 0; s < 6; ++s)
    {
        const auto& alpha = absorptionOf (surfaceMaterials[s]);
        for (std::size_t b = 0; b < kBandCount; ++b)
            absorption[b] += areas[s] * alpha[b];
        totalArea += areas[s];
    }
    // Furnishing adds both absorption and area, so it shifts the mean alpha as well as raising the
    // total surface.
    for (const auto& item : contents)
    {
        const auto& alpha = absorptionOf (item.material);
        for (std::size_t b = 0; b < kBandCount; ++b)
            absorption[b] += item.area * alpha[b];
        totalArea += item.area;
    }

    BandValues rt {};
    // With no surfaces and no contents every band reports 0 s rather than dividing by zero.
    if (totalArea <= 0.0)
        return rt;

    const auto v = volume();
    for (std::size_t b = 0; b < kBandCount; ++b)
    {
        // Eyring: -S ln(1 - mean alpha), kept finite for rooms that absorb all or nothing.
        const auto meanAlpha = absorption[b] / totalArea;
        // Near-zero absorption uses ln(0.999999) so the denominator stays positive, and alpha is
        // capped at 0.9999 so the log stays finite.
        const auto x = meanAlpha < 1.0e-6 ? 0.999999 : 1.0 - std::min (0.9999, meanAlpha);
        rt[b] = factor * 0.161 * v / std::max (kTiny, kAirAbsorption[b] * v - totalArea * std::log (x));
    }
    return rt;
}

BandValues Room::clutterLoss() const
{
    BandValues loss;
    loss.fill (1.0);
    if (contents.empty())
        return loss;

    BandValues cluttered {};
    for (const auto& item : contents)
    {
        const auto& alpha = absorptionOf (item.material);
        for (std::size_t b = 0; b < kBandCount; ++b)
            cluttered[b] += item.area * alpha[b];
    }
    const auto shell = std::max (shellArea(), kTiny);
    for (std::size_t b = 0; b < kBandCount; ++b)
    {
        const auto ratio = cluttered[b] / shell;
        // The square root turns the absorbed energy share into an amplitude factor, and the cap
        // keeps at least sqrt(0.05), about 0.22. Example: 9.4 m² of absorption against a 94 m²
        // shell gives a ratio of 0.1 and a factor of about 0.95.
        loss[b] = ratio < 0.0 ? 1.0 : std::sqrt (1.0 - std::min (0.95, ratio));
    }
    return loss;
}

Room roomForScene (const SceneData& scene, double size)
{
    Room room;
    room.dimensions = scene.dimensions;
    room.surfaceMaterials = scene.surfaceMaterials;
    room.irregularity = scene.irregularity;
    // Takes at most kMaxContents items, however large contentCount is.
    for (int i = 0; i < scene.contentCount && i < kMaxContents; ++i)
        room.contents.push_back (
            { scene.contentAreas[static_cast<std::size_t> (i)], scene.contentMaterials[static_cast<std::size_t> (i)] });

    // Lengths scale linearly and furnishing areas with the square, so the box and its contents
    // stay in proportion.
    if (! (size == 1.0))
    {
        for (auto& d : room.dimensions)
            d *= size;
        for (auto& item : room.contents)
            item.area *= size * size;
    }
    return room;
}

double linearEnclosureFactor (const Room& room)
{
    // Example: 20 m² open in a 94 m² shell is a share of 0.213, giving 1 - 0.213 / 0.45 = 0.53
    // here and 1 - (0.213 / 0.6)² = 0.87 in enclosureFactor.
    const auto factor = 1.0 - room.openArea() / std::max (room.shellArea(), kTiny) / 0.45;
    return factor < 0.0 ? 0.0 : std::min (1.0, factor);
}

double enclosureFactor (const Room& room)
{
    const auto q = room.openArea() / std::max (room.shellArea(), kTiny) / 0.6;
    const auto factor = 1.0 - q * q;
    return factor < 0.0 ? 0.0 : std::min (1.0, factor);
}

} // namespace vmr
