/*
 * Checks the order in which a ClassMessageBroadcaster calls its listeners, how it drops suspended
 * messages and how a listener can remove itself during a send. The recorders of a test write to
 * one shared log, so the joined string shows who heard what and in which order.
 */
#include "core/ClassMessage.h"

#include <gtest/gtest.h>

namespace class_message_test
{

namespace
{

struct Recorder : public ClassMessageListener
{
    Recorder (juce::StringArray& l, const char* n) : log (l), name (n) {}

    void classMessage (ClassMessageBroadcaster* sender, juce::pointer_sized_int message) override
    {
        log.add (name + juce::String (message));

        if (leaveOnMessage)
            sender->removeListener (this);
    }

    juce::StringArray& log;
    juce::String name;
    bool leaveOnMessage = false;
};

TEST (ClassMessage, ListenersHearMessagesNewestFirstAndOnce)
{
    juce::StringArray log;
    Recorder a (log, "a"), b (log, "b");
    ClassMessageBroadcaster broadcaster;
    broadcaster.addListener (&a);
    broadcaster.addListener (&b);
    broadcaster.addListener (&a);

    // a was added twice but is told once, and its second add does not move it ahead of b.
    broadcaster.sendClassMessage (3);
    EXPECT_EQ (log.joinIntoString (","), "b3,a3");
}

TEST (ClassMessage, SuspendedMessagesAreDroppedOneByOne)
{
    juce::StringArray log;
    Recorder a (log, "a");
    ClassMessageBroadcaster broadcaster;
    broadcaster.addListener (&a);

    broadcaster.suspendMessages (2);
    broadcaster.sendClassMessage (1);
    broadcaster.sendClassMessage (2);
    broadcaster.sendClassMessage (3);
    // Messages 1 and 2 use up the count of 2 and are lost, not held back for later.
    EXPECT_EQ (log.joinIntoString (","), "a3");
    EXPECT_EQ (broadcaster.getSuspendedMessageCount(), 0);
}

TEST (ClassMessage, AListenerMayLeaveWhileBeingTold)
{
    juce::StringArray log;
    Recorder a (log, "a"), b (log, "b"), c (log, "c");
    c.leaveOnMessage = true;
    ClassMessageBroadcaster broadcaster;
    broadcaster.addListener (&a);
    broadcaster.addListener (&b);
    broadcaster.addListener (&c);

    // c is the newest, so it leaves while b and a are still waiting for message 0; both must hear
    // it all the same.
    broadcaster.sendClassMessage (0);
    broadcaster.sendClassMessage (1);
    EXPECT_EQ (log.joinIntoString (","), "c0,b0,a0,b1,a1");
}

} // namespace

} // namespace class_message_test
