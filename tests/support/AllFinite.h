#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace testsupport
{
/** Whether every sample of every channel is a finite number. */
inline bool allFinite (const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (c, i)))
                return false;

    return true;
}
} // namespace testsupport
