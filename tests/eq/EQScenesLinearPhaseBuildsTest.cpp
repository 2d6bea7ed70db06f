// Linear-phase edits while a host plays: the kernels and engines an edit needs are built
// on the message thread without the lock the blocks wait for, and handed over. Eight
// linear-phase bells form one run; every kernel design and engine build is made to take
// far longer than any block (a test seam), so that a block that waited for one shows
// whatever the machine's load. The audio thread runs block after block, so that some
// block overlaps every moment of every edit, and keeps the longest one. Run these under
// ThreadSanitizer and AddressSanitizer too.

#include "EQScenesThreadsTestSupport.h"
#include "../support/AllocationCounter.h"
#include "../support/ThreadCost.h"
#include "dsp/LinearPhaseKernel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace eq_scenes_linear_phase_builds_test
{

using namespace eq_scenes_threads_support;

namespace
{
constexpr int buildMs = 120;

/** Makes every kernel design and engine build take buildMs longer while it lives. */
struct SlowBuilds
{
    SlowBuilds() { LinearPhaseEngine::setBuildDelayForTesting (buildMs); }
    ~SlowBuilds() { LinearPhaseEngine::setBuildDelayForTesting (0); }
};

/** The processor with a run of eight linear-phase bells. */
struct LinearPhaseRun
{
    LinearPhaseRun()
    {
        for (int i = 0; i < 8; ++i)
        {
            bands.push_back (p.addBell (120.0 * (i + 1), i % 2 == 0 ? 4.0 : -4.0));
            bands.back()->linearPhase.setValue (nullptr, {}, true, 1.0);
        }

        ModulatedEQ::deliverMessages();
    }

    ModulatedEQ p { blockSize };
    std::vector<EQSceneBand*> bands;
};

/** The host's automation before a block: the slot's next position (0 or 1) once one is
    given in toWrite (-1 for none), told as written only once the write is made. */
std::function<void (int)> writesBeforeBlock (MultiFxFrame& frame, int slotIndex, std::atomic<int>& toWrite)
{
    return [&frame, slotIndex, &toWrite] (int)
    {
        if (const int v = toWrite.load(); v >= 0)
        {
            frame.getParameters()[slotIndex]->setValue ((float) v);
            toWrite = -1;
        }
    };
}

/** The host's audio thread: blocks one after another, each after what beforeBlock does
    (host automation); while measuring, keeps what the blocks of this thread cost: their
    allocations, their waits (a block that waited for a build, which takes buildMs of
    sleep, or for a lock a build holds) and the most CPU time one took (a block that
    built or spun itself). None of these grows with the machine's load. */
struct PlayingHost
{
    PlayingHost (Workers& workers, MultiFxFrame& frame, std::function<void (int)> beforeBlock)
    {
        workers.start ([this, &frame, beforeBlock = std::move (beforeBlock)]
        {
            const auto input = noiseBlock();
            auto block = input;
            juce::MidiBuffer midi;

            for (int n = 0; playing.load() || n < 20; ++n)
            {
                block.makeCopyOf (input, true);
                const bool measured = measuring.load();
                testsupport::AllocationCounter counter;
                const testsupport::ThreadCost cost;

                if (beforeBlock)
                    beforeBlock (n);

                frame.processBlock (block, midi);
                const double cpuMs = cost.cpuMs();
                const long blockWaits = cost.waits();

                if (measured)
                {
                    allocations += counter.count();
                    waits += (int) blockWaits;
                    worstCpuMs = std::max (worstCpuMs.load(), cpuMs);
                    ++measuredBlocks;
                }

                ++blocks;
            }
        });
    }

    /** No measured block waited (where the build counts waits: ThreadCost::countsWaits),
        and none took a fifth of a build's time on its own CPU (a block takes well under
        a millisecond of it). */
    void expectNoBlockHeldUp() const
    {
        if (testsupport::ThreadCost::countsWaits)
            EXPECT_EQ (waits.load(), 0) << "blocks waited";

        EXPECT_LT (worstCpuMs.load(), 0.2 * buildMs * testsupport::sanitizerSlowdown) << "a block's own CPU time, ms";
    }

    void waitForBlocks (int n) const
    {
        for (const int until = blocks.load() + n; blocks.load() < until;)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    std::atomic<bool> playing { true }, measuring { false };
    std::atomic<int> blocks { 0 }, measuredBlocks { 0 }, allocations { 0 }, waits { 0 };
    std::atomic<double> worstCpuMs { 0.0 };
};

/** The run's first band with its linear-phase switch bound to a host slot, every build
    slow, and the host playing: before a block it writes the slot's position that
    hostWrites gives it. */
struct AutomatedSwitch
{
    AutomatedSwitch()
    {
        EXPECT_NE (switched->linearPhase.connectSource (run.p.sources().getHostSlots().getSlot (0), 0, nullptr), nullptr);
    }

    /** The host writes the position (0 or 1) before its next block; returns once it has. */
    void hostWrites (int position)
    {
        toWrite = position;

        while (toWrite.load() >= 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    LinearPhaseRun run;
    EQSceneBand* const switched = run.bands[0];
    std::atomic<int> toWrite { -1 }; // the host's next position, -1 for none
    const SlowBuilds slow;
    Workers workers;
    PlayingHost host { workers, *run.p.frame, writesBeforeBlock (*run.p.frame, run.p.hostIndexOfSlot (0), toWrite) };
};
} // namespace

// A host saves its state on a thread of its own right after writing two host slots
// bound to linear-phase bands' gains, while the blocks run and the message thread turns
// its loop. The save reads the model as it is: the writes' kernels are built by the
// message thread without the lock the blocks wait for, never inside the save, so no
// block waits for a kernel design.
TEST (EQConcurrency, AHostThreadSaveAfterSlotWritesToLinearPhaseBandsKeepsTheBlocksOnTime)
{
    LinearPhaseRun run;
    auto& p = run.p;
    ASSERT_NE (run.bands[0]->gain.connectSource (p.sources().getHostSlots().getSlot (0), 0, nullptr), nullptr);
    ASSERT_NE (run.bands[3]->gain.connectSource (p.sources().getHostSlots().getSlot (1), 0, nullptr), nullptr);
    const int first = p.hostIndexOfSlot (0), second = p.hostIndexOfSlot (1);
    int saves = 0;

    {
        const SlowBuilds slow;
        Workers workers;
        PlayingHost host (workers, *p.frame, {});
        std::atomic<bool> saving { true };

        workers.start ([&]
        {
            host.waitForBlocks (20);
            host.measuring = true;

            for (int i = 0; i < 6; ++i)
            {
                p.frame->getParameters()[first]->setValue (i % 2 == 0 ? 0.8f : 0.3f);
                p.frame->getParameters()[second]->setValue (i % 2 == 0 ? 0.25f : 0.7f);
                juce::MemoryBlock state;
                p.frame->getStateInformation (state);
                saves += state.getSize() > 0 ? 1 : 0;
                host.waitForBlocks (4);
            }

            host.measuring = false;
            host.playing = false;
            saving = false;
        });

        workers.finish ([&]
        {
            while (saving.load())
            {
                ModulatedEQ::deliverMessages();
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        });

        host.expectNoBlockHeldUp();
    }

    EXPECT_EQ (saves, 6);

    // The model took the last writes.
    ModulatedEQ::deliverMessages();
    EXPECT_NEAR (run.bands[0]->gain.getNormalisedValue(), 0.3, 1.0e-6);
    EXPECT_NEAR (run.bands[3]->gain.getNormalisedValue(), 0.7, 1.0e-6);
}

// The message thread drags a linear-phase band's gain and frequency as a view's drag
// writes them; every step redesigns the run's kernel. No block waits for a redesign.
TEST (EQConcurrency, BlocksDoNotWaitWhileADraggedLinearPhaseBandIsRedesigned)
{
    LinearPhaseRun run;
    auto* dragged = run.bands[3];
    const double gain = dragged->gain.getValue();
    std::vector<double> stepMs;

    {
        const auto designsBefore = KernelDesigner::getDesignCount();
        const SlowBuilds slow;
        Workers workers;
        PlayingHost host (workers, *run.p.frame, {});

        workers.finish ([&]
        {
            host.waitForBlocks (20);
            host.measuring = true;

            for (int step = 0; step < 6; ++step)
            {
                const auto start = Clock::now();

                if (step % 2 == 0)
                    dragged->gain.setValue (nullptr, {}, true, gain * (step % 4 == 0 ? 0.5 : 1.5));
                else
                    dragged->frequency.setValue (nullptr, {}, true, dragged->frequency.frequencyToValue (400.0 + 10.0 * step));

                stepMs.push_back (msSince (start));
                host.waitForBlocks (2);
            }

            // The host plays on until the designers have designed the drag's kernels
            // (in real time the blocks design none; they hear the kernel before meanwhile).
            for (const auto giveUp = Clock::now() + std::chrono::seconds (30);
                 KernelDesigner::getDesignCount() == designsBefore && Clock::now() < giveUp;)
                host.waitForBlocks (1);

            host.measuring = false;
            host.playing = false;
        });

        // The steps' kernels were designed (off the message thread's step and off the
        // blocks, by the builder), and no block waited for that.
        EXPECT_GT (KernelDesigner::getDesignCount(), designsBefore) << "the drag redesigned nothing";
        EXPECT_GT (host.measuredBlocks.load(), 6);
        host.expectNoBlockHeldUp();
    }

    // The drag arrived: the run filters as a run set up with the drag's last values does.
    LinearPhaseRun fresh;
    fresh.bands[3]->gain.setValue (nullptr, {}, true, dragged->gain.getValue());
    fresh.bands[3]->frequency.setValue (nullptr, {}, true, dragged->frequency.getValue());
    ModulatedEQ::deliverMessages();

    for (const double hz : { 300.0, 550.0, 700.0 })
        EXPECT_NEAR (sinemeasurement::gainDbAt ([&] (const juce::AudioBuffer<float>& in) { return run.p.run (in, {}, true); }, hz),
                     sinemeasurement::gainDbAt ([&] (const juce::AudioBuffer<float>& in) { return fresh.p.run (in, {}, true); }, hz), 0.05)
            << hz << " Hz";
}

// The host automates a band's linear-phase switch from its audio thread, as a bound slot
// receives it. Its blocks neither allocate nor wait while the kernels of the switched run
// are designed; until a kernel is there the band runs as it ran.
TEST (EQConcurrency, AnAutomatedLinearPhaseSwitchIsBuiltWhileTheBlocksRunOn)
{
    std::vector<double> applyMs;
    AutomatedSwitch a;
    auto& p = a.run.p;
    const auto designsBefore = KernelDesigner::getDesignCount();

    {
        a.workers.finish ([&]
        {
            a.host.waitForBlocks (20);
            a.host.measuring = true;

            // Off, on, ... on: each switch applied by the message thread as its timer
            // would, once the host wrote it.
            for (int i = 0; i < 6; ++i)
            {
                const bool on = i % 2 == 1;
                a.hostWrites (on ? 1 : 0);
                const auto start = Clock::now();
                p.frame->applyPendingHostWrites();
                applyMs.push_back (msSince (start));
                EXPECT_EQ (a.switched->isLinearPhase(), on);
                a.host.waitForBlocks (4);
            }

            // The host plays on until the designers have designed the switches' kernels
            // (in real time the blocks design none but a stage's first).
            for (const auto giveUp = Clock::now() + std::chrono::seconds (30);
                 KernelDesigner::getDesignCount() == designsBefore && Clock::now() < giveUp;)
                a.host.waitForBlocks (1);

            a.host.measuring = false;
            a.host.playing = false;
        });

    }

    EXPECT_EQ (a.host.allocations.load(), 0);
    EXPECT_GT (KernelDesigner::getDesignCount(), designsBefore) << "the switches designed nothing";
    a.host.expectNoBlockHeldUp();

    // The sixth switch left the band in linear phase (switched on, off, ... on).
    ModulatedEQ::deliverMessages();
    EXPECT_TRUE (a.switched->isLinearPhase());
    EXPECT_GT (p.frame->getLatencySamples(), 0);
    EXPECT_EQ (p.frame->getLatencySamples(), p.eq->getScene().getTotalLatency());
}



// The host automates a linear-phase switch through a bound slot while the message thread
// drags another band (as a view writes it) and applies the host's writes, each switch
// building for longer than many blocks: no block waits, none passes the dry input.
TEST (EQConcurrency, AnAutomatedLinearPhaseSwitchAmongEditsHoldsNoBlockUp)
{
    AutomatedSwitch a;
    auto& p = a.run.p;
    auto* dragged = a.run.bands[5];
    const double gain = dragged->gain.getValue();
    const int passedBefore = p.frame->getBlocksPassedUnprocessed();

    a.workers.finish ([&]
    {
        a.host.waitForBlocks (20);
        a.host.measuring = true;

        for (int i = 0; i < 6; ++i)
        {
            a.hostWrites (i % 2);
            p.frame->applyPendingHostWrites();

            for (int step = 0; step < 4; ++step)
            {
                const EQScenes::LockedChange change (*p.eq);
                dragged->gain.setValue (nullptr, {}, true, gain * (step % 2 == 0 ? 0.8 : 1.2));
            }

            ModulatedEQ::deliverMessages();
            a.host.waitForBlocks (4);
        }

        a.host.measuring = false;
        a.host.playing = false;
    });

    // Each build sleeps 120 ms: a block that waited for one would have waited.
    a.host.expectNoBlockHeldUp();
    EXPECT_EQ (p.frame->getBlocksPassedUnprocessed(), passedBefore);
    ModulatedEQ::deliverMessages();
    EXPECT_TRUE (a.switched->isLinearPhase());
}


} // namespace eq_scenes_linear_phase_builds_test
