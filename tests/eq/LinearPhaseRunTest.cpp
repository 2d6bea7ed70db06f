// A linear-phase run as a host and a user meet it: it keeps sounding through every change
// of its bands, its automation is heard at the frame it was written for, and a switch
// of phase keeps the stream continuous in time.

#include "ModulatedEQ.h"
#include "core/VexoHistory.h"
#include "params/ParameterWriteFollower.h"
#include "plugin/PresetList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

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

    /** The next block's level. */
    double play()
    {
        auto b = tone (frames, blockFrames);
        juce::MidiBuffer midi;
        p.frame->processBlock (b, midi);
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
/** Renders a noise through an equaliser with a linear-phase bell whose gain a host slot
    automates: the slot written before the block that starts at `writeAt` (none for a
    negative one). Offline or paced as in real time, with the message thread left alone
    either way. */
juce::AudioBuffer<float> renderAutomatedGain (double startGain, double writtenGain, int writeAt, bool offline, int total)
{
    ModulatedEQ p (blockFrames);
    auto* bell = p.addBell (1000.0, 0.0);
    bell->linearPhase.setValue (nullptr, {}, true, 1.0);
    bell->gain.setValue (nullptr, {}, true, startGain);
    EXPECT_NE (bell->gain.connectSource (p.sources().getHostSlots().getSlot (0), 0, nullptr), nullptr);
    ModulatedEQ::deliverMessages();
    p.frame->setNonRealtime (offline);

    juce::Random random (7);
    juce::AudioBuffer<float> out (2, total);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < total; ++i)
            out.setSample (c, i, random.nextFloat() - 0.5f);

    juce::MidiBuffer midi;

    for (int start = 0; start < total; start += blockFrames)
    {
        if (start == writeAt)
            p.frame->setParameter (p.hostIndexOfSlot (0), (float) (0.5 + 0.5 * writtenGain));

        juce::AudioBuffer<float> b (out.getArrayOfWritePointers(), 2, start, blockFrames);
        p.frame->processBlock (b, midi);
    }

    return out;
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
// crossfade after it the new gain's, offline and in real time alike, and two renders
// are the same.
TEST (LinearPhaseRun, AutomationIsHeardAtTheFrameItWasWrittenFor)
{
    const int total = 96 * blockFrames, writeAt = 60 * blockFrames;
    const double before = 0.0, after = 0.6;

    for (bool offline : { true, false })
    {
        SCOPED_TRACE (offline ? "offline" : "real time");
        const auto automated = renderAutomatedGain (before, after, writeAt, offline, total);
        const auto again = renderAutomatedGain (before, after, writeAt, offline, total);
        const auto old = renderAutomatedGain (before, before, -1, offline, total);
        const auto late = renderAutomatedGain (after, after, 0, offline, total); // the slot holds it from the start

        ModulatedEQ probe (blockFrames);
        auto* bell = probe.addBell (1000.0, 0.0);
        bell->linearPhase.setValue (nullptr, {}, true, 1.0);
        ModulatedEQ::deliverMessages();
        const int latency = probe.frame->getLatencySamples();
        const int fade = juce::jmax (32, (1 << probe.eq->getScene().getBandTransformerOrder()) / 32);

        EXPECT_TRUE (sameSamples (automated, again, 0, total));
        EXPECT_TRUE (sameSamples (automated, old, 0, writeAt + latency));
        EXPECT_TRUE (sameSamples (automated, late, writeAt + latency + fade, total));
    }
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
