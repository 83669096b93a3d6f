#pragma once

// Counts what one thread asks of the heap and of the scheduler while a function runs, to show
// that the audio thread's path needs neither. Link AudioThreadCalls.cpp into the test program.
namespace veltmoor::test
{
struct Calls
{
    int heap = 0;     // allocations and frees
    int blocking = 0; // mutex locks, condition waits and sleeps
};

// False under ThreadSanitizer, which owns the lock functions: blocking calls then go uncounted
// and the tests that need the count skip. Heap calls are counted in every build.
bool countsBlockingCalls();

void startCounting();
Calls stopCounting();

// The calls this thread makes while function runs.
template <typename Function>
Calls callsDuring (Function&& function)
{
    startCounting();
    function();
    return stopCounting();
}

// Hands a pointer to code the compiler cannot see into, so that an allocation a test makes to
// check the counter is not optimised away.
void keep (const void* pointer);

template <typename Function>
int heapCallsDuring (Function&& function)
{
    return callsDuring (function).heap;
}

} // namespace veltmoor::test
