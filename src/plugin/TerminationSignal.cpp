#include "plugin/TerminationSignal.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <csignal>

namespace
{
std::atomic<bool> quitRequested { false };

extern "C" void noteQuitRequest (int)
{
    // Only a lock-free flag: a signal handler may do nothing else safely. The message
    // thread acts on it.
    quitRequested.store (true);
}

std::function<void()>& quitAction()
{
    static std::function<void()> action;
    return action;
}

/** Polls the flag on the message thread: the framework's own interrupt handler would
    stop the message loop without saving, so ours replaces it. */
struct SignalWatcher : juce::Timer,
                       juce::DeletedAtShutdown
{
    SignalWatcher() { startTimer (50); }

    void timerCallback() override
    {
        if (quitRequested.exchange (false))
            TerminationSignal::requestQuit();
    }
};
} // namespace

void TerminationSignal::quitLikeInterrupt()
{
    static const bool installed = []
    {
        struct sigaction action {};
        sigemptyset (&action.sa_mask);
        action.sa_handler = noteQuitRequest;
        action.sa_flags = 0; // no restart: a waiting poll returns
        const bool ok = sigaction (SIGINT, &action, nullptr) == 0 && sigaction (SIGTERM, &action, nullptr) == 0;
        new SignalWatcher();
        return ok;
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
