#include "plugin/TerminationSignal.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#if JUCE_LINUX || JUCE_BSD
 #include <fcntl.h>
 #include <unistd.h>
#endif

namespace
{
std::atomic<bool> quitRequested { false };

#if JUCE_LINUX || JUCE_BSD
// The handler writes a byte here; the message loop waits on the other end with its own
// events, so it wakes for a signal and for nothing else.
int wakePipe[2] = { -1, -1 };
#endif

extern "C" void noteQuitRequest (int)
{
    // Only a lock-free flag and a write: a signal handler may do nothing else safely.
    // The message thread acts on it.
    quitRequested.store (true);

#if JUCE_LINUX || JUCE_BSD
    if (wakePipe[1] >= 0)
    {
        const int savedErrno = errno;
        const char byte = 1;
        [[maybe_unused]] const auto written = write (wakePipe[1], &byte, 1);
        errno = savedErrno;
    }
#endif
}

std::function<void()>& quitAction()
{
    static std::function<void()> action;
    return action;
}

void followQuitRequest()
{
    if (quitRequested.exchange (false))
        TerminationSignal::requestQuit();
}

#if ! (JUCE_LINUX || JUCE_BSD)
/** Polls the flag on the message thread where the loop cannot wait on a pipe. */
struct SignalWatcher : juce::Timer,
                       juce::DeletedAtShutdown
{
    SignalWatcher() { startTimer (50); }
    void timerCallback() override { followQuitRequest(); }
};
#endif

/** The message thread hears of a raised flag: the framework's own interrupt handler
    would stop the message loop without saving, so ours replaces it. */
void watchForQuitRequests()
{
#if JUCE_LINUX || JUCE_BSD
    if (pipe2 (wakePipe, O_NONBLOCK | O_CLOEXEC) != 0)
        return;

    juce::LinuxEventLoop::registerFdCallback (wakePipe[0], [] (int fd)
    {
        char bytes[64];

        while (read (fd, bytes, sizeof (bytes)) > 0)
        {
        }

        followQuitRequest();
    });
#else
    new SignalWatcher();
#endif
}
} // namespace

void TerminationSignal::quitLikeInterrupt()
{
    static const bool installed = []
    {
        watchForQuitRequests();
        struct sigaction action {};
        sigemptyset (&action.sa_mask);
        action.sa_handler = noteQuitRequest;
        action.sa_flags = 0; // no restart: a waiting poll returns
        return sigaction (SIGINT, &action, nullptr) == 0 && sigaction (SIGTERM, &action, nullptr) == 0;
    }();

    juce::ignoreUnused (installed);
}

void TerminationSignal::requestQuit()
{
    if (auto& action = quitAction())
    {
        action();
        return;
    }

    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
    else if (auto* mm = juce::MessageManager::getInstanceWithoutCreating())
        mm->stopDispatchLoop();
}

void TerminationSignal::setQuitAction (std::function<void()> action)
{
    quitAction() = std::move (action);
}

bool TerminationSignal::isQuitPending()
{
    return quitRequested.load();
}
