// Loads the built VST3 bundle through JUCE's own VST3 hosting, the way a host
// would: describe the bundle, create instances, process audio, read the
// parameter list and the text of their values, save and restore the state, exit with
// instances alive. The host's automation slots and MIDI are in Vst3HostSlotsTest.cpp,
// its threads beside the blocks in Vst3HostThreadsTest.cpp.
//
// The plug-in is a separate module with its own copy of JUCE and of our code,
// so nothing of its state is shared with this process: everything below goes
// through the host interface only.

#include "../eq/SineMeasurement.h"
#include "HostedEqualiser.h"
#include "Vst3HostTestSupport.h"
#include "HostedBundleTest.h"
#include "HostedEditController.h"
#include "HostedVst3.h"
#include "PluginTestSupport.h"
#include "StandardErrorCapture.h"
#include "support/ChildProcess.h"
#include "support/ToleratedAssertion.h"
#include "dsp/BandParameters.h"
#include "eq/EQScene.h"
#include "eq/EQScenes.h"
#include "plugin/AudioProcessorLight.h"
#include "plugin/MultiFxProduct.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace vst3_host_test
{

using namespace vst3_host_support;

#ifndef ORBALINDE_VST3_BUNDLE
 #error "ORBALINDE_VST3_BUNDLE (the path of the built VST3 bundle) is set by CMakeLists.txt"
#endif

using hostedvst3::giveHostedState;
using hostedvst3::stateOf;

namespace
{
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
