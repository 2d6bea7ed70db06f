#include "support/LockCounter.h"

#include <pthread.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define ORBALINDE_COUNT_LOCKS 0
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define ORBALINDE_COUNT_LOCKS 0
 #endif
#endif

#if ! defined(ORBALINDE_COUNT_LOCKS) && defined(__GLIBC__)
 #define ORBALINDE_COUNT_LOCKS 1
#endif

#ifndef ORBALINDE_COUNT_LOCKS
 #define ORBALINDE_COUNT_LOCKS 0
#endif

namespace
{
// Constant-initialised: a lock may be taken before anything else runs on a thread.
thread_local bool countLocks = false;
thread_local int lockCount = 0;
thread_local int tryCount = 0;
} // namespace

#if ORBALINDE_COUNT_LOCKS
 #include <dlfcn.h>

 #include <atomic>

namespace
{
using MutexFunction = int (*) (pthread_mutex_t*);

/** The C library's definition of a function (the next after this binary's), looked up
    once: the lookup takes no lock that comes back here. */
MutexFunction libraryFunction (std::atomic<MutexFunction>& cache, const char* name) noexcept
{
    auto f = cache.load (std::memory_order_acquire);

    if (f == nullptr)
    {
        f = reinterpret_cast<MutexFunction> (dlsym (RTLD_NEXT, name));
        cache.store (f, std::memory_order_release);
    }

    return f;
}

std::atomic<MutexFunction> libraryLock { nullptr }, libraryTryLock { nullptr };
} // namespace

extern "C"
{
int pthread_mutex_lock (pthread_mutex_t* m) noexcept
{
    if (countLocks)
        ++lockCount;

    return libraryFunction (libraryLock, "pthread_mutex_lock") (m);
}

int pthread_mutex_trylock (pthread_mutex_t* m) noexcept
{
    if (countLocks)
        ++tryCount;

    return libraryFunction (libraryTryLock, "pthread_mutex_trylock") (m);
}
}
#endif

namespace testsupport
{
LockCounter::LockCounter()
{
    lockCount = 0;
    tryCount = 0;
    countLocks = true;
}

LockCounter::~LockCounter() { countLocks = false; }

int LockCounter::count() const { return lockCount; }
int LockCounter::tries() const { return tryCount; }
bool LockCounter::counts() { return ORBALINDE_COUNT_LOCKS != 0; }
} // namespace testsupport
