#include "dsp/StereoDelayLine.h"

#include <algorithm>

StereoDelayLine::StereoDelayLine() : ring (2, 0) {}

void StereoDelayLine::setLength (int numSamples)
{
    length = juce::jmax (0, numSamples);
    capacity = juce::jmax (capacity, length);
    ring.setSize (2, length, false, true, true);
    ring.clear();
    position = 0;
}

void StereoDelayLine::reserve (int numSamples)
{
    if (numSamples <= capacity)
        return;

    ring.setSize (2, numSamples, false, true, false);
    capacity = numSamples;
    ring.setSize (2, length, false, true, true);
    ring.clear();
    position = 0;
}

bool StereoDelayLine::setLengthWithinCapacity (int numSamples) noexcept
{
    numSamples = juce::jmax (0, numSamples);

    if (numSamples > capacity)
        return false;

    // Within the allocated storage AudioBuffer::setSize only moves its channel pointers.
    length = numSamples;
    ring.setSize (2, length, false, true, true);
    ring.clear();
    position = 0;
    return true;
}

void StereoDelayLine::process (juce::AudioBuffer<float>& block) noexcept
{
    if (length == 0)
        return;

    const int numChannels = juce::jmin (2, block.getNumChannels());
    const int numSamples = block.getNumSamples();

    if (numChannels == 0)
        return;

    float* blockChannels[2] = { block.getWritePointer (0), numChannels > 1 ? block.getWritePointer (1) : nullptr };
    float* ringChannels[2] = { ring.getWritePointer (0), ring.getWritePointer (1) };

    // Runs up to the ring's end: each swaps the block's samples with the ring's (the
    // ring holds the next `length` samples out), many at a time.
    for (int done = 0; done < numSamples;)
    {
        const int run = juce::jmin (numSamples - done, length - position);

        for (int c = 0; c < numChannels; ++c)
            std::swap_ranges (blockChannels[c] + done, blockChannels[c] + done + run, ringChannels[c] + position);

        done += run;
        position += run;

        if (position == length)
            position = 0;
    }
}
