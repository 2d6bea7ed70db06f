/*
 * Derives a lag coefficient from speed and sample rate, and publishes it atomically.
 */
#include "params/DeZipper.h"

DeZipper::DeZipper()
{
    speed.setRecalculator (this);
    speed.setIconName ("clock");
}

void DeZipper::recalculate (Parameter*)
{
    coefficient.store (coefficientAt (sampleRate.load (std::memory_order_relaxed)), std::memory_order_relaxed);
}

double DeZipper::coefficientAt (double rate) const noexcept
{
    // At rate 88200 and speed 0.5, c is 0.25; a rate of zero gives 0.
    const double c = rate > 0.0 ? 44100.0 / rate * speed.getValue() : 0.0;
    return juce::jlimit (0.0, maximumCoefficient(), c);
}

void DeZipper::setSampleRate (double fs)
{
    sampleRate.store (fs, std::memory_order_relaxed);
    recalculate (&speed);
}
