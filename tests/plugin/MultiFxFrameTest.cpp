#include "PluginTestSupport.h"
#include "../support/AllocationCounter.h"
#include "../support/LockCounter.h"
#include "../support/MessageLoopStep.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace multi_fx_frame_test
{

namespace
{

struct FrameWithProbe
{
    FrameWithProbe() : probe (new ProbeProduct (frame)) {}

    ScopedDataFolders folders;
    MultiFxFrame frame;
    ProbeProduct* probe; // owned by the frame
};

/** 1, 2, 3, ... on the left, the negated ramp on the right. */
juce::AudioBuffer<float> ramp (int numChannels, int numSamples)
{
    juce::AudioBuffer<float> b (numChannels, numSamples);

    for (int i = 0; i < numSamples; ++i)
        for (int ch = 0; ch < numChannels; ++ch)
            b.setSample (ch, i, (float) (i + 1) * (ch == 0 ? 1.0f : -1.0f));

    return b;
}

/** Runs the signal through the frame in blocks of blockSize; answers the output. */
juce::AudioBuffer<float> runInBlocks (MultiFxFrame& frame, const juce::AudioBuffer<float>& input, int blockSize)
{
    juce::AudioBuffer<float> output (input);
    juce::MidiBuffer midi;

    for (int start = 0; start < input.getNumSamples(); start += blockSize)
    {
        const int n = juce::jmin (blockSize, input.getNumSamples() - start);
        juce::AudioBuffer<float> block (input.getNumChannels(), n);

        for (int ch = 0; ch < input.getNumChannels(); ++ch)
            block.copyFrom (ch, 0, input, ch, start, n);

        frame.processBlock (block, midi);

        for (int ch = 0; ch < input.getNumChannels(); ++ch)
            output.copyFrom (ch, start, block, ch, 0, n);
    }

    return output;
}

class CountingProcessorListener : public juce::AudioProcessorListener
{
public:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        lastIndex = index;
        lastValue = value;
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
            ++latencyChanges;
    }

    int latencyChanges = 0, lastIndex = -1;
    float lastValue = -1.0f;
};

} // namespace

TEST (MultiFxFrame, NewFrameDefaultsAndBuses)
{
    ScopedDataFolders folders;
    MultiFxFrame frame;

    EXPECT_EQ (frame.getLatency(), 0);
    EXPECT_EQ (frame.getLatencySamples(), 0);
    EXPECT_TRUE (frame.getPowerParameter().isOn());
    EXPECT_FALSE (frame.isBypassed());
    EXPECT_FALSE (frame.getShowHelpParameter().isOn());
    EXPECT_TRUE (frame.getCompensateParameter().isOn());
    EXPECT_EQ (frame.getCompensateParameter().getHostName(), "compensate latency on bypass");
    EXPECT_EQ (frame.getPowerParameter().getIconName(), "power");
    EXPECT_EQ (frame.getShowHelpParameter().getIconName(), "help");
    EXPECT_EQ (frame.getEditorWidth(), 900);
    EXPECT_EQ (frame.getEditorHeight(), 556);
    EXPECT_EQ (frame.getName(), "unnamed");
    EXPECT_EQ (frame.getHostParameters().getName(), "pluginParameters");
    EXPECT_TRUE (frame.acceptsMidi()); // for the MIDI modulation sources
    EXPECT_FALSE (frame.producesMidi());

    ASSERT_EQ (frame.getBusCount (true), 2);
    ASSERT_EQ (frame.getBusCount (false), 1);
    EXPECT_EQ (frame.getBus (true, 0)->getName(), "input1");
    EXPECT_EQ (frame.getBus (true, 1)->getName(), "input2");
    EXPECT_EQ (frame.getBus (false, 0)->getName(), "output1");
    EXPECT_TRUE (frame.getBus (true, 0)->isEnabled());
    EXPECT_FALSE (frame.getBus (true, 1)->isEnabled());
    EXPECT_EQ (frame.getBus (true, 1)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (frame.getTotalNumInputChannels(), 2);
    EXPECT_EQ (frame.getTotalNumOutputChannels(), 2);
}

TEST (MultiFxFrame, ProductRegistersAndAnswersNamesAndPrograms)
{
    FrameWithProbe f;

    EXPECT_EQ (f.frame.getProduct(), f.probe);
    EXPECT_EQ (f.frame.getAudioClient(), f.probe);
    EXPECT_EQ (f.frame.getName(), "Orbalinde");
    EXPECT_EQ (f.frame.getProgramName (7), "Orbalinde");
    EXPECT_EQ (f.frame.getNumPrograms(), 1);
    f.frame.setCurrentProgram (3);
    EXPECT_EQ (f.frame.getCurrentProgram(), 0);

    f.frame.prepareToPlay (48000.0, 256);
    EXPECT_EQ (f.probe->prepared, 1);
    EXPECT_EQ (f.probe->numInputs, 2);
    EXPECT_EQ (f.probe->numOutputs, 2);
}

// The four bypass cases, for several latencies, block sizes and channel counts.
TEST (MultiFxFrame, BypassTable)
{
    for (int numChannels : { 1, 2 })
        for (int latency : { 0, 1, 64, 48 })
            for (int blockSize : { 1, 17, 512 })
            {
                SCOPED_TRACE (juce::String (numChannels) + " channels, latency " + juce::String (latency)
                              + ", block " + juce::String (blockSize));
                const auto input = ramp (numChannels, 3 * 512 + 5);

                {   // power off, compensation off: untouched, product not called
                    FrameWithProbe f;
                    f.frame.setLatency (latency);
                    f.frame.getCompensateParameter().setValue (nullptr, {}, true, 0.0);
                    f.frame.setBypassed (true);

                    const auto out = runInBlocks (f.frame, input, blockSize);

                    EXPECT_EQ (f.probe->processed.load(), 0);

                    for (int ch = 0; ch < numChannels; ++ch)
                        ASSERT_EQ (std::memcmp (out.getReadPointer (ch), input.getReadPointer (ch),
                                                sizeof (float) * (size_t) input.getNumSamples()), 0);
                }

                {   // power off, compensation on: the input delayed by exactly the latency
                    FrameWithProbe f;
                    f.frame.setLatency (latency);
                    f.frame.setBypassed (true);

                    const auto out = runInBlocks (f.frame, input, blockSize);

                    EXPECT_GT (f.probe->processed.load(), 0);

                    for (int ch = 0; ch < numChannels; ++ch)
                        for (int i = 0; i < input.getNumSamples(); ++i)
                            ASSERT_EQ (out.getSample (ch, i), i < latency ? 0.0f : input.getSample (ch, i - latency))
                                << "channel " << ch << " sample " << i;
                }

                for (bool compensating : { false, true })
                {   // power on: the product's output
                    FrameWithProbe f;
                    f.frame.setLatency (latency);
                    f.frame.getCompensateParameter().setValue (nullptr, {}, true, compensating ? 1.0 : 0.0);

                    const auto out = runInBlocks (f.frame, input, blockSize);

                    EXPECT_GT (f.probe->processed.load(), 0);
                    EXPECT_TRUE (f.probe->denormalsOff.load());

                    for (int ch = 0; ch < numChannels; ++ch)
                        for (int i = 0; i < input.getNumSamples(); i += 97)
                            ASSERT_EQ (out.getSample (ch, i), 0.5f * input.getSample (ch, i));
                }
            }
}

TEST (MultiFxFrame, BlockTheProductLeavesAloneIsTheDelayedInput)
{
    // Without latency the frame keeps no copy of the input: the untouched block is it.
    for (int latency : { 0, 1, 48 })
        for (int blockSize : { 17, 512 })
        {
            SCOPED_TRACE (juce::String ("latency ") + juce::String (latency) + ", block " + juce::String (blockSize));
            FrameWithProbe f;
            f.frame.setLatency (latency);
            f.probe->refusing = true;
            const auto input = ramp (2, 2 * 512 + 5);
            const auto out = runInBlocks (f.frame, input, blockSize);

            EXPECT_EQ (f.probe->processed.load(), 0);
            EXPECT_GT (f.frame.getBlocksPassedUnprocessed(), 0);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < input.getNumSamples(); ++i)
                    ASSERT_EQ (out.getSample (ch, i), i < latency ? 0.0f : input.getSample (ch, i - latency))
                        << "channel " << ch << " sample " << i;

            // Running again, the product's output follows at once.
            f.probe->refusing = false;
            const auto processed = runInBlocks (f.frame, input, blockSize);
            EXPECT_EQ (processed.getSample (0, 600), 0.5f * input.getSample (0, 600));
        }
}

// A block the product hands back idle counts as run: no delayed input is put in its
// place. And the delay line a latency brings starts empty each time the latency comes
// back, whatever it held before the latency went to 0.
TEST (MultiFxFrame, IdleBlocksPassAsTheyCameAndALatencyThatComesBackStartsSilent)
{
    FrameWithProbe f;
    const auto input = ramp (2, 2 * 512);

    f.probe->idle = true;
    const auto idle = runInBlocks (f.frame, input, 512);
    EXPECT_EQ (f.probe->processed.load(), 0);
    EXPECT_EQ (f.probe->passesSeen.load(), 2);
    EXPECT_EQ (f.frame.getBlocksPassedUnprocessed(), 0);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (idle.getSample (ch, i), input.getSample (ch, i)) << "channel " << ch << " sample " << i;

    f.probe->idle = false;
    f.probe->refusing = true;

    for (int latency : { 48, 0, 48 })
    {
        f.frame.setLatency (latency);
        const auto out = runInBlocks (f.frame, input, 512);

        // Left alone, the block is the input delayed by the latency, silence first.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_EQ (out.getSample (ch, i), i < latency ? 0.0f : input.getSample (ch, i - latency))
                    << "latency " << latency << ", channel " << ch << " sample " << i;
    }
}

TEST (MultiFxFrame, DenormalModeIsRestoredAfterTheProduct)
{
    FrameWithProbe f;
    const bool before = juce::FloatVectorOperations::areDenormalsDisabled();
    auto block = ramp (2, 64);
    juce::MidiBuffer midi;

    f.frame.processBlock (block, midi);

    EXPECT_TRUE (f.probe->denormalsOff.load());
    EXPECT_EQ (juce::FloatVectorOperations::areDenormalsDisabled(), before);
}

// "compensate" switched off while a bypassed block runs: the block still follows what
// the switch said when it started (delayed input), never the product's output.
TEST (MultiFxFrame, CompensateIsReadOncePerBlock)
{
    FrameWithProbe f;
    f.frame.setLatency (3);
    f.frame.setBypassed (true);
    f.probe->onProcess = [&f] { f.frame.getCompensateParameter().setValue (nullptr, {}, true, 0.0); };

    auto block = ramp (2, 8);
    juce::MidiBuffer midi;
    f.frame.processBlock (block, midi);

    EXPECT_EQ (f.probe->processed.load(), 1);
    const float expected[] = { 0, 0, 0, 1, 2, 3, 4, 5 };

    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (block.getSample (0, i), expected[i]) << i;
}

TEST (MultiFxFrame, SilentBlockGivesSilentDelayedCopy)
{
    FrameWithProbe f;
    f.frame.setLatency (4);
    f.frame.setBypassed (true);
    juce::MidiBuffer midi;

    auto first = ramp (2, 4);
    f.frame.processBlock (first, midi);

    juce::AudioBuffer<float> silent (2, 4);
    silent.clear();
    f.frame.processBlock (silent, midi);

    // The ramp comes out of the delay line with the silent block.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (silent.getSample (0, i), (float) (i + 1));

    auto next = ramp (2, 4);
    f.frame.processBlock (next, midi);

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (next.getSample (1, i), 0.0f);
}

TEST (MultiFxFrame, LatencyReportsOnlyChanges)
{
    FrameWithProbe f;
    CountingProcessorListener listener;
    f.frame.juce::AudioProcessor::addListener (&listener);

    f.frame.setLatency (0);
    EXPECT_EQ (listener.latencyChanges, 0);

    f.frame.setLatency (64);
    EXPECT_EQ (listener.latencyChanges, 1);
    EXPECT_EQ (f.frame.getLatencySamples(), 64);

    f.frame.setLatency (64);
    EXPECT_EQ (listener.latencyChanges, 1);

    f.frame.setLatency (-5); // clamped to 0
    EXPECT_EQ (listener.latencyChanges, 2);
    EXPECT_EQ (f.frame.getLatency(), 0);

    f.frame.juce::AudioProcessor::removeListener (&listener);
}

// Run under ThreadSanitizer: the delay line changes length while blocks are processed.
TEST (MultiFxFrame, LatencyChangesWhileAnotherThreadProcesses)
{
    FrameWithProbe f;
    f.frame.setBypassed (true);
    f.frame.prepareToPlay (44100.0, 128);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> block (2, 128);
                           juce::MidiBuffer midi;

                           while (! stop.load())
                           {
                               block.clear();
                               block.setSample (0, 0, 1.0f);
                               f.frame.processBlock (block, midi);
                               ++blocks;
                           }
                       });

    for (int i = 0; i < 400; ++i)
        f.frame.setLatency ((i * 37) % 300);

    while (blocks.load() < 50)
        std::this_thread::yield();

    stop = true;
    audio.join();

    // Afterwards the line has the last length exactly.
    f.frame.setLatency (5);
    auto block = ramp (1, 16);
    juce::MidiBuffer midi;
    f.frame.processBlock (block, midi);
    EXPECT_EQ (block.getSample (0, 4), 0.0f);
    EXPECT_EQ (block.getSample (0, 5), 1.0f);
}

// The instance's lock orders model edits (the editor holds it through every gesture);
// the blocks never wait for it, bypassed or not.
TEST (MultiFxFrame, BlocksRunWhileAnotherThreadHoldsTheInstanceLock)
{
    for (bool bypassed : { false, true })
    {
        SCOPED_TRACE (bypassed ? "bypassed" : "running");
        FrameWithProbe f;
        f.frame.prepareToPlay (44100.0, 64);
        f.frame.setLatency (16);
        f.frame.setBypassed (bypassed);

        std::promise<void> held, release;
        std::thread editor ([&]
        {
            const juce::ScopedLock sl (f.frame.getProcessLock());
            held.set_value();
            release.get_future().wait();
        });

        held.get_future().wait();
        auto blocks = std::async (std::launch::async, [&f] { return runInBlocks (f.frame, ramp (2, 640), 64); });
        const bool finished = blocks.wait_for (std::chrono::seconds (5)) == std::future_status::ready;
        release.set_value();
        editor.join();

        ASSERT_TRUE (finished) << "a block waited for the instance's lock";
        const auto out = blocks.get();
        EXPECT_EQ (out.getSample (0, 100), bypassed ? 85.0f : 0.5f * 101.0f);
    }
}

// A latency reported from inside a block (a host write the block applies) that the
// delay line has no room for: the block takes no lock, allocates nothing, posts nothing
// and keeps the length it has; the message thread reports the latency to the host and
// makes the longer line, which the next block takes.
TEST (MultiFxFrame, LatencyGrownFromInsideABlockIsMadeOnTheMessageThread)
{
    FrameWithProbe f;
    f.frame.prepareToPlay (44100.0, 64);
    f.frame.setLatency (4);
    f.frame.setBypassed (true);

    int allocations = -1, locks = -1, posts = -1;
    f.probe->onProcess = [&]
    {
        const testsupport::AllocationCounter allocationCounter;
        const testsupport::LockCounter lockCounter;
        f.frame.setLatency (3000);
        allocations = allocationCounter.count();
        locks = lockCounter.count() + lockCounter.tries();
        posts = lockCounter.posts();
    };

    f.frame.setBypassed (false);
    auto block = ramp (2, 64);
    juce::MidiBuffer midi;
    f.frame.processBlock (block, midi);
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (posts, 0);

    if (testsupport::LockCounter::counts())
    {
        EXPECT_EQ (locks, 0);
    }

    EXPECT_EQ (f.frame.getLatency(), 3000);
    EXPECT_EQ (f.frame.getLatencySamples(), 4) << "the host is told on the message thread";

    f.probe->onProcess = nullptr;
    f.frame.setBypassed (true);

    // Until the message thread has run, the bypass keeps the old length.
    auto early = ramp (2, 8);
    f.frame.processBlock (early, midi);
    EXPECT_NE (early.getSample (0, 7), 0.0f);

    // The blocks bring the builder's passes that tell the message thread.
    const auto deadline = juce::Time::getMillisecondCounter() + 2000;

    while (f.frame.getLatencySamples() != 3000 && juce::Time::getMillisecondCounter() < deadline)
    {
        auto more = ramp (2, 8);
        f.frame.processBlock (more, midi);

        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }

    EXPECT_EQ (f.frame.getLatencySamples(), 3000);

    // The switch to bypass fades for as long as the blocks above happened to take before
    // the message thread ran: silence longer than the fade and the line ends both, so that
    // what follows is the delayed input alone.
    juce::AudioBuffer<float> silence (2, 4096);
    silence.clear();
    runInBlocks (f.frame, silence, 64);
    const auto out = runInBlocks (f.frame, ramp (2, 3200), 64);

    for (int i = 0; i < 3000; i += 111)
        ASSERT_EQ (out.getSample (0, i), 0.0f) << i;

    EXPECT_EQ (out.getSample (0, 3000), 1.0f);
}

TEST (MultiFxFrame, BusesLayoutTable)
{
    ScopedDataFolders folders;
    MultiFxFrame frame;
    const auto set = [] (int n) { return n == 0 ? juce::AudioChannelSet::disabled() : juce::AudioChannelSet::discreteChannels (n); };

    struct Case { int in, out; bool noInputBus; bool expected; };
    const Case cases[] = {
        { 1, 1, false, true },  { 2, 2, false, true },  { 2, 1, false, true },  { 4, 2, false, true },
        { 1, 2, false, false }, { 2, 4, false, false }, { 0, 2, true, false },  { 6, 2, false, false },
        { 0, 1, false, false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;

        if (! c.noInputBus)
        {
            layout.inputBuses.add (set (c.in));
            layout.inputBuses.add (juce::AudioChannelSet::stereo()); // never looked at
        }

        layout.outputBuses.add (set (c.out));

        EXPECT_EQ (frame.checkBusesLayoutSupported (layout), c.expected) << c.in << " in, " << c.out << " out";
    }
}

TEST (MultiFxFrame, SetBypassedAnnouncesOnlyChanges)
{
    FrameWithProbe f;

    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } counter;

    f.frame.addChangeListener (&counter);

    f.frame.setBypassed (false);
    f.frame.dispatchPendingMessages();
    EXPECT_EQ (counter.count, 0);

    f.frame.setBypassed (true);
    f.frame.dispatchPendingMessages();
    EXPECT_EQ (counter.count, 1);
    EXPECT_TRUE (f.frame.isBypassed());

    f.frame.setBypassed (true);
    f.frame.dispatchPendingMessages();
    EXPECT_EQ (counter.count, 1);

    f.frame.removeChangeListener (&counter);
}

TEST (MultiFxFrame, ResetStateAnnouncesBeforeAndAfterAndClearsHistory)
{
    FrameWithProbe f;
    juce::Array<bool> resettingSeen;

    struct Watcher : juce::ChangeListener
    {
        explicit Watcher (VexoFrame& fr, juce::Array<bool>& s) : frame (fr), seen (s) {}
        void changeListenerCallback (juce::ChangeBroadcaster*) override { seen.add (frame.isResetting()); }
        VexoFrame& frame;
        juce::Array<bool>& seen;
    } watcher (f.frame, resettingSeen);

    f.frame.getHistory()->beginNewTransaction ("change");
    f.frame.getShowHelpParameter().setValue (f.frame.getHistory(), "showHelp", true, 1.0);
    ASSERT_TRUE (f.frame.getHistory()->canUndo());

    f.frame.addChangeListener (&watcher);
    EXPECT_TRUE (f.frame.resetState());
    f.frame.removeChangeListener (&watcher);

    EXPECT_EQ (resettingSeen, juce::Array<bool> ({ true, false }));
    EXPECT_FALSE (f.frame.getHistory()->canUndo());
    EXPECT_FALSE (f.frame.isResetting());
}

// A latency can be reported from inside a change that holds locks the audio thread
// takes after the process lock; the report must not wait for that lock. The delay
// line follows at a block once its storage is there.
TEST (MultiFxFrame, LatencyReportNeverWaitsForTheProcessLock)
{
    FrameWithProbe f;
    f.frame.setBypassed (true);
    f.frame.setLatency (6); // storage for 6

    std::atomic<bool> holding { false }, release { false };
    std::thread block ([&]
    {
        const juce::ScopedLock sl (f.frame.getProcessLock()); // a block in flight
        holding = true;

        while (! release.load())
            std::this_thread::yield();
    });

    while (! holding.load())
        std::this_thread::yield();

    // Returns although the lock is held: reported at once, the line follows later.
    f.frame.setLatency (2);
    EXPECT_EQ (f.frame.getLatencySamples(), 2);
    release = true;
    block.join();

    // Within the existing storage the next block applies the new length.
    auto shorter = ramp (1, 8);
    juce::MidiBuffer midi;
    f.frame.processBlock (shorter, midi);
    EXPECT_EQ (shorter.getSample (0, 1), 0.0f);
    EXPECT_EQ (shorter.getSample (0, 2), 1.0f);
}

// A host's bypass is the frame's bypass: with "compensate" on the output is the input
// delayed by the reported latency (and the product keeps running), with it off the input
// passes untouched and the product rests.
TEST (MultiFxFrame, HostBypassIsTheLatencyCompensatedBypass)
{
    constexpr int latency = 64, blockSize = 100;

    for (bool compensating : { true, false })
    {
        SCOPED_TRACE (compensating ? "compensate on" : "compensate off");
        FrameWithProbe f;
        f.frame.prepareToPlay (44100.0, blockSize);
        f.frame.setLatency (latency);
        f.frame.getCompensateParameter().setValue (nullptr, {}, true, compensating ? 1.0 : 0.0);

        const auto input = ramp (2, 5 * blockSize);
        auto output = input;
        juce::MidiBuffer midi;

        for (int start = 0; start < input.getNumSamples(); start += blockSize)
        {
            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, blockSize);
            f.frame.processBlockBypassed (block, midi);
        }

        EXPECT_EQ (f.probe->processed.load() > 0, compensating);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
            {
                const float expected = ! compensating ? input.getSample (ch, i)
                                                      : (i < latency ? 0.0f : input.getSample (ch, i - latency));
                ASSERT_EQ (output.getSample (ch, i), expected) << "channel " << ch << " sample " << i;
            }
    }
}

// A switch of the host's bypass while the latency is compensated fades between the
// processed block and the delayed input over a few hundred frames, either way, instead
// of jumping; once faded, each is exact. Without compensation the two do not line up,
// and the switch is immediate.
TEST (MultiFxFrame, BypassSwitchesFadeWhileTheLatencyIsCompensated)
{
    for (bool compensating : { true, false })
    {
        SCOPED_TRACE (compensating ? "compensated" : "not compensated");
        FrameWithProbe f;
        f.frame.prepareToPlay (44100.0, 64);
        f.frame.setLatency (16);
        f.frame.getCompensateParameter().setValue (nullptr, {}, true, compensating ? 1.0 : 0.0);

        // A constant input: the product gives half of it, the bypass all of it.
        std::vector<float> out;
        juce::MidiBuffer midi;

        for (int b = 0; b < 60; ++b)
        {
            if (b == 10 || b == 30)
                f.frame.setBypassed (b == 10);

            juce::AudioBuffer<float> block (2, 64);

            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (block.getWritePointer (ch), 1.0f, 64);

            f.frame.processBlock (block, midi);
            out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + 64);
        }

        float largestStep = 0.0f;

        for (size_t i = 641; i < out.size(); ++i)
            largestStep = std::max (largestStep, std::abs (out[i] - out[i - 1]));

        if (compensating)
            EXPECT_LT (largestStep, 0.01f) << "a switch jumped";
        else
            EXPECT_NEAR (largestStep, 0.5f, 1.0e-6f) << "a switch faded without the latency compensated";

        EXPECT_EQ (out[29 * 64], 1.0f) << "bypassed, once faded";
        EXPECT_EQ (out[59 * 64], 0.5f) << "processed, once faded";
    }
}

} // namespace multi_fx_frame_test
