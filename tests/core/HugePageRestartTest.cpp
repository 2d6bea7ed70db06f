// The stand-alone application's restart for a heap on huge pages: the process started
// again keeps the program's name and arguments, the C library gets its tunable, and the
// programs it starts in turn get the user's environment back.

#include "core/HugePageRestart.h"

#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace huge_page_restart_test
{

namespace
{
std::string readWhole (const char* path)
{
    std::ifstream in (path, std::ios::binary);
    return std::string ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
}

/** The process's environment as it started (what the C library read), its entries
    separated by "|". The C library may cut its tunables' variable into pieces in place
    as it reads it, so a tunable is looked for in the whole. */
std::string startEnvironment()
{
    auto all = readWhole ("/proc/self/environ");
    std::replace (all.begin(), all.end(), '\0', '|');
    return all;
}

/** What a program this process starts finds in GLIBC_TUNABLES, or "unset". */
std::string tunablesOfAChild()
{
    std::string seen;

    if (auto* shell = popen ("printf '%s' \"${GLIBC_TUNABLES-unset}\"", "r"))
    {
        char buffer[256];

        while (const auto n = std::fread (buffer, 1, sizeof (buffer), shell))
            seen.append (buffer, n);

        pclose (shell);
    }

    return seen;
}

/** What follows `label` on its line of a child's output. */
juce::String valueAfter (const juce::String& output, const juce::String& label)
{
    return output.fromFirstOccurrenceOf (label, false, false).upToFirstOccurrenceOf ("\n", false, false);
}
} // namespace

TEST (HugePageRestart, DISABLED_StartsAgainAndTellsWhatItAndItsChildrenSee)
{
    // Run by the next test in a process of its own, which this test replaces by itself
    // started again, as the stand-alone application does as it starts.
    if (! HugePageRestart::giveEnvironmentBack())
    {
        HugePageRestart::restart (HugePageRestart::startArguments());
        std::printf ("not started again\n");
        return;
    }

    const auto arguments = HugePageRestart::startArguments();
    std::printf ("name: %s", readWhole ("/proc/self/comm").c_str());
    std::printf ("first argument: %s\n", arguments.empty() ? "" : arguments.front().c_str());
    std::printf ("environment at the start: %s\n", startEnvironment().c_str());
    std::printf ("tunables of a child: %s\n", tunablesOfAChild().c_str());
    std::fflush (stdout);
}

TEST (HugePageRestart, TheProgramStartedAgainKeepsItsNameAndItsChildrenGetTheUsersEnvironment)
{
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    const auto name = self.getFileName().substring (0, 15); // the kernel keeps 15 characters

    struct Case
    {
        const char* environment;
        const char* users;
    };

    // The user's own tunables (a harmless one) are kept before the huge-page wish and
    // given back as they were; a user without any gives their programs none.
    const Case cases[] = { { "-u GLIBC_TUNABLES", "unset" },
                           { "GLIBC_TUNABLES=glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.environment);
        const auto run = testsupport::runTestInChildProcess ("HugePageRestart.DISABLED_StartsAgainAndTellsWhatItAndItsChildrenSee",
                                                             c.environment);
        ASSERT_TRUE (run.endedWell) << "the restarted program did not end well: " << run.how << "\n" << run.output;
        ASSERT_FALSE (run.output.contains ("not started again")) << "the program could not start itself again:\n" << run.output;

        EXPECT_EQ (valueAfter (run.output, "name: "), name)
            << "ps, top and pkill know the restarted program by another name than its own";
        EXPECT_EQ (valueAfter (run.output, "first argument: "), self.getFullPathName())
            << "the restarted program lost the name it was started by";

        const juce::String users (c.users);
        const auto atStart = valueAfter (run.output, "environment at the start: ");
        EXPECT_TRUE (atStart.contains ("glibc.malloc.hugetlb=1")) << "the C library was not asked for huge pages";

        if (users != "unset")
        {
            EXPECT_TRUE (atStart.contains (users)) << "the user's own tunables were not handed to the C library";
        }

        EXPECT_EQ (valueAfter (run.output, "tunables of a child: "), users)
            << "a program the application starts (a file chooser, a browser, the audio server) "
               "inherits the huge-page tunable instead of the user's environment";
    }
}

} // namespace huge_page_restart_test
