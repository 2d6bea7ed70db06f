// The stand-alone application's start, told to whoever times it: where the environment
// sets ORBALINDE_START_MARKER, the application writes one line to its standard output
// when its window has first been painted whole, with the CPU time its message thread
// and the whole process had spent by then (both counted from the first start, the one
// before the start again for the heap's huge pages included):
//
//     orbalinde first paint thread-cpu-ns=<n> process-cpu-ns=<n>
//
// and a second one, "orbalinde answers ...", once every message the start had posted by
// then has been delivered (the window answers a user's input from there on).
//
// The start-up benchmark (bench/program/StandaloneStartUpBench.cpp) reads it. Compiled
// into the stand-alone application only.

#include "editor/VexoFrameGUI.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace
{
long long nanoseconds (clockid_t clock)
{
    timespec t {};
    clock_gettime (clock, &t);
    return (long long) t.tv_sec * 1000000000LL + t.tv_nsec;
}

void tell (const char* what)
{
    std::printf ("orbalinde %s thread-cpu-ns=%lld process-cpu-ns=%lld\n", what,
                 nanoseconds (CLOCK_THREAD_CPUTIME_ID), nanoseconds (CLOCK_PROCESS_CPUTIME_ID));
    std::fflush (stdout);
}

struct StartMarker
{
    StartMarker()
    {
        if (std::getenv ("ORBALINDE_START_MARKER") == nullptr)
            return;

        VexoFrameGUI::setFirstPaintListener ([]
        {
            tell ("first paint");

            // The messages the start posted by its first paint come before this one: once
            // it is delivered, the window answers what the user does.
            juce::MessageManager::callAsync ([] { tell ("answers"); });
        });
    }
};

const StartMarker startMarker;
} // namespace
