/*
 * Checks how the processor turns its parameter values into the SpaceRequest that drives rendering:
 * the defaults, the effect of input layout and engine on stereo handling, the quantisation of each
 * control, and request equality. Most tests read currentRequest from an unprepared processor. The
 * last test prepares one and watches, through the probe, which request the audio thread asked for.
 * Equality ignores the source azimuth and tolerates rounding noise. A small parameter move that
 * quantises to the same step therefore gives an equal request, and the wanted request keeps its
 * old value.
 */
#include "ProcessorFixture.h"

#include <cmath>
#include <limits>

namespace
{
using veltmoor::test::set;

TEST (SpaceRequest, DefaultsBeforePreparation)
{
    VeltmoorProcessor processor;
    const auto r = processor.currentRequest();
    EXPECT_EQ (r.scene, 0);
    // The default distance 0.35 is held in 32 steps: 0.35 × 32 = 11.2 rounds to 11, and 11/32 =
    // 0.34375.
    EXPECT_EQ (r.distance, 0.34375f);
    EXPECT_EQ (r.size, 1.0f);
    EXPECT_EQ (r.decay, 1.0f);
    EXPECT_EQ (r.facing, 0.0f);
    EXPECT_FALSE (r.binaural);
    // Before any preparation the request assumes 48 kHz.
    EXPECT_EQ (r.sampleRate, 48000.0);
    EXPECT_EQ (r.modelVersion, 0);
    EXPECT_EQ (r.controls.diffusion, 1.0);
    EXPECT_EQ (r.controls.tailDamping, 1.0);
    EXPECT_EQ (r.controls.earlyLate, 0.5);
    EXPECT_EQ (r.controls.listenerHeight, 0.0);
    EXPECT_EQ (r.controls.sourceElevation, 0.0);
    EXPECT_EQ (r.controls.sourceDirectivity, -0.06);
    EXPECT_EQ (r.controls.headSize, 1.0);
    EXPECT_EQ (r.controls.sourceAzimuth, 0.0);
    // Two sources follow from the default stereoinput of 2 on the current engine; stereoInputMode
    // below confirms mode 2.
    EXPECT_TRUE (r.twoSources);
    EXPECT_EQ (r.stageWidth, 60.0f);
    EXPECT_EQ (processor.stereoInputMode(), 2);
}

// With a mono input bus the request never asks for two sources and its stage width is 0, whatever
// stereoinput holds.
TEST (SpaceRequest, MonoInputNeverRendersTwoSources)
{
    VeltmoorProcessor processor;
    auto layout = processor.getBusesLayout();
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
    ASSERT_TRUE (processor.setBusesLayout (layout));

    const auto r = processor.currentRequest();
    EXPECT_FALSE (r.twoSources);
    EXPECT_EQ (r.stageWidth, 0.0f);
}

TEST (SpaceRequest, StereoInputModeFollowsTheEngine)
{
    struct Case
    {
        float stereoInput, model;
        int mode;
        bool twoSources;
    };
    // The legacy engine has no stage: it falls back to each side on its own ear.
    const Case cases[] { { 0, 0, 0, false }, { 1, 0, 1, false }, { 2, 0, 2, true },
                         { 0, 1, 0, false }, { 1, 1, 1, false }, { 2, 1, 0, false } };
    // A fresh processor for each case, so values set in one case do not carry into the next.
    for (const auto& c : cases)
    {
        VeltmoorProcessor processor;
        set (processor, "stereoinput", c.stereoInput);
        set (processor, "modelversion", c.model);
        SCOPED_TRACE (juce::String (c.stereoInput) + " / " + juce::String (c.model));
        EXPECT_EQ (processor.stereoInputMode(), c.mode);
        const auto r = processor.currentRequest();
        EXPECT_EQ (r.twoSources, c.twoSources);
        // The request's model version is the modelversion index as an integer.
        EXPECT_EQ (r.modelVersion, static_cast<int> (c.model));
        // The stage width of 60 is carried only when two sources are rendered; otherwise it is 0.
        EXPECT_EQ (r.stageWidth, c.twoSources ? 60.0f : 0.0f);
    }
}

using Field = double (*) (const vmr::SpaceRequest&);

// Captureless lambdas convert to the Field function pointer, so each case can name the request
// field it reads.
TEST (SpaceRequest, ControlsAreQuantised)
{
    const Field distance = [] (const vmr::SpaceRequest& r) { return double (r.distance); };
    const Field size = [] (const vmr::SpaceRequest& r) { return double (r.size); };
    const Field decay = [] (const vmr::SpaceRequest& r) { return double (r.decay); };
    const Field facing = [] (const vmr::SpaceRequest& r) { return double (r.facing); };
    const Field stageWidth = [] (const vmr::SpaceRequest& r) { return double (r.stageWidth); };
    const Field diffusion = [] (const vmr::SpaceRequest& r) { return r.controls.diffusion; };
    const Field tailDamping = [] (const vmr::SpaceRequest& r) { return r.controls.tailDamping; };
    const Field earlyLate = [] (const vmr::SpaceRequest& r) { return r.controls.earlyLate; };
    const Field listenerHeight = [] (const vmr::SpaceRequest& r) { return r.controls.listenerHeight; };
    const Field sourceElevation = [] (const vmr::SpaceRequest& r) { return r.controls.sourceElevation; };
    const Field headSize = [] (const vmr::SpaceRequest& r) { return r.controls.headSize; };
    const Field directivity = [] (const vmr::SpaceRequest& r) { return r.controls.sourceDirectivity; };

    struct Case
    {
        const char* id;
        float value;
        Field field;
        double expected; // float fields hold the nearest float
    };
    // Traced steps: distance in 32nds, 0.355 × 32 = 11.36 gives 11 but 0.36 × 32 = 11.52 gives 12;
    // size and decay in 0.025, 1.013 / 0.025 = 40.52 gives 41, so 1.025; facing and stage width in
    // 3-degree steps, so 2 gives 3, 1 gives 0 and 62 gives 63.
    const Case cases[] {
        { "distance", 0.355f, distance, 11.0 / 32 },
        { "distance", 0.36f, distance, 12.0 / 32 },
        { "distance", 1.0f, distance, 1.0 },
        { "size", 1.012f, size, 1.0 },
        { "size", 1.013f, size, 1.025f },
        { "decay", 0.51f, decay, 0.5 },
        { "decay", 0.52f, decay, 0.525f },
        { "facing", 1, facing, 0 },
        { "facing", -1, facing, 0 },
        { "facing", 2, facing, 3 },
        { "facing", -2, facing, -3 },
        { "facing", 180, facing, 180 },
        { "stagewidth", 61, stageWidth, 60 },
        { "stagewidth", 62, stageWidth, 63 },
        // Controls are exact steps in double precision, not widened floats.
        { "diffusion", 1.31f, diffusion, 1.3 },
        { "taildamping", 0.21f, tailDamping, 0.2 },
        { "earlylate", 0.32f, earlyLate, 0.325 },
        { "listenerheight", 0.07f, listenerHeight, 0.07 },
        { "sourceelevation", -1.23f, sourceElevation, -1.23 },
        { "headsize", 1.2f, headSize, 1.2 },
        { "sourcedirectivity", 0.36f, directivity, 0.36 },
        { "sourcedirectivity", 0.98f, directivity, 0.98 },
    };

    // Each case starts from a fresh processor, so only the one control differs from the defaults.
    for (const auto& c : cases)
    {
        VeltmoorProcessor processor;
        set (processor, c.id, c.value);
        EXPECT_EQ (c.field (processor.currentRequest()), c.expected) << c.id << " at " << c.value;
    }
}

// 0.355 quantises to the same 11/32 as the default 0.35, so the request is unchanged; 0.36 moves
// it to 12/32.
TEST (SpaceRequest, SmallMovesKeepTheRequest)
{
    VeltmoorProcessor processor;
    const auto before = processor.currentRequest();
    set (processor, "distance", 0.355f);
    EXPECT_TRUE (processor.currentRequest() == before);
    set (processor, "distance", 0.36f);
    EXPECT_FALSE (processor.currentRequest() == before);
}

// prepareToPlay replaces the 48 kHz default with the host's rate, and that alone makes the request
// differ.
TEST (SpaceRequest, SampleRateComesFromPreparation)
{
    VeltmoorProcessor processor;
    const auto before = processor.currentRequest();
    processor.prepareToPlay (44100.0, 256);
    const auto after = processor.currentRequest();
    EXPECT_EQ (after.sampleRate, 44100.0);
    EXPECT_FALSE (after == before);
    processor.releaseResources();
}

// The azimuth is left out of both == and sameControlsAs, so turning the source alone never counts
// as a new request.
TEST (SpaceRequestEquality, ComparesEveryFieldButTheAzimuth)
{
    const vmr::SpaceRequest base;
    EXPECT_TRUE (base == base);

    auto turned = base;
    turned.controls.sourceAzimuth = 30.0;
    EXPECT_TRUE (turned == base);
    EXPECT_TRUE (turned.sameControlsAs (base));

    // One changed field at a time must make the requests differ.
    const std::function<void (vmr::SpaceRequest&)> changes[] {
        [] (auto& r) { r.scene = 1; },
        [] (auto& r) { r.distance += 1.0f / 32; },
        [] (auto& r) { r.size = 1.025f; },
        [] (auto& r) { r.decay = 0.975f; },
        [] (auto& r) { r.facing = 3.0f; },
        [] (auto& r) { r.binaural = true; },
        [] (auto& r) { r.sampleRate = 44100.0; },
        [] (auto& r) { r.modelVersion = 1; },
        [] (auto& r) { r.twoSources = true; },
        [] (auto& r) { r.stageWidth = 63.0f; },
        [] (auto& r) { r.controls.diffusion = 1.025; },
        [] (auto& r) { r.controls.tailDamping = 1.025; },
        [] (auto& r) { r.controls.earlyLate = 0.525; },
        [] (auto& r) { r.controls.listenerHeight = 0.01; },
        [] (auto& r) { r.controls.sourceElevation = -0.01; },
        [] (auto& r) { r.controls.sourceDirectivity = -0.06; },
        [] (auto& r) { r.controls.headSize = 1.01; },
    };
    // Each change moves one field by about one step from the default, and both operand orders are
    // tested, so == must notice every field on either side.
    for (std::size_t i = 0; i < std::size (changes); ++i)
    {
        auto changed = base;
        changes[i](changed);
        EXPECT_FALSE (changed == base) << "change " << i;
        EXPECT_FALSE (base == changed) << "change " << i;
    }
}

TEST (SpaceRequestEquality, ToleratesRoundingNoiseButNotNaN)
{
    vmr::SpaceRequest a;
    auto b = a;
    // Single-ulp differences made with nextafter in a float, a double and the sample rate still
    // compare equal.
    b.distance = std::nextafter (a.distance, 1.0f);
    b.controls.diffusion = std::nextafter (1.0, 2.0);
    b.sampleRate = std::nextafter (48000.0, 0.0);
    EXPECT_TRUE (a == b);

    // 1e-5 on distance is larger than the tolerance, so the requests differ.
    b.distance = a.distance + 1.0e-5f;
    EXPECT_FALSE (a == b);

    auto broken = a;
    broken.distance = std::numeric_limits<float>::quiet_NaN();
    // A NaN field makes a request unequal even to itself.
    EXPECT_FALSE (broken == broken);

    // Values near zero compare within the smallest normal number.
    auto tiny = a;
    tiny.facing = std::numeric_limits<float>::denorm_min();
    EXPECT_TRUE (tiny == a);
}

// The render thread runs and takes the flag itself, so the audio thread's side is observed
// through the request it last asked for.
TEST (SpaceRequest, BlockAsksForARenderOnlyWhenTheRequestChanges)
{
    VeltmoorProcessor processor;
    // Prepared with 64-sample blocks, the same size processBlock uses by default.
    processor.prepareToPlay (48000.0, 64);
    const auto loaded = VeltmoorProcessorProbe::wantedRequest (processor);
    EXPECT_TRUE (loaded == processor.currentRequest()); // the preparation loaded it already

    veltmoor::test::processBlock (processor);
    set (processor, "distance", 0.355f); // same quantised request
    veltmoor::test::processBlock (processor);
    // The wanted request keeps its loaded distance because 0.355 quantises to the same step, so
    // the block asked for nothing new.
    EXPECT_EQ (VeltmoorProcessorProbe::wantedRequest (processor).distance, loaded.distance);

    set (processor, "scene", 42);
    veltmoor::test::processBlock (processor);
    // A scene change alters the quantised request, so the next block updates the wanted request to
    // scene 42.
    EXPECT_EQ (VeltmoorProcessorProbe::wantedRequest (processor).scene, 42);
    processor.releaseResources();
}

} // namespace
