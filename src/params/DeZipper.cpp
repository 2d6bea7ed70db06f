#include "params/DeZipper.h"

DeZipper::DeZipper()
{
    speed.setRecalculator (this);
    speed.setIconName ("clock");
}

void DeZipper::recalculate (Parameter*)
{
    const double rate = sampleRate.load (std::memory_order_relaxed);
    const double c = rate > 0.0 ? 44100.0 / rate * speed.getValue() : 0.0;
    coefficient.store (juce::jlimit (0.0, maximumCoefficient(), c), std::memory_order_relaxed);
}

void DeZipper::setSampleRate (double fs)
{
    sampleRate.store (fs, std::memory_order_relaxed);
    recalculate (&speed);
}
