/*
 * Checks the text each parameter shows for a value. Texts that depend only on the value are
 * checked from a table on an unprepared processor. Texts that depend on the current space, such as
 * dimensions, decay, distance, category position and tempo-synced pre-delay, use the
 * PreparedProcessor fixture, whose setAndProcess sets a parameter and runs a block. Those texts
 * follow the space and tempo of the last processed block, not the scene parameter alone. Two
 * further tests check that the directivity text matches what the render request carries, and that
 * an LV2 host sees bare sync item names.
 */
#include "ProcessorFixture.h"

#include "catalogue/Scenes.h"

namespace
{
using veltmoor::test::PreparedProcessor;
using veltmoor::test::text;

// value is in the parameter's own units, not normalised, and expected is the exact text.
struct TextCase
{
    const char* id;
    float value;
    const char* expected;
};

// Texts that depend only on the value, with the thresholds where their wording changes.
constexpr TextCase kValueTexts[] {
    { "facing", 0, "facing the source" },
    { "facing", -90, "90 degrees right" },
    { "facing", 90, "90 degrees left" },
    { "facing", 1, "1 degrees left" },
    { "facing", 179, "179 degrees left" },
    { "facing", -179, "179 degrees right" },
    { "facing", 180, "facing away" },
    { "facing", -180, "facing away" },
    { "mix", 0, "dry only, source untouched" },
    { "mix", 0.25f, "25 percent wet, source placed in the room" },
    // Whole numbers round halves to even.
    { "mix", 0.125f, "12 percent wet, source placed in the room" },
    { "mix", 0.375f, "38 percent wet, source placed in the room" },
    { "mix", 1, "wet only, impulse response alone" },
    { "predelay", 0, "none" },
    { "predelay", 0.1f, "0.1 milliseconds" },
    { "predelay", 250, "250.0 milliseconds" },
    { "width", 0, "mono" },
    { "width", 1.5f, "150 percent" },
    { "lowcut", 20, "off" },
    { "lowcut", 21, "21 hertz, 12 dB per octave" },
    { "highcut", 20000, "off" },
    { "highcut", 19500, "off" },
    { "highcut", 19499, "19.5 kilohertz, 12 dB per octave" },
    { "highcut", 1000, "1.0 kilohertz, 12 dB per octave" },
    { "output", 0, "0.0 dB" },
    { "output", -6.5f, "-6.5 dB" },
    { "character", 0, "off, the room is linear" },
    { "character", 0.01f, "1 percent" },
    { "character", 0.99f, "99 percent" },
    { "character", 1, "as the room is built" },
    { "character", 1.01f, "101 percent" },
    { "character", 1.5f, "150 percent" },
    { "predelaysync", 0, "free, set in milliseconds" },
    { "tailmod", 0, "off" },
    { "tailmod", 50, "50 percent, 1.25 milliseconds of movement" },
    { "tailmod", 100, "100 percent, 2.50 milliseconds of movement" },
    { "tailmodrate", 0.3f, "0.30 hertz" },
    { "crossfeed", 0, "off" },
    { "crossfeed", 1, "1 percent into the opposite ear" },
    { "duck", 0, "off" },
    { "duck", 6, "6.0 dB out of the way" },
    { "duckthreshold", -30, "-30.0 dB" },
    { "duckthreshold", -12.5f, "-12.5 dB" },
    { "duckrelease", 300, "300 milliseconds to return" },
    { "duckrelease", 999, "999 milliseconds to return" },
    { "duckrelease", 1000, "1.00 seconds to return" },
    { "diffusion", 1, "as the room is built" },
    { "diffusion", 2, "2.00 times, reflections give way sooner" },
    { "diffusion", 0.5f, "2.00 times slower to become a tail" },
    { "diffusion", 0.994f, "1.01 times slower to become a tail" },
    { "diffusion", 0.996f, "as the room is built" },
    { "diffusion", 1.006f, "1.01 times, reflections give way sooner" },
    { "taildamping", 1, "as the room is built" },
    { "taildamping", 4, "4.00 times, top end dies faster" },
    { "taildamping", 0.25f, "4.00 times, top end rings longer" },
    { "earlylate", 0, "reflections only, no tail" },
    { "earlylate", 0.25f, "50 percent toward the reflections" },
    { "earlylate", 0.5f, "even, as the room is built" },
    { "earlylate", 0.505f, "1 percent toward the tail" },
    { "earlylate", 0.75f, "50 percent toward the tail" },
    { "earlylate", 1, "tail only, no reflections" },
    { "listenerheight", 0, "as the space seats you" },
    { "listenerheight", 1.25f, "1.25 metres higher" },
    { "listenerheight", -0.5f, "0.50 metres lower" },
    { "sourceelevation", 0, "as the space places it" },
    { "sourceelevation", 2, "2.00 metres higher" },
    { "sourcedirectivity", -0.05f, "as the space is built" },
    { "sourcedirectivity", -0.04f, "as the space is built" },
    { "sourcedirectivity", 0, "omnidirectional" },
    { "sourcedirectivity", 0.5f, "50 percent toward cardioid" },
    { "sourcedirectivity", 1, "cardioid, aimed at you" },
    { "headsize", 1, "average, 8.8 centimetre ears apart" },
    { "headsize", 1.2f, "10.5 centimetres, wider than average" },
    { "headsize", 0.8f, "7.0 centimetres, narrower than average" },
    { "freeze", 0, "off" },
    { "freeze", 1, "holding the tail" },
    { "randomspace", 0, "press to jump to a random space" },
    { "randomspace", 1, "choosing" },
    { "stagewidth", 60, "60 degrees, like a pair of speakers" },
    { "stagewidth", 0, "0 degrees, both sources in the centre" },
    { "stagewidth", 90, "90 degrees between the two sources" },
};

// In the table, diffusion reads "as the room is built" while its ratio rounds to 1.00 at two
// places: 1/0.996 is about 1.004, but 1/0.994 is about 1.006 and shows 1.01. For earlylate, the
// distance from 0.5 is scaled by 200, so 0.25 gives 50 percent and 0.505 gives 1.
TEST (ValueTexts, TextsOfTheValueAlone)
{
    VeltmoorProcessor processor;
    for (const auto& c : kValueTexts)
        EXPECT_EQ (text (processor, c.id, c.value), c.expected) << c.id << " at " << c.value;
}

// The directivity step meant as 0 is stored a hair below zero; the text must still describe
// what the request renders: the space's own directivity only while the request keeps it.
TEST (ValueTexts, DirectivityTextAgreesWithTheRequest)
{
    VeltmoorProcessor processor;
    auto& directivity = veltmoor::test::parameter (processor, "sourcedirectivity");
    for (int step = 0; step <= 10; ++step)
    {
        // Eleven steps from -0.05 to 0.05 in float arithmetic, so the steps are not exact
        // decimals.
        const auto value = -0.05f + 0.01f * static_cast<float> (step);
        veltmoor::test::set (processor, "sourcedirectivity", value);
        // Reads what would be rendered without processing a block.
        const auto rendered = processor.currentRequest().controls.sourceDirectivity;
        const auto shown = directivity.getCurrentValueAsText();
        SCOPED_TRACE (juce::String (step) + ": " + shown);
        // The space's own directivity is shown exactly when the request carries a negative value,
        // and "omnidirectional" only when the request holds exactly 0.
        EXPECT_EQ (shown == "as the space is built", rendered < 0.0);
        if (shown == "omnidirectional")
        {
            EXPECT_EQ (rendered, 0.0);
        }
    }
}

using SpaceTexts = PreparedProcessor;

TEST_F (SpaceTexts, RoomSizeShowsTheScaledDimensions)
{
    // The default space is 4.0 by 3.6 by 2.5 m. At 4 times, 14.4 shows as 14, because values of 10
    // or more lose the decimal; at a quarter, 0.625 shows as 0.6.
    EXPECT_EQ (text (processor, "size", 1), "100 percent, 4.0 by 3.6 by 2.5 metres");
    EXPECT_EQ (text (processor, "size", 4), "400 percent, 16 by 14 by 10 metres");
    EXPECT_EQ (text (processor, "size", 0.25f), "25 percent, 1.0 by 0.9 by 0.6 metres");
}

TEST_F (SpaceTexts, TextsReadTheSpaceOfTheLastBlock)
{
    veltmoor::test::set (processor, "scene", 42);
    // Setting the scene alone leaves the text on the old space until a block is processed.
    EXPECT_EQ (text (processor, "size", 1), "100 percent, 4.0 by 3.6 by 2.5 metres");
    veltmoor::test::processBlock (processor);
    EXPECT_EQ (text (processor, "size", 1), "100 percent, 24 by 80 by 28 metres");
}

TEST_F (SpaceTexts, DecayAndRoomInfoFollowSpaceAndSize)
{
    EXPECT_EQ (text (processor, "decay", 1), "100 percent, 0.33 second decay");
    EXPECT_EQ (text (processor, "decay", 2), "200 percent, 0.66 second decay");
    // 15 percent of 0.33 s is about 0.05 s, which drops below a second and is shown as 50
    // milliseconds.
    EXPECT_EQ (text (processor, "decay", 0.15f), "15 percent, 50 millisecond decay");
    EXPECT_EQ (text (processor, "roominfo", 0), "4.0 by 3.6 by 2.5 metres, 0.33 second decay");
    // The roominfo text ignores its own value: 0 and 1 read the same.
    EXPECT_EQ (text (processor, "roominfo", 1), "4.0 by 3.6 by 2.5 metres, 0.33 second decay");

    // Twice the size: eight times the volume over four times the absorbing area.
    setAndProcess ("size", 2);
    EXPECT_EQ (text (processor, "roominfo", 0), "8.0 by 7.2 by 5.0 metres, 0.66 second decay");
    EXPECT_EQ (text (processor, "decay", 1), "100 percent, 0.66 second decay");
}

TEST_F (SpaceTexts, ShortDecaysReadInMilliseconds)
{
    setAndProcess ("scene", 102);
    EXPECT_EQ (text (processor, "decay", 1), "100 percent, 14 millisecond decay");
    // The size control's default reads back a hair below 1, so 0.45 m rounds down.
    EXPECT_EQ (text (processor, "roominfo", 0), "0.4 by 0.5 by 0.4 metres, 14 millisecond decay");
}

TEST_F (SpaceTexts, DistanceGivesMetresAndWhereTheListenerStands)
{
    // Bedroom: 1.36 m from the source, about 2.3 critical distances.
    EXPECT_EQ (text (processor, "distance", 0.35f), "1.4 m, into the reverberant field");

    struct Case
    {
        int scene;
        float distance;
        const char* expected;
    };
    // The distance shown keeps one decimal even above 10 m. Scene 42 spans 17.6 m at 0 to 70.4 m
    // at 1, four times as far.
    const Case cases[] {
        { 72, 0.5f, "42.0 m, well inside the critical distance" },
        { 111, 0.35f, "2.1 m, inside the critical distance" },
        { 138, 0.2f, "3.6 m, at the critical distance" },
        { 35, 0, "10.0 m, into the reverberant field" },
        { 42, 0, "17.6 m, deep in the reverberant field" },
        { 42, 1, "70.4 m, deep in the reverberant field" },
        { 79, 1, "150.0 m, deep in the reverberant field" },
        // A decay far below 50 ms has no reverberant field to stand in.
        { 102, 0.35f, "0.2 m, direct sound only" },
    };
    for (const auto& c : cases)
    {
        // Processing a block makes the text read this scene.
        setAndProcess ("scene", static_cast<float> (c.scene));
        EXPECT_EQ (text (processor, "distance", c.distance), c.expected) << c.scene << " at " << c.distance;
    }
}

// Looks up the name of the last scene listed in a category from the catalogue, so the expected
// text follows the catalogue.
juce::String lastNameOf (int category)
{
    return vmr::kScenes[static_cast<std::size_t> (vmr::scenesInCategory (category).back())].name;
}

TEST_F (SpaceTexts, PositionNamesTheSpaceWithinItsCategory)
{
    // The value is a zero-based position, shown one-based. Category 0 holds 26 spaces, so 26 and
    // above read as past the end.
    EXPECT_EQ (text (processor, "categoryposition", 0), "1 of 26, Bedroom");
    EXPECT_EQ (text (processor, "categoryposition", 25), "26 of 26, " + lastNameOf (0));
    EXPECT_EQ (text (processor, "categoryposition", 26), "past the end of this category");
    EXPECT_EQ (text (processor, "categoryposition", 30), "past the end of this category");

    setAndProcess ("scene", 102);
    // Scene 102 sits in a category of 48 spaces, at zero-based position 14.
    EXPECT_EQ (text (processor, "categoryposition", 14), "15 of 48, Telephone earpiece");
    EXPECT_EQ (text (processor, "categoryposition", 47), "48 of 48, " + lastNameOf (6));
}

// An LV2 host labels the steps once, from the bundle's description, and never asks again: the
// labels are the items' own names, not texts for a tempo the host may never play at.
TEST_F (SpaceTexts, AnLv2HostSeesTheSyncItemsByTheirNames)
{
    const auto loadedAs = juce::PluginHostType::jucePlugInClientCurrentWrapperType;
    // The wrapper type is a global. EXPECT does not return early, so the restore on the next lines
    // always runs.
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_LV2;
    EXPECT_EQ (text (processor, "predelaysync", 6), "Sixteenth note");
    EXPECT_EQ (text (processor, "predelaysync", 16), "Whole note");
    EXPECT_EQ (text (processor, "predelaysync", 0), "Free");
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = loadedAs;
    EXPECT_EQ (text (processor, "predelaysync", 6), "Sixteenth note, 125.0 milliseconds");
}

TEST_F (SpaceTexts, SyncedPreDelayFollowsTheHostTempo)
{
    // Without a play head, a sixteenth note is 125 ms, as at 120 bpm. A whole note, at 2000 ms, is
    // held at the maximum, and a thirty-second triplet is 125 / 2 × 2/3, about 41.7 ms.
    EXPECT_EQ (text (processor, "predelaysync", 16), "Whole note, held at the maximum");
    EXPECT_EQ (text (processor, "predelaysync", 6), "Sixteenth note, 125.0 milliseconds");
    EXPECT_EQ (text (processor, "predelaysync", 2), "Thirty-second triplet, 41.7 milliseconds");

    veltmoor::test::TempoPlayHead host;
    processor.setPlayHead (&host);
    // At 240 bpm a quarter note is 60000 / 240 = 250 ms. A half triplet is about 333 ms and is
    // held at the maximum.
    host.bpm = 240.0;
    veltmoor::test::processBlock (processor);
    EXPECT_EQ (text (processor, "predelaysync", 12), "Quarter note, 250.0 milliseconds");
    EXPECT_EQ (text (processor, "predelaysync", 13), "Half triplet, held at the maximum");

    // A host without a tempo leaves the last one in place.
    host.bpm = 0.0;
    veltmoor::test::processBlock (processor);
    EXPECT_EQ (text (processor, "predelaysync", 12), "Quarter note, 250.0 milliseconds");

    // A crawling tempo counts as one beat per minute.
    host.bpm = 0.5;
    veltmoor::test::processBlock (processor);
    EXPECT_EQ (text (processor, "predelaysync", 1), "Sixty-fourth note, held at the maximum");
    // host is a local that dies at the end of the test while the fixture's processor lives on, so
    // the play head is detached first.
    processor.setPlayHead (nullptr);
}

} // namespace
