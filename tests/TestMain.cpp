// Test runner: GoogleTest with a JUCE environment.
//
// - A global environment keeps a juce::ScopedJuceInitialiser_GUI alive for
//   the whole run, so a MessageManager exists for model and GUI tests alike.
//   Nothing here needs an X display: GUI tests render components with
//   createComponentSnapshot(). Text is drawn with one fixed typeface.
// - Debug builds define JUCE_LOG_ASSERTIONS=1, so jassert/jassertfalse end in
//   juce::logAssertion() -> Logger::writeToLog() -> the current logger.
//   The logger below turns those messages into test failures. After the
//   tests have finished (static destruction, where JUCE's leak detector
//   reports leaked objects) an assertion makes the process exit with a
//   failure instead, since GoogleTest can no longer record it.
// - The tests that open real windows skip themselves without an X display.
//   CTest runs them on a private virtual display it starts first
//   (scripts/virtual-display.sh), whose number it names in a file:
//   ORBALINDE_DISPLAY_FILE.
// - Temporary files (JUCE's temporary folder, mktemp in a child) go to "test-temp"
//   beside the test binary, never to the system's temporary folder: what a test that
//   ended early (a crash, an exit after a reported leak) could not remove stays in the
//   build folder.

#include "support/TestFonts.h"
#include "support/ToleratedAssertion.h"
#include "editor/VexoSkin.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#ifdef __SANITIZE_ADDRESS__
 #include <dlfcn.h>
 #include <link.h>
#endif

namespace
{

class AssertionToFailureLogger final : public juce::Logger
{
public:
    void testsFinished() noexcept { finished = true; }

private:
    void logMessage (const juce::String& message) override
    {
        if (! message.startsWith ("JUCE Assertion failure"))
        {
            std::fprintf (stderr, "%s\n", message.toRawUTF8());
            return;
        }

        if (ToleratedAssertion::tolerates (message))
            return;

        if (finished)
        {
            std::fprintf (stderr, "%s (after the tests finished)\n", message.toRawUTF8());
            std::fflush (stderr);
            std::_Exit (EXIT_FAILURE);
        }

        // The message reads "JUCE Assertion failure in <file name>:<line>";
        // report the failure at that place rather than here.
        const auto location = message.fromFirstOccurrenceOf (" in ", false, false);
        const auto file = location.upToLastOccurrenceOf (":", false, false);
        const auto line = location.fromLastOccurrenceOf (":", false, false).getIntValue();

        if (file.isNotEmpty() && line > 0)
            ADD_FAILURE_AT (file.toRawUTF8(), line) << message;
        else
            ADD_FAILURE() << message;
    }

    std::atomic<bool> finished { false };
};

#ifdef __SANITIZE_ADDRESS__
/** Keeps the graphics drivers an OpenGL context loaded until the process ends. The X
    library unloads a driver when its display closes, as JUCE's shut-down does, while
    the driver keeps some blocks for good from its own globals: after the unloading the
    leak checker, which runs at exit, finds those blocks unreached and can name no frame
    that made them. Loaded, the driver's globals still reach them. */
void keepGraphicsDriversLoaded()
{
    dl_iterate_phdr ([] (dl_phdr_info* module, size_t, void*)
    {
        if (module->dlpi_name != nullptr && std::strstr (module->dlpi_name, "/dri/") != nullptr)
            dlopen (module->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);

        return 0;
    }, nullptr);
}
#endif

class JuceEnvironment final : public ::testing::Environment
{
public:
    explicit JuceEnvironment (juce::Logger& loggerToUse) : logger (loggerToUse) {}

    ~JuceEnvironment() override
    {
        // Still set only when a test ended the process with exit() (a host exiting with
        // instances alive): the environment goes after JUCE's own static objects, so
        // JUCE is left as it is.
        if (juceInitialiser != nullptr)
            juceInitialiser.release();
    }

    void SetUp() override
    {
        juce::Logger::setCurrentLogger (&logger);
        juceInitialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        useTestTypeface (juce::LookAndFeel::getDefaultLookAndFeel());
    }

    void TearDown() override
    {
       #ifdef __SANITIZE_ADDRESS__
        keepGraphicsDriversLoaded();
       #endif

        // Assertions raised while JUCE shuts down still count as failures.
        juceInitialiser.reset();
    }

private:
    juce::Logger& logger;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInitialiser;
};

/** The virtual display CTest started for this test, where it names one and no display
    is set. */
void useVirtualDisplay()
{
    const auto* file = std::getenv ("ORBALINDE_DISPLAY_FILE");
    const auto* display = std::getenv ("DISPLAY");

    if (file == nullptr || (display != nullptr && *display != 0))
        return;

    const auto number = juce::File (juce::String (file)).loadFileAsString().trim();

    if (number.containsOnly ("0123456789") && number.isNotEmpty())
        setenv ("DISPLAY", (":" + number).toRawUTF8(), 1);
}

/** Points TMPDIR, which JUCE's temporary folder and the tools a test starts follow, at
    "test-temp" beside the test binary (build/<preset>/test-temp). */
void keepTemporaryFilesInTheBuildFolder()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("test-temp");

    if (folder.createDirectory().wasOk())
        setenv ("TMPDIR", folder.getFullPathName().toRawUTF8(), 1);
}

} // namespace

// The sanitizers' runtimes find these hooks by their names in the process: each is
// exported (default visibility), or under -fvisibility=hidden the runtime never sees it
// and runs with its own defaults (tests/support/SanitizerHooksTest.cpp).

#ifdef ORBALINDE_UBSAN_SUPPRESSIONS
/** Under the address sanitizer's preset, undefined behaviour in JUCE's own sources is
    reported and recovered from (CMakeLists.txt): here any report ends the test, as one
    from our code does, except for the ones listed. */
extern "C" __attribute__ ((visibility ("default"))) const char* __ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1:suppressions=" ORBALINDE_UBSAN_SUPPRESSIONS;
}
#endif

#ifdef __SANITIZE_ADDRESS__
/** Leaks the leak checker finds outside this program's code: the X library keeps the
    visual list it hands the framework's OpenGL context. */
extern "C" __attribute__ ((visibility ("default"))) const char* __lsan_default_suppressions()
{
    return "leak:XGetVisualInfo\n";
}
#endif

#ifdef __SANITIZE_THREAD__
/** The software OpenGL driver the virtual display loads is not built with the thread
    sanitizer: its own threads synchronise in ways the sanitizer cannot see, so races
    whose stacks run through it are the driver's, not this program's. */
extern "C" __attribute__ ((visibility ("default"))) const char* __tsan_default_suppressions()
{
    return "race:swrast_dri.so\n";
}
#endif

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    useVirtualDisplay();
    keepTemporaryFilesInTheBuildFolder();

    // Deliberately never deleted: it stays installed through static
    // destruction to catch JUCE's leak-detector assertions. Held by a
    // global so LeakSanitizer still sees it as reachable.
    static AssertionToFailureLogger* logger = nullptr;
    logger = new AssertionToFailureLogger();

    ::testing::AddGlobalTestEnvironment (new JuceEnvironment (*logger));

    // Products own a skin as they do in the program.
    VexoSkin::installAsProductSkin();

    const auto result = RUN_ALL_TESTS();
    logger->testsFinished();
    return result;
}
