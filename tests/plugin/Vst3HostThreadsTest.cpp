// The built VST3 bundle under the host's threads, driven through JUCE's own VST3 hosting
// as a host would: its own state restored a thousand times with audio between,
// preparations and restores on the host's thread beside automated blocks, a prepared
// instance without blocks at rest, and offline told only with the blocks.

#include "../eq/SineMeasurement.h"
#include "Vst3HostTestSupport.h"
#include "HostedEqualiser.h"
#include "PluginTestSupport.h"
#include "support/ThreadCost.h"
#include "dsp/BandParameters.h"
#include "eq/EQScene.h"
#include "eq/EQScenes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <thread>
#include <vector>

namespace vst3_host_threads_test
{

using namespace vst3_host_support;
using hostedvst3::giveHostedState;
using hostedvst3::stateOf;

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

    // The host runs its blocks on a thread of its own and its message loop here, in turn:
    // the framework's host keeps the latency it was told in a plain field its message
    // thread writes, so the blocks read the latency this thread read after its last turn.
    std::atomic<bool> hosting { true };
    std::atomic<int> blocks { 0 }, blocksAsked { 0 }, latencySeen { 0 };
    double worstBlockCpuMs = 0.0, quietestDb = 100.0;

    std::thread audio ([&]
    {
        const int numChannels = juce::jmax (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
        juce::AudioBuffer<float> block (numChannels, blockSize);
        juce::MidiBuffer midi;

        for (int n = 0; hosting.load() && n < 20000; ++n)
        {
            while (hosting.load() && blocksAsked.load() <= n)
                std::this_thread::yield();

            if (! hosting.load())
                break;

            block.clear();

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (ch, i, (float) (0.25 * std::sin (sinemeasurement::twoPi * probeHz * i / newRate)));

            const testsupport::ThreadCost cost;
            instance->processBlock (block, midi);
            worstBlockCpuMs = juce::jmax (worstBlockCpuMs, cost.cpuMs());

            // The first block starts the bell from rest; the switch starts the new
            // oversampling from rest, and a latency shifts the signal in its block.
            if (n > 0 && latencySeen.load() == 0)
                quietestDb = juce::jmin (quietestDb, 20.0 * std::log10 (sinemeasurement::amplitudeOver (block, probeHz, newRate) / 0.25));

            blocks = n + 1;
        }
    });

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);

    while ((latencySeen.load() == 0 || blocks.load() < 4) && std::chrono::steady_clock::now() < deadline)
    {
        const int asked = ++blocksAsked;

        while (blocks.load() < asked && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();

        HostedEqualiser::pumpMessages (5);
        latencySeen = instance->getLatencySamples();
    }

    hosting = false;
    audio.join();

    EXPECT_GT (instance->getLatencySamples(), 0) << "the plug-in never switched to the offline oversampling";
    EXPECT_GE (blocks.load(), 4);
    EXPECT_LT (worstBlockCpuMs, 20.0 * testsupport::sanitizerSlowdown) << "a block prepared the switch";
    EXPECT_GT (quietestDb, 9.0) << "a block left the bell out";
    instance->releaseResources();
}

} // namespace vst3_host_threads_test
