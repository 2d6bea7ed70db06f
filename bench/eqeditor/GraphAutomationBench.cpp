// The window's thread while a host automates linear-phase bands: the assembled editor
// (the processor and editor the program builds, in a real window on the X display) with
// eight linear-phase bells, each gain bound to one of the host slots 1 to 8, and a host
// thread that runs blocks paced in real time at 48 kHz and, in the automated cases,
// writes its lanes (slots 1 .. lanes, one value each) before every block, as a host that
// reads automation lanes does. The window's thread runs its loop as the program's does,
// with a 20 ms timer counted over a span of seconds: "ticks" against "expectedTicks" (a
// timer the loop keeps up with ticks about every 20 ms, a few less for the loop's own
// rounding), and "longestGapMs" between two ticks (what a user sees as the window
// frozen). Each automated case has its run without automation beside it (automated = 0),
// the same bands, blocks and lanes, the slots left alone. Counters also give the message
// thread's CPU time as a share of a core, the drawn kernel designs made off it (the
// designer's thread) and on it (none where views hold the designer), and the curves
// traced from the bells' kernel responses on it (none once the graph has drawn them: the
// automated bells are traced on the designer's thread). The span is 5 s,
// or the seconds in the environment's ORBALINDE_AUTOMATION_SECONDS. Needs a display
// (run under xvfb-run, as scripts/display-tests.sh does); without one each case is
// skipped.

#include "curves/ClassicModulationSources.h"
#include "eq/DrawnResponseDesigner.h"
#include "eq/EQScene.h"
#include "eq/EQSceneBand.h"
#include "plugin/ModulatableMultiFxProduct.h"
#include "plugin/VexoFrame.h"
#include "support/AssembledEditor.h"
#include "support/ThreadCost.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace graph_automation_bench
{
namespace
{
using Clock = std::chrono::steady_clock;
constexpr int bells = 8;
constexpr double rate = 48000.0;

/** How long each case runs: ORBALINDE_AUTOMATION_SECONDS, or 5 s. */
double spanSeconds()
{
    const char* named = std::getenv ("ORBALINDE_AUTOMATION_SECONDS");
    const double seconds = named != nullptr ? std::atof (named) : 0.0;
    return seconds > 0.0 ? seconds : 5.0;
}

/** A timer on the window's thread: its ticks and the longest time between two. */
struct Ticker : juce::Timer
{
    void timerCallback() override
    {
        const double now = juce::Time::getMillisecondCounterHiRes();

        if (last > 0.0)
            longestGapMs = juce::jmax (longestGapMs, now - last);

        last = now;
        ++ticks;
    }

    int ticks = 0;
    double last = 0.0, longestGapMs = 0.0;
};

/** Eight linear-phase bells, their gains on host slots 1 .. 8; the host entries of the
    slots, in their order. */
std::vector<juce::AudioProcessorParameter*> makeBells (AssembledEditor& app)
{
    std::vector<juce::AudioProcessorParameter*> slots;
    auto* product = dynamic_cast<ModulatableMultiFxProduct*> (app.getFrame().getProduct());
    auto* sources = product != nullptr ? dynamic_cast<ClassicModulationSources*> (product->getModulation()) : nullptr;

    if (sources == nullptr)
        return slots;

    for (int i = 0; i < bells; ++i)
    {
        auto* band = app.getScene().createBand (nullptr, 0, 150.0 * std::pow (1.9, i), 0.3);
        band->linearPhase.setValue (nullptr, {}, true, 1.0);

        {
            const juce::ScopedLock sl (app.getFrame().getProcessLock());
            band->gain.connectSource (sources->getHostSlots().getSlot (i), 0, nullptr);
        }

        slots.push_back (app.getProcessor().getParameters()[sources->getHostSlots().getSlot (i)->getHostIndex()]);
    }

    return slots;
}

/** Runs the message loop as the program's does (waiting for the next message or event)
    until over is set. */
void runMessageLoopUntil (const std::atomic<bool>& over)
{
    while (! over.load())
        juce::dispatchNextMessageOnSystemQueue (false);
}

/** Arguments: host block in frames, lanes written before every block, automated (1) or
    not (0). */
void BM_GraphWhileHostAutomatesLinearPhaseBells (benchmark::State& state)
{
    if (! AssembledEditor::haveDisplay())
    {
        state.SkipWithError ("no X display");
        return;
    }

    const juce::ScopedJuceInitialiser_GUI gui; // this thread is the message thread
    const int block = (int) state.range (0), lanes = (int) state.range (1);
    const bool automated = state.range (2) != 0;

    AssembledEditor app;
    const auto slots = makeBells (app);

    if ((int) slots.size() != bells)
    {
        state.SkipWithError ("no host slots");
        return;
    }

    app.pumpUntil ([] { return ! DrawnResponseDesigner::isBusy(); });

    Ticker ticker;
    double cpuMs = 0.0, seconds = 0.0;
    const auto designsBefore = DrawnResponseDesigner::getJobsRun();
    const auto onMessageThreadBefore = EQSceneBand::getDrawnDesignsOnMessageThread();
    const auto tracesBefore = EQSceneBand::getKernelCurveTracesOnMessageThread();

    for (auto _ : state)
    {
        std::atomic<bool> over { false };
        const int blocks = (int) (spanSeconds() * rate / block);

        std::thread host ([&]
        {
            juce::AudioBuffer<float> buffer (2, block);
            juce::MidiBuffer midi;
            const auto period = std::chrono::duration<double> (block / rate);
            const auto start = Clock::now();

            for (int b = 0; b < blocks; ++b)
            {
                std::this_thread::sleep_until (start + std::chrono::duration_cast<Clock::duration> (period * b));

                if (automated)
                    for (int i = 0; i < lanes; ++i)
                        slots[(size_t) i]->setValue ((float) (0.5 + 0.4 * std::sin (0.01 * b + i)));

                buffer.clear();
                buffer.setSample (0, 0, 1.0f);
                app.getProcessor().processBlock (buffer, midi);
            }

            juce::MessageManager::callAsync ([&over] { over.store (true); });
        });

        const auto start = Clock::now();
        const testsupport::ThreadCost cost;
        ticker.startTimer (20);
        runMessageLoopUntil (over);
        ticker.stopTimer();
        cpuMs += cost.cpuMs();
        seconds += std::chrono::duration<double> (Clock::now() - start).count();
        host.join();
    }

    state.counters["ticks"] = ticker.ticks;
    state.counters["expectedTicks"] = seconds * 1000.0 / 20.0;
    state.counters["longestGapMs"] = ticker.longestGapMs;
    state.counters["messageThreadCorePercent"] = seconds > 0.0 ? 100.0 * cpuMs / 1000.0 / seconds : 0.0;
    state.counters["drawnDesigns"] = (double) (DrawnResponseDesigner::getJobsRun() - designsBefore);
    state.counters["drawnDesignsOnMessageThread"] = (double) (EQSceneBand::getDrawnDesignsOnMessageThread() - onMessageThreadBefore);
    state.counters["curveTracesOnMessageThread"] = (double) (EQSceneBand::getKernelCurveTracesOnMessageThread() - tracesBefore);
}
BENCHMARK (BM_GraphWhileHostAutomatesLinearPhaseBells)
    ->ArgNames ({ "block", "lanes", "automated" })
    ->Args ({ 256, 1, 1 })
    ->Args ({ 256, 1, 0 })
    ->Args ({ 256, 8, 1 })
    ->Args ({ 256, 8, 0 })
    ->Args ({ 128, 1, 1 })
    ->Args ({ 128, 1, 0 })
    ->Args ({ 128, 8, 1 })
    ->Args ({ 128, 8, 0 })
    ->Args ({ 64, 1, 1 })
    ->Args ({ 64, 1, 0 })
    ->Args ({ 64, 8, 1 })
    ->Args ({ 64, 8, 0 })
    ->Unit (benchmark::kMillisecond)
    ->Iterations (1)
    ->UseRealTime();
} // namespace
} // namespace graph_automation_bench
