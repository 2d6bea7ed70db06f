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
