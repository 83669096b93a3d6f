#pragma once

#include "Receiver.h"

namespace vmr::detail
{
// Where the earlier (0.9) engine differs from the current one, as options of the shared stages.
// Everything else it shares, with its controls at their defaults and a single decay slope.
struct EngineModel
{
    bool clampHeights = true;      // keep source and listener 5 cm inside floor and ceiling
    bool squaredEnclosure = true;  // 1 - (open / 0.6)^2, else the linear 1 - open / 0.45
    bool extendEarlyWindow = true; // partly open spaces collect reflections for longer
    bool headEarSpacing = true;    // the head's ears apart for the late field, else both at one point
    bool roomModes = true;         // below the Schroeder frequency the room rings in its modes
};

inline constexpr EngineModel kCurrentModel {};
inline constexpr EngineModel kLegacyModel { false, false, false, false, false };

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
                 const RenderControls& controls, const EngineModel& model = kCurrentModel);

// generateIr of either engine model.
IrResult generateIrWith (const EngineModel& model, const Room& room, const double* source, const double* listener,
                         ReceiverKind kind, double facingDegrees, double sampleRate, double sourceAimDegrees,
                         double defaultDirectivity, double fixedLengthSeconds, std::uint32_t seed, double decayScale,
                         double secondDecayLevel, double secondDecayRatio, RenderControls controls,
                         const Cancellation& cancellation = kNeverCancelled);

} // namespace vmr::detail
