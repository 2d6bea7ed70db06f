#include "params/DeZipper.h"

DeZipper::DeZipper()
{
    speed.setRecalculator (this);
    speed.setIconName ("clock");
}

void DeZipper::recalculate (Parameter*)
{
    const double c = sampleRate > 0.0 ? 44100.0 / sampleRate * speed.getValue() : 0.0;
    coefficient = juce::jlimit (0.0, maximumCoefficient(), c);
    complement = 1.0 - coefficient;
}

void DeZipper::setSampleRate (double fs)
{
    sampleRate = fs;
    recalculate (&speed);
}
