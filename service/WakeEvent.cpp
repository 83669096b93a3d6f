/*
 * Builds the event on a POSIX semaphore: signal posts, and wait blocks until an absolute monotonic
 * deadline, then drains the posts.
 */
#include "WakeEvent.h"

#include <cerrno>
#include <ctime>

namespace vmr
{
WakeEvent::WakeEvent() { sem_init (&semaphore, 0, 0); }

WakeEvent::~WakeEvent() { sem_destroy (&semaphore); }

void WakeEvent::signal() { sem_post (&semaphore); }

bool WakeEvent::wait (int timeoutMs)
{
    timespec deadline {};
    clock_gettime (CLOCK_MONOTONIC, &deadline);
    // For 1500 ms: one second plus 500,000,000 ns, with a carry when the nanoseconds pass a
    // second.
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += static_cast<long> (timeoutMs % 1000) * 1'000'000L;
    if (deadline.tv_nsec >= 1'000'000'000L)
    {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1'000'000'000L;
    }

    int result = 0;
    // Retrying with the same absolute deadline keeps interruptions from lengthening the wait.
    while ((result = sem_clockwait (&semaphore, CLOCK_MONOTONIC, &deadline)) != 0 && errno == EINTR)
    {
    }
    if (result != 0)
        return false;
    // Signals that piled up meanwhile are one wake-up, as with an event.
    while (sem_trywait (&semaphore) == 0)
    {
    }
    return true;
}

} // namespace vmr
