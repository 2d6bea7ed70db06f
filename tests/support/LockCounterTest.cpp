#include "support/LockCounter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include <pthread.h>
#include <semaphore.h>

namespace lock_counter_test
{

// The locks of the framework and of the standard library are counted, and the locks only
// tried apart; another thread's are not. (Under a sanitizer, which keeps the mutex
// functions to itself, the same paths run and nothing is counted.)
TEST (LockCounter, CountsTheFrameworksAndTheStandardLibrarysLocksOnItsThread)
{
    juce::CriticalSection section;
    std::mutex mutex;
    testsupport::LockCounter counter;

    {
        const juce::ScopedLock sl (section);
    }

    {
        const std::lock_guard<std::mutex> guard (mutex);
    }

    {
        const juce::ScopedTryLock stl (section);
        EXPECT_TRUE (stl.isLocked());
    }

    if (mutex.try_lock())
        mutex.unlock();

    std::thread other ([&section]
    {
        const juce::ScopedLock sl (section);
        const juce::ScopedTryLock stl (section);
    });
    other.join();

    // Under a sanitizer the paths run and nothing is counted.
    if (testsupport::LockCounter::counts())
    {
        EXPECT_EQ (counter.count(), 2);
        EXPECT_EQ (counter.tries(), 2);
    }
}

// Every other lock or wait a thread can block on, as the standard library and the
// framework take it, counts once as a lock; each kind only tried counts once as a try.
TEST (LockCounter, CountsEveryKindOfBlockingLockAndWaitAndTheTriedOnesApart)
{
    using namespace std::chrono_literals;
    std::mutex mutex;
    std::timed_mutex timed;
    std::shared_mutex shared;
    std::shared_timed_mutex sharedTimed;
    std::condition_variable condition;
    juce::WaitableEvent event;
    event.signal();
    sem_t semaphore;
    ASSERT_EQ (sem_init (&semaphore, 0, 0), 0);
    pthread_spinlock_t spin;
    ASSERT_EQ (pthread_spin_init (&spin, PTHREAD_PROCESS_PRIVATE), 0);

    // A plain wait returns once another thread notifies, which that thread can do only
    // once the waiter has let the mutex go in its wait.
    std::atomic<bool> waiting { false };
    std::thread notifier ([&]
    {
        while (! waiting.load())
            std::this_thread::yield();

        const std::lock_guard<std::mutex> guard (mutex);
        condition.notify_one();
    });

    const auto timespecIn = [] (clockid_t clock)
    {
        timespec t {};
        clock_gettime (clock, &t);
        t.tv_sec += 1;
        return t;
    };

    const auto meetStatic = []
    {
        static const int made = std::rand();
        static_cast<void> (made);
    };

    struct Case
    {
        const char* what;
        std::function<void()> take;
        int locks, tries;
        // The thread sanitizer's runtime does not see a timed mutex taken for a while
        // (the C library's clock-lock call, which it does not intercept), and reports its
        // unlock as one of a mutex never locked: such a case is left out under it.
        bool seenByTheThreadSanitizer = true;
    };

    const Case cases[] = {
        { "a timed mutex held for a while (steady clock)", [&] { if (timed.try_lock_for (1ms)) timed.unlock(); }, 1, 0, false },
        { "a timed mutex held until a time (system clock)",
          [&] { if (timed.try_lock_until (std::chrono::system_clock::now() + 1ms)) timed.unlock(); }, 1, 0 },
        { "a shared mutex read", [&] { const std::shared_lock<std::shared_mutex> l (shared); }, 1, 0 },
        { "a shared mutex written", [&] { const std::unique_lock<std::shared_mutex> l (shared); }, 1, 0 },
        { "a shared mutex's read tried", [&] { if (shared.try_lock_shared()) shared.unlock_shared(); }, 0, 1 },
        { "a shared mutex's write tried", [&] { if (shared.try_lock()) shared.unlock(); }, 0, 1 },
        { "a shared timed mutex read for a while", [&] { if (sharedTimed.try_lock_shared_for (1ms)) sharedTimed.unlock_shared(); }, 1, 0 },
        { "a shared timed mutex written for a while", [&] { if (sharedTimed.try_lock_for (1ms)) sharedTimed.unlock(); }, 1, 0 },
        { "a shared timed mutex read until a time (system clock)",
          [&] { if (sharedTimed.try_lock_shared_until (std::chrono::system_clock::now() + 1ms)) sharedTimed.unlock_shared(); }, 1, 0 },
        { "a shared timed mutex written until a time (system clock)",
          [&] { if (sharedTimed.try_lock_until (std::chrono::system_clock::now() + 1ms)) sharedTimed.unlock(); }, 1, 0 },
        { "a condition variable's wait, and its mutex",
          [&] { std::unique_lock<std::mutex> l (mutex); waiting = true; condition.wait (l); }, 2, 0 },
        { "a condition variable's wait for a while (steady clock), and its mutex",
          [&] { std::unique_lock<std::mutex> l (mutex); condition.wait_for (l, 1us); }, 2, 0 },
        { "a condition variable's wait until a time (system clock), and its mutex",
          [&] { std::unique_lock<std::mutex> l (mutex); condition.wait_until (l, std::chrono::system_clock::now() + 1us); }, 2, 0 },
        { "a signalled juce::WaitableEvent's wait (its mutex)", [&] { event.wait (10); }, 1, 0 },
        { "a posted semaphore's wait", [&] { sem_post (&semaphore); sem_wait (&semaphore); }, 1, 0 },
        { "a posted semaphore's wait until a time",
          [&] { sem_post (&semaphore); const auto t = timespecIn (CLOCK_REALTIME); sem_timedwait (&semaphore, &t); }, 1, 0 },
        { "a posted semaphore's wait until a time of a clock",
          [&] { sem_post (&semaphore); const auto t = timespecIn (CLOCK_MONOTONIC); sem_clockwait (&semaphore, CLOCK_MONOTONIC, &t); }, 1, 0 },
        { "a semaphore's wait tried", [&] { sem_trywait (&semaphore); }, 0, 1 },
        { "a spin lock of the C library", [&] { pthread_spin_lock (&spin); pthread_spin_unlock (&spin); }, 1, 0 },
        { "a spin lock of the C library tried", [&] { if (pthread_spin_trylock (&spin) == 0) pthread_spin_unlock (&spin); }, 0, 1 },
        { "a function-local static met for the first time", meetStatic, 1, 0 },
        { "a function-local static met again", meetStatic, 0, 0 },
    };

    for (const auto& c : cases)
    {
#if defined (__SANITIZE_THREAD__)
        if (! c.seenByTheThreadSanitizer)
            continue;
#endif
        testsupport::LockCounter counter;
        c.take();

        // Under a sanitizer the paths run and nothing is counted.
        if (testsupport::LockCounter::counts())
        {
            EXPECT_EQ (counter.count(), c.locks) << c.what << ": counted as locks taken or waited on";
            EXPECT_EQ (counter.tries(), c.tries) << c.what << ": counted as locks tried";
        }
    }

    notifier.join();
    pthread_spin_destroy (&spin);
    sem_destroy (&semaphore);
}

// A spin lock is a lock, and every way of posting to the message thread is a post: each
// counted once, on its own thread.
TEST (LockCounter, CountsSpinLocksAndMessagePosts)
{
    const juce::ScopedJuceInitialiser_GUI gui;

    struct Updater : juce::AsyncUpdater
    {
        void handleAsyncUpdate() override {}
    } updater;

    juce::ChangeBroadcaster broadcaster;
    juce::TextButton button;
    juce::SpinLock spin;

    auto countOnThisThread = [&] (testsupport::LockCounter& counter)
    {
        {
            const juce::SpinLock::ScopedLockType sl (spin);
        }

        updater.triggerAsyncUpdate();
        broadcaster.sendChangeMessage();
        juce::MessageManager::callAsync ([] {});
        button.triggerClick();

        EXPECT_EQ (counter.spinLocks(), 1);
        EXPECT_EQ (counter.posts(), 4);

        if (testsupport::LockCounter::counts())
        {
            EXPECT_GE (counter.count(), 1);
        }
    };

    {
        testsupport::LockCounter counter;
        countOnThisThread (counter);
    }

    testsupport::LockCounter counter;

    std::thread other ([&]
    {
        const juce::SpinLock::ScopedLockType sl (spin);
        updater.triggerAsyncUpdate();
        broadcaster.sendChangeMessage();
    });
    other.join();

    EXPECT_EQ (counter.spinLocks(), 0);
    EXPECT_EQ (counter.posts(), 0);

    updater.cancelPendingUpdate();
    broadcaster.dispatchPendingMessages();
}

} // namespace lock_counter_test
