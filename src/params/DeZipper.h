#pragma once

#include "params/ParameterKinds.h"

#include <atomic>

/** The one-pole smoothing coefficient of a modulation connection's lag, from its
    "speed" and the sample rate: c = 44100 / rate x speed, kept within [0, 1) so the
    lag is always a stable one-pole. The thread that changes the speed or the rate
    recomputes it; the blocks read it whole on any thread (one atomic), never as it is
    written. */
class DeZipper : public ParamaterRecalculator
{
public:
    DeZipper();

    void recalculate (Parameter* changed) override;
    void setSampleRate (double fs);

    PercentageParameter& getSpeed() noexcept { return speed; }

    /** Any thread: c of y = c y' + (1 - c) x; 0 while the lag is off. */
    double getCoefficient() const noexcept { return coefficient.load (std::memory_order_relaxed); }

    /** Any thread: 1 - c (1 while the lag is off). A block takes the coefficient once and
        derives this from it, so the two always belong together. */
    double getComplement() const noexcept { return 1.0 - getCoefficient(); }

    /** Any thread: c at another rate than the one set (the rate a block runs at, which the
        blocks take themselves while the rate set follows a change of it), from the speed
        as it stands. */
    double coefficientAt (double rate) const noexcept;

    /** The largest coefficient used: just below 1. */
    static double maximumCoefficient() noexcept { return std::nextafter (1.0, 0.0); }

private:
    PercentageParameter speed { "speed", 0.0, 0.0, 1.0 };
    std::atomic<double> coefficient { 0.0 };
    std::atomic<double> sampleRate { 44100.0 };
};

/** The empty base of small per-object DSP coefficient records. */
class DSPMemberStub
{
public:
    /** Records that follow a sample rate store it here; their owner recomputes them. */
    void setSampleRate (double fs) noexcept { sampleRate = fs; }

    double sampleRate = 44100.0;
};
