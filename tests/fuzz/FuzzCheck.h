#pragma once

#include <cstdio>
#include <cstdlib>

// A broken promise stops the fuzzer with the input that broke it.
inline void require (bool kept, const char* promise)
{
    if (! kept)
    {
        std::fprintf (stderr, "broken: %s\n", promise);
        std::abort();
    }
}
