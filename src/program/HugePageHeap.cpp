// The stand-alone application's heap on huge pages, where the system gives them on
// request. A thousand bands are some hundred megabytes of small allocations, and a
// preset loaded over them makes a second set while the first stays alive for undo: on
// pages of 4 KiB every first touch of fresh memory is a fault of its own, tens of
// thousands of them on the message thread, more than half of the load's time. The C
// library puts its heap on huge pages only when told so as the process starts (a tunable
// it reads from the environment), so the application starts itself once more with that
// tunable, before anything of the program has run, and the process started so gives the
// environment back as the user had it (HugePageRestart). Setting the tunable to 0 before
// the start keeps the heap as it is. Compiled into the stand-alone application and the
// editor's benchmark only: a plug-in lives on its host's heap.

#include "core/HugePageRestart.h"

namespace
{
struct HugePageHeap
{
    HugePageHeap()
    {
        // Started again by the start before this one: the heap is on huge pages now.
        if (HugePageRestart::giveEnvironmentBack() || ! HugePageRestart::isWanted())
            return;

        HugePageRestart::restart (HugePageRestart::startArguments());
    }
};

const HugePageHeap hugePageHeap;
} // namespace
