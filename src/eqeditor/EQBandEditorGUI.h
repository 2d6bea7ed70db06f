#pragma once

#include "eqeditor/EQBandItemComp.h"

/** The panel of the selected band ("SelectedBand" row): one strip with every control
    of the band. Each control edits the same setting of every selected band at once
    (of any instance in the band view), in one undo step; it shows the panel's band.
    "delete bands" removes the selected bands (or the panel's band when nothing is
    selected) in one step; the mute button takes the other selected bands along. The
    middle button on the frequency, gain or width control listens to the band through
    the scene's monitor band while it is held. A click on the panel does not change the
    selection. A linear-phase band that the DFT size cannot render (the band's
    isResolvedByTransformerSize) gets a warning frame round its linear-phase switch,
    whose tooltip then says so. */
class EQBandEditorGUI : public EQBandItemComp
{
public:
    explicit EQBandEditorGUI (EQSceneBand* band);
    ~EQBandEditorGUI() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** Whether the band is in linear phase at a DFT size that cannot render it. */
    bool isSizeTooSmallForBand() const noexcept { return sizeTooSmall; }

    /** The linear-phase switch's tooltip while the size cannot render the band. */
    static juce::String sizeTooSmallText();

private:
    /** Whether the event began on the frequency, gain or width control. */
    bool beganOnMonitorControl (const juce::MouseEvent& e) const;
    void setMonitoring (bool listening);

    /** The selected bands, or the panel's own when none is selected. */
    juce::Array<EQSceneBand*> selectedBandsOrOwn();

    std::unique_ptr<BevelOverlayComp> overlay;
    bool sizeTooSmall = false;
};
