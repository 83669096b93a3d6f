#pragma once

#include <cstddef>
#include <vector>

namespace vmr::analysis
{
// A channel's level over time for drawing: the RMS over `window` samples centred on every
// `step`-th sample, in dB against full scale; silence reads kSilentDb.
inline constexpr double kSilentDb = -200.0;

template <typename Sample>
std::vector<double> levelEnvelopeDb (const Sample* samples, std::size_t length, std::size_t step, std::size_t window);

} // namespace vmr::analysis
