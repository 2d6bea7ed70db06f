/*
 * Keeps an element's recent output in a ring and, when its latency grows, blends from that old
 * output into the new one. prepare sizes the ring, crossFromRecorded sets where reading starts and
 * how many frames the crossing lasts, and process blends each block before storing it. The stored
 * frames are therefore the blended ones, as they were heard.
 */
#include "dsp/OutputRecord.h"

void OutputRecord::prepare (int channels, int frames)
{
    ring.setSize (juce::jmax (1, channels), juce::jmax (1, frames));
    ring.clear();
    capacity = ring.getNumSamples();
    position = filled = 0;
    fadeRead = fadeDone = fadeLength = 0;
}

void OutputRecord::crossFromRecorded (int laterBy) noexcept
{
    fadeDone = fadeLength = 0;

    if (laterBy <= 0 || laterBy > filled)
        return;

    // The frame the host hears first from the next block stands laterBy frames back.
    fadeRead = (position - laterBy + capacity) % capacity;
    fadeLength = laterBy;
}

void OutputRecord::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    const int channels = juce::jmin (buffer.getNumChannels(), ring.getNumChannels());

    if (capacity == 0)
        return;

    if (fadeDone < fadeLength)
    {
        const int count = juce::jmin (n, fadeLength - fadeDone);
        const int tail = juce::jmin (fadeLength, longestFade);

        for (int c = 0; c < channels; ++c)
        {
            const float* old = ring.getReadPointer (c);
            float* out = buffer.getWritePointer (c);

            for (int i = 0, read = fadeRead; i < count; ++i, read = read + 1 == capacity ? 0 : read + 1)
            {
                // For a difference of 200 frames the tail is 128: k is negative for the first 72,
                // which stay wholly old, then share climbs from 1/129 to 128/129.
                const int k = fadeDone + i - (fadeLength - tail);
                const auto share = k < 0 ? 0.0f : (float) ((k + 1.0) / (tail + 1.0));
                out[i] = old[read] + share * (out[i] - old[read]);
            }
        }

        fadeRead = (fadeRead + count) % capacity;
        fadeDone += count;
    }

    // Kept after the crossing read it: the frames read are at least the crossing's length
    // back, and the ring holds that many.
    for (int done = 0; done < n;)
    {
        const int count = juce::jmin (n - done, capacity - position);

        for (int c = 0; c < channels; ++c)
            ring.copyFrom (c, position, buffer, c, done, count);

        position = (position + count) % capacity;
        done += count;
    }

    filled = juce::jmin (capacity, filled + n);
}
