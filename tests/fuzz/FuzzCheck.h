#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// The entry point libFuzzer calls with each input.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

// A broken promise stops the fuzzer with the input that broke it.
inline void require (bool kept, const char* promise)
{
    if (! kept)
    {
        std::fprintf (stderr, "broken: %s\n", promise);
        std::abort();
    }
}
