#pragma once

// Two channels of reproducible white noise within +/-0.5, and the measure the tests
// compare processed blocks with.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace stereonoise
{
inline juce::AudioBuffer<float> noise (int samples, int seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> b (2, samples);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample (c, i, random.nextFloat() - 0.5f);

    return b;
}

/** The largest difference between two blocks of the same size, over both channels. */
inline float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float worst = 0.0f;

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = juce::jmax (worst, std::abs (a.getSample (c, i) - b.getSample (c, i)));

    return worst;
}
} // namespace stereonoise
