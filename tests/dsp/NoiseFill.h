#pragma once

// Reproducible stereo noise for tests and benchmarks.

#include "dsp/SSE2Buffer.h"

#include <juce_core/juce_core.h>

/** Fills every frame of b with independent uniform noise in [-amplitude, amplitude]
    on both lanes, the same for the same seed. */
inline void fillNoise (SSE2Buffer& b, int seed, double amplitude = 1.0)
{
    juce::Random random (seed);

    for (int i = 0; i < b.size; ++i)
        b.frames[i] = frame::make (amplitude * (random.nextDouble() * 2.0 - 1.0), amplitude * (random.nextDouble() * 2.0 - 1.0));
}
