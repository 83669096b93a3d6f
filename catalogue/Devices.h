#pragma once

#include <array>
#include <cstdint>

namespace vmr
{
inline constexpr int kDeviceCount = 43;
inline constexpr int kMaxDeviceStages = 4;

enum DeviceFilterType : std::int32_t
{
    kHighPass = 0,
    kLowPass = 1,
    kPeaking = 2 // any other value is read as peaking too
};

// One second-order stage of a device's frequency response.
struct DeviceFilter
{
    std::int32_t type;
    double frequency; // hertz: corner, or centre for a peak
    double q;
    double gainDb; // peaking only
};

struct DeviceSpec
{
    const char* key;
    std::int32_t stageCount;
    std::array<DeviceFilter, kMaxDeviceStages> stages; // applied in array order
};

// Level behaviour of a device: a biased tanh saturator, then a compressor.
struct DeviceDrive
{
    double drive;
    double asymmetry;
    double thresholdDb;
    double ratio;
    double attackMs;
    double releaseMs;
    double makeupDb;
};

extern const std::array<DeviceSpec, kDeviceCount> kDevices;
extern const std::array<DeviceDrive, kDeviceCount> kDeviceDrives;

// A device index is processed only when it lies in 1..42; anything else means no device.
inline constexpr bool isPlayableDevice (int device) { return device >= 1 && device < kDeviceCount; }

namespace v09
{
    // Filter sets that the earlier engine baked in place of the current ones.
    struct DeviceOverride
    {
        const char* key;
        DeviceSpec spec;
    };

    extern const std::array<DeviceOverride, 2> kDeviceOverrides;
} // namespace v09

} // namespace vmr
