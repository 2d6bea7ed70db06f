#pragma once

#include <string>
#include <vector>

/** Starting the stand-alone application once more with the C library's heap on huge
    pages. The C library reads that wish from the environment (GLIBC_TUNABLES, tunable
    glibc.malloc.hugetlb) only as a process starts, so the application starts its own
    file again with the tunable added, under its own name and with its arguments as they
    were; the process started so takes the tunable out of its environment again before
    anything else runs, so that the programs it starts (file choosers, a browser, the
    audio server) get the environment the user gave it. */
namespace HugePageRestart
{
/** The environment variable the C library reads its tunables from. */
constexpr const char* tunablesVariable = "GLIBC_TUNABLES";

/** The tunable that puts the heap on huge pages. */
constexpr const char* hugePageTunable = "glibc.malloc.hugetlb";

/** Whether the kernel gives huge pages to memory that asks for them ("madvise") or to
    all ("always"). */
bool kernelGivesHugePages();

/** Whether a process should start again for huge pages: the user's tunables do not
    name the huge-page tunable (set to 0 before the start, it keeps the heap as it is)
    and the kernel gives such pages. */
bool isWanted();

/** The arguments this process was started with, the first one (its name) included. */
std::vector<std::string> startArguments();

/** The file this process runs, with every link resolved; empty when it cannot be read. */
std::string executablePath();

/** Starts the executable of this process again in place of this process, with the
    arguments given (the first one is the name the process shows) and the huge-page
    tunable added to the environment; the user's own tunables are kept aside for
    giveEnvironmentBack(). Returns only when the start failed, the environment as it
    was. */
void restart (const std::vector<std::string>& arguments);

/** In a process that restart() started: gives the environment back as the user had it
    (GLIBC_TUNABLES as they set it, or not at all) and answers true. Elsewhere it
    changes nothing and answers false. */
bool giveEnvironmentBack();
} // namespace HugePageRestart
