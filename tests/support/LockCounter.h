#pragma once

namespace testsupport
{
/** Counts the mutexes the current thread takes while it lives: every call of
    pthread_mutex_lock, which every blocking lock of the framework and the standard
    library goes through, and apart from those every call of pthread_mutex_trylock (a
    lock only tried never waits, but one it takes makes a thread that then waits for it
    wait on the block, and its release may wake that thread). The test binary replaces
    those functions for this, outside the sanitizers, which replace them themselves. */
class LockCounter
{
public:
    LockCounter();
    ~LockCounter();

    int count() const;
    int tries() const;

    /** Whether this build counts at all. */
    static bool counts();

    LockCounter (const LockCounter&) = delete;
    LockCounter& operator= (const LockCounter&) = delete;
};
} // namespace testsupport
