#pragma once

// Included by the VST3 wrapper's translation unit in place of JUCE's Linux message
// thread, after JUCE's event loop internals (see CMakeLists.txt). Until a host gives the plug-in its run loop (an editor
// window attached to the host's frame), the wrapper runs JUCE's messages on a thread of
// its own. That thread sleeps in poll() on the message loop's descriptors until one of
// them is ready: a posted message, a timer's callback, the display. It never wakes
// while nothing is owed, so a resting instance costs no processor time.

#include <poll.h>

#include <vector>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);

class MessageThread : public Thread,
                      private LinuxEventLoopInternal::Listener
{
public:
    MessageThread() : Thread ("JUCE Plugin Message Thread")
    {
        start();
    }

    ~MessageThread() override
    {
        MessageManager::getInstance()->stopDispatchLoop();
        stop();
    }

    void start()
    {
        startThread (Priority::high);

        // The thread is the message thread once this returns.
        ready.wait (10000);
    }

    void stop()
    {
        signalThreadShouldExit();
        wake();
        stopThread (-1);
    }

    bool isRunning() const noexcept { return isThreadRunning(); }

    void run() override
    {
        MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        XWindowSystem::getInstance();
        LinuxEventLoopInternal::registerLinuxEventLoopListener (*this);
        ready.signal();

        while (! threadShouldExit())
        {
            if (dispatchNextMessageOnSystemQueue (true))
                continue;

            // The descriptors are read anew each time: one registered while this thread
            // waits wakes it (fdCallbacksChanged), and it waits on the new set.
            const auto fds = LinuxEventLoopInternal::getRegisteredFds();
            std::vector<pollfd> waitOn;

            for (const auto fd : fds)
                waitOn.push_back ({ fd, POLLIN, 0 });

            if (! threadShouldExit())
                poll (waitOn.data(), (nfds_t) waitOn.size(), -1);
        }

        LinuxEventLoopInternal::deregisterLinuxEventLoopListener (*this);
    }

private:
    /** A message posted to the loop makes its descriptor ready. */
    static void wake()
    {
        MessageManager::callAsync ([] {});
    }

    void fdCallbacksChanged() override
    {
        if (Thread::getCurrentThreadId() != getThreadId())
            wake();
    }

    WaitableEvent ready;

    JUCE_DECLARE_NON_MOVEABLE (MessageThread)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MessageThread)
};

} // namespace juce
