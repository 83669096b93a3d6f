#pragma once

#include <array>

namespace vmr
{
// A tempo division for the synced pre-delay, as a length in quarter notes.
struct PreDelayDivision
{
    const char* name;
    double quarterNotes;
};

inline constexpr int kPreDelayDivisionCount = 17;

// Row 0 is the free (millisecond) setting; rows 1 to 16 run from short to long.
inline constexpr std::array<PreDelayDivision, kPreDelayDivisionCount> kPreDelayDivisions { {
    { "Free", 0.0 },
    { "Sixty-fourth note", 0.0625 },
    { "Thirty-second triplet", 1.0 / 12.0 },
    { "Thirty-second note", 0.125 },
    { "Sixteenth triplet", 1.0 / 6.0 },
    { "Dotted thirty-second note", 0.1875 },
    { "Sixteenth note", 0.25 },
    { "Eighth triplet", 1.0 / 3.0 },
    { "Dotted sixteenth note", 0.375 },
    { "Eighth note", 0.5 },
    { "Quarter triplet", 2.0 / 3.0 },
    { "Dotted eighth note", 0.75 },
    { "Quarter note", 1.0 },
    { "Half triplet", 4.0 / 3.0 },
    { "Dotted quarter note", 1.5 },
    { "Half note", 2.0 },
    { "Whole note", 4.0 },
} };

// A division's length in milliseconds at a tempo in beats per minute.
constexpr double divisionMilliseconds (const PreDelayDivision& division, double beatsPerMinute)
{
    return division.quarterNotes * 60000.0 / beatsPerMinute;
}

} // namespace vmr
