// A host's restore or an edit (a delete, an undo of its addition) that takes away a
// dynamic linear-phase band heard through a stage of its own, between two runs of
// linear-phase bells (one stage each) or after one run: the latency goes from three (two)
// stages' to one stage's, and the host hears of it once, in the block where the output
// first comes out at one stage's latency. At every moment the output is as late as the
// host was told, and the bells of the runs, which join one stage, are heard once each all
// the while: never twice, never missing. An edit that takes every band away at once (a
// clear, "new") takes the latency to none, told once as well.

#include "ModulatedEQ.h"
#include "SineMeasurement.h"
#include "core/VexoHistory.h"
#include "support/KernelDesigns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace leaving_stage_latency_test
{

namespace
{
constexpr double rate = sinemeasurement::rate;
constexpr double amplitude = 0.25;

// The default DFT size at 44.1 kHz: a stage's kernel reaches half a transform's hop
// either side of a frame, and crossfades over 256 frames.
constexpr int transform = 8192;
constexpr int hop = transform / 2;
constexpr int kernelReach = hop / 2 + 256;

// The bells: a run before the dynamic band, one after it.
constexpr double bellBeforeHz = 1000.0, bellBeforeDb = 6.0;
constexpr double dynamicHz = 12000.0, dynamicDb = 4.0;
constexpr double bellAfterHz = 5000.0, bellAfterDb = 3.0;

EQSceneBand* bandAt (EQScene& scene, double hz)
{
    for (auto* band : scene.getBands())
        if (std::abs (band->frequency.getFrequency() - hz) < 0.01 * hz)
            return band;

    return nullptr;
}

EQSceneBand* addLinearBell (ModulatedEQ& eq, double hz, double db)
{
    auto* band = eq.addBell (hz, db);
    band->linearPhase.setValue (nullptr, {}, true, 1.0);
    return band;
}

/** An impulse every `spacing` frames (longer than three stages' latency at any block
    length, and a kernel's reach), off the blocks' edges. */
constexpr int spacing = 12 * hop;
constexpr int impulseOffset = 37;
constexpr float impulse = 0.5f;

/** What a host heard, block by block: the left channel, and the latency the frame
    reports to the host from each block on. */
struct Heard
{
    std::vector<float> out;
    std::vector<int> latencies;
    int changedAt = 0; // the first frame after the change
    int oneStage = 0;   // one stage's latency, as the equaliser reported a single bell's

    /** The blocks from which the host is told another latency than in the block before. */
    std::vector<int> reports (int blockFrames) const
    {
        std::vector<int> at;

        for (size_t b = (size_t) (changedAt / blockFrames); b < latencies.size(); ++b)
            if (b > 0 && latencies[b] != latencies[b - 1])
                at.push_back ((int) b);

        return at;
    }

    juce::String describeReports (int blockFrames) const
    {
        juce::String told;

        for (auto b : reports (blockFrames))
            told << latencies[(size_t) b] << " at " << (b * blockFrames - changedAt) << " frames after the change; ";

        return "told " + juce::String (latencies.front()) + " before the change, then " + (told.isEmpty() ? "nothing" : told);
    }
};

/** One stage's latency: that of an equaliser with a single linear-phase bell. */
int oneStageLatency (int blockFrames)
{
    ModulatedEQ single (blockFrames);
    addLinearBell (single, 1000.0, 3.0);
    ModulatedEQ::deliverMessages();
    return single.frame->getLatency();
}

/** How the dynamic band goes while the blocks play: each is given the equaliser playing
    and the state without the dynamic band (the bells kept as they are, under their ids). */
struct Change
{
    const char* name;
    bool keepsBells; // the bells stay (otherwise every band goes: no latency is left)
    std::function<void (ModulatedEQ&, EQSceneBand& dynamic, const juce::MemoryBlock& withoutDynamic)> apply;
    bool dynamicAddedByUser = false; // the dynamic band was added as one undoable step
};

const std::vector<Change>& changes()
{
    static const std::vector<Change> all {
        { "a host's restore", true, [] (ModulatedEQ& eq, EQSceneBand&, const juce::MemoryBlock& without)
          { eq.frame->setStateInformation (without.getData(), (int) without.getSize()); } },
        { "a delete", true, [] (ModulatedEQ& eq, EQSceneBand& dynamic, const juce::MemoryBlock&)
          {
              auto* history = eq.frame->getHistory();
              history->beginNewTransaction ("remove");
              dynamic.moveToSpares (history);
          } },
        // The undo takes the band's dynamics and phase back before it takes the band.
        { "an undo of its addition", true, [] (ModulatedEQ& eq, EQSceneBand&, const juce::MemoryBlock&)
          { ASSERT_TRUE (eq.frame->getHistory()->undo()) << "the addition could not be undone"; },
          true },
    };

    return all;
}

/** Changes that take every band away at once: no latency is left. */
const std::vector<Change>& changesOfEveryBand()
{
    static const std::vector<Change> all {
        { "every band cleared from the list", false, [] (ModulatedEQ& eq, EQSceneBand&, const juce::MemoryBlock&)
          {
              auto* history = eq.frame->getHistory();
              history->beginNewTransaction ("clear");
              eq.eq->getScene().getBandList().clear (history);
          } },
        { "\"new\"", false, [] (ModulatedEQ& eq, EQSceneBand&, const juce::MemoryBlock&)
          {
              auto* history = eq.frame->getHistory();
              history->beginNewTransaction ("new");
              ASSERT_TRUE (eq.product->resetToDefaultState (history)) << "\"new\" did nothing";
          } },
    };

    return all;
}

/** Plays input through [bell before, dynamic linear-phase band, bell after] (or without
    the bell after: the dynamic band last, its segment without a stage) until the
    stages run and their latency has passed, takes the dynamic band away as the change
    does, and plays on until the host has been told the latency the change ends at and a
    good while after. Between blocks the program's messages are delivered and the
    builder's pass runs, as at the end of each block of a host faster than real time. */
Heard playThroughTheChange (int blockFrames, bool runAfter, const Change& change, const std::function<float (int)>& input)
{
    Heard heard;
    heard.oneStage = oneStageLatency (blockFrames);
    const int endsAt = change.keepsBells ? heard.oneStage : 0;

    // (The bands run in the reverse of the order they are made in.)
    ModulatedEQ playing (blockFrames);

    if (runAfter)
        addLinearBell (playing, bellAfterHz, bellAfterDb);

    auto* history = change.dynamicAddedByUser ? playing.frame->getHistory() : nullptr;

    if (history != nullptr)
        history->beginNewTransaction ("add");

    auto& scene = playing.eq->getScene();
    auto* dynamic = scene.createBand (history, BandTypeParameter::peak, dynamicHz, dynamicDb / 15.0);
    dynamic->linearPhase.setValue (history, {}, true, 1.0);
    dynamic->ratio.setValue (history, {}, true, 0.5);
    addLinearBell (playing, bellBeforeHz, bellBeforeDb);

    ModulatedEQ::deliverMessages();

    // The same bells (under their ids) without the dynamic band.
    juce::MemoryBlock withoutDynamic;
    {
        juce::MemoryBlock state;
        playing.frame->getStateInformation (state);
        ModulatedEQ other (blockFrames);
        other.frame->setStateInformation (state.getData(), (int) state.getSize());
        ModulatedEQ::deliverMessages();
        bandAt (other.eq->getScene(), dynamicHz)->moveToSpares (nullptr);
        ModulatedEQ::deliverMessages();
        other.frame->getStateInformation (withoutDynamic);
    }

    int frames = 0;

    const auto playBlock = [&]
    {
        juce::AudioBuffer<float> block (2, blockFrames);

        for (int i = 0; i < blockFrames; ++i)
            for (int c = 0; c < 2; ++c)
                block.setSample (c, i, input (frames + i));

        juce::MidiBuffer midi;
        playing.frame->processBlock (block, midi);

        for (int i = 0; i < blockFrames; ++i)
            heard.out.push_back (block.getSample (0, i));

        heard.latencies.push_back (playing.frame->getLatency());
        frames += blockFrames;

        // A real-time host leaves the designers a block's time, and hears the reports
        // made on the message thread before its next block.
        EXPECT_TRUE (testsupport::waitForKernelDesigns (scene)) << "the linear-phase kernels due were never designed";
        ModulatedEQ::deliverMessages();
        scene.maintainStagesForTesting();
    };

    const int settleFrames = 3 * playing.frame->getLatency() + 4 * transform;

    while (frames < settleFrames)
        playBlock();

    heard.changedAt = frames;
    change.apply (playing, *dynamic, withoutDynamic);
    ModulatedEQ::deliverMessages();

    // Until the host hears the latency the change ends at (a minute of audio at most),
    // then long enough for everything after it to have come out.
    const int limit = frames + 60 * (int) rate;

    while (frames < limit && playing.frame->getLatency() != endsAt)
        playBlock();

    for (const int until = frames + 3 * spacing; frames < until;)
        playBlock();

    return heard;
}

float impulses (int frame) { return frame % spacing == impulseOffset ? impulse : 0.0f; }

float sineAt (int frame)
{
    return (float) (amplitude * std::sin (sinemeasurement::twoPi * bellBeforeHz * frame / rate));
}

/** The level of the bell's frequency in dB against the input's over the frames
    [from, from + length) (whole cycles of it). */
double levelDb (const std::vector<float>& s, int from, int length)
{
    juce::AudioBuffer<float> window (1, length);

    for (int i = 0; i < length; ++i)
        window.setSample (0, i, s[(size_t) (from + i)]);

    return juce::Decibels::gainToDecibels (sinemeasurement::amplitudeOver (window, bellBeforeHz, rate) / amplitude, -200.0);
}

//==============================================================================
// Impulses through the equaliser as it loses the dynamic band: each that comes out comes
// out as late as the latency the host was told for its block, whole (no half of it at
// another latency), before, during and after the change; and the host is told once,
// from three (two) stages' latency to one stage's.
void checkImpulses (const std::vector<Change>& changesToCheck)
{
    ScopedDataFolders folders;

    for (const auto& change : changesToCheck)
    for (const bool runAfter : { true, false })
    for (const int blockFrames : { 64, 128, 512 })
    {
        SCOPED_TRACE (juce::String (change.name) + ", " + (runAfter ? "between two runs" : "after the run") + ", blocks of "
                      + juce::String (blockFrames));
        const auto heard = playThroughTheChange (blockFrames, runAfter, change, impulses);
        SCOPED_TRACE (heard.describeReports (blockFrames));

        ASSERT_EQ (heard.latencies.front(), (runAfter ? 3 : 2) * heard.oneStage)
            << "the equaliser with a dynamic linear-phase band among linear-phase bells was not as late as a stage for each";

        const auto reports = heard.reports (blockFrames);
        EXPECT_EQ (reports.size(), 1u) << "the host was told a new latency " << reports.size()
                                       << " times for one change: it realigns the track each time";
        EXPECT_EQ (heard.latencies.back(), change.keepsBells ? heard.oneStage : 0)
            << "the latency did not end at " << (change.keepsBells ? "one stage's" : "none");

        const int toldAt = reports.empty() ? (int) heard.out.size() : reports.front() * blockFrames;
        int missing = 0, before = 0, after = 0;

        for (int k = impulseOffset; k + spacing <= (int) heard.out.size(); k += spacing)
        {
            int peak = k;

            for (int i = k; i < k + spacing; ++i)
                if (std::abs (heard.out[(size_t) i]) > std::abs (heard.out[(size_t) peak]))
                    peak = i;

            // One that went in just before the host was told is skipped over by the
            // latency that shrinks: nothing of it is left to hear.
            if (std::abs (heard.out[(size_t) peak]) < 0.5f * impulse)
            {
                ++missing;
                continue;
            }

            const int told = heard.latencies[(size_t) (peak / blockFrames)];
            const int afterChange = peak - heard.changedAt;
            EXPECT_EQ (peak - k, told) << "an impulse came out " << peak - k << " frames late where the host was told " << told
                                       << " (" << afterChange << " frames after the change): a host that compensates puts it off its place";

            // Nothing else of it at another latency.
            float elsewhere = 0.0f;

            for (int i = k; i < k + spacing; ++i)
                if (std::abs (i - peak) > hop / 2)
                    elsewhere = std::max (elsewhere, std::abs (heard.out[(size_t) i]));

            EXPECT_LT (elsewhere, 0.1f * impulse) << "an impulse came out in two parts (" << afterChange
                                                  << " frames after the change): an echo of it " << elsewhere / impulse
                                                  << " of its height away from its place";
            before += peak < heard.changedAt ? 1 : 0;
            after += peak >= toldAt ? 1 : 0;
        }

        EXPECT_LE (missing, 1) << "impulses went missing through the change";
        EXPECT_GE (before, 1) << "no impulse came out before the change";
        EXPECT_GE (after, 2) << "no impulses came out after the host was told the new latency";
    }
}

// A sine at the frequency of the bell before the dynamic band, through the same change:
// the bell, whose run joins the stage of the run after, is heard at its gain before,
// during and after (within 0.1 dB in every 10 ms), never twice nor missing, and the sine
// never steps further from one sample to the next than it steps itself. (Only where the
// latency shrinks do the output's frames jump in time, as far as the latency does; the
// host realigns there. That stretch, as far as a kernel reaches either side, is left out.)
void checkBells (const std::vector<Change>& changesToCheck)
{
    ScopedDataFolders folders;
    constexpr int window = 441; // ten cycles of the bell's frequency

    for (const auto& change : changesToCheck)
    for (const bool runAfter : { true, false })
    for (const int blockFrames : { 64, 128, 512 })
    {
        if (! change.keepsBells)
            continue;

        SCOPED_TRACE (juce::String (change.name) + ", " + (runAfter ? "between two runs" : "after the run") + ", blocks of "
                      + juce::String (blockFrames));
        const auto heard = playThroughTheChange (blockFrames, runAfter, change, sineAt);
        SCOPED_TRACE (heard.describeReports (blockFrames));

        const auto realigned = [&] (int from, int to)
        {
            for (auto b : heard.reports (blockFrames))
                if (to > b * blockFrames - kernelReach && from < b * blockFrames + kernelReach)
                    return true;

            return false;
        };

        // The level before the change, once the stages run: the bell's, with the little
        // the other bells add at its frequency.
        const int before = heard.changedAt - 8 * window;
        const double steady = levelDb (heard.out, before, 8 * window);
        ASSERT_NEAR (steady, bellBeforeDb, 0.3) << "the bell was not heard at its gain before the change";

        double ownStep = 0.0;

        for (int i = before + 1; i < heard.changedAt; ++i)
            ownStep = std::max (ownStep, (double) std::abs (heard.out[(size_t) i] - heard.out[(size_t) i - 1]));

        int worstAt = -1;
        double worst = 0.0;

        for (int from = heard.changedAt; from + window <= (int) heard.out.size(); from += window)
        {
            if (realigned (from, from + window))
                continue;

            const double level = levelDb (heard.out, from, window);

            if (std::abs (level - steady) > std::abs (worst))
            {
                worst = level - steady;
                worstAt = from;
            }
        }

        EXPECT_LE (std::abs (worst), 0.1) << "the bell was heard at " << steady + worst << " dB where it is " << steady
                                          << " dB, " << (worstAt - heard.changedAt) * 1000.0 / rate << " ms after the change"
                                          << (worst > 1.0 ? ": heard twice" : worst < -1.0 ? ": missing" : "");

        double largest = 0.0;
        int largestAt = -1;

        for (int i = heard.changedAt; i < (int) heard.out.size(); ++i)
            if (! realigned (i - 1, i + 1))
                if (const double step = std::abs (heard.out[(size_t) i] - heard.out[(size_t) i - 1]); step > largest)
                {
                    largest = step;
                    largestAt = i;
                }

        EXPECT_LE (largest, 1.05 * ownStep) << "a click: a step " << largest / ownStep << " times the sine's own, "
                                            << (largestAt - heard.changedAt) * 1000.0 / rate << " ms after the change";
    }
}

} // namespace

TEST (LeavingStageLatency, TheHostIsToldOnceAndEveryImpulseComesOutAtTheLatencyItWasTold)
{
    checkImpulses (changes());
}

TEST (LeavingStageLatency, TheBellsOfTheJoiningRunsAreHeardOnceThroughTheChange)
{
    checkBells (changes());
}

// A clear or "new" (every band going at once), the dynamic band after one run or between
// two: every stage still delaying goes with the plan that has no band left, so the output
// comes out undelayed in the block the host is told, once.
TEST (LeavingStageLatency, EditsThatTakeEveryBandTellTheHostOnce)
{
    checkImpulses (changesOfEveryBand());
}

} // namespace leaving_stage_latency_test
