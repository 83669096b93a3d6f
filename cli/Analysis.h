#pragma once

#include "DecayFigures.h"
#include "analysis/DecayAnalysis.h"
#include "catalogue/Materials.h"
#include "finishing/SpaceRequest.h"

#include <string>
#include <vector>

namespace veltmoor::cli
{
// What every command calls its figures, so that `spaces`, `plot`, `demo` and `analyse` agree:
// "model T" is the reverberation time the engine gives a band's late field, "model late T" its
// slower second slope; measured figures carry the measure they were read with (EDT, T20, T30 or
// two slopes); "mid" is the mean of the 500 Hz and 1 kHz bands.
inline constexpr const char* kModelName = "model T";
inline constexpr const char* kModelLateName = "model late T";

// The model decay and the decay texts are the window's too.
using veltmoor::describeDecay;
using veltmoor::formatSeconds;
using veltmoor::ModelDecay;
using veltmoor::modelDecayOf;

// The model decay of a space at its defaults.
ModelDecay modelDecayOf (int scene);

double midBand (const vmr::BandValues& values);

// Measures channels of one length together, their energies averaged.
vmr::analysis::ResponseFigures measureChannels (const std::vector<std::vector<double>>& channels, double sampleRate);
vmr::analysis::ResponseFigures measureChannels (const std::vector<std::vector<float>>& channels, double sampleRate);

// The mid-band figure: the measure both mid bands share, best first (two slopes, T30, T20, EDT),
// averaged over them.
vmr::analysis::Headline midHeadline (const vmr::analysis::ResponseFigures& figures);

// The mid-band figures as every command prints them: "7.82 s, late 21.9 s" for the model; the
// measured one as describeDecay has it.
std::string describeModelMid (const ModelDecay& model);
std::string describeMeasuredMid (const vmr::analysis::ResponseFigures& figures);

// Why a response could not be measured at all, in words; empty when it was.
std::string refusalOf (vmr::analysis::AnalysisStatus status);

} // namespace veltmoor::cli
