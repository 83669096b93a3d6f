#pragma once

#include "Receiver.h"

namespace vmr::detail
{
// The quantities computed once per response and shared by all stages.
struct IrSetUp
{
    Vec3 source;              // metres, after the azimuth rotation
    Vec3 listener;            // metres
    double sourceBearing = 0; // radians: direction of the unrotated source from the listener
    double enclosure = 1;
    BandValues rt60 {};    // after decay scaling and tail damping
    double directTime = 0; // tDirect
    double mixingTime = 0; // tmix
    double earlyEnd = 0;   // end of the discrete reflections
    double secondLevel = 0;
    double secondRatio = 1;
    double lengthSeconds = 0;
    std::size_t length = 0; // samples
};

IrSetUp setUpIr (const Room& room, const double* source, const double* listener, double sampleRate,
                 double fixedLengthSeconds, double decayScale, double secondDecayLevel, double secondDecayRatio,
                 const RenderControls& controls);

} // namespace vmr::detail
