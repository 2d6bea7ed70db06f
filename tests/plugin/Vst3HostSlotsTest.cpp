// The built VST3 bundle's host-automation slots and MIDI, driven through JUCE's own VST3
// hosting as a host would: the host's writes to bound slots move the bands bound to them,
// a restore sends the host no edits that undo its own writes, a bound slot shows the host
// its target and a freed one its placeholder, and notes and controllers in the host's
// MIDI move the bands their sources are connected to.

#include "../eq/SineMeasurement.h"
#include "Vst3HostTestSupport.h"
#include "HostedEqualiser.h"
#include "HostedEditController.h"
#include "PluginTestSupport.h"
#include "dsp/BandParameters.h"
#include "eq/EQScene.h"
#include "eq/EQScenes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace vst3_host_slots_test
{

using namespace vst3_host_support;
using hostedvst3::giveHostedState;
using hostedvst3::stateOf;

namespace
{

/** A host write to a slot (numbered from 0) bound to the gain of a bell at hz. */
struct SlotWrite
{
    int slot;
    double hz;
    float written;
};

/** Makes the host's writes in the equaliser of this process too, as its host would on
    the message thread; then for each slot the host reads what it wrote, and the hosted
    bell answers at its frequency as the bell here does, which moved from bellsDb. */
void expectBandsAnswerTheWrites (juce::AudioPluginInstance& instance, HostedEqualiser& direct,
                                 const std::vector<SlotWrite>& writes, double bellsDb)
{
    for (const auto& w : writes)
        direct.frame->getParameters()[direct.indexOfSlot (w.slot)]->setValue (w.written);

    for (const auto& w : writes)
    {
        SCOPED_TRACE ("slot " + juce::String (w.slot + 1));
        EXPECT_NEAR (instance.getParameters()[direct.indexOfSlot (w.slot)]->getValue(), w.written, 1.0e-4f);

        const double own = sinemeasurement::gainDbAt ([&] (const juce::AudioBuffer<float>& in) { return direct.run (in); }, w.hz);
        const double hosted = sinemeasurement::gainDbAt ([&] (const juce::AudioBuffer<float>& in) { return runThrough (instance, in); }, w.hz);
        EXPECT_GT (std::abs (own - bellsDb), 5.0) << "the bell did not move in this process";
        EXPECT_NEAR (hosted, own, 0.05) << w.hz << " Hz";
    }
}
} // namespace

TEST_F (Vst3Host, SlotsOneTenAndSixtyFourMoveTheParametersBoundToThemFromTheHost)
{
    // Three bells at 0 dB, each bound to a slot ("parameter-1", "parameter-10" and
    // "parameter-64"), made in this process; their state goes to the hosted instance.
    HostedEqualiser direct;
    const std::vector<SlotWrite> writes { { 0, 200.0, 0.9f }, { 9, 1000.0, 0.1f }, { 63, 5000.0, 0.7f } }; // +12, -12, +6 dB
    const double bellsDb = 0.0;

    for (const auto& w : writes)
        direct.bind (w.slot, direct.addBell (w.hz, bellsDb)->gain);

    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (giveHostedState (*instance, direct.state()));

    // No parameter of the plug-in shares its id with a controller stand-in (or another).
    const auto parameters = instance->getParameters();
    std::map<juce::String, juce::String> owners;

    for (auto* p : parameters)
    {
        const auto id = dynamic_cast<juce::HostedAudioProcessorParameter*> (p)->getParameterID();
        const auto [it, added] = owners.emplace (id, p->getName (1024));
        EXPECT_TRUE (added) << "\"" << p->getName (1024) << "\" and \"" << it->second << "\" share the id " << id;
    }

    for (const auto& w : writes)
    {
        auto* slot = parameters[direct.indexOfSlot (w.slot)];
        EXPECT_TRUE (slot->isAutomatable());
        slot->setValueNotifyingHost (w.written);
    }

    // The writes reach the plug-in with the next block; a state save takes them all.
    runThrough (*instance, testSignal (2, blockSize, 8));
    stateOf (*instance);

    expectBandsAnswerTheWrites (*instance, direct, writes, bellsDb);
    instance->releaseResources();
}

TEST_F (Vst3Host, ARestoreSendsTheHostNoEditsThatLaterUndoItsOwnWrites)
{
    // Bells at +6 dB bound to slots 1 and 10, made in this process; the hosted instance
    // gets their state, then the host's thread is busy for a while (its messages do not
    // run, as in a host loading a project) before it writes the slots. The host reads
    // the restored values itself, so nothing of the plug-in reaches it meanwhile; once
    // the host's messages run, the bands keep what the host wrote.
    HostedEqualiser direct;
    const std::vector<SlotWrite> writes { { 0, 300.0, 0.1f }, { 9, 3000.0, 0.9f } }; // -12 and +12 dB
    const double bellsDb = 6.0;

    for (const auto& w : writes)
        direct.bind (w.slot, direct.addBell (w.hz, bellsDb)->gain);

    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    const auto parameters = instance->getParameters();

    // What reaches the host's parameters from threads other than this one: the plug-in
    // telling its host of values from its own message thread.
    struct FromOtherThreads : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override
        {
            if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
                ++told;
        }

        void parameterGestureChanged (int, bool) override {}

        std::atomic<int> told { 0 };
    } fromOtherThreads;

    for (const auto& w : writes)
        parameters[direct.indexOfSlot (w.slot)]->addListener (&fromOtherThreads);

    ASSERT_TRUE (giveHostedState (*instance, direct.state()));
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    EXPECT_EQ (fromOtherThreads.told.load(), 0) << "the restore's values came back to the host as edits";

    for (const auto& w : writes)
        parameters[direct.indexOfSlot (w.slot)]->setValueNotifyingHost (w.written);

    runThrough (*instance, testSignal (2, blockSize, 13));
    HostedEqualiser::pumpMessages (100);

    for (const auto& w : writes)
        parameters[direct.indexOfSlot (w.slot)]->removeListener (&fromOtherThreads);

    expectBandsAnswerTheWrites (*instance, direct, writes, bellsDb);
    instance->releaseResources();
}

TEST_F (Vst3Host, ABoundSlotShowsTheHostItsTargetAndAFreedSlotItsPlaceholder)
{
    // A bell at +6 dB bound to slot 1 and its dynamics' bypass (a two-state switch,
    // switched on) to slot 2, made in this process; the hosted instance gets the state
    // with the bindings, then the state without them.
    HostedEqualiser direct;
    auto* band = direct.addBell (1000.0, 6.0);
    band->bypassDynamics.setNormalisedValue (nullptr, true, 1.0);
    direct.bind (0, band->gain);
    direct.bind (1, band->bypassDynamics);
    const auto bound = direct.state();
    band->gain.removeAllConnections (nullptr);
    band->bypassDynamics.removeAllConnections (nullptr);
    const auto freed = direct.state();

    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    const HostedEditController info (*instance, bundle);
    ASSERT_TRUE (info.isConnected());
    const auto parameters = instance->getParameters();

    struct Expected
    {
        int index;
        juce::String title;
        int stepCount;
        double defaultValue;
        juce::String text;
    };

    // The plug-in tells its host's controllers from its message thread, which runs
    // beside this one, one controller after the other: wait until both read as expected.
    auto check = [&] (const Expected& e)
    {
        SCOPED_TRACE ("slot at " + juce::String (e.index) + ", expected \"" + e.title + "\"");
        auto* p = parameters[e.index];

        const auto told = [&]
        {
            const auto read = info.at (e.index);
            return read.title == e.title && read.stepCount == e.stepCount && std::abs (read.defaultValue - e.defaultValue) < 1.0e-6
                && p->getName (1024) == e.title && std::abs (p->getDefaultValue() - e.defaultValue) < 1.0e-6;
        };

        for (int waited = 0; waited < 5000 && ! told(); waited += 10)
            HostedEqualiser::pumpMessages (10);

        const auto read = info.at (e.index);
        EXPECT_EQ (read.title, e.title);
        EXPECT_EQ (read.stepCount, e.stepCount);
        EXPECT_NEAR (read.defaultValue, e.defaultValue, 1.0e-6);
        EXPECT_EQ (p->getName (1024), e.title);
        EXPECT_NEAR (p->getDefaultValue(), e.defaultValue, 1.0e-6);

        if (e.text.isNotEmpty())
        {
            EXPECT_EQ (p->getCurrentValueAsText(), e.text);
        }
    };

    const int gainIndex = direct.indexOfSlot (0);
    const int switchIndex = direct.indexOfSlot (1);
    const auto freeSlot = [] (int index) { return Expected { index, "parameter-" + juce::String (index), 0, 0.0, {} }; };

    check (freeSlot (gainIndex));
    check (freeSlot (switchIndex));

    ASSERT_TRUE (giveHostedState (*instance, bound));
    check ({ gainIndex, band->gain.getHostName(), 0, band->gain.getNormalisedDefault(), band->gain.getText() });
    check ({ switchIndex, band->bypassDynamics.getHostName(), 1, band->bypassDynamics.getNormalisedDefault(), band->bypassDynamics.getText() });
    EXPECT_NE (band->gain.getNormalisedDefault(), 0.0) << "the gain's default must differ from a free slot's";

    // Freed, each shows its placeholder again, with the value the state gave it.
    ASSERT_TRUE (giveHostedState (*instance, freed));
    auto gainFree = freeSlot (gainIndex);
    gainFree.text = direct.frame->getParameters()[gainIndex]->getCurrentValueAsText();
    auto switchFree = freeSlot (switchIndex);
    switchFree.text = direct.frame->getParameters()[switchIndex]->getCurrentValueAsText();
    check (gainFree);
    check (switchFree);
    instance->releaseResources();
}

TEST_F (Vst3Host, NotesAndControllersInTheHostsMidiMoveTheBandsTheirSourcesAreConnectedTo)
{
    // Flat bells at 1 and 5 kHz: the velocity on the first one's gain, a learned
    // controller 7 on the second's, each at a depth of 0.4 (6 dB of the gain's 15).
    HostedEqualiser direct;
    auto& midiSources = direct.sources().getMidiHub().getMidiSources();
    auto* low = direct.addBell (1000.0, 0.0);
    auto* high = direct.addBell (5000.0, 0.0);
    auto* velocity = low->gain.connectSource (midiSources.getFixedSource ("velocity"), 0, nullptr);
    auto* controller = high->gain.connectSource (midiSources.getControllerSource (7), 0, nullptr);
    ASSERT_NE (velocity, nullptr);
    ASSERT_NE (controller, nullptr);
    velocity->getDepth().setValue (nullptr, {}, false, 0.4);
    controller->getDepth().setValue (nullptr, {}, false, 0.4);

    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (giveHostedState (*instance, direct.state()));

    auto gainWith = [&] (double hz, const juce::MidiMessage& message)
    {
        juce::MidiBuffer midi;
        midi.addEvent (message, 100);
        return sinemeasurement::gainDbAt ([&] (const juce::AudioBuffer<float>& in) { return runThrough (*instance, in, midi); }, hz);
    };

    const auto quietCC = juce::MidiMessage::controllerEvent (1, 7, 0);
    EXPECT_NEAR (gainWith (1000.0, quietCC), 0.0, 0.05) << "before any note";
    EXPECT_NEAR (gainWith (5000.0, quietCC), 0.0, 0.05);

    // The controller first: a held velocity would lift the 5 kHz skirt of the first bell.
    EXPECT_NEAR (gainWith (5000.0, juce::MidiMessage::controllerEvent (1, 7, 127)), 6.0, 0.2);
    EXPECT_NEAR (gainWith (5000.0, quietCC), 0.0, 0.05);
    EXPECT_NEAR (gainWith (1000.0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127)), 6.0, 0.2);
    EXPECT_NEAR (gainWith (1000.0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 32)), 1.5, 0.2);
    instance->releaseResources();
}

} // namespace vst3_host_slots_test
