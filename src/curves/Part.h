#pragma once

#include "core/AnyThreadBroadcaster.h"
#include "core/List.h"

/** A named list item with a length in beats. Things placed on a part keep their
    position as a fraction 0..1 of its length, so changing the length stretches them. */
class Part : public virtual ListItem,
             public virtual SimpleNamableObject,
             public virtual Length
{
public:
    ~Part() override;

    /** Snaps a time in beats to the part's grid; unchanged by default. */
    virtual double quantise (double time) { return time; }

    /** A fractional position snapped through quantise. A part of length 0 (or of no
        finite length) leaves the position as it is. */
    double snapPosition (double position);

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (Part)
};

/** The tempo and sample rate of a sequence. The derived per-sample figures are
    computed by setSampleRate and copyFrom; before either, and for a sample rate that
    is not positive, they are 0. */
class Tempo : public CopyableObject<Tempo>
{
public:
    static constexpr double defaultBpm = 120.0;

    double getBpm() const { return bpm; }
    double getSampleRate() const { return sampleRate; }
    double getSamplesPerBeat() const { return samplesPerBeat; }
    double getBeatsPerSample() const { return beatsPerSample; }

    /** Stores the rate and recomputes the per-sample figures from the tempo. */
    void setSampleRate (double newSampleRate);

    double secondsToBeats (double seconds) const { return seconds / 60.0 * bpm; }
    double beatsToSeconds (double beats) const { return beats * 60.0 / bpm; }
    double beatsToSamples (double beats) const { return beats * samplesPerBeat; }
    double samplesToBeats (double samples) const { return samples * beatsPerSample; }

    /** Takes the other tempo's bpm; the per-sample figures follow at this tempo's own
        sample rate. */
    void copyFrom (Tempo& other) override;

private:
    void updateDerived();

    double bpm = defaultBpm;
    double beatsPerSample = 0.0;
    double samplesPerBeat = 0.0;
    double sampleRate = 0.0;
};

/** A part with its own tempo and a snapping grid of gridDivisions steps per beat. */
class Sequence : public virtual Part,
                 public virtual AnyThreadBroadcaster
{
public:
    ~Sequence() override;

    /** With snapping on, the time rounded to the nearest grid step (ties to the even
        step); unchanged with snapping off. */
    double quantise (double time) override;

    double getLengthInSeconds() { return getLength() * (60.0 / tempo.getBpm()); }

    bool isSnapping() const { return snapping; }
    void setSnapping (bool shouldSnap) { snapping = shouldSnap; }

    int getGridDivisions() const { return gridDivisions; }

    /** Grid steps per beat; at least 1. */
    void setGridDivisions (int divisions) { gridDivisions = juce::jmax (1, divisions); }

    Tempo& getTempo() { return tempo; }

    Tempo tempo;

private:
    bool snapping = true;
    juce::int32 gridDivisions = 4;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Sequence)
};
