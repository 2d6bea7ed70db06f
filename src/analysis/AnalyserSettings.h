#pragma once

#include "analysis/FreqPane.h"
#include "core/XmlAble.h"
#include "params/ParameterKinds.h"

#include <atomic>

/** The display settings of an instance's analysers and their views, and the sample rate
    of the frequency axis. Only "range" and "order" changes are announced (they change
    what a curve holds); the rest is read at the next paint. Message thread, except the
    sample rate, which the effect's preparation may set from another thread. */
class AnalyserSettings : public virtual XmlAble,
                         public FreqPane,
                         public ParameterListener
{
public:
    VEXO_XMLABLE (AnalyserSettings)

    AnalyserSettings();
    ~AnalyserSettings() override;

    /** Stores the analysed signal's rate; a rate that is not finite and positive makes
        it unknown again. Sends no change message. */
    void setSampleRate (double rate);

    /** The sample rate in Hz, -1 until one is set. */
    double getSampleRate() const noexcept { return sampleRate.load (std::memory_order_relaxed); }

    /** Half the sample rate (-0.5 until one is set). */
    double getNyquistFrequency() override;

    /** The value of "range". */
    double getRange() override;

    /** The ratio of the highest to the lowest frequency of the axis: 2205, about 3.34
        decades (22000 Hz at the top puts the bottom near 10 Hz). */
    double getFrequencyAxisRatio() override;

    /** The value of "center", added to every level in dB before scaling. */
    virtual double getCenter();

    /** The value of "range", the level span that maps to a view's height. */
    virtual double getGainRange();

    /** "smooth" raised to 0.1: the coefficient of smoothCurve. */
    virtual double getSmoothing();

    /** The value of "slope" in dB per octave. */
    virtual double getSlope();

    /** The tilt in dB at a frequency: slope x log2 (f / Nyquist), held at the axis bottom;
        0 while the rate is unknown, so no log of a non-positive value is taken. */
    double getTiltAt (double frequency);

    /** "release" raised to 0.1: the per-frame decay factor of a held curve. */
    double getRelease();

    /** The value of "order", truncated. */
    int getOrder();

    /** 2^order: 16384 by default. */
    int getFftSize();

    /** Smooths n levels in place by a forward and a backward one-pole pass, each keeping
        the smaller value, so no point rises and valleys keep their depth. */
    void smoothCurve (float* curve, int n);

    /** Marks the settings changed for good and announces it (held curves restart). */
    void markChanged();
    bool hasChanged() const noexcept { return changed; }

    /** Announces a change of "range" or "order". */
    void parameterChanged (Parameter* parameter, VexoHistory* history) override;

    void toXml (juce::XmlElement& element, int flags) override;
    void fromXml (const juce::XmlElement& element, int flags, VexoHistory* history) override;

    SimpleParameter release;
    DBParameter center, range, slope;
    SimpleParameter smooth, order, refreshRate;

private:
    /** The seven parameters in member order (the order of the XML). */
    juce::Array<Parameter*> getParameters();

    std::atomic<double> sampleRate { -1.0 };
    bool changed = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AnalyserSettings)
    JUCE_DECLARE_NON_COPYABLE (AnalyserSettings)
};
