#include "catalogue/Scenes.h"
#include "synthesis/Room.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <utility>

namespace
{
constexpr double kNoLowerBound = 0.0;

const vmr::SceneData* findScene (const char* name)
{
    for (const auto& scene : vmr::kScenes)
        if (std::strcmp (scene.name, name) == 0)
            return &scene;
    return nullptr;
}

// The reverberation time per band a listener hears, with the decay of open sites reduced
// by their enclosure factor.
vmr::BandValues bandSeconds (const vmr::SceneData& scene)
{
    const auto room = vmr::roomForScene (scene, 1.0);
    return room.rt60Using (vmr::enclosureFactor (room));
}

// The mid-band time: the mean of the 500 Hz and 1 kHz bands.
double midBandSeconds (const vmr::SceneData& scene)
{
    const auto rt = bandSeconds (scene);
    return 0.5 * (rt[3] + rt[4]);
}

struct DecayRange
{
    const char* name;
    double shortest;
    double longest;
};

// What measured rooms of each kind show at mid frequencies: furnished homes well under a
// second, tiled and empty rooms about one to two, halls and churches seconds, hard industrial
// volumes several seconds, treated booths and control rooms a few tenths, vehicles almost nothing,
// open country no diffuse field at all. The ranges are the spread of real rooms of that kind, not a
// tolerance on our values.
const DecayRange kDecayRanges[] = {
    { "Bedroom", 0.25, 0.6 },
    { "Living room", 0.35, 0.8 },
    { "Tiled bathroom", 0.7, 1.5 },
    { "Hallway", 0.5, 1.3 },
    { "Stairwell", 1.5, 4.5 },
    { "Walk-in closet", kNoLowerBound, 0.3 },
    { "Empty apartment", 1.0, 2.5 },
    { "Hotel room", 0.2, 0.5 },
    { "Commercial kitchen", 0.6, 1.6 },

    // Treated booths: builders specify 0.1 s or less for a dry booth, voice-over rooms aim near 0.2 s.
    { "Vocal booth", 0.1, 0.3 },
    { "Iso booth", 0.1, 0.3 },
    { "Broadcast booth", 0.1, 0.3 },
    { "Control room", 0.1, 0.4 },
    // Film and Foley stages, kept dead for recording effects dry.
    { "Foley stage", 0.2, 0.6 },
    { "Live room", 0.5, 1.2 },
    { "Echo chamber", 1.8, 4.5 },
    { "Scoring stage", 1.2, 2.5 },

    { "Jazz club", 0.4, 1.0 },
    { "Recital hall", 1.4, 2.2 },
    { "Concert hall", 1.8, 2.6 },
    { "Opera house", 1.1, 1.9 },
    { "Stone church", 2.5, 6.0 },
    { "Cathedral", 5.0, 12.0 },
    { "Amphitheatre", kNoLowerBound, 1.5 },
    { "Arena", 1.5, 3.5 },

    { "Gymnasium", 1.8, 5.0 },
    { "Swimming pool hall", 1.8, 5.0 },
    { "Train station concourse", 2.5, 7.0 },
    { "Library", 0.4, 1.1 },
    { "Open plan office", 0.3, 0.8 },
    { "Hospital corridor", 0.3, 1.0 },
    { "Aircraft hangar", 3.0, 10.0 },
    { "Underground car park", 1.2, 3.5 },
    { "Courtroom", 0.6, 1.2 },

    { "Car interior", kNoLowerBound, 0.15 },
    { "Elevator", 0.3, 1.0 },
    { "Elevator, padded", kNoLowerBound, 0.25 },
    { "Shipping container", 1.0, 3.0 },
    { "Cardboard box", kNoLowerBound, 0.3 },

    { "Beach", kNoLowerBound, 0.05 },
    { "Snowfield", kNoLowerBound, 0.05 },
    { "Open field", kNoLowerBound, 1.0 },
    { "Narrow alley", 0.4, 1.6 },
    { "Canyon", 1.5, 5.0 },
    { "Road tunnel", 2.0, 6.0 },

    { "PA in a bar", 0.25, 0.9 },
    { "Hi-fi in a living room", 0.35, 0.8 },
    // Control rooms are built to about 0.25 (V / 100 m³)^(1/3) s (EBU Tech 3276, ITU-R BS.1116): 0.23 s here.
    { "Nearfield monitors", 0.2, 0.4 },
    { "Mix cube", 0.2, 0.4 },
    // A small club stage or band rehearsal room around a stack.
    { "Guitar stack, clean", 0.4, 1.0 },
    { "Guitar stack, driven", 0.4, 1.0 },
    { "Guitar stack, at the player", 0.4, 1.0 },
    // A furnished home office, like the bedroom above.
    { "Laptop speaker", 0.3, 0.6 },
    { "Car dashboard", kNoLowerBound, 0.15 },
    { "Earbuds", kNoLowerBound, 0.05 },
    { "Stadium PA", 0.5, 3.0 },

    { "Anechoic chamber", kNoLowerBound, 0.1 },
    { "Reverberation chamber", 4.0, 10.0 },
    { "Cistern", 4.0, 12.0 },
    { "Wind turbine tower", 4.0, 14.0 },
    { "In utero", kNoLowerBound, 0.05 },
};

TEST (SpaceAcoustics, MidBandTimesLieWhereRealSpacesOfTheirKindDo)
{
    std::array<bool, vmr::kCategoryCount> categoryCovered {};
    for (const auto& range : kDecayRanges)
    {
        SCOPED_TRACE (range.name);
        const auto* scene = findScene (range.name);
        ASSERT_NE (scene, nullptr);
        categoryCovered[static_cast<std::size_t> (scene->category)] = true;

        const auto seconds = midBandSeconds (*scene);
        EXPECT_GE (seconds, range.shortest);
        EXPECT_LE (seconds, range.longest);
    }
    for (int category = 0; category < vmr::kCategoryCount; ++category)
        EXPECT_TRUE (categoryCovered[static_cast<std::size_t> (category)])
            << vmr::kCategoryNames[static_cast<std::size_t> (category)];
}

// Pairs whose order a listener would notice if it flipped: the first must decay faster.
const std::pair<const char*, const char*> kShorterThan[] = {
    { "Living room", "Living room, hardwood" },
    { "Elevator, padded", "Elevator" },
    { "Vocal booth", "Live room" },
    { "Wooden chapel", "Stone church" },
    { "Stone church", "Cathedral" },
    { "Recital hall", "Concert hall" },
    { "Jazz club", "Village hall" },
    { "Library", "Museum atrium" },
    { "Open field", "City street" },
    { "Bedroom", "Empty apartment" },
};

TEST (SpaceAcoustics, FurnishingAndMaterialsOrderRelatedSpaces)
{
    for (const auto& [shorter, longer] : kShorterThan)
    {
        SCOPED_TRACE (std::string (shorter) + " against " + longer);
        const auto* a = findScene (shorter);
        const auto* b = findScene (longer);
        ASSERT_NE (a, nullptr);
        ASSERT_NE (b, nullptr);
        EXPECT_LT (midBandSeconds (*a), midBandSeconds (*b));
    }
}

// A device row models the room its device is heard in, so it decays like that room's own row.
TEST (SpaceAcoustics, DevicesPlayInTheRoomsTheyNameWithThatRoomsDecay)
{
    const std::pair<const char*, const char*> sameRoom[] = {
        { "Mall announcement", "Shopping mall" },
        { "PA in a club", "Nightclub" },
        { "Stadium PA", "Stadium" },
        { "Intercom", "Hospital corridor" },
        { "Studio trick, stairwell amp", "Stairwell" },
        { "Boombox in a bedroom", "Bedroom" },
        { "Laptop speaker", "Home office" },
    };
    for (const auto& [device, room] : sameRoom)
    {
        SCOPED_TRACE (device);
        const auto* a = findScene (device);
        const auto* b = findScene (room);
        ASSERT_NE (a, nullptr);
        ASSERT_NE (b, nullptr);
        EXPECT_NEAR (midBandSeconds (*a), midBandSeconds (*b), 0.15 * midBandSeconds (*b));
    }
}

// Porous panels absorb little below 250 Hz, so a treated room keeps its bass longest; a booth
// that decays as fast at 125 Hz as at 4 kHz sounds like no room at all.
TEST (SpaceAcoustics, TreatedRoomsRingLongestInTheBass)
{
    const char* treated[] = { "Vocal booth",  "Iso booth",   "Broadcast booth",    "Podcast studio",
                              "Control room", "Foley stage", "Nearfield monitors", "Mix cube" };
    for (const auto* name : treated)
    {
        SCOPED_TRACE (name);
        const auto* scene = findScene (name);
        ASSERT_NE (scene, nullptr);
        const auto rt = bandSeconds (*scene);
        EXPECT_GT (rt[1], 1.25 * rt[6]) << "125 Hz " << rt[1] << " s against 4 kHz " << rt[6] << " s";
    }
}

} // namespace
