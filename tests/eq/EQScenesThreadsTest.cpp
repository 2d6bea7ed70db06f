// The equaliser with its modulation system under the threads a host runs at once: its
// audio thread (blocks and automation), its own thread (preparation) and the message
// thread (band edits, preset loads, wiring changes). Each thread runs a bounded number
// of rounds under a watchdog that ends the process with a report when threads wait on
// each other forever. Run these under
// ThreadSanitizer (lock order, races) and AddressSanitizer (memory freed under a block).

#include "ModulatedEQ.h"
#include "plugin/PresetChanges.h"
#include "plugin/PresetList.h"
#include "../support/AllFinite.h"
#include "../support/AllocationCounter.h"
#include "../support/LockCounter.h"
#include "../support/ThreadCost.h"
#include "../support/ThreadWorkers.h"
#include "dsp/LinearPhaseKernel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>
#include <thread>
#include <vector>

namespace eq_scenes_threads_test
{

using testsupport::Workers;

namespace
{
constexpr int blockSize = 256;

/** A block of quiet noise for the audio thread. */
juce::AudioBuffer<float> noiseBlock()
{
    juce::Random random (5);
    juce::AudioBuffer<float> b (2, blockSize);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            b.setSample (c, i, 0.1f * (random.nextFloat() - 0.5f));

    return b;
}
} // namespace

//==============================================================================
// Adding a band takes one from the spare pool once any band was deleted; it is reset and
// prepared, and its writes reach the monitor band. Meanwhile the host automates a bound
// band's gain on its audio thread (whose write reads the latency) and prepares the
// processor on another thread. All of them take the element lock before the
// scene lock, so none waits for another forever.
TEST (EQConcurrency, BandsAddedFromTheSparePoolWhileTheHostAutomatesAndPreparesKeepOneLockOrder)
{
    ModulatedEQ p (blockSize);
    auto& scene = p.eq->getScene();
    auto* automated = p.addBell (1000.0, 3.0);
    ASSERT_NE (automated->gain.connectSource (p.sources().getHostSlots().getSlot (0), 0, nullptr), nullptr);
    automated->ratio.setValue (nullptr, {}, true, 0.5); // dynamic: its writes reach its detector band too
    p.addBell (300.0, -3.0)->moveToSpares (nullptr);    // the pool holds a band from now on

    const int slotIndex = p.hostIndexOfSlot (0);
    std::atomic<bool> editing { true };
    Workers workers;

    workers.start ([&]
    {
        auto block = noiseBlock();
        juce::MidiBuffer midi;

        for (int n = 0; editing.load() || n < 200; ++n)
        {
            p.frame->getParameters()[slotIndex]->setValue ((float) ((n % 20) / 20.0));

            // As hosts' wrappers do, the block and the preparation exclude each other
            // by the processor's callback lock; the automation does not.
            const juce::ScopedLock sl (p.frame->getCallbackLock());
            p.frame->processBlock (block, midi);
        }
    });

    workers.start ([&]
    {
        for (int n = 0; editing.load() || n < 20; ++n)
        {
            const juce::ScopedLock sl (p.frame->getCallbackLock());
            p.frame->prepareToPlay (n % 2 == 0 ? 48000.0 : sinemeasurement::rate, blockSize);
        }
    });

    workers.finish ([&]
    {
        for (int i = 0; i < 150; ++i)
        {
            auto* band = scene.createBand (nullptr, BandTypeParameter::peak, 200.0 + 20.0 * i, 0.2);
            band->frequency.setValue (nullptr, {}, true, band->frequency.frequencyToValue (500.0 + i));
            band->moveToSpares (nullptr);

            if (i % 10 == 0)
                scene.dispatchPendingMessages();
        }

        editing = false;
    });

    EXPECT_EQ (scene.getBands().size(), 1);
}

//==============================================================================
// The audio thread reads every band parameter's connections, their sources and their
// buffers in each block. The message thread meanwhile loads presets from the preset bar
// (which replaces the curve sources and every connection), removes connections, wires new
// ones and mutes and unmutes sources (their mute/solo set re-wires the connections from
// the message loop). No change may write what a block reads, nor free what it holds.
TEST (EQConcurrency, ModulationWiringChangesWhileTheAudioThreadReadsTheConnections)
{
    ModulatedEQ p (blockSize);
    auto& scene = p.eq->getScene();
    auto& presets = p.product->getPresetList();
    auto* low = p.addBell (200.0, 3.0);
    auto* high = p.addBell (3000.0, -3.0);
    p.wire (low->gain, 0.3);
    p.wire (high->frequency, 0.2);
    const auto presetA = p.folders.root.getChildFile ("wired a.xml");
    ASSERT_NE (presets.save (presetA), nullptr);

    high->frequency.removeAllConnections (nullptr);
    p.wire (high->gain, 0.5);
    p.wire (low->width, 0.4);
    const auto presetB = p.folders.root.getChildFile ("wired b.xml");
    ASSERT_NE (presets.save (presetB), nullptr);

    std::atomic<bool> editing { true };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> allFinite { true };
    Workers workers;

    workers.start ([&]
    {
        auto input = noiseBlock();
        juce::MidiBuffer midi;

        while (editing.load() || blocks.load() < 50)
        {
            auto block = input;
            p.frame->processBlock (block, midi);

            if (! testsupport::allFinite (block))
                allFinite = false;

            ++blocks;
        }
    });

    workers.finish ([&]
    {
        for (int round = 0; round < 40; ++round)
        {
            UndoablePresetChange (&presets, round % 2 == 0 ? presetA : presetB).perform();
            ModulatedEQ::deliverMessages();

            for (auto* band : scene.getBands())
            {
                if (round % 3 == 0)
                    band->gain.removeAllConnections (nullptr);
                else
                    p.wire (band->frequency, 0.1);
            }

            auto& lfos = p.sources().getLFOs();

            for (int i = 0; i < lfos.getNumSources(); ++i)
                lfos.getSource (i)->setMuted (i % 2 == round % 2);

            ModulatedEQ::deliverMessages();
        }

        editing = false;
    });

    EXPECT_TRUE (allFinite.load());
    EXPECT_GE (blocks.load(), 50);
}

//==============================================================================
// The host prepares the processor on a thread of its own, at one rate and then another,
// while its audio thread automates a bound slot and plays, and the message thread
// restores whole states and loads presets (which read the rate the preparation sets).
// Nothing races (run it under ThreadSanitizer), no thread waits for another forever,
// and at the end every band runs at the rate of the last preparation.
TEST (EQConcurrency, APreparationOnAHostThreadWhileTheMessageThreadRestoresStatesAndLoadsPresets)
{
    ModulatedEQ p (blockSize);
    auto& scene = p.eq->getScene();
    auto& presets = p.product->getPresetList();
    auto& slots = p.sources().getHostSlots();

    const auto saveState = [&]
    {
        juce::MemoryBlock block;
        p.frame->getStateInformation (block);
        return block;
    };

    // Two states that differ in their bands, their bindings and their oversampling.
    auto* low = p.addBell (200.0, 3.0);
    p.addBell (3000.0, -3.0);
    ASSERT_NE (low->gain.connectSource (slots.getSlot (0), 0, nullptr), nullptr);
    p.wire (low->width, 0.3);
    const auto stateA = saveState();
    const auto presetA = p.folders.root.getChildFile ("prepared a.xml");
    ASSERT_NE (presets.save (presetA), nullptr);

    p.eq->getRealtimeOverSampler().getRatioParameter().setValue (nullptr, {}, true, 1.0); // x2
    low->gain.removeAllConnections (nullptr);

    for (int i = 0; i < 3; ++i)
        ASSERT_NE (p.addBell (500.0 * (i + 1), 2.0)->frequency.connectSource (slots.getSlot (i), 0, nullptr), nullptr);

    ModulatedEQ::deliverMessages();
    const auto stateB = saveState();
    const int bandsOfB = scene.getBands().size();
    const auto presetB = p.folders.root.getChildFile ("prepared b.xml");
    ASSERT_NE (presets.save (presetB), nullptr);

    const int slotIndex = p.hostIndexOfSlot (0);
    constexpr int preparations = 24;
    const double lastRate = (preparations - 1) % 2 == 0 ? 48000.0 : sinemeasurement::rate;
    std::atomic<bool> editing { true };
    std::atomic<bool> allFinite { true };
    Workers workers;

    workers.start ([&]
    {
        auto input = noiseBlock();
        juce::MidiBuffer midi;

        for (int n = 0; editing.load() || n < 100; ++n)
        {
            auto block = input;
            p.frame->getParameters()[slotIndex]->setValue ((float) ((n % 10) / 10.0));

            {
                // As hosts' wrappers do, the blocks and the preparation exclude each
                // other by the processor's callback lock.
                const juce::ScopedLock sl (p.frame->getCallbackLock());
                p.frame->processBlock (block, midi);
            }

            if (! testsupport::allFinite (block))
                allFinite = false;
        }
    });

    workers.start ([&]
    {
        for (int n = 0; n < preparations; ++n)
        {
            {
                const juce::ScopedLock sl (p.frame->getCallbackLock());
                p.frame->prepareToPlay (n % 2 == 0 ? 48000.0 : sinemeasurement::rate, blockSize);
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    workers.finish ([&]
    {
        for (int round = 0; round < 30; ++round)
        {
            const auto& state = round % 2 == 0 ? stateA : stateB;

            if (round % 3 == 2)
                UndoablePresetChange (&presets, round % 2 == 0 ? presetA : presetB).perform();
            else
                p.frame->setStateInformation (state.getData(), (int) state.getSize());

            ModulatedEQ::deliverMessages();
        }

        editing = false;
    });

    EXPECT_TRUE (allFinite.load());

    p.frame->setStateInformation (stateB.getData(), (int) stateB.getSize());
    ModulatedEQ::deliverMessages();
    EXPECT_EQ (p.eq->getSampleRate(), lastRate);
    ASSERT_EQ (scene.getBands().size(), bandsOfB);

    for (auto* band : scene.getBands())
        EXPECT_EQ (band->getBandSampleRate(), p.eq->getProcessingSampleRate()) << band->frequency.getFrequency() << " Hz";
}

//==============================================================================
// Linear-phase edits while a host plays: the kernels and engines an edit needs are built
// on the message thread without the lock the blocks wait for, and handed over. Eight
// linear-phase bells form one run; every kernel design and engine build is made to take
// far longer than any block (a test seam), so that a block that waited for one shows
// whatever the machine's load. The audio thread runs block after block, so that some
// block overlaps every moment of every edit, and keeps the longest one.
namespace
{
using Clock = std::chrono::steady_clock;

double msSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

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

    /** No measured block waited, and none took a fifth of a build's time on its own
        CPU (a block takes well under a millisecond of it). */
    void expectNoBlockHeldUp() const
    {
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

//==============================================================================
namespace
{
constexpr double toneHz = 1000.0;
constexpr float toneLevel = 0.1f;

/** The host's audio thread playing a steady 1 kHz tone block after block (one block per
    period when paced, as a device runs them) and measuring each block: its output level
    over the tone's, and how long processBlock took. */
struct TonePlayer
{
    /** asWrapper: as a host's plug-in wrapper runs a block, under the processor's
        callback lock, and silence while the processor has its processing suspended.
        hz: the tone's pitch. */
    TonePlayer (Workers& workers, MultiFxFrame& frame, bool paced, int maxBlocks = 4000, bool asWrapper = false, double hz = toneHz)
        : gains ((size_t) maxBlocks, 0.0f), blockMs ((size_t) maxBlocks, 0.0)
    {
        workers.start ([this, &frame, paced, asWrapper, hz]
        {
            juce::AudioBuffer<float> block (2, blockSize);
            juce::MidiBuffer midi;
            const double w = juce::MathConstants<double>::twoPi * hz / sinemeasurement::rate;
            const auto period = std::chrono::microseconds ((int) (1.0e6 * blockSize / sinemeasurement::rate));
            const float toneRms = toneLevel / std::sqrt (2.0f);

            for (int n = 0; playing.load() && n < (int) gains.size(); ++n)
            {
                const auto start = Clock::now();

                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < blockSize; ++i)
                        block.setSample (c, i, toneLevel * (float) std::sin (w * (double) (n * blockSize + i)));

                if (asWrapper)
                {
                    const juce::ScopedLock sl (frame.getCallbackLock());

                    if (frame.isSuspended())
                        block.clear();
                    else
                        frame.processBlock (block, midi);
                }
                else
                {
                    frame.processBlock (block, midi);
                }

                blockMs[(size_t) n] = msSince (start);
                gains[(size_t) n] = block.getRMSLevel (0, 0, blockSize) / toneRms;
                blocks = n + 1;

                if (paced)
                    std::this_thread::sleep_until (start + period);
            }

            playing = false;
        });
    }

    void waitForBlocks (int n) const
    {
        for (const int until = blocks.load() + n; blocks.load() < until && playing.load();)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    /** The smallest gain and the longest block among blocks from .. to - 1. */
    float lowestGain (int from, int to) const { return *std::min_element (gains.begin() + from, gains.begin() + to); }
    double longestMs (int from, int to) const { return *std::max_element (blockMs.begin() + from, blockMs.begin() + to); }

    std::vector<float> gains;
    std::vector<double> blockMs;
    std::atomic<bool> playing { true };
    std::atomic<int> blocks { 0 };
};

/** The blocks [from, to) the host played while change ran on this thread, from its 40th
    block on (past the first glides); the host stops playing after it. */
std::pair<int, int> whilePlaying (Workers& workers, TonePlayer& host, const std::function<void()>& change)
{
    int from = 0, to = 0;

    workers.finish ([&]
    {
        host.waitForBlocks (40);
        from = host.blocks.load();
        change();
        to = host.blocks.load();
        host.playing = false;
    });

    return { from, to };
}

/** A bell of +12 dB at the tone: the tone comes out four times as loud, the dry input
    as loud as it went in. */
constexpr double bellDb = 12.0;
constexpr float heardAtLeast = 2.0f; // +6 dB: between dry (1) and the bell's 9 .. 12 dB
} // namespace

// A view drags a bell's gain at 60 steps a second (one undo transaction per gesture, each
// step under the instance's model change, as the graph writes it) while the host plays
// paced blocks: every block comes out equalised, not one as the dry input.
TEST (EQConcurrency, ADraggedBandIsHeardInEveryBlock)
{
    ModulatedEQ p { blockSize };
    auto* band = p.addBell (toneHz, bellDb);
    auto& history = *p.frame->getHistory();
    ModulatedEQ::deliverMessages();
    Workers workers;
    TonePlayer host (workers, *p.frame, true);
    int from = 0, to = 0;

    workers.finish ([&]
    {
        host.waitForBlocks (40); // past the bell's first glide
        from = host.blocks.load();

        for (int gesture = 0; gesture < 6; ++gesture)
        {
            history.beginNewTransaction ("drag band");

            for (int step = 0; step < 10; ++step)
            {
                {
                    const EQScenes::LockedChange change (*p.eq);
                    band->gain.setValue (&history, {}, true, (bellDb - 0.3 * (step + gesture % 2)) / 15.0);
                }

                ModulatedEQ::deliverMessages();
                std::this_thread::sleep_for (std::chrono::milliseconds (16));
            }
        }

        to = host.blocks.load();
        host.playing = false;
    });

    ASSERT_GT (to - from, 100);
    EXPECT_GT (host.lowestGain (from, to), heardAtLeast);
    EXPECT_EQ (p.frame->getBlocksPassedUnprocessed(), 0);

    // The drag arrived: the last step's gain is what the blocks play now.
    ModulatedEQ::deliverMessages();
    EXPECT_NEAR (sinemeasurement::gainDbAt ([&] (const juce::AudioBuffer<float>& in) { return p.run (in); }, toneHz),
                 bellDb - 0.3 * 10, 0.1);
}

// The oversampling's filter type changes while the host plays paced blocks, with enough
// bands that preparing the scene again would outlast the gap between two blocks: the factor
// stays, so nothing the blocks work in is exchanged and no block passes as the dry input;
// the blocks take the new filters as the renderers hand them over.
//
// Each change moves the filters' delay (linear phase delays, the cascade hardly), and the
// block of the change crosses from the stream as late as before to the one as late as
// now. Two copies of a tone that far apart cancel each other in the middle of such a
// crossing at a high pitch; the tone here is low (one whole cycle in a block), so that
// a crossing hardly lowers it and a block falls near the dry level only when it leaves
// the bell out.
TEST (EQConcurrency, AnOversamplingFilterChangeThatKeepsTheFactorKeepsNoBlockOut)
{
    constexpr double lowToneHz = sinemeasurement::rate / blockSize;

    ModulatedEQ p { blockSize };
    auto& oversampler = p.eq->getRealtimeOverSampler();
    oversampler.getRatioParameter().setValue (nullptr, {}, true, 1.0);
    p.addBell (lowToneHz, bellDb);

    for (int i = 0; i < 300; ++i)
        p.eq->getScene().createBand (nullptr, BandTypeParameter::peak, 3000.0 + 40.0 * i, 0.0);

    ModulatedEQ::deliverMessages();
    Workers workers;
    TonePlayer host (workers, *p.frame, true, 4000, false, lowToneHz);

    const auto [from, to] = whilePlaying (workers, host, [&]
    {
        for (int change = 0; change < 20; ++change)
        {
            oversampler.getTypeParameter().setValue (nullptr, {}, true, (change + 1) % 2);
            ModulatedEQ::deliverMessages();
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    });

    ASSERT_EQ (oversampler.getRatio(), 2);
    ASSERT_GT (to, from);
    EXPECT_EQ (p.frame->getBlocksPassedUnprocessed(), 0);
    EXPECT_GT (host.lowestGain (from, to), heardAtLeast) << "a block played while the filter type changed left the bell out";
}

// While the host plays paced blocks, the message thread wires an LFO to the tone band's
// gain (as its menu does, in a named transaction), a second connection of the same LFO to
// another band, removes one of them, undoes and redoes, and loads a preset holding
// connections (which replaces the sources and every connection). No block is left alone
// (passed as the dry input) because the wiring is changing, and the wiring steps' blocks
// come out equalised.
TEST (EQConcurrency, WiringChangesAndRestoresPassNoBlockDry)
{
    ModulatedEQ p { blockSize };
    auto& scene = p.eq->getScene();
    auto& presets = p.product->getPresetList();
    auto& history = *p.frame->getHistory();
    auto& lfos = p.sources().getLFOs();
    p.addBell (toneHz, bellDb);
    p.addBell (200.0, 3.0);

    // The tone's bell, whichever object the last preset load made of it.
    auto bells = [&]
    {
        EQSceneBand* tone = nullptr;
        EQSceneBand* low = nullptr;

        for (auto* b : scene.getBands())
            (b->gain.getValue() > 0.5 ? tone : low) = b;

        return std::make_pair (tone, low);
    };

    p.wire (bells().first->gain, 0.05);
    p.wire (bells().second->frequency, 0.2);
    const auto wiredPreset = p.folders.root.getChildFile ("wired.xml");
    ASSERT_NE (presets.save (wiredPreset), nullptr);
    ModulatedEQ::deliverMessages();

    const int passedBefore = p.frame->getBlocksPassedUnprocessed();
    Workers workers;
    TonePlayer host (workers, *p.frame, true);
    int from = 0, to = 0;

    workers.finish ([&]
    {
        host.waitForBlocks (40);
        from = host.blocks.load();

        auto step = [&] (const std::function<void()>& change)
        {
            {
                const EQScenes::LockedChange locked (*p.eq);
                change();
            }

            ModulatedEQ::deliverMessages();
            std::this_thread::sleep_for (std::chrono::milliseconds (3));
        };

        for (int round = 0; round < 20; ++round)
        {
            const auto found = bells();
            auto* tone = found.first;
            auto* low = found.second;
            ASSERT_NE (tone, nullptr);
            ASSERT_NE (low, nullptr);
            ModulationConnection* onGain = nullptr;
            ModulationConnection* onLow = nullptr;
            auto* lfo = new LFO();
            const int wiringFrom = host.blocks.load();

            step ([&]
            {
                history.beginNewTransaction ("add modulation");
                lfo->moveTo (&lfos, -1, &history);
                onGain = tone->gain.connectSource (lfo, 0, &history);
            });
            ASSERT_NE (onGain, nullptr);
            step ([&] { onGain->getDepth().setValue (&history, {}, true, 0.05); });
            step ([&]
            {
                history.beginNewTransaction ("add modulation");
                onLow = low->gain.connectSource (lfo, 0, &history);
            });
            ASSERT_NE (onLow, nullptr);
            step ([&]
            {
                history.beginNewTransaction ("remove modulation");
                onLow->moveToTrash (&history);
            });
            step ([&] { history.undo(); });
            step ([&] { history.undo(); });
            step ([&] { history.redo(); });
            step ([&]
            {
                history.beginNewTransaction ("remove modulation");
                onGain->moveToTrash (&history);
            });

            // The wiring steps' blocks are heard equalised (a preset load also makes new
            // bands, which glide in: the counter of blocks left alone covers it).
            const int wiringTo = host.blocks.load();

            if (wiringTo > wiringFrom)
            {
                EXPECT_GT (host.lowestGain (wiringFrom, wiringTo), heardAtLeast) << "a block passed the dry input";
            }

            UndoablePresetChange (&presets, wiredPreset).perform();
            ModulatedEQ::deliverMessages();
        }

        to = host.blocks.load();
        host.playing = false;
    });

    ASSERT_GT (to - from, 40);
    EXPECT_EQ (p.frame->getBlocksPassedUnprocessed(), passedBefore);
}

// The message thread edits bands of every kind while the host's blocks run: a bell's
// gain, frequency and width, a band whose type steps through the biquads and the
// Butterworth passes (each of which replaces the band's pass design), and a dynamic
// band whose detector band follows it. The blocks read what the edits publish, never
// the values or the pass design being written (ThreadSanitizer), and every block
// comes out finite and heard.
TEST (EQConcurrency, BandEditsOfEveryKindWhileTheBlocksRun)
{
    ModulatedEQ p { blockSize };
    auto* bell = p.addBell (toneHz, bellDb);
    auto* stepped = p.addBell (100.0, 0.0);
    auto* dynamic = p.addBell (3000.0, 6.0);
    dynamic->ratio.setValue (nullptr, {}, true, 0.5);
    ModulatedEQ::deliverMessages();
    Workers workers;
    TonePlayer host (workers, *p.frame, false);
    int to = 0;

    workers.finish ([&]
    {
        host.waitForBlocks (20);

        for (int round = 0; round < 88 && host.playing.load(); ++round)
        {
            {
                const EQScenes::LockedChange change (*p.eq);
                bell->gain.setValue (nullptr, {}, true, (bellDb - 3.0 * (round % 3)) / 15.0);
                bell->frequency.setValue (nullptr, {}, true, bell->frequency.frequencyToValue (toneHz * (1.0 + 0.01 * (round % 5))));
                bell->width.setValue (nullptr, {}, true, 0.3 + 0.1 * (round % 4));
                stepped->setType (round % 11, nullptr);
                stepped->frequency.setValue (nullptr, {}, true, stepped->frequency.frequencyToValue (round % 2 == 0 ? 60.0 : 120.0));
                dynamic->gain.setValue (nullptr, {}, true, (round % 2 == 0 ? 6.0 : -6.0) / 15.0);
                dynamic->frequency.setValue (nullptr, {}, true, dynamic->frequency.frequencyToValue (2500.0 + 100.0 * (round % 7)));
            }

            ModulatedEQ::deliverMessages();
            host.waitForBlocks (1);
        }

        host.waitForBlocks (4);
        to = host.blocks.load();
        host.playing = false;
    });

    ASSERT_GT (to, 100);

    for (int n = 0; n < to; ++n)
        ASSERT_TRUE (std::isfinite (host.gains[(size_t) n])) << "block " << n;

    // Whatever the stepped band is (its steepest, a 12 dB/octave low pass at 60 Hz, takes
    // the tone down by about 49 dB), the bell's +6 dB or more keep it above -60 dB.
    EXPECT_GT (host.lowestGain (20, to), 0.001f);
    EXPECT_EQ (p.frame->getBlocksPassedUnprocessed(), 0);
}

// The thread that changes the model holds each lock a change takes, for longer than many
// blocks: the host's blocks neither wait for it nor pass the dry input meanwhile.
TEST (EQConcurrency, BlocksRunOnWhileTheModelHoldsItsLocks)
{
    struct Case
    {
        const char* name;
        std::function<std::function<void()> (EQScenes&)> hold; // takes the lock, returns its release
        double dry = 0.0;                                       // the equaliser's dry signal mixed in
    };

    const auto holdSceneLock = [] (EQScenes& eq)
    {
        eq.getScene().getLock().enter();
        return std::function<void()> ([&eq] { eq.getScene().getLock().exit(); });
    };

    const Case cases[] = {
        { "element lock", [] (EQScenes& eq) { eq.getLock().enter(); return std::function<void()> ([&eq] { eq.getLock().exit(); }); } },
        { "scene lock", holdSceneLock },
        { "scene lock, with the dry signal mixed in", holdSceneLock, 0.5 },
        { "model change", [] (EQScenes& eq) { eq.beginLockedChange(); return std::function<void()> ([&eq] { eq.endLockedChange(); }); } },
    };

    constexpr int heldBlocks = 30;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ModulatedEQ p { blockSize };
        p.addBell (toneHz, bellDb);
        p.eq->getDry().setValue (nullptr, {}, true, c.dry);
        ModulatedEQ::deliverMessages();
        Workers workers;
        // Paced, and playing until told: the blocks go on however late this thread looks.
        TonePlayer host (workers, *p.frame, true);
        int from = 0, to = 0;
        bool ranWhileHeld = false;

        workers.finish ([&]
        {
            host.waitForBlocks (40);
            const auto release = c.hold (*p.eq);
            from = host.blocks.load();
            // Generous for a loaded machine: blocks that wait for the lock never get there.
            const auto until = Clock::now() + std::chrono::seconds (10);

            while (host.blocks.load() < from + heldBlocks && host.playing.load() && Clock::now() < until)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));

            to = host.blocks.load();
            ranWhileHeld = to >= from + heldBlocks;
            release();
            host.playing = false;
        });

        EXPECT_TRUE (ranWhileHeld) << "blocks waited for the lock";

        if (to > from)
        {
            EXPECT_GT (host.lowestGain (from, to), heardAtLeast) << "a block passed the dry input";
        }
    }
}

// The scene's input saturation shapes a tone while another thread changes its
// oversampling: it holds the oversampler's lock as a change does, for longer than many
// blocks, or it steps the oversampling ratio (new filters, a new processing rate for
// the shaping). The blocks take no lock of the saturation: every block is shaped
// (the saturation adds its harmonics to the tone), none passes it by.
TEST (EQConcurrency, ASaturationShapesEveryBlockWhileItsOversamplingChanges)
{
    struct Case
    {
        const char* name;
        // Runs while the blocks are measured; waitForBlocks (n) lets n blocks run.
        std::function<void (Saturation&, const std::function<void (int)>&)> change;
    };

    const Case cases[] = {
        { "its oversampler's lock held", [] (Saturation& s, const std::function<void (int)>& waitForBlocks)
          {
              const juce::ScopedLock held (s.getRealtimeOverSampler().getLock());
              waitForBlocks (30);
          } },
        { "its ratio stepped", [] (Saturation& s, const std::function<void (int)>& waitForBlocks)
          {
              for (int step = 1; step <= 15; ++step)
              {
                  s.getRealtimeOverSampler().getRatioParameter().setValue (nullptr, {}, true, (double) (step % 3));
                  ModulatedEQ::deliverMessages();
                  waitForBlocks (2);
              }
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ModulatedEQ p { blockSize };
        auto& saturation = p.eq->getScene().getInputSaturation();
        saturation.getTypeParameter().setValue (nullptr, {}, true, (double) Saturation::agressive);
        saturation.getMix().setValue (nullptr, {}, true, 1.0);
        ModulatedEQ::deliverMessages();

        std::atomic<bool> playing { true };
        std::atomic<int> blocks { 0 }, unshaped { 0 }, notFinite { 0 };
        std::atomic<bool> measuring { false };
        Workers workers;

        workers.start ([&]
        {
            const double w = juce::MathConstants<double>::twoPi * toneHz / sinemeasurement::rate;
            juce::AudioBuffer<float> in (2, blockSize), block (2, blockSize);
            juce::MidiBuffer midi;

            for (int n = 0; playing.load() || n < 20; ++n)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        in.setSample (ch, i, 0.5f * (float) std::sin (w * (double) (n * blockSize + i)));

                block.makeCopyOf (in, true);
                const bool measured = measuring.load();
                p.frame->processBlock (block, midi);
                float largest = 0.0f;

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                    {
                        const float out = block.getSample (ch, i);

                        if (! std::isfinite (out))
                            ++notFinite;

                        largest = std::max (largest, std::abs (out - in.getSample (ch, i)));
                    }

                // Its squared term at this level is some hundredths of full scale.
                if (measured && largest < 1.0e-3f)
                    ++unshaped;

                ++blocks;
            }
        });

        const std::function<void (int)> waitForBlocks = [&blocks] (int n)
        {
            for (const int until = blocks.load() + n; blocks.load() < until;)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        };

        int measuredBlocks = 0;

        workers.finish ([&]
        {
            waitForBlocks (20);
            const int from = blocks.load();
            measuring = true;
            c.change (saturation, waitForBlocks);
            waitForBlocks (2);
            measuring = false;
            measuredBlocks = blocks.load() - from;
            playing = false;
        });

        EXPECT_GE (measuredBlocks, 30);
        EXPECT_EQ (unshaped.load(), 0) << "blocks passed the saturation by";
        EXPECT_EQ (notFinite.load(), 0);
    }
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

//==============================================================================
namespace
{
/** The level ratio, in dB, between a block's gain and a state's steady gain. */
double dbFrom (float gain, float steady) { return 20.0 * std::log10 (juce::jmax (1.0e-6f, gain) / steady); }
} // namespace

// A host restores states on a thread of its own, alternating between a state whose bell
// lifts the tone by 12 dB and one whose bell cuts it by 12 dB, while its wrapper runs
// paced blocks (under the callback lock, silence while processing is suspended). Every
// block comes out as one of the two states filters the tone, or, in the blocks of the
// crossfade after a restore, between them: none silent, none dry outside a crossfade.
// After each restore the restored state is heard.
TEST (EQConcurrency, AHostRestoreSwitchesBetweenStatesWithNoSilentOrDryBlock)
{
    // The cut state differs in the band's gain alone, or in the scene's scale too (the
    // band's gain is a share of it): the band of the state before at the new scale would
    // be a block at twice the lift.
    for (const double cutScale : { 15.0, 30.0 })
    {
        SCOPED_TRACE ("the cut state's scale " + juce::String (cutScale));
        ModulatedEQ p { blockSize };
        auto* bell = p.addBell (toneHz, bellDb);
        ModulatedEQ::deliverMessages();

        auto save = [&]
        {
            juce::MemoryBlock state;
            p.frame->getStateInformation (state);
            return state;
        };

        const auto lifted = save();
        bell->gain.setValue (nullptr, {}, true, -bellDb / cutScale);
        p.eq->getScene().getScaleParameter().setValue (nullptr, {}, true, cutScale);
        ModulatedEQ::deliverMessages();
        const auto cut = save();
        p.frame->setStateInformation (lifted.getData(), (int) lifted.getSize());
        ModulatedEQ::deliverMessages();

        Workers workers;
        TonePlayer host (workers, *p.frame, true, 4000, true);
        constexpr int restores = 8;
        int restoredAt[restores + 1] = {}, startedAt[restores] = {};
        int to = 0;

        workers.finish ([&]
        {
            host.waitForBlocks (40);
            restoredAt[0] = host.blocks.load();

            for (int r = 0; r < restores; ++r)
            {
                const auto& state = r % 2 == 0 ? cut : lifted;
                // The host's thread takes the message manager's lock for the restore: this
                // thread, the message thread, goes on delivering messages meanwhile.
                std::atomic<bool> restored { false };
                startedAt[r] = host.blocks.load();
                std::thread hostThread ([&]
                {
                    p.frame->setStateInformation (state.getData(), (int) state.getSize());
                    restored = true;
                });

                while (! restored.load())
                    juce::dispatchNextMessageOnSystemQueue (true);

                hostThread.join();
                restoredAt[r + 1] = host.blocks.load();
                host.waitForBlocks (12);
            }

            to = host.blocks.load();
            host.playing = false;
        });

        // Twelve blocks after each restore at least (a restore may take no block at all).
        ASSERT_GE (to - restoredAt[0], 12 * restores);

        // The two states' steady levels: the lifted one on the block before the first restore,
        // the cut one eight blocks after the first restore returned (the second starts twelve
        // blocks after it; the blocks run on through a restore, so the block before the second
        // restore returns may already play the lifted state again).
        const float liftedGain = host.gains[(size_t) restoredAt[0] - 1];
        const float cutGain = host.gains[(size_t) restoredAt[1] + 8];
        EXPECT_NEAR (dbFrom (liftedGain, 1.0f), bellDb, 1.0);
        EXPECT_NEAR (dbFrom (cutGain, 1.0f), -bellDb, 1.0);

        // The sound crosses over from the block that takes the restored state, for the
        // stages' crossfade (256 frames): those blocks lie between the two levels.
        const auto crossing = [&] (int n)
        {
            for (int r = 0; r < restores; ++r)
                if (n >= startedAt[r] && n <= restoredAt[r + 1] + 256 / blockSize + 1)
                    return true;

            return false;
        };

        for (int n = restoredAt[0]; n < to; ++n)
        {
            const float g = host.gains[(size_t) n];
            const bool asLifted = std::abs (dbFrom (g, liftedGain)) < 2.0;
            const bool asCut = std::abs (dbFrom (g, cutGain)) < 2.0;
            const bool between = dbFrom (g, cutGain) > -2.0 && dbFrom (g, liftedGain) < 2.0;
            EXPECT_TRUE (asLifted || asCut || (crossing (n) && between))
                << "block " << n << " at " << dbFrom (g, 1.0f) << " dB from the dry tone";
        }

        // After each restore the state restored is what the blocks play.
        for (int r = 0; r < restores; ++r)
        {
            const int settled = juce::jmin (to, restoredAt[r + 1] + 4) - 1;
            EXPECT_NEAR (dbFrom (host.gains[(size_t) settled], 1.0f), r % 2 == 0 ? -bellDb : bellDb, 1.0) << "restore " << r;
        }

        EXPECT_EQ (p.frame->getBlocksPassedUnprocessed(), 0);
    }
}

// "dry through" mixes the input, delayed by the latency, into the equalised signal. The
// DFT size of a linear-phase band steps up while the host runs blocks back to back, each
// step lengthening the latency beyond the dry delay line the blocks hold: a longer line
// is built beside them and handed over, and no block is left alone meanwhile.
TEST (EQConcurrency, ADryDelayGrowingForALongerLatencyKeepsNoBlockOut)
{
    ModulatedEQ p { blockSize };
    auto* bell = p.addBell (toneHz, bellDb);
    p.eq->getDry().setValue (nullptr, {}, true, 0.5);
    p.eq->getTransformer().getOrderParameter().setValue (nullptr, {}, true, 10.0);
    bell->linearPhase.setValue (nullptr, {}, true, 1.0);
    ModulatedEQ::deliverMessages();
    const int latencyBefore = p.eq->getLatency();
    const int passedBefore = p.frame->getBlocksPassedUnprocessed();
    ASSERT_GT (latencyBefore, 0);

    Workers workers;
    TonePlayer host (workers, *p.frame, false, 200000);

    workers.finish ([&]
    {
        host.waitForBlocks (20);

        for (const double order : { 12.0, 14.0, 16.0 })
        {
            p.eq->getTransformer().getOrderParameter().setValue (nullptr, {}, true, order);
            ModulatedEQ::deliverMessages();
            host.waitForBlocks (8);
        }

        host.playing = false;
    });

    EXPECT_GE (p.eq->getLatency(), 32 * latencyBefore);
    EXPECT_EQ (p.frame->getBlocksPassedUnprocessed(), passedBefore);
}

//==============================================================================
// The message thread adds LFOs, envelopes and followers, wires them to a band and removes
// them again, with an undo history (the removed ones go to the trash, an undo brings one
// back, and clearing the history deletes the trash) and without one (a removed source is
// deleted at once), while the host's audio thread renders the sources block after block,
// notes starting and releasing the envelopes. A removal returns only once no block can
// reach the source (run it under ThreadSanitizer and AddressSanitizer: no block reads a
// deleted source), the audio thread takes no lock, not even by trying one, so no block
// skips its sources for an edit, and the blocks go on while the lists change.
TEST (EQConcurrency, ModulationSourcesComeAndGoWhileTheBlocksRenderThem)
{
    ModulatedEQ p (blockSize);
    auto& history = *p.frame->getHistory();
    auto& sources = p.sources();
    auto* band = p.addBell (1000.0, 6.0);
    p.wire (band->gain, 0.3); // one LFO stays throughout
    ModulatedEQ::deliverMessages();

    std::atomic<bool> editing { true };
    std::atomic<int> blocks { 0 }, locks { -1 }, tries { -1 };
    std::atomic<bool> allFinite { true };
    Workers workers;

    workers.start ([&]
    {
        auto input = noiseBlock();
        juce::MidiBuffer on, off;
        on.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 17);
        off.addEvent (juce::MidiMessage::noteOff (1, 60), 33);
        const testsupport::LockCounter counter;

        while (editing.load() || blocks.load() < 50)
        {
            auto block = input;
            const int n = blocks.load();
            juce::MidiBuffer midi (n % 8 == 0 ? on : (n % 8 == 4 ? off : juce::MidiBuffer()));
            p.frame->processBlock (block, midi);

            if (! testsupport::allFinite (block))
                allFinite = false;

            ++blocks;
        }

        locks = counter.count();
        tries = counter.tries();
    });

    int from = 0, to = 0;

    workers.finish ([&]
    {
        while (blocks.load() < 20)
            std::this_thread::yield();

        from = blocks.load();

        for (int round = 0; round < 60; ++round)
        {
            auto* h = round % 2 == 0 ? &history : nullptr;

            if (h != nullptr)
                history.beginNewTransaction ("add sources");

            auto* envelope = new FlexibleEnvelope();
            envelope->drawStartingShape();
            ModulationSource* added[] = { new LFO(), envelope, new EnvelopeFollowerModulationSource() };
            OwnedModulationSourceList* lists[] = { &sources.getLFOs(), &sources.getEnvelopes(), &sources.getFollowers() };

            for (int k = 0; k < 3; ++k)
            {
                added[k]->moveTo (lists[k], -1, h);

                if (auto* c = band->gain.connectSource (added[k], 0, h))
                    c->getDepth().setValue (h, {}, false, 0.2);
            }

            ModulatedEQ::deliverMessages();

            // A few blocks render them.
            for (const int until = blocks.load() + 3; blocks.load() < until;)
                std::this_thread::yield();

            for (auto* source : added)
            {
                if (h != nullptr)
                {
                    source->removeWithConnections (h);
                }
                else
                {
                    source->moveTo (nullptr);
                    delete source;
                }
            }

            if (h != nullptr && round % 4 == 0)
            {
                history.undo(); // the three sources come back from the trash ...
                ModulatedEQ::deliverMessages();
                history.redo(); // ... and go again
            }

            if (h != nullptr && round % 6 == 4)
                history.clearHistory(); // the trash is deleted

            ModulatedEQ::deliverMessages();
        }

        to = blocks.load();
        editing = false;
    });

    EXPECT_TRUE (allFinite.load());
    EXPECT_GT (to - from, 60);
    EXPECT_EQ (sources.getLFOs().size(), 1);
    EXPECT_EQ (sources.getEnvelopes().size(), 0);
    EXPECT_EQ (sources.getFollowers().size(), 0);

    if (testsupport::LockCounter::counts())
    {
        EXPECT_EQ (tries.load(), 0);
        EXPECT_EQ (locks.load(), 0);
    }
}

} // namespace eq_scenes_threads_test
