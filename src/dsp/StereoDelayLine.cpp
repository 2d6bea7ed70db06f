#include "dsp/StereoDelayLine.h"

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

    for (int i = 0; i < numSamples; ++i)
    {
        for (int c = 0; c < numChannels; ++c)
        {
            const float delayed = ringChannels[c][position];
            ringChannels[c][position] = blockChannels[c][i];
            blockChannels[c][i] = delayed;
        }

        if (++position == length)
            position = 0;
    }
}
