#include "Biquad.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vmr
{
Biquad designBiquad (const DeviceFilter& stage, double sampleRate)
{
    const double frequency = std::min (stage.frequency, 0.5 * sampleRate * 0.95);
    const double w0 = 2.0 * std::numbers::pi * frequency / sampleRate;
    const double cw = std::cos (w0);
    const double alpha = std::sin (w0) / (2.0 * stage.q);

    double b0, b1, b2, a0, a1, a2;
    if (stage.type == kHighPass)
    {
        b0 = (1.0 + cw) / 2.0;
        b1 = -(1.0 + cw);
        b2 = (1.0 + cw) / 2.0;
        a0 = 1.0 + alpha;
        a1 = -2.0 * cw;
        a2 = 1.0 - alpha;
    }
    else if (stage.type == kLowPass)
    {
        b0 = (1.0 - cw) / 2.0;
        b1 = 1.0 - cw;
        b2 = (1.0 - cw) / 2.0;
        a0 = 1.0 + alpha;
        a1 = -2.0 * cw;
        a2 = 1.0 - alpha;
    }
    else
    {
        const double a = std::pow (10.0, stage.gainDb / 40.0);
        b0 = 1.0 + alpha * a;
        b1 = -2.0 * cw;
        b2 = 1.0 - alpha * a;
        a0 = 1.0 + alpha / a;
        a1 = -2.0 * cw;
        a2 = 1.0 - alpha / a;
    }
    return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
}

} // namespace vmr
