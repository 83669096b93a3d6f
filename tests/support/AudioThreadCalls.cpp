#include "AudioThreadCalls.h"

#include <cstddef>
#include <ctime>
#include <dlfcn.h>
#include <pthread.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VMR_SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VMR_SANITIZED_HEAP 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define VMR_SANITIZED_THREADS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VMR_SANITIZED_THREADS 1
#endif
#endif

namespace
{
thread_local bool counting = false;
thread_local int heapCalls = 0;
thread_local int blockingCalls = 0;
const void* volatile keptPointer = nullptr;

void noteHeapCall()
{
    if (counting)
        ++heapCalls;
}

[[maybe_unused]] void noteBlockingCall()
{
    if (counting)
        ++blockingCalls;
}
} // namespace

#if VMR_SANITIZED_HEAP
// A sanitizer brings its own allocator, so replacing malloc would count nothing; it calls these
// hooks on every allocation and free instead, operator new included.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, std::size_t),
                                                          void (*) (const volatile void*));

namespace
{
void onAllocation (const volatile void*, std::size_t) { noteHeapCall(); }
void onFree (const volatile void*) { noteHeapCall(); }
const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (onAllocation, onFree);
} // namespace
#else
// Every heap call of the program passes through here: operator new, juce::HeapBlock and the
// standard containers all end in malloc and free.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void __libc_free (void*);

    void* malloc (std::size_t size)
    {
        noteHeapCall();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        noteHeapCall();
        return __libc_calloc (count, size);
    }

    void* realloc (void* pointer, std::size_t size)
    {
        noteHeapCall();
        return __libc_realloc (pointer, size);
    }

    void free (void* pointer)
    {
        if (pointer != nullptr)
            noteHeapCall();
        __libc_free (pointer);
    }
}
#endif

#if ! VMR_SANITIZED_THREADS
namespace
{
// The real functions, found once before any test runs (dlsym may itself lock or allocate).
template <typename Function>
Function next (const char* name)
{
    return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
}
const auto realMutexLock = next<int (*) (pthread_mutex_t*)> ("pthread_mutex_lock");
const auto realCondWait = next<int (*) (pthread_cond_t*, pthread_mutex_t*)> ("pthread_cond_wait");
const auto realCondTimedWait =
    next<int (*) (pthread_cond_t*, pthread_mutex_t*, const timespec*)> ("pthread_cond_timedwait");
const auto realSleep = next<int (*) (const timespec*, timespec*)> ("nanosleep");
} // namespace

// Waiting on a lock, a condition or a clock is what a glitch is made of on the audio thread.
extern "C"
{
    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        noteBlockingCall();
        return realMutexLock (mutex);
    }

    int pthread_cond_wait (pthread_cond_t* condition, pthread_mutex_t* mutex)
    {
        noteBlockingCall();
        return realCondWait (condition, mutex);
    }

    int pthread_cond_timedwait (pthread_cond_t* condition, pthread_mutex_t* mutex, const timespec* deadline)
    {
        noteBlockingCall();
        return realCondTimedWait (condition, mutex, deadline);
    }

    int nanosleep (const timespec* duration, timespec* remaining)
    {
        noteBlockingCall();
        return realSleep (duration, remaining);
    }
}
#endif

namespace veltmoor::test
{
bool countsBlockingCalls()
{
#if VMR_SANITIZED_THREADS
    return false;
#else
    return true;
#endif
}

void keep (const void* pointer) { keptPointer = pointer; }

void startCounting()
{
    heapCalls = blockingCalls = 0;
    counting = true;
}

Calls stopCounting()
{
    counting = false;
    return { heapCalls, blockingCalls };
}

} // namespace veltmoor::test
