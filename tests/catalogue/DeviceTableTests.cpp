/*
 * Checks the device filter table kDevices, the drive table kDeviceDrives that shares its indices,
 * the v09 override entries and isPlayableDevice. Index 0 is the empty "none" device. Unused stage
 * slots must be zeroed, which lets sameStages compare every slot of two devices field by field.
 */
#include "catalogue/Devices.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
const vmr::DeviceSpec& device (int index) { return vmr::kDevices[static_cast<std::size_t> (index)]; }

// Compares all kMaxDeviceStages slots, the unused ones included, so it relies on the zeroed tails
// checked in the first test. It uses exact floating-point equality, so twins must hold identical
// values.
bool sameStages (const vmr::DeviceSpec& a, const vmr::DeviceSpec& b)
{
    if (a.stageCount != b.stageCount)
        return false;
    for (std::size_t s = 0; s < vmr::kMaxDeviceStages; ++s)
        if (a.stages[s].type != b.stages[s].type || a.stages[s].frequency != b.stages[s].frequency
            || a.stages[s].q != b.stages[s].q || a.stages[s].gainDb != b.stages[s].gainDb)
            return false;
    return true;
}

TEST (DeviceTable, KeysStagesAndUnusedSlots)
{
    EXPECT_STREQ (device (0).key, "none");
    EXPECT_EQ (device (0).stageCount, 0);
    EXPECT_STREQ (device (15).key, "telephone");
    EXPECT_STREQ (device (42).key, "pillow");

    for (const auto& spec : vmr::kDevices)
    {
        SCOPED_TRACE (spec.key);
        ASSERT_LE (spec.stageCount, vmr::kMaxDeviceStages);
        // Slots from stageCount up to kMaxDeviceStages must be all zero, and every used slot needs
        // a positive frequency.
        for (int s = spec.stageCount; s < vmr::kMaxDeviceStages; ++s)
        {
            const auto& stage = spec.stages[static_cast<std::size_t> (s)];
            EXPECT_EQ (stage.type, 0);
            EXPECT_EQ (stage.frequency, 0.0);
            EXPECT_EQ (stage.q, 0.0);
            EXPECT_EQ (stage.gainDb, 0.0);
        }
        for (int s = 0; s < spec.stageCount; ++s)
            EXPECT_GT (spec.stages[static_cast<std::size_t> (s)].frequency, 0.0);
    }

    const auto& driveThrough = device (3);
    ASSERT_EQ (driveThrough.stageCount, 4);
    EXPECT_EQ (driveThrough.stages[3].type, vmr::kPeaking);
    EXPECT_EQ (driveThrough.stages[3].frequency, 2250.0);
    EXPECT_EQ (driveThrough.stages[3].q, 9.0);
    EXPECT_EQ (driveThrough.stages[3].gainDb, 9.0);
}

TEST (DeviceTable, CleanAndDrivenTwinsShareFiltersButNotDrive)
{
    // Each clean device at 19, 21, 23 and 25 is followed by its driven twin, with identical stages
    // and a strictly larger drive: for example 0.8 at index 19 against 5.0 at index 20.
    for (int clean : { 19, 21, 23, 25 })
    {
        SCOPED_TRACE (device (clean).key);
        EXPECT_TRUE (sameStages (device (clean), device (clean + 1)));
        EXPECT_LT (vmr::kDeviceDrives[static_cast<std::size_t> (clean)].drive,
                   vmr::kDeviceDrives[static_cast<std::size_t> (clean + 1)].drive);
    }
    EXPECT_EQ (vmr::kDeviceDrives[19].drive, 0.8);
    EXPECT_EQ (vmr::kDeviceDrives[20].drive, 5.0);
    EXPECT_EQ (vmr::kDeviceDrives[39].makeupDb, 17.82);
}

TEST (DeviceTable, MuffledDevicesStartWithTheirLowPass)
{
    for (int index : { 40, 41, 42 })
    {
        // Devices 40 to 42 begin with a low-pass stage followed by a high-pass stage.
        EXPECT_EQ (device (index).stages[0].type, vmr::kLowPass);
        EXPECT_EQ (device (index).stages[1].type, vmr::kHighPass);
    }
}

TEST (DeviceTable, LegacyOverridesReplaceTelephoneAndDriveThrough)
{
    // The v09 override array holds telephone first and drive_through second. The drive_through
    // override has three stages, where the current table entry at index 3 has four.
    const auto& telephone = vmr::v09::kDeviceOverrides[0];
    const auto& driveThrough = vmr::v09::kDeviceOverrides[1];
    EXPECT_STREQ (telephone.key, "telephone");
    EXPECT_STREQ (telephone.spec.key, "telephone");
    EXPECT_EQ (telephone.spec.stages[0].frequency, 300.0);
    EXPECT_STREQ (driveThrough.key, "drive_through");
    EXPECT_EQ (driveThrough.spec.stageCount, 3);
    EXPECT_EQ (driveThrough.spec.stages[1].frequency, 3200.0);

    // Playable devices are 1 through 42. Device 0 ("none") and any index outside the table are not
    // playable.
    EXPECT_FALSE (vmr::isPlayableDevice (0));
    EXPECT_TRUE (vmr::isPlayableDevice (1));
    EXPECT_TRUE (vmr::isPlayableDevice (42));
    EXPECT_FALSE (vmr::isPlayableDevice (43));
    EXPECT_FALSE (vmr::isPlayableDevice (-1));
}

} // namespace
