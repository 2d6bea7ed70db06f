#pragma once

#include "curves/EnvelopeFollowerModulationSource.h"
#include "ui/curves/CurveSourceRowGUI.h"
#include "ui/params/ParameterSlider.h"

/** The row of an envelope follower in its source list: the source controls, then
    attack, release and gain. */
class EnvelopeFollowerModulationSourceInlineUI : public CurveSourceRowGUI
{
public:
    explicit EnvelopeFollowerModulationSourceInlineUI (EnvelopeFollowerModulationSource* follower);
    ~EnvelopeFollowerModulationSourceInlineUI() override;

    void resized() override;

    ToolbarSlider& getGainSlider() { return gain; }
    ToolbarSlider& getAttackSlider() { return attack; }
    ToolbarSlider& getReleaseSlider() { return release; }

private:
    ToolbarSlider gain, attack, release;
    juce::WeakReference<EnvelopeFollowerModulationSource> follower;
};
