#include "support/LockCounter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace lock_counter_test
{

// The locks of the framework and of the standard library are counted, and the locks only
// tried apart (where the build counts at all: the sanitizers keep the mutex functions to
// themselves); another thread's are not.
TEST (LockCounter, CountsTheFrameworksAndTheStandardLibrarysLocksOnItsThread)
{
    if (! testsupport::LockCounter::counts())
        GTEST_SKIP() << "this build does not count locks";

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

    EXPECT_EQ (counter.count(), 2);
    EXPECT_EQ (counter.tries(), 2);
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
