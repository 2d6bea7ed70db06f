#pragma once

namespace testsupport
{
/** Counts what the current thread does while it lives that an audio thread must not:
    - the locks it takes or waits on (count): every call of the C library's blocking
      locks and waits, which every blocking lock of the framework and of the standard
      library goes through (pthread_mutex_lock, _timedlock and _clocklock; the read-write
      locks' rdlock and wrlock, timed or not; pthread_spin_lock; the condition variables'
      waits; sem_wait and its timed forms), every first meeting of a function-local
      static (__cxa_guard_acquire: the runtime's guard waits while another thread
      initialises it), and every entry of a juce::SpinLock (which spins, then yields,
      where it finds the lock held);
    - apart from those, every lock only tried (tries): pthread_mutex_trylock, the
      read-write locks' tryrdlock and trywrlock, pthread_spin_trylock and sem_trywait (a
      lock only tried never waits, but one it takes makes a thread that then waits for
      it wait on the block, and its release may wake that thread);
    - the messages it asks to be posted to the message thread (posts): every
      juce::AsyncUpdater::triggerAsyncUpdate, juce::ChangeBroadcaster::sendChangeMessage,
      juce::MessageManager::callAsync, juce::Component::postCommandMessage (a button's
      triggerClick) and juce::MessageManager::MessageBase::post that the program calls
      (each takes the queue's lock, may allocate and may write to a socket).
    The test binary replaces the C library's functions and the runtime's guard, outside
    the sanitizers (which replace the locks themselves): so they are counted in a plug-in
    the tests load as well. The framework's functions are wrapped by the linker in every
    build, in the test binary's own code only. */
class LockCounter
{
public:
    LockCounter();
    ~LockCounter();

    int count() const;
    int tries() const;
    int spinLocks() const;
    int posts() const;

    /** Whether this build counts the C library's locks and waits and the runtime's guard
        (the framework's spin locks and posts are always counted). */
    static bool counts();

    LockCounter (const LockCounter&) = delete;
    LockCounter& operator= (const LockCounter&) = delete;
};
} // namespace testsupport
