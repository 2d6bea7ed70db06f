#pragma once

#include "core/RestingTimer.h"
#include "dsp/Meter.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The view of a meter: two bars (horizontal with peak numbers when wider than tall,
    else vertical), looked at on its own timer and repainted when the reading moved;
    while the reading stands still (silence) the timer rests until it moves. A click
    resets the meter. Holds the meter weakly and shows only its background once it is
    gone. */
class MeterGUI : public juce::Component,
                 public juce::ChangeListener,
                 public RestingTimer,
                 public juce::SettableTooltipClient
{
public:
    explicit MeterGUI (Meter* meterToShow);
    ~MeterGUI() override;

    /** Any change of the meter (its colour): repainted, and looked at the meter's
        interval again. */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void timerCallback() override;

    /** Looks at the reading every ms milliseconds from now on (at least 1). */
    void startRefresh (double ms);

    void mouseUp (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;

    /** "-inf" for a peak of 0, else 20 log10 (peak) with two decimals. */
    static juce::String peakText (double peak);

    Meter* getMeter() const { return meter.get(); }

private:
    bool hasNews() override;
    static bool same (const Meter::Reading& a, const Meter::Reading& b);
    void paintHorizontal (juce::Graphics& g, const Meter::Reading& r, const MeterLook& look);
    void paintVertical (juce::Graphics& g, const Meter::Reading& r);

    juce::Image textImage;
    double lastPeakLeft = 0.0, lastPeakRight = 0.0;
    Meter::Reading painted { -1.0, -1.0, -1.0, -1.0 }; // what the last paint showed
    Meter::Reading seen { -1.0, -1.0, -1.0, -1.0 }; // what the last look found
    juce::WeakReference<Meter> meter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterGUI)
};
