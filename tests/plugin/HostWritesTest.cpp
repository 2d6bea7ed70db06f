// Host writes reach the signal in the block they arrive with, on the host's own threads,
// offline and in real time, whether or not the message thread runs; the model follows on
// the message thread.

#include "HostedEqualiser.h"
#include "params/HostConnectionLock.h"
#include "params/ParameterWriteFollower.h"
#include "../support/KernelDesigns.h"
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

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
constexpr int blockSize = HostedEqualiser::blockSize;
constexpr double rate = 44100.0;
constexpr double probeHz = 1000.0;
constexpr float noWrite = -1.0f;

/** 441 frames: ten whole cycles of the probe. */
constexpr int window = 441;

float probeSample (juce::int64 frame)
{
    return (float) (0.25 * std::sin (2.0 * juce::MathConstants<double>::pi * probeHz * (double) frame / rate));
}

/** The level in dB of the last ten cycles of a block of the probe, against the probe's. */
double levelDb (const juce::AudioBuffer<float>& out)
{
    double sum = 0.0;

    for (int i = blockSize - window; i < blockSize; ++i)
        sum += (double) out.getSample (0, i) * out.getSample (0, i);

    return 10.0 * std::log10 (sum / window / (0.25 * 0.25 / 2.0) + 1.0e-30);
}

/** What a host does while it renders: per block, the position it writes to index first
    (noWrite: none), then the block of the probe. */
struct Render
{
    std::vector<double> levels;
    std::vector<float> left; // every sample of the left channel
    int builderPosts = 0; // the rendering thread's posts to the builder (paced renders)

    /** Fills the block with the input from block b's first frame, runs it through the
        frame and keeps its level and its left channel. */
    template <typename Input>
    void runBlock (HostedEqualiser& h, juce::AudioBuffer<float>& block, int b, Input&& input)
    {
        juce::MidiBuffer midi;

        for (int i = 0; i < blockSize; ++i)
            for (int c = 0; c < 2; ++c)
                block.setSample (c, i, input ((juce::int64) b * blockSize + i));

        h.frame->processBlock (block, midi);
        levels.push_back (levelDb (block));
        left.insert (left.end(), block.getReadPointer (0), block.getReadPointer (0) + blockSize);
    }
};

Render render (HostedEqualiser& h, const std::vector<std::pair<int, float>>* writes, int numBlocks,
               std::function<void (int block)> beforeBlock = {})
{
    Render r;
    juce::AudioBuffer<float> block (2, blockSize);

    for (int b = 0; b < numBlocks; ++b)
    {
        if (beforeBlock)
            beforeBlock (b);

        if (writes != nullptr)
            for (const auto& [index, position] : writes[b])
                if (position != noWrite)
                    h.frame->setParameter (index, position);

        r.runBlock (h, block, b, probeSample);
    }

    return r;
}

/** Runs fn on a host thread of its own while the message thread (this one) waits: no
    message, timer or poll is handled meanwhile. */
template <typename Fn>
void onHostThreadWithoutMessages (Fn&& fn)
{
    std::thread host (std::forward<Fn> (fn));
    host.join();
}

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

/** The gain position of a bell at db (the gain runs from -15 to +15 dB). */
float gainPosition (double db) { return (float) (0.5 + db / 30.0); }

/** Renders the writes on a host thread while the message thread (this one) handles its
    messages beside it; the left channel's samples. */
std::vector<float> renderBesideMessageThread (HostedEqualiser& h, const std::vector<std::vector<std::pair<int, float>>>& writes,
                                              std::function<void (int block)> beforeBlock)
{
    Render r;
    std::atomic<bool> done { false };
    std::thread host ([&]
    {
        r = render (h, writes.data(), (int) writes.size(), beforeBlock);
        done = true;
    });

    while (! done.load())
        HostedEqualiser::pumpMessages (1);

    host.join();
    return r.left;
}

void expectSampleIdentical (const std::vector<float>& first, const std::vector<float>& second)
{
    ASSERT_EQ (first.size(), second.size());
    int differing = 0;
    size_t firstDiffering = first.size();

    for (size_t i = 0; i < first.size(); ++i)
    {
        differing += first[i] != second[i] ? 1 : 0;

        if (first[i] != second[i] && firstDiffering == first.size())
            firstDiffering = i;
    }

    EXPECT_EQ (differing, 0) << "samples that differ between the renders, from block " << firstDiffering / (size_t) blockSize
                             << " (" << (firstDiffering < first.size() ? first[firstDiffering] - second[firstDiffering] : 0.0f) << " apart)";
}

/** The host position of value on p. */
float positionOf (Parameter& p, double value)
{
    return (float) ((value - p.getMinimum()) / (p.getMaximum() - p.getMinimum()));
}

/** Renders on a host thread of its own at the pace of real time (one block per block's
    duration) while the message thread (this one) handles nothing. */
Render renderPacedWithoutMessages (HostedEqualiser& h, const std::vector<std::vector<std::pair<int, float>>>& writes,
                                   std::function<float (juce::int64 frame)> input)
{
    Render r;
    onHostThreadWithoutMessages ([&]
    {
        const auto blockTime = std::chrono::microseconds ((juce::int64) (1.0e6 * blockSize / rate));
        auto next = std::chrono::steady_clock::now();
        juce::AudioBuffer<float> block (2, blockSize);

        for (size_t b = 0; b < writes.size(); ++b)
        {
            std::this_thread::sleep_until (next);
            next += blockTime;

            for (const auto& [index, position] : writes[b])
                h.frame->setParameter (index, position);

            r.runBlock (h, block, (int) b, input);
        }

        r.builderPosts = BackgroundBuilder::getPostsFromThisThread();
    });
    return r;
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

// In real time, with a message thread that never runs, the host's writes that need a
// linear-phase kernel or engine or a pass's design built (a linear-phase bell's gain and
// type, a bell's phase switch, a switch to a Butterworth type) are heard once the build is done, within a bound: the process's builder
// builds them beside the blocks, which run the band as it was until then. The audio
// thread wakes no thread for it: the builder takes the ask at its next look.
TEST (HostWrites, AHostWriteNeedingALinearPhaseBuildIsHeardInRealTimeWithoutTheMessageThread)
{
    // Generous for a Debug build on a loaded machine; a build takes tens of milliseconds.
    constexpr int boundBlocks = 130; // about 1.5 s
    constexpr int writeBlock = 40; // past the linear-phase latency of the first blocks

    struct Case
    {
        const char* name;
        bool linearPhase;
        std::function<Parameter& (EQSceneBand&)> target;
        std::function<float (Parameter&)> position;
        std::function<bool (double levelDb)> heard;
    };

    const Case cases[] = {
        { "gain of a linear-phase bell", true, [] (EQSceneBand& b) -> Parameter& { return b.gain; },
          [] (Parameter&) { return gainPosition (0.0); }, [] (double db) { return std::abs (db) < 0.5; } },
        { "type of a linear-phase bell", true, [] (EQSceneBand& b) -> Parameter& { return b.type; },
          [] (Parameter& p) { return positionOf (p, BandTypeParameter::notch); }, [] (double db) { return db < -15.0; } },
        // A Butterworth pass has a design of its own to build: -3 dB at its cutoff.
        { "a minimum-phase bell's type to an 18 dB high pass", false, [] (EQSceneBand& b) -> Parameter& { return b.type; },
          [] (Parameter& p) { return positionOf (p, BandTypeParameter::highPass18); }, [] (double db) { return std::abs (db + 3.0) < 0.5; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HostedEqualiser h;
        auto* band = h.addBell (probeHz, 9.0);
        band->linearPhase.setValue (nullptr, {}, true, c.linearPhase ? 1.0 : 0.0);
        auto& target = c.target (*band);
        h.bind (0, target);
        HostedEqualiser::pumpMessages();

        std::vector<std::vector<std::pair<int, float>>> writes ((size_t) (writeBlock + boundBlocks));
        writes[(size_t) writeBlock].push_back ({ h.indexOfSlot (0), c.position (target) });
        const auto r = renderPacedWithoutMessages (h, writes, probeSample);

        EXPECT_NEAR (r.levels[(size_t) writeBlock - 1], 9.0, 0.5) << "the bell before the write";
        EXPECT_EQ (r.builderPosts, 0) << "the audio thread woke the builder";
        EXPECT_TRUE (c.heard (r.levels.back())) << "level " << r.levels.back() << " dB " << boundBlocks << " blocks after the write";

        // Never passed through unfiltered meanwhile: the bell at +9 dB until its new
        // kernel, then the new response.
        for (size_t b = (size_t) writeBlock; b < r.levels.size(); ++b)
            EXPECT_TRUE (r.levels[b] > 8.5 || c.heard (r.levels[b]) || b < (size_t) writeBlock + 30) << "block " << b << ": " << r.levels[b] << " dB";
    }
}

// A linear-phase band takes a new kernel from the first hop its transform computes after
// the block of the write, offline (where that block designs it) as in real time (where
// the builder does, beside the blocks): a hop is computed when its first frame is due,
// so a write even in the block that ends a hop leaves the builder the time until the
// next block, and the real-time render is the offline one sample for sample. The host
// here plays each block once the builder has built what the blocks before asked for
// (the others 2 ms apart), as a machine that keeps up does, however loaded this one is
// or slow a sanitizer's build.
TEST (HostWrites, ALinearPhaseWriteInRealTimeIsHeardInTheHopAnOfflineRenderHearsItIn)
{
    constexpr int numBlocks = 72;

    const auto renderOnce = [&] (int writeBlock, bool offline)
    {
        HostedEqualiser h;
        auto* band = h.addBell (probeHz, 9.0);
        band->linearPhase.setValue (nullptr, {}, true, 1.0);
        h.bind (0, band->gain);
        HostedEqualiser::pumpMessages();
        h.frame->setNonRealtime (offline);

        Render r;
        onHostThreadWithoutMessages ([&]
        {
            juce::AudioBuffer<float> block (2, blockSize);

            for (int b = 0; b < numBlocks; ++b)
            {
                if (b == writeBlock)
                    h.frame->setParameter (h.indexOfSlot (0), gainPosition (0.0));

                r.runBlock (h, block, b, probeSample);

                // The kernels' designers have a real-time block's time between blocks;
                // these come faster, so they wait for the designs due.
                if (b == writeBlock)
                    BackgroundBuilder::waitForAskedBuilds();
                else
                    std::this_thread::sleep_for (std::chrono::milliseconds (2));

                if (! offline)
                {
                    EXPECT_TRUE (testsupport::waitForKernelDesigns (h.eq->getScene())) << "the linear-phase kernels due were never designed";
                }
            }
        });
        return r;
    };

    // The default transform's hop of 4096 frames ends with block 47, and the hop it ends
    // is computed at the start of block 48. (A write in block 48 itself is left out: a
    // builder that finishes while the host is held up between its write and that block
    // hands the kernel to the block's own hop, a hop sooner than offline.)
    for (const int writeBlock : { 46, 47 })
    {
        SCOPED_TRACE (writeBlock);
        const auto realTime = renderOnce (writeBlock, false);
        const auto offline = renderOnce (writeBlock, true);

        EXPECT_NEAR (offline.levels[(size_t) writeBlock], 9.0, 0.5) << "the write is heard from a later block";
        EXPECT_NEAR (offline.levels.back(), 0.0, 0.5) << "and is heard by the end";
        expectSampleIdentical (realTime.left, offline.left);
    }
}

// The same for a bell's phase switch, told by the shape of clicks (one every 24 blocks,
// each alone in its window of 12288 frames). A bell a host slot may switch to linear
// phase runs with that latency from the start, so every click comes out delayed by the
// latency the host was told, before the switch and after it, and none is lost; in
// minimum phase nothing comes before a click's peak, in linear phase the bell rings
// before it as after it. The message thread learns of the switch once it runs.
TEST (HostWrites, AHostSwitchToLinearPhaseIsHeardInRealTimeWithoutTheMessageThread)
{
    constexpr int spacing = 24, numClicks = 8;
    HostedEqualiser h;
    auto* band = h.addBell (probeHz, 9.0);
    h.bind (0, band->linearPhase);
    HostedEqualiser::pumpMessages();
    const int latency = h.frame->getLatencySamples();
    ASSERT_GT (latency, 2048) << "a bell a slot may switch to linear phase runs with that latency from the start";

    std::vector<std::vector<std::pair<int, float>>> writes ((size_t) (spacing * numClicks));
    writes[(size_t) spacing + 1].push_back ({ h.indexOfSlot (0), 1.0f });

    const auto r = renderPacedWithoutMessages (h, writes, [] (juce::int64 frame)
    {
        return frame % (spacing * blockSize) == 0 ? 0.5f : 0.0f;
    });

    // Per click: the frame of its largest output from the click (-1: none), and the
    // energy of the 2048 frames before that peak against the whole window's.
    std::vector<int> delays;
    std::vector<double> before;

    for (int k = 0; k < numClicks; ++k)
    {
        const auto* window = r.left.data() + (size_t) (k * spacing * blockSize);
        int peak = 0;
        float largest = 0.0f;
        double total = 0.0, early = 0.0;

        for (int i = 0; i < spacing * blockSize; ++i)
        {
            total += juce::square ((double) window[i]);

            if (const float v = std::abs (window[i]); v > largest)
                largest = v, peak = i;
        }

        for (int i = juce::jmax (0, peak - 2048); i < peak; ++i)
            early += juce::square ((double) window[i]);

        delays.push_back (largest > 0.05f ? peak : -1);
        before.push_back (total > 0.0 ? early / total : 0.0);
    }

    for (int k = 0; k < numClicks; ++k)
        EXPECT_GE (delays[(size_t) k], latency) << "click " << k << " was lost or came early";

    // Before the switch: minimum phase, nothing ahead of the peak.
    for (int k = 0; k < 2; ++k)
        EXPECT_LT (before[(size_t) k], 1.0e-6) << "click " << k;

    // Within about 1.5 s of the switch (four clicks later), and for good: linear phase,
    // the bell's ringing ahead of its peak as after it.
    for (int k = 5; k < numClicks; ++k)
        EXPECT_GT (before[(size_t) k], 1.0e-3) << "click " << k;

    // The message thread runs at last: the model hears of it, and the latency the host
    // was told stays what the blocks ran all along.
    HostedEqualiser::pumpMessages (300);
    EXPECT_EQ (band->linearPhase.getValue(), 1.0);
    EXPECT_EQ (h.frame->getLatencySamples(), latency);
}

// Two identical offline renders with linear-phase automation (a bell's phase switch, its
// frequency and gain, and a second linear-phase bell's gain, at fixed blocks), the message
// thread completing the writes beside them at moments of its own, are the same sample for
// sample: only the render builds the kernels and engines its values need, in its own
// block order, and a plan the message thread publishes meanwhile never decides a band's
// path in the render.
TEST (HostWrites, TwoOfflineRendersWithLinearPhaseAutomationAreSampleIdentical)
{
    constexpr int numBlocks = 200;
    const auto renderOnce = [&]
    {
        HostedEqualiser h;
        auto* switched = h.addBell (probeHz, 6.0);
        auto* linear = h.addBell (3000.0, -6.0);
        linear->linearPhase.setValue (nullptr, {}, true, 1.0);
        h.bind (0, switched->linearPhase);
        h.bind (1, switched->frequency);
        h.bind (2, switched->gain);
        h.bind (3, linear->gain);
        h.frame->setNonRealtime (true);
        HostedEqualiser::pumpMessages();

        std::vector<std::vector<std::pair<int, float>>> writes ((size_t) numBlocks);
        juce::Random random (5);

        for (int b = 4; b < numBlocks; b += 3)
        {
            const int slot = (b / 3) % 4;
            const float position = slot == 0 ? (float) ((b / 12) % 2) : random.nextFloat();
            writes[(size_t) b].push_back ({ h.indexOfSlot (slot), position });
        }

        const int passedBefore = h.frame->getBlocksPassedUnprocessed();
        auto left = renderBesideMessageThread (h, writes, [] (int) { std::this_thread::sleep_for (std::chrono::microseconds (300)); });
        EXPECT_EQ (h.frame->getBlocksPassedUnprocessed(), passedBefore) << "blocks the render passed unprocessed";
        return left;
    };

    expectSampleIdentical (renderOnce(), renderOnce());
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE

} // namespace host_writes_test
