// A change of the oversampling while a tone plays through eight bells: the tone goes on
// through it with no click and no dip, as a host that compensates the latency hears it
// (from the block after the one the latency was told in), and the host is told the new
// latency once.

#include "PluginEqualiser.h"
#include "SineMeasurement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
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

constexpr Oversampling x2Linear { 1, 1, "x2 linear-phase filters" };
constexpr Oversampling x4Polyphase { 2, 0, "x4 polyphase" };
constexpr Oversampling x16Linear { 4, 1, "x16 linear-phase filters" };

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
    int steps = 0;
    double largestStepRatio = 0.0, lowestPeakRatio = 0.0;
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

        play (afterChange, true, &reports);
        figures.reportsPerChange.push_back (reports);
        figures.latencies.push_back (p.frame->getLatency());
    }

    figures.steps = listener.stepsFound;
    figures.largestStepRatio = listener.largestStep / ownStep;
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

        EXPECT_EQ (figures.steps, 0) << "the tone clicked where the oversampling changed: its largest step between two frames was "
                                     << figures.largestStepRatio << " times the tone's own";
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
} // namespace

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
// new rate until that one is warm, then hands over. Not yet without a click at the
// hand-over, nor with one latency report where the stage's latency moves with the rate.
TEST (OversamplingChange, DISABLED_ATonePlaysOnThroughLinearPhaseBellsWithoutAClickAndTheHostIsToldTheNewLatencyOnce)
{
    expectNoClickNoDipAndOneReport ({
        { true, x4Polyphase, x16Linear, 64, true },
        { true, x4Polyphase, x16Linear, 128, true },
        { true, x4Polyphase, x16Linear, 512, true },
        { true, x2Linear, x4Polyphase, 512, false },
    });
}
} // namespace oversampling_change_test
