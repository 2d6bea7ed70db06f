// A host automates the gains of eight bells through its slots, writing every slot
// before every block from its audio thread, while the editor is open: the window's
// thread keeps up as well with linear-phase bells as with minimum-phase ones. Needs a
// display (scripts/display-tests.sh).

#include "EQJourneySteps.h"

#include "support/MessageLoopStep.h"
#include "support/ThreadCost.h"

#include "curves/ClassicModulationSources.h"
#include "eq/EQScene.h"
#include "eq/EQSceneBand.h"
#include "plugin/ModulatableMultiFxProduct.h"
#include "plugin/VexoFrame.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace graph_automation_journey_test
{
namespace
{
constexpr int bells = 8, hostBlock = 256;
constexpr double rate = 48000.0;

/** What the window's thread did while the host played: its own CPU time over the wall
    time it ran its loop (a share of a core that the machine's load leaves alone: a
    thread kept off its core has its CPU time stand still as its wall time runs), and
    the drawn kernel designs it made and the curves it traced from kernel responses,
    which it must never make while the host moves the bands. */
struct Load
{
    double cpuMs = 0.0, wallMs = 1.0;
    juce::int64 designs = 0, traces = 0;

    double share() const { return cpuMs / wallMs; }
};

/** Eight bells in the phase given, each gain bound to a host slot, then two seconds of
    paced blocks of 256 frames from a host thread that writes every slot before every
    block (a lane of its own each), while the window's thread runs its loop. */
Load playAutomated (bool linearPhase)
{
    AssembledEditor app;
    auto* product = dynamic_cast<ModulatableMultiFxProduct*> (app.getFrame().getProduct());
    auto* sources = product != nullptr ? dynamic_cast<ClassicModulationSources*> (product->getModulation()) : nullptr;
    EXPECT_NE (sources, nullptr);

    if (sources == nullptr)
        return {};

    std::vector<juce::AudioProcessorParameter*> slots;

    for (int i = 0; i < bells; ++i)
    {
        auto* band = app.getScene().createBand (nullptr, 0, 150.0 * std::pow (1.9, i), 0.3);
        band->linearPhase.setValue (nullptr, {}, true, linearPhase ? 1.0 : 0.0);

        {
            const juce::ScopedLock sl (app.getFrame().getProcessLock());
            EXPECT_NE (band->gain.connectSource (sources->getHostSlots().getSlot (i), 0, nullptr), nullptr);
        }

        slots.push_back (app.getProcessor().getParameters()[sources->getHostSlots().getSlot (i)->getHostIndex()]);
    }

    // The graph shows the eight bells before the host plays: what is measured is the
    // window keeping up with the automation, not its first build of the bells' views.
    const bool shown = app.pumpUntil ([&] { return eqjourney::shownHandles (app) == bells; });
    EXPECT_TRUE (shown) << "the graph showed " << eqjourney::shownHandles (app) << " of the eight bells' handles";
    EXPECT_TRUE (app.pumpUntil ([&] {
        return (! linearPhase || app.getScene().getPlannedStages().size() > 0) && ! app.getScene().hasKernelDesignsDue();
    }, 60000)) << "the linear-phase bells were never planned with their kernels designed";
    app.dispatchWaiting();

    std::atomic<bool> done { false };
    const int blocks = (int) (2.0 * rate / hostBlock);

    std::thread host ([&]
    {
        juce::AudioBuffer<float> block (2, hostBlock);
        juce::MidiBuffer midi;
        const auto period = std::chrono::duration<double> (hostBlock / rate);
        const auto start = std::chrono::steady_clock::now();

        for (int b = 0; b < blocks; ++b)
        {
            std::this_thread::sleep_until (start + std::chrono::duration_cast<std::chrono::steady_clock::duration> (period * b));

            for (int i = 0; i < bells; ++i)
                slots[(size_t) i]->setValue ((float) (0.5 + 0.4 * std::sin (0.01 * b + i)));

            block.clear();
            block.setSample (0, 0, 1.0f);
            app.getProcessor().processBlock (block, midi);
        }

        done = true;
        juce::MessageManager::callAsync ([] {}); // wakes the window's loop, which sleeps until a message comes
    });

    const testsupport::ThreadCost cost;
    const auto designs = EQSceneBand::getDrawnDesignsOnMessageThread();
    const auto traces = EQSceneBand::getKernelCurveTracesOnMessageThread();
    const auto start = std::chrono::steady_clock::now();

    // The window's loop as the program runs it: asleep until a message or an event
    // comes (a loop that looked every millisecond would cost the thread more than the
    // graph does, and as much more as the machine is loaded).
    while (! done.load() && std::chrono::steady_clock::now() - start < std::chrono::minutes (10))
        juce::dispatchNextMessageOnSystemQueue (false);

    const bool finished = done.load();
    const Load load { cost.cpuMs(), std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count(),
                      EQSceneBand::getDrawnDesignsOnMessageThread() - designs,
                      EQSceneBand::getKernelCurveTracesOnMessageThread() - traces };
    host.join();
    EXPECT_TRUE (finished);
    return load;
}
} // namespace

// The graph of an automated linear-phase bell costs the window's thread about what that
// of a minimum-phase one does, with eight bells either way: it designs no kernel, and it
// works about as large a share of the time the host plays (its own CPU time, which the
// machine's load does not grow, over the wall time of each run, however long the load
// makes either).
TEST (GraphAutomationJourney, AutomatedLinearPhaseBellsCostTheWindowAboutWhatMinimumPhaseOnesDo)
{
    ORBALINDE_NEEDS_DISPLAY();
    const auto minimum = playAutomated (false);
    const auto linear = playAutomated (true);

    EXPECT_EQ (linear.designs, 0) << "the window's thread designed the bells' kernels for the graph itself: the window froze";
    EXPECT_EQ (linear.traces, 0) << "the window's thread traced the automated bells' curves itself, frame after frame";
    EXPECT_LE (linear.share(), 2.0 * minimum.share() + 0.1)
        << "the window's thread worked " << linear.cpuMs << " ms in " << linear.wallMs << " ms for the linear-phase bells' graph, against "
        << minimum.cpuMs << " ms in " << minimum.wallMs << " ms for the minimum-phase bells': the window kept up less with the automation";
}
} // namespace graph_automation_journey_test
