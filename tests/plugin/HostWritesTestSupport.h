#pragma once

// A host rendering a probe tone through the hosted equaliser while it writes parameters,
// shared by the tests of how host writes reach the signal: the render block by block, its
// levels and samples, on a host thread with or without the message thread beside it.

#include "HostedEqualiser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace host_writes_support
{

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

constexpr int blockSize = HostedEqualiser::blockSize;
constexpr double rate = 44100.0;
constexpr double probeHz = 1000.0;
constexpr float noWrite = -1.0f;

/** 441 frames: ten whole cycles of the probe. */
constexpr int window = 441;

inline float probeSample (juce::int64 frame)
{
    return (float) (0.25 * std::sin (2.0 * juce::MathConstants<double>::pi * probeHz * (double) frame / rate));
}

/** The level in dB of the last ten cycles of a block of the probe, against the probe's. */
inline double levelDb (const juce::AudioBuffer<float>& out)
{
    double sum = 0.0;

    for (int i = blockSize - window; i < blockSize; ++i)
        sum += (double) out.getSample (0, i) * out.getSample (0, i);

    return 10.0 * std::log10 (sum / window / (0.25 * 0.25 / 2.0) + 1.0e-30);
}

/** What a host does while it renders: per block, the position it writes to index first
    (noWrite: none), then the block of the probe. */
struct Render
{
    std::vector<double> levels;
    std::vector<float> left; // every sample of the left channel
    int builderPosts = 0; // the rendering thread's posts to the builder (paced renders)

    /** Fills the block with the input from block b's first frame, runs it through the
        frame and keeps its level and its left channel. */
    template <typename Input>
    void runBlock (HostedEqualiser& h, juce::AudioBuffer<float>& block, int b, Input&& input)
    {
        juce::MidiBuffer midi;

        for (int i = 0; i < blockSize; ++i)
            for (int c = 0; c < 2; ++c)
                block.setSample (c, i, input ((juce::int64) b * blockSize + i));

        h.frame->processBlock (block, midi);
        levels.push_back (levelDb (block));
        left.insert (left.end(), block.getReadPointer (0), block.getReadPointer (0) + blockSize);
    }
};

inline Render render (HostedEqualiser& h, const std::vector<std::pair<int, float>>* writes, int numBlocks,
                      std::function<void (int block)> beforeBlock = {})
{
    Render r;
    juce::AudioBuffer<float> block (2, blockSize);

    for (int b = 0; b < numBlocks; ++b)
    {
        if (beforeBlock)
            beforeBlock (b);

        if (writes != nullptr)
            for (const auto& [index, position] : writes[b])
                if (position != noWrite)
                    h.frame->setParameter (index, position);

        r.runBlock (h, block, b, probeSample);
    }

    return r;
}

/** Runs fn on a host thread of its own while the message thread (this one) waits: no
    message, timer or poll is handled meanwhile. */
template <typename Fn>
inline void onHostThreadWithoutMessages (Fn&& fn)
{
    std::thread host (std::forward<Fn> (fn));
    host.join();
}

/** The gain position of a bell at db (the gain runs from -15 to +15 dB). */
inline float gainPosition (double db) { return (float) (0.5 + db / 30.0); }

/** Renders the writes on a host thread while the message thread (this one) handles its
    messages beside it; the left channel's samples. */
inline std::vector<float> renderBesideMessageThread (HostedEqualiser& h, const std::vector<std::vector<std::pair<int, float>>>& writes,
                                                     std::function<void (int block)> beforeBlock)
{
    Render r;
    std::atomic<bool> done { false };
    std::thread host ([&]
    {
        r = render (h, writes.data(), (int) writes.size(), beforeBlock);
        done = true;
    });

    while (! done.load())
        HostedEqualiser::pumpMessages (1);

    host.join();
    return r.left;
}

inline void expectSampleIdentical (const std::vector<float>& first, const std::vector<float>& second)
{
    ASSERT_EQ (first.size(), second.size());
    int differing = 0;
    size_t firstDiffering = first.size();

    for (size_t i = 0; i < first.size(); ++i)
    {
        differing += first[i] != second[i] ? 1 : 0;

        if (first[i] != second[i] && firstDiffering == first.size())
            firstDiffering = i;
    }

    EXPECT_EQ (differing, 0) << "samples that differ between the renders, from block " << firstDiffering / (size_t) blockSize
                             << " (" << (firstDiffering < first.size() ? first[firstDiffering] - second[firstDiffering] : 0.0f) << " apart)";
}

/** The host position of value on p. */
inline float positionOf (Parameter& p, double value)
{
    return (float) ((value - p.getMinimum()) / (p.getMaximum() - p.getMinimum()));
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE

} // namespace host_writes_support
