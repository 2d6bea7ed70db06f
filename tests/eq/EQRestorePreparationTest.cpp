// A host restores, from a thread of its own while its real-time blocks play, a state
// that asks for another oversampling: its call returns once the model holds the state,
// and what the new rate needs is made on another thread while the old sound plays on.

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

/** A state of linear-phase bells at an oversampling ratio (log2), saved by an instance
    that is gone by the time it is restored (so that the restore keeps its ids). */
juce::MemoryBlock stateOf (int ratioStages, const std::vector<Bell>& bells)
{
    Instance source;
    source.eq->getRealtimeOverSampler().getRatioParameter().setValue (nullptr, {}, true, (double) ratioStages);

    for (const auto& bell : bells)
        source.eq->getScene().createBand (nullptr, BandTypeParameter::peak, bell.hz, bell.db / 15.0)->linearPhase.setValue (nullptr, {}, true, 1.0);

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

                {
                    const std::lock_guard<std::mutex> guard (lock);
                    levels.push_back (juce::Decibels::gainToDecibels (level, -200.0));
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

    Instance& instance;
    std::thread thread;
    std::atomic<bool> stopping { false }, designersHeld { false };
    std::mutex lock;
    std::condition_variable played;
    std::vector<double> levels;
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

/** The blocks a stage needs to have heard enough to run, and its latency to pass. */
size_t blocksToSettle (Instance& instance)
{
    return (size_t) ((3 * instance.frame->getLatencySamples() + 4 * 8192) / blockFrames + 1);
}

/** An instance playing the state before in real time, settled. */
struct PlayingTheStateBefore
{
    PlayingTheStateBefore()
    {
        instance.restore (stateBefore());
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

/** Holds the making of a new rate for one element (the hook inside every change of the
    processing rate) until the host's call to restore has returned and the blocks have
    played on for a while; made on the host's own thread, it is only noted (that thread
    could not return while held). */
struct HeldRateChange
{
    HeldRateChange (EQScenes& e, Blocks& b) : element (e), blocks (b)
    {
        EQScenes::setRateChangeHookForTesting ([this] (EQScenes& changing)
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

    ~HeldRateChange() { EQScenes::setRateChangeHookForTesting ({}); }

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
    std::mutex lock;
    std::condition_variable changed;
    std::thread::id hostThread;
    bool returned = false, madeOnHostThread = false;
    size_t blocksAtReturn = 0;
    std::atomic<size_t> heldUntil { 0 };
};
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

    HeldRateChange rateChange (*instance.eq, blocks);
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
    while (instance.eq->isPreparationOwed())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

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

    while (instance.eq->isPreparationOwed())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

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

} // namespace eq_restore_preparation_test
