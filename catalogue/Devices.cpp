#include "Devices.h"

namespace vmr
{
// clang-format off
// Frequency responses of the playback devices, as cascades of cookbook biquads.
const std::array<DeviceSpec, kDeviceCount> kDevices { {
    { "none", 0, {} }, // 0
    { "boombox", 4, { { { kHighPass, 80, 0.8, 0 }, { kLowPass, 13000, 0.7, 0 }, { kPeaking, 110, 1, 5 }, { kPeaking, 3000, 1, 2 } } } }, // 1
    { "car_stereo", 4, { { { kHighPass, 45, 0.7, 0 }, { kLowPass, 16000, 0.7, 0 }, { kPeaking, 60, 0.9, 4 }, { kPeaking, 450, 1, -3 } } } }, // 2
    { "drive_through", 4, { { { kHighPass, 350, 1, 0 }, { kLowPass, 2600, 0.9, 0 }, { kPeaking, 1500, 2, 7 }, { kPeaking, 2250, 9, 9 } } } }, // 3
    { "guitar_amp", 3, { { { kHighPass, 80, 0.8, 0 }, { kLowPass, 5000, 0.8, 0 }, { kPeaking, 2200, 1.5, 4 } } } }, // 4
    { "hifi", 2, { { { kHighPass, 35, 0.7, 0 }, { kLowPass, 18000, 0.7, 0 } } } }, // 5
    { "intercom", 3, { { { kHighPass, 400, 1, 0 }, { kLowPass, 3600, 0.8, 0 }, { kPeaking, 1800, 2, 6 } } } }, // 6
    { "kitchen_radio", 3, { { { kHighPass, 250, 0.9, 0 }, { kLowPass, 7000, 0.7, 0 }, { kPeaking, 1200, 1.2, 5 } } } }, // 7
    { "laptop", 4, { { { kHighPass, 420, 0.9, 0 }, { kLowPass, 9000, 0.7, 0 }, { kPeaking, 1400, 1.2, 6 }, { kPeaking, 700, 1, -4 } } } }, // 8
    { "mall_pa", 3, { { { kHighPass, 180, 0.8, 0 }, { kLowPass, 9000, 0.7, 0 }, { kPeaking, 2500, 1, 3 } } } }, // 9
    { "megaphone", 3, { { { kHighPass, 500, 1.1, 0 }, { kLowPass, 4000, 0.9, 0 }, { kPeaking, 2000, 2.5, 9 } } } }, // 10
    { "pa_bar", 3, { { { kHighPass, 70, 0.7, 0 }, { kLowPass, 15000, 0.7, 0 }, { kPeaking, 2500, 1, 3 } } } }, // 11
    { "pa_club", 4, { { { kHighPass, 45, 0.7, 0 }, { kLowPass, 16000, 0.7, 0 }, { kPeaking, 80, 1, 5 }, { kPeaking, 4000, 1.2, 2 } } } }, // 12
    { "pa_stadium", 3, { { { kHighPass, 90, 0.8, 0 }, { kLowPass, 8000, 0.7, 0 }, { kPeaking, 1500, 0.8, 4 } } } }, // 13
    { "phone_speaker", 3, { { { kHighPass, 600, 1, 0 }, { kLowPass, 8000, 0.7, 0 }, { kPeaking, 2200, 1.5, 7 } } } }, // 14
    { "telephone", 3, { { { kHighPass, 250, 1.2, 0 }, { kLowPass, 3400, 0.9, 0 }, { kPeaking, 1000, 1, 3 } } } }, // 15
    { "television", 3, { { { kHighPass, 140, 0.8, 0 }, { kLowPass, 13000, 0.7, 0 }, { kPeaking, 3000, 1, 2 } } } }, // 16
    { "train_pa_clear", 3, { { { kHighPass, 150, 0.7, 0 }, { kLowPass, 10000, 0.7, 0 }, { kPeaking, 2000, 0.9, 2 } } } }, // 17
    { "train_pa_worn", 4, { { { kHighPass, 340, 1, 0 }, { kLowPass, 2400, 1, 0 }, { kPeaking, 1150, 2.2, 9 }, { kPeaking, 3000, 1, -6 } } } }, // 18
    { "guitar_4x12_clean", 4, { { { kHighPass, 75, 1.1, 0 }, { kLowPass, 5000, 1, 0 }, { kLowPass, 6500, 0.7, 0 }, { kPeaking, 2200, 1.6, 5 } } } }, // 19
    { "guitar_4x12_driven", 4, { { { kHighPass, 75, 1.1, 0 }, { kLowPass, 5000, 1, 0 }, { kLowPass, 6500, 0.7, 0 }, { kPeaking, 2200, 1.6, 5 } } } }, // 20
    { "guitar_1x12_clean", 4, { { { kHighPass, 110, 0.8, 0 }, { kLowPass, 4800, 1, 0 }, { kLowPass, 6000, 0.7, 0 }, { kPeaking, 400, 1, 3 } } } }, // 21
    { "guitar_1x12_driven", 4, { { { kHighPass, 110, 0.8, 0 }, { kLowPass, 4800, 1, 0 }, { kLowPass, 6000, 0.7, 0 }, { kPeaking, 400, 1, 3 } } } }, // 22
    { "bass_810_clean", 4, { { { kHighPass, 40, 0.9, 0 }, { kLowPass, 5000, 0.8, 0 }, { kPeaking, 800, 1, 3 }, { kPeaking, 3000, 1.5, -3 } } } }, // 23
    { "bass_810_driven", 4, { { { kHighPass, 40, 0.9, 0 }, { kLowPass, 5000, 0.8, 0 }, { kPeaking, 800, 1, 3 }, { kPeaking, 3000, 1.5, -3 } } } }, // 24
    { "bass_115_clean", 4, { { { kHighPass, 55, 0.8, 0 }, { kLowPass, 3500, 0.9, 0 }, { kPeaking, 250, 1, 3 }, { kPeaking, 1200, 1.2, -2 } } } }, // 25
    { "bass_115_driven", 4, { { { kHighPass, 55, 0.8, 0 }, { kLowPass, 3500, 0.9, 0 }, { kPeaking, 250, 1, 3 }, { kPeaking, 1200, 1.2, -2 } } } }, // 26
    { "studio_nearfield", 3, { { { kHighPass, 55, 0.9, 0 }, { kLowPass, 20000, 0.7, 0 }, { kPeaking, 3000, 0.8, 2 } } } }, // 27
    { "mono_cube", 4, { { { kHighPass, 180, 1, 0 }, { kLowPass, 7000, 0.9, 0 }, { kPeaking, 1500, 1, 3 }, { kPeaking, 400, 1, -3 } } } }, // 28
    { "earbuds", 3, { { { kHighPass, 110, 0.8, 0 }, { kLowPass, 16000, 0.7, 0 }, { kPeaking, 3000, 1.2, 4 } } } }, // 29
    { "headphones_open", 3, { { { kHighPass, 35, 0.7, 0 }, { kLowPass, 20000, 0.7, 0 }, { kPeaking, 9000, 0.9, 2 } } } }, // 30
    { "headphones_closed", 4, { { { kHighPass, 25, 0.8, 0 }, { kLowPass, 19000, 0.7, 0 }, { kPeaking, 80, 1, 3 }, { kPeaking, 2500, 1, -2 } } } }, // 31
    { "smart_speaker", 4, { { { kHighPass, 90, 0.9, 0 }, { kLowPass, 15000, 0.7, 0 }, { kPeaking, 150, 1.2, 4 }, { kPeaking, 2000, 1, 2 } } } }, // 32
    { "stage_wedge", 4, { { { kHighPass, 90, 0.9, 0 }, { kLowPass, 12000, 0.8, 0 }, { kPeaking, 3000, 1.2, 5 }, { kPeaking, 400, 1, -3 } } } }, // 33
    { "side_fill", 3, { { { kHighPass, 60, 0.8, 0 }, { kLowPass, 14000, 0.7, 0 }, { kPeaking, 2500, 1, 3 } } } }, // 34
    { "in_ear", 3, { { { kHighPass, 30, 0.8, 0 }, { kLowPass, 16000, 0.7, 0 }, { kPeaking, 5000, 1.2, 3 } } } }, // 35
    { "line_array", 4, { { { kHighPass, 45, 0.8, 0 }, { kLowPass, 16000, 0.7, 0 }, { kPeaking, 3000, 0.9, 2 }, { kPeaking, 200, 1, -2 } } } }, // 36
    { "car_sub", 4, { { { kHighPass, 30, 1.2, 0 }, { kLowPass, 8000, 0.7, 0 }, { kPeaking, 60, 1, 8 }, { kPeaking, 3000, 1, -4 } } } }, // 37
    { "car_blown", 4, { { { kHighPass, 200, 1, 0 }, { kLowPass, 6000, 0.9, 0 }, { kPeaking, 1200, 1.6, 6 }, { kPeaking, 500, 1.2, -3 } } } }, // 38
    { "hearing_aid", 4, { { { kHighPass, 220, 0.9, 0 }, { kLowPass, 5500, 0.9, 0 }, { kPeaking, 2500, 1, 6 }, { kPeaking, 4000, 1.2, 3 } } } }, // 39
    { "through_a_door", 4, { { { kLowPass, 600, 1.1, 0 }, { kHighPass, 60, 0.8, 0 }, { kPeaking, 180, 1.4, 4 }, { kPeaking, 2000, 0.9, -8 } } } }, // 40
    { "in_utero", 4, { { { kLowPass, 700, 1, 0 }, { kHighPass, 40, 0.7, 0 }, { kPeaking, 150, 1, 5 }, { kPeaking, 1200, 1, -10 } } } }, // 41
    { "pillow", 4, { { { kLowPass, 800, 0.8, 0 }, { kHighPass, 30, 0.7, 0 }, { kPeaking, 200, 0.9, 3 }, { kPeaking, 3000, 0.8, -12 } } } }, // 42
} };

// drive, asymmetry, threshold dB, ratio, attack ms, release ms, make-up dB
const std::array<DeviceDrive, kDeviceCount> kDeviceDrives { {
    { 1, 0, 0, 1, 10, 100, 0 }, // 0 none
    { 2, 0.15, -14, 3, 5, 90, 1.31 }, // 1 boombox
    { 1.8, 0.1, -16, 3, 8, 120, 3.14 }, // 2 car_stereo
    { 6.5, 0.36, -24, 8, 1.6, 50, 11.31 }, // 3 drive_through
    { 3.5, 0.3, -16, 4, 4, 80, 3.88 }, // 4 guitar_amp
    { 0.2, 0, -3, 1.2, 20, 200, 0.09 }, // 5 hifi
    { 5, 0.3, -23, 7.5, 2.2, 60, 10.68 }, // 6 intercom
    { 2.2, 0.2, -16, 4, 5, 90, 4.07 }, // 7 kitchen_radio
    { 2.5, 0.35, -16, 4, 3, 70, 6.13 }, // 8 laptop
    { 2.5, 0.15, -18, 5, 4, 90, 5.53 }, // 9 mall_pa
    { 9, 0.4, -27, 10, 1.2, 45, 14.24 }, // 10 megaphone
    { 2.5, 0.15, -18, 5, 4, 80, 5.13 }, // 11 pa_bar
    { 3, 0.15, -20, 6, 3, 70, 6.55 }, // 12 pa_club
    { 2.8, 0.15, -20, 6, 5, 120, 6.87 }, // 13 pa_stadium
    { 4.2, 0.38, -21, 6.5, 2.5, 62, 9.49 }, // 14 phone_speaker
    { 1.5, 0.1, -18, 4, 5, 90, 4.93 }, // 15 telephone
    { 1.5, 0.1, -14, 3, 8, 110, 2.08 }, // 16 television
    { 0.6, 0.05, -10, 2, 10, 140, 0.93 }, // 17 train_pa_clear
    { 8, 0.42, -26, 9, 1.2, 45, 13.27 }, // 18 train_pa_worn
    { 0.8, 0.05, -8, 1.5, 15, 150, 4.14 }, // 19 guitar_4x12_clean
    { 5, 0.35, -20, 6, 3, 70, 7.99 }, // 20 guitar_4x12_driven
    { 1, 0.08, -10, 2, 12, 140, 5.99 }, // 21 guitar_1x12_clean
    { 4, 0.3, -18, 5, 4, 80, 7.35 }, // 22 guitar_1x12_driven
    { 0.5, 0.03, -6, 1.4, 20, 200, 6.48 }, // 23 bass_810_clean
    { 3.2, 0.25, -18, 4.5, 5, 110, 7.48 }, // 24 bass_810_driven
    { 0.7, 0.05, -8, 1.6, 18, 180, 7.45 }, // 25 bass_115_clean
    { 3, 0.28, -17, 4.5, 5, 120, 7.95 }, // 26 bass_115_driven
    { 0.25, 0, -4, 1.2, 20, 200, 0.53 }, // 27 studio_nearfield
    { 0.9, 0.1, -12, 2.5, 10, 130, 3.86 }, // 28 mono_cube
    { 0.6, 0.06, -10, 2, 12, 150, 1.12 }, // 29 earbuds
    { 0.25, 0, -4, 1.2, 20, 200, 0.18 }, // 30 headphones_open
    { 0.3, 0.02, -6, 1.3, 18, 190, 1.58 }, // 31 headphones_closed
    { 2.2, 0.18, -20, 6, 3, 90, 7.39 }, // 32 smart_speaker
    { 2.6, 0.22, -18, 5, 4, 80, 5.33 }, // 33 stage_wedge
    { 2, 0.18, -17, 4, 5, 95, 4.54 }, // 34 side_fill
    { 0.3, 0.02, -6, 1.3, 18, 190, 1.03 }, // 35 in_ear
    { 1.2, 0.1, -14, 3, 8, 120, 2.29 }, // 36 line_array
    { 2.4, 0.2, -16, 4.5, 6, 110, 6.42 }, // 37 car_sub
    { 7, 0.42, -24, 8, 1.8, 55, 11.29 }, // 38 car_blown
    { 0.6, 0.04, -35, 3.5, 1, 60, 17.82 }, // 39 hearing_aid
    { 0.3, 0.02, -8, 1.3, 18, 190, 13.57 }, // 40 through_a_door
    { 0.3, 0.02, -8, 1.3, 20, 200, 14.14 }, // 41 in_utero
    { 0.3, 0.02, -8, 1.3, 20, 200, 13.88 }, // 42 pillow
} };

namespace v09
{
    // The earlier engine's telephone had a higher low cut, and its drive-through lacked the narrow
    // resonance and sat at a brighter low-pass.
    const std::array<DeviceOverride, 2> kDeviceOverrides { {
        { "telephone", { "telephone", 3, { { { kHighPass, 300, 1, 0 }, { kLowPass, 3400, 0.9, 0 }, { kPeaking, 1000, 1, 3 } } } } },
        { "drive_through", { "drive_through", 3, { { { kHighPass, 350, 1, 0 }, { kLowPass, 3200, 0.9, 0 }, { kPeaking, 1500, 2, 7 } } } } },
    } };
} // namespace v09

// clang-format on
} // namespace vmr
