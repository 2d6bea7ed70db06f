// The assembled editor (the processor and editor the program builds, in a real window on
// the X display) answering a user's gestures on many bands, and its cost while nobody
// touches it. Needs a display (run under xvfb-run, as scripts/display-tests.sh does);
// without one each case is skipped.
//
// Gestures, timed from the gesture until the window has caught up with it (every
// message the gesture posted delivered and the window repainted; a menu's choice from
// the release on its item), the editor at its own
// size with the band list shown: duplicating every band (n to 2n, at most the band
// limit), undo and redo of that, loading a preset of n bands (the first load into an
// editor showing one band, and the same preset loaded again; with the band list shown
// and hidden), and a right click on a band's handle until its menu shows. Start-up: the
// program starting with the state of n bands it saved, until its message thread is
// free. Read them as ratios against the same case at 5 or 10 bands. The counter "cpuMs"
// is the CPU time the message thread (this one) spent on one gesture, which the load of
// other processes does not stretch as it stretches the wall time.
//
// Idle: the editor open and untouched with eight bands, silence playing through the
// processor in 512-frame blocks at 48 kHz on a thread of its own (paced as a device
// would), the message loop waiting as the program's does; the counters give the CPU
// time of the message thread and of the framework's timer thread as a share of a core,
// and how often each woke a second (their context switches). The baselines are the
// same processor playing without an editor, and beside an empty window of the
// framework (a window of the editor's size showing an empty component): what any
// window costs, its frame clock included.

#include "eq/EQScene.h"
#include "eq/EQSceneBand.h"
#include "eq/EQScenes.h"
#include "eq/EQScenesChildren.h"
#include "eqeditor/EQBandGUIGraphic.h"
#include "EditorBenchSteps.h"
#include "core/RepaintBeforeWork.h"
#include "plugin/MultiFxProduct.h"
#include "plugin/VexoFrame.h"
#include "plugin/PluginTestSupport.h"
#include "support/AssembledEditor.h"
#include "support/MessageLoopStep.h"
#include "support/ThreadCost.h"
#include "ui/layout/UIState.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace editor_responsiveness_bench
{

using editorbench::catchUp;
using editorbench::showBandList;


namespace
{
using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

/** Where the environment names perf's control FIFO (ORBALINDE_PERF_CONTROL, for
    `perf record --control=fifo:FILE --delay=-1`), perf samples the timed gestures alone:
    each gesture's cost enables it, and its addition to the case's CPU time disables it. */
void tellProfiler (const char* command)
{
    static std::ofstream fifo = []
    {
        const auto* path = std::getenv ("ORBALINDE_PERF_CONTROL");
        return path != nullptr ? std::ofstream (path) : std::ofstream();
    }();

    if (fifo.is_open())
        fifo << command << std::endl;
}

/** The CPU time this thread spends from now on, profiled where asked. */
struct GestureCost : testsupport::ThreadCost
{
    GestureCost() { tellProfiler ("enable"); }
};

/** The gestures' CPU time on this thread, reported per iteration as "cpuMs". */
struct GestureCpu
{
    void add (const testsupport::ThreadCost& since)
    {
        ms += since.cpuMs();
        tellProfiler ("disable");
    }

    void report (benchmark::State& state) const
    {
        state.counters["cpuMs"] = state.iterations() > 0 ? ms / (double) state.iterations() : 0.0;
    }

    double ms = 0.0;
};

void makeBands (AssembledEditor& app, int count)
{
    auto& scene = app.getScene();

    for (int i = scene.getBands().size(); i < count; ++i)
        scene.createBand (nullptr, i % 3, 40.0 * std::pow (400.0, (i % 97) / 96.0), 0.3 * ((i % 7) - 3) / 3.0);

    catchUp (app);
}

EQBandGUIGraphic* aHandle (AssembledEditor& app)
{
    return app.find<EQBandGUIGraphic> (nullptr, [] (EQBandGUIGraphic& h) { return h.isShowing() && h.getBand() != nullptr; });
}

void selectAll (AssembledEditor& app)
{
    auto& view = app.getEQ().getChildren().getBandView();
    auto& selection = view.getSelection();
    selection.deselectAll();

    for (int i = 0; i < view.size(); ++i)
        selection.addToSelection (view.getItem (i));

    catchUp (app);
}

/** Opens the band menu on a handle and presses on "duplicate", as a user does before
    letting go: the menu takes a release as the choice once it has been open a quarter of
    a second, and that wait and the press are the user's time, not the gesture's. */
juce::Component* pressDuplicate (AssembledEditor& app)
{
    app.rightClick (*aHandle (app));
    app.pumpUntil ([&] { return app.findMenuItem ("duplicate") != nullptr; });
    auto* item = app.findMenuItem ("duplicate");
    app.move (*item);
    app.pump (300);
    app.press (*item);
    return item;
}

/** The band menu's "duplicate" on every band. */
void duplicateAll (AssembledEditor& app)
{
    app.release (*pressDuplicate (app));
}

struct Editor
{
    explicit Editor (int bands)
    {
        showBandList (app);
        makeBands (app, bands);
    }

    const juce::ScopedJuceInitialiser_GUI gui; // this thread is the message thread
    AssembledEditor app;
};

/** The editor with the band list shown and the given bands (the band count of the
    case's first argument), or null (the case skipped) without a display. */
std::unique_ptr<Editor> openEditor (benchmark::State& state, int bands = -1)
{
    if (! AssembledEditor::haveDisplay())
    {
        state.SkipWithError ("no X display");
        return nullptr;
    }

    return std::make_unique<Editor> (bands >= 0 ? bands : (int) state.range (0));
}

//==============================================================================
void BM_EditorDuplicateAllBands (benchmark::State& state)
{
    const auto editor = openEditor (state);

    if (editor == nullptr)
        return;

    const int n = (int) state.range (0);
    auto& app = editor->app;
    const int expected = 2 * n;

    GestureCpu cpu;

    for (auto _ : state)
    {
        selectAll (app);
        auto* item = pressDuplicate (app);
        const auto start = Clock::now(); // the release chooses
        const GestureCost cost;
        app.release (*item);
        catchUp (app, [&] { return app.getBands().size() == expected; });
        state.SetIterationTime (secondsSince (start));
        cpu.add (cost);

        app.getHistory().undo();
        catchUp (app);
    }

    state.counters["bands"] = expected;
    cpu.report (state);
}
BENCHMARK (BM_EditorDuplicateAllBands)->Arg (5)->Arg (512)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (2);

void BM_EditorUndoRedoDuplicate (benchmark::State& state)
{
    const auto editor = openEditor (state);

    if (editor == nullptr)
        return;

    const int n = (int) state.range (0);
    const bool redo = state.range (1) != 0;
    auto& app = editor->app;
    const int expected = 2 * n;

    selectAll (app);
    duplicateAll (app);
    catchUp (app, [&] { return app.getBands().size() == expected; });

    GestureCpu cpu;

    for (auto _ : state)
    {
        if (redo)
        {
            app.getHistory().undo();
            catchUp (app);
        }

        const auto start = Clock::now();
        const GestureCost cost;

        if (redo)
            app.getHistory().redo();
        else
            app.getHistory().undo();

        catchUp (app, [&] { return app.getBands().size() == (redo ? expected : n); });
        state.SetIterationTime (secondsSince (start));
        cpu.add (cost);

        if (! redo)
        {
            app.getHistory().redo();
            catchUp (app);
        }
    }

    cpu.report (state);
}
BENCHMARK (BM_EditorUndoRedoDuplicate)
    ->ArgNames ({ "bands", "redo" })
    ->Args ({ 5, 0 })
    ->Args ({ 512, 0 })
    ->Args ({ 5, 1 })
    ->Args ({ 512, 1 })
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond)
    ->Iterations (2);

/** A preset of n bands written by an instance of its own, the band list shown in its
    layout: an editor that loads it has made none of its bands before (no spares). */
juce::File writeManyBandPreset (const juce::File& folder, int n)
{
    AssembledEditor source;
    showBandList (source);
    makeBands (source, n);
    auto& presets = dynamic_cast<MultiFxProduct*> (source.getFrame().getProduct())->getPresetList();
    const auto file = folder.getChildFile ("many.xml");
    presets.save (file);
    return file;
}

/** Loading a preset of n bands (saved with Ctrl+S), timed until the window has caught
    up. Arguments: bands; the band list shown (1) or hidden (0); the first load into a
    fresh editor showing one band, whose instance has made no band yet (0), or the same
    preset loaded again over its own bands (1); through the preset bar's file choice
    (0) or the stand-alone application's "Load a saved state..." (1: the processor made
    as the stand-alone makes it, handed the file's bytes as the application hands them
    over once the file is chosen; the window shows that it is busy before the load). A
    fresh editor is made for each first load; for first-of-session costs of the process
    (fonts, icons, look caches), run the case alone, as its first iteration. */
void BM_EditorLoadPreset (benchmark::State& state)
{
    if (! AssembledEditor::haveDisplay())
    {
        state.SkipWithError ("no X display");
        return;
    }

    const juce::ScopedJuceInitialiser_GUI gui; // this thread is the message thread
    const int n = (int) state.range (0);
    const bool listShown = state.range (1) != 0, repeat = state.range (2) != 0, standalone = state.range (3) != 0;

    const auto folder = juce::File::createTempFile ("presets");
    folder.createDirectory();
    const auto many = writeManyBandPreset (folder, n);

    const auto load = [standalone] (AssembledEditor& app, const juce::File& file)
    {
        if (standalone)
        {
            juce::MemoryBlock bytes;
            file.loadFileAsData (bytes);
            app.getProcessor().setStateInformation (bytes.getData(), (int) bytes.getSize());
            return;
        }

        auto& presets = dynamic_cast<MultiFxProduct*> (app.getFrame().getProduct())->getPresetList();
        presets.handleBrowseResult (1, juce::StringArray (file.getFullPathName()), &app.getHistory());
    };

    const auto loaded = [n] (AssembledEditor& app)
    {
        return app.getBands().size() == n && ! RepaintBeforeWork::isBusy();
    };

    GestureCpu cpu;
    std::unique_ptr<AssembledEditor> app;

    for (auto _ : state)
    {
        if (app == nullptr || ! repeat)
        {
            app.reset();

            if (standalone)
                juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);

            app = std::make_unique<AssembledEditor>();
            juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

            if (listShown)
                showBandList (*app);

            makeBands (*app, 1);

            if (repeat)
            {
                load (*app, many);
                catchUp (*app, [&] { return loaded (*app); });
            }
        }

        const auto start = Clock::now();
        const GestureCost cost;
        load (*app, many);
        catchUp (*app, [&] { return loaded (*app); });
        state.SetIterationTime (secondsSince (start));
        cpu.add (cost);
    }

    app.reset();
    folder.deleteRecursively();
    cpu.report (state);
}
BENCHMARK (BM_EditorLoadPreset)
    ->ArgNames ({ "bands", "list", "repeat", "standalone" })
    ->Args ({ 10, 1, 0, 0 })
    ->Args ({ 1000, 1, 0, 0 })
    ->Args ({ 1000, 1, 1, 0 })
    ->Args ({ 1000, 0, 0, 0 })
    ->Args ({ 1000, 0, 1, 0 })
    ->Args ({ 10, 1, 0, 1 })
    ->Args ({ 1000, 1, 0, 1 })
    ->Args ({ 1000, 1, 1, 1 })
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond)
    ->Iterations (2);

/** The stand-alone program starting with the state of n bands it saved when it quit
    (the band list shown in its layout): timed from the making of the processor, as the
    program makes it, through its restore of the state, its preparation and its editor
    in a window on the display, until the message thread is free (the window shown,
    every message the start posted delivered and the window painted). For the costs
    of a process's first window (fonts, icons, look caches), run the case alone. */
void BM_EditorStartUp (benchmark::State& state)
{
    if (! AssembledEditor::haveDisplay())
    {
        state.SkipWithError ("no X display");
        return;
    }

    const juce::ScopedJuceInitialiser_GUI gui; // this thread is the message thread
    const int n = (int) state.range (0);
    AssembledEditor::Restart saved;

    {
        AssembledEditor previous;
        showBandList (previous);
        makeBands (previous, n);
        saved = previous.quit();
    }

    GestureCpu cpu;

    for (auto _ : state)
    {
        const auto start = Clock::now();
        const GestureCost cost;
        const auto started = std::make_unique<AssembledEditor> (saved, false);
        catchUp (*started, [&] { return started->getWindow().isShowing() && started->getBands().size() == n; });
        state.SetIterationTime (secondsSince (start));
        cpu.add (cost);
    }

    cpu.report (state);
}
BENCHMARK (BM_EditorStartUp)->Arg (10)->Arg (1000)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (2);

void BM_EditorBandMenu (benchmark::State& state)
{
    const auto editor = openEditor (state);

    if (editor == nullptr)
        return;

    auto& app = editor->app;
    selectAll (app);

    GestureCpu cpu;

    for (auto _ : state)
    {
        auto* handle = aHandle (app);
        const auto start = Clock::now();
        const GestureCost cost;
        app.rightClick (*handle);
        catchUp (app, [&] { return ! app.getOtherWindows().isEmpty(); });
        state.SetIterationTime (secondsSince (start));
        cpu.add (cost);

        app.dismissMenus();
        catchUp (app);
    }

    cpu.report (state);
}
BENCHMARK (BM_EditorBandMenu)->Arg (10)->Arg (1000)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (3);

//==============================================================================
/** A thread's CPU time (ns) and context switches, from /proc. */
struct ThreadUse
{
    juce::int64 cpuNs = 0, switches = 0;

    /** Every thread of the process but one, added up. */
    static ThreadUse ofAllBut (int tid)
    {
        ThreadUse sum;

        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
            if (entry.getFile().getFileName().getIntValue() != tid)
            {
                const auto use = of (entry.getFile().getFileName());
                sum.cpuNs += use.cpuNs;
                sum.switches += use.switches;
            }

        return sum;
    }

    static ThreadUse of (const juce::String& tid)
    {
        ThreadUse use;
        const auto task = juce::File ("/proc/self/task").getChildFile (tid);
        const auto stat = task.getChildFile ("stat").loadFileAsString();
        // Fields after the name in parentheses: utime and stime are the 12th and 13th.
        auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), " ", {});
        fields.removeEmptyStrings();
        const auto ticks = (double) sysconf (_SC_CLK_TCK);

        if (fields.size() > 12)
            use.cpuNs = (juce::int64) ((fields[11].getLargeIntValue() + fields[12].getLargeIntValue()) * 1.0e9 / ticks);

        for (auto line : juce::StringArray::fromLines (task.getChildFile ("status").loadFileAsString()))
            if (line.startsWith ("voluntary_ctxt_switches") || line.startsWith ("nonvoluntary_ctxt_switches"))
                use.switches += line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

        // The finer clock where the scheduler keeps it.
        const auto sched = task.getChildFile ("schedstat").loadFileAsString();

        if (sched.isNotEmpty())
            use.cpuNs = sched.upToFirstOccurrenceOf (" ", false, false).getLargeIntValue();

        return use;
    }
};

juce::String threadNamed (const juce::String& name)
{
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
        if (entry.getFile().getChildFile ("comm").loadFileAsString().trim() == name)
            return entry.getFile().getFileName();

    return {};
}

/** Plays silence through the processor as a device at 48 kHz with 512-frame blocks. */
struct SilencePlayer
{
    explicit SilencePlayer (juce::AudioProcessor& p) : processor (p)
    {
        thread = std::thread ([this]
        {
            tid.store ((int) syscall (SYS_gettid));
            juce::AudioBuffer<float> block (2, 512);
            juce::MidiBuffer midi;
            auto next = Clock::now();

            while (! stop.load())
            {
                block.clear();
                processor.processBlock (block, midi);
                next += std::chrono::microseconds (10667);
                std::this_thread::sleep_until (next);
            }
        });
    }

    ~SilencePlayer()
    {
        stop.store (true);
        thread.join();
    }

    juce::AudioProcessor& processor;
    std::atomic<bool> stop { false };
    std::atomic<int> tid { 0 };
    std::thread thread;
};

/** Runs the message loop as the program's does (waiting for the next message or
    event) for the given time. */
void runMessageLoop (double seconds)
{
    std::atomic<bool> over { false };
    std::thread waker ([&]
    {
        std::this_thread::sleep_for (std::chrono::duration<double> (seconds));
        juce::MessageManager::callAsync ([&] { over.store (true); });
    });

    while (! over.load())
        juce::dispatchNextMessageOnSystemQueue (false);

    waker.join();
}

/** Argument: 0 the processor alone, 1 with its editor, 2 beside an empty window. */
void BM_EditorIdleSecond (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui; // this thread is the message thread
    const bool withEditor = state.range (0) == 1;
    auto editor = openEditor (state, 8);

    if (editor == nullptr)
        return;

    const auto size = editor->app.getWindow().getBounds();

    // The processor alone: the editor's window goes, as a host closes it.
    if (! withEditor)
        editor.reset();

    std::unique_ptr<juce::DocumentWindow> emptyWindow;

    if (state.range (0) == 2)
    {
        emptyWindow = std::make_unique<juce::DocumentWindow> ("empty", juce::Colours::black, juce::DocumentWindow::allButtons);
        emptyWindow->setContentOwned (new juce::Component(), false);
        emptyWindow->setBounds (size);
        emptyWindow->setVisible (true);
    }

    std::unique_ptr<ScopedDataFolders> folders;
    std::unique_ptr<juce::AudioProcessor> bare;
    juce::AudioProcessor* processor = nullptr;

    if (withEditor)
    {
        processor = &editor->app.getProcessor();
    }
    else
    {
        folders = std::make_unique<ScopedDataFolders>();
        bare.reset (createPluginFilter());
        bare->setPlayConfigDetails (2, 2, 48000.0, 512);
        bare->prepareToPlay (48000.0, 512);

        if (auto* eq = dynamic_cast<EQScenes*> (dynamic_cast<MultiFxProduct*> (dynamic_cast<VexoFrame*> (bare.get())->getProduct())->getMainElement()))
            for (int i = 0; i < 8; ++i)
                eq->getScene().createBand (nullptr, 0, 100.0 * (i + 1), 0.2);

        processor = bare.get();
    }

    const auto mainThread = juce::String ((int) getpid());
    SilencePlayer player (*processor);
    runMessageLoop (1.0); // settled

    while (player.tid.load() == 0)
        std::this_thread::yield();

    const auto timerThread = threadNamed ("JUCE Timer");
    const auto mainBefore = ThreadUse::of (mainThread);
    const auto timerBefore = timerThread.isNotEmpty() ? ThreadUse::of (timerThread) : ThreadUse {};
    const auto othersBefore = ThreadUse::ofAllBut (player.tid.load());
    const auto start = Clock::now();

    for (auto _ : state)
        runMessageLoop (2.0);

    const double seconds = secondsSince (start);
    const auto mainAfter = ThreadUse::of (mainThread);
    const auto timerAfter = timerThread.isNotEmpty() ? ThreadUse::of (timerThread) : ThreadUse {};
    const auto othersAfter = ThreadUse::ofAllBut (player.tid.load());

    state.counters["processCorePercentButAudio"] = 100.0 * (double) (othersAfter.cpuNs - othersBefore.cpuNs) / 1.0e9 / seconds;

    state.counters["messageThreadCorePercent"] = 100.0 * (double) (mainAfter.cpuNs - mainBefore.cpuNs) / 1.0e9 / seconds;
    state.counters["timerThreadCorePercent"] = 100.0 * (double) (timerAfter.cpuNs - timerBefore.cpuNs) / 1.0e9 / seconds;
    state.counters["messageThreadWakesPerSecond"] = (double) (mainAfter.switches - mainBefore.switches) / seconds;
    state.counters["timerThreadWakesPerSecond"] = (double) (timerAfter.switches - timerBefore.switches) / seconds;
}
BENCHMARK (BM_EditorIdleSecond)->Arg (0)->Arg (2)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (1)->UseRealTime();
} // namespace

} // namespace editor_responsiveness_bench
