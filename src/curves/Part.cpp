/*
 * Snaps fractional positions on a part to a grid held in beats, and derives the per-sample tempo
 * figures from bpm and sample rate.
 */
#include "curves/Part.h"

Part::~Part()
{
    masterReference.clear();
}

double Part::snapPosition (double position)
{
    const double length = getLength();

    if (length == 0.0 || ! std::isfinite (length))
        return position;

    // Goes to beats and back: with length 3 and four divisions per beat, 0.3 becomes 0.9 beats,
    // snaps to 1.0 and returns as 0.333.
    return quantise (length * position) / length;
}

//==============================================================================
void Tempo::setSampleRate (double newSampleRate)
{
    sampleRate = newSampleRate;
    updateDerived();
}

void Tempo::copyFrom (Tempo& other)
{
    bpm = other.bpm;
    updateDerived();
}

void Tempo::updateDerived()
{
    if (sampleRate > 0.0 && bpm > 0.0)
    {
        // At 120 bpm and 48000 Hz a beat is 24000 samples.
        beatsPerSample = bpm / (60.0 * sampleRate);
        samplesPerBeat = 60.0 * sampleRate / bpm;
    }
    else
    {
        beatsPerSample = 0.0;
        samplesPerBeat = 0.0;
    }
}

//==============================================================================
Sequence::~Sequence()
{
    masterReference.clear();
}

double Sequence::quantise (double time)
{
    if (! snapping)
        return time;

    const double divisions = (double) gridDivisions;
    return juce::roundToInt (time * divisions) / divisions;
}
