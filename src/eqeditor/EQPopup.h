#pragma once

#include "eqeditor/GraphSubscriptions.h"

#include <functional>

/** The three sliders (gain, frequency, Q) of one band, shown in the floating popup
    under the band's handle while the mouse is over it. */
class EQPopup : public juce::Component
{
public:
    EQPopup (EQSceneBand* band, juce::Component* target);
    ~EQPopup() override;

    void resized() override;

    /** Shows the popup for the band under the target; a popup already showing the band
        only moves to the target. Nothing for a null band. */
    static void showForBand (EQSceneBand* band, juce::Component* target);

    /** Asks the popup to close after the time. */
    static void closeSoon (int milliseconds);

    EQSceneBand* getBand() const { return band.get(); }
    juce::Component* getGainSlider() const { return gainSlider.get(); }
    juce::Component* getFrequencySlider() const { return frequencySlider.get(); }
    juce::Component* getWidthSlider() const { return widthSlider.get(); }

    /** Makes the control of one band parameter; by default the program's parameter
        slider with no caption, always showing its value. */
    using SliderMaker = std::function<std::unique_ptr<juce::Component> (Parameter&, EQSceneBand&)>;
    static void setSliderMaker (SliderMaker maker);

private:
    std::unique_ptr<juce::Component> gainSlider, frequencySlider, widthSlider;
    juce::WeakReference<EQSceneBand> band;
    juce::Component::SafePointer<juce::Component> target;
};
