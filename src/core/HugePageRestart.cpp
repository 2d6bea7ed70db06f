#include "core/HugePageRestart.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace
{
/** What the process before the restart found in GLIBC_TUNABLES: "=" and the user's
    value, or "-" when they had not set it. Only the restarted process reads it. */
constexpr const char* userTunablesVariable = "ORBALINDE_USER_GLIBC_TUNABLES";

std::string readWhole (const char* path)
{
    std::ifstream in (path, std::ios::binary);
    return std::string ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
}
} // namespace

bool HugePageRestart::kernelGivesHugePages()
{
    const auto modes = readWhole ("/sys/kernel/mm/transparent_hugepage/enabled");
    return modes.find ("[madvise]") != std::string::npos || modes.find ("[always]") != std::string::npos;
}

bool HugePageRestart::isWanted()
{
    const char* given = std::getenv (tunablesVariable);
    const std::string tunables = given != nullptr ? given : "";
    return tunables.find (hugePageTunable) == std::string::npos && kernelGivesHugePages();
}

std::vector<std::string> HugePageRestart::startArguments()
{
    const auto all = readWhole ("/proc/self/cmdline");
    std::vector<std::string> arguments;

    for (size_t at = 0; at < all.size();)
    {
        const auto end = all.find ('\0', at);
        arguments.push_back (all.substr (at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? all.size() : end + 1;
    }

    return arguments;
}

std::string HugePageRestart::executablePath()
{
    char path[PATH_MAX];
    const auto length = readlink ("/proc/self/exe", path, sizeof (path) - 1);
    return length > 0 ? std::string (path, (size_t) length) : std::string();
}

void HugePageRestart::restart (const std::vector<std::string>& arguments)
{
    // The process is named after the file it runs: the file itself, not the kernel's
    // link to it (which would name every such process "exe").
    const auto path = executablePath();

    if (arguments.empty() || path.empty())
        return;

    std::vector<std::string> copies (arguments);
    std::vector<char*> argv;

    for (auto& a : copies)
        argv.push_back (a.data());

    argv.push_back (nullptr);

    const char* given = std::getenv (tunablesVariable);
    const std::string tunables = given != nullptr ? given : "";
    const auto wanted = (tunables.empty() ? std::string() : tunables + ":") + hugePageTunable + "=1";

    setenv (userTunablesVariable, given != nullptr ? ("=" + tunables).c_str() : "-", 1);
    setenv (tunablesVariable, wanted.c_str(), 1);
    execv (path.c_str(), argv.data());

    // Not started again: this process goes on with the heap and the environment it had.
    if (given != nullptr)
        setenv (tunablesVariable, tunables.c_str(), 1);
    else
        unsetenv (tunablesVariable);

    unsetenv (userTunablesVariable);
}

bool HugePageRestart::giveEnvironmentBack()
{
    const char* kept = std::getenv (userTunablesVariable);

    if (kept == nullptr)
        return false;

    // The C library read its tunables as this process started; what the process starts
    // from now on gets the user's own.
    if (*kept == '=')
        setenv (tunablesVariable, kept + 1, 1);
    else
        unsetenv (tunablesVariable);

    unsetenv (userTunablesVariable);
    return true;
}
