// A host restores, from a thread of its own while its real-time blocks play, a state
// that asks for another oversampling, or new linear-phase engines at the same one: its
// call returns once the model holds the state, and what the restored state needs is
// made on another thread while the old sound plays on.

#include "../plugin/PluginTestSupport.h"
#include "SineMeasurement.h"
#include "eq/EQScene.h"
#include "eq/EQSceneBand.h"
#include "eq/EQScenes.h"
#include "plugin/MultiFxProduct.h"
#include "support/HeldDesigners.h"
#include "support/KernelDesigns.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace eq_restore_preparation_test
{

namespace
{
constexpr double rate = sinemeasurement::rate;
constexpr int blockFrames = 512;
constexpr double amplitude = 0.25;

/** Twelve whole cycles in every block, so that each block's level is measured alone. */
constexpr double toneHz = 12.0 * rate / blockFrames;

struct Bell
{
    double hz, db;
    bool linear = true, dynamic = false;
};

/** The processor as the creation function builds it, prepared at 44.1 kHz. */
struct Instance
{
    Instance()
    {
        new MultiFxProduct (*frame, new EQScenes::Factory ("Orbalinde"));
        eq = dynamic_cast<EQScenes*> (dynamic_cast<MultiFxProduct*> (frame->getProduct())->getMainElement());
        frame->prepareToPlay (rate, blockFrames);
    }

    juce::MemoryBlock save()
    {
        juce::MemoryBlock block;
        frame->getStateInformation (block);
        return block;
    }

    void restore (const juce::MemoryBlock& block) { frame->setStateInformation (block.getData(), (int) block.getSize()); }

    std::unique_ptr<MultiFxFrame> frame { new MultiFxFrame() };
    EQScenes* eq = nullptr;
};

/** A state of bells (linear-phase ones unless told) at an oversampling ratio (log2) and
    a DFT size (log2), saved by an instance that is gone by the time it is restored (so
    that the restore keeps its ids). */
juce::MemoryBlock stateOf (int ratioStages, const std::vector<Bell>& bells, int dftOrder = 13)
{
    Instance source;
    source.eq->getRealtimeOverSampler().getRatioParameter().setValue (nullptr, {}, true, (double) ratioStages);
    source.eq->getTransformer().getOrderParameter().setValue (nullptr, {}, true, (double) dftOrder);

    for (const auto& bell : bells)
    {
        auto* band = source.eq->getScene().createBand (nullptr, BandTypeParameter::peak, bell.hz, bell.db / 15.0);
        band->linearPhase.setValue (nullptr, {}, true, bell.linear ? 1.0 : 0.0);

        if (bell.dynamic)
            band->ratio.setValue (nullptr, {}, true, 0.5);
    }

    return source.save();
}

/** The state the instance plays first: a +12 dB linear-phase bell on the tone at x1. */
juce::MemoryBlock stateBefore()
{
    return stateOf (0, { { toneHz, 12.0 } });
}

/** The state restored: eight linear-phase bells at x16, +6 dB on the tone. */
juce::MemoryBlock stateRestored()
{
    return stateOf (4, { { 80.0, 3.0 }, { 200.0, -4.0 }, { 500.0, 2.0 }, { toneHz, 6.0 },
                         { 3000.0, -3.0 }, { 5000.0, 4.0 }, { 9000.0, -5.0 }, { 14000.0, 2.0 } });
}

/** While alive, a worker that takes a linear-phase job keeps it in hand (see
    FFTWorkerPool::holdTakenJobsForTesting). */
struct HeldTakenJobs
{
    HeldTakenJobs() { FFTWorkerPool::holdTakenJobsForTesting (true); }
    ~HeldTakenJobs() { FFTWorkerPool::holdTakenJobsForTesting (false); }
};

/** A real-time host's audio thread: plays the tone block after block and keeps each
    block's level at the tone (dB against the input). It leaves the designers the time
    for the kernels due after each block, as real time would, unless they are held. */
struct Blocks
{
    explicit Blocks (Instance& i) : instance (i) { levels.reserve (1 << 16); }

    ~Blocks() { stop(); }

    void start()
    {
        thread = std::thread ([this]
        {
            juce::AudioBuffer<float> buffer (2, blockFrames);
            juce::MidiBuffer midi;
            long long frames = 0;

            while (! stopping.load())
            {
                for (int i = 0; i < blockFrames; ++i)
                    for (int c = 0; c < 2; ++c)
                        buffer.setSample (c, i, (float) (amplitude * std::sin (sinemeasurement::twoPi * toneHz * (double) (frames + i) / rate)));

                instance.frame->processBlock (buffer, midi);
                frames += blockFrames;

                const double level = sinemeasurement::amplitudeOver (buffer, toneHz, rate) / amplitude;
                double step = 0.0;

                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < blockFrames; ++i)
                    {
                        const float sample = buffer.getSample (c, i);
                        step = std::max (step, (double) std::abs (sample - last[c]));
                        last[c] = sample;
                    }

                {
                    const std::lock_guard<std::mutex> guard (lock);
                    levels.push_back (juce::Decibels::gainToDecibels (level, -200.0));
                    steps.push_back (step);
                }

                played.notify_all();

                if (! designersHeld.load())
                    testsupport::waitForKernelDesigns (instance.eq->getScene());
            }
        });
    }

    void stop()
    {
        stopping = true;

        if (thread.joinable())
            thread.join();
    }

    size_t count()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return levels.size();
    }

    /** Waits until the blocks played `blocks` in all. */
    void waitUntilPlayed (size_t blocks)
    {
        std::unique_lock<std::mutex> guard (lock);
        played.wait (guard, [&] { return levels.size() >= blocks; });
    }

    std::vector<double> levelsBetween (size_t from, size_t to)
    {
        const std::lock_guard<std::mutex> guard (lock);
        return { levels.begin() + (std::ptrdiff_t) from, levels.begin() + (std::ptrdiff_t) std::min (to, levels.size()) };
    }

    /** The largest move of the output from one sample to the next in the blocks from
        `from` on (the first one's from the sample before it), and the block where it was. */
    std::pair<double, size_t> largestStepFrom (size_t from)
    {
        const std::lock_guard<std::mutex> guard (lock);
        std::pair<double, size_t> largest { 0.0, from };

        for (size_t i = from; i < steps.size(); ++i)
            if (steps[i] > largest.first)
                largest = { steps[i], i };

        return largest;
    }

    Instance& instance;
    std::thread thread;
    std::atomic<bool> stopping { false }, designersHeld { false };
    std::mutex lock;
    std::condition_variable played;
    std::vector<double> levels, steps;
    float last[2] {}; // the blocks' thread's: each channel's last sample
};

/** The first oversampling ratio (log2) a saved state holds: the real-time one's. */
int oversamplingRatioIn (const juce::MemoryBlock& state)
{
    const auto document = AudioProcessorLight::readStateBlock (state.getData(), (int) state.getSize());
    std::function<int (const juce::XmlElement&)> find = [&] (const juce::XmlElement& e)
    {
        if (e.hasTagName ("multioversampler"))
            return e.getIntAttribute ("ratio", -1);

        for (auto* child : e.getChildIterator())
            if (const int found = find (*child); found >= 0)
                return found;

        return -1;
    };

    return document != nullptr ? find (*document) : -1;
}

/** The blocks a stage needs to have heard enough to run, and its latency to pass (the
    latency the host was told, or the one the model's plan runs with where that is longer:
    the host may not have heard it yet). */
size_t blocksToSettle (Instance& instance)
{
    const int latency = std::max (instance.frame->getLatencySamples(), instance.eq->getScene().getTotalLatency());
    return (size_t) ((3 * latency + 4 * 8192) / blockFrames + 1);
}

/** An instance playing a state (the state before, unless told) in real time, settled. */
struct PlayingTheStateBefore
{
    explicit PlayingTheStateBefore (const juce::MemoryBlock& before = stateBefore())
    {
        instance.restore (before);
        blocks.start();
        blocks.waitUntilPlayed (blocksToSettle (instance));
    }

    ScopedDataFolders folders;
    Instance instance;
    Blocks blocks { instance };
};

/** The blocks heard from the restore on: never flat, dry or silent, and the restored
    state at the end. */
void expectOldSoundThenRestored (const std::vector<double>& heard, const char* when)
{
    for (size_t i = 0; i < heard.size(); ++i)
        EXPECT_GT (heard[i], 5.0) << "block " << i << " after the restore started was heard flat, dry or silent" << when;

    ASSERT_FALSE (heard.empty());
    EXPECT_NEAR (heard.back(), 6.0, 1.0) << "the restored state was not heard once it was prepared";
}

/** Holds a thread that makes what a restore needs for one element, inside a test hook of
    EQScenes (the one inside every change of the processing rate, or the one where the
    preparing thread starts), until the host's call to restore has returned and the blocks
    have played on for a while; passing there on the host's own thread is only noted (that
    thread could not return while held). */
struct HeldUntilTheHostReturned
{
    using HookInstaller = void (*) (std::function<void (EQScenes&)>);

    HeldUntilTheHostReturned (EQScenes& e, Blocks& b, HookInstaller installer) : element (e), blocks (b), install (installer)
    {
        install ([this] (EQScenes& changing)
        {
            if (&changing != &element)
                return;

            std::unique_lock<std::mutex> guard (lock);

            if (std::this_thread::get_id() == hostThread)
            {
                madeOnHostThread = true;
                return;
            }

            changed.wait (guard, [this] { return returned; });
            guard.unlock();
            blocks.waitUntilPlayed (blocksAtReturn + 16);
            heldUntil = blocks.count();
        });
    }

    ~HeldUntilTheHostReturned() { install ({}); }

    /** The host's thread, before it restores. */
    void hostStarts()
    {
        const std::lock_guard<std::mutex> guard (lock);
        hostThread = std::this_thread::get_id();
    }

    /** The host's thread, once its call returned. */
    void hostReturned()
    {
        const std::lock_guard<std::mutex> guard (lock);
        blocksAtReturn = blocks.count();
        returned = true;
        changed.notify_all();
    }

    EQScenes& element;
    Blocks& blocks;
    HookInstaller install;
    std::mutex lock;
    std::condition_variable changed;
    std::thread::id hostThread;
    bool returned = false, madeOnHostThread = false;
    size_t blocksAtReturn = 0;
    std::atomic<size_t> heldUntil { 0 }; // the blocks played when the thread held went on (0: never held)
};

/** Waits until what the restore left to the preparing thread is made and handed over. */
void waitUntilPrepared (Instance& instance)
{
    while (instance.eq->isPreparationOwed())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
}
} // namespace

//==============================================================================
// The equaliser plays a tone through a +12 dB linear-phase bell at x1; the host's thread
// restores a state of eight linear-phase bells at x16 (+6 dB on the tone) while the
// designers and the making of the new rate are held. The host's call returns meanwhile,
// and the state saved right after it holds the restored oversampling (and does not change
// as the preparation ends); the blocks play the old sound
// until all of it is made, never a flat or dry block, then the restored one.
TEST (EQRestorePreparation, AHostsRestoreReturnsWhileTheNewRateIsMadeAndTheOldSoundPlaysOn)
{
    PlayingTheStateBefore playing;
    auto& instance = playing.instance;
    auto& blocks = playing.blocks;
    const auto restored = stateRestored();

    const auto settled = blocks.levelsBetween (blocks.count() - 1, blocks.count());
    ASSERT_NEAR (settled.front(), 12.0, 1.0) << "the state before was not heard before the restore";

    HeldUntilTheHostReturned rateChange (*instance.eq, blocks, EQScenes::setRateChangeHookForTesting);
    std::optional<testsupport::HeldDesigners> designers (std::in_place);
    blocks.designersHeld = true;

    const size_t restoreStarted = blocks.count();
    juce::MemoryBlock savedAfter;

    std::thread host ([&]
    {
        rateChange.hostStarts();
        instance.restore (restored);
        rateChange.hostReturned();
        savedAfter = instance.save();
    });

    host.join();
    EXPECT_FALSE (rateChange.madeOnHostThread) << "the host's call waited while the new oversampling was made: its window froze meanwhile";
    EXPECT_EQ (oversamplingRatioIn (savedAfter), 4) << "the state saved right after the restore does not hold the oversampling restored";

    // Everything for the new rate made and handed to the blocks; the designers let go.
    waitUntilPrepared (instance);

    EXPECT_TRUE (instance.save() == savedAfter) << "the state saved once the restore was prepared differs from the one saved right after it";

    if (! rateChange.madeOnHostThread)
    {
        ASSERT_GT (rateChange.heldUntil.load(), rateChange.blocksAtReturn) << "no block played while the new rate was made";

        for (const auto level : blocks.levelsBetween (restoreStarted, rateChange.heldUntil.load()))
            EXPECT_NEAR (level, 12.0, 1.0) << "while the restored state was being prepared, a block did not play the state before";
    }

    blocks.waitUntilPlayed (blocks.count() + 16);
    designers.reset();
    blocks.designersHeld = false;
    blocks.waitUntilPlayed (blocks.count() + blocksToSettle (instance));
    blocks.stop();

    expectOldSoundThenRestored (blocks.levelsBetween (restoreStarted, blocks.count()), "");
}

//==============================================================================
// The same restore on a machine that holds the workers up mid-job while the designers are
// late: the audio thread computes the new rate's jobs itself, some a hop or more before
// their frames come out, without the restored bells' kernel (a new engine then has none to
// go on with but the flat one). Once the kernel is designed, the jobs computed after it
// must not make the new engine take over while the frames of one without it are still to
// come out: the blocks play the state before until then, never a flat block.
TEST (EQRestorePreparation, TheNewRatesEngineTakesOverOnlyOnceNoJobWithoutItsKernelIsStillToComeOut)
{
    PlayingTheStateBefore playing;
    auto& instance = playing.instance;
    auto& blocks = playing.blocks;
    const auto restored = stateRestored();

    std::optional<HeldTakenJobs> workers (std::in_place);
    std::optional<testsupport::HeldDesigners> designers (std::in_place);
    blocks.designersHeld = true;
    const size_t restoreStarted = blocks.count();

    std::thread host ([&] { instance.restore (restored); });
    host.join();

    waitUntilPrepared (instance);

    // The new engine has heard more than it needs to take over, every job of it late and
    // without its kernel; then the kernel is designed while the workers still hold theirs.
    blocks.waitUntilPlayed (blocks.count() + blocksToSettle (instance));
    designers.reset();
    blocks.designersHeld = false;
    blocks.waitUntilPlayed (blocks.count() + blocksToSettle (instance));
    workers.reset();
    blocks.waitUntilPlayed (blocks.count() + 32);
    blocks.stop();

    expectOldSoundThenRestored (blocks.levelsBetween (restoreStarted, blocks.count()), ", as the new rate's engine took over");
}

//==============================================================================
// At the oversampling that runs, the host's thread restores a state whose linear-phase
// engines the instance does not have: a first linear-phase bell, a first dynamic bell in
// linear phase (a stage of its own), another DFT size. The preparing thread is held as it
// starts: the host's call has returned without building an engine, and the blocks play
// the state before whole (the tone +12 dB). Once it goes on, the restored state is heard
// (+6 dB on the tone), every block between the two levels and the output never moving
// faster than the tone itself does at the louder one: no click, no flat, dry or silent
// block as the restored state takes over.
TEST (EQRestorePreparation, AHostsRestoreThatNeedsNewLinearPhaseEnginesReturnsWhileTheyAreMade)
{
    struct Case
    {
        const char* name;
        std::vector<Bell> before, restored;
        int beforeOrder, restoredOrder;
    };

    const Case cases[] = {
        { "a first linear-phase bell", { { toneHz, 12.0, false } }, { { toneHz, 6.0 }, { 5000.0, 3.0 } }, 13, 13 },
        { "a first dynamic bell in linear phase", { { toneHz, 12.0, false } },
          { { toneHz, 6.0, false }, { 9000.0, -3.0, true, true } }, 13, 13 },
        { "another DFT size", { { toneHz, 12.0 } }, { { toneHz, 6.0 }, { 5000.0, 3.0 } }, 13, 14 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto restored = stateOf (0, c.restored, c.restoredOrder);
        PlayingTheStateBefore playing (stateOf (0, c.before, c.beforeOrder));
        auto& instance = playing.instance;
        auto& blocks = playing.blocks;

        ASSERT_NEAR (blocks.levelsBetween (blocks.count() - 1, blocks.count()).front(), 12.0, 1.0)
            << "the state before was not heard before the restore";

        HeldUntilTheHostReturned preparation (*instance.eq, blocks, EQScenes::setPreparationHookForTesting);
        const size_t restoreStarted = blocks.count();
        const auto enginesBefore = LinearPhaseEngine::getBuildCount();
        juce::int64 builtByHost = 0;

        std::thread host ([&]
        {
            preparation.hostStarts();
            instance.restore (restored);
            builtByHost = LinearPhaseEngine::getBuildCount() - enginesBefore;
            preparation.hostReturned();
        });

        host.join();
        EXPECT_EQ (builtByHost, 0) << "the host's call built " << builtByHost
                                   << " linear-phase engines itself: a DAW's window froze while they were made";

        waitUntilPrepared (instance);
        EXPECT_GT (LinearPhaseEngine::getBuildCount() - enginesBefore, 0) << "the restored state was prepared without an engine of its own";

        if (preparation.heldUntil.load() > 0)
            for (const auto level : blocks.levelsBetween (restoreStarted, preparation.heldUntil.load()))
                EXPECT_NEAR (level, 12.0, 1.0) << "while the restored state's engines were being made, a block did not play the state before whole";
        else
            ADD_FAILURE() << "the restored state's engines were not left to the preparing thread";

        blocks.waitUntilPlayed (blocks.count() + 2 * blocksToSettle (instance));
        blocks.stop();

        const auto heard = blocks.levelsBetween (restoreStarted, blocks.count());

        for (size_t i = 0; i < heard.size(); ++i)
            EXPECT_TRUE (heard[i] > 5.0 && heard[i] < 13.0) << "block " << i << " after the restore started played the tone at " << heard[i]
                                                            << " dB, neither the state before (+12 dB) nor the restored one (+6 dB)";

        EXPECT_NEAR (heard.back(), 6.0, 0.5) << "the restored state was not heard once its engines were made";

        // The tone at +12 dB moves at most this much from one sample to the next.
        const double toneStep = 2.0 * amplitude * juce::Decibels::decibelsToGain (12.0) * std::sin (sinemeasurement::twoPi * toneHz / rate / 2.0);
        const auto [step, at] = blocks.largestStepFrom (restoreStarted);
        EXPECT_LT (step, 1.05 * toneStep) << "the output jumped by " << step << " from one sample to the next in block " << at - restoreStarted
                                          << " after the restore started, where the tone itself moves by " << toneStep << " at most: a click";
    }
}

} // namespace eq_restore_preparation_test
