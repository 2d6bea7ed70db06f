#include "plugin/TerminationSignal.h"

#include <juce_core/juce_core.h>

#include <csignal>

namespace
{
extern "C" void forwardAsInterrupt (int)
{
    // raise is async-signal-safe; the interrupt handler then asks the message loop
    // to quit, exactly as for Ctrl-C.
    std::raise (SIGINT);
}
} // namespace

void TerminationSignal::quitLikeInterrupt()
{
    static const bool installed = []
    {
        struct sigaction action {};
        sigemptyset (&action.sa_mask);
        action.sa_handler = forwardAsInterrupt;
        action.sa_flags = 0; // no restart: a waiting poll returns and sees the quit
        return sigaction (SIGTERM, &action, nullptr) == 0;
    }();

    juce::ignoreUnused (installed);
}
