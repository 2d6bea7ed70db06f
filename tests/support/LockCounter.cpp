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
thread_local int spinCount = 0;
thread_local int postCount = 0;

thread_local int postDepth = 0;

/** Counts the outermost of the wrapped posting functions a thread is in (one posting
    function may call another: a change message triggers an asynchronous update, which
    posts a message), for its lifetime. */
struct PostScope
{
    PostScope() noexcept
    {
        if (postDepth++ == 0 && countLocks)
            ++postCount;
    }

    ~PostScope() { --postDepth; }
};
} // namespace

// The framework's functions, wrapped by the linker (--wrap, see CMakeLists.txt): calls of
// them from other translation units than the framework's own reach these first. The
// member functions take the object as their first argument; a std::function taken by
// value is passed by address.
extern "C"
{
void __real__ZNK4juce8SpinLock5enterEv (const void* spinLock);
void __real__ZN4juce12AsyncUpdater18triggerAsyncUpdateEv (void* updater);
void __real__ZN4juce17ChangeBroadcaster17sendChangeMessageEv (void* broadcaster);
bool __real__ZN4juce14MessageManager9callAsyncESt8functionIFvvEE (void* function);
void __real__ZN4juce9Component18postCommandMessageEi (void* component, int commandId);
bool __real__ZN4juce14MessageManager11MessageBase4postEv (void* message);

// juce::SpinLock::enter
void __wrap__ZNK4juce8SpinLock5enterEv (const void* spinLock)
{
    if (countLocks)
    {
        ++lockCount;
        ++spinCount;
    }

    __real__ZNK4juce8SpinLock5enterEv (spinLock);
}

// juce::AsyncUpdater::triggerAsyncUpdate
void __wrap__ZN4juce12AsyncUpdater18triggerAsyncUpdateEv (void* updater)
{
    const PostScope scope;
    __real__ZN4juce12AsyncUpdater18triggerAsyncUpdateEv (updater);
}

// juce::ChangeBroadcaster::sendChangeMessage
void __wrap__ZN4juce17ChangeBroadcaster17sendChangeMessageEv (void* broadcaster)
{
    const PostScope scope;
    __real__ZN4juce17ChangeBroadcaster17sendChangeMessageEv (broadcaster);
}

// juce::MessageManager::callAsync
bool __wrap__ZN4juce14MessageManager9callAsyncESt8functionIFvvEE (void* function)
{
    const PostScope scope;
    return __real__ZN4juce14MessageManager9callAsyncESt8functionIFvvEE (function);
}

// juce::Component::postCommandMessage
void __wrap__ZN4juce9Component18postCommandMessageEi (void* component, int commandId)
{
    const PostScope scope;
    __real__ZN4juce9Component18postCommandMessageEi (component, commandId);
}

// juce::MessageManager::MessageBase::post
bool __wrap__ZN4juce14MessageManager11MessageBase4postEv (void* message)
{
    const PostScope scope;
    return __real__ZN4juce14MessageManager11MessageBase4postEv (message);
}
}

#if ORBALINDE_COUNT_LOCKS
 #include <cxxabi.h>
 #include <dlfcn.h>
 #include <semaphore.h>

 #include <atomic>

namespace
{
/** The C library's definition of a function (the next after this binary's), looked up
    once: the lookup takes no lock that comes back here. */
template <typename Function>
Function libraryFunction (std::atomic<Function>& cache, const char* name) noexcept
{
    auto f = cache.load (std::memory_order_acquire);

    if (f == nullptr)
    {
        f = reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
        cache.store (f, std::memory_order_release);
    }

    return f;
}

} // namespace

/** Counts one call of a function that may block its thread on a lock or a wait, then
    calls the library's own. */
// The library's declarations carry attributes (non-null arguments, no throwing) that a
// pointer's type as a template argument drops, which GCC warns about; the pointer only
// calls the function, which the attributes do not change.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"

 #define ORBALINDE_COUNTED_LOCK(counter, name, parameters, arguments)                    \
     int name parameters                                                                 \
     {                                                                                  \
         if (countLocks)                                                                \
             ++counter;                                                                 \
                                                                                        \
         static std::atomic<decltype (&::name)> library { nullptr };                    \
         return libraryFunction (library, #name) arguments;                             \
     }

// Every lock and wait of the C library's threads that the framework and the standard
// library use: mutexes (std::mutex, std::recursive_mutex, std::timed_mutex,
// juce::CriticalSection), read-write locks (std::shared_mutex, std::shared_timed_mutex),
// condition variables (std::condition_variable, juce::WaitableEvent, juce::Thread's
// waits), semaphores and pthread spin locks. Waiting on a condition variable counts as a
// lock: the thread waits there for another.
extern "C"
{
ORBALINDE_COUNTED_LOCK (lockCount, pthread_mutex_lock, (pthread_mutex_t* m) noexcept, (m))
ORBALINDE_COUNTED_LOCK (lockCount, pthread_mutex_timedlock, (pthread_mutex_t* m, const timespec* t) noexcept, (m, t))
ORBALINDE_COUNTED_LOCK (lockCount, pthread_mutex_clocklock, (pthread_mutex_t* m, clockid_t c, const timespec* t) noexcept, (m, c, t))
ORBALINDE_COUNTED_LOCK (tryCount, pthread_mutex_trylock, (pthread_mutex_t* m) noexcept, (m))

ORBALINDE_COUNTED_LOCK (lockCount, pthread_rwlock_rdlock, (pthread_rwlock_t* l) noexcept, (l))
ORBALINDE_COUNTED_LOCK (lockCount, pthread_rwlock_wrlock, (pthread_rwlock_t* l) noexcept, (l))
ORBALINDE_COUNTED_LOCK (lockCount, pthread_rwlock_timedrdlock, (pthread_rwlock_t* l, const timespec* t) noexcept, (l, t))
ORBALINDE_COUNTED_LOCK (lockCount, pthread_rwlock_timedwrlock, (pthread_rwlock_t* l, const timespec* t) noexcept, (l, t))
ORBALINDE_COUNTED_LOCK (lockCount, pthread_rwlock_clockrdlock, (pthread_rwlock_t* l, clockid_t c, const timespec* t) noexcept, (l, c, t))
ORBALINDE_COUNTED_LOCK (lockCount, pthread_rwlock_clockwrlock, (pthread_rwlock_t* l, clockid_t c, const timespec* t) noexcept, (l, c, t))
ORBALINDE_COUNTED_LOCK (tryCount, pthread_rwlock_tryrdlock, (pthread_rwlock_t* l) noexcept, (l))
ORBALINDE_COUNTED_LOCK (tryCount, pthread_rwlock_trywrlock, (pthread_rwlock_t* l) noexcept, (l))

ORBALINDE_COUNTED_LOCK (lockCount, pthread_spin_lock, (pthread_spinlock_t* l) noexcept, (l))
ORBALINDE_COUNTED_LOCK (tryCount, pthread_spin_trylock, (pthread_spinlock_t* l) noexcept, (l))

ORBALINDE_COUNTED_LOCK (lockCount, pthread_cond_wait, (pthread_cond_t* c, pthread_mutex_t* m), (c, m))
ORBALINDE_COUNTED_LOCK (lockCount, pthread_cond_timedwait, (pthread_cond_t* c, pthread_mutex_t* m, const timespec* t), (c, m, t))
ORBALINDE_COUNTED_LOCK (lockCount, pthread_cond_clockwait, (pthread_cond_t* c, pthread_mutex_t* m, clockid_t k, const timespec* t), (c, m, k, t))

ORBALINDE_COUNTED_LOCK (lockCount, sem_wait, (sem_t* s), (s))
ORBALINDE_COUNTED_LOCK (lockCount, sem_timedwait, (sem_t* s, const timespec* t), (s, t))
ORBALINDE_COUNTED_LOCK (lockCount, sem_clockwait, (sem_t* s, clockid_t c, const timespec* t), (s, c, t))
ORBALINDE_COUNTED_LOCK (tryCount, sem_trywait, (sem_t* s) noexcept, (s))
}

 #undef ORBALINDE_COUNTED_LOCK

#pragma GCC diagnostic pop

// A function-local static met for the first time: the runtime's guard, which waits
// while another thread initialises it.
namespace __cxxabiv1
{
extern "C" int __cxa_guard_acquire (__guard* guard)
{
    if (countLocks)
        ++lockCount;

    static std::atomic<int (*) (__guard*)> library { nullptr };
    return libraryFunction (library, "__cxa_guard_acquire") (guard);
}
} // namespace __cxxabiv1
#endif

namespace testsupport
{
LockCounter::LockCounter()
{
    lockCount = 0;
    tryCount = 0;
    spinCount = 0;
    postCount = 0;
    countLocks = true;
}

LockCounter::~LockCounter() { countLocks = false; }

int LockCounter::count() const { return lockCount; }
int LockCounter::tries() const { return tryCount; }
int LockCounter::spinLocks() const { return spinCount; }
int LockCounter::posts() const { return postCount; }
bool LockCounter::counts() { return ORBALINDE_COUNT_LOCKS != 0; }
} // namespace testsupport
