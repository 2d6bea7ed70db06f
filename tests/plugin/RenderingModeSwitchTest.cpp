// A host tells the rendering mode (offline or real time) from the thread that runs its
// blocks, before each block, the first one included: some wrappers tell it nowhere else.
// Where the offline oversampling is set apart from the real-time one, a switch prepares
// the element at another processing rate, far longer than a block: the blocks never do
// it, another thread switches, whether the message thread runs its loop or waits for the
// host's thread. A block told "offline" waits for that switch (a render may wait, and
// runs the offline oversampling from its first block on); a real-time block never waits.

#include "../eq/SineMeasurement.h"
#include "HostedEqualiser.h"
#include "core/BackgroundBuilder.h"
#include "dsp/OversamplingRenderer.h"
#include "support/AllFinite.h"
#include "support/AllocationCounter.h"
#include "support/LockCounter.h"
#include "support/MessageLoopStep.h"
#include "support/PreparesOnTheBlocksThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <thread>
#include <vector>

namespace rendering_mode_switch_test
{
namespace
{
constexpr double hostRate = 96000.0; // another rate than the instance was made for
constexpr int hostBlock = HostedEqualiser::blockSize;

/** A sine whose period divides the block: bin 12 of a block (2250 Hz at 96 kHz). */
constexpr double probeHz = 12.0 * hostRate / hostBlock;
constexpr double bellDb = 12.0;

void fillProbe (juce::AudioBuffer<float>& b)
{
    for (int i = 0; i < hostBlock; ++i)
        for (int c = 0; c < 2; ++c)
            b.setSample (c, i, (float) (0.25 * std::sin (2.0 * juce::MathConstants<double>::pi * probeHz * i / hostRate)));
}

/** The level of the probe's bin in a block, in dB against the probe itself. */
double probeGainDb (const juce::AudioBuffer<float>& out)
{
    return 20.0 * std::log10 (juce::jmax (1.0e-12, sinemeasurement::amplitudeOver (out, probeHz, hostRate) / 0.25));
}

using testsupport::PreparesOnTheBlocksThread;

/** What makes the element run the offline oversampler. */
enum class Trigger
{
    toldAtTheFirstBlock,     // the host's first block at the new rate tells "offline"
    toldAtALaterBlock,       // real-time blocks first, then "offline"
    syncSwitchedOffOffline,  // offline told while "sync" is on; then a restore on the
                             // host's thread switches "sync" off between two blocks
};

enum class MessageThread
{
    runsItsLoop,
    waitsForTheHostThread, // or runs no loop: nothing posted to it is delivered
};

struct Case
{
    Trigger trigger;
    MessageThread messageThread;
    const char* name;

    /** The first block told "offline" with the offline oversampling set apart. */
    int firstOfflineBlock() const { return trigger == Trigger::toldAtTheFirstBlock ? 0 : 4; }
};

/** What the host's thread saw. */
struct Run
{
    std::vector<double> gainsDb;
    int blocksBeforeTheSwitch = -1; // blocks until the element ran the offline oversampler
    std::vector<int> factors;       // the oversampling factor each block ran
    bool switched = false, finite = true;
    int locks = 0, tries = 0, allocations = 0;
};

Run playOnTheHostsThread (HostedEqualiser& h, const Case& c, PreparesOnTheBlocksThread& prepares)
{
    Run run;
    auto& offline = h.eq->getOfflineOverSampler();
    const auto switched = [&] { return &h.eq->getActiveOverSampler() == &offline; };

    // The host prepares at the new rate on its own thread, in real time (the offline
    // oversampler is set up for the rate too, but runs nothing yet).
    h.frame->releaseResources();
    h.frame->setNonRealtime (false);
    h.frame->prepareToPlay (hostRate, hostBlock);

    if (c.trigger == Trigger::syncSwitchedOffOffline)
        offline.getSyncParameter().setValue (nullptr, {}, true, 1.0);

    prepares.all = 0;
    prepares.blocksThread = std::this_thread::get_id();
    juce::AudioBuffer<float> block (2, hostBlock);
    // Blocks until the switch, however many: unpaced, a quiet machine runs some 4500
    // before the builder's next look (at most 100 ms away while blocks run).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);

    for (int i = 0; std::chrono::steady_clock::now() < deadline; ++i)
    {
        const bool offlineTold = c.trigger != Trigger::toldAtALaterBlock || i >= 4;

        // A restore between two blocks of the offline render (on the host's thread, not
        // in a block): "sync" off, the offline oversampler's settings take over.
        if (c.trigger == Trigger::syncSwitchedOffOffline && i == 4)
        {
            prepares.blocksThread = std::thread::id();
            offline.getSyncParameter().setValue (nullptr, {}, true, 0.0);
            prepares.blocksThread = std::this_thread::get_id();
        }

        fillProbe (block);

        // The host's MIDI buffer, made outside the block as a host makes it (the first
        // one a process makes registers the framework's leak counter for its exit).
        juce::MidiBuffer midi;

        {
            const testsupport::AllocationCounter allocations;
            const testsupport::LockCounter locks;
            h.frame->setNonRealtime (offlineTold);
            h.frame->processBlock (block, midi);
            run.locks += locks.count();
            run.tries += locks.tries();
            run.allocations += allocations.count();
        }

        run.factors.push_back (h.eq->getProcessingFactor());
        run.finite = run.finite && testsupport::allFinite (block);
        run.gainsDb.push_back (probeGainDb (block));

        if (switched())
        {
            if (run.blocksBeforeTheSwitch < 0)
                run.blocksBeforeTheSwitch = i + 1;

            // A few blocks at the new processing rate, then done.
            if (i >= run.blocksBeforeTheSwitch + 8)
                break;
        }
    }

    prepares.blocksThread = std::thread::id();
    run.switched = switched();
    return run;
}

void expectSwitchedOffTheBlocks (const Case& c)
{
    SCOPED_TRACE (c.name);
    HostedEqualiser h;
    h.addBell (probeHz, bellDb);

    // The offline oversampling set apart: four times the rate (a prepare of the scene
    // at 384 kHz), polyphase, so that the switch changes no latency.
    auto& offline = h.eq->getOfflineOverSampler();
    offline.getTypeParameter().setValue (nullptr, {}, true, 0);
    offline.getRatioParameter().setValue (nullptr, {}, true, 2);
    offline.getSyncParameter().setValue (nullptr, {}, true, 0.0);
    HostedEqualiser::pumpMessages (10);

    PreparesOnTheBlocksThread prepares;
    h.eq->attachToOverSamplers (&prepares);

    Run run;
    std::promise<void> finished;
    auto finishedFuture = finished.get_future();
    std::thread host ([&] { run = playOnTheHostsThread (h, c, prepares); finished.set_value(); });

    bool inTime = true;

    if (c.messageThread == MessageThread::runsItsLoop)
    {
        while (finishedFuture.wait_for (std::chrono::milliseconds (0)) != std::future_status::ready)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    else
    {
        inTime = finishedFuture.wait_for (std::chrono::seconds (30)) == std::future_status::ready;
    }

    host.join();
    h.eq->getRealtimeOverSampler().removeListener (&prepares);
    offline.removeListener (&prepares);
    HostedEqualiser::pumpMessages (10);

    EXPECT_TRUE (inTime);
    EXPECT_TRUE (run.switched) << "the element never ran the offline oversampling";
    EXPECT_EQ (run.blocksBeforeTheSwitch, c.firstOfflineBlock() + 1);

    // Real-time blocks at the real-time factor, every block told "offline" at the offline
    // one, from the first on.
    for (size_t i = 0; i < run.factors.size(); ++i)
    {
        const bool realTime = (int) i < c.firstOfflineBlock();

        if (run.factors[i] != (realTime ? 1 : 4))
        {
            ADD_FAILURE() << "block " << i << (realTime ? " (real time) ran the offline oversampling"
                                                        : " of the render ran the real-time oversampling: the render depends on when another thread switched");
            break;
        }
    }
    EXPECT_EQ (h.eq->getActiveOverSampler().getRatio(), 4);
    EXPECT_GT (prepares.all.load(), 0) << "the switch announces the new processing rate";
    EXPECT_EQ (prepares.inBlocks.load(), 0) << "the host's audio thread prepared the switch";
    EXPECT_TRUE (run.finite);
    EXPECT_EQ (h.frame->getBlocksPassedUnprocessed(), 0);

    if (testsupport::LockCounter::counts())
    {
        EXPECT_EQ (run.locks, 0);
        EXPECT_EQ (run.tries, 0);
    }

    EXPECT_EQ (run.allocations, 0);

    // Every block processed, before the switch and after: the bell is heard in each (a
    // dry block would measure 0 dB, a silent one nothing). The first one starts from
    // rest, and the one after the switch starts the new oversampling filters from rest.
    for (size_t i = 1; i < run.gainsDb.size(); ++i)
        EXPECT_NEAR (run.gainsDb[i], bellDb, 3.0) << "block " << i;

    if (! run.gainsDb.empty())
    {
        EXPECT_GT (run.gainsDb.front(), 6.0);
    }

    // The host is told the latency the blocks run.
    EXPECT_EQ (h.frame->getLatencySamples(), h.frame->getLatency());
}
} // namespace

TEST (RenderingModeSwitch, AModeToldOnTheBlocksThreadIsSwitchedElsewhereWhileEveryBlockIsProcessed)
{
    const Case cases[] = {
        { Trigger::toldAtTheFirstBlock, MessageThread::runsItsLoop, "told at the first block, message loop running" },
        { Trigger::toldAtTheFirstBlock, MessageThread::waitsForTheHostThread, "told at the first block, no message loop" },
        { Trigger::toldAtALaterBlock, MessageThread::runsItsLoop, "told at a later block, message loop running" },
        { Trigger::toldAtALaterBlock, MessageThread::waitsForTheHostThread, "told at a later block, no message loop" },
        { Trigger::syncSwitchedOffOffline, MessageThread::runsItsLoop, "\"sync\" switched off offline, message loop running" },
        { Trigger::syncSwitchedOffOffline, MessageThread::waitsForTheHostThread, "\"sync\" switched off offline, no message loop" },
    };

    for (const auto& c : cases)
        expectSwitchedOffTheBlocks (c);
}

// A mode told and taken back in the next block, before the builder's thread has looked:
// what runs in the end is the mode told last (a switch queued for the first used to be
// made after the second had been answered as "unchanged").
TEST (RenderingModeSwitch, AModeTakenBackBeforeItIsSwitchedLeavesTheModeToldLast)
{
    HostedEqualiser h;
    h.addBell (probeHz, bellDb);
    auto& offline = h.eq->getOfflineOverSampler();
    offline.getRatioParameter().setValue (nullptr, {}, true, 2);
    offline.getSyncParameter().setValue (nullptr, {}, true, 0.0);
    HostedEqualiser::pumpMessages (10);

    const std::vector<bool> toldBeforeEachBlock { false, false, true, false, false, false };
    std::thread host ([&]
    {
        juce::AudioBuffer<float> block (2, hostBlock);

        for (const bool told : toldBeforeEachBlock)
        {
            fillProbe (block);
            h.frame->setNonRealtime (told);
            juce::MidiBuffer midi;
            h.frame->processBlock (block, midi);
        }
    });

    host.join();

    // Looks of the builder, and the message loop, take what the blocks left.
    for (int i = 0; i < 3; ++i)
    {
        BackgroundBuilder::waitForAskedBuilds();
        HostedEqualiser::pumpMessages (120);
    }

    EXPECT_EQ (&h.eq->getActiveOverSampler(), &h.eq->getRealtimeOverSampler());
    EXPECT_FALSE (h.eq->rendersOffline());
    EXPECT_EQ (h.eq->getActiveOverSampler().getRatio(), 1);
}
} // namespace rendering_mode_switch_test
