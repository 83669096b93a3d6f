#pragma once

#include <complex>
#include <cstdint>
#include <vector>

namespace vmr
{
// In-place radix-2 complex transform of length 2^order with precomputed tables.
// The engine's band filter runs a faster split-format variant (ScrambledFft); this one is
// the plain reference that other engines and the tests use.
class Fft
{
public:
    explicit Fft (int order);

    // Forward X_k = sum x_n e^(-2 pi i k n / N); the inverse includes the 1/N scaling.
    void run (std::vector<std::complex<double>>& data, bool inverse) const;

    std::int32_t size = 1;
    std::vector<std::complex<double>> twiddles;
    std::vector<std::int32_t> bitReverse;
};

// Eight complementary octave-band windows, band-major (element b * bins + k), bin k at
// k * (sampleRate / 2) / (bins - 1) hertz. At every bin the eight weights sum to 1.
std::vector<double> bandWindows (int bins, double sampleRate);

namespace detail
{
    inline constexpr int kCrossoverCount = 7;

    // log2 of the crossovers between neighbouring bands: the geometric means of the centres.
    inline constexpr double kCrossoverLog2[kCrossoverCount] = { 6.471532104081001,  7.465784284662087,
                                                                8.465784284662087,  9.465784284662087,
                                                                10.465784284662087, 11.465784284662087,
                                                                12.465784284662087 };

    // Raised-cosine step from 0 to 1 over the octave centred on centreLog2.
    double octaveRamp (double frequencyLog2, double centreLog2);

    // log2 of a bin's frequency, with 0 Hz read as 1e-6 Hz.
    double binFrequencyLog2 (double frequency);
} // namespace detail

} // namespace vmr
