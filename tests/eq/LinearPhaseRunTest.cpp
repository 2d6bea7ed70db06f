// A linear-phase run as a host and a user meet it: it keeps sounding through every change
// of its bands, its automation is heard at the frame it was written for, and a switch
// of phase keeps the stream continuous in time.

#include "ModulatedEQ.h"
#include "core/VexoHistory.h"
#include "params/ParameterWriteFollower.h"
#include "plugin/PresetList.h"
#include "support/AllocationCounter.h"
#include "support/HeldDesigners.h"
#include "support/KernelDesigns.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace linear_phase_run_test
{

namespace
{
constexpr int blockFrames = 512;
constexpr double amplitude = 0.25;

/** A sine of 1 kHz at amplitude, n frames from frame `from` on. */
juce::AudioBuffer<float> tone (int from, int n, double hz = 1000.0)
{
    juce::AudioBuffer<float> b (2, n);

    for (int i = 0; i < n; ++i)
    {
        const float v = (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * hz * (from + i) / sinemeasurement::rate));
        b.setSample (0, i, v);
        b.setSample (1, i, v);
    }

    return b;
}

/** The level of a block of the left channel against the input's amplitude, in dB. */
double levelDb (const juce::AudioBuffer<float>& b)
{
    double sum = 0.0;

    for (int i = 0; i < b.getNumSamples(); ++i)
        sum += juce::square ((double) b.getSample (0, i));

    return juce::Decibels::gainToDecibels (std::sqrt (2.0 * sum / b.getNumSamples()) / amplitude, -200.0);
}

/** An equaliser playing a steady 1 kHz tone block by block. */
struct Playing
{
    explicit Playing (int order)
    {
        p.eq->getTransformer().getOrderParameter().setValue (nullptr, {}, true, (double) order);
        ModulatedEQ::deliverMessages();
    }

    /** The next block's level, played as a real-time host whose blocks leave the
        designers the time for the kernels due (a kernel that is late in real time is
        heard from a later job), unless it plays on while they are late. */
    double play (bool leaveDesignersTheTime = true)
    {
        auto b = tone (frames, blockFrames);
        juce::MidiBuffer midi;
        p.frame->processBlock (b, midi);

        if (leaveDesignersTheTime)
        {
            EXPECT_TRUE (testsupport::waitForKernelDesigns (scene())) << "the linear-phase kernels due were never designed";
        }

        frames += blockFrames;
        return levelDb (b);
    }

    /** Blocks until the stages have heard enough to run, and their latency has passed. */
    void settle()
    {
        const int latency = p.frame->getLatencySamples();

        for (int i = 0; i < (3 * latency + 16 * 8192) / blockFrames; ++i)
            play();
    }

    EQSceneBand* bell (double hz, double db, bool linear)
    {
        auto* b = p.addBell (hz, db);
        b->linearPhase.setValue (nullptr, {}, true, linear ? 1.0 : 0.0);
        ModulatedEQ::deliverMessages();
        return b;
    }

    VexoHistory* history() { return p.frame->getHistory(); }
    EQScene& scene() { return p.eq->getScene(); }

    ModulatedEQ p { blockFrames };
    int frames = 0;
};
} // namespace

//==============================================================================
// Two linear-phase bells at 1 kHz (+9 and +3 dB) and a minimum-phase one (+6 dB)
// elsewhere: every change of the run's membership, at the default and the largest DFT
// size, is heard as the old sound crossfading into the new one. No block falls silent or
// dry, the level never strays outside the old and the new one (a crossfade of two
// bells' phases may rise a little above both; one of zero-phase kernels alone may not,
// nor may a band a restore brings add itself to the kernel of the bands it replaces),
// and the latency stays one stage's.
TEST (LinearPhaseRun, KeepsSoundingThroughEveryChangeOfItsBands)
{
    struct Change
    {
        const char* name;
        std::function<void (Playing&, EQSceneBand& head, EQSceneBand& second, EQSceneBand& other)> make;
        double newDb;       // the tone's level once the change is heard
        double rise = 0.5;  // how far above both sounds a block may rise
    };

    // Another state at the same DFT size (a state carries its size).
    juce::MemoryBlock otherState;
    int otherStateOrder = 0;

    const std::vector<Change> changes {
        { "mute the head", [] (Playing&, EQSceneBand& head, EQSceneBand&, EQSceneBand&) { head.setMuted (true); }, 3.0 },
        { "solo the second", [] (Playing&, EQSceneBand&, EQSceneBand& second, EQSceneBand&) { second.setSoloed (true); }, 3.0 },
        { "delete the head", [] (Playing& p, EQSceneBand& head, EQSceneBand&, EQSceneBand&)
          {
              p.history()->beginNewTransaction ("delete");
              head.moveToSpares (p.history());
          }, 3.0 },
        { "undo a deletion", [] (Playing& p, EQSceneBand& head, EQSceneBand&, EQSceneBand&)
          {
              p.history()->beginNewTransaction ("delete");
              head.moveToSpares (p.history());
              p.history()->undo();
          }, 12.0 },
        { "switch the head to minimum phase", [] (Playing&, EQSceneBand& head, EQSceneBand&, EQSceneBand&)
          { head.linearPhase.setValue (nullptr, {}, true, 0.0); }, 12.0, 3.0 },
        { "switch a band to linear phase", [] (Playing&, EQSceneBand&, EQSceneBand&, EQSceneBand& other)
          { other.linearPhase.setValue (nullptr, {}, true, 1.0); }, 12.0, 3.0 },
        { "restore another state", [&] (Playing& p, EQSceneBand&, EQSceneBand&, EQSceneBand&)
          { p.p.frame->setStateInformation (otherState.getData(), (int) otherState.getSize()); }, 5.0 },
    };

    for (int order : { 13, 16 })
    {
        if (otherStateOrder != order)
        {
            Playing source (order);
            source.bell (1000.0, 5.0, true);
            otherState.reset();
            source.p.frame->getStateInformation (otherState);
            otherStateOrder = order;
        }

        for (const auto& change : changes)
        {
            SCOPED_TRACE (juce::String (change.name) + " at order " + juce::String (order));
            Playing p (order);
            auto* head = p.bell (1000.0, 9.0, true);
            auto* second = p.bell (1000.0, 3.0, true);
            auto* other = p.bell (200.0, 6.0, false);
            p.settle();

            const int latency = p.p.frame->getLatencySamples();
            ASSERT_GT (latency, 0);
            EXPECT_NEAR (p.play(), 12.0, 0.5);

            change.make (p, *head, *second, *other);
            ModulatedEQ::deliverMessages();

            const double low = std::min (12.0, change.newDb) - 1.0, high = std::max (12.0, change.newDb) + change.rise;

            for (int i = 0; i < (2 * latency + 8 * 8192) / blockFrames; ++i)
            {
                const double db = p.play();
                ASSERT_GE (db, low) << "block " << i;
                ASSERT_LE (db, high) << "block " << i;
            }

            EXPECT_NEAR (p.play(), change.newDb, 0.5);
            EXPECT_EQ (p.p.frame->getLatencySamples(), latency);

            // The stage the run had is the stage it has: one transform's latency.
            p.scene().maintainStagesForTesting();
            ModulatedEQ::deliverMessages();
            EXPECT_EQ (p.scene().getPlannedStages().size(), 1u);
        }
    }
}

// A restore while the designers are late (held up): the stage keeps the kernel it has, so
// the bell before the restore goes on sounding, never flat nor dry, until the restored
// bell's kernel is designed; then the restored bell is heard. The audio thread designs
// nothing meanwhile.
TEST (LinearPhaseRun, ARestoreWhileTheDesignersAreLateKeepsTheOldKernelAndIsNeverHeardFlat)
{
    juce::MemoryBlock otherState;

    {
        Playing source (13);
        source.bell (1000.0, 5.0, true);
        source.p.frame->getStateInformation (otherState);
    }

    Playing p (13);
    p.bell (1000.0, 9.0, true);
    p.settle();
    ASSERT_NEAR (p.play(), 9.0, 0.5);
    const int latency = p.p.frame->getLatencySamples();
    const auto designedInRealTime = LinearPhaseEngine::getKernelsDesignedInRealTime();

    {
        const testsupport::HeldDesigners designersLate;
        p.p.frame->setStateInformation (otherState.getData(), (int) otherState.getSize());
        ModulatedEQ::deliverMessages();

        for (int i = 0; i < (2 * latency + 8 * 8192) / blockFrames; ++i)
        {
            const double db = p.play (false);
            ASSERT_NEAR (db, 9.0, 0.5) << "block " << i << " after the restore, its kernel not designed yet: the bell before it was not what was heard";
        }
    }

    for (int i = 0; i < (2 * latency + 4 * 8192) / blockFrames; ++i)
    {
        const double db = p.play();
        ASSERT_GE (db, 4.0) << "block " << i << " once the designers delivered: the level fell below both bells";
        ASSERT_LE (db, 9.5) << "block " << i << " once the designers delivered: the level rose above both bells";
    }

    EXPECT_NEAR (p.play(), 5.0, 0.5) << "the restored bell was not heard once its kernel was designed";
    EXPECT_EQ (LinearPhaseEngine::getKernelsDesignedInRealTime(), designedInRealTime) << "the audio thread designed a kernel in real time";
}

// The last linear-phase band switched back: the stage comes to rest and goes, and the
// latency returns to none.
TEST (LinearPhaseRun, TheLatencyGoesOnceTheLastLinearBandHasLeftAndTheStageRests)
{
    Playing p (13);
    auto* band = p.bell (1000.0, 9.0, true);
    p.settle();
    EXPECT_GT (p.p.frame->getLatencySamples(), 0);

    band->linearPhase.setValue (nullptr, {}, true, 0.0);
    ModulatedEQ::deliverMessages();

    for (int i = 0; i < 40; ++i)
        EXPECT_NEAR (p.play(), 9.0, 3.0);

    p.scene().maintainStagesForTesting();
    ModulatedEQ::deliverMessages();
    EXPECT_EQ (p.p.frame->getLatencySamples(), 0);
    EXPECT_TRUE (p.scene().getPlannedStages().empty());
    EXPECT_NEAR (p.play(), 9.0, 0.2);
}

//==============================================================================
namespace
{
/** A render and what its linear-phase stages did: kernels the audio thread designed (in
    real time: it never should), and changes heard late (their kernels not there when
    their jobs ran). */
struct Render
{
    juce::AudioBuffer<float> out;
    juce::int64 designedOnAudioThread = 0, heardLate = 0;
};

/** Renders a noise through an equaliser with linear-phase bells whose gains host slots
    automate, the host writing slot i with values (block, i) before each block (none
    for a negative value). Offline, or in real time with the blocks paced as a device
    runs them; the message thread is left alone either way. */
Render renderAutomated (int numBells, int frameCount, int total, bool offline, const std::function<double (int, int)>& values)
{
    ModulatedEQ p (frameCount);
    std::vector<int> slots;

    for (int i = 0; i < numBells; ++i)
    {
        auto* bell = p.addBell (300.0 * std::pow (2.0, i), 0.0);
        bell->linearPhase.setValue (nullptr, {}, true, 1.0);
        EXPECT_NE (bell->gain.connectSource (p.sources().getHostSlots().getSlot (i), 0, nullptr), nullptr);
        slots.push_back (p.hostIndexOfSlot (i));
    }

    ModulatedEQ::deliverMessages();
    p.frame->setNonRealtime (offline);

    juce::Random random (7);
    Render r;
    const auto designedBefore = offline ? LinearPhaseEngine::getKernelsDesignedByCallers() : LinearPhaseEngine::getKernelsDesignedInRealTime();
    const auto lateBefore = LinearPhaseEngine::getChangesHeardLate();
    r.out.setSize (2, total);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < total; ++i)
            r.out.setSample (c, i, random.nextFloat() - 0.5f);

    juce::MidiBuffer midi;
    const auto period = std::chrono::duration<double> (frameCount / sinemeasurement::rate);
    const auto begin = std::chrono::steady_clock::now();

    for (int start = 0, b = 0; start < total; start += frameCount, ++b)
    {
        if (! offline)
            std::this_thread::sleep_until (begin + std::chrono::duration_cast<std::chrono::steady_clock::duration> (period * b));

        for (int i = 0; i < numBells; ++i)
            if (const double v = values (b, i); v >= 0.0)
                p.frame->getParameters()[slots[(size_t) i]]->setValue ((float) v);

        juce::AudioBuffer<float> block (r.out.getArrayOfWritePointers(), 2, start, frameCount);
        p.frame->processBlock (block, midi);

        // A machine that keeps up gives the designers what the pacing gives them here;
        // a loaded one may not, so the host waits for the designs due (the kernel before
        // a hop longer is what a late design sounds like, which this render is not about).
        if (! offline)
        {
            EXPECT_TRUE (testsupport::waitForKernelDesigns (p.eq->getScene())) << "the linear-phase kernels due were never designed";
        }
    }

    r.designedOnAudioThread = (offline ? LinearPhaseEngine::getKernelsDesignedByCallers() : LinearPhaseEngine::getKernelsDesignedInRealTime()) - designedBefore;
    r.heardLate = LinearPhaseEngine::getChangesHeardLate() - lateBefore;
    return r;
}

/** One bell's gain slot held at `before` from the start, and written `after` before the
    block that starts at writeAt (none for a negative one). */
Render renderWrittenGain (double before, double after, int writeAt, bool offline, int total)
{
    return renderAutomated (1, blockFrames, total, offline, [=] (int b, int)
    {
        if (b == 0)
            return 0.5 + 0.5 * before;

        return b * blockFrames == writeAt ? 0.5 + 0.5 * after : -1.0;
    });
}

bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from, int to)
{
    for (int c = 0; c < 2; ++c)
        for (int i = from; i < to; ++i)
            if (a.getSample (c, i) != b.getSample (c, i))
                return false;

    return true;
}
} // namespace

// A host writes a linear-phase bell's gain before a block: once the latency is
// compensated, the frames before that block are the old gain's to the bit, those a
// crossfade after it the new gain's. Offline two renders are the same; in real time,
// with the blocks paced, the designers deliver the kernel before its job (the audio
// thread designs none), and the render is the offline one.
TEST (LinearPhaseRun, AutomationIsHeardAtTheFrameItWasWrittenFor)
{
    const int total = 96 * blockFrames, writeAt = 60 * blockFrames;
    const double before = 0.0, after = 0.6;

    const auto automated = renderWrittenGain (before, after, writeAt, true, total);
    const auto again = renderWrittenGain (before, after, writeAt, true, total);
    const auto old = renderWrittenGain (before, before, -1, true, total);
    const auto late = renderWrittenGain (after, after, -1, true, total); // the slot holds it from the start
    const auto live = renderWrittenGain (before, after, writeAt, false, total);

    ModulatedEQ probe (blockFrames);
    auto* bell = probe.addBell (1000.0, 0.0);
    bell->linearPhase.setValue (nullptr, {}, true, 1.0);
    ModulatedEQ::deliverMessages();
    const int latency = probe.frame->getLatencySamples();
    const int hop = (1 << probe.eq->getScene().getBandTransformerOrder()) / 2;
    const int fade = juce::jmax (32, hop / 16);

    EXPECT_TRUE (sameSamples (automated.out, again.out, 0, total)) << "two offline renders differ";
    EXPECT_TRUE (sameSamples (automated.out, old.out, 0, writeAt + latency)) << "the new gain was heard before its block";
    EXPECT_TRUE (sameSamples (automated.out, late.out, writeAt + latency + fade, total)) << "the new gain was not heard from its block on";

    EXPECT_EQ (live.designedOnAudioThread, 0) << "the audio thread designed kernels in real time";
    EXPECT_TRUE (sameSamples (live.out, old.out, 0, writeAt + latency)) << "in real time the new gain was heard before its block";
    EXPECT_TRUE (sameSamples (live.out, late.out, writeAt + latency + fade, total)) << "in real time the new gain was not heard from its block on";
    EXPECT_TRUE (sameSamples (live.out, automated.out, 0, total)) << "the real-time render differs from the offline one";
}

// A host automates eight linear-phase bells, each slot written before every block of 128
// frames, in real time: the designers keep up, no kernel is designed on the audio
// thread, and the render is the offline one to the bit.
TEST (LinearPhaseRun, EightBellsAutomatedEveryBlockInRealTimeHaveNoKernelDesignedOnTheAudioThread)
{
    const int total = 400 * 128;
    const auto lanes = [] (int b, int i) { return 0.5 + 0.4 * std::sin (0.05 * b + i); };
    const auto live = renderAutomated (8, 128, total, false, lanes);
    const auto offline = renderAutomated (8, 128, total, true, lanes);

    EXPECT_EQ (live.designedOnAudioThread, 0) << "the audio thread designed kernels while the host automated the bells";
    EXPECT_TRUE (sameSamples (live.out, offline.out, 0, total)) << "the real-time render differs from the offline one";
}

// A host that prepares at another rate reads the latency as soon as the preparation
// returns: it is the one the blocks at that rate run with, not the old rate's.
TEST (LinearPhaseRun, TheLatencyIsCurrentWhenAPreparationAtAnotherRateReturns)
{
    for (const double rate : { 96000.0, 48000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        Playing p (13);
        p.bell (1000.0, 6.0, true);
        p.settle();
        const int before = p.p.frame->getLatencySamples();
        ASSERT_GT (before, 0);

        p.p.frame->prepareToPlay (rate, blockFrames);
        const int straightAfter = p.p.frame->getLatencySamples();

        if (rate >= 88200.0)
        {
            EXPECT_GT (straightAfter, before) << "the transform grows with the rate";
        }

        ModulatedEQ::deliverMessages();
        p.settle();
        ModulatedEQ::deliverMessages();
        EXPECT_EQ (straightAfter, p.p.frame->getLatencySamples());
        EXPECT_EQ (straightAfter, p.p.frame->getLatency());
    }
}

//==============================================================================
// An oversampling change under a linear-phase run: the processing rate changes, and with
// it the run's transform and its latency. The old engine goes on sounding what it heard,
// at its own rate, until the new one has heard its latency; then the output crossfades
// and the host is told the new latency, in that block.
namespace
{
/** How the new oversampling reaches the equaliser. */
enum class Changer
{
    restore,       // a state that differs only in the ratio, restored on the message thread
    parameter,     // the ratio written on the message thread
    renderingMode, // the host renders offline, where the offline oversampling has its own ratio
};

/** Where the blocks run: on this thread offline, on this thread as in real time (the
    host's reports delivered between blocks), or paced on a thread of their own while
    the message thread makes the change. */
enum class Blocks
{
    offline,
    realTime,
    pacedRealTime,
};

struct RatioChange
{
    int from, to; // doublings
    Changer changer;
    Blocks blocks;
};

juce::String describe (const RatioChange& c)
{
    const char* changers[] = { "restore", "parameter", "rendering mode" };
    const char* blocks[] = { "offline", "real time", "paced real time" };
    return "x" + juce::String (1 << c.from) + " -> x" + juce::String (1 << c.to) + " by " + changers[(int) c.changer]
         + ", " + blocks[(int) c.blocks];
}

/** What the host heard: the left channel, and per block the factor it ran at and the
    latency the frame reports to the host from it on. */
struct Heard
{
    std::vector<float> out;
    std::vector<int> factors, latencies;
    int allocations = 0;
    int passedUnprocessed = 0;
    int blocksWhileHeld = 0; // blocks run while the changing thread was held inside the change
    int hostTold = -1; // the latency the host was told once the blocks ended

    /** The first block at the new factor (-1: none). */
    int changeBlock (int factor) const
    {
        for (size_t b = 1; b < factors.size(); ++b)
            if (factors[b] == factor && factors[b - 1] != factor)
                return (int) b;

        return -1;
    }
};

/** Plays input (frame by frame) through a linear-phase bell of dB at 1 kHz, with the
    oversampling at c.from, for blocksBefore blocks, changes it to c.to and plays
    blocksAfter blocks more. setUp adjusts the equaliser first (both oversamplers of the
    state follow it). */
Heard playThroughRatioChange (const RatioChange& c, const std::function<float (int)>& input, int blocksBefore,
                              int blocksAfter, double db = 6.0, const std::function<void (EQScenes&)>& setUp = {})
{
    ModulatedEQ p (blockFrames);
    auto& realtime = p.eq->getRealtimeOverSampler().getRatioParameter();
    auto& offline = p.eq->getOfflineOverSampler();
    auto* bell = p.addBell (1000.0, db);
    bell->linearPhase.setValue (nullptr, {}, true, 1.0);
    realtime.setValue (nullptr, {}, true, (double) c.from);

    if (setUp)
        setUp (*p.eq);

    // A state that differs only in the ratio.
    juce::MemoryBlock changed;

    if (c.changer == Changer::restore)
    {
        realtime.setValue (nullptr, {}, true, (double) c.to);
        p.frame->getStateInformation (changed);
        realtime.setValue (nullptr, {}, true, (double) c.from);
    }

    if (c.changer == Changer::renderingMode)
    {
        offline.getSyncParameter().setValue (nullptr, {}, true, 0.0);
        offline.getRatioParameter().setValue (nullptr, {}, true, (double) c.to);
    }

    ModulatedEQ::deliverMessages();

    const int total = blocksBefore + blocksAfter;
    Heard heard;
    heard.out.resize ((size_t) (total * blockFrames));
    heard.factors.resize ((size_t) total);
    heard.latencies.resize ((size_t) total);
    std::atomic<int> blocksRun { 0 };
    std::atomic<bool> changeMade { false };

    const auto change = [&]
    {
        if (c.changer == Changer::restore)
            p.frame->setStateInformation (changed.getData(), (int) changed.getSize());
        else if (c.changer == Changer::parameter)
            realtime.setValue (nullptr, {}, true, (double) c.to);

        changeMade = true;
    };

    // One block at frame b * blockFrames, on the calling thread.
    const auto playBlock = [&] (int b)
    {
        juce::AudioBuffer<float> block (2, blockFrames);

        for (int i = 0; i < blockFrames; ++i)
            for (int ch = 0; ch < 2; ++ch)
                block.setSample (ch, i, input (b * blockFrames + i));

        juce::MidiBuffer midi;
        const bool offlineNow = c.blocks == Blocks::offline || (c.changer == Changer::renderingMode && changeMade.load());

        {
            const testsupport::AllocationCounter allocations;
            p.frame->setNonRealtime (offlineNow);
            p.frame->processBlock (block, midi);
            heard.allocations += allocations.count();
        }

        for (int i = 0; i < blockFrames; ++i)
            heard.out[(size_t) (b * blockFrames + i)] = block.getSample (0, i);

        // The latency the frame reports to the host from this block on (a host hears of a
        // change on its message thread, from the builder's next look).
        heard.factors[(size_t) b] = p.eq->getProcessingFactor();
        heard.latencies[(size_t) b] = p.frame->getLatency();
    };

    if (c.blocks == Blocks::pacedRealTime)
    {
        // The thread that makes the change (the message thread, or the builder's for a
        // rendering mode) is held inside it, with everything for the new rate made, until
        // the paced blocks have run a few more: the widest moment of the change, which a
        // loaded machine gives at random. (The host's wait for the kernels due pauses
        // meanwhile: the held change holds the scene's lock, and the builder may be the
        // one held.)
        constexpr int blocksHeld = 6;
        std::atomic<bool> changeHeld { false };
        std::atomic<int> heldFrom { -1 };

        EQScenes::setRateChangeHookForTesting ([&] (EQScenes& eq)
        {
            if (&eq != p.eq || heldFrom.load() >= 0)
                return;

            heldFrom = blocksRun.load();
            changeHeld = true;

            // A block told "offline" waits for the change instead: it is let go then.
            while (blocksRun.load() < juce::jmin (total, heldFrom.load() + blocksHeld) && p.eq->getBlocksThatAwaitedTheMode() == 0)
                std::this_thread::yield();

            heard.blocksWhileHeld = blocksRun.load() - heldFrom.load();
            changeHeld = false;
        });

        std::thread audio ([&]
        {
            // Paced as a host's audio device: a block every 512 frames' time.
            const auto period = std::chrono::duration<double> (blockFrames / sinemeasurement::rate);
            auto next = std::chrono::steady_clock::now();

            for (int b = 0; b < total; ++b)
            {
                playBlock (b);

                // The designers keep up with a paced host on a machine that keeps up; a
                // loaded one waits for them, as above.
                if (! changeHeld.load())
                {
                    EXPECT_TRUE (testsupport::waitForKernelDesigns (p.eq->getScene())) << "the linear-phase kernels due were never designed";
                }

                blocksRun = b + 1;
                next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
                std::this_thread::sleep_until (next);
            }
        });

        while (blocksRun.load() < total)
        {
            if (blocksRun.load() >= blocksBefore && ! changeMade.load())
                change();

            if (! juce::dispatchNextMessageOnSystemQueue (true))
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        audio.join();
        EQScenes::setRateChangeHookForTesting ({});
    }
    else
    {
        for (int b = 0; b < total; ++b)
        {
            if (b == blocksBefore)
                change();

            playBlock (b);

            // A host playing in real time gives the kernels' designers a block's time; these
            // blocks come faster, so they wait for the designs due, as above.
            if (c.blocks == Blocks::realTime)
            {
                EXPECT_TRUE (testsupport::waitForKernelDesigns (p.eq->getScene())) << "the linear-phase kernels due were never designed";
            }

            // The host hears the reports the blocks queued (and the rendering mode's switch
            // comes from the builder's next look: waited for, as a host's next block would).
            ModulatedEQ::deliverMessages();

            if (c.changer == Changer::renderingMode && b == blocksBefore)
                for (int tries = 0; tries < 200 && &p.eq->getActiveOverSampler() != &offline; ++tries)
                {
                    juce::Thread::sleep (5);
                    ModulatedEQ::deliverMessages();
                }
        }
    }

    // The host is told the latency the blocks ended with.
    for (int tries = 0; tries < 400 && p.frame->getLatencySamples() != p.frame->getLatency(); ++tries)
    {
        juce::Thread::sleep (5);
        ModulatedEQ::deliverMessages();
    }

    heard.hostTold = p.frame->getLatencySamples();
    heard.passedUnprocessed = (int) p.frame->getBlocksPassedUnprocessed();
    return heard;
}

/** A 1 kHz sine at amplitude. */
float sineAt (int frame)
{
    return (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * frame / sinemeasurement::rate));
}

int longestSilence (const std::vector<float>& s, size_t from)
{
    int longest = 0, run = 0;

    for (size_t i = from; i < s.size(); ++i)
    {
        run = s[i] == 0.0f ? run + 1 : 0;
        longest = juce::jmax (longest, run);
    }

    return longest;
}

/** The output as a host that compensates latency hears it: each frame at its place in the
    host's timeline (moved back by the latency told in its block), a later block's frame
    taking the place of an earlier one's where a latency that grew sends the host back.
    Frames from the first block on, at the same index as the output's. */
std::vector<float> asACompensatingHostHears (const Heard& heard)
{
    const int first = heard.latencies.front();
    std::vector<float> timeline (heard.out.size(), 0.0f);
    long end = 0;

    for (size_t t = 0; t < heard.out.size(); ++t)
    {
        const auto place = (long) t - heard.latencies[t / blockFrames] + first;

        if (place >= 0 && place < (long) timeline.size())
        {
            timeline[(size_t) place] = heard.out[t];
            end = place + 1;
        }
    }

    timeline.resize ((size_t) end); // where the host has heard up to
    return timeline;
}

float largestStep (const std::vector<float>& s, size_t from, size_t to)
{
    float largest = 0.0f;

    for (size_t i = juce::jmax ((size_t) 1, from); i < to; ++i)
        largest = juce::jmax (largest, std::abs (s[i] - s[i - 1]));

    return largest;
}
} // namespace

// A 1 kHz sine through a linear-phase bell while the oversampling changes, by a restore of
// a state that differs only in the ratio, by the ratio itself, or by a host that renders
// offline where the offline oversampling has a ratio of its own; the blocks offline or
// paced as in real time beside the message thread. Nothing of the change is heard as a
// gap or a click: no run of digital silence, no step from one frame to the next larger
// than the sine's own, every block at the bell's level (within a dB and a half: where the
// oversampling filters' own delay changes, between x1 and linear-phase filters, the two
// delays crossfade over a few milliseconds, and a tone's two phases may cancel for a
// moment); and the blocks take no allocation for it. Blocks paced as in real time run
// while the thread that makes the change is held inside it, everything for the new rate
// made and not yet handed over: every one of them is processed (blocks told "offline"
// wait for the change rather than run the old rate).
TEST (LinearPhaseRun, AnOversamplingChangeGoesOnSoundingWithoutAGapOrAClick)
{
    const RatioChange changes[] = {
        { 0, 1, Changer::restore, Blocks::pacedRealTime },
        { 1, 0, Changer::restore, Blocks::pacedRealTime },
        { 1, 2, Changer::restore, Blocks::pacedRealTime },
        { 2, 4, Changer::restore, Blocks::pacedRealTime },
        { 0, 1, Changer::restore, Blocks::offline },
        { 2, 4, Changer::restore, Blocks::offline },
        { 1, 2, Changer::parameter, Blocks::pacedRealTime },
        { 2, 1, Changer::parameter, Blocks::realTime },
        { 1, 2, Changer::renderingMode, Blocks::pacedRealTime },
    };

    // Before the change the run has settled; after it, the new engine has heard its
    // latency, taken over and been heard alone for a while.
    constexpr int blocksBefore = 60, blocksAfter = 80;

    for (const auto& c : changes)
    {
        SCOPED_TRACE (describe (c));
        const auto heard = playThroughRatioChange (c, sineAt, blocksBefore, blocksAfter);
        const int at = heard.changeBlock (1 << c.to);
        ASSERT_GT (at, 0) << "the blocks never ran the new oversampling: the last ran x" << heard.factors.back();

        const auto changeFrame = (size_t) at * blockFrames;
        const float own = largestStep (heard.out, changeFrame - 16 * blockFrames, changeFrame);

        // Where the latency the host is told grows in the block of the change, a host that
        // compensates latency plays that many frames again, and the element fades from what
        // it played into the new output across them: the output goes on as such a host
        // hears it. Elsewhere the output goes on as it comes out.
        const bool grewAtTheChange = heard.latencies[(size_t) at] > heard.latencies[(size_t) at - 1];
        const auto listened = grewAtTheChange ? asACompensatingHostHears (heard) : heard.out;
        const float atChange = largestStep (listened, changeFrame - blockFrames, listened.size());

        EXPECT_EQ (longestSilence (heard.out, changeFrame - 16 * blockFrames), 0) << "frames of digital silence in the output";
        EXPECT_LE (atChange, 1.1f * own) << "a click: a step of " << atChange << " where the sine's own is " << own
                                         << (grewAtTheChange ? ", as a host that compensates the latency hears it" : "");

        for (int b = at - 4; b < (int) heard.factors.size(); ++b)
        {
            juce::AudioBuffer<float> block (1, blockFrames);

            for (int i = 0; i < blockFrames; ++i)
                block.setSample (0, i, heard.out[(size_t) (b * blockFrames + i)]);

            EXPECT_NEAR (levelDb (block), 6.0, 1.5) << "the level of block " << b - at << " from the change";
        }

        EXPECT_EQ (heard.passedUnprocessed, 0) << "blocks passed without the equaliser";

        // A host's render waits for its own oversampling: it runs no block at the old rate.
        if (c.blocks == Blocks::pacedRealTime && c.changer == Changer::renderingMode)
        {
            EXPECT_EQ (heard.blocksWhileHeld, 0) << "blocks told \"offline\" ran the real-time oversampling";
        }
        else if (c.blocks == Blocks::pacedRealTime)
        {
            EXPECT_GE (heard.blocksWhileHeld, 6) << "the change was never held while blocks ran";
        }

        if (c.blocks != Blocks::offline)
        {
            EXPECT_EQ (heard.allocations, 0) << "allocations on the blocks' thread";
        }
    }
}

// An impulse every 24 blocks (longer than any latency) through a linear-phase band at 0 dB,
// half dry and half wet, across the same changes: the host hears of the new latency once,
// in the block where the change is first heard (the new filters, and the old engine lined
// up with the new one), never again when the new engine takes over; as a host that
// compensates that latency hears the output, each impulse comes out once, whole (the dry
// half lines up with the wet), exactly where it went in; and an offline render is the same
// render after render.
TEST (LinearPhaseRun, TheHostIsToldTheNewLatencyOnceInTheBlockTheChangeIsFirstHeard)
{
    // Changes whose new transform has another latency than the old one.
    const RatioChange changes[] = {
        { 0, 2, Changer::restore, Blocks::realTime },
        { 1, 2, Changer::restore, Blocks::offline },
        { 2, 1, Changer::parameter, Blocks::realTime },
        { 2, 0, Changer::parameter, Blocks::offline },
    };

    constexpr int blocksBefore = 60, blocksAfter = 160, spacing = 24 * blockFrames;
    const auto impulses = [] (int frame) { return frame % spacing == 0 ? 0.5f : 0.0f; };
    const auto halfDry = [] (EQScenes& eq)
    {
        eq.getDry().setValue (nullptr, {}, true, 0.5);
        eq.getWet().setValue (nullptr, {}, true, 0.5);
    };

    for (const auto& c : changes)
    {
        SCOPED_TRACE (describe (c));
        const auto heard = playThroughRatioChange (c, impulses, blocksBefore, blocksAfter, 0.0, halfDry);
        const int at = heard.changeBlock (1 << c.to);
        ASSERT_GT (at, 0) << "the blocks never ran the new oversampling";

        std::vector<int> changedAt;

        for (int b = 1; b < (int) heard.latencies.size(); ++b)
            if (heard.latencies[(size_t) b] != heard.latencies[(size_t) b - 1])
                changedAt.push_back (b);

        juce::String told;

        for (auto b : changedAt)
            told << "block " << (b - at) << " from the change: " << heard.latencies[(size_t) b] << "; ";

        SCOPED_TRACE ("latency before " + juce::String (heard.latencies.front()) + ", then " + told);
        // (A change to a shorter transform keeps the longer latency: the new engine is
        // delayed to line up with the old one, and nothing is told.)
        ASSERT_LE (changedAt.size(), 1u) << "the host was told the latency of one change more than once: it realigns the track each time";

        if (! changedAt.empty())
        {
            EXPECT_EQ (changedAt.front(), at) << "the host was told the new latency in another block than the one the change is first heard in";
        }

        // Each impulse on the timeline of a host that compensates the latency told, where
        // it went in (as late as the latency before the change). One that went up through the
        // old filters and comes down through the new ones is off by the change of the
        // upward filters' delay (less than the filters' whole delay, told at the change).
        const auto listened = asACompensatingHostHears (heard);
        const int filtersDelay = std::max (heard.latencies.front(), heard.latencies.back()) - std::min (heard.latencies.front(), heard.latencies.back());
        int checked = 0;

        for (int k = spacing; k + spacing <= (int) listened.size(); k += spacing)
        {
            int peak = k;

            for (int i = k; i < k + spacing; ++i)
                if (std::abs (listened[(size_t) i]) > std::abs (listened[(size_t) peak]))
                    peak = i;

            // (One that comes out in the block of the change is both old and new.)
            const int outAt = k + heard.latencies.front();

            if (peak / blockFrames < blocksBefore - 40 || std::abs (outAt / blockFrames - at) <= 1)
                continue;

            const bool acrossTheFilters = k < at * blockFrames && outAt >= at * blockFrames;
            EXPECT_NEAR (peak - k, heard.latencies.front(), acrossTheFilters ? filtersDelay : 0)
                << "the impulse of frame " << k << ", out about block " << outAt / blockFrames - at << " from the change";

            // (The oversampling filters spread an impulse over a few frames, and the old
            // engine heard across the change holds its frames at the new rate: the peak is
            // below the input's; dry and wet apart would halve it.)
            EXPECT_GT (std::abs (listened[(size_t) peak]), 0.75f * 0.5f)
                << "the impulse of frame " << k << " comes out split: dry and wet apart";
            ++checked;
        }

        EXPECT_GE (checked, 5);
        EXPECT_EQ (heard.hostTold, heard.latencies.back()) << "the host was never told the latency the output has";

        if (c.blocks == Blocks::offline)
        {
            const auto again = playThroughRatioChange (c, impulses, blocksBefore, blocksAfter, 0.0, halfDry);
            EXPECT_TRUE (again.out == heard.out) << "two offline renders differ";
        }
    }
}

} // namespace linear_phase_run_test
