// A host creates, restores and deletes instances on threads of its own: while the
// message thread runs its loop, while the message thread itself waits for that host
// thread (a host's window thread joining its restore or teardown worker), and where no
// message loop runs at all (a renderer without a window).

#include "../eq/SineMeasurement.h"
#include "HostedEqualiser.h"
#include "PluginTestSupport.h"
#include "core/ModelReadForViews.h"
#include "eq/EQInstanceList.h"
#include "support/AllFinite.h"
#include "support/MessageLoopStep.h"
#include "support/MessageThreadWaits.h"

#include <gtest/gtest.h>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

namespace host_thread_lifecycle_test
{

namespace
{
/** What the message thread (the test's own thread) does while the host's thread works. */
enum class MessageThread
{
    runsItsLoop,
    waitsForTheHostThread,
    runsNoLoop
};

const char* describe (MessageThread m)
{
    switch (m)
    {
        case MessageThread::runsItsLoop: return "the message thread runs its loop";
        case MessageThread::waitsForTheHostThread: return "the message thread waits for the host's thread";
        case MessageThread::runsNoLoop: return "no message loop runs";
    }

    return "";
}

/** What the host's thread reports. */
struct HostThreadRun
{
    bool finishedInTime = false;
    int messageThreadWaits = 0;
};

/** Runs work on a thread of its own while this (the message) thread does as `situation`
    says. Where the message thread does not run its loop, a host thread that waits for it
    never finishes: after a generous watchdog the loop runs until it does, so that such a
    fault fails the test instead of hanging it. */
HostThreadRun runOnHostThread (MessageThread situation, const std::function<void()>& work)
{
    HostThreadRun run;
    juce::WaitableEvent finished { true }; // stays signalled once the work is done
    std::atomic<int> waits { 0 };

    std::thread host ([&]
    {
        const testsupport::MessageThreadWaits counter;
        work();
        waits = counter.count();
        finished.signal();
    });

    if (situation == MessageThread::runsItsLoop)
    {
        while (! finished.wait (0))
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);

        run.finishedInTime = true;
    }
    else
    {
        constexpr int watchdogMs = 30000;
        run.finishedInTime = finished.wait (watchdogMs);

        while (! finished.wait (0))
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
    }

    host.join();
    run.messageThreadWaits = waits.load();
    return run;
}

constexpr double hostRate = 44100.0;
constexpr int hostBlock = HostedEqualiser::blockSize;

/** A sine whose period divides the block: bin 12 of a 512-sample block (about 1034 Hz). */
constexpr double probeHz = 12.0 * hostRate / hostBlock;

juce::AudioBuffer<float> probeBlock()
{
    juce::AudioBuffer<float> b (2, hostBlock);

    for (int i = 0; i < hostBlock; ++i)
        for (int c = 0; c < 2; ++c)
            b.setSample (c, i, (float) (0.25 * std::sin (2.0 * juce::MathConstants<double>::pi * probeHz * i / hostRate)));

    return b;
}

/** The level of the probe's bin in a block, in dB against the probe itself. */
double probeGainDb (const juce::AudioBuffer<float>& out)
{
    return 20.0 * std::log10 (sinemeasurement::amplitudeOver (out, probeHz, hostRate) / 0.25);
}

/** The gain at the probe's frequency of the next block the instance runs, measured in
    the second of two blocks (the first lets a filter that starts from rest ring in). */
double nextBlocksGainDb (HostedEqualiser& instance)
{
    auto first = probeBlock();
    instance.process (first);
    auto second = probeBlock();
    instance.process (second);
    EXPECT_TRUE (testsupport::allFinite (second));
    return probeGainDb (second);
}

/** A state with a +12 dB bell at the probe's frequency, bound to the first host slot. */
juce::MemoryBlock boostedState()
{
    HostedEqualiser source;
    auto* bell = source.addBell (probeHz, 12.0);
    source.bind (0, bell->gain);
    return source.state();
}

bool isRegistered (EQScenes* eq)
{
    auto* registry = EQInstanceList::getInstanceWithoutCreating();
    return registry != nullptr && registry->getInstances().contains (static_cast<EQInstance*> (eq));
}

void expectNoWaitForTheMessageThread (const HostThreadRun& run, MessageThread situation)
{
    SCOPED_TRACE (describe (situation));
    EXPECT_TRUE (run.finishedInTime) << "the host's thread waited for the message thread";
    EXPECT_EQ (run.messageThreadWaits, 0);
}

const MessageThread everySituation[] = { MessageThread::runsItsLoop, MessageThread::waitsForTheHostThread, MessageThread::runsNoLoop };

/** The operation on the host's thread: restored, then heard in the block after. */
void restoreOnHostThread (MessageThread situation, bool expectNoWait)
{
    SCOPED_TRACE (describe (situation));
    ScopedDataFolders folders;
    const auto state = boostedState();
    HostedEqualiser instance, other;
    ASSERT_NEAR (nextBlocksGainDb (instance), 0.0, 0.1);

    double heard = 0.0;
    const auto run = runOnHostThread (situation, [&]
    {
        instance.restore (state);

        // A renderer without a message loop runs the next block on its own thread.
        if (situation != MessageThread::runsItsLoop)
            heard = nextBlocksGainDb (instance);
    });

    if (situation == MessageThread::runsItsLoop)
        heard = nextBlocksGainDb (instance);

    EXPECT_NEAR (heard, 12.0, 0.3);

    if (expectNoWait)
        expectNoWaitForTheMessageThread (run, situation);

    // What follows on the message thread: the model reads the state back, and the slot
    // the state binds moves the bell.
    HostedEqualiser::pumpMessages();
    ASSERT_EQ (instance.eq->getScene().getBands().size(), 1);
    EXPECT_NEAR (instance.eq->getScene().getBands()[0]->gain.getValue(), 12.0 / 15.0, 1e-6);
    EXPECT_NEAR (instance.frame->getParameters()[instance.indexOfSlot (0)]->getValue(),
                 (float) instance.eq->getScene().getBands()[0]->gain.getNormalisedValue(), 1e-4);
}

/** The operation on the host's thread: an instance with a past, referenced by another,
    deleted; nothing of it runs later, and the other instance runs on. */
void deleteOnHostThread (MessageThread situation, bool expectNoWait)
{
    SCOPED_TRACE (describe (situation));
    ScopedDataFolders folders;
    const auto state = boostedState();
    auto doomed = std::make_unique<HostedEqualiser>();
    HostedEqualiser survivor;
    doomed->restore (state);
    survivor.restore (state);
    doomed->addBell (300.0, -6.0);
    nextBlocksGainDb (*doomed);

    // Work owed to the message thread when the host deletes it: a host write to hand
    // over and change messages to deliver.
    auto* slot = doomed->frame->getParameters()[doomed->indexOfSlot (0)];
    std::thread ([slot] { slot->setValue (0.25f); }).join();
    auto* doomedEq = doomed->eq;
    ASSERT_TRUE (isRegistered (doomedEq));

    const auto run = runOnHostThread (situation, [&] { doomed.reset(); });

    if (expectNoWait)
        expectNoWaitForTheMessageThread (run, situation);

    // Whatever was owed to it is delivered now, to nothing that is gone.
    HostedEqualiser::pumpMessages (100);
    EXPECT_FALSE (isRegistered (doomedEq));
    EXPECT_NEAR (nextBlocksGainDb (survivor), 12.0, 0.3);
}
/** The operation on the host's thread: an instance made as a host makes it, prepared
    and run there; it runs a block, and goes on the host's thread again. */
void createOnHostThread (MessageThread situation)
{
    SCOPED_TRACE (describe (situation));
    ScopedDataFolders folders;
    std::unique_ptr<juce::AudioProcessor> created;
    double heard = -100.0;

    const auto made = runOnHostThread (situation, [&]
    {
        created.reset (createPluginFilter());
        created->prepareToPlay (hostRate, hostBlock);
        auto block = probeBlock();
        juce::MidiBuffer midi;
        created->processBlock (block, midi);
        EXPECT_TRUE (testsupport::allFinite (block));
        heard = probeGainDb (block);
    });

    expectNoWaitForTheMessageThread (made, situation);
    EXPECT_NEAR (heard, 0.0, 0.1) << "a new instance passes the signal unchanged";
    HostedEqualiser::pumpMessages();
    ASSERT_NE (dynamic_cast<VexoFrame*> (created.get()), nullptr);
    EXPECT_NE (dynamic_cast<VexoFrame*> (created.get())->getProduct(), nullptr);

    const auto deleted = runOnHostThread (situation, [&] { created.reset(); });
    expectNoWaitForTheMessageThread (deleted, situation);
    HostedEqualiser::pumpMessages();
    ProductModulation::setMaker (nullptr);
}
} // namespace

//==============================================================================
TEST (HostThreadLifecycle, ARestoreOnAHostThreadIsHeardInTheNextBlockAndReadsBack)
{
    restoreOnHostThread (MessageThread::runsItsLoop, false);
}

TEST (HostThreadLifecycle, ADeleteOnAHostThreadLeavesNothingThatRunsLater)
{
    deleteOnHostThread (MessageThread::runsItsLoop, false);
}

// A message thread that waits for the host's thread, or runs no loop, never grants the
// message manager's lock: an operation that took it would fail on the watchdog.
TEST (HostThreadLifecycle, NoneWaitsForTheMessageThreadInAnySituation)
{
    for (const auto situation : everySituation)
    {
        restoreOnHostThread (situation, true);
        deleteOnHostThread (situation, true);
        createOnHostThread (situation);
    }
}
namespace
{
/** A host that, the first time it is told of a value on the message thread, restores a
    state on a thread of its own and waits for that inside the call (a generous watchdog:
    a restore that waits for the call never ends in it). The restore waited for may end
    once the call has returned: finish() joins it. */
struct HostRestoringInsideACall : public juce::AudioProcessorListener
{
    HostRestoringInsideACall (HostedEqualiser& i, const juce::MemoryBlock& s) : instance (i), state (s)
    {
        static_cast<juce::AudioProcessor&> (*instance.frame).addListener (this);
    }

    ~HostRestoringInsideACall() override { finish(); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override
    {
        if (told || ! juce::MessageManager::existsAndIsCurrentThread())
            return;

        told = true;
        restoring = std::thread ([this]
        {
            instance.restore (state);
            restored.signal();
        });

        restoredInTime = restored.wait (30000);
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    /** Pumps the loop until the host was told of a value, then waits for its restore. */
    void finish()
    {
        for (int i = 0; i < 1000 && ! told; ++i)
            HostedEqualiser::pumpMessages (10);

        if (restoring.joinable())
            restoring.join();

        static_cast<juce::AudioProcessor&> (*instance.frame).removeListener (this);
    }

    HostedEqualiser& instance;
    const juce::MemoryBlock state;
    juce::WaitableEvent restored { true };
    std::thread restoring;
    bool told = false, restoredInTime = false;
};
} // namespace

// A host may wait for its own thread inside a call the plug-in makes to it on the message
// thread: here, while it is told of a value an earlier restore changed (told from the
// message thread once that restore has returned), it restores again on its thread and
// waits for that. The restore does not wait for the call to return.
TEST (HostThreadLifecycle, ARestoreCompletesWhileTheMessageThreadWaitsForItInsideACallToTheHost)
{
    ScopedDataFolders folders;
    const auto state = boostedState();
    HostedEqualiser instance;
    HostRestoringInsideACall host (instance, state);

    std::thread ([&] { instance.restore (state); }).join();
    host.finish();

    ASSERT_TRUE (host.told) << "the host was not told of the values its restore changed";
    EXPECT_TRUE (host.restoredInTime) << "the host's restore waited for a call the plug-in made to the host on the message thread";
    EXPECT_NEAR (nextBlocksGainDb (instance), 12.0, 0.3);
}

// A user's edit on the message thread holds the model's wiring lock while it runs, so that
// a host's restore never runs beside it (ModelEditForViews): the host hears the values the
// edit changed once it has returned, as a host may wait, inside what it is told, for its
// own thread restoring (which takes the lock).
TEST (HostThreadLifecycle, AUsersEditIsToldToTheHostOnceItHasReturnedSoTheHostMayWaitInsideForItsRestoringThread)
{
    ScopedDataFolders folders;
    HostedEqualiser instance;
    auto* bell = instance.addBell (probeHz, 0.0);
    instance.bind (0, bell->gain);
    HostRestoringInsideACall host (instance, instance.state());

    {
        const ModelEditForViews edit;
        bell->gain.setValue (nullptr, {}, true, 0.4);
    }

    host.finish();

    ASSERT_TRUE (host.told) << "the host was not told of the value a user's edit changed";
    EXPECT_TRUE (host.restoredInTime) << "the host was told of a user's edit while the edit held the model, and its restoring thread waited for it";
}
} // namespace host_thread_lifecycle_test
