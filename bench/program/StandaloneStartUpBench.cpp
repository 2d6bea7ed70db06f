// The stand-alone application starting as a user starts it: the built program, run as a
// process of its own on the X display, with the state it saved when it last quit (the
// equaliser's n bands, the band list shown or hidden in its layout) in its settings
// file, timed from the start of the process until its window answers: painted whole,
// and every message the start had posted by then delivered. Everything the program
// does before a user can work in it is in: the start again for the heap's huge pages,
// the audio device opened (the devices this machine has), the state applied, the editor
// made, laid out and painted. Needs a display (run under xvfb-run, or DISPLAY set);
// without one each case is skipped.
//
// The program writes a line at its first paint where the environment sets
// ORBALINDE_START_MARKER (src/program/StandaloneStartMarker.cpp), and another once the
// messages posted by then are delivered, each with the CPU time of its message thread
// and of the whole process by then; the process is ended (SIGKILL, so that it saves
// nothing over the state) once the second line is read. Each start has a home folder of
// its own, laid out before the timing as the program leaves it after a first start (its
// settings file, its data folders). Read the cases as ratios against the empty state's
// (0 bands, the band list as in the case), measured in the same run; "firstPaintMs" is
// the wall time to the first paint, "messageThreadCpuMs" and "processCpuMs" the CPU
// times once the window answers, which the load of other processes does not stretch as
// it stretches the wall time. Pin the run to quiet cores:
//
//   xvfb-run -a taskset -c 6,7 build/release/orbalinde_bench --benchmark_filter=StandaloneStartUp
//
// ORBALINDE_STANDALONE names another build's program to time in place of this build's.

#include "support/AssembledEditor.h"
#include "eq/EQScene.h"
#include "../eqeditor/EditorBenchSteps.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef ORBALINDE_STANDALONE_APP
 #error "ORBALINDE_STANDALONE_APP (the path of the built stand-alone program) is set by CMakeLists.txt"
#endif

extern char** environ;

namespace standalone_start_up_bench
{

namespace
{
using Clock = std::chrono::steady_clock;

juce::String programPath()
{
    const auto other = juce::SystemStats::getEnvironmentVariable ("ORBALINDE_STANDALONE", {});
    return other.isNotEmpty() ? other : juce::String (ORBALINDE_STANDALONE_APP);
}

/** The state the program saves when it quits with n bands (made in an editor of this
    process, as a user would leave it), the band list shown in its layout or not. */
juce::MemoryBlock savedState (int n, bool listShown)
{
    AssembledEditor previous;
    auto& scene = previous.getScene();

    if (listShown)
        editorbench::showBandList (previous);

    for (int i = 0; i < n; ++i)
        scene.createBand (nullptr, i % 3, 40.0 * std::pow (400.0, (i % 97) / 96.0), 0.3 * ((i % 7) - 3) / 3.0);

    previous.pumpUntil ([&] { return (int) previous.getBands().size() == n; });
    return previous.quit().state;
}

/** What one start of the program cost, up to its first paint. */
struct Start
{
    bool painted = false, answered = false;
    juce::String failure;
    double firstPaintSeconds = 0.0, seconds = 0.0, messageThreadCpuMs = 0.0, processCpuMs = 0.0;
};

/** The environment of this process with HOME set to the start's own folder, the marker
    asked for and the C library's tunables left as the user's session has them (none),
    or with the heap kept on pages of 4 KiB, as on a machine whose kernel gives no huge
    pages ("never"), where the program does not start again. */
std::vector<std::string> environmentFor (const juce::File& home, bool smallPages)
{
    std::vector<std::string> result;

    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry (*e);

        if (entry.rfind ("HOME=", 0) == 0 || entry.rfind ("GLIBC_TUNABLES=", 0) == 0 || entry.rfind ("ORBALINDE_START_MARKER=", 0) == 0)
            continue;

        result.push_back (entry);
    }

    result.push_back ("HOME=" + home.getFullPathName().toStdString());
    result.push_back ("ORBALINDE_START_MARKER=1");

    if (smallPages)
        result.push_back ("GLIBC_TUNABLES=glibc.malloc.hugetlb=0");

    return result;
}

long long numberAfter (const std::string& line, const char* key)
{
    const auto at = line.find (key);
    return at == std::string::npos ? -1 : std::atoll (line.c_str() + at + std::strlen (key));
}

/** Starts the program with the home folder given and waits (at most a minute) for its
    lines at the first paint and once it answers; the process is ended either way. */
Start startOnce (const juce::File& home, bool smallPages)
{
    Start result;
    int out[2];

    if (pipe2 (out, O_CLOEXEC) != 0)
    {
        result.failure = "no pipe";
        return result;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    const auto path = programPath().toStdString();
    const auto environment = environmentFor (home, smallPages);
    std::vector<char*> argv { const_cast<char*> (path.c_str()), nullptr };
    std::vector<char*> envp;

    for (const auto& e : environment)
        envp.push_back (const_cast<char*> (e.c_str()));

    envp.push_back (nullptr);

    pid_t pid = 0;
    const auto begin = Clock::now();
    const int spawned = posix_spawn (&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);
    close (out[1]);

    if (spawned != 0)
    {
        close (out[0]);
        result.failure = "the program did not start: " + juce::String (path);
        return result;
    }

    std::string text;
    const auto deadline = begin + std::chrono::seconds (60);

    while (! result.answered && Clock::now() < deadline)
    {
        pollfd p { out[0], POLLIN, 0 };

        if (poll (&p, 1, 100) <= 0)
            continue;

        char buffer[512];
        const auto n = read (out[0], buffer, sizeof (buffer));

        if (n <= 0)
            break; // the program ended

        text.append (buffer, (size_t) n);

        for (size_t end; ! result.answered && (end = text.find ('\n')) != std::string::npos; text.erase (0, end + 1))
        {
            const auto line = text.substr (0, end);
            const auto now = std::chrono::duration<double> (Clock::now() - begin).count();

            if (line.rfind ("orbalinde first paint", 0) == 0)
            {
                result.firstPaintSeconds = now;
                result.painted = true;
            }
            else if (line.rfind ("orbalinde answers", 0) == 0)
            {
                result.seconds = now;
                result.messageThreadCpuMs = (double) numberAfter (line, "thread-cpu-ns=") * 1.0e-6;
                result.processCpuMs = (double) numberAfter (line, "process-cpu-ns=") * 1.0e-6;
                result.answered = true;
            }
        }
    }

    kill (pid, SIGKILL);
    waitpid (pid, nullptr, 0);
    close (out[0]);

    if (! result.painted)
        result.failure = "the program's window was not painted within a minute (no marker line)";
    else if (! result.answered)
        result.failure = "the program's window was painted but did not answer within a minute";

    return result;
}

/** A home folder as the program leaves it after a first start with the state saved:
    its settings file holds the state, its data folders are made. */
juce::File homeWithState (const juce::File& root, const juce::MemoryBlock& state)
{
    const auto home = root.getChildFile ("home");
    home.deleteRecursively();
    home.createDirectory();

    juce::PropertiesFile::Options options;
    options.applicationName = "Orbalinde";
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
    options.folderName = home.getChildFile (".config").getFullPathName();
    options.storageFormat = juce::PropertiesFile::storeAsXML;

    const auto file = home.getChildFile (".config").getChildFile ("Orbalinde.settings");
    file.getParentDirectory().createDirectory();
    juce::PropertiesFile settings (file, options);
    settings.setValue ("filterState", state.toBase64Encoding());
    settings.saveIfNeeded();
    return home;
}
} // namespace

/** The program starting with n bands saved (arguments: bands; the band list shown, 1, or
    hidden, 0; the heap on huge pages where the kernel gives them, 0, or on pages of 4
    KiB, 1), until its window answers. */
void BM_StandaloneStartUp (benchmark::State& state)
{
    if (! AssembledEditor::haveDisplay())
    {
        state.SkipWithError ("no X display");
        return;
    }

    if (! juce::File (programPath()).existsAsFile())
    {
        state.SkipWithError ("the stand-alone program is not built");
        return;
    }

    const int n = (int) state.range (0);
    const bool listShown = state.range (1) != 0, smallPages = state.range (2) != 0;
    const auto root = juce::File::createTempFile ("orbalinde-start-up");
    root.createDirectory();
    juce::MemoryBlock saved;

    {
        const juce::ScopedJuceInitialiser_GUI gui;
        saved = savedState (n, listShown);
    }

    // A first start lays out the data folders a user's later starts find.
    const auto home = homeWithState (root, saved);
    const auto settings = home.getChildFile (".config").getChildFile ("Orbalinde.settings");
    const auto kept = root.getChildFile ("kept.settings");
    settings.copyFileTo (kept);

    if (const auto first = startOnce (home, smallPages); ! first.answered)
    {
        root.deleteRecursively();
        state.SkipWithError (first.failure.toRawUTF8());
        return;
    }

    double threadMs = 0.0, processMs = 0.0, firstPaintMs = 0.0;

    for (auto _ : state)
    {
        kept.copyFileTo (settings); // the state as saved, whatever the last start left
        const auto run = startOnce (home, smallPages);

        if (! run.answered)
        {
            state.SkipWithError (run.failure.toRawUTF8());
            break;
        }

        state.SetIterationTime (run.seconds);
        firstPaintMs += run.firstPaintSeconds * 1000.0;
        threadMs += run.messageThreadCpuMs;
        processMs += run.processCpuMs;
    }

    const auto iterations = (double) juce::jmax ((benchmark::IterationCount) 1, state.iterations());
    state.counters["messageThreadCpuMs"] = threadMs / iterations;
    state.counters["processCpuMs"] = processMs / iterations;
    state.counters["firstPaintMs"] = firstPaintMs / iterations;
    root.deleteRecursively();
}
BENCHMARK (BM_StandaloneStartUp)
    ->ArgNames ({ "bands", "list", "smallPages" })
    ->Args ({ 0, 0, 0 })
    ->Args ({ 1000, 0, 0 })
    ->Args ({ 0, 1, 0 })
    ->Args ({ 1000, 1, 0 })
    ->Args ({ 0, 1, 1 })
    ->Args ({ 1000, 1, 1 })
    ->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (5);

} // namespace standalone_start_up_bench
