// A linear-phase run as a host and a user meet it: it keeps sounding through every change
// of its bands, its automation is heard at the frame it was written for, and a switch
// of phase keeps the stream continuous in time.

#include "ModulatedEQ.h"
#include "core/VexoHistory.h"
#include "params/ParameterWriteFollower.h"
#include "plugin/PresetList.h"
#include "support/KernelDesigns.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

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
        heard a hop late). */
    double play()
    {
        auto b = tone (frames, blockFrames);
        juce::MidiBuffer midi;
        p.frame->processBlock (b, midi);
        EXPECT_TRUE (testsupport::waitForKernelDesigns (scene())) << "the linear-phase kernels due were never designed";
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
/** A render and what its linear-phase stages did: kernels the audio thread designed,
    and changes heard late (their kernels not there when their jobs ran). */
struct Render
{
    juce::AudioBuffer<float> out;
    juce::int64 designedOnAudioThread = 0, heardLate = 0;
};

/** Renders a noise through an equaliser with linear-phase bells whose gains host slots
    automate, the host writing slot i with values (block, i) before each block (none
    for a negative value). Offline, or in real time with the blocks paced as a device
    runs them; the message thread is left alone either way. */
Render renderAutomated (int numBells, int blockFrames, int total, bool offline, const std::function<double (int, int)>& values)
{
    ModulatedEQ p (blockFrames);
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
    const auto designedBefore = LinearPhaseEngine::getKernelsDesignedByCallers();
    const auto lateBefore = LinearPhaseEngine::getChangesHeardLate();
    r.out.setSize (2, total);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < total; ++i)
            r.out.setSample (c, i, random.nextFloat() - 0.5f);

    juce::MidiBuffer midi;
    const auto period = std::chrono::duration<double> (blockFrames / sinemeasurement::rate);
    const auto begin = std::chrono::steady_clock::now();

    for (int start = 0, b = 0; start < total; start += blockFrames, ++b)
    {
        if (! offline)
            std::this_thread::sleep_until (begin + std::chrono::duration_cast<std::chrono::steady_clock::duration> (period * b));

        for (int i = 0; i < numBells; ++i)
            if (const double v = values (b, i); v >= 0.0)
                p.frame->setParameter (slots[(size_t) i], (float) v);

        juce::AudioBuffer<float> block (r.out.getArrayOfWritePointers(), 2, start, blockFrames);
        p.frame->processBlock (block, midi);
    }

    r.designedOnAudioThread = LinearPhaseEngine::getKernelsDesignedByCallers() - designedBefore;
    r.heardLate = LinearPhaseEngine::getChangesHeardLate() - lateBefore;
    return r;
}

/** One bell's gain slot held at `before` from the start, and written `after` before the
    block that starts at writeAt (none for a negative one). */
Render renderWrittenGain (double before, double after, int writeAt, bool offline, int total)
{
    constexpr int blockFrames = 512;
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

} // namespace linear_phase_run_test
