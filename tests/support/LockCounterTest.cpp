#include "support/LockCounter.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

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
