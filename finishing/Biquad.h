#pragma once

#include "catalogue/Devices.h"

namespace vmr
{
// One second-order section, already divided by its a0.
struct Biquad
{
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
};

// Designs a device stage with the RBJ Audio EQ Cookbook formulas (high-pass, low-pass, else
// peaking). The corner is held at 47.5 % of the sample rate so no stage reaches Nyquist.
Biquad designBiquad (const DeviceFilter& stage, double sampleRate);

// One sample through a section in transposed direct form II; s1 and s2 are its running state.
inline double runBiquad (const Biquad& c, double& s1, double& s2, double x)
{
    const double y = c.b0 * x + s1;
    s1 = c.b1 * x - c.a1 * y + s2;
    s2 = c.b2 * x - c.a2 * y;
    return y;
}

} // namespace vmr
