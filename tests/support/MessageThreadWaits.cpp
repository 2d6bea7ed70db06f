/*
 * A thread-local flag and tally connect the counter object to the wrapped constructor: making a
 * counter sets the flag and zeroes the tally, and the wrapper adds to it before handing over to
 * the framework's constructor.
 */
#include "support/MessageThreadWaits.h"

#include <juce_events/juce_events.h>

namespace
{
thread_local bool countWaits = false;
thread_local int waitCount = 0;
} // namespace

namespace testsupport
{
MessageThreadWaits::MessageThreadWaits()
{
    countWaits = true;
    waitCount = 0;
}

MessageThreadWaits::~MessageThreadWaits() { countWaits = false; }

int MessageThreadWaits::count() const { return waitCount; }
} // namespace testsupport

extern "C"
{
void __real__ZN4juce18MessageManagerLockC1EPNS_6ThreadE (void* lock, void* threadToCheck);

// juce::MessageManagerLock::MessageManagerLock (juce::Thread*)
void __wrap__ZN4juce18MessageManagerLockC1EPNS_6ThreadE (void* lock, void* threadToCheck)
{
    // The manager is looked up without creating it, so counting never brings one into being.
    if (countWaits)
        if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && ! mm->currentThreadHasLockedMessageManager())
            ++waitCount;

    __real__ZN4juce18MessageManagerLockC1EPNS_6ThreadE (lock, threadToCheck);
}
}
