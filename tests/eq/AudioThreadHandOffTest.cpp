// What the host's audio thread hands to the other threads and takes from them while it
// runs the program's processor: MIDI learn, an LFO's velocity map, the analysers and a
// latency that changes inside a block. The blocks run on a thread of their own while
// the message thread does its part; on the blocks' thread nothing takes a lock (nor
// tries one), allocates or posts a message, and what it tells arrives all the same.

#include "ModulatedEQ.h"
#include "analysis/StereoAnalyzer.h"
#include "analysis/polyviewIO.h"
#include "ui/modulation/MidiLearner.h"
#include "support/AllocationCounter.h"
#include "support/LockCounter.h"

#include <atomic>
#include <functional>
#include <thread>

namespace audio_thread_hand_off_test
{

namespace
{
constexpr int handOffBlockSize = 256;

/** What the blocks' thread did that it must not. */
struct AudioThreadCounts
{
    int locks = -1, tries = -1, posts = -1, allocations = -1;

    /** realTime: no lock and no allocation either (an offline block may build what a
        value it stores needs, which allocates and locks). */
    void expectNone (bool realTime = true) const
    {
        EXPECT_EQ (posts, 0) << "messages posted from the blocks' thread";

        if (! realTime)
            return;

        EXPECT_EQ (allocations, 0) << "allocations on the blocks' thread";

        if (testsupport::LockCounter::counts())
        {
            EXPECT_EQ (locks, 0) << "locks taken on the blocks' thread";
            EXPECT_EQ (tries, 0) << "locks tried on the blocks' thread";
        }
    }
};

/** Runs numBlocks blocks of a tone through the processor on a thread of its own, with
    the MIDI events midiFor gives each block (made before the blocks run), counting on
    that thread, while this (the message thread) calls meanwhile and delivers messages
    until the blocks are done. beforeBlock runs on the blocks' thread before each block,
    outside the counts (a host's own work between blocks). */
AudioThreadCounts runBlocks (ModulatedEQ& p, int numBlocks, const std::function<void (juce::MidiBuffer&, int)>& midiFor,
                             const std::function<void()>& meanwhile, const std::function<void (int)>& beforeBlock = {})
{
    const auto tone = sinemeasurement::sine (1000.0, handOffBlockSize * numBlocks);
    std::vector<juce::MidiBuffer> midi ((size_t) numBlocks);

    for (int i = 0; i < numBlocks; ++i)
        if (midiFor)
            midiFor (midi[(size_t) i], i);

    AudioThreadCounts counts;
    std::atomic<bool> done { false };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, handOffBlockSize);
        int locks = 0, tries = 0, posts = 0, allocations = 0;

        for (int i = 0; i < numBlocks; ++i)
        {
            if (beforeBlock)
                beforeBlock (i);

            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, tone, juce::jmin (ch, tone.getNumChannels() - 1), i * handOffBlockSize, handOffBlockSize);

            {
                const testsupport::LockCounter lockCounter;
                const testsupport::AllocationCounter allocationCounter;
                p.frame->processBlock (block, midi[(size_t) i]);
                locks += lockCounter.count();
                tries += lockCounter.tries();
                posts += lockCounter.posts();
                allocations += allocationCounter.count();
            }

            // Paced at a few times real time, so that the message thread has turns.
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        counts = { locks, tries, posts, allocations };
        done = true;
    });

    while (! done.load())
    {
        if (meanwhile)
            meanwhile();

        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    audio.join();
    return counts;
}

/** Delivers messages until the condition holds or two seconds have passed, running a
    block now and then (the blocks bring the builder's passes that tell the message
    thread what they queued). */
bool deliverUntil (ModulatedEQ& p, const std::function<bool()>& condition)
{
    const auto until = juce::Time::getMillisecondCounter() + 2000;
    juce::AudioBuffer<float> block (2, handOffBlockSize);
    juce::MidiBuffer none;

    while (! condition() && juce::Time::getMillisecondCounter() < until)
    {
        block.clear();
        p.frame->processBlock (block, none);

        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }

        juce::Thread::sleep (5);
    }

    return condition();
}
} // namespace

// A learn popup listens while the blocks bring controllers, notes and a system-exclusive
// message: the blocks only queue what the popup may learn from; the message thread
// learns the controllers in order, and auto accept clicks "Ok" once, not per message.
TEST (AudioThreadHandOff, MidiLearnQueuesWhatItHearsAndTheMessageThreadLearnsIt)
{
    ScopedDataFolders folders;
    ModulatedEQ p (handOffBlockSize);

    struct ClickCountingLearner : MidiLearner
    {
        using MidiLearner::MidiLearner;

        void buttonClicked (juce::Button* b) override
        {
            okClicks += b == &getOkButton() ? 1 : 0;
            MidiLearner::buttonClicked (b);
        }

        int okClicks = 0;
    };

    ClickCountingLearner learner (&p.sources().getMidiHub());
    learner.getAutoAccept().setValue (nullptr, {}, false, 1.0);

    const juce::uint8 sysex[] = { 0xf0, 0x7e, 0x7f, 0x06, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xf7 };

    const auto counts = runBlocks (p, 60, [&] (juce::MidiBuffer& midi, int i)
    {
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, i % 128), 3);
        midi.addEvent (juce::MidiMessage (sysex, (int) sizeof (sysex)), 10);
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 20);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 64), 40);
        midi.addEvent (juce::MidiMessage::noteOff (1, 60), 60);
    }, {});

    counts.expectNone();

    ASSERT_TRUE (deliverUntil (p, [&] { return learner.getStep() == 120; })) << learner.getStep();
    EXPECT_EQ (learner.getLastMessage().getControllerNumber(), 1) << "the last controller heard";
    EXPECT_EQ (learner.getTextLabel().getText(), "Modulation Wheel (coarse)");
    EXPECT_EQ (learner.getNumMessagesLost(), 0);

    deliverUntil (p, [&] { return learner.okClicks > 0; });
    const int clicks = learner.okClicks;
    EXPECT_GE (clicks, 1);
    EXPECT_LE (clicks, 60) << "at most one click for each turn that took messages";
}

// An LFO whose drawn shape the message thread redraws while the blocks render it: the
// blocks read each shape whole without a lock, and the band follows the LFO.
TEST (AudioThreadHandOff, AnLfoReadsItsVelocityMapWithoutALockWhileItIsRedrawn)
{
    ScopedDataFolders folders;
    ModulatedEQ p (handOffBlockSize);
    auto* band = p.addBell (1000.0, 6.0);
    auto* lfo = p.wire (band->gain, 0.5);
    ASSERT_NE (lfo, nullptr);
    auto& shape = lfo->getShape();
    shape.setMode (1);
    ModulatedEQ::deliverMessages();

    std::vector<double> steps ((size_t) shape.getNumSteps());
    int redraws = 0;

    const auto counts = runBlocks (p, 80, {}, [&]
    {
        const double level = (redraws++ % 2) == 0 ? 0.0 : 1.0;
        std::fill (steps.begin(), steps.end(), level);
        shape.getDrawn().setSteps (steps.data(), (int) steps.size());
    });

    counts.expectNone();
    EXPECT_GT (redraws, 10);

    // The last shape drawn is the one the LFO renders: a flat shape holds the band at
    // one gain.
    const double level = (redraws - 1) % 2 == 0 ? 0.0 : 1.0;
    const VeloMap::ScopedRead table (shape);
    ASSERT_EQ (table.size(), shape.getNumSteps());

    for (int i = 0; i < table.size(); ++i)
        ASSERT_EQ (table.data()[i], level) << i;
}

// Analysers of the input and the output read while the blocks run: the taps queue their
// frames and the renderers take them on the message thread, with new spectra each turn.
TEST (AudioThreadHandOff, TheAnalysersTakeTheBlocksFramesOnTheMessageThread)
{
    ScopedDataFolders folders;

    // The taps the program's creation function gives every element, for this test only.
    struct WithTaps
    {
        WithTaps() { polyviewIO::installAsElementTaps(); }
        ~WithTaps() { AnalyserTaps::setMaker ({}); }
    } installed;

    ModulatedEQ p (handOffBlockSize);
    auto* taps = dynamic_cast<polyviewIO*> (p.eq->getAnalyserTaps());
    ASSERT_NE (taps, nullptr);

    auto& settings = taps->getSettings().getSettings();
    StereoAnalyzerRenderer pre (&taps->getPre().getAnalyser(), &settings);
    StereoAnalyzerRenderer post (&taps->getPost().getAnalyser(), &settings);
    ASSERT_TRUE (taps->getPost().getAnalyser().hasReaders());

    // Halfway the host waits (outside the counted blocks) until the renderers have taken
    // frames once, so that the second half brings frames for later turns however slow a
    // turn is (a sanitizer makes a transform take longer than all the blocks).
    constexpr int numBlocks = 80;
    std::atomic<int> transformsSoFar { 0 };

    const auto counts = runBlocks (p, numBlocks, {}, [&]
    {
        pre.getSpectrum();
        post.getSpectrum();
        transformsSoFar = post.getNumTransforms();
    }, [&] (int i)
    {
        const auto giveUp = juce::Time::getMillisecondCounter() + 10000;

        while (i == numBlocks / 2 && transformsSoFar.load() == 0 && juce::Time::getMillisecondCounter() < giveUp)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    });

    counts.expectNone();
    post.getSpectrum(); // the turn after the last block

    EXPECT_GE (post.getNumTransforms(), 2) << "the renderers saw new frames turn after turn";
    EXPECT_EQ (taps->getPost().getAnalyser().getDroppedFrames(), 0);

    // The newest spectrum shows the tone at 1 kHz above everything far from it.
    const auto& spectrum = post.getSpectrum();
    const int n = (spectrum.getNumSamples() - 1) * 2;
    const int toneBin = juce::roundToInt (1000.0 * n / sinemeasurement::rate);
    EXPECT_GT (spectrum.getSample (0, toneBin), 10.0f * spectrum.getSample (0, toneBin * 4));
}

// A host's write of a band's phase switch, rendered offline (the block builds the band's
// transform itself): the blocks post nothing, and the host hears of the new latency
// from the message thread.
TEST (AudioThreadHandOff, AnOfflineSwitchToLinearPhasePostsNothingAndTheHostHearsItsLatency)
{
    ScopedDataFolders folders;
    ModulatedEQ p (handOffBlockSize);
    auto* band = p.addBell (1000.0, 6.0);
    ModulatedEQ::deliverMessages();
    ASSERT_EQ (p.frame->getLatencySamples(), 0);

    ASSERT_NE (band->linearPhase.connectSource (p.sources().getHostSlots().getSlot (0), 0, nullptr), nullptr);
    const int index = p.hostIndexOfSlot (0);
    p.frame->setNonRealtime (true);
    ModulatedEQ::deliverMessages();

    // The host writes the switch on its own thread between blocks; the next block, not
    // bound to real time, builds the band's transform (allocating is allowed there) and
    // reports the latency.
    const auto counts = runBlocks (p, 8, {}, {}, [&] (int i)
    {
        if (i == 2)
            p.frame->getParameters()[index]->setValue (1.0f);
    });

    counts.expectNone (false);
    EXPECT_EQ (band->linearPhase.getValue(), 1.0);

    ASSERT_TRUE (deliverUntil (p, [&] { return p.frame->getLatencySamples() > 0; }));
    EXPECT_EQ (p.frame->getLatencySamples(), p.frame->getLatency());
    EXPECT_EQ (p.frame->getLatencySamples(), p.eq->getOverSamplerLatency());
    p.frame->setNonRealtime (false);
}

} // namespace audio_thread_hand_off_test
