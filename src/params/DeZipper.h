#pragma once

#include "params/ParameterKinds.h"

/** The one-pole smoothing coefficient of a modulation connection's lag, from its
    "speed" and the sample rate: c = 44100 / rate x speed, kept within [0, 1) so the
    lag is always a stable one-pole. */
class DeZipper : public ParamaterRecalculator
{
public:
    DeZipper();

    void recalculate (Parameter* changed) override;
    void setSampleRate (double fs);

    PercentageParameter& getSpeed() noexcept { return speed; }
    double getCoefficient() const noexcept { return coefficient; }
    double getComplement() const noexcept { return complement; }

    /** The largest coefficient used: just below 1. */
    static double maximumCoefficient() noexcept { return std::nextafter (1.0, 0.0); }

private:
    PercentageParameter speed { "speed", 0.0, 0.0, 1.0 };
    double complement = 1.0;
    double coefficient = 0.0;
    double sampleRate = 44100.0;
};

/** The empty base of small per-object DSP coefficient records. */
class DSPMemberStub
{
public:
    /** Records that follow a sample rate store it here; their owner recomputes them. */
    void setSampleRate (double fs) noexcept { sampleRate = fs; }

    double sampleRate = 44100.0;
};
