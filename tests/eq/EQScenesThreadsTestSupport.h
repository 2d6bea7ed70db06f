#pragma once

// The equaliser with its modulation system driven from several threads at once, as a
// host runs it, shared by the tests of what those threads do to each other: the blocks
// the audio thread plays, and the clock that times what the other threads do.

#include "ModulatedEQ.h"
#include "../support/ThreadWorkers.h"

#include <chrono>

namespace eq_scenes_threads_support
{

using testsupport::Workers;

constexpr int blockSize = 256;

/** A block of quiet noise for the audio thread. */
inline juce::AudioBuffer<float> noiseBlock()
{
    juce::Random random (5);
    juce::AudioBuffer<float> b (2, blockSize);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            b.setSample (c, i, 0.1f * (random.nextFloat() - 0.5f));

    return b;
}

using Clock = std::chrono::steady_clock;

inline double msSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

} // namespace eq_scenes_threads_support
