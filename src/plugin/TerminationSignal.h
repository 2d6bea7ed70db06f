#pragma once

#include <functional>

/** How the stand-alone application quits from outside the window (an interrupt, a
    termination request) and from the editor's "quit" command: always as if the
    window's close button had been pressed, so the plug-in state is saved first.

    The signal handlers only raise a flag; a timer on the message thread sees it and
    asks the application to quit (JUCEApplicationBase::systemRequestedQuit, which in
    the stand-alone wrapper saves the state before it quits). */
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
