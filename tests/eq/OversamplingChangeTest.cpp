// A change of the oversampling while a tone plays through eight bells: the tone goes on
// through it with no click and no dip, as a host that compensates the latency hears it
// (from the block after the one the latency was told in), and the host is told the new
// latency once.

#include "PluginEqualiser.h"
#include "SineMeasurement.h"
#include "core/BackgroundBuilder.h"
#include "dsp/BiquadPeakEQCoeffs.h"
#include "support/MessageLoopStep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace oversampling_change_test
{
namespace
{
constexpr double rate = 44100.0;
constexpr double toneHz = 1000.0;
constexpr double toneAmplitude = 0.5; // -6 dB

struct Oversampling
{
    int doublings, type; // type: 0 polyphase, 1 linear phase
    const char* name;
};

constexpr Oversampling x1 { 0, 0, "x1" };
constexpr Oversampling x2Linear { 1, 1, "x2 linear-phase filters" };
constexpr Oversampling x2Polyphase { 1, 0, "x2 polyphase" };
constexpr Oversampling x4Linear { 2, 1, "x4 linear-phase filters" };
constexpr Oversampling x4Polyphase { 2, 0, "x4 polyphase" };
constexpr Oversampling x16Linear { 4, 1, "x16 linear-phase filters" };
constexpr Oversampling x16Polyphase { 4, 0, "x16 polyphase" };

/** What a host that compensates the latency hears of the equaliser: each output frame put
    back by the latency reported when its block ended, so that a latency the host is told
    moves the stream as the host moves it. */
struct CompensatedListener
{
    /** One block's output, run with the latency reported by its end. Steps are counted
        from the frame before in the compensated stream, where the host has heard it. */
    void hear (const juce::AudioBuffer<float>& block, int latency, bool counting)
    {
        for (int i = 0; i < block.getNumSamples(); ++i, ++outputFrame)
        {
            const auto value = (double) block.getSample (0, i);
            const auto at = outputFrame - latency;

            if (const auto before = heard.find (at - 1); before != heard.end() && counting)
            {
                const double step = std::abs (value - before->second);
                largestStep = std::max (largestStep, step);

                stepsFound += step > stepLimit ? 1 : 0;
            }

            heard[at] = value;

            if (counting)
                lowestPeak = std::min (lowestPeak, runningPeak (value));
        }
    }

    /** The largest absolute value over the last 441 frames (ten periods of the tone). */
    double runningPeak (double value)
    {
        recent.push_back (std::abs (value));

        if (recent.size() > 441)
            recent.erase (recent.begin());

        return recent.size() < 441 ? 1.0e9 : *std::max_element (recent.begin(), recent.end());
    }

    std::map<juce::int64, double> heard;
    std::vector<double> recent;
    juce::int64 outputFrame = 0;
    double stepLimit = 0.0, largestStep = 0.0, lowestPeak = 1.0e9;
    int stepsFound = 0;
};

struct Case
{
    bool linearPhaseBands;
    Oversampling from, to;
    int blockSize;
    bool andBack;
};

struct Figures
{
    std::vector<int> steps; // per change
    std::vector<double> largestStepRatios;
    double lowestPeakRatio = 0.0;
    std::vector<int> reportsPerChange;
    std::vector<int> latencies;
};

void setOversampling (PluginEqualiser& p, const Oversampling& o)
{
    auto& os = p.eq->getRealtimeOverSampler();
    os.getTypeParameter().setValue (nullptr, {}, true, o.type);
    os.getRatioParameter().setValue (nullptr, {}, true, o.doublings);
}

/** The tone through eight static bells, with the oversampling changed after a second
    (and changed back after another two where asked). */
Figures run (const Case& c)
{
    PluginEqualiser p (rate, c.blockSize);
    setOversampling (p, c.from);

    const double bells[][2] = { { 80.0, 3.0 }, { 250.0, -2.0 }, { 600.0, 2.0 }, { 1000.0, 3.0 },
                                { 1800.0, -3.0 }, { 3500.0, 2.0 }, { 7000.0, -2.0 }, { 14000.0, 3.0 } };

    for (const auto& bell : bells)
    {
        auto* band = p.eq->getScene().createBand (nullptr, BandTypeParameter::peak, bell[0], bell[1] / 15.0);
        band->linearPhase.setValue (nullptr, {}, true, c.linearPhaseBands ? 1.0 : 0.0);
    }

    p.eq->updateLinearPhaseState();
    p.deliverMessages();

    const int settle = 2 * (int) rate, afterChange = 2 * (int) rate;
    const int changes = c.andBack ? 2 : 1;
    const auto tone = sinemeasurement::sine (toneHz, settle + changes * afterChange, toneAmplitude);

    CompensatedListener listener;
    Figures figures;
    juce::MidiBuffer midi;
    int at = 0;
    double ownStep = 0.0, steadyPeak = 0.0;

    const auto play = [&] (int frames, bool counting, int* reports)
    {
        for (const int end = at + frames; at < end; at += juce::jmin (c.blockSize, end - at))
        {
            juce::AudioBuffer<float> block (2, juce::jmin (c.blockSize, end - at));

            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, tone, ch, at, block.getNumSamples());

            const int latencyBefore = p.frame->getLatency();
            p.frame->processBlock (block, midi);
            EXPECT_TRUE (testsupport::waitForKernelDesigns (p.eq->getScene())) << "the linear-phase kernels due were never designed";
            const int latency = p.frame->getLatency();

            if (reports != nullptr && latency != latencyBefore)
                ++*reports;

            listener.hear (block, latency, counting);

            if (! counting && at >= settle - (int) rate / 2)
            {
                for (int i = 1; i < block.getNumSamples(); ++i)
                {
                    ownStep = std::max (ownStep, (double) std::abs (block.getSample (0, i) - block.getSample (0, i - 1)));
                    steadyPeak = std::max (steadyPeak, (double) std::abs (block.getSample (0, i)));
                }
            }
        }
    };

    play (settle, false, nullptr);
    figures.latencies.push_back (p.frame->getLatency());

    // A step is a click once it is half as large again as the tone's own between two
    // frames (the bells' level at the tone moves by a fraction of a dB with the factor,
    // and the filters' delays by a fraction of a frame).
    listener.stepLimit = 1.5 * ownStep;

    for (int change = 0; change < changes; ++change)
    {
        int reports = 0;
        const int latencyBefore = p.frame->getLatency();
        setOversampling (p, change == 0 ? c.to : c.from);

        // The change on this thread, between two blocks: a latency it tells at once is
        // heard by the host from the next block, as one the blocks tell.
        if (p.frame->getLatency() != latencyBefore)
            ++reports;

        listener.stepsFound = 0;
        listener.largestStep = 0.0;
        play (afterChange, true, &reports);
        figures.reportsPerChange.push_back (reports);
        figures.latencies.push_back (p.frame->getLatency());
        figures.steps.push_back (listener.stepsFound);
        figures.largestStepRatios.push_back (listener.largestStep / ownStep);
    }

    figures.lowestPeakRatio = listener.lowestPeak / steadyPeak;
    return figures;
}

std::string describe (const Case& c)
{
    return juce::String (c.linearPhaseBands ? "linear-phase" : "minimum-phase").toStdString() + " bells, " + c.from.name + " to "
         + c.to.name + (c.andBack ? " and back" : "") + ", " + std::to_string (c.blockSize) + "-frame blocks";
}

/** Runs the cases and says what a user would have heard where a figure is off. */
void expectNoClickNoDipAndOneReport (const std::vector<Case>& cases)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (describe (c));
        const auto figures = run (c);

        for (size_t i = 0; i < figures.steps.size(); ++i)
            EXPECT_EQ (figures.steps[i], 0) << "the tone clicked where the oversampling changed to " << (i == 0 ? c.to.name : c.from.name)
                                            << ": its largest step between two frames was " << figures.largestStepRatios[i]
                                            << " times the tone's own";

        EXPECT_GT (figures.lowestPeakRatio, 0.8) << "the tone dipped to " << figures.lowestPeakRatio << " of its level across the change";

        for (size_t i = 0; i < figures.reportsPerChange.size(); ++i)
        {
            const int expected = figures.latencies[i] != figures.latencies[i + 1] ? 1 : 0;
            EXPECT_EQ (figures.reportsPerChange[i], expected)
                << "the host was told " << figures.reportsPerChange[i] << " latencies for one change of the oversampling (from "
                << figures.latencies[i] << " to " << figures.latencies[i + 1] << " frames): it realigns the track each time";
        }
    }
}
/** Linear-phase bells played through changes of the oversampling, each change told to
    the host as a host learns of it (the latency read after every block), and the output
    then measured by a pulse. */
struct ReportedChanges
{
    explicit ReportedChanges (int blockSize) : p (rate, blockSize)
    {
        for (const auto& bell : { std::pair { 400.0, 4.0 }, std::pair { 3000.0, -4.0 } })
        {
            auto* band = p.eq->getScene().createBand (nullptr, BandTypeParameter::peak, bell.first, bell.second / 15.0);
            band->linearPhase.setValue (nullptr, {}, true, 1.0);
        }

        p.eq->updateLinearPhaseState();
        p.deliverMessages();
    }

    /** One block of the signal (silence past its end); counts a latency the host is told
        after it. */
    void playBlock (const juce::AudioBuffer<float>* signal = nullptr, int from = 0, juce::AudioBuffer<float>* out = nullptr)
    {
        juce::AudioBuffer<float> block (2, p.hostBlock);
        block.clear();

        for (int i = 0; signal != nullptr && i < p.hostBlock && from + i < signal->getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                block.setSample (ch, i, signal->getSample (ch, from + i));

        juce::MidiBuffer midi;
        p.frame->processBlock (block, midi);
        EXPECT_TRUE (testsupport::waitForKernelDesigns (p.eq->getScene())) << "the linear-phase kernels due were never designed";
        noteLatency();

        for (int i = 0; out != nullptr && i < p.hostBlock && from + i < out->getNumSamples(); ++i)
            out->setSample (0, from + i, block.getSample (0, i));
    }

    void noteLatency()
    {
        if (const int now = p.frame->getLatency(); now != told)
        {
            told = now;
            ++reports;
        }
    }

    /** Plays until every linear-phase stage runs on an engine at the processing rate (none
        is heard across a change of rate any more), then a quarter of a second more. */
    bool settle()
    {
        const auto bridged = [this]
        {
            const auto stages = p.eq->getScene().getPlannedStages();
            return std::any_of (stages.begin(), stages.end(), [] (SpectralTransformer* t) { return t->isLatencyBridged(); });
        };

        for (int played = 0; bridged(); played += p.hostBlock)
        {
            if (played > 20 * (int) rate)
                return false;

            playBlock();
        }

        for (int played = 0; played < (int) rate / 4; played += p.hostBlock)
            playBlock();

        return true;
    }

    /** Where a smooth pulse comes out, in frames after it went in (its peak, to the
        nearest frame). */
    int pulseDelay()
    {
        constexpr int width = 96, at = 64;
        const int length = told + 4 * (int) rate / 10;
        juce::AudioBuffer<float> pulse (2, width + at), heard (1, length);
        pulse.clear();
        heard.clear();

        for (int i = 0; i < width; ++i)
            for (int ch = 0; ch < 2; ++ch)
                pulse.setSample (ch, at + i, (float) (0.5 - 0.5 * std::cos (sinemeasurement::twoPi * i / width)));

        for (int from = 0; from < length; from += p.hostBlock)
            playBlock (&pulse, from, &heard);

        int peak = 0;

        for (int i = 1; i < length; ++i)
            if (std::abs (heard.getSample (0, i)) > std::abs (heard.getSample (0, peak)))
                peak = i;

        return peak - (at + width / 2);
    }

    PluginEqualiser p;
    int told = 0, reports = 0;
};
} // namespace

// Every change of the oversampling under linear-phase bells, either way, whatever the
// filters: the host is told one latency, and the output is then as late as that.
TEST (OversamplingChange, TheHostIsToldOneLatencyPerChangeAndTheOutputIsAsLateAsTold)
{
    const std::pair<Oversampling, Oversampling> changes[] = {
        { x1, x4Polyphase }, { x2Linear, x4Polyphase }, { x4Polyphase, x16Linear },
        { x1, x16Linear }, { x2Polyphase, x16Polyphase }, { x4Linear, x2Polyphase },
    };

    for (const int blockSize : { 64, 128, 512 })
    {
        for (const auto& [from, to] : changes)
        {
            SCOPED_TRACE (std::string (from.name) + " and " + to.name + ", " + std::to_string (blockSize) + "-frame blocks");
            ReportedChanges run (blockSize);
            setOversampling (run.p, from);
            ASSERT_TRUE (run.settle()) << "the linear-phase stage went on hearing an engine at another rate for twenty seconds";

            for (const auto& next : { to, from })
            {
                SCOPED_TRACE (std::string ("to ") + next.name);
                run.reports = 0;
                const int before = run.told;
                setOversampling (run.p, next);
                run.noteLatency(); // told between blocks, a host hears it from the next block
                ASSERT_TRUE (run.settle()) << "the linear-phase stage went on hearing an engine at another rate for twenty seconds";

                EXPECT_EQ (run.reports, run.told != before ? 1 : 0)
                    << "the host was told " << run.reports << " latencies for one change of the oversampling (from " << before
                    << " to " << run.told << " frames): it realigns the track each time";
                // (Polyphase filters delay the pulse by a few frames of their own, which the
                // latency leaves out whatever the change.)
                const int late = run.pulseDelay() - run.told;
                EXPECT_TRUE (next.type == 1 || next.doublings == 0 ? std::abs (late) <= 1 : late >= -1 && late <= 8)
                    << "the output came out " << late << " frames later than the host was told (" << run.told
                    << " frames): it plays out of time with the other tracks";
            }
        }
    }
}

// A change to a setting of shorter latency keeps the longer one while blocks run (the
// engines stay lined up at it); the host's next preparation gives the shorter one back, as
// an instance made at that setting has it, and the output is as late as the host is told.
TEST (OversamplingChange, TheShorterLatencyOfTheNewSettingIsTakenAtTheHostsNextPreparation)
{
    for (const int blockSize : { 128, 512 })
    {
        SCOPED_TRACE (std::to_string (blockSize) + "-frame blocks");
        ReportedChanges fresh (blockSize);
        setOversampling (fresh.p, x2Polyphase);
        ASSERT_TRUE (fresh.settle());
        fresh.noteLatency();

        ReportedChanges run (blockSize);
        setOversampling (run.p, x4Linear);
        ASSERT_TRUE (run.settle());
        const int longer = run.told;
        ASSERT_GT (longer, fresh.told) << "x4 with linear-phase filters should be later than x2 polyphase";

        setOversampling (run.p, x2Polyphase);
        ASSERT_TRUE (run.settle()) << "the linear-phase stage went on hearing an engine at another rate for twenty seconds";
        ASSERT_GE (run.told, fresh.told);

        run.p.frame->releaseResources();
        run.p.frame->prepareToPlay (rate, blockSize);
        run.noteLatency();
        ASSERT_TRUE (run.settle());

        EXPECT_EQ (run.told, fresh.told) << "after the host prepared it again the instance still told a latency of " << run.told
                                         << " frames where one made at the same setting tells " << fresh.told
                                         << ": the track stays later than it needs to";
        const int late = run.pulseDelay() - run.told;
        EXPECT_TRUE (late >= -1 && late <= 8) << "after the host prepared it again the output came out " << late
                                              << " frames later than the host was told (" << run.told
                                              << " frames): it plays out of time with the other tracks";
    }
}

// Minimum-phase bells: the filters of the new oversampling go on from what the old ones
// heard, and where the latency grows, the frames the host then hears again cross over
// from the old output to the new.
TEST (OversamplingChange, ATonePlaysOnThroughMinimumPhaseBellsWithoutAClickAndTheHostIsToldTheNewLatencyOnce)
{
    expectNoClickNoDipAndOneReport ({
        { false, x4Polyphase, x16Linear, 64, true },
        { false, x4Polyphase, x16Linear, 128, true },
        { false, x4Polyphase, x16Linear, 512, true },
    });
}

// Linear-phase bells: their stage's engine at the old rate runs on beside the one at the
// new rate until that one is warm, the two lined up at the latency told, then hands over.
TEST (OversamplingChange, ATonePlaysOnThroughLinearPhaseBellsWithoutAClickAndTheHostIsToldTheNewLatencyOnce)
{
    expectNoClickNoDipAndOneReport ({
        { true, x2Linear, x4Polyphase, 64, false },
        { true, x2Linear, x4Polyphase, 128, false },
        { true, x2Linear, x4Polyphase, 512, false },
        { true, x4Linear, x16Linear, 64, true },
        { true, x4Linear, x16Linear, 128, true },
        { true, x4Linear, x16Linear, 512, true },
    });
}

// From polyphase filters to linear-phase ones and back, either way first: the upward
// crossing starts from the stream the polyphase filters go on making (their delay at the
// tone, a few frames, is no whole number of frames), since the bells' stage plays any
// step there a latency later, past the frames the element crosses over.
TEST (OversamplingChange, ATonePlaysOnThroughLinearPhaseBellsFromPolyphaseFiltersWithoutAClick)
{
    expectNoClickNoDipAndOneReport ({
        { true, x4Polyphase, x16Linear, 64, true },
        { true, x4Polyphase, x16Linear, 128, true },
        { true, x4Polyphase, x16Linear, 512, true },
        { true, x16Linear, x4Polyphase, 64, true },
        { true, x16Linear, x4Polyphase, 128, true },
        { true, x16Linear, x4Polyphase, 512, true },
    });
}

// A change of the oversampling that nothing prepares the bands for (the blocks take the
// new rate at their start): a 12 dB bell at 1 kHz is heard there from the blocks right
// after the change, and once the message thread has looked, with no graph open, the
// graph draws it there at the new rate.
TEST (OversamplingChange, ABellIsHeardAtItsFrequencyAtOnceAndDrawnThereOnceTheMessageThreadLooks)
{
    PluginEqualiser p (rate, 256);
    auto* band = p.eq->getScene().createBand (nullptr, BandTypeParameter::peak, toneHz, 12.0 / 15.0);
    p.deliverMessages();

    auto before = sinemeasurement::sine (toneHz, (int) rate / 2, toneAmplitude);
    p.process (before);

    setOversampling (p, x4Polyphase);
    const double newRate = 4.0 * rate;
    ASSERT_EQ (p.eq->getProcessingSampleRate(), newRate);
    ASSERT_EQ (band->getBandSampleRate(), rate) << "the scenario needs the band's model not prepared for the new rate";

    // The blocks alone (no message is delivered meanwhile).
    auto after = sinemeasurement::sine (toneHz, 2 * (int) rate, toneAmplitude);
    p.process (after);
    const double heardDb = 20.0 * std::log10 (sinemeasurement::amplitudeAt (after, toneHz, (int) rate) / toneAmplitude);
    EXPECT_NEAR (heardDb, 12.0, 0.2) << "after the change to x4 the bell set to 1 kHz was heard elsewhere: 1 kHz came out at "
                                     << heardDb << " dB";

    // The message thread's turn: the builder's pass posts what the blocks told, delivered here.
    const auto followed = [&] { return band->getBandSampleRate() == newRate; };

    for (int pass = 0; pass < 10 && ! followed(); ++pass)
    {
        BackgroundBuilder::waitForAskedBuilds();

        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
    }

    ASSERT_TRUE (followed()) << "the graph went on drawing the bell at the rate before the change";
    EXPECT_NEAR (20.0 * std::log10 (band->getMagnitudeAt (toneHz)), 12.0, 0.02) << "the graph drew the bell away from 1 kHz";
    EXPECT_NEAR (20.0 * std::log10 (BiquadPeakEQCoeffs::magnitudeOf (band->getCoefficients(), toneHz / newRate)), 12.0, 0.02)
        << "the section the graph draws is not the bell at 1 kHz at the new rate";
}
} // namespace oversampling_change_test
