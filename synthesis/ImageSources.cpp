/*
 * Builds a box room's early reflections by the image method. axisEntries mirrors the source along
 * one axis, and findImages combines the three axes into images. It keeps those arriving within the
 * early window, direct sound first, scatters them by the room's irregularity and weights each by
 * its wall hits and order. earlyArrivals turns every audible image into a tap per ear, and
 * renderBand adds one band of those taps into a signal.
 */
#include "ImageSources.h"

#include <algorithm>
#include <cmath>

namespace vmr::detail
{
namespace
{
    // Which of the room's surfaces each hit count refers to, in Image::hits order.
    constexpr std::array<std::size_t, 6> kHitSurface { 2, 3, 4, 5, 0, 1 };

    // Air absorption in dB per metre for the band centres.
    constexpr BandValues kAirDbPerMetre { 0.0001, 0.0004, 0.001, 0.0019, 0.0037, 0.0097, 0.0328, 0.117 };

    // Strict < keeps the earliest of equal orders; in axisEntries' output the only zero-hit entry
    // is the k = 0 one at the source coordinate itself.
    std::size_t firstLowestOrder (const std::vector<AxisEntry>& entries)
    {
        std::size_t best = 0;
        for (std::size_t i = 1; i < entries.size(); ++i)
            if (entries[i].lowHits + entries[i].highHits < entries[best].lowHits + entries[best].highHits)
                best = i;
        return best;
    }

    double integerPower (double base, std::int32_t exponent)
    {
        double result = 1.0;
        for (std::int32_t i = 0; i < exponent; ++i)
            result *= base;
        return result;
    }
} // namespace

// For extent 5 and maxPath 12, n = ceil(1.2) = 2 and k = -3..3 gives 14 entries. 2kD + p has |k|
// hits on each wall; the mirrored 2kD - p has |k - 1| at 0 and |k| at the far wall, so k = 0 gives
// -p with one hit at 0.
std::vector<AxisEntry> axisEntries (double p, double extent, double maxPath)
{
    const auto n = static_cast<int> (std::ceil (maxPath / (2.0 * extent)));
    std::vector<AxisEntry> entries;
    entries.reserve (static_cast<std::size_t> (4 * n + 6));
    for (int k = -(n + 1); k <= n + 1; ++k)
    {
        const auto twoKD = 2.0 * k * extent;
        entries.push_back ({ twoKD + p, std::abs (k), std::abs (k), 1 });
        entries.push_back ({ twoKD - p, std::abs (k - 1), std::abs (k), -1 });
    }
    return entries;
}

EarlyImages findImages (const Room& room, Vec3 source, Vec3 listener, double earlyEnd,
                        const DeterministicRandom& random, const Cancellation& cancellation)
{
    const auto [w, l, h] = room.dimensions;
    const auto maxPath = kSpeedOfSound * earlyEnd;
    const auto ex = axisEntries (source.x, w, maxPath);
    const auto ey = axisEntries (source.y, l, maxPath);
    const auto ez = axisEntries (source.z, h, maxPath);

    EarlyImages early;
    early.candidateCount = ex.size() * ey.size() * ez.size();

    const auto imageAt = [&] (std::size_t ix, std::size_t iy, std::size_t iz)
    {
        const auto& x = ex[ix];
        const auto& y = ey[iy];
        const auto& z = ez[iz];
        Image image;
        image.position = { x.coordinate, y.coordinate, z.coordinate };
        image.hits = { x.lowHits, x.highHits, y.lowHits, y.highHits, z.lowHits, z.highHits };
        image.signs = { x.sign, y.sign, z.sign };
        for (auto count : image.hits)
            image.order += count;
        return image;
    };

    // The lowest-order image (the direct sound) trades places with the first one, then
    // everything arriving after the early window is dropped; streamed, not stored whole.
    const auto dx = firstLowestOrder (ex), dy = firstLowestOrder (ey), dz = firstLowestOrder (ez);
    const auto directIndex = (dx * ey.size() + dy) * ez.size() + dz;
    std::size_t index = 0;
    for (std::size_t ix = 0; ix < ex.size(); ++ix)
    {
        // Polled once per x slice; a cancelled call returns the images gathered so far with gains
        // and audible still empty.
        if (cancellation.requested())
            return early;
        for (std::size_t iy = 0; iy < ey.size(); ++iy)
            for (std::size_t iz = 0; iz < ez.size(); ++iz, ++index)
            {
                // directIndex is the direct image's flat position in this loop order; the two
                // slots swap so images[0] is the direct sound and image (0, 0, 0) is not lost.
                auto image = index == 0 ? imageAt (dx, dy, dz)
                                        : (index == directIndex ? imageAt (0, 0, 0) : imageAt (ix, iy, iz));
                // Timed to the listener point, not the ears; index 0 is kept whatever its time.
                if (index == 0 || length (image.position - listener) / kSpeedOfSound <= earlyEnd)
                    early.images.push_back (image);
            }
    }

    // Irregular walls scatter the images; none may overtake the direct sound.
    if (room.irregularity > 0.0 && ! early.images.empty())
    {
        const auto directDistance = length (early.images[0].position - listener);
        const auto diagonal = std::sqrt (w * w + l * l + h * h);
        std::uint32_t counter = 0;
        for (auto& image : early.images)
        {
            if (image.order <= 0)
                continue;
            // Order 2 at irregularity 0.5 in a room with a 10 m diagonal scales the noise by 2 ·
            // 0.03 · 0.5 · 10 = 0.3 m.
            const auto amount = image.order * 0.03 * room.irregularity * diagonal;
            image.position.x += amount * random.bellNoise (counter, streams::kJitterX);
            image.position.y += amount * random.bellNoise (counter, streams::kJitterY);
            image.position.z += amount * random.bellNoise (counter, streams::kJitterZ);
            ++counter;

            const auto offset = image.position - listener;
            const auto distance = length (offset);
            // Pushed out along its own direction to exactly the direct distance; the 1e-6 bound
            // avoids dividing by a zero distance.
            if (distance < directDistance && distance > 1.0e-6)
            {
                const auto stretch = directDistance / distance;
                image.position = { listener.x + offset.x * stretch, listener.y + offset.y * stretch,
                                   listener.z + offset.z * stretch };
            }
        }
    }

    std::array<BandValues, 6> reflection {};
    for (std::size_t s = 0; s < 6; ++s)
    {
        // Energy absorption becomes an amplitude factor: alpha 0.36 reflects sqrt(0.64) = 0.8 per
        // hit, alpha 1 or more reflects nothing, a negative alpha loses nothing.
        const auto& alpha = absorptionOf (room.surfaceMaterials[kHitSurface[s]]);
        for (std::size_t b = 0; b < kBandCount; ++b)
            reflection[s][b] = alpha[b] < 0.0 ? 1.0 : std::sqrt (1.0 - std::min (1.0, alpha[b]));
    }
    const auto clutter = room.clutterLoss();

    early.gains.reserve (early.images.size());
    for (std::size_t i = 0; i < early.images.size(); ++i)
    {
        const auto& image = early.images[i];
        BandValues g;
        g.fill (1.0);
        for (std::size_t s = 0; s < 6; ++s)
            if (image.hits[s] > 0)
                for (std::size_t b = 0; b < kBandCount; ++b)
                    g[b] *= integerPower (reflection[s][b], image.hits[s]);
        // Furnishing loss applies once per reflection off any wall, so the direct sound keeps gain
        // 1.
        if (image.order > 0)
            for (std::size_t b = 0; b < kBandCount; ++b)
                g[b] *= integerPower (clutter[b], image.order);
        early.gains.push_back (g);

        const auto loudest = std::max (0.0, *std::max_element (g.begin(), g.end()));
        // gains covers every image; audible lists the direct sound and each image whose loudest
        // band exceeds 1e-5 (-100 dB).
        if (i == 0 || loudest > 1.0e-5)
            early.audible.push_back (i);
    }
    return early;
}

EarlyArrivals earlyArrivals (const EarlyImages& early, const Receiver& receiver, double directivity, double aimRadians,
                             double sampleRate, std::size_t length)
{
    EarlyArrivals arrivals;
    const auto aimX = std::cos (aimRadians), aimY = std::sin (aimRadians);
    for (int e = 0; e < receiver.earCount; ++e)
    {
        auto& taps = arrivals.taps[e];
        const auto ear = receiver.earPositions[static_cast<std::size_t> (e)];
        bool first = true;
        for (const auto index : early.audible)
        {
            const auto& image = early.images[index];
            const auto v = image.position - ear;
            const auto dist = std::max (0.05, detail::length (v));
            const Vec3 u { v.x / dist, v.y / dist, v.z / dist };
            if (first)
                arrivals.directTime[e] = dist / kSpeedOfSound;
            first = false;

            BandValues earGain;
            receiver.directionalGain (e, u, earGain);

            // Cardioid of strength D around the aim, seen in the mirrored emission direction.
            auto gdir = 1.0;
            if (directivity > 0.0)
            {
                // u points from ear to image, so q = -1 means the mirrored aim points at the ear
                // and gives gain 1; at q = 1, directivity 1 gives 0, raised to 0.02. Each axis
                // sign mirrors the aim; height is ignored.
                const auto q = image.signs[0] * aimX * u.x + image.signs[1] * aimY * u.y;
                gdir = std::max (0.02, (1.0 - directivity) + directivity * (0.5 - 0.5 * q));
            }

            const auto t = dist / kSpeedOfSound * sampleRate;
            const auto sample = std::floor (t);
            // Dropped before sample 0 or on the last sample, because renderBand also writes sample
            // + 1.
            if (! (sample >= 0.0 && sample < static_cast<double> (length) - 1.0))
                continue;

            EarlyTap tap { static_cast<std::int32_t> (sample), t - sample, {} };
            const auto& g = early.gains[index];
            for (std::size_t b = 0; b < kBandCount; ++b)
            {
                // 0.117 dB/m over 10 m is 1.17 dB, an amplitude factor of about 0.874.
                const auto air = std::pow (10.0, -kAirDbPerMetre[b] * dist / 20.0);
                tap.amplitude[b] = air * (1.0 / dist) * g[b] * earGain[b] * gdir;
            }
            taps.push_back (tap);
        }
    }
    return arrivals;
}

void renderBand (const std::vector<EarlyTap>& taps, int band, double* signal)
{
    const auto b = static_cast<std::size_t> (band);
    for (const auto& tap : taps)
    {
        const auto a = tap.amplitude[b];
        // Fraction 0.25 puts 0.75 of the amplitude at sample and 0.25 at sample + 1.
        signal[tap.sample] += a * (1.0 - tap.fraction);
        signal[tap.sample + 1] += a * tap.fraction;
    }
}

} // namespace vmr::detail
