#pragma once

/** The stand-alone application quits cleanly on an interrupt (the framework turns
    SIGINT into a normal quit, which saves the settings). A termination request gets
    the same treatment: SIGTERM is handed on as SIGINT. */
struct TerminationSignal
{
    /** Installs the SIGTERM handler once; later calls do nothing. */
    static void quitLikeInterrupt();
};
