#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** A two-channel float delay line: each sample comes out exactly `length` samples
    later. A one-channel block runs through ring channel 0 only. */
class StereoDelayLine
{
public:
    StereoDelayLine();

    /** Sets the delay; 0 switches the line off. The ring restarts silent at position 0,
        and its storage only grows (a shorter length never reallocates). */
    void setLength (int numSamples);
    int getLength() const noexcept { return length; }

    /** Grows the storage to hold at least numSamples (allocates; not on the audio
        thread). The current length is kept and the ring restarts silent. */
    void reserve (int numSamples);
    int getCapacity() const noexcept { return capacity; }

    /** setLength without allocating: false (and nothing changed) when the storage is
        too small. Audio thread. */
    bool setLengthWithinCapacity (int numSamples) noexcept;

    /** Delays the first two channels of the block in place. */
    void process (juce::AudioBuffer<float>& block) noexcept;

private:
    int position = 0;
    juce::AudioBuffer<float> ring;
    int length = 0;
    int capacity = 0;
};
