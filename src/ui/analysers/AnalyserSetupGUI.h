#pragma once

#include "analysis/AnalyserSettings.h"
#include "ui/params/ParameterSlider.h"

/** One row of controls for an instance's analyser settings, left to right: range,
    center, slope, smooth, release, refreshRate and order (the FFT size, always shown as
    its value). Finishing a gesture on the release control marks the settings changed,
    so that held curves start again. */
class AnalyserSetupGUI : public juce::Component
{
public:
    /** The settings must exist; they are held weakly. */
    explicit AnalyserSetupGUI (AnalyserSettings* settings);
    ~AnalyserSetupGUI() override;

    void mouseDown (const juce::MouseEvent&) override {}
    void mouseDrag (const juce::MouseEvent&) override {}
    void mouseUp (const juce::MouseEvent&) override;
    void resized() override;

    ToolbarSlider& getReleaseSlider() noexcept { return releaseSlider; }
    ToolbarSlider& getOrderSlider() noexcept { return orderSlider; }

private:
    juce::WeakReference<AnalyserSettings> settings;
    ToolbarSlider rangeSlider, centerSlider, releaseSlider, slopeSlider, smoothSlider, orderSlider, refreshRateSlider;

    JUCE_DECLARE_NON_COPYABLE (AnalyserSetupGUI)
};
