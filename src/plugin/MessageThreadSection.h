#pragma once

#include <juce_events/juce_events.h>

#include <optional>

/** Runs its scope as message-thread code: off the message thread it holds the message
    manager's lock, as hosts build, restore, save and delete the plug-in on their own
    threads and listeners and instance references are only safe to touch this way.
    Take it before any model lock: the message thread may wait for those inside a
    callback, never the other way round. */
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
