#pragma once

#include "catalogue/Devices.h"

#include <vector>

namespace vmr
{
// Filters every channel through the device's stages, then restores the RMS level the channels
// had together before filtering, so a device colours a response without changing its loudness.
void applyDevice (std::vector<std::vector<double>>& channels, const DeviceSpec& spec, double sampleRate);

} // namespace vmr
