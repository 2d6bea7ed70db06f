// Host automation through the processor with the real equaliser: writes on the host's
// audio thread, host-automation slots bound to band parameters, and the host's view of
// the parameters across a state save and restore.

#include "HostedEqualiser.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>

namespace host_automation_test
{

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{

constexpr int blockSize = HostedEqualiser::blockSize;

/** Ends the process when a test does not finish in time (a deadlock would hang the
    run): a hung test is a failed one. */
class Watchdog
{
public:
    explicit Watchdog (int seconds)
        : thread ([this, seconds]
                  {
                      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (seconds);

                      while (! finished.load())
                      {
                          if (std::chrono::steady_clock::now() > end)
                          {
                              std::fprintf (stderr, "watchdog: the test did not finish within %d s (deadlock)\n", seconds);
                              std::fflush (stderr);
                              std::abort();
                          }

                          std::this_thread::sleep_for (std::chrono::milliseconds (20));
                      }
                  })
    {
    }

    ~Watchdog()
    {
        finished = true;
        thread.join();
    }

private:
    std::atomic<bool> finished { false };
    std::thread thread;
};

} // namespace

TEST (HostAutomation, AudioThreadWritesToABoundBandGainNeitherAllocateNorApplyThere)
{
    HostedEqualiser h;
    auto* band = h.addBell (1000.0, 0.0);
    h.bind (0, band->gain);
    const int index = h.indexOfSlot (0);
    EXPECT_EQ (h.frame->getParameterName (index), band->gain.getHostName());

    int allocations = -1;
    float lastWritten = 0.0f;

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, blockSize);

        for (int i = 0; i < 8; ++i) // the first blocks of a thread may set up what they keep
        {
            block.clear();
            h.process (block);
        }

        const testsupport::AllocationCounter counter;

        for (int i = 0; i < 64; ++i)
        {
            lastWritten = 0.5f + 0.4f * (float) std::sin (0.3 * i);
            h.frame->setParameter (index, lastWritten);
            block.clear();
            h.process (block);
        }

        allocations = counter.count();
    });

    audio.join();
    EXPECT_EQ (allocations, 0) << "allocations on the audio thread in 64 blocks with automation";

    // The host reads what it wrote at once; the band follows once the message thread ran.
    EXPECT_FLOAT_EQ (h.frame->getParameter (index), lastWritten);
    HostedEqualiser::pumpMessages();
    EXPECT_NEAR (band->gain.getNormalisedValue(), lastWritten, 1.0e-6);
    EXPECT_NEAR (band->getGainDb(), (2.0 * lastWritten - 1.0) * 15.0, 1.0e-4);
}

TEST (HostAutomation, AHostWritingABoundSlotEveryBlockNeverDeadlocksWithRestoresAndBandDeletion)
{
    const Watchdog watchdog (120);
    HostedEqualiser h;

    juce::Array<EQSceneBand*> bands;

    for (double hz : { 100.0, 1000.0, 5000.0 })
        bands.add (h.addBell (hz, 3.0));

    h.bind (5, bands[1]->gain);
    const int index = h.indexOfSlot (5);
    const auto bound = h.state();
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };

    std::thread host ([&]
    {
        juce::AudioBuffer<float> block (2, blockSize);
        juce::Random random (3);

        while (! stop.load())
        {
            h.frame->setParameter (index, random.nextFloat());
            block.clear();
            h.process (block);
            ++blocks;
        }
    });

    for (int round = 0; round < 40; ++round)
    {
        h.restore (bound);

        // Deleting the bound band as the editor does (one undoable step under the
        // element's lock), and undoing it, both rebind the slot.
        auto scene = h.eq->getScene().getBands();

        for (auto* band : scene)
        {
            if (band->gain.findConnection (h.slots().getSlot (5), 0) == nullptr)
                continue;

            auto* history = h.frame->getHistory();
            history->beginNewTransaction ("delete band");
            {
                const EQScenes::LockedChange change (*h.eq);
                band->moveToSpares (history);
            }

            HostedEqualiser::pumpMessages (2);
            history->undo();
        }

        HostedEqualiser::pumpMessages (2);
    }

    stop = true;
    host.join();
    EXPECT_GT (blocks.load(), 0);

    // Still bound and still moved by the host.
    h.restore (bound);
    h.frame->setParameter (index, 0.75f);
    HostedEqualiser::pumpMessages();
    auto* target = HostSlotParameter::readHostEntry (h.frame->getHostParameters(), index, [] (Parameter& p) { return &p; });
    EXPECT_NE (dynamic_cast<HostSlotParameter*> (target), target) << "the slot is free after the restores";
    EXPECT_NEAR (target->getNormalisedValue(), 0.75, 1.0e-6);
}

TEST (HostAutomation, PreparationsOnAHostThreadRewireHostConnectionsUnderTheLockOfTheirWalk)
{
    // A host thread prepares at changing rates (which rewires the connections: the
    // bound slot's connection leaves its target's list of host connections and comes
    // back) and writes the bound slot, while the message thread applies the writes it
    // was handed (walking that list). Under ThreadSanitizer a list touched without the
    // shared lock is reported; without it the walk can meet a list being rebuilt.
    const Watchdog watchdog (120);
    HostedEqualiser h;
    auto* band = h.addBell (1000.0, 0.0);
    h.bind (0, band->gain);
    const int index = h.indexOfSlot (0);
    std::atomic<bool> done { false };

    std::thread host ([&]
    {
        for (int i = 0; i < 60; ++i)
        {
            h.frame->setParameter (index, (float) (i % 10) / 10.0f);
            h.frame->prepareToPlay (i % 2 == 0 ? 48000.0 : 44100.0, blockSize);
        }

        done = true;
    });

    while (! done.load())
        HostedEqualiser::pumpMessages (2);

    host.join();

    // Still bound, and the last write arrives.
    h.frame->setParameter (index, 0.25f);
    HostedEqualiser::pumpMessages();
    auto* target = HostSlotParameter::readHostEntry (h.frame->getHostParameters(), index, [] (Parameter& p) { return &p; });
    EXPECT_EQ (target->getHostName(), h.frame->getParameterName (index));
    EXPECT_NE (dynamic_cast<HostSlotParameter*> (target), target) << "the slot is free after the preparations";
    EXPECT_NEAR (target->getNormalisedValue(), 0.25, 1.0e-6);
    EXPECT_EQ (h.eq->getSampleRate(), 44100.0);
}

TEST (HostAutomation, TheHostReadsAfterARestoreWhatItReadWhenItSaved)
{
    HostedEqualiser h;
    auto& params = h.frame->getHostParameters();
    const int power = [&]
    {
        for (int i = 0; i < params.size(); ++i)
            if (h.frame->getParameterName (i) == "global enabled")
                return i;

        return -1;
    }();

    ASSERT_GE (power, 0);
    const int freeSlot = h.indexOfSlot (20);

    struct Case
    {
        int index;
        float saved, later;
    };

    // A free slot keeps its value; a switch keeps the host's position while it stays at
    // the value that position gave it.
    for (const auto& c : { Case { freeSlot, 0.7f, 0.1f }, Case { power, 0.3f, 0.9f }, Case { power, 0.8f, 0.2f } })
    {
        SCOPED_TRACE (h.frame->getParameterName (c.index) + " " + juce::String (c.saved));
        h.frame->setParameter (c.index, c.saved);
        EXPECT_FLOAT_EQ (h.frame->getParameter (c.index), c.saved);
        const auto saved = h.state();

        h.frame->setParameter (c.index, c.later);
        h.restore (saved);
        EXPECT_FLOAT_EQ (h.frame->getParameter (c.index), c.saved);
    }

    EXPECT_TRUE (h.eq->getScene().isPowerOn());

    // The switch turned elsewhere is read as its own value again.
    h.eq->getScene().getPowerParameter().setValue (nullptr, {}, true, 0.0);
    EXPECT_FLOAT_EQ (h.frame->getParameter (power), 0.0f);
}

TEST (HostAutomation, ABoundSlotAnswersWithItsTargetsStepsAndName)
{
    HostedEqualiser h;
    auto* band = h.addBell (1000.0, 0.0);
    const int index = h.indexOfSlot (9);

    EXPECT_FALSE (h.frame->isParameterDiscrete (index));
    EXPECT_EQ (h.frame->getParameterNumSteps (index), juce::AudioProcessor::getDefaultNumParameterSteps());

    h.bind (9, band->type);
    EXPECT_TRUE (h.frame->isParameterDiscrete (index));
    EXPECT_EQ (h.frame->getParameterNumSteps (index), band->type.getNumOptions());
    EXPECT_EQ (h.frame->getParameterName (index), band->type.getHostName());

    band->type.removeAllConnections (nullptr);
    EXPECT_FALSE (h.frame->isParameterDiscrete (index));
    EXPECT_EQ (h.frame->getParameterName (index), "parameter-" + juce::String (index));
}

TEST (HostAutomation, AStateRestoreTellsTheHostItsBoundValuesOnlyOnceItHasReturned)
{
    // A host may hold its own locks while it restores: the values that the restore
    // changes reach its listeners afterwards, from the message thread.
    HostedEqualiser h;
    auto* band = h.addBell (1000.0, 6.0);
    h.bind (0, band->gain);
    const auto state = h.state();
    band->gain.setValue (nullptr, {}, true, 0.0);
    HostedEqualiser::pumpMessages();

    struct Listener : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
        {
            (restoring ? toldInside : toldAfter)[index] = value;
        }

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        bool restoring = false;
        std::map<int, float> toldInside, toldAfter;
    } listener;

    h.frame->juce::AudioProcessor::addListener (&listener);
    listener.restoring = true;
    h.restore (state);
    listener.restoring = false;
    HostedEqualiser::pumpMessages();
    h.frame->juce::AudioProcessor::removeListener (&listener);

    const int index = h.indexOfSlot (0);
    EXPECT_TRUE (listener.toldInside.empty()) << listener.toldInside.size() << " values told inside the restore";
    ASSERT_EQ (listener.toldAfter.count (index), 1u);
    EXPECT_NEAR (listener.toldAfter[index], h.frame->getParameters()[index]->getValue(), 1.0e-6f);
    EXPECT_NEAR (listener.toldAfter[index], 6.0f / 15.0f * 0.5f + 0.5f, 1.0e-4f);
}

TEST (HostAutomation, TheAudioThreadReadsABoundSlotWhileAnotherThreadHoldsItsBinding)
{
    // The host's questions of a slot pin its binding; a host thread building a text holds
    // it for a while. The audio thread's reads and writes of the slot never wait for it.
    HostedEqualiser h;
    auto* band = h.addBell (1000.0, 6.0);
    h.bind (0, band->gain);
    const int index = h.indexOfSlot (0);
    auto* slot = h.frame->getParameters()[index];

    std::atomic<bool> holding { false }, audioDone { false };
    bool audioFinishedWhileHeld = false;

    std::thread host ([&]
    {
        h.frame->readHostEntry (index, [&] (Parameter&)
        {
            holding = true;

            for (int waited = 0; waited < 2000 && ! audioDone.load(); ++waited)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));

            audioFinishedWhileHeld = audioDone.load();
            return 0;
        });
    });

    while (! holding.load())
        std::this_thread::yield();

    std::thread audio ([&]
    {
        for (int i = 0; i < 100; ++i)
        {
            slot->getValue();
            slot->setValue ((float) (i % 10) / 10.0f);
        }

        audioDone = true;
    });

    audio.join();
    host.join();
    EXPECT_TRUE (audioFinishedWhileHeld);
}

TEST (HostAutomation, AHostThreadSavesWhileTheMessageThreadWaitsForIt)
{
    // A host whose message thread (this one) waits for its save worker: the save must
    // not need the message thread.
    HostedEqualiser h;
    auto* band = h.addBell (1000.0, 6.0);
    h.bind (0, band->gain);
    const auto expected = h.state();

    std::atomic<bool> saved { false };
    juce::MemoryBlock state;
    std::thread worker ([&]
    {
        state = h.state();
        saved = true;
    });

    for (int waited = 0; waited < 3000 && ! saved.load(); ++waited)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    const bool savedInTime = saved.load();

    // Should the save wait for this thread, it gets it now, so the test ends.
    while (! saved.load())
        HostedEqualiser::pumpMessages (10);

    worker.join();
    EXPECT_TRUE (savedInTime) << "the save waited for the message thread";

    auto document = AudioProcessorLight::readStateBlock (state.getData(), (int) state.getSize());
    auto before = AudioProcessorLight::readStateBlock (expected.getData(), (int) expected.getSize());
    ASSERT_NE (document, nullptr);
    ASSERT_NE (before, nullptr);
    EXPECT_EQ (document->getNumChildElements(), before->getNumChildElements());
}

TEST (HostAutomation, BlocksWriteABoundSlotWhileTheHostsRunLoopTakesTheMessageThreadOver)
{
    // A host opening the editor gives the plug-in its run loop: the framework then names
    // the host's UI thread the message thread, while the audio thread tells the rendering
    // mode and writes a bound slot before every block. The blocks never ask the framework
    // which thread is the message thread (it reads the name it writes there without a
    // lock: ThreadSanitizer reports the race), each write is stored for its block, and the
    // message thread completes the last one.
    const Watchdog watchdog (120);
    HostedEqualiser h;
    auto* band = h.addBell (1000.0, 0.0);
    h.bind (0, band->gain);
    const int index = h.indexOfSlot (0);
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<float> lastWritten { 0.5f };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, blockSize);

        for (int n = 0; ! stop.load(); ++n)
        {
            h.frame->setNonRealtime (false);
            lastWritten = 0.1f + 0.8f * (float) (n % 9) / 8.0f;
            h.frame->setParameter (index, lastWritten.load());
            block.clear();
            h.process (block);
            ++blocks;
        }
    });

    auto* messageManager = juce::MessageManager::getInstance();

    // The host's audio thread is known as one that runs blocks once it ran one.
    while (blocks.load() < 2)
        HostedEqualiser::pumpMessages (1);

    for (int round = 0; round < 20; ++round)
    {
        std::thread runLoop ([messageManager] { messageManager->setCurrentThreadAsMessageThread(); });
        runLoop.join();
        messageManager->setCurrentThreadAsMessageThread();

        for (const int until = blocks.load() + 3; blocks.load() < until;)
            HostedEqualiser::pumpMessages (1);
    }

    stop = true;
    audio.join();
    HostedEqualiser::pumpMessages();
    EXPECT_NEAR (band->gain.getNormalisedValue(), lastWritten.load(), 1.0e-6)
        << "the band does not stand where the host's last write put it";
}

TEST (HostAutomation, WritesOfManyBlocksToEveryBoundBandCostTheMessageThreadOneCompletion)
{
    // A host writes eight lanes, one bell's gain each, before every block of four blocks
    // before the message thread runs: each block hears its writes, and the message thread
    // then completes them all in one pass, each bell told of its change once and the
    // scene's plan published once for all of them (not once per write or per bell).
    HostedEqualiser h;
    constexpr int bells = 8, blocks = 4;

    struct ChangeCount : ParameterListener
    {
        void parameterChanged (Parameter*, VexoHistory*) override { ++changes; }
        int changes = 0;
    };

    std::vector<EQSceneBand*> bands;
    ChangeCount heard[bells];

    for (int i = 0; i < bells; ++i)
    {
        bands.push_back (h.addBell (150.0 * std::pow (1.9, i), 0.0));
        h.bind (i, bands.back()->gain);
    }

    HostedEqualiser::pumpMessages();

    for (int i = 0; i < bells; ++i)
        bands[(size_t) i]->gain.addListener (&heard[i]);

    auto& scene = h.eq->getScene();
    const auto plansBefore = scene.getNewestPlan()->serial;
    float written[bells] = {};
    bool eachBlockHeardItsWrites = true;

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, blockSize);
        h.process (block); // known from now on as a thread that runs blocks

        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < bells; ++i)
            {
                written[i] = 0.55f + 0.05f * (float) b + 0.01f * (float) i;
                h.frame->setParameter (h.indexOfSlot (i), written[i]);
            }

            block.clear();
            h.process (block);

            for (int i = 0; i < bells; ++i)
                eachBlockHeardItsWrites = eachBlockHeardItsWrites
                                          && std::abs (bands[(size_t) i]->gain.getNormalisedValue() - written[i]) < 1.0e-6;
        }
    });

    audio.join();
    EXPECT_TRUE (eachBlockHeardItsWrites) << "a block ran a bell at a gain other than the one written before it";

    const auto allHeard = [&] {
        for (auto& count : heard)
            if (count.changes == 0)
                return false;

        return true;
    };

    for (int i = 0; i < 100 && ! allHeard(); ++i)
        HostedEqualiser::pumpMessages (50);

    HostedEqualiser::pumpMessages (100); // any further completion would run now

    for (int i = 0; i < bells; ++i)
    {
        EXPECT_EQ (heard[i].changes, 1) << "bell " << i << " was told of " << blocks << " writes "
                                        << heard[i].changes << " times";
        bands[(size_t) i]->gain.removeListener (&heard[i]);
    }

    EXPECT_EQ (scene.getNewestPlan()->serial - plansBefore, (juce::uint64) 1)
        << "the message thread published the plan " << (scene.getNewestPlan()->serial - plansBefore)
        << " times to complete " << bells * blocks << " writes of one pass";
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE

} // namespace host_automation_test
