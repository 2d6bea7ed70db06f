/*
 * Turns nine-odd user choices into numbers the curve code can use directly: a decay factor, a
 * smoothing coefficient, a tilt and an FFT size. StereoAnalyzerClientChannel reads these getters
 * while it computes a frame, so a moved slope or smooth control shows up in the next frame without
 * a message. Everything on the frequency axis hangs on the stored sample rate, and while that is
 * unknown the tilt is 0. Saving and loading both walk the list from getParameters().
 */
#include "analysis/AnalyserSettings.h"

#include "plugin/Translate.h"

#include <cmath>

namespace
{
/** One notch of the mouse wheel moves the parameter by one unit of its span. */
void setWheelStepsOverSpan (SimpleParameter& p)
{
    // The step is the whole span, maximum minus minimum: 300 for center, 139.9 for range and 40
    // for slope.
    p.setStepSize (juce::ModifierKeys(), true, p.getMaximum() - p.getMinimum());
}
} // namespace

AnalyserSettings::AnalyserSettings()
    : release ("release", 0.0, 1.0, 0.5),
      center ("center", -150.0, 150.0, 45.0),
      range ("range", 0.1, 140.0, 60.0),
      slope ("slope", -20.0, 20.0, 4.5),
      smooth ("smooth", 0.0, 1.0, 0.0),
      order ("order", 1.0, 16.0, 14.0),
      refreshRate ("refreshRate", 1.0, 100.0, 20.0)
{
    // The options are labelled with the size but store the exponent: n = 8 reads "256" and n = 16
    // reads "65536". The default of 14 is the entry "16384".
    for (int n = 8; n <= 16; ++n)
        order.addOption (new ParameterOption (juce::String (1 << n), (double) n));

    order.setInteger (true);

    release.setHelpText (Translate::textOr ("Analyzer", "4", "How fast the analyser's curves fall back."));
    release.setIconName ("release");

    setWheelStepsOverSpan (center);
    center.setHelpText (Translate::textOr ("Analyzer", "1", "Moves the analyser's level range up or down."));
    center.setIconName ("offset");

    setWheelStepsOverSpan (range);
    range.setHelpText (Translate::textOr ("Analyzer", "0", "The level range the analyser shows, in dB."));
    range.setIconName ("gainRange");
    // Range and order get a listener because views react to them; parameterChanged does not look
    // at which one moved.
    range.addListener (this);

    setWheelStepsOverSpan (slope);
    slope.setHelpText (Translate::textOr ("Analyzer", "3", "Tilts the analyser's curves, in dB per octave."));

    smooth.setHelpText (Translate::textOr ("Analyzer", "2", "Smooths the analyser's curves across frequency."));
    smooth.setIconName ("smooth");

    order.setHelpText (Translate::textOr ("polyView", "order", "The size of the analysis: larger sizes resolve low frequencies better and react more slowly."));
    order.setHostName ("DFT size");

    refreshRate.setHelpText (Translate::textOr ("Orbalinde", "refreshRate", "How many times a second the analyser is drawn."));
    refreshRate.setIconName ("fps");
    refreshRate.setHostName ("analyser refresh rate");

    order.addListener (this);
}

AnalyserSettings::~AnalyserSettings()
{
    // Mirrors the two addListener calls of the constructor; a parameter added there needs its
    // removal here.
    range.removeListener (this);
    order.removeListener (this);
    // Cleared while the members still exist, so a client's weak reference reads null before the
    // parameters are destroyed.
    masterReference.clear();
}

// A parameter left out of this list is neither saved nor loaded. The pointers are to members and
// live as long as this object.
juce::Array<Parameter*> AnalyserSettings::getParameters()
{
    return { &release, &center, &range, &slope, &smooth, &order, &refreshRate };
}

//==============================================================================
void AnalyserSettings::setSampleRate (double rate)
{
    // NaN, infinity, zero and negative rates all become -1. Relaxed order is enough because the
    // number stands alone and no other data is published with it.
    sampleRate.store (std::isfinite (rate) && rate > 0.0 ? rate : -1.0, std::memory_order_relaxed);
}

double AnalyserSettings::getNyquistFrequency()
{
    return getSampleRate() * 0.5;
}

double AnalyserSettings::getRange()
{
    return range.getValue();
}

double AnalyserSettings::getFrequencyAxisRatio()
{
    return 2205.0;
}

double AnalyserSettings::getCenter()
{
    return center.getValue();
}

double AnalyserSettings::getGainRange()
{
    return range.getValue();
}

double AnalyserSettings::getSmoothing()
{
    // The power spreads the useful values near 1 over the control: 0 stays 0 (no smoothing), 0.5
    // gives about 0.933 and 1 gives 1.
    return std::pow (smooth.getValue(), 0.1);
}

double AnalyserSettings::getSlope()
{
    return slope.getValue();
}

double AnalyserSettings::getTiltAt (double frequency)
{
    const auto nyquist = getNyquistFrequency();

    // The negated comparison also catches a NaN, and the -0.5 of an unset rate ends here too.
    if (! (nyquist > 0.0) || ! std::isfinite (frequency))
        return 0.0;

    // At 48000 Hz the Nyquist frequency is 24000, so 6000 Hz lies two octaves below it and gets
    // 4.5 x -2 = -9 dB by default. Anything under 24000 / 2205, about 10.9 Hz, is tilted like that
    // frequency, zero and negative input included.
    const auto lowest = nyquist / getFrequencyAxisRatio();
    return getSlope() * std::log2 (std::max (frequency, lowest) / nyquist);
}

double AnalyserSettings::getRelease()
{
    // The default 0.5 gives about 0.933 per frame; over the 20 frames of a second at the default
    // refresh rate that leaves 0.5^2, a quarter of the amplitude.
    return std::pow (release.getValue(), 0.1);
}

int AnalyserSettings::getOrder()
{
    return (int) order.getValue();
}

int AnalyserSettings::getFftSize()
{
    return (int) std::ldexp (1.0, getOrder());
}

//==============================================================================
void AnalyserSettings::smoothCurve (float* curve, int n)
{
    if (curve == nullptr || n <= 0)
        return;

    const auto s = (float) getSmoothing();
    const auto a = 1.0f - s;

    // The client passes pixel rows, where smaller means higher on screen, so taking the minimum
    // keeps peaks in place and fills the gaps beside them. With s = 0.5 the values 0, 10, 0 become
    // 0, 5, 0 here and 0, 2.5, 0 after the backward pass.
    for (int i = 1; i < n; ++i)
        curve[i] = std::min (a * curve[i] + s * curve[i - 1], curve[i]);

    // Seeding with the last value makes the first backward step blend that point with itself.
    auto previous = curve[n - 1];

    for (int i = n; --i >= 0;)
    {
        curve[i] = std::min (a * curve[i] + s * previous, curve[i]);
        previous = curve[i];
    }
}

void AnalyserSettings::markChanged()
{
    // Nothing in this class resets the flag, so from now on each change message makes the clients
    // reset their peak lines, even when the FFT size is the same.
    changed = true;
    sendChangeMessage();
}

void AnalyserSettings::parameterChanged (Parameter*, VexoHistory*)
{
    sendChangeMessage();
}

//==============================================================================
void AnalyserSettings::toXml (juce::XmlElement& element, int flags)
{
    for (auto* p : getParameters())
        p->addToParametersXml (element, flags, {});
}

void AnalyserSettings::fromXml (const juce::XmlElement& element, int flags, VexoHistory* history)
{
    for (auto* p : getParameters())
        p->loadFromParametersXml (element, flags, history, {});
}
