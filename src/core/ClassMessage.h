#pragma once

#include <juce_core/juce_core.h>

class ClassMessageBroadcaster;

/** Receives the small numbered messages of a ClassMessageBroadcaster. */
class ClassMessageListener
{
public:
    virtual void classMessage (ClassMessageBroadcaster* sender, juce::pointer_sized_int message) = 0;
    virtual ~ClassMessageListener() = default;
};

/** Sends numbered messages synchronously to its listeners, newest listener first.
    The meaning of a number (pointer-sized) is agreed between a sender and its listeners. A number of
    upcoming messages can be dropped on purpose (suspendMessages). */
class ClassMessageBroadcaster
{
public:
    /** Adds the listener unless it is there already. */
    void addListener (ClassMessageListener* listener);

    /** Removes every occurrence of the listener. */
    void removeListener (ClassMessageListener* listener);

    /** Drops the next n messages. */
    void suspendMessages (int n) { suspendCount += n; }
    int getSuspendedMessageCount() const { return suspendCount; }
    int getNumListeners() const { return listeners.size(); }

    /** Drops the message while messages are suspended, else tells every listener, the
        last added first. A listener may remove itself while being told. */
    void sendClassMessage (juce::pointer_sized_int message);

private:
    juce::Array<ClassMessageListener*> listeners;
    int suspendCount = 0;
};
