#pragma once

namespace testsupport
{
/** Counts the waits for the message thread that the current thread makes while the
    counter lives: every juce::MessageManagerLock the program constructs (off the message
    thread it posts a message and blocks until the message thread takes it, which a
    message thread that waits for this thread, or runs no loop, never does). The
    framework's constructor is wrapped by the linker (CMakeLists.txt). */
class MessageThreadWaits
{
public:
    MessageThreadWaits();
    ~MessageThreadWaits();

    int count() const;

    MessageThreadWaits (const MessageThreadWaits&) = delete;
    MessageThreadWaits& operator= (const MessageThreadWaits&) = delete;
};
} // namespace testsupport
