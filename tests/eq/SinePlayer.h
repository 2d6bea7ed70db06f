#pragma once

// An equaliser playing a 1 kHz sine in host blocks of one size, as a real-time host
// whose blocks leave the designers the time for the kernels due, with the measures of a
// click the tests of what is heard while the model changes share.

#include "../plugin/PluginTestSupport.h"
#include "SineMeasurement.h"
#include "core/Preset.h"
#include "eq/EQScene.h"
#include "eq/EQSceneBand.h"
#include "eq/EQScenes.h"
#include "plugin/MultiFxProduct.h"
#include "support/AllocationCounter.h"
#include "support/KernelDesigns.h"
#include "support/MessageLoopStep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

namespace sineplayer
{
constexpr double amplitude = 0.25;
constexpr double toneHz = 1000.0;

/** Eight bells over the range, one of them on the tone; and other settings of them. */
constexpr double bellHz[] = { 80.0, 200.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0, 14000.0 };
constexpr double bellDb[] = { 3.0, -4.0, 5.0, 6.0, -3.0, 4.0, -5.0, 2.0 };
constexpr double otherBellDb[] = { -2.0, 3.0, -4.0, -6.0, 5.0, -3.0, 4.0, -1.0 };
constexpr double loudBellDb[] = { 3.0, -4.0, 5.0, 12.0, -3.0, 4.0, -5.0, 2.0 }; // +12 dB on the tone

/** One equaliser playing the tone in host blocks of one size, with the eight bells (in
    linear or minimum phase) at the gains given. */
struct Player
{
    Player (int blockFramesToUse, bool linear, const double* gainsDb = bellDb) : blockFrames (blockFramesToUse)
    {
        new MultiFxProduct (*frame, new EQScenes::Factory ("Orbalinde"));
        product = dynamic_cast<MultiFxProduct*> (frame->getProduct());
        eq = dynamic_cast<EQScenes*> (product->getMainElement());
        frame->prepareToPlay (sinemeasurement::rate, blockFrames);

        for (size_t i = 0; i < std::size (bellHz); ++i)
        {
            auto* band = scene().createBand (nullptr, BandTypeParameter::peak, bellHz[i], gainsDb[i] / 15.0);
            band->linearPhase.setValue (nullptr, {}, true, linear ? 1.0 : 0.0);
        }

        deliverMessages();
    }

    EQScene& scene() { return eq->getScene(); }

    /** The band at a frequency (null: none). */
    EQSceneBand* bandAt (double hz)
    {
        for (auto* band : scene().getBands())
            if (std::abs (band->frequency.getFrequency() - hz) < 0.01 * hz)
                return band;

        return nullptr;
    }

    static void deliverMessages()
    {
        for (int i = 0; i < 10000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
        {
        }
    }

    /** The next block of the tone, processed; unless the designers are held, they are
        left the time for the kernels due. Given allocations, the allocations the block's
        processing made on this thread are added to it. */
    std::vector<float> play (bool designersHeld = false, int* allocations = nullptr)
    {
        juce::AudioBuffer<float> b (2, blockFrames);

        for (int i = 0; i < blockFrames; ++i)
        {
            const auto v = (float) (amplitude * std::sin (sinemeasurement::twoPi * toneHz * (frames + i) / sinemeasurement::rate + phase));
            b.setSample (0, i, v);
            b.setSample (1, i, v);
        }

        juce::MidiBuffer midi;

        {
            const testsupport::AllocationCounter counter;
            frame->processBlock (b, midi);

            if (allocations != nullptr)
                *allocations += counter.count();
        }

        if (! designersHeld)
        {
            EXPECT_TRUE (testsupport::waitForKernelDesigns (scene())) << "the linear-phase kernels due were never designed";
        }

        frames += blockFrames;
        latencies.push_back (frame->getLatency());
        return { b.getReadPointer (0), b.getReadPointer (0) + blockFrames };
    }

    /** What passes between two blocks: the messages the program's message loop delivers,
        and the builder's pass (the plan published again without the bands that have faded
        out, the stages at rest let go), at every block boundary rather than at the
        builder's pace, so that what is heard does not depend on when its thread runs. */
    void passBuilder()
    {
        deliverMessages();
        scene().maintainStagesForTesting();
    }

    /** Plays until the stages have heard enough to run and their latency has passed. */
    void settle()
    {
        for (int i = settleBlocks(); --i >= 0;)
            play();
    }

    int settleBlocks() const { return (3 * frame->getLatencySamples() + 4 * 8192) / blockFrames + 1; }

    /** Starts the tone so that it is at its peak at a frame to come, where a sound that
        switches at once steps the furthest. Before the first block. */
    void peakAt (int at)
    {
        phase = sinemeasurement::twoPi * (0.25 - toneHz * at / sinemeasurement::rate);
    }

    /** The state as the element's preset list, the product's snapshots and a host keep it. */
    std::unique_ptr<Preset> elementPreset()
    {
        auto* list = eq->getPresetList();
        return std::unique_ptr<Preset> (list->getPresetSource()->createPreset (list, 1));
    }

    juce::MemoryBlock hostState()
    {
        juce::MemoryBlock block;
        frame->getStateInformation (block);
        return block;
    }

    /** The first frame of each block played since `from` (a frame) in which the host was
        told a shorter latency: the output's frames jump in time there, by as much, and a
        host that compensates latency realigns them. */
    std::vector<int> framesRealigned (int from) const
    {
        std::vector<int> at;

        for (size_t b = (size_t) (from / blockFrames) + 1; b < latencies.size(); ++b)
            if (latencies[b] < latencies[b - 1])
                at.push_back ((int) b * blockFrames);

        return at;
    }

    int blockFrames;
    std::vector<int> latencies; // the latency the host is told from each block played on
    std::unique_ptr<MultiFxFrame> frame { new MultiFxFrame() };
    MultiFxProduct* product = nullptr;
    EQScenes* eq = nullptr;
    int frames = 0;
    double phase = 0.0;
};

inline double toDb (double linear) { return juce::Decibels::gainToDecibels (linear, -300.0); }

/** The largest step between neighbouring samples (but into the frames given: where the
    output jumps in time as the latency shrinks). */
inline double largestStep (const std::vector<float>& s, size_t from = 0, size_t to = SIZE_MAX, const std::vector<size_t>& jumps = {})
{
    double worst = 0.0;

    for (size_t i = std::max<size_t> (from, 1); i < std::min (to, s.size()); ++i)
        if (std::find (jumps.begin(), jumps.end(), i) == jumps.end())
            worst = std::max (worst, (double) std::abs (s[i] - s[i - 1]));

    return worst;
}

inline void append (std::vector<float>& to, const std::vector<float>& block) { to.insert (to.end(), block.begin(), block.end()); }
} // namespace sineplayer
