#include "convolution/RealTransform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
using vmr::detail::allocateZeroed;
using vmr::detail::RealTransform;

// The largest difference relative to the largest magnitude of the reference.
double relativeError (const float* values, const float* reference, int count)
{
    double peak = 0.0, error = 0.0;
    for (int i = 0; i < count; ++i)
    {
        peak = std::max (peak, std::abs (static_cast<double> (reference[i])));
        error = std::max (error, std::abs (static_cast<double> (values[i]) - reference[i]));
    }
    return error / peak;
}

// A transform in pieces gives the whole transform's result up to rounding, forward and back,
// whatever order the bin ranges are cut in; and the sizes the convolver splits are split.
TEST (RealTransform, InPiecesEqualsTheWholeTransform)
{
    for (const int size : { 4096, 8192, 32768, 131072 })
    {
        const auto& transform = RealTransform::forSize (size);
        ASSERT_TRUE (transform.splits()) << size;
        const auto half = size / 2;
        const auto count = static_cast<std::size_t> (size);
        auto samples = allocateZeroed (count), matrix = allocateZeroed (count), sequence = allocateZeroed (count);
        auto whole = allocateZeroed (count + 2), re = allocateZeroed (count / 2 + 1),
             im = allocateZeroed (count / 2 + 1);
        std::mt19937 random (static_cast<unsigned> (size));
        std::uniform_real_distribution<float> value (-1.0f, 1.0f);
        std::generate_n (samples.get(), size, [&] { return value (random); });

        transform.forward (samples.get(), whole.get());
        for (int piece = 0; piece < transform.columnPieces(); ++piece)
            transform.transformColumns (samples.get(), matrix.get(), piece, false);
        for (int piece = 0; piece < transform.rowPieces(); ++piece)
            transform.transformRows (matrix.get(), sequence.get(), piece, false);
        for (const auto& [first, last] : { std::pair { 700, half + 1 }, std::pair { 0, 1 }, std::pair { 1, 700 } })
            transform.unpackBins (sequence.get(), re.get(), im.get(), first, last);
        std::vector<float> split; // interleaved again, as the whole transform leaves them
        for (int k = 0; k <= half; ++k)
            split.insert (split.end(), { re.get()[k], im.get()[k] });
        EXPECT_LT (relativeError (split.data(), whole.get(), size + 2), 1e-6) << "forward, size " << size;

        // Back from the same spectrum: size times the samples, as the whole inverse gives them.
        auto expected = allocateZeroed (count), output = allocateZeroed (count);
        transform.inverse (whole.get(), expected.get());
        for (const auto& [first, last] : { std::pair { 0, 300 }, std::pair { 300, half + 1 } })
            transform.packBins (re.get(), im.get(), sequence.get(), first, last);
        for (int piece = 0; piece < transform.columnPieces(); ++piece)
            transform.transformColumns (sequence.get(), matrix.get(), piece, true);
        for (int piece = 0; piece < transform.rowPieces(); ++piece)
            transform.transformRows (matrix.get(), output.get(), piece, true);
        EXPECT_LT (relativeError (output.get(), expected.get(), size), 1e-6) << "inverse, size " << size;
    }
    EXPECT_FALSE (RealTransform::forSize (vmr::detail::kLargestWholeTransform).splits());
}

} // namespace
