// The equaliser with its modulation system under the threads a host runs at once: its
// audio thread (blocks and automation), its own thread (preparation) and the message
// thread (band edits, preset loads, wiring changes, modulation sources coming and going).
// Each thread runs a bounded number of rounds under a watchdog that ends the process with
// a report when threads wait on each other forever. Run these under ThreadSanitizer (lock
// order, races) and AddressSanitizer (memory freed under a block). The blocks' timing
// through linear-phase builds is in EQScenesLinearPhaseBuildsTest.cpp, and what each
// block sounds like while the model changes in EQScenesEveryBlockHeardTest.cpp.

#include "EQScenesThreadsTestSupport.h"
#include "plugin/PresetChanges.h"
#include "plugin/PresetList.h"
#include "../support/AllFinite.h"
#include "../support/LockCounter.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace eq_scenes_threads_test
{

using namespace eq_scenes_threads_support;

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
