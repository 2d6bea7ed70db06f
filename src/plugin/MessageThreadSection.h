#pragma once

#include <juce_events/juce_events.h>

#include <optional>

/** Makes the code of its scope run as message-thread code: on the message thread it
    does nothing; on any other thread it holds the message manager's lock, so that the
    message thread delivers no change message, timer or asynchronous update meanwhile
    and listeners may be registered and removed.

    Hosts build, restore, save and delete the plug-in on their own threads; the model's
    change listeners and the instance references that other instances' message-thread
    code walks are only safe to touch this way.

    Take it before any lock of the model: the message thread may wait for those locks
    inside a callback, never the other way round. Without a message manager (nothing
    to exclude) it does nothing. */
class MessageThreadSection
{
public:
    MessageThreadSection()
    {
        if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && ! mm->currentThreadHasLockedMessageManager())
            lock.emplace();
    }

private:
    std::optional<juce::MessageManagerLock> lock;

    JUCE_DECLARE_NON_COPYABLE (MessageThreadSection)
};
