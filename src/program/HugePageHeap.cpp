// The stand-alone application's heap on huge pages, where the system gives them on
// request. A thousand bands are some hundred megabytes of small allocations, and a
// preset loaded over them makes a second set while the first stays alive for undo: on
// pages of 4 KiB every first touch of fresh memory is a fault of its own, tens of
// thousands of them on the message thread, more than half of the load's time. The C
// library puts its heap on huge pages only when told so as the process starts (a tunable
// it reads from the environment), so the application starts itself once more with that
// tunable, before anything of the program has run. Setting the tunable to 0 before the
// start keeps the heap as it is. Compiled into the stand-alone application and the
// editor's benchmark only: a plug-in lives on its host's heap.

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
constexpr const char* variable = "GLIBC_TUNABLES";
constexpr const char* tunable = "glibc.malloc.hugetlb";

/** Whether the kernel gives huge pages to memory that asks for them ("madvise") or to
    all ("always"). */
bool kernelGivesHugePages()
{
    std::ifstream in ("/sys/kernel/mm/transparent_hugepage/enabled");
    const std::string modes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    return modes.find ("[madvise]") != std::string::npos || modes.find ("[always]") != std::string::npos;
}

/** The arguments the process was started with. */
std::vector<std::string> startArguments()
{
    std::ifstream in ("/proc/self/cmdline", std::ios::binary);
    const std::string all ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;

    for (size_t at = 0; at < all.size();)
    {
        const auto end = all.find ('\0', at);
        arguments.push_back (all.substr (at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? all.size() : end + 1;
    }

    return arguments;
}

struct HugePageHeap
{
    HugePageHeap()
    {
        const char* given = std::getenv (variable);
        const std::string tunables = given != nullptr ? given : "";

        // Asked for (by the start before this one) or declined by the user: as it is.
        if (tunables.find (tunable) != std::string::npos || ! kernelGivesHugePages())
            return;

        auto arguments = startArguments();

        if (arguments.empty())
            return;

        std::vector<char*> argv;

        for (auto& a : arguments)
            argv.push_back (a.data());

        argv.push_back (nullptr);

        const auto wanted = (tunables.empty() ? std::string() : tunables + ":") + tunable + "=1";
        setenv (variable, wanted.c_str(), 1);
        execv ("/proc/self/exe", argv.data());

        // Not started again: this process goes on with the heap it has.
        if (given != nullptr)
            setenv (variable, tunables.c_str(), 1);
        else
            unsetenv (variable);
    }
};

const HugePageHeap hugePageHeap;
} // namespace
