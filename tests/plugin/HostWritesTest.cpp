// Host writes reach the signal in the block they arrive with, on the host's own threads,
// offline and in real time, whether or not the message thread runs; the model follows on
// the message thread. The writes that need a linear-phase build are in
// HostWritesLinearPhaseTest.cpp.

#include "HostWritesTestSupport.h"
#include "params/HostConnectionLock.h"
#include "params/ParameterWriteFollower.h"
#include "../support/MessageLoopStep.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <limits>
#include <thread>
#include <vector>

namespace host_writes_test
{

using namespace host_writes_support;

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
int indexNamed (HostedEqualiser& h, const juce::String& name)
{
    for (int i = 0; i < h.frame->getHostParameters().size(); ++i)
        if (h.frame->getParameterName (i) == name)
            return i;

    return -1;
}

/** Whether a thread of this process goes by name (its name as the system keeps it). */
bool processHasThreadNamed (const juce::String& name)
{
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        if (task.getChildFile ("comm").loadFileAsString().trim() == name)
            return true;

    return false;
}

} // namespace

// A bell at the probe's frequency, stepped by the host between 0 and +9 dB every
// `hold` blocks, rendered offline on a host thread while the message thread never runs.
// Each step starts moving the level in the block it is written in (the minimum-phase
// section glides from there) and is reached by the end of the step; a linear-phase
// band's kernel follows in the same way, behind its latency. "global enabled" switches
// the bell's boost off and on.
TEST (HostWrites, AnOfflineRenderHearsEveryWriteWithoutTheMessageThread)
{
    struct Case
    {
        const char* name;
        bool linearPhase;
        bool power; // the host writes "global enabled" instead of the slot
        int hold;   // blocks per step
    };

    for (const auto& c : { Case { "bell gain through a slot", false, false, 8 },
                           Case { "linear-phase bell gain through a slot", true, false, 40 },
                           Case { "global enabled", false, true, 8 } })
    {
        SCOPED_TRACE (c.name);
        HostedEqualiser h;
        auto* band = h.addBell (probeHz, c.power ? 9.0 : 0.0);

        if (c.linearPhase)
            band->linearPhase.setValue (nullptr, {}, true, 1.0);

        h.bind (0, band->gain);
        h.frame->setNonRealtime (true);
        HostedEqualiser::pumpMessages();

        const int index = c.power ? indexNamed (h, "global enabled") : h.indexOfSlot (0);
        ASSERT_GE (index, 0);

        // Low, high, low, high: the power off and on, or the bell at 0 and +9 dB.
        const int steps = 4;
        const int numBlocks = steps * c.hold;
        std::vector<std::vector<std::pair<int, float>>> writes ((size_t) numBlocks);

        for (int s = 0; s < steps; ++s)
            writes[(size_t) (s * c.hold)].push_back ({ index, s % 2 == 0 ? (c.power ? 0.0f : gainPosition (0.0)) : (c.power ? 1.0f : gainPosition (9.0)) });

        Render r;
        onHostThreadWithoutMessages ([&] { r = render (h, writes.data(), numBlocks); });

        for (int s = 1; s < steps; ++s)
        {
            const bool high = s % 2 == 1;
            const double target = high ? 9.0 : 0.0;
            const int first = s * c.hold, last = first + c.hold - 1;
            SCOPED_TRACE ("step " + juce::String (s));
            EXPECT_NEAR (r.levels[(size_t) last], target, 0.5);

            if (! c.linearPhase)
            {
                const double before = r.levels[(size_t) first - 1];
                EXPECT_GT (high ? r.levels[(size_t) first] - before : before - r.levels[(size_t) first], 1.0)
                    << "the block the write arrived with did not move";
            }
        }
    }
}

// Two identical offline renders with automation of several slots of minimum-phase bands,
// the message thread running beside them (it completes the writes at moments of its own),
// are the same sample for sample.
TEST (HostWrites, TwoIdenticalOfflineRendersAreSampleIdentical)
{
    constexpr int numBlocks = 160;
    const auto renderOnce = [&]
    {
        HostedEqualiser h;
        auto* low = h.addBell (300.0, 3.0);
        auto* mid = h.addBell (probeHz, 0.0);
        auto* high = h.addBell (4000.0, -3.0);
        h.bind (0, mid->gain);
        h.bind (1, mid->frequency);
        h.bind (2, low->width);
        h.bind (3, high->gain);
        h.frame->setNonRealtime (true);
        HostedEqualiser::pumpMessages();

        std::vector<std::vector<std::pair<int, float>>> writes ((size_t) numBlocks);
        juce::Random random (11);

        for (int b = 0; b < numBlocks; ++b)
            for (int slot = 0; slot < 4; ++slot)
                if (random.nextInt (3) == 0)
                    writes[(size_t) b].push_back ({ h.indexOfSlot (slot), random.nextFloat() });

        return renderBesideMessageThread (h, writes, [] (int) { std::this_thread::yield(); });
    };

    expectSampleIdentical (renderOnce(), renderOnce());
}

// A host thread writes while another thread holds one of the locks the write path once
// took (the element lock the band parameters write under, the scene lock, the power
// switch's own write lock, the follow-up lock), while the message thread is held up too.
// The write returns at once, and the next block, once the lock is free, hears it, before
// the message thread has run.
TEST (HostWrites, AWriteNeitherWaitsForAModelLockNorForTheMessageThread)
{
    struct Case
    {
        const char* name;
        bool power;
        std::function<void (HostedEqualiser&, std::function<void()>)> holding;
    };

    const auto withLock = [] (juce::CriticalSection& (*lockOf) (HostedEqualiser&))
    {
        return [lockOf] (HostedEqualiser& h, std::function<void()> meanwhile)
        {
            const juce::ScopedLock sl (lockOf (h));
            meanwhile();
        };
    };

    const Case cases[] = {
        { "element lock", false, withLock ([] (HostedEqualiser& h) -> juce::CriticalSection& { return h.eq->getScene().getBands().getFirst()->gain.getWriteLock(); }) },
        { "scene lock", false, withLock ([] (HostedEqualiser& h) -> juce::CriticalSection& { return h.eq->getScene().getLock(); }) },
        { "follow-up lock", false, withLock ([] (HostedEqualiser&) -> juce::CriticalSection& { return parameterwrites::getFollowUpLock(); }) },
        { "power switch's lock", true, withLock ([] (HostedEqualiser& h) -> juce::CriticalSection& { return h.eq->getScene().getPowerParameter().getWriteLock(); }) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HostedEqualiser h;
        auto* band = h.addBell (probeHz, c.power ? 9.0 : 0.0);
        h.bind (0, band->gain);
        const int index = c.power ? indexNamed (h, "global enabled") : h.indexOfSlot (0);
        ASSERT_GE (index, 0);
        const float written = c.power ? 0.0f : gainPosition (9.0);
        const double target = c.power ? 0.0 : 9.0;

        onHostThreadWithoutMessages ([&]
        {
            render (h, nullptr, 4);
            std::future_status status = std::future_status::deferred;

            // The holder is this thread's helper; the write comes from a second thread.
            c.holding (h, [&]
            {
                auto write = std::async (std::launch::async, [&] { h.frame->setParameter (index, written); });
                status = write.wait_for (std::chrono::seconds (2));
                write.wait();
            });

            EXPECT_EQ (status, std::future_status::ready) << "the write waited for the lock";

            // Long enough for the glide to arrive.
            const auto r = render (h, nullptr, 12);
            EXPECT_NEAR (r.levels.back(), target, 0.5);
        });

        HostedEqualiser::pumpMessages();
        EXPECT_NEAR (h.frame->getParameter (index), written, 1.0e-6);
    }
}

// In real time, with a message thread that never runs, a host write that makes a band a
// Butterworth pass, or one pass another, is heard in the block it arrives with: the
// band's passes are made ahead. A band at 250 Hz, heard through the 1 kHz probe: a
// first-order low pass there takes 12.3 dB off, the third-order high pass nothing.
TEST (HostWrites, AWriteOfAButterworthTypeIsHeardInItsBlockWithoutTheMessageThread)
{
    constexpr double cutoff = 250.0;
    const double lowPassDb = -10.0 * std::log10 (1.0 + std::pow (probeHz / cutoff, 2.0));
    const double highPassDb = -10.0 * std::log10 (1.0 + std::pow (cutoff / probeHz, 6.0));

    struct Case
    {
        const char* name;
        int from, to;
        double expectedDb;
    };

    const Case cases[] = {
        { "a bell made a low pass", BandTypeParameter::peak, BandTypeParameter::lowPass6, lowPassDb },
        { "a low pass made a high pass", BandTypeParameter::lowPass6, BandTypeParameter::highPass18, highPassDb },
        { "a high pass made a low pass", BandTypeParameter::highPass18, BandTypeParameter::lowPass6, lowPassDb },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HostedEqualiser h;
        auto* band = h.addBell (cutoff, 0.0);
        band->type.setValue (nullptr, {}, true, c.from);
        h.bind (0, band->type);
        HostedEqualiser::pumpMessages();

        constexpr int writeBlock = 4, numBlocks = 8;
        std::vector<std::pair<int, float>> writes[numBlocks];

        for (auto& w : writes)
            w.push_back ({ -1, noWrite });

        writes[writeBlock].front() = { h.indexOfSlot (0), positionOf (band->type, c.to) };
        Render r;
        onHostThreadWithoutMessages ([&] { r = render (h, writes, numBlocks); });

        EXPECT_GT (std::abs (r.levels[writeBlock - 1] - c.expectedDb), 3.0) << "the type before the write";

        for (int b = writeBlock; b < numBlocks; ++b)
            EXPECT_NEAR (r.levels[(size_t) b], c.expectedDb, 0.3) << "block " << b;
    }
}

// The pass a block runs after a host's Butterworth type write goes on without a break
// when the message thread then completes the write (and the builder builds for it): the
// same render, with and without the completion between its blocks, is the same sample
// for sample.
TEST (HostWrites, CompletingAButterworthTypeWriteKeepsThePassTheBlocksRun)
{
    const auto renderWith = [] (bool complete)
    {
        HostedEqualiser h;
        auto* band = h.addBell (250.0, 0.0);
        h.bind (0, band->type);
        HostedEqualiser::pumpMessages();

        Render r;
        juce::AudioBuffer<float> block (2, blockSize);
        const auto runBlocks = [&] (int from, int to)
        {
            onHostThreadWithoutMessages ([&]
            {
                for (int b = from; b < to; ++b)
                {
                    if (b == 4)
                        h.frame->setParameter (h.indexOfSlot (0), positionOf (band->type, BandTypeParameter::highPass18));

                    r.runBlock (h, block, b, probeSample);
                }
            });
        };

        runBlocks (0, 6);

        // Until the write is completed, however long a loaded machine takes for it.
        if (complete)
        {
            EXPECT_TRUE (uitest::runMessagesUntil ([&] { return band->type.getValue() == (double) BandTypeParameter::highPass18; }))
                << "the write was completed";
        }

        runBlocks (6, 12);

        return r.left;
    };

    expectSampleIdentical (renderWith (true), renderWith (false));
}

// "global enabled" switched on by the host after the bands changed while it was off (a
// band added, another's gain moved) is heard in the block it arrives with, in real time
// with a message thread that never runs: the blocks keep the bands' plan while the power
// is off.
TEST (HostWrites, GlobalEnabledSwitchedOnAfterEditsWhileOffIsHeardInItsBlockWithoutTheMessageThread)
{
    HostedEqualiser h;
    auto* band = h.addBell (probeHz, 6.0);
    const int power = indexNamed (h, "global enabled");
    ASSERT_GE (power, 0);

    h.frame->setParameter (power, 0.0f);
    HostedEqualiser::pumpMessages();
    h.addBell (5000.0, -3.0);
    band->gain.setValue (nullptr, {}, true, 9.0 / 15.0);
    HostedEqualiser::pumpMessages();

    constexpr int writeBlock = 4, numBlocks = 16;
    std::vector<std::pair<int, float>> writes[numBlocks];

    for (auto& w : writes)
        w.push_back ({ -1, noWrite });

    writes[writeBlock].front() = { power, 1.0f };
    Render r;
    onHostThreadWithoutMessages ([&] { r = render (h, writes, numBlocks); });

    EXPECT_NEAR (r.levels[writeBlock - 1], 0.0, 0.5) << "the power off";
    EXPECT_GT (r.levels[writeBlock], 1.0) << "the block the write arrived with";
    EXPECT_NEAR (r.levels.back(), 9.0, 0.5);

    HostedEqualiser::pumpMessages();
    EXPECT_EQ (h.eq->getScene().getPowerParameter().getValue(), 1.0);
}

// The host prepares the processor on a thread of its own (each preparation rewires the
// host connections of the bound parameters) while its audio thread writes the bound
// slots before every block and the message thread's poller completes those writes
// (passing each value on along the same connections). Nothing races (run it under
// ThreadSanitizer), and the model ends with the host's last writes.
TEST (HostWrites, APreparationOnAHostThreadBesideWritesTheMessageThreadCompletes)
{
    HostedEqualiser h;
    std::vector<EQSceneBand*> bands;

    for (int i = 0; i < 4; ++i)
    {
        bands.push_back (h.addBell (250.0 * (i + 1), 0.0));
        h.bind (i, bands.back()->gain);
    }

    HostedEqualiser::pumpMessages();
    constexpr int numBlocks = 200;
    constexpr double lastDb = 6.0;
    std::atomic<int> running { 2 };

    // As hosts do, the blocks and the preparation exclude each other by the processor's
    // callback lock; the message thread takes part in neither.
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;

        for (int n = 0; n <= numBlocks; ++n)
        {
            const juce::ScopedLock sl (h.frame->getCallbackLock());

            for (int i = 0; i < (int) bands.size(); ++i)
                h.frame->setParameter (h.indexOfSlot (i), gainPosition (n == numBlocks ? lastDb : (double) ((n + 3 * i) % 13 - 6)));

            block.clear();
            h.frame->processBlock (block, midi);
        }

        --running;
    });

    std::thread preparing ([&]
    {
        for (int n = 0; n < 30; ++n)
        {
            {
                const juce::ScopedLock sl (h.frame->getCallbackLock());
                h.frame->prepareToPlay (n % 2 == 0 ? 48000.0 : rate, blockSize);
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        --running;
    });

    while (running.load() > 0)
        HostedEqualiser::pumpMessages (1);

    audio.join();
    preparing.join();
    HostedEqualiser::pumpMessages();

    for (int i = 0; i < (int) bands.size(); ++i)
    {
        EXPECT_NEAR (bands[(size_t) i]->gain.getNormalisedValue(), gainPosition (lastDb), 1.0e-4) << "band " << i;
        EXPECT_NEAR (h.frame->getParameter (h.indexOfSlot (i)), gainPosition (lastDb), 1.0e-4) << "slot " << i;
    }
}

// JUCE's VST3 wrapper on Linux names the host's run loop the message thread as an editor
// opens, while the host's other threads go on writing parameters: a write asks which
// thread it is on without reading that name as it changes, and the model still follows
// the last write on the message thread.
TEST (HostWrites, WritesBesideTheMessageThreadBeingNamedAgainReachTheModel)
{
    HostedEqualiser h;
    auto* band = h.addBell (1000.0, 0.0);
    h.bind (0, band->gain);
    HostedEqualiser::pumpMessages();
    constexpr double lastDb = 6.0;
    std::atomic<bool> writing { true };

    std::thread host ([&]
    {
        for (int n = 0; n < 200; ++n)
            h.frame->setParameter (h.indexOfSlot (0), gainPosition ((double) (n % 13 - 6)));

        h.frame->setParameter (h.indexOfSlot (0), gainPosition (lastDb));
        writing.store (false, std::memory_order_relaxed);
    });

    // Nothing else passes between the threads meanwhile (no message is delivered), so a
    // read of the name beside its rewriting shows under the thread sanitizer.
    while (writing.load (std::memory_order_relaxed))
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

    host.join();

    for (int i = 0; i < 1000 && std::abs (band->gain.getNormalisedValue() - gainPosition (lastDb)) > 1.0e-4; ++i)
        HostedEqualiser::pumpMessages (10);

    EXPECT_NEAR (band->gain.getNormalisedValue(), gainPosition (lastDb), 1.0e-4)
        << "the band did not take the host's last write made while its editor opened";
}

// The lock that guards the host connections is the message thread's and the preparing
// thread's: a host thread renders with writes to a bound slot and to "global enabled",
// offline and in real time, while another thread holds it, and every block returns.
TEST (HostWrites, BlocksWithWritesNeverWaitForTheHostConnectionsLock)
{
    for (const bool offline : { false, true })
    {
        SCOPED_TRACE (offline ? "offline" : "real time");
        HostedEqualiser h;
        auto* band = h.addBell (probeHz, 0.0);
        h.bind (0, band->gain);
        h.frame->setNonRealtime (offline);
        HostedEqualiser::pumpMessages();
        const int power = indexNamed (h, "global enabled");
        ASSERT_GE (power, 0);

        std::vector<std::vector<std::pair<int, float>>> writes (40);

        for (int b = 0; b < 40; ++b)
            writes[(size_t) b] = { { h.indexOfSlot (0), gainPosition (b % 2 == 0 ? 9.0 : 0.0) }, { power, b % 5 == 4 ? 0.0f : 1.0f } };

        std::future_status status = std::future_status::deferred;

        {
            const juce::ScopedLock sl (hostConnectionLock());
            auto rendered = std::async (std::launch::async, [&] { render (h, writes.data(), (int) writes.size()); });
            status = rendered.wait_for (std::chrono::seconds (10));
            // A render that waits for the lock returns once it is free: the test ends.
            juce::ScopedUnlock unlocked (hostConnectionLock());
            rendered.wait();
        }

        EXPECT_EQ (status, std::future_status::ready) << "a block waited for the host connections' lock";
    }
}


namespace
{
/** Counts the calls of a parameter's listeners: made when the message thread has
    completed a write (a value stored for the signal path calls none). */
struct ListenerCalls : ParameterListener
{
    explicit ListenerCalls (Parameter& p) : parameter (p) { parameter.addListener (this); }
    ~ListenerCalls() override { parameter.removeListener (this); }
    void parameterChanged (Parameter*, VexoHistory*) override { ++calls; }

    Parameter& parameter;
    std::atomic<int> calls { 0 };
};
} // namespace

// An instance with nothing to do wakes no thread it does not need: once settled, the
// message loop dispatches nothing for a second, whether the instance is released,
// prepared without blocks or playing blocks without writes (the process's builder thread
// looks at the writes' flags and posts only for a write), and the framework's timer
// thread, which wakes ten times a second once started, is never started. Writes still
// arrive: from a host thread that runs no blocks (it has the poller look at once) and from
// an audio thread once its blocks run.
TEST (HostWrites, AnIdleInstanceWakesNoThreadAndWritesStillArrive)
{
    struct Case
    {
        const char* name;
        bool released, playing;
    };

    const Case cases[] = { { "released", true, false }, { "prepared, no block", false, false }, { "playing, no write", false, true } };
    const bool timerThreadBefore = processHasThreadNamed ("JUCE Timer");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HostedEqualiser h;
        auto* band = h.addBell (probeHz, 0.0);
        h.bind (0, band->gain);
        const int index = h.indexOfSlot (0);
        ListenerCalls completed (band->gain);

        if (c.released)
            h.frame->releaseResources();

        std::atomic<bool> counting { true };
        std::thread blocks;

        if (c.playing)
            blocks = std::thread ([&]
            {
                juce::AudioBuffer<float> block (2, blockSize);
                Render r;
                auto next = std::chrono::steady_clock::now();

                for (int b = 0; counting.load(); ++b)
                {
                    r.runBlock (h, block, b, probeSample);
                    next += std::chrono::microseconds ((juce::int64) (1.0e6 * blockSize / rate));
                    std::this_thread::sleep_until (next);
                }
            });

        // The messages of the set-up, and any look after a change, are over once a whole
        // second passes without one, however long the machine takes to get there. Then
        // nothing is dispatched for two seconds more: a thread that wakes the message
        // loop from time to time, at up to four seconds apart, shows.
        const auto wakesWithin = [] (juce::uint32 ms)
        {
            int wakes = 0;

            for (const auto end = juce::Time::getMillisecondCounter() + ms; juce::Time::getMillisecondCounter() < end;)
            {
                if (juce::dispatchNextMessageOnSystemQueue (true))
                    ++wakes;
                else
                    juce::Thread::sleep (1);
            }

            return wakes;
        };

        bool settled = false;

        for (int second = 0; second < 30 && ! settled; ++second)
            settled = wakesWithin (1000) == 0;

        EXPECT_TRUE (settled) << "the message loop was woken in each of 30 seconds";
        EXPECT_EQ (wakesWithin (2000), 0);
        counting.store (false);

        if (blocks.joinable())
            blocks.join();

        EXPECT_EQ (AudioProcessorLight::isPollerLooking(), ! c.released);

        if (! timerThreadBefore)
        {
            EXPECT_FALSE (processHasThreadNamed ("JUCE Timer"));
        }

        // A host's own thread, which runs no blocks: completed without waiting for a look.
        // A poller that rests (no blocks ran since it last looked) is woken at once: the
        // writing thread posts to the builder, which then looks.
        int posts = 0;
        std::thread ([&]
        {
            h.frame->setParameter (index, gainPosition (6.0));
            posts = BackgroundBuilder::getPostsFromThisThread();
        }).join();

        if (! c.playing)
        {
            EXPECT_GT (posts, 0) << "the write left the resting poller asleep";
        }

        for (int i = 0; i < 10 && completed.calls == 0; ++i)
            uitest::runMessagesUntil ([&] { return completed.calls > 0; });

        EXPECT_GT (completed.calls, 0);

        // An audio thread after its blocks resumed (prepared again after a release).
        HostedEqualiser::pumpMessages (1500);
        const int calls = completed.calls;

        if (c.released)
            h.frame->prepareToPlay (44100.0, blockSize);

        std::thread audio ([&]
        {
            const std::vector<std::pair<int, float>> writes[] = { {}, { { index, gainPosition (-6.0) } }, {} };
            render (h, writes, 3);
        });
        audio.join();

        // The poller of a prepared instance without blocks looks once a second.
        for (int i = 0; i < 10 && completed.calls == calls; ++i)
            uitest::runMessagesUntil ([&] { return completed.calls > calls; });

        EXPECT_GT (completed.calls, calls);
        EXPECT_NEAR (band->gain.getValue(), -6.0 / 15.0, 1.0e-6);
    }
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE

} // namespace host_writes_test
