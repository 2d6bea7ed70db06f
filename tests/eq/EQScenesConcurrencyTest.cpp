// The equaliser's audio path while other threads change it: a block never waits for a
// model change and is never left alone (a change of oversampling held at its widest
// moment leaves every block processed, wholly at one rate), the host's automation of
// "global enabled" on its audio thread takes no scene lock and allocates nothing, a host
// that prepares on its own thread while bands are edited does not deadlock, and a
// rendering mode told in the blocks takes no lock and is switched off the audio thread.
// These tests run threads (the suite EQConcurrency), so that they can be run alone under
// ThreadSanitizer.

#include "EQScenesLiveEditTestSupport.h"

namespace eq_scenes_live_edit_test
{

namespace
{
/** Runs work on another thread while hold() keeps something held on this one; true when
    the work ended while it was held. (A guard against a thread that would wait for the
    holder forever; the time allowed is generous and measures nothing.) */
bool finishesWhileHeld (const std::function<std::function<void()>()>& hold, const std::function<void()>& work)
{
    std::future<void> done;
    bool finished = false;

    {
        const auto release = hold();
        done = std::async (std::launch::async, work);
        finished = done.wait_for (std::chrono::seconds (10)) == std::future_status::ready;
        release();
    }

    done.wait();
    return finished;
}

/** Runs hook inside every change of the oversampling while it lives, once everything
    for the new rate is made and before it is handed to the blocks (the widest moment of
    the change): the thread that changes it is held there for as long as hook runs. */
struct RateChangeHook
{
    explicit RateChangeHook (std::function<void (EQScenes&)> hook) { EQScenes::setRateChangeHookForTesting (std::move (hook)); }
    ~RateChangeHook() { EQScenes::setRateChangeHookForTesting ({}); }
};

/** The level of the 1 kHz sine in the 4410 frames (100 periods) of out from `from`
    against the input's, in dB (left channel). */
double gainDbAt (const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out, int from)
{
    const auto amplitude = [from] (const juce::AudioBuffer<float>& b)
    {
        double re = 0.0, im = 0.0;
        constexpr int n = 4410;

        for (int i = from; i < from + n; ++i)
        {
            const double phase = juce::MathConstants<double>::twoPi * 1000.0 * i / rate;
            re += b.getSample (0, i) * std::cos (phase);
            im += b.getSample (0, i) * std::sin (phase);
        }

        return 2.0 * std::sqrt (re * re + im * im) / n;
    };

    return 20.0 * std::log10 (amplitude (out) / amplitude (in));
}
} // namespace

//==============================================================================
// The thread that changes the oversampling is held inside the change, with everything
// for the new factor made, while the blocks go on (in real time and offline alike): every
// block is processed, none waits, and each runs wholly at one rate, the old one until the
// change is handed over: minimum-phase bells at 1 kHz keep their +12 dB through the held
// change (a block running the bands at the new rate on frames at the old one puts the
// bells an octave off, and the tone loses most of its boost), and then at the new factor.
TEST (EQConcurrency, BlocksWhileAnOversamplingChangeIsHeldInsideItAreProcessedWhollyAtTheOldRate)
{
    for (const bool offline : { false, true })
    {
        SCOPED_TRACE (offline ? "offline" : "real time");
        LiveProcessor p;
        p.frame->setNonRealtime (offline);
        p.setOversampling (1, 1); // x2 linear phase

        for (int i = 0; i < 4; ++i)
            p.addBand (1000.0, 3.0, false);

        const auto input = sinemeasurement::sine (1000.0, 3 * (int) rate);
        auto output = input;
        const int before = (int) rate, held = (int) rate / 2;
        p.run (output, 0, before, false);

        // The blocks while the change is held: none waits for it.
        bool finished = false;
        int factorWhileHeld = 0;

        {
            const RateChangeHook hook ([&] (EQScenes&)
            {
                finished = finishesWhileHeld ([] { return std::function<void()> ([] {}); }, [&] { p.run (output, before, held, false); });
                factorWhileHeld = p.eq->getProcessingFactor();
            });

            p.setOversampling (3, 1); // x8
        }

        ASSERT_TRUE (finished) << "the blocks waited for the change of oversampling";
        p.run (output, before + held, output.getNumSamples() - before - held, false);

        EXPECT_EQ (p.frame->getBlocksPassedUnprocessed(), 0) << "blocks passed without the equaliser during the change";
        EXPECT_EQ (factorWhileHeld, 2) << "blocks ran the new factor before it was handed over";
        EXPECT_NEAR (gainDbAt (input, output, before + held / 4), 12.0, 0.3) << "the bells' boost while the change was held";
        EXPECT_EQ (p.eq->getProcessingFactor(), 8);
        EXPECT_NEAR (gainDbAt (input, output, output.getNumSamples() - held), 12.0, 0.3) << "the bells' boost at the new factor";
        EXPECT_TRUE (testsupport::allFinite (output));
    }
}

TEST (EQConcurrency, BlocksWhileAnOversamplingChangeIsPreparedRunTheFactorTheyHadUntilAllIsReadyForTheNew)
{
    // The oversampler announces a new factor to the element's renderers before the
    // element prepares its scene for it (here held up at the element's lock, as another
    // model change holds it). Blocks meanwhile must run the factor they had, with the
    // bands prepared for it: a block at the new factor through bands still at the old
    // rate puts the bell elsewhere and grows their buffers on the audio thread.
    LiveProcessor p;
    p.setOversampling (0, 0); // x1
    p.addBand (1000.0, 12.0, false);

    const auto input = sinemeasurement::sine (1000.0, 3 * (int) rate);
    auto output = input;
    auto gainDb = [&]
    {
        output.makeCopyOf (input, true);
        p.run (output, 0, output.getNumSamples());
        const int from = output.getNumSamples() - (int) rate;
        return 20.0 * std::log10 (sinemeasurement::amplitudeAt (output, 1000.0, from) / sinemeasurement::amplitudeAt (input, 1000.0, from));
    };

    ASSERT_NEAR (gainDb(), 12.0, 0.2);

    std::promise<void> held;
    double gainWhileHeld = 0.0;
    int allocations = -1;
    bool announced = false;

    std::thread audio ([&]
    {
        const juce::ScopedLock elementLock (p.eq->getLock());
        held.set_value();

        for (int waited = 0; waited < 1000 && ! announced; ++waited)
        {
            announced = p.eq->getRealtimeOverSampler().getRatio() == 4;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }

        const testsupport::AllocationCounter counter;
        gainWhileHeld = gainDb();
        allocations = counter.count();
    });

    held.get_future().wait();
    p.setOversampling (2, 0); // x4: waits at the element's lock until the blocks are done
    audio.join();

    ASSERT_TRUE (announced);
    EXPECT_NEAR (gainWhileHeld, 12.0, 0.2);
    EXPECT_EQ (allocations, 0);

    // Then the new factor runs, everything prepared for it.
    EXPECT_EQ (p.eq->getProcessingSampleRate(), 4.0 * rate);
    EXPECT_NEAR (gainDb(), 12.0, 0.2);
}

TEST (EQConcurrency, GlobalEnabledAutomatedOnTheAudioThreadNeitherWaitsNorAllocates)
{
    LiveProcessor p;
    p.addBand (1000.0, 12.0, false);
    auto& power = p.scene().getPowerParameter();
    auto toggle = [&] { p.automate (power, 0.0f); p.automate (power, 1.0f); };

    // The host's audio thread: it processes, then automates what the test asks for.
    juce::AudioBuffer<float> block (2, blockSize);
    block.clear();
    juce::MidiBuffer midi;
    std::promise<void> processedFirst, locked;
    std::atomic<bool> toggled { false };
    int allocations = -1;

    std::thread host ([&]
    {
        p.frame->processBlock (block, midi);
        processedFirst.set_value();
        locked.get_future().wait();

        for (int i = 0; i < 3; ++i)
            toggle();

        toggled = true;

        const testsupport::AllocationCounter counter;

        for (int i = 0; i < 4; ++i)
        {
            toggle();
            p.frame->processBlock (block, midi);
        }

        allocations = counter.count();
    });

    // A message-thread edit holds the scene lock while the host automates: the host's
    // thread does not wait for it.
    processedFirst.get_future().wait();
    p.scene().getLock().enter();
    locked.set_value();

    for (int waited = 0; ! toggled.load() && waited < 1000; ++waited)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    const bool toggledWhileHeld = toggled.load();
    p.scene().getLock().exit();
    host.join();

    EXPECT_TRUE (toggledWhileHeld);
    EXPECT_EQ (allocations, 0); // nor does it allocate, with its changes on their way to this thread

    // Off, from the host's thread: the very next blocks pass unfiltered, before the
    // message thread has followed.
    auto automateOnAudioThread = [&] (float value)
    {
        std::thread other ([&] { p.frame->processBlock (block, midi); p.automate (power, value); });
        other.join();
    };

    automateOnAudioThread (0.0f);
    EXPECT_NEAR (sinemeasurement::gainDbAt ([&] (const juce::AudioBuffer<float>& in) { return p.run (in); }, 1000.0), 0.0, 0.01);

    // On again: the band filters, and the message thread follows.
    automateOnAudioThread (1.0f);
    p.scene().followPendingChanges();
    EXPECT_NEAR (sinemeasurement::gainDbAt ([&] (const juce::AudioBuffer<float>& in) { return p.run (in); }, 1000.0), 12.0, 0.1);
}

// A host that prepares the processor on its own thread while the user edits bands on
// the message thread: both run to the end (every band write takes the element lock, then
// the scene lock, in the order preparation takes them).
TEST (EQConcurrency, PreparingOnTheHostThreadWhileBandsAreEditedDoesNotDeadlock)
{
    auto p = std::make_shared<LiveProcessor>();
    std::vector<EQSceneBand*> bands;

    for (double hz : { 200.0, 2000.0 })
        bands.push_back (p->addBand (hz, 3.0, false));

    bands.front()->ratio.setValue (nullptr, {}, true, 0.5); // dynamic: its detector band follows it

    auto finished = std::make_shared<std::atomic<int>> (0);
    std::thread host ([p, finished]
    {
        for (int i = 0; i < 40; ++i)
            p->frame->prepareToPlay (i % 2 == 0 ? 48000.0 : rate, blockSize);

        ++*finished;
    });

    std::thread editor ([p, bands, finished]
    {
        for (int i = 0; i < 400; ++i)
            for (auto* band : bands)
            {
                band->frequency.setValue (nullptr, {}, true, band->frequency.frequencyToValue (100.0 + 10.0 * (i % 50)));
                band->width.setValue (nullptr, {}, true, 0.1 * (i % 5));
            }

        ++*finished;
    });

    for (int waited = 0; finished->load() < 2 && waited < 600; ++waited)
        std::this_thread::sleep_for (std::chrono::milliseconds (100));

    const bool bothFinished = finished->load() == 2;

    // Threads that wait on each other forever are left behind rather than joined.
    if (bothFinished)
    {
        host.join();
        editor.join();
    }
    else
    {
        host.detach();
        editor.detach();
    }

    ASSERT_TRUE (bothFinished);
}

// Hosts tell the non-realtime flag before every block, on their audio thread; a restore
// holds the element's locks, the oversamplers' among them, for its whole length. The
// host's real-time blocks do not wait for them: an unchanged flag needs no lock and the
// blocks run on meanwhile. An offline render the host starts meanwhile, with the offline
// oversampling set apart, waits for the restore to end and for the switch the builder's
// thread makes then: its first block runs the offline oversampling, as a render started
// at any other moment does.
TEST (EQConcurrency, ARealTimeBlockNeverWaitsForARestoreAndARenderStartedMeanwhileRunsItsOwnOversampling)
{
    LiveProcessor p;
    p.addBand (1000.0, 6.0, false);
    auto& offline = p.eq->getOfflineOverSampler();
    offline.getSyncParameter().setValue (nullptr, {}, true, 0.0); // offline runs its own settings
    p.frame->setNonRealtime (false);
    auto stream = noise (16 * blockSize);

    auto block = [&] (int index, bool nonRealtime)
    {
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> b (stream.getArrayOfWritePointers(), 2, index * blockSize, blockSize);
        p.frame->setNonRealtime (nonRealtime);
        p.frame->processBlock (b, midi);
    };

    std::promise<void> ranBefore, held, ranWhileHeld;
    auto ranWhileHeldFuture = ranWhileHeld.get_future();
    std::atomic<bool> renderRanOffline { false }, renderEnded { false };

    std::thread host ([&]
    {
        block (0, false);
        block (1, false);
        ranBefore.set_value();
        held.get_future().wait();

        for (int i = 2; i < 8; ++i)
            block (i, false);

        ranWhileHeld.set_value();
        block (8, true); // the host starts an offline render while the restore runs
        renderRanOffline = &p.eq->getActiveOverSampler() == &offline;
        renderEnded = true;
    });

    const testsupport::BuilderPasses passes;
    ranBefore.get_future().wait();
    p.eq->beginLockedChange(); // what a restore holds
    held.set_value();
    const bool notWaiting = ranWhileHeldFuture.wait_for (std::chrono::seconds (10)) == std::future_status::ready;

    // The restore ends once the render's first block waits for it (or has run without).
    while (notWaiting && ! renderEnded.load() && p.eq->getBlocksThatAwaitedTheMode() == 0)
        std::this_thread::yield();

    p.eq->endLockedChange();
    host.join();

    EXPECT_TRUE (notWaiting) << "real-time blocks waited for a restore";
    EXPECT_TRUE (renderRanOffline.load()) << "the render's first block ran the real-time oversampling";
    EXPECT_EQ (p.eq->getBlocksThatAwaitedTheMode(), 1);
    EXPECT_EQ (p.frame->getBlocksPassedUnprocessed(), 0);
}

// A host that tells the rendering mode in its blocks (as some do, only there) switches
// between real time and offline on its audio thread. Where both modes run the same
// oversampling (the offline one follows the real-time one, as it does unless the user
// sets it apart), the switch changes nothing the blocks run: it takes no lock, not even
// one it tries, and allocates nothing, and the blocks come out as they would have.
TEST (EQConcurrency, ARenderingModeToldInTheBlocksThatKeepsTheOversamplingTakesNoLock)
{
    // Where the build does not count the mutexes (under a sanitizer) the switches still
    // run, and their blocks are still compared and their allocations counted.
    LiveProcessor p, twin;

    for (auto* q : { &p, &twin })
    {
        q->addBand (1000.0, 6.0, false);
        q->frame->setNonRealtime (false);
    }

    auto stream = noise (16 * blockSize);
    auto expected = stream;
    int locks = -1, tries = -1, allocations = -1;

    const auto play = [&] (LiveProcessor& q, juce::AudioBuffer<float>& s, int index, std::optional<bool> told) {
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> b (s.getArrayOfWritePointers(), 2, index * blockSize, blockSize);

        if (told.has_value())
            q.frame->setNonRealtime (*told);

        q.frame->processBlock (b, midi);
    };

    std::thread host ([&]
    {
        play (p, stream, 0, false);
        play (p, stream, 1, false);
        const testsupport::LockCounter counter;
        const testsupport::AllocationCounter allocationCounter;

        for (int i = 2; i < 16; ++i)
            play (p, stream, i, (i / 3) % 2 == 1);

        locks = counter.count();
        tries = counter.tries();
        allocations = allocationCounter.count();
    });

    host.join();

    for (int i = 0; i < 16; ++i)
        play (twin, expected, i, std::nullopt);

    if (testsupport::LockCounter::counts())
    {
        EXPECT_EQ (locks, 0) << "a block took a mutex";
        EXPECT_EQ (tries, 0) << "a block tried a mutex";
    }

    EXPECT_EQ (allocations, 0) << "a block allocated";

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 16 * blockSize; ++i)
            ASSERT_EQ (stream.getSample (c, i), expected.getSample (c, i)) << "channel " << c << ", frame " << i;
}

// A host that tells the rendering mode in its blocks, where the offline oversampling is
// set apart (another ratio and a latency): the blocks never switch the oversampler
// themselves (preparing one at a new rate takes far longer than a block); they run the
// oversampling they have until the builder's thread has switched, and what the host is
// told is what they run.
TEST (EQConcurrency, ARenderingModeToldInTheBlocksIsSwitchedOffTheAudioThread)
{
    LiveProcessor p;
    p.addBand (1000.0, 6.0, false);
    auto& offline = p.eq->getOfflineOverSampler();
    offline.getTypeParameter().setValue (nullptr, {}, true, 1); // linear phase: a latency
    offline.getRatioParameter().setValue (nullptr, {}, true, 2);
    offline.getSyncParameter().setValue (nullptr, {}, true, 0.0);
    p.frame->setNonRealtime (false);
    ModulatedEQ::deliverMessages();
    ASSERT_EQ (p.eq->getActiveOverSampler().getRatio(), 1);

    const testsupport::BuilderPasses passes;
    auto stream = noise (12 * blockSize);
    testsupport::PreparesOnTheBlocksThread prepares;
    p.eq->attachToOverSamplers (&prepares);

    std::thread host ([&]
    {
        prepares.blocksThread = std::this_thread::get_id();

        const auto play = [&] (int index, bool told)
        {
            juce::MidiBuffer midi;
            juce::AudioBuffer<float> b (stream.getArrayOfWritePointers(), 2, index * blockSize, blockSize);
            p.frame->setNonRealtime (told);
            p.frame->processBlock (b, midi);
        };

        play (0, false);
        play (1, false);
        for (int i = 2; i < 12; ++i)
            play (i, true);

        prepares.blocksThread = std::thread::id();
    });

    host.join();

    EXPECT_EQ (prepares.inBlocks.load(), 0) << "the blocks switched the oversampler themselves";
    EXPECT_TRUE (testsupport::allFinite (stream));

    for (int i = 0; i < 400 && p.eq->getActiveOverSampler().getRatio() != 4; ++i)
    {
        ModulatedEQ::deliverMessages();
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    EXPECT_EQ (p.eq->getActiveOverSampler().getRatio(), 4);

    // The builder's pass that switched tells the new latency after the oversampler.
    AudioProcessorLight::waitForBackgroundPass();
    ModulatedEQ::deliverMessages();
    EXPECT_EQ (p.frame->getLatencySamples(), p.frame->getLatency());
    EXPECT_GT (p.frame->getLatencySamples(), 0);
    EXPECT_GT (prepares.all.load(), 0) << "the switch announces the new processing rate";
    p.eq->getRealtimeOverSampler().removeListener (&prepares);
    p.eq->getOfflineOverSampler().removeListener (&prepares);
}

} // namespace eq_scenes_live_edit_test
