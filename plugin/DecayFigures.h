#pragma once

#include "analysis/DecayAnalysis.h"
#include "catalogue/Materials.h"
#include "finishing/SpaceRequest.h"
#include "synthesis/GenerateIr.h"

#include <string>

namespace veltmoor
{
// The model's own decay for a request: the reverberation time the engine gives each band's late
// field, and its slower second slope where the space has one. The window and the tool show it
// beside the measured figures, so both read it from here.
struct ModelDecay
{
    vmr::BandValues seconds {};
    bool hasSecondSlope = false;
    vmr::BandValues lateSeconds {}; // where it has a second slope
    double secondSlopeDb = 0.0;     // the second slope's start below the first's
};

ModelDecay modelDecayOf (const vmr::SpaceRequest& request);

// A request's space as its engine sets it up: the scene row (the legacy engine's own for model
// version 1), the scaled room, and the set-up with source and listener where every control puts
// them. The source is turned a further extraAzimuthDegrees about the listener, as a stage turns
// each of its sources. The scene must lie in the table.
struct SpaceGeometry
{
    vmr::SceneData row;
    vmr::Room room;
    vmr::detail::IrSetUp setUp;
};
SpaceGeometry geometryOf (const vmr::SpaceRequest& request, double extraAzimuthDegrees = 0.0);

// Seconds with two decimals below 10 s and one above.
std::string formatSeconds (double seconds);

// "1.23 s", "0.80 s then 2.40 s" for two slopes, or "not measurable" with the range found.
std::string describeDecay (const vmr::analysis::Headline& headline, double rangeDb);

} // namespace veltmoor
