#include "OfflineHost.h"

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
        EXPECT_FALSE (parseSetting ("scene=" + name, error));
        EXPECT_NE (error.find ("no space is called"), std::string::npos) << error;
    }
    std::string error;
    ASSERT_TRUE (parseSetting ("scene=venues: cathedral", error));
    EXPECT_EQ (parseSetting ("scene=venues: cathedral", error)->value, 42.0f);
}

} // namespace
