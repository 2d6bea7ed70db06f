#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Plays one voice of a modulation source into its poly buffer, block by block on the
    audio thread, until it reports finished. */
class ModulationSourceRenderer
{
public:
    virtual ~ModulationSourceRenderer() = default;

    /** Begins a voice from the start of the source. */
    virtual void startVoice() = 0;

    /** The voice was released (note off). */
    virtual void releaseVoice() = 0;

    /** Whether the voice may be dropped. */
    virtual bool isFinished() = 0;

    /** Writes numSamples values from startSample into the source's poly buffer. Values
        past the size the buffer was prepared for are not written. The position may be
        null (no host transport). Never allocates and never waits for the message
        thread. */
    virtual void render (int numSamples, int startSample, const juce::AudioPlayHead::CurrentPositionInfo* position) = 0;
};
