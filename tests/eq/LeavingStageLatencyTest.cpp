// A host's restore that takes away a dynamic linear-phase band heard through a stage of
// its own, between two runs of linear-phase bells (one stage each) or after one run: the
// latency goes from three (two) stages' to one stage's, and the host hears of it once, in
// the block where the output first comes out at one stage's latency. At every moment the
// output is as late as the host was told, and the bells of the runs, which join one
// stage, are heard once each all the while: never twice, never missing.

#include "ModulatedEQ.h"
#include "SineMeasurement.h"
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
    int restoredAt = 0; // the first frame after the restore
    int oneStage = 0;   // one stage's latency, as the equaliser reported a single bell's

    /** The blocks from which the host is told another latency than in the block before. */
    std::vector<int> reports (int blockFrames) const
    {
        std::vector<int> at;

        for (size_t b = (size_t) (restoredAt / blockFrames); b < latencies.size(); ++b)
            if (b > 0 && latencies[b] != latencies[b - 1])
                at.push_back ((int) b);

        return at;
    }

    juce::String describeReports (int blockFrames) const
    {
        juce::String told;

        for (auto b : reports (blockFrames))
            told << latencies[(size_t) b] << " at " << (b * blockFrames - restoredAt) << " frames after the restore; ";

        return "told " + juce::String (latencies.front()) + " before the restore, then " + (told.isEmpty() ? "nothing" : told);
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

/** Plays input through [bell before, dynamic linear-phase band, bell after] (or without
    the bell after: the dynamic band last, its segment without a stage) until the
    stages run and their latency has passed, restores a state without the dynamic band
    (the bells kept as they are) and plays on until the host has been told one stage's
    latency and a good while after. */
Heard playThroughTheRestore (int blockFrames, bool runAfter, const std::function<float (int)>& input)
{
    Heard heard;
    heard.oneStage = oneStageLatency (blockFrames);

    // (The bands run in the reverse of the order they are made in.)
    ModulatedEQ playing (blockFrames);
    const auto addDynamic = [&]
    {
        auto* dynamic = addLinearBell (playing, dynamicHz, dynamicDb);
        dynamic->ratio.setValue (nullptr, {}, true, 0.5);
    };

    if (runAfter)
        addLinearBell (playing, bellAfterHz, bellAfterDb);

    addDynamic();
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
        EXPECT_TRUE (testsupport::waitForKernelDesigns (playing.eq->getScene())) << "the linear-phase kernels due were never designed";
        ModulatedEQ::deliverMessages();
    };

    const int settleFrames = 3 * playing.frame->getLatency() + 4 * transform;

    while (frames < settleFrames)
        playBlock();

    heard.restoredAt = frames;
    playing.frame->setStateInformation (withoutDynamic.getData(), (int) withoutDynamic.getSize());
    ModulatedEQ::deliverMessages();

    // Until the host hears one stage's latency (a minute of audio at most), then long
    // enough for everything after it to have come out.
    const int limit = frames + 60 * (int) rate;

    while (frames < limit && playing.frame->getLatency() != heard.oneStage)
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
} // namespace

//==============================================================================
// Impulses through the equaliser as it loses the dynamic band: each that comes out comes
// out as late as the latency the host was told for its block, whole (no half of it at
// another latency), before, during and after the change; and the host is told once,
// from three (two) stages' latency to one stage's.
TEST (LeavingStageLatency, TheHostIsToldOnceAndEveryImpulseComesOutAtTheLatencyItWasTold)
{
    for (const bool runAfter : { true, false })
    for (const int blockFrames : { 64, 128, 512 })
    {
        SCOPED_TRACE (juce::String (runAfter ? "between two runs" : "after the run") + ", blocks of " + juce::String (blockFrames));
        const auto heard = playThroughTheRestore (blockFrames, runAfter, impulses);
        SCOPED_TRACE (heard.describeReports (blockFrames));

        ASSERT_EQ (heard.latencies.front(), (runAfter ? 3 : 2) * heard.oneStage)
            << "the equaliser with a dynamic linear-phase band among linear-phase bells was not as late as a stage for each";

        const auto reports = heard.reports (blockFrames);
        EXPECT_EQ (reports.size(), 1u) << "the host was told a new latency " << reports.size()
                                       << " times for one restore: it realigns the track each time";
        EXPECT_EQ (heard.latencies.back(), heard.oneStage) << "the latency did not end at one stage's";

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
            const int afterRestore = peak - heard.restoredAt;
            EXPECT_EQ (peak - k, told) << "an impulse came out " << peak - k << " frames late where the host was told " << told
                                       << " (" << afterRestore << " frames after the restore): a host that compensates puts it off its place";

            // Nothing else of it at another latency.
            float elsewhere = 0.0f;

            for (int i = k; i < k + spacing; ++i)
                if (std::abs (i - peak) > hop / 2)
                    elsewhere = std::max (elsewhere, std::abs (heard.out[(size_t) i]));

            EXPECT_LT (elsewhere, 0.1f * impulse) << "an impulse came out in two parts (" << afterRestore
                                                  << " frames after the restore): an echo of it " << elsewhere / impulse
                                                  << " of its height away from its place";
            before += peak < heard.restoredAt ? 1 : 0;
            after += peak >= toldAt ? 1 : 0;
        }

        EXPECT_LE (missing, 1) << "impulses went missing through the change";
        EXPECT_GE (before, 1) << "no impulse came out before the restore";
        EXPECT_GE (after, 2) << "no impulses came out after the host was told the new latency";
    }
}

// A sine at the frequency of the bell before the dynamic band, through the same change:
// the bell, whose run joins the stage of the run after, is heard at its gain before,
// during and after (within 0.1 dB in every 10 ms), never twice nor missing, and the sine
// never steps further from one sample to the next than it steps itself. (Only where the
// latency shrinks do the output's frames jump in time, as far as the latency does; the
// host realigns there. That stretch, as far as a kernel reaches either side, is left out.)
TEST (LeavingStageLatency, TheBellsOfTheJoiningRunsAreHeardOnceThroughTheChange)
{
    constexpr int window = 441; // ten cycles of the bell's frequency

    for (const bool runAfter : { true, false })
    for (const int blockFrames : { 64, 128, 512 })
    {
        SCOPED_TRACE (juce::String (runAfter ? "between two runs" : "after the run") + ", blocks of " + juce::String (blockFrames));
        const auto heard = playThroughTheRestore (blockFrames, runAfter, sineAt);
        SCOPED_TRACE (heard.describeReports (blockFrames));

        const auto realigned = [&] (int from, int to)
        {
            for (auto b : heard.reports (blockFrames))
                if (to > b * blockFrames - kernelReach && from < b * blockFrames + kernelReach)
                    return true;

            return false;
        };

        // The level before the restore, once the stages run: the bell's, with the little
        // the other bells add at its frequency.
        const int before = heard.restoredAt - 8 * window;
        const double steady = levelDb (heard.out, before, 8 * window);
        ASSERT_NEAR (steady, bellBeforeDb, 0.3) << "the bell was not heard at its gain before the restore";

        double ownStep = 0.0;

        for (int i = before + 1; i < heard.restoredAt; ++i)
            ownStep = std::max (ownStep, (double) std::abs (heard.out[(size_t) i] - heard.out[(size_t) i - 1]));

        int worstAt = -1;
        double worst = 0.0;

        for (int from = heard.restoredAt; from + window <= (int) heard.out.size(); from += window)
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
                                          << " dB, " << (worstAt - heard.restoredAt) * 1000.0 / rate << " ms after the restore"
                                          << (worst > 1.0 ? ": heard twice" : worst < -1.0 ? ": missing" : "");

        double largest = 0.0;
        int largestAt = -1;

        for (int i = heard.restoredAt; i < (int) heard.out.size(); ++i)
            if (! realigned (i - 1, i + 1))
                if (const double step = std::abs (heard.out[(size_t) i] - heard.out[(size_t) i - 1]); step > largest)
                {
                    largest = step;
                    largestAt = i;
                }

        EXPECT_LE (largest, 1.05 * ownStep) << "a click: a step " << largest / ownStep << " times the sine's own, "
                                            << (largestAt - heard.restoredAt) * 1000.0 / rate << " ms after the restore";
    }
}

} // namespace leaving_stage_latency_test
