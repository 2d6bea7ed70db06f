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
} // namespace

#if ORBALINDE_COUNT_LOCKS
 #include <dlfcn.h>

 #include <atomic>

namespace
{
using MutexFunction = int (*) (pthread_mutex_t*);

/** The C library's pthread_mutex_lock (the next definition after this binary's), looked
    up once: the lookup takes no lock that comes back here. */
std::atomic<MutexFunction> libraryLock { nullptr };
} // namespace

extern "C"
{
int pthread_mutex_lock (pthread_mutex_t* m) noexcept
{
    if (countLocks)
        ++lockCount;

    auto lock = libraryLock.load (std::memory_order_acquire);

    if (lock == nullptr)
    {
        lock = reinterpret_cast<MutexFunction> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
        libraryLock.store (lock, std::memory_order_release);
    }

    return lock (m);
}
}
#endif

namespace testsupport
{
LockCounter::LockCounter()
{
    lockCount = 0;
    countLocks = true;
}

LockCounter::~LockCounter() { countLocks = false; }

int LockCounter::count() const { return lockCount; }
bool LockCounter::counts() { return ORBALINDE_COUNT_LOCKS != 0; }
} // namespace testsupport
