#pragma once

// Included by the VST3 wrapper's translation unit in place of JUCE's Linux message
// thread, after JUCE's event loop internals (see CMakeLists.txt). Until a host gives the plug-in its run loop (an editor
// window attached to the host's frame), the wrapper runs JUCE's messages on a thread of
// its own. That thread sleeps in poll() on the message loop's descriptors until one of
// them is ready: a posted message, a timer's callback, the display. It never wakes
// while nothing is owed, so a resting instance costs no processor time.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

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
        if (pipe2 (wakePipe, O_NONBLOCK | O_CLOEXEC) != 0)
            wakePipe[0] = wakePipe[1] = -1;

        start();
    }

    ~MessageThread() override
    {
        // The loop is not told to stop: that would refuse every later post to the
        // message manager, which a later instance's thread uses.
        stop();

        for (const auto fd : wakePipe)
            if (fd >= 0)
                close (fd);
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

            if (wakePipe[0] >= 0)
                waitOn.push_back ({ wakePipe[0], POLLIN, 0 });

            if (! threadShouldExit())
                poll (waitOn.data(), (nfds_t) waitOn.size(), -1);

            // The wakes are taken once the loop looks again.
            if (wakePipe[0] >= 0 && (waitOn.back().revents & POLLIN) != 0)
            {
                char taken[64];
                [[maybe_unused]] const auto n = read (wakePipe[0], taken, sizeof (taken));
            }
        }

        LinuxEventLoopInternal::deregisterLinuxEventLoopListener (*this);
    }

private:
    /** A byte in a pipe of the thread's own makes its descriptor ready, whatever the
        message manager takes. */
    void wake()
    {
        if (wakePipe[1] >= 0)
        {
            const char byte = 0;
            [[maybe_unused]] const auto n = write (wakePipe[1], &byte, 1);
        }
    }

    void fdCallbacksChanged() override
    {
        if (Thread::getCurrentThreadId() != getThreadId())
            wake();
    }

    WaitableEvent ready;
    int wakePipe[2] { -1, -1 };

    JUCE_DECLARE_NON_MOVEABLE (MessageThread)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MessageThread)
};

} // namespace juce
