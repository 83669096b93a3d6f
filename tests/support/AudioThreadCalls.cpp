#include "AudioThreadCalls.h"

#include <atomic>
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
// The real functions, found on first use: code in other files may lock while this file's
// statics are still unset, so nothing here waits for dynamic initialisation. The dynamic
// linker takes its own lock without coming back through here.
template <typename Function>
struct Real
{
    const char* name;
    std::atomic<Function> found { nullptr };

    Function operator()()
    {
        auto function = found.load (std::memory_order_relaxed);
        if (function == nullptr)
        {
            function = reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
            found.store (function, std::memory_order_relaxed);
        }
        return function;
    }
};
constinit Real<int (*) (pthread_mutex_t*)> realMutexLock { "pthread_mutex_lock" };
constinit Real<int (*) (pthread_cond_t*, pthread_mutex_t*)> realCondWait { "pthread_cond_wait" };
constinit Real<int (*) (pthread_cond_t*, pthread_mutex_t*, const timespec*)> realCondTimedWait {
    "pthread_cond_timedwait"
};
constinit Real<int (*) (const timespec*, timespec*)> realSleep { "nanosleep" };
} // namespace

// Waiting on a lock, a condition or a clock is what a glitch is made of on the audio thread.
extern "C"
{
    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        noteBlockingCall();
        return realMutexLock() (mutex);
    }

    int pthread_cond_wait (pthread_cond_t* condition, pthread_mutex_t* mutex)
    {
        noteBlockingCall();
        return realCondWait() (condition, mutex);
    }

    int pthread_cond_timedwait (pthread_cond_t* condition, pthread_mutex_t* mutex, const timespec* deadline)
    {
        noteBlockingCall();
        return realCondTimedWait() (condition, mutex, deadline);
    }

    int nanosleep (const timespec* duration, timespec* remaining)
    {
        noteBlockingCall();
        return realSleep() (duration, remaining);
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
#if ! VMR_SANITIZED_THREADS
    // Looked up now if not yet, so that the lookup's own calls are never counted.
    realMutexLock();
    realCondWait();
    realCondTimedWait();
    realSleep();
#endif
    heapCalls = blockingCalls = 0;
    counting = true;
}

Calls stopCounting()
{
    counting = false;
    return { heapCalls, blockingCalls };
}

} // namespace veltmoor::test
