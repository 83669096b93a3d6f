/*
 * Checks how veltmoor::cli::parseSetting reads name=value settings and how parseTime reads times,
 * using raw byte strings as a command line delivers them. parseSetting returns an empty optional
 * and fills in the error text on refusal, so each case checks either the value or a phrase of the
 * message. Names match regardless of case, by prefix or by one word, with dashes for spaces.
 * Ambiguity or a near miss is reported rather than resolved by guessing.
 */
#include "OfflineHost.h"
#include "Options.h"

#include <gtest/gtest.h>

// Command-line arguments arrive as raw bytes, valid UTF-8 or not.

namespace
{
using veltmoor::cli::parseSetting;

TEST (Arguments, ASpaceNamedInMalformedUtf8IsNoSpace)
{
    // Truncated and stray multi-byte sequences once overran the framework's string conversion.
    for (const std::string name : { "Venues\xff\xff\xff"
                                    "cth\xf0\xf0\xf0\xf0\xf0\xf0\xf0\xf0"
                                    "edral",
                                    "\xc3", "Cathedral\xe2\x82" })
    {
        std::string error;
        // Each malformed name must be refused with the ordinary unknown-space message.
        EXPECT_FALSE (parseSetting ("scene=" + name, error));
        EXPECT_NE (error.find ("no space is called"), std::string::npos) << error;
    }
    std::string error;
    // The "category: name" form resolves to the same space, Cathedral at 42.
    ASSERT_TRUE (parseSetting ("scene=venues: cathedral", error));
    EXPECT_EQ (parseSetting ("scene=venues: cathedral", error)->value, 42.0f);
}

} // namespace

namespace
{
using veltmoor::cli::parseSetting;

// Names as people type them: either case, a prefix, one word of it, dashes for spaces.
TEST (Arguments, NamesFindTheOneMeantOrSayWhichAreMeant)
{
    struct Case
    {
        const char* text;
        float value; // -1: refused, with the reason holding `says`
        const char* says = "";
    };
    // Scenes resolve to their table index, categories to their category index and choices such as
    // mode to their position. An exact name wins over longer names it prefixes, an ambiguous
    // prefix lists every candidate with its index, and a close misspelling gets a suggestion.
    const Case cases[] {
        { "scene=Cathedral", 42.0f },
        { "scene=cath", 42.0f },
        { "scene=concert-hall", 35.0f },
        { "scene=elevator", 65.0f }, // the exact name, before "Elevator, small" and the rest
        { "scene=bathroom", 3.0f },
        { "scene=hall", 5.0f }, // "Hallway" starts with it
        { "scene=stack", -1.0f, "'stack' could be 120 Guitar stack, clean, 121 Guitar stack, driven, " },
        { "scene=elev", -1.0f, "65 Elevator, 112 Elevator, small" },
        { "scene=cathederal", -1.0f, "did you mean 'Cathedral'?" },
        { "scene=zzzzzzzz", -1.0f, "no space is called 'zzzzzzzz' (veltmoor spaces lists them)" },
        { "category=large indoor", 3.0f },
        { "category=through", 6.0f },
        { "category=venue", 2.0f },
        { "category=nowhere", -1.0f, "no category is called 'nowhere'" },
        { "mode=Binaural", 1.0f },
        { "MODE=1", 1.0f },
        { "modelversion=legacy", 1.0f },
        { "PreDelay=12.5", 12.5f },
        { "predelai=3", -1.0f, "unknown parameter 'predelai'; did you mean 'predelay'?" },
        { "xyzzy=3", -1.0f, "unknown parameter 'xyzzy' (veltmoor params lists them)" },
        { "distance=far", -1.0f, "the value 'far' of distance is not a number" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        std::string error;
        const auto setting = parseSetting (c.text, error);
        // A non-negative value means the setting must parse to exactly that value. Otherwise it
        // must be refused with the expected phrase in the error.
        if (c.value >= 0.0f)
        {
            ASSERT_TRUE (setting.has_value()) << error;
            EXPECT_EQ (setting->value, c.value);
        }
        else
        {
            EXPECT_FALSE (setting.has_value());
            EXPECT_NE (error.find (c.says), std::string::npos) << error;
        }
    }
}

TEST (Arguments, TimesTakeSecondsOrMinutesAndSeconds)
{
    struct Case
    {
        const char* text;
        double seconds; // -1: refused
    };
    // Fields are hours, minutes and seconds, so 1:02:03 is 3600 + 120 + 3 = 3723 s. Only the last
    // field may hold a fraction, and "1:60" is refused. Negative, empty, non-finite or overflowing
    // values fail, and so does any text with an empty field or more than three fields.
    const Case cases[] { { "4.5", 4.5 },   { "0:01", 1.0 },  { "1:04.25", 64.25 }, { "1:02:03", 3723.0 },
                         { "0", 0.0 },     { "1:60", -1.0 }, { "1.5:00", -1.0 },   { "-1", -1.0 },
                         { "soon", -1.0 }, { "", -1.0 },     { "1::2", -1.0 },     { "1:2:3:4", -1.0 },
                         { "inf", -1.0 },  { "1e400", -1.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        double seconds = 0.0;
        // Success is reported through the return value, and the seconds are compared only for
        // accepted cases.
        EXPECT_EQ (veltmoor::cli::parseTime (c.text, seconds), c.seconds >= 0.0);
        if (c.seconds >= 0.0)
        {
            EXPECT_DOUBLE_EQ (seconds, c.seconds);
        }
    }
}

} // namespace
