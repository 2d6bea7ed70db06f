#pragma once

namespace juce
{
/** One step of JUCE's message loop: dispatches the next message of its Linux message
    queue, and answers false when none was pending (with returnIfNoPendingMessages).
    JUCE's own function, declared in no public header; the modal loops that would offer
    it publicly are not enabled in this build. */
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce
