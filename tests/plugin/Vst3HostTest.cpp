// Loads the built VST3 bundle through JUCE's own VST3 hosting, the way a host
// would: describe the bundle, create instances, process audio, read the
// parameter list, save and restore the state.
//
// The plug-in is a separate module with its own copy of JUCE and of our code,
// so nothing of its state is shared with this process: everything below goes
// through the host interface only.

#include "../eq/SineMeasurement.h"
#include "HostedEqualiser.h"
#include "HostedBundleTest.h"
#include "HostedEditController.h"
#include "HostedVst3.h"
#include "PluginTestSupport.h"
#include "StandardErrorCapture.h"
#include "support/ChildProcess.h"
#include "support/ThreadCost.h"
#include "support/ToleratedAssertion.h"
#include "dsp/BandParameters.h"
#include "eq/EQScene.h"
#include "eq/EQScenes.h"
#include "plugin/AudioProcessorLight.h"
#include "plugin/MultiFxProduct.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace vst3_host_test
{

#ifndef ORBALINDE_VST3_BUNDLE
 #error "ORBALINDE_VST3_BUNDLE (the path of the built VST3 bundle) is set by CMakeLists.txt"
#endif

using hostedvst3::giveHostedState;
using hostedvst3::stateOf;

namespace
{

using hostedvst3::giveHostedState;
using hostedvst3::ScopedHome;
using hostedvst3::stateOf;

constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

/** Different signals on every channel (sines of different pitch and phase plus a
    little noise), so swapped or duplicated channels show. */
juce::AudioBuffer<float> testSignal (int numChannels, int numSamples, int seed)
{
    juce::AudioBuffer<float> b (numChannels, numSamples);
    juce::Random random (seed);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const double hz = 440.0 * (ch + 1) + 37.0 * seed;

        for (int i = 0; i < numSamples; ++i)
            b.setSample (ch, i, (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * hz * i / sampleRate + ch))
                                    + 0.01f * (random.nextFloat() - 0.5f));
    }

    return b;
}

/** The largest absolute difference between the first numChannels channels. */
float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int numChannels)
{
    float worst = 0.0f;

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = juce::jmax (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));

    return worst;
}

/** Runs the signal through the instance block by block (the instance is prepared for
    blockSize); answers the output, with as many channels as the instance uses. The
    host's MIDI buffer holds the events given in the first block. */
juce::AudioBuffer<float> runThrough (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& input,
                                     const juce::MidiBuffer& firstBlockMidi = {})
{
    const int numChannels = juce::jmax (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
    juce::AudioBuffer<float> output (numChannels, input.getNumSamples());
    juce::AudioBuffer<float> block (numChannels, blockSize);
    juce::MidiBuffer midi (firstBlockMidi);

    for (int start = 0; start < input.getNumSamples(); start += blockSize)
    {
        const int n = juce::jmin (blockSize, input.getNumSamples() - start);
        block.setSize (numChannels, n, false, false, true);
        block.clear();

        for (int ch = 0; ch < juce::jmin (numChannels, input.getNumChannels()); ++ch)
            block.copyFrom (ch, 0, input, ch, start, n);

        instance.processBlock (block, midi);
        midi.clear();

        for (int ch = 0; ch < numChannels; ++ch)
            output.copyFrom (ch, start, block, ch, 0, n);
    }

    return output;
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* p : instance.getParameters())
        if (p->getName (1024) == name)
            return p;

    return nullptr;
}

/** The plug-in's own state document inside a hosted VST3 instance's state: the host
    keeps the component's state base64-encoded under "IComponent", and the wrapper
    puts the processor's state block first in it. */
std::unique_ptr<juce::XmlElement> pluginDocument (const juce::MemoryBlock& hostState)
{
    const auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());

    if (head == nullptr)
        return {};

    const auto* component = head->getChildByName ("IComponent");

    if (component == nullptr)
        return {};

    juce::MemoryBlock componentState;

    if (! componentState.fromBase64Encoding (component->getAllSubText()))
        return {};

    return AudioProcessorLight::readStateBlock (componentState.getData(), (int) componentState.getSize());
}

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

class Vst3Host : public hostedvst3::BundleTest
{
protected:
    std::unique_ptr<juce::AudioPluginInstance> createInstance() { return createPrepared (sampleRate, blockSize); }
};

} // namespace

TEST_F (Vst3Host, BundleDescribesOneEqualiserEffect)
{
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_EQ (description.name, "Orbalinde");
    EXPECT_EQ (description.manufacturerName, "Vexo");
    EXPECT_EQ (description.version, ORBALINDE_VERSION_STRING);
    EXPECT_FALSE (description.isInstrument);
    EXPECT_TRUE (description.category.contains ("EQ")) << description.category;
    EXPECT_EQ (juce::File (description.fileOrIdentifier), bundle);
}

TEST_F (Vst3Host, PassesAudioUnchangedWithoutLatency)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);

    ASSERT_EQ (instance->getMainBusNumInputChannels(), 2);
    ASSERT_EQ (instance->getMainBusNumOutputChannels(), 2);
    EXPECT_EQ (instance->getLatencySamples(), 0);

    // Several blocks, the last one short, so state carried between blocks counts.
    const auto input = testSignal (2, 4 * blockSize + 100, 1);
    const auto output = runThrough (*instance, input);

    EXPECT_LE (maxDifference (input, output, 2), 1.0e-6f);
    EXPECT_GT (output.getRMSLevel (0, 0, output.getNumSamples()), 0.1f); // not silenced

    instance->releaseResources();
}

TEST_F (Vst3Host, HostSeesTheEqualisersParametersByName)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);

    juce::StringArray names;

    for (auto* p : instance->getParameters())
        names.add (p->getName (1024));

    for (const char* expected : { "global enabled" }) // the scene's power switch, host index 0
        EXPECT_TRUE (names.contains (expected)) << "missing \"" << expected << "\" in: "
                                                << names.joinIntoString (", ");
}

TEST_F (Vst3Host, StateRestoresAParameterChangedByTheHost)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);

    auto* dry = findParameter (*instance, "global enabled");
    ASSERT_NE (dry, nullptr);

    const auto before = stateOf (*instance);
    const float original = dry->getValue();

    const auto document = pluginDocument (before);
    ASSERT_NE (document, nullptr) << "no Orbalinde state document in the host's state";
    EXPECT_TRUE (document->hasTagName ("Orbalinde")) << document->getTagName();

    const float changed = original < 0.5f ? 1.0f : 0.0f; // an on/off switch
    dry->setValueNotifyingHost (changed);
    runThrough (*instance, testSignal (2, blockSize, 2)); // the processor side gets it too

    const auto after = stateOf (*instance);
    ASSERT_TRUE (before != after) << "the change did not reach the plug-in's state";

    // After setStateInformation the host re-reads every value from the plug-in's
    // controller, so these values come from the plug-in, not from the host's cache.
    instance->setStateInformation (before.getData(), (int) before.getSize());
    EXPECT_NEAR (dry->getValue(), original, 1.0e-3f);

    instance->setStateInformation (after.getData(), (int) after.getSize());
    EXPECT_NEAR (dry->getValue(), changed, 1.0e-3f);

    instance->releaseResources();
}

TEST_F (Vst3Host, TwoInstancesLiveSideBySide)
{
    auto first = createInstance();
    auto second = createInstance();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    // Interleaved blocks of different signals: each instance gives back its own.
    const auto inputA = testSignal (2, 3 * blockSize, 3);
    const auto inputB = testSignal (2, 3 * blockSize, 4);
    juce::AudioBuffer<float> outA (2, inputA.getNumSamples()), outB (2, inputB.getNumSamples());

    for (int start = 0; start < inputA.getNumSamples(); start += blockSize)
    {
        juce::AudioBuffer<float> a (2, blockSize), b (2, blockSize);

        for (int ch = 0; ch < 2; ++ch)
        {
            a.copyFrom (ch, 0, inputA, ch, start, blockSize);
            b.copyFrom (ch, 0, inputB, ch, start, blockSize);
        }

        const auto resultA = runThrough (*first, a);
        const auto resultB = runThrough (*second, b);

        for (int ch = 0; ch < 2; ++ch)
        {
            outA.copyFrom (ch, start, resultA, ch, 0, blockSize);
            outB.copyFrom (ch, start, resultB, ch, 0, blockSize);
        }
    }

    EXPECT_LE (maxDifference (inputA, outA, 2), 1.0e-6f);
    EXPECT_LE (maxDifference (inputB, outB, 2), 1.0e-6f);

    // A parameter of one instance is its own.
    auto* dryA = findParameter (*first, "global enabled");
    auto* dryB = findParameter (*second, "global enabled");
    ASSERT_NE (dryA, nullptr);
    ASSERT_NE (dryB, nullptr);

    const float original = dryB->getValue();
    dryA->setValueNotifyingHost (original < 0.5f ? 1.0f : 0.0f);
    const auto stateA = stateOf (*first);
    const auto stateB = stateOf (*second);
    second->setStateInformation (stateB.getData(), (int) stateB.getSize());
    EXPECT_NEAR (dryB->getValue(), original, 1.0e-3f);

    // The first instance's state loaded into the second brings the value along but
    // not the instance id, which the first instance still uses.
    second->setStateInformation (stateA.getData(), (int) stateA.getSize());
    EXPECT_NEAR (dryB->getValue(), dryA->getValue(), 1.0e-3f);

    const auto documentA = pluginDocument (stateOf (*first));
    const auto documentB = pluginDocument (stateOf (*second));
    ASSERT_NE (documentA, nullptr);
    ASSERT_NE (documentB, nullptr);
    EXPECT_TRUE (documentA->hasAttribute ("instanceid"));
    EXPECT_NE (documentA->getStringAttribute ("instanceid"), documentB->getStringAttribute ("instanceid"));

    first->releaseResources();
    second->releaseResources();
}

TEST_F (Vst3Host, AStateWithBandsMeasuresAsTheEqualiserDoesDirectly)
{
    // The same equaliser built in this process: a +6 dB peak at 1 kHz and a low
    // shelf, with x2 polyphase oversampling; its state goes to the hosted instance.
    // (Without latency: a latency change makes JUCE's plug-in wrapper signal the
    // host from the plug-in's own message thread, which a JUCE host refuses unless
    // it runs the plug-in's event loop, as real hosts do.)
    ScopedDataFolders folders;
    auto* frame = new MultiFxFrame();
    std::unique_ptr<juce::AudioProcessor> direct (frame);
    auto* product = new MultiFxProduct (*frame, new EQScenes::Factory ("Orbalinde"));
    auto* eq = dynamic_cast<EQScenes*> (product->getMainElement());
    ASSERT_NE (eq, nullptr);
    frame->prepareToPlay (sampleRate, blockSize);

    auto& oversampler = eq->getActiveOverSampler();
    oversampler.getTypeParameter().setValue (nullptr, {}, true, 0.0);
    oversampler.getRatioParameter().setValue (nullptr, {}, true, 1.0);
    eq->getScene().createBand (nullptr, BandTypeParameter::peak, 1000.0, 6.0 / 15.0);
    eq->getScene().createBand (nullptr, BandTypeParameter::lowShelf, 200.0, -0.2);

    juce::MemoryBlock directState;
    frame->getStateInformation (directState);

    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (giveHostedState (*instance, directState));

    ASSERT_EQ (frame->getLatencySamples(), 0);
    EXPECT_EQ (instance->getLatencySamples(), 0);

    for (double hz : { 100.0, 200.0, 1000.0, 5000.0 })
    {
        const double hosted = sinemeasurement::gainDbAt ([&] (const juce::AudioBuffer<float>& in) { return runThrough (*instance, in); }, hz);
        const double own = sinemeasurement::gainDbAt ([&] (const juce::AudioBuffer<float>& in)
        {
            juce::AudioBuffer<float> out (in);
            juce::MidiBuffer midi;

            for (int start = 0; start < out.getNumSamples(); start += blockSize)
            {
                juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), 2, start, juce::jmin (blockSize, out.getNumSamples() - start));
                frame->processBlock (block, midi);
            }

            return out;
        }, hz);

        EXPECT_NEAR (hosted, own, 0.01) << hz << " Hz";
    }

    EXPECT_NEAR (sinemeasurement::gainDbAt ([&] (const juce::AudioBuffer<float>& in) { return runThrough (*instance, in); }, 1000.0), 6.0, 0.05);
    instance->releaseResources();
}

// A restore through the host and the plug-in parses and applies the whole state twice
// over (the host's document, then the plug-in's); under ThreadSanitizer every memory
// access of that is checked, many times slower: there the rounds are fewer, so
// that the test keeps to its time limit, and every thread still runs through each path.
#if defined (__SANITIZE_THREAD__)
constexpr int restoreRounds = 150;
#else
constexpr int restoreRounds = 1000;
#endif

TEST_F (Vst3Host, RestoringTheOwnStateAThousandTimesWithAudioBetweenStaysSound)
{
    // Each restore rebuilds the instances' references to one another on the host's
    // thread while the plug-in's own message thread delivers the registry's change
    // messages to those references; alone and with neighbours.
    for (const int numInstances : { 1, 3 })
    {
        SCOPED_TRACE (juce::String (numInstances) + " instance(s)");
        std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
        std::vector<juce::MemoryBlock> states;

        for (int i = 0; i < numInstances; ++i)
        {
            instances.push_back (createInstance());
            ASSERT_NE (instances.back(), nullptr);
            states.push_back (stateOf (*instances.back()));
        }

        const auto input = testSignal (2, blockSize, 5);

        for (int round = 0; round < restoreRounds; ++round)
        {
            for (size_t i = 0; i < instances.size(); ++i)
            {
                instances[i]->setStateInformation (states[i].getData(), (int) states[i].getSize());
                const auto output = runThrough (*instances[i], input);

                if (round % 250 == 0 || round == restoreRounds - 1)
                {
                    ASSERT_LE (maxDifference (input, output, 2), 1.0e-6f) << "round " << round;
                }
            }
        }

        for (auto& instance : instances)
            instance->releaseResources();
    }
}

TEST_F (Vst3Host, PreparationsAndRestoresOnTheHostsThreadBesideAutomatedBlocks)
{
    // Two states made in this process: bells bound to slots 1 and 2, and the same bells
    // with slot 1 freed and a third bell bound to slot 3.
    HostedEqualiser direct;
    auto* low = direct.addBell (300.0, 0.0);
    auto* high = direct.addBell (3000.0, 0.0);
    direct.bind (0, low->gain);
    direct.bind (1, high->gain);
    const auto bound = direct.state();
    low->gain.removeAllConnections (nullptr);
    direct.bind (2, direct.addBell (1000.0, 3.0)->gain);
    const auto rebound = direct.state();

    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (giveHostedState (*instance, bound));
    const auto parameters = instance->getParameters();
    const int base = direct.slots().getBaseIndex();

    // The host's audio thread automates the first three slots before every block. The
    // host's message thread (this one) prepares the instance, at one rate and then
    // another (each preparation rewires the host connections), and gives it the states
    // in turn, while the plug-in's own message thread completes the automation's writes.
    std::atomic<bool> hosting { true };
    std::atomic<bool> allFinite { true };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        const auto input = testSignal (2, blockSize, 9);

        for (int n = 0; hosting.load() || n < 50; ++n)
        {
            for (int slot = 0; slot < 3; ++slot)
                parameters[base + slot]->setValue ((float) ((n + 4 * slot) % 10) / 10.0f);

            const auto output = runThrough (*instance, input);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    if (! std::isfinite (output.getSample (ch, i)))
                        allFinite = false;

            blocks = n + 1;
        }
    });

    for (int round = 0; round < 40; ++round)
    {
        instance->prepareToPlay (round % 2 == 0 ? 48000.0 : sampleRate, blockSize);

        if (round % 4 == 3)
            giveHostedState (*instance, round % 8 == 3 ? rebound : bound);

        for (const int until = blocks.load() + 2; blocks.load() < until;)
            HostedEqualiser::pumpMessages (1);
    }

    hosting = false;
    audio.join();
    EXPECT_TRUE (allFinite.load());

    // The bindings of the last state given hold at the last rate: slot 1 moves the low bell.
    instance->prepareToPlay (sampleRate, blockSize);
    ASSERT_TRUE (giveHostedState (*instance, bound));
    parameters[base]->setValueNotifyingHost (0.9f); // +12 dB
    runThrough (*instance, testSignal (2, blockSize, 10));
    EXPECT_NEAR (sinemeasurement::gainDbAt ([&] (const juce::AudioBuffer<float>& in) { return runThrough (*instance, in); }, 300.0), 12.0, 0.2);
    instance->releaseResources();
}

TEST_F (Vst3Host, EveryParameterReportsItsStepsAndRestoresTheValueTheHostReadsBack)
{
    // As a strict host checks it: every parameter gets a value it can take (a step
    // of a stepped one, anything for a continuous one), the state is saved, every
    // parameter is moved again, the state restored: each reads back what it read
    // when the state was saved.
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    const auto parameters = instance->getParameters();
    ASSERT_FALSE (parameters.isEmpty());

    auto* power = findParameter (*instance, "global enabled");
    ASSERT_NE (power, nullptr);
    EXPECT_TRUE (power->isDiscrete());
    EXPECT_EQ (power->getNumSteps(), 2);

    juce::Random random (7);

    auto legalValue = [&] (juce::AudioProcessorParameter& p)
    {
        const int steps = p.getNumSteps();

        if (p.isDiscrete() && steps > 1 && steps < juce::AudioProcessor::getDefaultNumParameterSteps())
            return (float) random.nextInt (steps) / (float) (steps - 1);

        return random.nextFloat();
    };

    auto moveAll = [&]
    {
        for (auto* p : parameters)
            p->setValueNotifyingHost (legalValue (*p));

        runThrough (*instance, testSignal (2, blockSize, 6)); // the processor side gets them
    };

    for (int trial = 0; trial < 3; ++trial)
    {
        SCOPED_TRACE ("trial " + juce::String (trial));
        moveAll();

        std::vector<float> read;

        for (auto* p : parameters)
            read.push_back (p->getValue());

        const auto state = stateOf (*instance);
        moveAll();
        instance->setStateInformation (state.getData(), (int) state.getSize());

        for (int i = 0; i < parameters.size(); ++i)
        {
            // The "MIDI CC" entries are the plug-in format's stand-ins for controller
            // messages, which carry no state.
            if (parameters[i]->getName (1024).startsWith ("MIDI CC "))
                continue;

            EXPECT_NEAR (parameters[i]->getValue(), read[(size_t) i], 1.0e-4f)
                << "\"" << parameters[i]->getName (1024) << "\" (" << parameters[i]->getNumSteps() << " steps)";
        }
    }

    instance->releaseResources();
}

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

TEST_F (Vst3Host, TheHostReadsTheTextOfAnyValueAndTheValueOfAnyText)
{
    // A bell with its gain bound to slot 1 and its type (eleven options) to slot 2, made
    // in this process; the hosted instance gets the state.
    HostedEqualiser direct;
    auto* band = direct.addBell (1000.0, 6.0);
    direct.bind (0, band->gain);
    direct.bind (1, band->type);

    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    const HostedEditController info (*instance, bundle);
    ASSERT_TRUE (info.isConnected());
    ASSERT_TRUE (giveHostedState (*instance, direct.state()));
    const auto parameters = instance->getParameters();

    // The power switch: its two texts, and back.
    auto* power = findParameter (*instance, "global enabled");
    ASSERT_NE (power, nullptr);
    EXPECT_EQ (power->getText (0.0f, 1024), "off");
    EXPECT_EQ (power->getText (1.0f, 1024), "on");
    EXPECT_FLOAT_EQ (power->getValueForText ("on"), 1.0f);
    EXPECT_FLOAT_EQ (power->getValueForText ("off"), 0.0f);

    // The gain slot: the text of each value is the gain's own text of it, and reads back.
    auto* gain = parameters[direct.indexOfSlot (0)];

    for (const float v : { 0.0f, 0.1f, 0.25f, 0.5f, 0.9f, 1.0f })
    {
        SCOPED_TRACE (v);
        const auto text = gain->getText (v, 1024);
        EXPECT_EQ (text, band->gain.textForValue (band->gain.valueAtPosition (v)));
        EXPECT_NEAR (gain->getValueForText (text), v, 0.001f);
    }

    EXPECT_NE (gain->getText (0.0f, 1024), gain->getText (1.0f, 1024));

    // The type slot tells the host one step per option, its texts name each option once,
    // and a host's write of a step plays the option its text names, whichever way the
    // host sweeps. JUCE's hosting keeps the step count it read at start-up and lists no
    // texts: the steps are read as a host reads them once told they changed, the texts
    // one step at a time.
    const int typeIndex = direct.indexOfSlot (1);
    auto* type = parameters[typeIndex];
    const int options = band->type.getNumOptions();

    for (int waited = 0; waited < 5000 && info.at (typeIndex).stepCount != options - 1; waited += 10)
        HostedEqualiser::pumpMessages (10);

    ASSERT_EQ (info.at (typeIndex).stepCount, options - 1);
    juce::StringArray listed;

    for (int k = 0; k < options; ++k)
        listed.add (type->getText ((float) k / (float) (options - 1), 1024));

    juce::StringArray distinct (listed);
    distinct.removeDuplicates (false);
    EXPECT_EQ (distinct.size(), options) << listed.joinIntoString (", ");

    std::vector<int> sweep;

    for (int k = 0; k < options; ++k)
        sweep.push_back (k);

    for (int k = options - 1; k >= 0; --k)
        sweep.push_back (k);

    for (const int k : sweep)
    {
        SCOPED_TRACE ("step " + juce::String (k));
        const float v = (float) k / (float) (options - 1);
        const auto named = type->getText (v, 1024);
        EXPECT_EQ (named, listed[k]);
        EXPECT_EQ (named, band->type.textForValue (k));
        EXPECT_NEAR (type->getValueForText (named), v, 1.0e-6f);

        type->setValueNotifyingHost (v);
        runThrough (*instance, testSignal (2, blockSize, 11));
        EXPECT_EQ (type->getCurrentValueAsText(), named);
    }

    // A free slot reads its own numbers.
    auto* free = parameters[direct.indexOfSlot (2)];
    EXPECT_EQ (free->getText (0.25f, 1024), "0.25");
    EXPECT_NEAR (free->getValueForText ("0.75"), 0.75f, 1.0e-6f);
    instance->releaseResources();
}

namespace
{
/** Every wake of the threads of this process so far: the voluntary context switches
    the kernel counted for each (a thread that sleeps and wakes again switches once per
    wake). The involuntary ones are not wakes: the kernel preempted a thread that was
    running, as it does more often on a busy machine or when a sanitizer stretches the
    work a thread does while awake. */
std::map<juce::String, long> wakesByThread()
{
    std::map<juce::String, long> wakes;

    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        const auto status = task.getChildFile ("status").loadFileAsString();
        const auto name = task.getChildFile ("comm").loadFileAsString().trim() + " " + task.getFileName();
        long switches = 0;

        for (const auto& line : juce::StringArray::fromLines (status))
            if (line.startsWith ("voluntary_ctxt_switches:"))
                switches += line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

        wakes[name] = switches;
    }

    return wakes;
}
} // namespace

TEST_F (Vst3Host, APreparedInstanceWithoutBlocksLeavesTheProcessAtRest)
{
    // No run loop comes from this host (no editor is open), so the plug-in runs JUCE's
    // messages on a thread of its own; with no block and no write, no thread of the
    // process should wake more than now and then.
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    HostedEqualiser::pumpMessages (300);

    const auto before = wakesByThread();
    std::this_thread::sleep_for (std::chrono::seconds (1));
    const auto after = wakesByThread();

    long total = 0;
    juce::String busiest;

    for (const auto& [name, count] : after)
    {
        const auto earlier = before.find (name);
        const long woke = count - (earlier != before.end() ? earlier->second : 0);
        total += woke;

        if (woke > 5)
            busiest << name << ": " << woke << "; ";
    }

    EXPECT_LT (total, 40) << "wakes in one second of rest, by thread: " << busiest;
    instance->releaseResources();
}

// A host that tells the rendering mode only with its blocks: the wrapper hands the
// process data's mode to the plug-in on the audio thread before each block, the first one
// of a new preparation included. Going offline there, where the offline oversampling is
// set apart (four times a new rate, linear phase), the audio thread never prepares it
// (no block costs it more than a block's work: the render's first block waits for the
// switch), every block carries the bell, and the plug-in runs and reports the offline
// oversampling's latency.
TEST_F (Vst3Host, OfflineToldOnlyWithTheBlocksIsSwitchedOffTheAudioThread)
{
    constexpr double newRate = 96000.0;
    constexpr double probeHz = 12.0 * newRate / blockSize; // whole cycles in a block

    HostedEqualiser direct;
    direct.addBell (probeHz, 12.0);
    auto& offline = direct.eq->getOfflineOverSampler();
    offline.getTypeParameter().setValue (nullptr, {}, true, 1);
    offline.getRatioParameter().setValue (nullptr, {}, true, 2);
    offline.getSyncParameter().setValue (nullptr, {}, true, 0.0);

    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (giveHostedState (*instance, direct.state()));
    instance->releaseResources();
    instance->prepareToPlay (newRate, blockSize); // set up in real time
    HostedEqualiser::pumpMessages (50);
    ASSERT_EQ (instance->getLatencySamples(), 0);
    instance->setNonRealtime (true); // the host's side only: the mode its process data carry

    std::atomic<bool> hosting { true };
    std::atomic<int> blocks { 0 };
    double worstBlockCpuMs = 0.0, quietestDb = 100.0;

    std::thread audio ([&]
    {
        const int numChannels = juce::jmax (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
        juce::AudioBuffer<float> block (numChannels, blockSize);
        juce::MidiBuffer midi;

        for (int n = 0; hosting.load() && n < 20000; ++n)
        {
            block.clear();

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (ch, i, (float) (0.25 * std::sin (sinemeasurement::twoPi * probeHz * i / newRate)));

            const testsupport::ThreadCost cost;
            instance->processBlock (block, midi);
            worstBlockCpuMs = juce::jmax (worstBlockCpuMs, cost.cpuMs());

            // The first block starts the bell from rest; the switch starts the new
            // oversampling from rest, and a latency shifts the signal in its block.
            if (n > 0 && instance->getLatencySamples() == 0)
                quietestDb = juce::jmin (quietestDb, 20.0 * std::log10 (sinemeasurement::amplitudeOver (block, probeHz, newRate) / 0.25));

            blocks = n + 1;
        }
    });

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);

    while ((instance->getLatencySamples() == 0 || blocks.load() < 4) && std::chrono::steady_clock::now() < deadline)
        HostedEqualiser::pumpMessages (5);

    hosting = false;
    audio.join();

    EXPECT_GT (instance->getLatencySamples(), 0) << "the plug-in never switched to the offline oversampling";
    EXPECT_GE (blocks.load(), 4);
    EXPECT_LT (worstBlockCpuMs, 20.0 * testsupport::sanitizerSlowdown) << "a block prepared the switch";
    EXPECT_GT (quietestDb, 9.0) << "a block left the bell out";
    instance->releaseResources();
}

TEST_F (Vst3Host, DISABLED_ExitsWithAnInstanceAlive)
{
    // Run by the next test in a process of its own: exit() with a prepared instance that
    // the host never deletes.
    auto* instance = createInstance().release();
    ASSERT_NE (instance, nullptr);
    runThrough (*instance, testSignal (2, blockSize, 12));
    capture->release();
    std::fflush (nullptr);
    std::exit (0);
}

TEST_F (Vst3Host, AHostCanExitWithInstancesAlive)
{
    // The child leaves its instance, and what the instance holds, on purpose: what this
    // test is about is that the exit itself ends well.
    const auto run = testsupport::runTestInChildProcess ("Vst3Host.DISABLED_ExitsWithAnInstanceAlive");

    EXPECT_TRUE (run.endedWell) << run.how << "\n" << run.output;
    EXPECT_TRUE (run.output.contains ("[ RUN      ] Vst3Host.DISABLED_ExitsWithAnInstanceAlive")) << run.output;
    EXPECT_FALSE (run.output.contains ("terminate called")) << run.output;
}

} // namespace vst3_host_test
