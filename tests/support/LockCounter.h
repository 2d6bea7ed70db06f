#pragma once

namespace testsupport
{
/** Counts what the current thread does while it lives that an audio thread must not:
    - the locks it takes (count): every call of pthread_mutex_lock, which every blocking
      lock of the framework and the standard library goes through, and every entry of a
      juce::SpinLock (which spins, then yields, where it finds the lock held);
    - apart from those, every call of pthread_mutex_trylock (tries: a lock only tried
      never waits, but one it takes makes a thread that then waits for it wait on the
      block, and its release may wake that thread);
    - the messages it asks to be posted to the message thread (posts): every
      juce::AsyncUpdater::triggerAsyncUpdate, juce::ChangeBroadcaster::sendChangeMessage,
      juce::MessageManager::callAsync, juce::Component::postCommandMessage (a button's
      triggerClick) and juce::MessageManager::MessageBase::post that the program calls
      (each takes the queue's lock, may allocate and may write to a socket).
    The test binary replaces pthread's functions for the mutexes, outside the sanitizers
    (which replace them themselves); the framework's functions are wrapped by the linker
    in every build. */
class LockCounter
{
public:
    LockCounter();
    ~LockCounter();

    int count() const;
    int tries() const;
    int spinLocks() const;
    int posts() const;

    /** Whether this build counts the mutexes (the spin locks and posts are always
        counted). */
    static bool counts();

    LockCounter (const LockCounter&) = delete;
    LockCounter& operator= (const LockCounter&) = delete;
};
} // namespace testsupport
