/*
 * Checks the render entry points that sit on top of finishing: renderWithCurrentEngine,
 * renderStereoPair, joinCentreAndStage and renderRequest, along with synthesiseRequest's refusal
 * of non-finite fields. Each result is compared exactly with the same steps done here by hand,
 * where synthesise builds the room and placement from a scene row and calls generateIr, and
 * finishResponse or finishPair then finish it. renderRequest is shown to give the centre render
 * for one source, and that centre joined to a stereo pair for two. It is also shown to take the
 * centre from the earlier engine when modelVersion is 1, and to return no channels for scenes
 * outside the table, unusable rates, non-finite fields, or a Cancellation that fires at any check.
 */
#include "Signals.h"
#include "service/RequestRenderer.h"
#include "finishing/StereoPair.h"
#include "legacy/Legacy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
using namespace vmr::test;

// Small, fast renders: the telephone earpiece is a 0.45 m box, heard at a low rate.
constexpr int kEarpiece = 102;
constexpr int kBathroom = 3;
constexpr double kRate = 8000.0;

// Controls taken from a default SpaceRequest, so hand-made renders start from the same controls a
// default request carries.
vmr::RenderControls defaultControls() { return vmr::SpaceRequest {}.controls; }

// The synthesis call exactly as the renderers are meant to make it, for one source.
vmr::IrResult synthesise (int scene, double distance, double size, double decay, double facing, bool binaural,
                          std::uint32_t seed, vmr::RenderControls controls)
{
    // The scene indexes kScenes without a bounds check, so only scenes inside the table may be
    // passed here.
    const auto& row = vmr::kScenes[static_cast<std::size_t> (scene)];
    const auto room = vmr::roomForScene (row, size);
    const auto placement = vmr::placeInRoom (row, distance, size);
    return vmr::generateIr (room, placement.source.data(), placement.listener.data(),
                            binaural ? vmr::ReceiverKind::Binaural : vmr::ReceiverKind::Speakers, facing, kRate,
                            row.sourceAim, row.defaultDirectivity, 0.0, seed, decay, row.secondDecayLevel,
                            row.secondDecayRatio, controls);
}

// The expected result of renderStereoPair for scene kBathroom at distance 0.5, size 1 and decay 1:
// two sources with their own seeds and azimuths, finished together.
vmr::RenderedIr pairAt (double leftAzimuth, double rightAzimuth)
{
    auto left = defaultControls();
    left.sourceAzimuth = leftAzimuth;
    auto right = defaultControls();
    right.sourceAzimuth = rightAzimuth;
    return vmr::detail::finishPair (synthesise (kBathroom, 0.5, 1.0, 1.0, 0.0, false, 0x5EED1234u, left),
                                    synthesise (kBathroom, 0.5, 1.0, 1.0, 0.0, false, 0xC0DA6B8Du, right), kRate);
}

// Uses the same scene, distance, size and decay as pairAt, so the two can be compared channel for
// channel.
vmr::RenderedIr stage (double width, double azimuth = 0.0)
{
    auto controls = defaultControls();
    controls.sourceAzimuth = azimuth;
    return vmr::renderStereoPair (kBathroom, 0.5, 1.0, 1.0, 0.0, false, kRate, width, controls);
}

TEST (CurrentEngineRendering, SynthesisesTheSceneAndFinishesItWithoutADevice)
{
    // Every argument distinct, so a swapped one shows. The earpiece's telephone is applied live,
    // never baked in here.
    auto controls = defaultControls();
    // A non-default diffusion shows that the controls reach the synthesis.
    controls.diffusion = 1.5;
    const auto rendered =
        vmr::detail::renderWithCurrentEngine (kEarpiece, 0.25, 1.5, 0.75, 30.0, true, kRate, 77u, controls);
    // The expected result is finished with the device flag false, so no device filter is baked in.
    const auto expected = vmr::detail::finishResponse (
        synthesise (kEarpiece, 0.25, 1.5, 0.75, 30.0, true, 77u, controls), vmr::kScenes[kEarpiece], kRate, false);
    ASSERT_EQ (rendered.channels.size(), 2u);
    EXPECT_EQ (rendered.channels, expected.channels);
    EXPECT_NEAR (energyOf (rendered.channels), 0.5, 1e-9);

    // Rendering again with the same seed must give identical channels.
    const auto again =
        vmr::detail::renderWithCurrentEngine (kEarpiece, 0.25, 1.5, 0.75, 30.0, true, kRate, 77u, controls);
    EXPECT_EQ (again.channels, rendered.channels);
}

TEST (StereoPairRendering, TurnsTheSourcesByHalfTheClampedStageWidth)
{
    struct Case
    {
        double width, azimuth, left, right;
    };
    // Each source turns by half the width about the request's azimuth: width 60 at azimuth 10
    // gives 10 − 30 = −20 and 10 + 30 = 40. Width 400 stops at ±90, and a negative width acts as
    // 0.
    const Case cases[] = {
        { 60.0, 0.0, -30.0, 30.0 }, { 60.0, 10.0, -20.0, 40.0 }, // about the request's own azimuth
        { 0.0, 0.0, 0.0, 0.0 },     { 400.0, 0.0, -90.0, 90.0 }, { -10.0, 0.0, 0.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "width " << c.width << ", azimuth " << c.azimuth);
        const auto rendered = stage (c.width, c.azimuth);
        ASSERT_EQ (rendered.channels.size(), 4u);
        EXPECT_EQ (rendered.channels, pairAt (c.left, c.right).channels);
    }

    // At width 0 both sources stand in one place, yet their seeds keep them apart.
    const auto together = stage (0.0);
    EXPECT_NE (together.channels[0], together.channels[2]);
    // Two identical stage renders must also match exactly.
    EXPECT_EQ (stage (60.0).channels, stage (60.0).channels);
}

TEST (Rendering, SceneOutsideTheTableOrAnUnusableRateRendersNothing)
{
    struct Case
    {
        int scene;
        double sampleRate;
    };
    // Scenes 190, −1 and 100000, and rates of zero, a negative value or NaN: every entry point
    // must return empty channels.
    const Case cases[] = { { 190, kRate },     { -1, kRate },           { 100000, kRate },
                           { kBathroom, 0.0 }, { kBathroom, -48000.0 }, { kBathroom, std::nan ("") } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "scene " << c.scene << " at " << c.sampleRate << " Hz");
        EXPECT_TRUE (
            vmr::detail::renderWithCurrentEngine (c.scene, 0.35, 1, 1, 0, false, c.sampleRate, 1u, defaultControls())
                .channels.empty());
        EXPECT_TRUE (vmr::renderStereoPair (c.scene, 0.35, 1, 1, 0, false, c.sampleRate, 60.0, defaultControls())
                         .channels.empty());
        vmr::SpaceRequest request;
        request.scene = c.scene;
        request.sampleRate = c.sampleRate;
        // One-source and two-source requests must both refuse.
        for (bool two : { false, true })
        {
            request.twoSources = two;
            EXPECT_TRUE (vmr::renderRequest (request).channels.empty()) << (two ? "two sources" : "one source");
        }
    }
}

TEST (RequestRendering, NonFiniteRequestRendersNothing)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    // A pointer to member lets one loop set each float field to NaN in turn, with the others left
    // at their defaults.
    for (auto field : { &vmr::SpaceRequest::distance, &vmr::SpaceRequest::size, &vmr::SpaceRequest::decay,
                        &vmr::SpaceRequest::facing })
        for (bool two : { false, true })
        {
            vmr::SpaceRequest request;
            request.scene = kBathroom;
            request.sampleRate = kRate;
            request.twoSources = two;
            request.*field = nan;
            EXPECT_TRUE (vmr::renderRequest (request).channels.empty()) << (two ? "two sources" : "one source");
            // synthesiseRequest must refuse the same non-finite request.
            EXPECT_TRUE (vmr::synthesiseRequest (request).channels.empty());
        }
}

TEST (JoinCentreAndStage, PadsOrCutsEveryChannelToTheLongerResponse)
{
    const auto constant = [] (std::size_t length, double value) { return std::vector<double> (length, value); };
    const vmr::RenderedIr pair { { constant (8, 3.0), constant (8, 4.0), constant (8, 5.0), constant (9, 6.0) } };

    // Shorter centre: padded with zeros; the over-long last stage channel is cut.
    const auto joined = vmr::detail::joinCentreAndStage ({ { constant (5, 1.0), constant (5, 2.0) } }, pair);
    ASSERT_EQ (joined.channels.size(), 6u);
    EXPECT_EQ (joined.channels[0], (std::vector<double> { 1, 1, 1, 1, 1, 0, 0, 0 }));
    EXPECT_EQ (joined.channels[1], (std::vector<double> { 2, 2, 2, 2, 2, 0, 0, 0 }));
    EXPECT_EQ (joined.channels[2], constant (8, 3.0));
    EXPECT_EQ (joined.channels[5], constant (8, 6.0));

    // Longer centre: the stage is padded.
    const auto padded = vmr::detail::joinCentreAndStage ({ { constant (11, 1.0), constant (11, 2.0) } }, pair);
    for (const auto& channel : padded.channels)
        EXPECT_EQ (channel.size(), 11u);
    EXPECT_EQ (padded.channels[4][7], 5.0);
    EXPECT_EQ (padded.channels[4][8], 0.0);

    // An empty centre leaves only the four stage channels, and two empty inputs give none.
    EXPECT_EQ (vmr::detail::joinCentreAndStage ({}, pair).channels.size(), 4u);
    EXPECT_TRUE (vmr::detail::joinCentreAndStage ({}, {}).channels.empty());
}

TEST (RequestRendering, RendersOneOrTwoSourcesAsTheCacheStoresThem)
{
    vmr::SpaceRequest request;
    request.scene = kBathroom;
    request.distance = 0.5f;
    request.facing = 15.0f;
    request.binaural = true;
    request.sampleRate = kRate;

    // The centre is rendered here with the same seed that pairAt gives its left source, and it
    // must match renderRequest's one-source output exactly.
    const auto centre = vmr::detail::renderWithCurrentEngine (kBathroom, 0.5, 1.0, 1.0, 15.0, true, kRate, 0x5EED1234u,
                                                              request.controls);
    EXPECT_EQ (vmr::renderRequest (request).channels, centre.channels);

    request.twoSources = true;
    request.stageWidth = 90.0f;
    // stageWidth 90 is passed as the pair's width.
    const auto pair = vmr::renderStereoPair (kBathroom, 0.5, 1.0, 1.0, 15.0, true, kRate, 90.0, request.controls);
    const auto both = vmr::renderRequest (request);
    // Two sources give exactly the centre joined to the pair: six channels, the centre's two
    // followed by the stage's four.
    EXPECT_EQ (both.channels, vmr::detail::joinCentreAndStage (centre, pair).channels);
    ASSERT_EQ (both.channels.size(), 6u);

    // The earlier engine renders the centre; a stage, when asked for, is the current engine's.
    request.modelVersion = 1;
    // With modelVersion 1 only the centre comes from renderWith09Engine, using the same seed; the
    // stage is still the pair rendered above.
    const auto legacyCentre =
        vmr::detail::renderWith09Engine (kBathroom, 0.5, 1.0, 1.0, 15.0, true, kRate, 0x5EED1234u);
    EXPECT_EQ (vmr::renderRequest (request).channels, vmr::detail::joinCentreAndStage (legacyCentre, pair).channels);
    request.twoSources = false;
    EXPECT_EQ (vmr::renderRequest (request).channels, legacyCentre.channels);
    // The two centres must differ, or the checks above could not tell the engines apart.
    EXPECT_NE (legacyCentre.channels, centre.channels);
}

} // namespace

// A render looks at its cancellation between its stages and inside its long loops, on both
// threads of a stage: called off at any of those looks, it returns nothing; never called off, it
// is the render it always was.
TEST (RequestRendering, ACalledOffRenderReturnsNothingWhereverItStops)
{
    vmr::SpaceRequest request;
    request.scene = kBathroom;
    request.sampleRate = kRate;
    request.twoSources = true;
    for (const auto model : { 0, 1 })
    {
        SCOPED_TRACE (model);
        request.modelVersion = model;
        // The counter is atomic because the checks come from both threads of a stage.
        std::atomic<int> looks { 0 };
        // ++looks is never negative, so this Cancellation never fires; it only counts the checks,
        // and the result must equal an uncancelled render.
        const vmr::Cancellation counted ([&] { return ++looks < 0; });
        EXPECT_EQ (vmr::renderRequest (request, counted).channels, vmr::renderRequest (request).channels);
        const int total = looks;
        EXPECT_GT (total, 20);

        // Looks spread over every stage, and each of the last ones: the band filter's way back
        // and finishing.
        std::vector<int> calledOffAts;
        // About a dozen evenly spaced stopping points, each step at least 1, then every one of the
        // last nine: with 120 checks this gives 1, 11, …, 111 and then 112 to 120.
        for (int look = 1; look < total - 8; look += std::max (1, total / 12))
            calledOffAts.push_back (look);
        for (int look = total - 8; look <= total; ++look)
            calledOffAts.push_back (look);
        for (const int calledOffAt : calledOffAts)
        {
            SCOPED_TRACE (calledOffAt);
            std::atomic<int> seen { 0 };
            // Fires from the calledOffAt-th check onward, so the render is stopped exactly there
            // and must return no channels.
            const vmr::Cancellation calledOff ([&] { return ++seen >= calledOffAt; });
            EXPECT_TRUE (vmr::renderRequest (request, calledOff).channels.empty());
        }
    }
}
