/*
 * Tests the whole impulse-response render. First, setUpIr's derived timing (enclosure, mixing
 * time, early window, automatic length, per-band rt60) and how the render controls reshape it.
 * Then generateIr's channels, determinism, independence from a concurrent render, early/late
 * balance, open spaces, and its handling of unusable or extreme input. scene places a table row in
 * its room, setUp reproduces the timing generateIr works from, and render calls generateIr with
 * the scene's aim and directivity. Source and listener are fractions of the room dimensions that
 * setUpIr scales to metres.
 */
#include "synthesis/GenerateIr.h"
#include "synthesis/RoomModes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

namespace
{
const vmr::SceneData& row (int index) { return vmr::kScenes[static_cast<std::size_t> (index)]; }

// data points into kScenes, not into the Scene, so copies share the row.
struct Scene
{
    vmr::Room room;
    vmr::Placement placement;
    const vmr::SceneData* data;
};

// 0.34375 is the distance EarlyReflectionTests.cpp calls the quantised default.
Scene scene (int index, double distance = 0.34375)
{
    return { vmr::roomForScene (row (index), 1.0), vmr::placeInRoom (row (index), distance, 1.0), &row (index) };
}

// fixedLength 0 lets setUpIr choose the length; decay scales every band's rt60 (0.5 halves band 4
// below).
vmr::detail::IrSetUp setUp (const Scene& s, vmr::RenderControls controls = {}, double decay = 1.0,
                            double fixedLength = 0.0)
{
    return vmr::detail::setUpIr (s.room, s.placement.source.data(), s.placement.listener.data(), 48000.0, fixedLength,
                                 decay, s.data->secondDecayLevel, s.data->secondDecayRatio, controls);
}

// After kind, the arguments are: facing 0, rate, the scene's aim and directivity, length 0
// (automatic), seed, decay 1, the scene's second slope, and controls.
vmr::IrResult render (const Scene& s, vmr::ReceiverKind kind, std::uint32_t seed = vmr::kDefaultSeed,
                      vmr::RenderControls controls = {}, double sampleRate = 48000.0)
{
    return vmr::generateIr (s.room, s.placement.source.data(), s.placement.listener.data(), kind, 0.0, sampleRate,
                            s.data->sourceAim, s.data->defaultDirectivity, 0.0, seed, 1.0, s.data->secondDecayLevel,
                            s.data->secondDecayRatio, controls);
}

// Sums squares over [from, min (to, size)): an end past the buffer is clipped, and a start at or
// after the end gives 0.
double energy (const std::vector<double>& x, std::size_t from, std::size_t to)
{
    double e = 0.0;
    for (auto i = from; i < std::min (to, x.size()); ++i)
        e += x[i] * x[i];
    return e;
}

TEST (GenerateIrSetUp, ReferenceSpaces)
{
    // The bedroom at distance 0.35 with every control at its default.
    const auto bedroom = setUp (scene (0, 0.35));
    // The 0.02 s mixing time is the 20 ms floor named in the diffusion test; the early window ends
    // near 24 ms and the response lasts about 0.71 s.
    EXPECT_EQ (bedroom.enclosure, 1.0);
    EXPECT_EQ (bedroom.mixingTime, 0.02);
    EXPECT_NEAR (bedroom.directTime * vmr::kSpeedOfSound, 1.365, 0.001);
    EXPECT_NEAR (bedroom.earlyEnd, 0.024, 0.0005);
    EXPECT_NEAR (bedroom.lengthSeconds, 0.71, 0.005);
    EXPECT_EQ (bedroom.length, static_cast<std::size_t> (std::lround (bedroom.lengthSeconds * 48000.0)));
    // scene (0).room is the same room as at 0.35, so its volume matches the bedroom's rt60 set.
    EXPECT_NEAR (vmr::detail::schroederFrequency (scene (0).room.volume(), bedroom.rt60), 191.6, 0.1);

    // The hall sits at the 150 ms ceiling, and its Schroeder frequency is below
    // kLowestModalCrossover, so it renders without a modal stage.
    const auto hall = setUp (scene (35));
    EXPECT_EQ (hall.mixingTime, 0.15);
    EXPECT_NEAR (hall.lengthSeconds, 3.52, 0.01);
    EXPECT_LT (vmr::detail::schroederFrequency (scene (35).room.volume(), hall.rt60),
               vmr::detail::kLowestModalCrossover);

    const auto cathedral = setUp (scene (42));
    // Cathedral: 12 s gives 12 × 48000 = 576000 samples. Below, a fixed 0.1 s still gives 4800
    // samples, far under the automatic 12 s.
    EXPECT_EQ (cathedral.lengthSeconds, 12.0);
    EXPECT_EQ (cathedral.length, 576000u);
    EXPECT_EQ (cathedral.secondLevel, 0.07);
    EXPECT_EQ (cathedral.secondRatio, 2.8);

    // An explicit length wins over the automatic one, also beyond the limits.
    EXPECT_EQ (setUp (scene (42), {}, 1.0, 0.1).length, 4800u);
}

TEST (GenerateIrSetUp, ControlsShapeTimesAndPositions)
{
    const auto s = scene (2);
    const auto plain = setUp (s);

    vmr::RenderControls damped;
    // Damping 2 leaves band 0 alone and halves band 7's rt60.
    damped.tailDamping = 2.0;
    const auto d = setUp (s, damped);
    EXPECT_EQ (d.rt60[0], plain.rt60[0]);
    EXPECT_NEAR (d.rt60[7], plain.rt60[7] / 2.0, 1e-15);
    damped.tailDamping = 0.2;
    const auto fifth = setUp (s, damped);
    // 0.2 multiplies band 7's rt60 by 5, and 0.05 gives the same result as 0.2, so values under
    // 0.2 act as 0.2.
    EXPECT_NEAR (fifth.rt60[7], plain.rt60[7] * 5.0, 1e-14);
    damped.tailDamping = 0.05;
    EXPECT_EQ (setUp (s, damped).rt60[7], fifth.rt60[7]);

    EXPECT_NEAR (setUp (s, {}, 0.5).rt60[4], plain.rt60[4] * 0.5, 1e-15);

    // Diffusion divides the mixing time, within 20 to 150 ms.
    vmr::RenderControls diffuse;
    diffuse.diffusion = 0.2;
    // Diffusion 0.2 would make the mixing time five times longer, and the 150 ms ceiling cuts it
    // back to 0.15 s.
    EXPECT_NEAR (setUp (scene (35), diffuse).mixingTime, 0.15, 1e-15);
    diffuse.diffusion = 5.0;
    // Worked: 0.001 × √(24 × 80 × 28) = 0.001 × √53760 ≈ 0.232 s, and / 5 ≈ 46 ms. The expected
    // value is divided before the 20 to 150 ms clamp, since 0.232 s alone would be cut to 0.15 s.
    EXPECT_NEAR (setUp (scene (42), diffuse).mixingTime, 0.001 * std::sqrt (24.0 * 80.0 * 28.0) / 5.0, 1e-12);

    // Heights stay 5 cm inside floor and ceiling.
    vmr::RenderControls raised;
    raised.sourceElevation = 3.0;
    raised.listenerHeight = -2.0;
    const auto r = setUp (s, raised);
    // Elevation 3 and height −2 clamp to 5 cm under the ceiling and 5 cm over the floor.
    EXPECT_EQ (r.source.z, s.room.dimensions[2] - 0.05);
    EXPECT_EQ (r.listener.z, 0.05);

    // Azimuth 0 leaves the source where the scene puts it; a turn keeps it inside the walls
    // and at its height.
    EXPECT_EQ (plain.source.x, s.placement.source[0] * s.room.dimensions[0]);
    // x and y are the placement fractions times the room's width and depth.
    EXPECT_EQ (plain.source.y, s.placement.source[1] * s.room.dimensions[1]);
    // Each turn keeps the source 5 cm inside the side walls, at its height, and leaves the
    // listener's bearing unchanged.
    for (double azimuth : { -90.0, 30.0, 120.0, 180.0 })
    {
        vmr::RenderControls turned;
        turned.sourceAzimuth = azimuth;
        const auto t = setUp (s, turned);
        EXPECT_GE (t.source.x, 0.05);
        EXPECT_LE (t.source.x, s.room.dimensions[0] - 0.05);
        EXPECT_GE (t.source.y, 0.05);
        EXPECT_LE (t.source.y, s.room.dimensions[1] - 0.05);
        EXPECT_EQ (t.source.z, plain.source.z);
        EXPECT_EQ (t.sourceBearing, plain.sourceBearing) << "the listener keeps facing the stage centre";
    }
    vmr::RenderControls quarter;
    quarter.sourceAzimuth = 30.0;
    const auto q = setUp (s, quarter);
    // At 30° the source–listener distance is unchanged, so the source moves on a circle around the
    // listener.
    EXPECT_NEAR (length (q.source - q.listener), length (plain.source - plain.listener), 1e-12);
}

TEST (GenerateIr, ChannelsLengthAndDirectSound)
{
    const auto s = scene (0);
    const auto mono = render (s, vmr::ReceiverKind::Mono);
    ASSERT_EQ (mono.channels.size(), 1u);
    // The mono channel has setUpIr's length, and directDelay is the straight path over
    // kSpeedOfSound.
    EXPECT_EQ (mono.channels[0].size(), setUp (s).length);
    const auto dist = length (setUp (s).source - setUp (s).listener);
    EXPECT_NEAR (mono.directDelay, dist / vmr::kSpeedOfSound, 1e-15);
    EXPECT_NEAR (dist, 1.354, 0.001);

    // Speakers and binaural both give two channels as long as the mono one.
    for (auto kind : { vmr::ReceiverKind::Speakers, vmr::ReceiverKind::Binaural })
    {
        const auto two = render (s, kind);
        ASSERT_EQ (two.channels.size(), 2u);
        EXPECT_EQ (two.channels[1].size(), mono.channels[0].size());
        // The ears sit beside the centre, facing the source: a little later, never by more
        // than half a head.
        EXPECT_GE (two.directDelay, mono.directDelay);
        EXPECT_LT (two.directDelay, mono.directDelay + 0.1 / vmr::kSpeedOfSound);
        // The strongest sample is the direct sound, about 1 / distance.
        const auto& x = two.channels[0];
        const auto peakAt = static_cast<std::size_t> (
            std::max_element (x.begin(), x.end(), [] (double a, double b) { return std::abs (a) < std::abs (b); })
            - x.begin());
        // The peak must lie within 0.5 ms (24 samples at 48 kHz) of directDelay.
        EXPECT_NEAR (static_cast<double> (peakAt) / 48000.0, two.directDelay, 0.0005);
    }
}

TEST (GenerateIr, IdenticalArgumentsGiveIdenticalSamplesAndSeedsVaryTheRest)
{
    const auto s = scene (0);
    const auto a = render (s, vmr::ReceiverKind::Binaural);
    const auto b = render (s, vmr::ReceiverKind::Binaural);
    // Two renders with equal arguments match in every sample and in the delay.
    EXPECT_EQ (a.channels, b.channels);
    EXPECT_EQ (a.directDelay, b.directDelay);

    // Another seed keeps the geometry, and so the delay, but changes the samples.
    const auto other = render (s, vmr::ReceiverKind::Binaural, 0xC0DA6B8Du);
    EXPECT_EQ (other.directDelay, a.directDelay);
    EXPECT_NE (other.channels[0], a.channels[0]);
    // Same room, same decay: the energies agree although the samples do not.
    const auto n = a.channels[0].size();
    // The energy from n/8 to the end must agree within a ratio of 0.5 to 1.5.
    EXPECT_NEAR (energy (other.channels[1], n / 8, n) / energy (a.channels[1], n / 8, n), 1.0, 0.5);
}

// A render on a worker thread runs alongside one on the main thread. Each must equal its
// single-threaded result, so a render's output does not depend on another render running at the
// same time.
TEST (GenerateIr, RendersOnTwoThreadsAsOnOne)
{
    const auto bedroom = scene (0);
    const auto hall = scene (35);
    const auto single0 = render (bedroom, vmr::ReceiverKind::Binaural);
    const auto single1 = render (hall, vmr::ReceiverKind::Speakers, 0xC0DA6B8Du);
    vmr::IrResult parallel0, parallel1;
    std::thread worker ([&] { parallel1 = render (hall, vmr::ReceiverKind::Speakers, 0xC0DA6B8Du); });
    parallel0 = render (bedroom, vmr::ReceiverKind::Binaural);
    worker.join();
    EXPECT_EQ (parallel0.channels, single0.channels);
    EXPECT_EQ (parallel1.channels, single1.channels);
}

TEST (GenerateIr, BalanceRemovesTheTailOrTheEarlyPart)
{
    // A hall without modal stage: after the early window everything is late field.
    const auto s = scene (35);
    const auto timing = setUp (s);
    // mixEnd and direct are the 48 kHz sample indices of direct sound plus mixing time, and of the
    // direct sound alone.
    const auto mixEnd = static_cast<std::size_t> ((timing.directTime + timing.mixingTime) * 48000.0);
    const auto direct = static_cast<std::size_t> (timing.directTime * 48000.0);
    vmr::RenderControls early, late;
    // earlyLate 0 keeps only the early part and 1 only the tail; balanced uses the default
    // controls.
    early.earlyLate = 0.0;
    late.earlyLate = 1.0;
    const auto balanced = render (s, vmr::ReceiverKind::Mono).channels[0];
    const auto earlyOnly = render (s, vmr::ReceiverKind::Mono, vmr::kDefaultSeed, early).channels[0];
    const auto lateOnly = render (s, vmr::ReceiverKind::Mono, vmr::kDefaultSeed, late).channels[0];
    const auto n = balanced.size();

    // No tail: well after the early window only the filters' ringing remains.
    const auto tailStart = mixEnd + 4800;
    // The tail is measured from 4800 samples (0.1 s) past mixEnd.
    EXPECT_GT (energy (balanced, tailStart, n), 0.0);
    EXPECT_LT (energy (earlyOnly, tailStart, n), 1e-6 * energy (balanced, tailStart, n));
    // No early part, the direct sound included: the tail alone, at full level.
    EXPECT_LT (energy (lateOnly, direct - 48, direct + 48), 1e-3 * energy (balanced, direct - 48, direct + 48));
    // Around the direct sound (±48 samples, ±1 ms) the late-only render holds under 0.1 % of the
    // balanced energy. Its tail matches within 0.1 %, so dropping the early part does not lower
    // the tail's level.
    EXPECT_NEAR (energy (lateOnly, tailStart, n) / energy (balanced, tailStart, n), 1.0, 1e-3);
}

TEST (GenerateIr, OpenSpaceHasNoTail)
{
    // Ceiling and three walls open: 61 % of the shell, so no reverberant decay at all.
    vmr::Room open;
    // As fractions, source and listener sit at 0.03 × 60 = 1.8 m height and 0.1 × 150 = 15 m
    // apart.
    open.dimensions = { 150, 150, 60 };
    open.surfaceMaterials = { 18, 24, 24, 24, 24, 15 };
    const double source[3] = { 0.5, 0.4, 0.03 }, listener[3] = { 0.5, 0.5, 0.03 };
    const auto timing = vmr::detail::setUpIr (open, source, listener, 48000.0, 0.0, 1.0, 0.0, 1.0, {});
    // With no decay every band's rt60 is zero, and the length is the larger of 0.25 s and the
    // early window plus 50 ms.
    EXPECT_EQ (timing.rt60, vmr::BandValues {});
    EXPECT_NEAR (timing.lengthSeconds, std::max (0.25, timing.earlyEnd + 0.05), 1e-12);

    // Aim NaN, directivity 0, length automatic, seed 1, decay 1, second-slope level 0 and ratio 1.
    const auto ir = vmr::generateIr (open, source, listener, vmr::ReceiverKind::Mono, 0.0, 48000.0, std::nan (""), 0.0,
                                     0.0, 1u, 1.0, 0.0, 1.0, {});
    const auto& x = ir.channels[0];
    ASSERT_EQ (x.size(), timing.length);
    // Reflections end with the early window; what follows is the band filters' spread only.
    const auto end = static_cast<std::size_t> (timing.earlyEnd * 48000.0) + 2400;
    // 2400 samples is 50 ms after the early window; the energy from there on must stay under 1e-8
    // of what comes before.
    EXPECT_LT (energy (x, end, x.size()), 1e-8 * energy (x, 0, end));
}

} // namespace

namespace
{
// What the model cannot place a sound in renders no channels, and returns at once rather than
// enumerating billions of images or filling the response with NaN.
TEST (GenerateIr, UnrenderableInputRendersNothingAndReturns)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    // One full set of generateIr inputs; each case starts from a renderable bedroom and spoils a
    // single field.
    struct Inputs
    {
        vmr::Room room;
        std::array<double, 3> source, listener;
        double facing = 0, rate = 48000, decay = 1, length = 0;
        vmr::RenderControls controls;
    };
    // A SCOPED_TRACE label and the change applied to a fresh copy.
    struct Case
    {
        const char* what;
        std::function<void (Inputs&)> spoil;
    };
    const Case cases[] {
        { "NaN width", [] (Inputs& in) { in.room.dimensions[0] = nan; } },
        { "zero depth", [] (Inputs& in) { in.room.dimensions[1] = 0; } },
        { "negative height", [] (Inputs& in) { in.room.dimensions[2] = -3; } },
        { "a sliver of a room", [] (Inputs& in) { in.room.dimensions[0] = 1.0e-9; } },
        { "an astronomical room",
          [] (Inputs& in) {
              in.room.dimensions = { 1e300, 1e300, 1e300 };
          } },
        { "NaN furnishing",
          [] (Inputs& in) {
              in.room.contents.push_back ({ nan, 3 });
          } },
        { "NaN source", [] (Inputs& in) { in.source[0] = nan; } },
        { "listener far outside", [] (Inputs& in) { in.listener[1] = 1.0e6; } },
        { "NaN facing", [] (Inputs& in) { in.facing = nan; } },
        { "zero rate", [] (Inputs& in) { in.rate = 0; } },
        { "NaN rate", [] (Inputs& in) { in.rate = nan; } },
        { "a rate of a terahertz", [] (Inputs& in) { in.rate = 1e12; } },
        { "a rate of 100 Hz", [] (Inputs& in) { in.rate = 100; } },
        { "NaN decay", [] (Inputs& in) { in.decay = nan; } },
        { "negative decay", [] (Inputs& in) { in.decay = -1; } },
        { "infinite length", [] (Inputs& in) { in.length = inf; } },
        { "a year long", [] (Inputs& in) { in.length = 3.2e7; } },
        { "NaN diffusion", [] (Inputs& in) { in.controls.diffusion = nan; } },
        { "infinite head", [] (Inputs& in) { in.controls.headSize = inf; } },
        { "NaN balance", [] (Inputs& in) { in.controls.earlyLate = nan; } },
    };
    const auto bedroom = scene (0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Aggregate order: room, source, listener, facing 0, rate 48000, decay 1, length 0,
        // default controls.
        Inputs in { bedroom.room, bedroom.placement.source, bedroom.placement.listener, 0, 48000, 1, 0, {} };
        c.spoil (in);
        const auto ir =
            vmr::generateIr (in.room, in.source.data(), in.listener.data(), vmr::ReceiverKind::Binaural, in.facing,
                             in.rate, nan, 0.0, in.length, vmr::kDefaultSeed, in.decay, 0.0, 1.0, in.controls);
        // An empty channel list is the sign of rejection the test checks.
        EXPECT_TRUE (ir.channels.empty());
    }
}

// Extreme but meaningful settings still give a finite response.
TEST (GenerateIr, ExtremeSettingsStayFinite)
{
    // Each case varies decay, controls or rate in the bathroom scene.
    struct Case
    {
        const char* what;
        double decay;
        vmr::RenderControls controls;
        double rate;
    };
    vmr::RenderControls nanAzimuth;
    nanAzimuth.sourceAzimuth = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] {
        { "no decay at all", 0.0, {}, 48000.0 },
        { "a decay a million times longer", 1.0e6, {}, 48000.0 },
        { "controls far outside their ranges", 1.0, { 1e9, -1e9, 1e9, -1e9, 1e9, 1e9, -1e9, 1e9 }, 48000.0 },
        { "a NaN azimuth takes the wall clamps", 1.0, nanAzimuth, 48000.0 },
        { "the lowest rate", 1.0, {}, vmr::kLowestRenderRate },
    };
    const auto bathroom = scene (3);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto ir = vmr::generateIr (bathroom.room, bathroom.placement.source.data(),
                                         bathroom.placement.listener.data(), vmr::ReceiverKind::Binaural, 0.0, c.rate,
                                         std::nan (""), 0.0, 0.0, vmr::kDefaultSeed, c.decay, 0.0, 1.0, c.controls);
        // Each case must yield two non-empty binaural channels of finite samples and a finite
        // delay.
        ASSERT_EQ (ir.channels.size(), 2u);
        EXPECT_TRUE (std::isfinite (ir.directDelay));
        for (const auto& channel : ir.channels)
        {
            ASSERT_FALSE (channel.empty());
            EXPECT_TRUE (std::all_of (channel.begin(), channel.end(), [] (double x) { return std::isfinite (x); }));
        }
    }
}
} // namespace
