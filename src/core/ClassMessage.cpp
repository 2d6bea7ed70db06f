/*
 * Passes numbered messages to listeners it does not own, so each must be removed before it is
 * destroyed.
 */
#include "core/ClassMessage.h"

void ClassMessageBroadcaster::addListener (ClassMessageListener* listener)
{
    if (listener != nullptr)
        listeners.addIfNotAlreadyThere (listener);
}

void ClassMessageBroadcaster::removeListener (ClassMessageListener* listener)
{
    listeners.removeAllInstancesOf (listener);
}

void ClassMessageBroadcaster::sendClassMessage (juce::pointer_sized_int message)
{
    if (suspendCount > 0)
    {
        --suspendCount;
        return;
    }

    // A listener may remove several while being told, so i is checked against the current size.
    for (int i = listeners.size(); --i >= 0;)
        if (i < listeners.size())
            listeners.getUnchecked (i)->classMessage (this, message);
}
