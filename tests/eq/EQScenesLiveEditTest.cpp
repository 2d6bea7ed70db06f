// The equaliser's audio path while its model is edited: a block never waits for a model
// change and is never left alone (a change of oversampling held at its widest moment
// leaves every block processed, wholly at one rate), the host's automation of
// "global enabled" on its audio thread takes no scene lock and allocates nothing, blocks
// after an oversampling change allocate nothing, and dry and wet line up on the real
// equaliser. Tests that run threads belong to
// the suite EQConcurrency, so that they can be run alone under ThreadSanitizer.

#include "../plugin/PluginTestSupport.h"
#include "SineMeasurement.h"
#include "eq/EQScene.h"
#include "eq/EQScenes.h"
#include "eq/Saturation.h"
#include "plugin/MultiFxProduct.h"
#include "ModulatedEQ.h"
#include "support/AllFinite.h"
#include "support/AllocationCounter.h"
#include "support/BuilderPasses.h"
#include "support/KernelDesigns.h"
#include "support/LockCounter.h"
#include "support/PreparesOnTheBlocksThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace eq_scenes_live_edit_test
{

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 256;

/** The processor as the creation function builds it, prepared for 256-frame blocks. */
struct LiveProcessor
{
    LiveProcessor()
    {
        frame = std::make_unique<MultiFxFrame>();
        product = new MultiFxProduct (*frame, new EQScenes::Factory ("Orbalinde")); // owned by the frame
        eq = dynamic_cast<EQScenes*> (product->getMainElement());
        frame->prepareToPlay (rate, blockSize);
    }

    EQScene& scene() { return eq->getScene(); }

    EQSceneBand* addBand (double hz, double db, bool linearPhase)
    {
        auto* band = scene().createBand (nullptr, BandTypeParameter::peak, hz, db / 15.0);
        band->linearPhase.setValue (nullptr, {}, true, linearPhase ? 1.0 : 0.0);
        eq->updateLinearPhaseState(); // what the message loop would do after the change
        return band;
    }

    void setOversampling (int doublings, int type)
    {
        auto& os = eq->getRealtimeOverSampler();
        os.getTypeParameter().setValue (nullptr, {}, true, type);
        os.getRatioParameter().setValue (nullptr, {}, true, doublings);
    }

    /** The host's automation of one of its parameters (the index of the parameter in
        the host list), as the host's thread calls it. */
    void automate (Parameter& p, float normalised)
    {
        frame->getParameters()[frame->getHostParameters().indexOf (&p)]->setValue (normalised);
    }

    /** Runs the frames [start, start + n) of the stream through processBlock in place, as
        a real-time host whose blocks leave the designers the time for the kernels due (a
        kernel that is late in real time is heard a hop late); without waitForDesigns
        for a caller that counts the blocks' allocations and locks (the wait takes the
        scene's lock) and hears nothing that a design due could change. */
    void run (juce::AudioBuffer<float>& stream, int start, int n, bool waitForDesigns = true)
    {
        juce::MidiBuffer midi;

        for (int at = start; at < start + n; at += blockSize)
        {
            juce::AudioBuffer<float> block (stream.getArrayOfWritePointers(), 2, at, juce::jmin (blockSize, start + n - at));
            frame->processBlock (block, midi);

            if (waitForDesigns)
            {
                EXPECT_TRUE (testsupport::waitForKernelDesigns (scene())) << "the linear-phase kernels due were never designed";
            }
        }
    }

    juce::AudioBuffer<float> run (const juce::AudioBuffer<float>& input)
    {
        auto output = input;
        run (output, 0, output.getNumSamples());
        return output;
    }

    ScopedDataFolders folders;
    std::unique_ptr<MultiFxFrame> frame;
    MultiFxProduct* product = nullptr;
    EQScenes* eq = nullptr;
};

juce::AudioBuffer<float> noise (int samples)
{
    juce::Random random (3);
    juce::AudioBuffer<float> b (2, samples);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample (c, i, random.nextFloat() - 0.5f);

    return b;
}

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

// A change of the oversampling factor grows the buffers the blocks use (the bands', their
// detector bands', the saturations' and the element's) while the blocks still run at the
// old factor, and the blocks take the new storage by pointer swaps: the blocks after the
// change allocate nothing.
TEST (EQLiveEdit, AnOversamplingChangeLeavesNoAllocationToTheBlocksAfterIt)
{
    // With linear-phase bands (a static run and a dynamic band with a transform of its
    // own), whose engines and kernels at the new rate are built ahead of the change.
    struct Case { const char* description; int fromDoublings, toDoublings, type; bool linearPhaseBands; };
    const Case cases[] = {
        { "x1 to x4 polyphase", 0, 2, 0, false },
        { "x1 to x4 linear phase", 0, 2, 1, false },
        { "x2 to x8 polyphase", 1, 3, 0, false },
        { "x2 to x8 linear phase", 1, 3, 1, false },
        { "x1 to x16 polyphase", 0, 4, 0, false },
        { "x1 to x4 polyphase, linear-phase bands", 0, 2, 0, true },
        { "x4 to x1 linear phase, linear-phase bands", 2, 0, 1, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        LiveProcessor p;
        p.setOversampling (c.fromDoublings, c.type);
        p.eq->getDry().setValue (nullptr, {}, true, 0.3);
        p.addBand (100.0, 6.0, false);
        p.addBand (1000.0, 6.0, false)->ratio.setValue (nullptr, {}, true, 0.5); // with a detector band

        if (c.linearPhaseBands)
        {
            p.addBand (3000.0, 6.0, true);
            p.addBand (5000.0, -6.0, true);
            p.addBand (8000.0, 6.0, true)->ratio.setValue (nullptr, {}, true, 0.5);
            p.eq->updateLinearPhaseState();
        }

        for (auto* s : { &p.scene().getInputSaturation(), &p.scene().getOutputSaturation() })
            s->getTypeParameter().setValue (nullptr, {}, true, Saturation::full);

        auto stream = noise (12 * blockSize);
        p.run (stream, 0, 4 * blockSize);

        p.setOversampling (c.toDoublings, c.type);

        ASSERT_EQ (p.eq->getActiveOverSampler().getRatio(), 1 << c.toDoublings);

        // And the storage made ahead was what the blocks at the new factor need.
        const testsupport::AllocationCounter inBlocks;
        p.run (stream, 4 * blockSize, 8 * blockSize, false); // counting what the blocks allocate, not what they sound like
        EXPECT_EQ (inBlocks.count(), 0);
        EXPECT_TRUE (testsupport::allFinite (stream));
    }
}

// The dry signal waits for the whole latency (the band's transformer and the
// oversampler): the impulse responses of the dry path alone, the wet path alone and the
// half-and-half mix all peak at the reported latency, and the mix has nothing ahead of it.
TEST (EQLiveEdit, DryAndWetLineUpOnTheRealEqualiser)
{
    struct Case { const char* description; int doublings; };
    const Case cases[] = { { "x1", 0 }, { "x2 linear-phase oversampling", 1 } };

    auto peakIndex = [] (const juce::AudioBuffer<float>& b)
    {
        int best = 0;

        for (int i = 1; i < b.getNumSamples(); ++i)
            if (std::abs (b.getSample (0, i)) > std::abs (b.getSample (0, best)))
                best = i;

        return best;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        int latency = -1;

        auto impulseResponse = [&] (double dry, double wet)
        {
            LiveProcessor p;
            p.setOversampling (c.doublings, 1);
            p.addBand (2000.0, 6.0, true);
            p.eq->getDry().setValue (nullptr, {}, true, dry);
            p.eq->getWet().setValue (nullptr, {}, true, wet);
            latency = p.frame->getLatencySamples();

            juce::AudioBuffer<float> silence (2, (int) rate);
            silence.clear();
            p.run (silence); // past the band's glide and the transformer's history

            juce::AudioBuffer<float> impulse (2, 1 << 15);
            impulse.clear();
            impulse.setSample (0, 0, 1.0f);
            impulse.setSample (1, 0, 1.0f);
            return p.run (impulse);
        };

        const auto dryOnly = impulseResponse (1.0, 0.0);
        const auto wetOnly = impulseResponse (0.0, 1.0);
        const auto mixed = impulseResponse (0.5, 0.5);
        ASSERT_GT (latency, 6000); // the band's transformer (1.5 hops of 4096 frames) and, at x2, the oversampler's 48

        EXPECT_EQ (peakIndex (dryOnly), latency);
        EXPECT_EQ (peakIndex (wetOnly), latency);
        EXPECT_EQ (peakIndex (mixed), latency);
        EXPECT_NEAR (mixed.getSample (0, latency), 0.5 * (dryOnly.getSample (0, latency) + wetOnly.getSample (0, latency)), 1.0e-4);

        float ahead = 0.0f;

        for (int i = 0; i < latency - 1000; ++i)
            ahead = std::max (ahead, std::abs (mixed.getSample (0, i)));

        EXPECT_LT (ahead, 1.0e-3f);

        if (c.doublings == 0) // without resampling filters the dry path is a pure delay
        {
            EXPECT_FLOAT_EQ (dryOnly.getSample (0, latency), 1.0f);
        }
    }
}

// Dry raised from 0 (here on the host's audio thread between two blocks) is heard in the
// block after the write, delayed by the latency as the wet is: the line goes on taking
// the input while no dry is mixed in. From that block on, the output is that of a run
// with the dry at its new value all along (the dry path at x1 is a pure delay, so to the
// bit), and the blocks allocate nothing and take no lock meanwhile.
TEST (EQLiveEdit, DryRaisedFromZeroIsHeardInItsBlockAlignedWithTheWet)
{
    struct Case { const char* description; double wet; };
    const Case cases[] = { { "the dry alone", 0.0 }, { "the dry beside the wet", 0.5 } };
    const auto in = noise (64 * blockSize);
    const int raisedAt = 40 * blockSize; // past the band's latency (1.5 hops of 4096 frames)

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        LiveProcessor raised, throughout;

        for (auto* p : { &raised, &throughout })
        {
            p->addBand (1000.0, 6.0, true);
            p->eq->getWet().setValue (nullptr, {}, true, c.wet);
        }

        throughout.eq->getDry().setValue (nullptr, {}, true, 1.0);
        ASSERT_GT (raised.frame->getLatencySamples(), 6000);
        ASSERT_LT (raised.frame->getLatencySamples(), raisedAt);

        auto a = in, b = in;
        raised.run (a, 0, raisedAt);
        throughout.run (b, 0, b.getNumSamples());

        // The write on the host's audio thread between two blocks, and the blocks after it.
        int allocations = -1, locks = -1;

        std::thread audio ([&]
        {
            raised.eq->getDry().setValue (nullptr, {}, false, 1.0);
            const testsupport::AllocationCounter allocationCounter;
            const testsupport::LockCounter lockCounter;
            raised.run (a, raisedAt, a.getNumSamples() - raisedAt, false); // the band's kernel is designed: nothing is due
            allocations = allocationCounter.count();
            locks = lockCounter.count();
        });

        audio.join();
        EXPECT_EQ (allocations, 0);

        if (testsupport::LockCounter::counts())
        {
            EXPECT_EQ (locks, 0);
        }

        for (int ch = 0; ch < 2; ++ch)
            for (int i = raisedAt; i < a.getNumSamples(); ++i)
                ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << "channel " << ch << ", sample " << i;
    }
}

// A band switched to linear phase brings a latency the dry signal waits for from the
// first block that runs with it: the dry line for it is there before that block, so the
// dry never comes out undelayed (or too early) while the message loop has not yet
// reported the latency. Only the dry is heard: until the line has filled, silence, then
// the input the latency back.
TEST (EQLiveEdit, TheDryWaitsForALatencyFromTheFirstBlockThatRunsWithIt)
{
    LiveProcessor p;
    p.eq->getDry().setValue (nullptr, {}, true, 1.0);
    p.eq->getWet().setValue (nullptr, {}, true, 0.0);
    auto* band = p.addBand (1000.0, 6.0, false);
    const auto in = noise (48 * blockSize);
    auto out = in;
    p.run (out, 0, 8 * blockSize);
    ASSERT_EQ (p.frame->getLatencySamples(), 0);

    band->linearPhase.setValue (nullptr, {}, true, 1.0); // no message delivered after it
    p.run (out, 8 * blockSize, 40 * blockSize);
    const int latency = p.eq->getLatency();
    ASSERT_GT (latency, 6000);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 8 * blockSize; i < out.getNumSamples(); ++i)
        {
            const int from = i - latency;
            const float expected = from >= 8 * blockSize ? in.getSample (ch, from) : 0.0f;
            ASSERT_EQ (out.getSample (ch, i), expected) << "channel " << ch << ", sample " << i;
        }
}

// The dry line holds the latency's frames, no more, and goes once nothing is delayed.
TEST (EQLiveEdit, TheDryLineHoldsTheLatencyAndGoesWithIt)
{
    LiveProcessor p;
    auto* band = p.addBand (1000.0, 6.0, true);
    auto stream = noise (32 * blockSize);
    p.run (stream, 0, stream.getNumSamples());
    const int latency = p.eq->getLatency();
    ASSERT_GT (latency, 0);
    EXPECT_EQ (p.eq->getDryDelayBytes(), sizeof (StereoFrame) * (size_t) latency);

    band->linearPhase.setValue (nullptr, {}, true, 0.0);
    p.eq->updateLinearPhaseState();

    for (int i = 0; i < 50 && (p.eq->getLatency() != 0 || p.eq->getDryDelayBytes() != 0); ++i)
    {
        p.run (stream, 0, 4 * blockSize);
        p.scene().maintainStagesForTesting();
    }

    EXPECT_EQ (p.eq->getLatency(), 0);
    EXPECT_EQ (p.eq->getDryDelayBytes(), 0u);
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

// The offline oversampling's "sync" switched while the host renders offline: the element
// follows the oversampler the setting now asks for as soon as the builder's thread has
// looked (the message thread need not run), and what it reports (latency, processing
// rate) is what its blocks run, measured by an impulse. The oversampler it answered used
// to change at once while the blocks ran on with the other one until the host's next
// switch of the mode.
TEST (EQLiveEdit, ASyncSwitchedDuringAnOfflineRenderIsFollowedAndReportedAsTheBlocksRunIt)
{
    LiveProcessor p;
    p.addBand (1000.0, 6.0, false);
    auto& offline = p.eq->getOfflineOverSampler();
    offline.getTypeParameter().setValue (nullptr, {}, true, 1); // linear phase: a latency to measure
    offline.getRatioParameter().setValue (nullptr, {}, true, 2);
    offline.getSyncParameter().setValue (nullptr, {}, true, 1.0);
    p.frame->setNonRealtime (true);

    // The impulse's delay through the blocks, against the latency the host is told.
    const auto measure = [&p]
    {
        p.frame->reset();
        juce::AudioBuffer<float> stream (2, 16 * blockSize);
        stream.clear();

        for (int c = 0; c < 2; ++c)
            stream.setSample (c, blockSize, 1.0f);

        p.run (stream, 0, stream.getNumSamples());
        int peak = 0;

        for (int i = 1; i < stream.getNumSamples(); ++i)
            if (std::abs (stream.getSample (0, i)) > std::abs (stream.getSample (0, peak)))
                peak = i;

        return std::pair<int, int> { peak - blockSize, p.frame->getLatencySamples() };
    };

    struct Step { const char* description; double sync; int ratio; };
    const Step steps[] = { { "in sync: the real-time x1", 1.0, 1 }, { "sync off: the offline x4", 0.0, 4 }, { "in sync again", 1.0, 1 } };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.description);
        offline.getSyncParameter().setValue (nullptr, {}, true, step.sync);
        BackgroundBuilder::waitForAskedBuilds();

        EXPECT_EQ (p.eq->getActiveOverSampler().getRatio(), step.ratio);
        EXPECT_EQ (p.eq->getProcessingSampleRate(), step.ratio * rate);
        const auto [delay, reported] = measure();
        EXPECT_EQ (delay, reported);

        if (step.ratio > 1)
        {
            EXPECT_GT (reported, 0);
        }
    }
}

// The blocks of an equaliser with a band of every kind, the dry signal mixed in, both
// saturations, an LFO and a host slot the host writes from its audio thread before each
// block, and the modulation sources driven by the blocks' own MIDI (envelopes started and
// released by notes, a learned controller, a listener of the MIDI sender) or by the input
// (a follower), also while the message thread edits an envelope's curve or a source list
// between two blocks: the audio thread takes no mutex, of the framework's or the standard
// library's, on any of those paths, not even by trying one (a lock the message thread
// holds for a while would hold the block up, and one the block holds would hold up the
// message thread), and allocates nothing.
TEST (EQLiveEdit, TheAudioThreadWaitsForNoMutexAndAllocatesNothingOnAnyPath)
{
    // Where the build does not count the mutexes (the sanitizers keep the functions to
    // themselves), every path still runs, under the sanitizer's eyes, and the
    // allocations are counted.
    using Setup = std::function<void (ModulatedEQ&)>;
    using Events = std::function<void (juce::MidiBuffer&, int block)>;
    using Edit = std::function<void (ModulatedEQ&, int block)>;
    const auto set = [] (Parameter& p, double v) { p.setValue (nullptr, {}, true, v); };

    const auto wireEnvelope = [] (ModulatedEQ& p)
    {
        auto* envelope = new FlexibleEnvelope();
        envelope->drawStartingShape();
        envelope->moveTo (&p.sources().getEnvelopes());
        EXPECT_NE (p.addBell (1000.0, 6.0)->gain.connectSource (envelope, 0, nullptr), nullptr);
        return envelope;
    };

    // A note on every fourth block, off two blocks later.
    const Events notes = [] (juce::MidiBuffer& midi, int block)
    {
        if (block % 4 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60 + block % 12, (juce::uint8) 100), 10);
        else if (block % 4 == 2)
            midi.addEvent (juce::MidiMessage::noteOff (1, 60 + (block - 2) % 12), 20);
    };

    struct Case
    {
        const char* name;
        Setup setup;
        bool hostWrites = false;
        Events events = {};
        Edit betweenBlocks = {}; // the message thread's, after each counted block
        bool listens = false;    // a listener of the MIDI sender counts the notes
    };

    FlexibleEnvelope* edited = nullptr;

    const Case cases[] = {
        { "bells, the dry signal mixed in", [&] (ModulatedEQ& p)
          {
              p.addBell (300.0, 6.0);
              p.addBell (3000.0, -6.0);
              set (p.eq->getDry(), 0.3);
          } },
        { "a dynamic band", [&] (ModulatedEQ& p) { set (p.addBell (1000.0, 6.0)->ratio, 0.5); } },
        { "a linear-phase band, the dry signal mixed in", [&] (ModulatedEQ& p)
          {
              set (p.addBell (1000.0, 6.0)->linearPhase, 1.0);
              set (p.eq->getDry(), 0.3);
              p.eq->updateLinearPhaseState();
          } },
        { "a Butterworth pass", [&] (ModulatedEQ& p) { set (p.addBell (200.0, 0.0)->type, BandTypeParameter::highPass18); } },
        { "x4 oversampling, a dynamic band and a Butterworth pass", [&] (ModulatedEQ& p)
          {
              set (p.eq->getRealtimeOverSampler().getRatioParameter(), 2);
              set (p.addBell (1000.0, 6.0)->ratio, 0.5);
              set (p.addBell (200.0, 0.0)->type, BandTypeParameter::highPass18);
          } },
        { "the side listened to, the bands run on mid, one band soloed", [&] (ModulatedEQ& p)
          {
              p.addBell (300.0, 6.0);
              p.addBell (3000.0, -6.0)->setSoloed (true);
              set (p.eq->getScene().getListenSwitches().side, 1.0);
              set (p.eq->getScene().getProcSwitches().mid, 1.0);
          } },
        { "a band an LFO moves", [&] (ModulatedEQ& p) { p.wire (p.addBell (1000.0, 6.0)->gain, 0.5); } },
        { "both saturations", [&] (ModulatedEQ& p)
          {
              p.addBell (1000.0, 6.0);

              for (auto* s : { &p.eq->getScene().getInputSaturation(), &p.eq->getScene().getOutputSaturation() })
              {
                  set (s->getTypeParameter(), Saturation::full);
                  set (s->getMix(), 0.5);
              }
          } },
        { "a host slot written before each block", [&] (ModulatedEQ& p)
          {
              ASSERT_NE (p.addBell (1000.0, 6.0)->gain.connectSource (p.sources().getHostSlots().getSlot (0), 0, nullptr), nullptr);
          }, true },
        { "an envelope MIDI notes start and release", [&] (ModulatedEQ& p) { wireEnvelope (p); }, false, notes },
        { "a follower of the input", [&] (ModulatedEQ& p)
          {
              auto* follower = new EnvelopeFollowerModulationSource();
              follower->moveTo (&p.sources().getFollowers());
              EXPECT_NE (p.addBell (1000.0, 6.0)->gain.connectSource (follower, 0, nullptr), nullptr);
          } },
        { "a learned controller, moved in every block", [&] (ModulatedEQ& p)
          {
              auto* controller = p.sources().getMidiHub().getMidiSources().getControllerSource (7);
              EXPECT_NE (p.addBell (1000.0, 6.0)->gain.connectSource (controller, 0, nullptr), nullptr);
          }, false, [] (juce::MidiBuffer& midi, int block)
          {
              midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, (block * 17) % 128), 5);
              midi.addEvent (juce::MidiMessage::controllerEvent (1, 8, 64), 6); // not learned
          } },
        { "a listener of the MIDI sender", [&] (ModulatedEQ& p) { p.addBell (1000.0, 6.0); }, false, notes, {}, true },
        { "an envelope whose curve is edited between blocks while notes play it", [&] (ModulatedEQ& p)
          {
              edited = wireEnvelope (p);
          }, false, notes, [&] (ModulatedEQ&, int block)
          {
              edited->getSegment (2)->setValue (0.1 + 0.05 * (block % 5));
              edited->notifyLoopChanged();
          } },
        { "LFOs added and removed between blocks", [&] (ModulatedEQ& p) { p.wire (p.addBell (1000.0, 6.0)->gain, 0.5); }, false, {},
          [&] (ModulatedEQ& p, int block)
          {
              auto& lfos = p.sources().getLFOs();

              if (block % 2 == 0)
                  (new LFO())->moveTo (&lfos);
              else if (auto* lfo = lfos.getTypedSource (lfos.size() - 1))
                  lfo->moveTo (nullptr), delete lfo;
          } },
    };

    struct NoteCounter : MidiListener
    {
        using MidiListener::MidiListener;
        void handleNoteOn (const juce::MidiMessage&) override { ++ons; }
        std::atomic<int> ons { 0 };
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ModulatedEQ p { blockSize };
        c.setup (p);
        ModulatedEQ::deliverMessages();
        const int slot = p.hostIndexOfSlot (0);
        int locks = -1, tries = -1, allocations = -1;

        std::unique_ptr<NoteCounter> listener;

        if (c.listens)
        {
            listener = std::make_unique<NoteCounter> (&p.sources().getMidiHub());
            listener->setListening (true);
        }

        // Every block's events, made before the blocks run.
        std::vector<juce::MidiBuffer> midi (24);

        if (c.events)
            for (int b = 0; b < (int) midi.size(); ++b)
                c.events (midi[(size_t) b], b);

        // The counted block that ended, and the one after which the message thread's
        // edit is done (the audio thread waits for it spinning, without a lock).
        std::atomic<int> blockDone { -1 }, editDone { -1 };

        // The host's audio thread: a few blocks first (a band's first block may still
        // take what its preparation left), then the counted ones.
        std::thread audio ([&]
        {
            auto stream = noise (24 * blockSize);

            const auto play = [&] (int from, int to)
            {
                for (int b = from; b < to; ++b)
                {
                    if (c.hostWrites)
                        p.frame->getParameters()[slot]->setValue ((float) (b % 2));

                    juce::AudioBuffer<float> block (stream.getArrayOfWritePointers(), 2, b * blockSize, blockSize);
                    p.frame->processBlock (block, midi[(size_t) b]);

                    if (c.betweenBlocks && b >= 8)
                    {
                        blockDone = b;

                        while (editDone.load() != b)
                            std::this_thread::yield();
                    }
                }
            };

            play (0, 8);
            const testsupport::LockCounter counter;
            const testsupport::AllocationCounter allocationCounter;
            play (8, 24);
            locks = counter.count();
            tries = counter.tries();
            allocations = allocationCounter.count();
        });

        if (c.betweenBlocks)
            for (int b = 8; b < 24; ++b)
            {
                while (blockDone.load() != b)
                    std::this_thread::yield();

                c.betweenBlocks (p, b);
                ModulatedEQ::deliverMessages();
                editDone = b;
            }

        audio.join();

        if (testsupport::LockCounter::counts())
        {
            EXPECT_EQ (locks, 0) << "the audio thread took a mutex";
            EXPECT_EQ (tries, 0) << "the audio thread tried a mutex";
        }

        EXPECT_EQ (allocations, 0) << "the audio thread allocated";

        if (listener != nullptr)
        {
            EXPECT_EQ (listener->ons.load(), 6); // the note-ons of blocks 0, 4, .. 20
        }
    }
}

// A band builds its own linear-phase stage only once it may be heard through it: a
// dynamic band in minimum phase has none, and gets it when a host slot is bound to its
// phase switch. The host's write of the switch then counts from the block it arrives
// with: every block up to it is the same as without the write, and the next one, which
// finds the kernel the write's block asked for designed (a real-time host leaves the
// designers the time between blocks; the audio thread designs none), is not; the band
// is heard in minimum phase until then, and no block takes a lock or allocates.
TEST (EQLiveEdit, AHostWriteOfADynamicBandsPhaseSwitchIsHeardOnceItsKernelIsDesigned)
{
    constexpr int blockSize = 256, numBlocks = 48, writeBefore = 24;
    const auto tone = sinemeasurement::sine (1000.0, blockSize * numBlocks);

    struct Render
    {
        juce::AudioBuffer<float> output;
        int locks = 0, allocations = 0;
    };

    const auto render = [&] (bool write)
    {
        ModulatedEQ p (blockSize);
        auto* band = p.addBell (1000.0, 9.0);
        band->ratio.setValue (nullptr, {}, true, 1.0);
        band->getCompressor().threshold.setValue (nullptr, {}, true, -60.0);
        ModulatedEQ::deliverMessages();
        EXPECT_EQ (band->findOwnStage(), nullptr);

        EXPECT_NE (band->linearPhase.connectSource (p.sources().getHostSlots().getSlot (0), 0, nullptr), nullptr);
        ModulatedEQ::deliverMessages();
        EXPECT_NE (band->findOwnStage(), nullptr);

        Render r { tone };
        const int index = p.hostIndexOfSlot (0);
        juce::MidiBuffer midi;

        for (int i = 0; i < numBlocks; ++i)
        {
            if (write && i == writeBefore)
                p.frame->getParameters()[index]->setValue (1.0f);

            juce::AudioBuffer<float> block (r.output.getArrayOfWritePointers(), 2, i * blockSize, blockSize);
            const testsupport::LockCounter lockCounter;
            const testsupport::AllocationCounter allocationCounter;
            p.frame->processBlock (block, midi);
            r.locks += lockCounter.count() + lockCounter.tries();
            r.allocations += allocationCounter.count();
            EXPECT_TRUE (testsupport::waitForKernelDesigns (p.eq->getScene())) << "the linear-phase kernels due were never designed";
        }

        EXPECT_EQ (band->linearPhase.getValue(), write ? 1.0 : 0.0);
        return r;
    };

    const auto without = render (false);
    const auto with = render (true);

    const auto firstDifferentBlock = [&]
    {
        for (int i = 0; i < numBlocks * blockSize; ++i)
            for (int ch = 0; ch < 2; ++ch)
                if (with.output.getSample (ch, i) != without.output.getSample (ch, i))
                    return i / blockSize;

        return numBlocks;
    }();

    EXPECT_EQ (firstDifferentBlock, writeBefore + 1);
    EXPECT_EQ (with.allocations, 0);

    if (testsupport::LockCounter::counts())
    {
        EXPECT_EQ (with.locks, 0);
    }
}

} // namespace eq_scenes_live_edit_test
