#pragma once

#include <functional>

/** The stand-alone app quits on a signal or the "quit" command as if the window were
    closed, so the state is saved first. The signal handlers only raise a flag; a
    message loop wakes for it (a byte down a pipe it waits on with its other events) and
    asks the application to quit. */
struct TerminationSignal
{
    /** Installs the SIGINT and SIGTERM handlers and starts watching for them; later
        calls do nothing more. Message thread. */
    static void quitLikeInterrupt();

    /** Quits the application the way its window's close button does. Message thread. */
    static void requestQuit();

    /** Replaces what requestQuit does (tests); null restores the application's quit. */
    static void setQuitAction (std::function<void()> action);

    /** Whether a signal is waiting for the message thread (tests). */
    static bool isQuitPending();
};
