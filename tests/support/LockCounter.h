#pragma once

namespace testsupport
{
/** Counts the mutexes the current thread waits for while it lives: every call of
    pthread_mutex_lock, which every blocking lock of the framework and the standard
    library goes through (a lock only tried, which never waits, is not counted). The
    test binary replaces that function for this, outside the sanitizers, which replace
    it themselves. */
class LockCounter
{
public:
    LockCounter();
    ~LockCounter();

    int count() const;

    /** Whether this build counts at all. */
    static bool counts();

    LockCounter (const LockCounter&) = delete;
    LockCounter& operator= (const LockCounter&) = delete;
};
} // namespace testsupport
