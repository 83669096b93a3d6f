/*
 * Checks that requests carrying model version 1 run the earlier engine, and shows where it departs
 * from today's engine, which tests reach by setting modelVersion to 0. The areas covered are its
 * scene table, half-open rooms, the seven controls, binaural late noise, device baking and
 * reopening a saved state. Two helpers measure output: one gives the whole-signal correlation past
 * a start sample, and the other an FFT coherence in a narrow band around a centre frequency.
 */
#include "legacy/Legacy.h"
#include "plugin/ProcessorFixture.h"
#include "service/RequestRenderer.h"
#include "synthesis/Fft.h"
#include "synthesis/GenerateIr.h"

#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>

// The earlier engine, as projects saved before the current one reopen with it.

namespace
{
constexpr double kRate = 16000.0; // low enough to keep renders quick
constexpr int kBallroom = 37, kCathedral = 42, kTelephone = 102;

// Builds a version-1 request at the test rate; the tests copy it and set modelVersion to 0 to get
// today's engine for comparison.
vmr::SpaceRequest legacyRequest (int scene, bool binaural = false)
{
    vmr::SpaceRequest request;
    request.scene = scene;
    request.sampleRate = kRate;
    request.modelVersion = 1;
    request.binaural = binaural;
    return request;
}

// An uncentred normalised dot product over the shorter length, so it is the cosine between the two
// tails rather than a Pearson coefficient; identical shapes give 1.
double correlation (const std::vector<double>& a, const std::vector<double>& b, std::size_t from)
{
    double ab = 0, aa = 0, bb = 0;
    for (auto i = from; i < std::min (a.size(), b.size()); ++i)
        ab += a[i] * b[i], aa += a[i] * a[i], bb += b[i] * b[i];
    return ab / std::sqrt (aa * bb);
}

// Coherence of two signals from sample `from` on, in the eighth of an octave either side of
// centreHz, where one octave band of the engine holds nearly all the weight.
double coherenceNear (const std::vector<double>& a, const std::vector<double>& b, std::size_t from, double centreHz)
{
    // `from` must be below both lengths, because the unsigned subtraction would otherwise wrap.
    const auto count = std::min (a.size(), b.size()) - from;
    // Finds the smallest power of two of at least count, starting from 2; for count 3000 the order
    // is 12 and the size 4096, and the unfilled tail stays zero as padding.
    int order = 1;
    while ((std::size_t { 1 } << order) < count)
        ++order;
    const vmr::Fft fft (order);
    std::vector<std::complex<double>> left (static_cast<std::size_t> (fft.size)), right (left.size());
    for (std::size_t i = 0; i < count; ++i)
        left[i] = a[from + i], right[i] = b[from + i];
    fft.run (left, false);
    fft.run (right, false);

    double cross = 0, leftEnergy = 0, rightEnergy = 0;
    // For a 4096-point transform at 16 kHz, each bin spans 3.90625 Hz.
    const auto binHz = kRate / fft.size;
    // The band runs from centre·2^-1/8 to centre·2^1/8, about 917 to 1091 Hz at 1000 Hz; the first
    // index is truncated downward.
    for (auto k = static_cast<std::size_t> (centreHz * std::pow (2.0, -0.125) / binHz);
         k * binHz <= centreHz * std::pow (2.0, 0.125); ++k)
    {
        // Summing only the real part of the cross spectrum lets the result fall below zero, as the
        // sin(kd)/kd target does above about 1 kHz.
        cross += (left[k] * std::conj (right[k])).real();
        leftEnergy += std::norm (left[k]);
        rightEnergy += std::norm (right[k]);
    }
    return cross / std::sqrt (leftEnergy * rightEnergy);
}

TEST (LegacyScenes, SixteenRowsAsTheyWereTheRestAsToday)
{
    // The earlier table differs from today's in exactly sixteen rows.
    ASSERT_EQ (vmr::v09::kSceneOverrides.size(), 16u);
    const auto ballroom = vmr::v09::sceneFor09 (kBallroom);
    EXPECT_EQ (ballroom.dimensions, (std::array<double, 3> { 20.0, 28.0, 7.0 }));
    EXPECT_EQ (ballroom.contentCount, 1);
    EXPECT_STREQ (ballroom.name, "Ballroom");
    // The ballroom's dimensions are overridden, but its device is still today's.
    EXPECT_EQ (ballroom.device, vmr::kScenes[kBallroom].device);

    const auto drive = vmr::v09::sceneFor09 (101);
    EXPECT_EQ (drive.surfaceMaterials[2], 10);
    EXPECT_EQ (drive.surfaceMaterials[3], vmr::kOpenSurface);

    // A row without an override is today's row, byte for byte.
    for (const auto scene : { 0, 42, 189 })
    {
        const auto row = vmr::v09::sceneFor09 (scene);
        EXPECT_EQ (std::memcmp (&row, &vmr::kScenes[static_cast<std::size_t> (scene)], sizeof row), 0) << scene;
    }

    // The value texts keep describing today's rows.
    VeltmoorProcessor processor;
    veltmoor::test::set (processor, "modelversion", 1);
    veltmoor::test::set (processor, "scene", kBallroom);
    veltmoor::test::processBlock (processor);
    // The legacy row is 20 by 28 by 7, so this text describes today's row, not the one being
    // played.
    EXPECT_TRUE (veltmoor::test::text (processor, "size", 1.0f).contains ("23 by 32 by 7.8 metres"));
}

TEST (LegacyEngine, AHalfOpenSpaceHasNoTailThoughTheCurrentEngineGivesItOne)
{
    vmr::Room room;
    room.dimensions = { 10.0, 10.0, 10.0 };
    // Surfaces 1 to 3 are open and the other three use material 3.
    room.surfaceMaterials = { 3, vmr::kOpenSurface, vmr::kOpenSurface, vmr::kOpenSurface, 3, 3 }; // half the shell
    const double source[3] { 0.3, 0.3, 0.3 }, listener[3] { 0.6, 0.6, 0.4 };
    const auto setUp = [&] (const vmr::detail::EngineModel& model)
    { return vmr::detail::setUpIr (room, source, listener, kRate, 0.0, 1.0, 0.0, 1.0, {}, model); };

    const auto legacy = setUp (vmr::detail::kLegacyModel);
    EXPECT_EQ (legacy.enclosure, 0.0);
    for (auto t : legacy.rt60)
        EXPECT_EQ (t, 0.0);
    EXPECT_EQ (legacy.earlyEnd, legacy.directTime + legacy.mixingTime); // no longer early window

    const auto current = setUp (vmr::detail::kCurrentModel);
    // With these positions the current engine's enclosure is 1 − (0.5/0.6)², about 0.306, so it
    // still yields a decay.
    EXPECT_NEAR (current.enclosure, 1.0 - (0.5 / 0.6) * (0.5 / 0.6), 1e-12);
    EXPECT_GT (current.rt60[3], 0.0);
}

TEST (LegacyEngine, TheSevenControlsChangeNothing)
{
    const auto plain = vmr::renderRequest (legacyRequest (3, true));
    ASSERT_FALSE (plain.channels.empty());
    auto moved = legacyRequest (3, true);
    // Eight values are set, all away from the defaults except the last; the legacy render must
    // still match bit for bit.
    moved.controls = { 3.0, 0.3, 0.1, 1.0, -1.0, 0.8, 1.5, 0.0 };
    EXPECT_EQ (vmr::renderRequest (moved).channels, plain.channels);

    // Today's engine hears them.
    auto current = moved;
    current.modelVersion = 0;
    auto currentPlain = legacyRequest (3, true);
    currentPlain.modelVersion = 0;
    // The same moved controls do change today's render, so the equality above is not because the
    // controls are ignored everywhere.
    EXPECT_NE (vmr::renderRequest (current).channels, vmr::renderRequest (currentPlain).channels);
}

TEST (LegacyEngine, BinauralEarsShareTheLateNoiseButNotTheReflections)
{
    // A concert hall: a long late field well after its first reflections.
    const auto legacy = vmr::synthesiseRequest (legacyRequest (35, true));
    auto currentRequest = legacyRequest (35, true);
    currentRequest.modelVersion = 0;
    const auto current = vmr::synthesiseRequest (currentRequest);
    ASSERT_EQ (legacy.channels.size(), 2u);

    // Half a second, or 8000 samples at 16 kHz, is taken as the start of the late field.
    const auto late = static_cast<std::size_t> (0.5 * kRate);
    EXPECT_GT (correlation (legacy.channels[0], legacy.channels[1], late), 0.95);
    EXPECT_LT (correlation (current.channels[0], current.channels[1], late), 0.9);
    // The reflections reach the two ears at their own times and levels.
    double peak = 0.0, difference = 0.0;
    // The first tenth of that, 800 samples or 50 ms, holds the reflections.
    for (std::size_t i = 0; i < late / 10; ++i)
    {
        peak = std::max (peak, std::abs (legacy.channels[0][i]));
        difference = std::max (difference, std::abs (legacy.channels[0][i] - legacy.channels[1][i]));
    }
    // The ears must differ by more than 1% of the left ear's peak early on, while staying almost
    // identical late.
    EXPECT_GT (difference, 0.01 * peak);
}

TEST (LegacyEngine, OnlyTheHeadHearsItsTailAtOnePoint)
{
    // The earlier head heard the diffuse field at a single point (coherence 1); the spaced pair
    // hears a diffuse field's coherence, sin(kd) / kd with d = 0.17 m and k = 2 pi f / 343 m/s.
    // A cathedral at twice its decay: a long tail gives the measurement many independent bins.
    for (const auto binaural : { false, true })
    {
        auto request = legacyRequest (kCathedral, binaural);
        request.decay = 2.0f;
        const auto ears = vmr::synthesiseRequest (request);
        ASSERT_EQ (ears.channels.size(), 2u);
        const auto late = static_cast<std::size_t> (0.5 * kRate);
        for (const double centre : { 63.0, 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0 })
        {
            // At 63 Hz kd is about 0.196, giving a target near 0.994; at 1000 Hz kd is about 3.11
            // and the target about 0.009, so the spaced pair loses coherence as frequency rises.
            const auto kd = 2.0 * std::numbers::pi * centre / 343.0 * 0.17;
            EXPECT_NEAR (coherenceNear (ears.channels[0], ears.channels[1], late, centre),
                         binaural ? 1.0 : std::sin (kd) / kd, 0.1)
                << (binaural ? "head, " : "speakers, ") << centre << " Hz";
        }
    }
}

TEST (LegacyEngine, BakesTheSceneDeviceWithItsOwnFilters)
{
    // Both engines run with the same arguments and seed, so the only difference is the finishing
    // step inside renderWith09Engine.
    const auto raw =
        vmr::detail::synthesiseWith09Engine (kTelephone, 0.35, 1.0, 1.0, 0.0, false, kRate, vmr::kDefaultSeed);
    const auto baked =
        vmr::detail::renderWith09Engine (kTelephone, 0.35, 1.0, 1.0, 0.0, false, kRate, vmr::kDefaultSeed);
    const auto row = vmr::v09::sceneFor09 (kTelephone);
    // Only the final flag differs between these two finishes, and only the true case reproduces
    // the baked render.
    EXPECT_EQ (baked.channels, vmr::detail::finishResponse (raw, row, kRate, true).channels);
    EXPECT_NE (baked.channels, vmr::detail::finishResponse (raw, row, kRate, false).channels);

    // A space without a device is only finished.
    const auto bedroom = vmr::detail::synthesiseWith09Engine (0, 0.35, 1.0, 1.0, 0.0, false, kRate, vmr::kDefaultSeed);
    EXPECT_EQ (vmr::detail::renderWith09Engine (0, 0.35, 1.0, 1.0, 0.0, false, kRate, vmr::kDefaultSeed).channels,
               vmr::detail::finishResponse (bedroom, vmr::kScenes[0], kRate, false).channels);
    // Scene 190 gives no channels, even with a different seed.
    EXPECT_TRUE (vmr::detail::renderWith09Engine (190, 0.35, 1.0, 1.0, 0.0, false, kRate, 1u).channels.empty());
}

TEST (LegacyEngine, AStateFromBeforeTheCurrentEngineReopensOnItAndPlays)
{
    VeltmoorProcessor writer;
    veltmoor::test::set (writer, "scene", kBallroom);
    juce::MemoryBlock block;
    writer.getStateInformation (block);
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    // With no stateVersion attribute, the state reads as older than the current engine, so it must
    // reopen on model version 1.
    xml->removeAttribute ("stateVersion");
    juce::AudioProcessor::copyXmlToBinary (*xml, block);

    VeltmoorProcessor processor;
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    EXPECT_EQ (processor.currentRequest().modelVersion, 1);
    processor.prepareToPlay (kRate, 256);
    // A ballroom tail must report more than a quarter second, so the host keeps processing after
    // the input stops.
    EXPECT_GT (processor.getTailLengthSeconds(), 0.25);
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    // A single unit impulse on the left channel; any energy in the output shows that the legacy
    // engine produced and applied a response.
    buffer.setSample (0, 0, 1.0f);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    EXPECT_GT (buffer.getMagnitude (0, 256), 0.0f);
    processor.releaseResources();
}

} // namespace
