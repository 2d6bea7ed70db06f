#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

#include <sys/wait.h>

namespace testsupport
{
/** How a test of this binary ended when run in a process of its own, and what it wrote. */
struct ChildRun
{
    bool endedWell = false; // exit status 0
    juce::String how;       // "exit status N" or "ended by signal N"
    juce::String output;    // its standard output and error
};

/** Runs one test of this binary (a DISABLED_ one, which ends the process itself, say) in a
    process of its own and waits for it. What the child leaves alive on purpose for an
    exit, the leak checker is told to ignore. `environment`, when given, are arguments of
    env(1) that change the child's environment alone ("-u NAME", NAME="value"). */
inline ChildRun runTestInChildProcess (const juce::String& test, const juce::String& environment = {})
{
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    const auto log = juce::File::createTempFile ("child-log");

   #if defined (__SANITIZE_ADDRESS__)
    const juce::String leaks = "ASAN_OPTIONS=\"${ASAN_OPTIONS}:detect_leaks=0\" ";
   #else
    const juce::String leaks;
   #endif

    const auto command = leaks + (environment.isEmpty() ? juce::String() : "env " + environment + " ") + "\"" + self + "\" --gtest_also_run_disabled_tests --gtest_filter=" + test + " > \""
                         + log.getFullPathName() + "\" 2>&1";
    const int status = std::system (command.toRawUTF8());

    ChildRun run;
    run.output = log.loadFileAsString();
    log.deleteFile();
    run.endedWell = WIFEXITED (status) && WEXITSTATUS (status) == 0;
    run.how = WIFSIGNALED (status) ? "ended by signal " + juce::String (WTERMSIG (status)) : "exit status " + juce::String (WEXITSTATUS (status));
    return run;
}
} // namespace testsupport
