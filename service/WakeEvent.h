#pragma once

#include <semaphore.h>

namespace vmr
{
// An automatic-reset event whose signal never blocks: the audio thread may signal it. Signals
// that arrive while nobody waits are kept, and any number of them wake one wait only once.
class WakeEvent
{
public:
    WakeEvent();
    ~WakeEvent();
    WakeEvent (const WakeEvent&) = delete;
    WakeEvent& operator= (const WakeEvent&) = delete;

    // Lock-free: an atomic increment, and a kernel wake-up only when a thread sleeps on it.
    void signal();

    // Waits until signalled or for at most timeoutMs; true when signalled.
    bool wait (int timeoutMs);

private:
    sem_t semaphore;
};

} // namespace vmr
