#pragma once

#include "eq/EQSceneBand.h"
#include "ui/params/ParameterSlider.h"

/** The gain control of a band (its panel, its tile, its hover popup). What the gain
    does depends on the band's type: a boost or cut for the peak, the shelves and the
    plain gain, the Q for the band pass, the passes and the notch, nothing for the
    Butterworth passes. The value text says which (the gain parameter's text), and the
    control's component ID, which keys its help, follows: "BandGain", "BandGainQ" or
    "BandGainUnused". */
class BandGainSlider : public ToolbarSlider
{
public:
    BandGainSlider (EQSceneBand* band, bool alwaysShowValue);
    ~BandGainSlider() override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** The help key of the band's gain as its type uses it. */
    static juce::String helpKeyFor (EQSceneBand& band);

    /** One line of what the band does as it sounds: its type, its frequency and, as the
        type uses them, its gain and the Q it applies ("notch  1000.00hz  Q 10.00"). */
    static juce::String describe (EQSceneBand& band);

private:
    juce::WeakReference<EQSceneBand> band;
};
