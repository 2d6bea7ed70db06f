#pragma once

#include "eq/EQSceneBand.h"
#include "ui/params/ParameterSlider.h"

/** The threshold of a band's level detector. Its context menu (also after a drag)
    holds the modulation section of the threshold and the switch of the band's
    band-pass detector. */
class DynamicBandThresholdSlider : public ToolbarSlider
{
public:
    explicit DynamicBandThresholdSlider (EQSceneBand* band);

    /** The id of the "bandpass detector" item, outside the modulation section's ids. */
    static constexpr int detectorId = 50;

    void buildContextMenu (juce::PopupMenu& menu) override;
    void applyContextMenuResult (int result) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    juce::WeakReference<EQSceneBand> band;
};

/** The boost ratio of a dynamic band; its context menu holds only the modulation
    section, and connections made from it get target index 0. */
class DynamicBandRatioSlider : public ToolbarSlider
{
public:
    explicit DynamicBandRatioSlider (EQSceneBand* band);

    void buildContextMenu (juce::PopupMenu& menu) override;
    void applyContextMenuResult (int result) override;
    void mouseUp (const juce::MouseEvent&) override;
};
