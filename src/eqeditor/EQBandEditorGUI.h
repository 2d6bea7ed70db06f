#pragma once

#include "eq/DrawnResponseDesigner.h"
#include "eqeditor/EQBandItemComp.h"

/** The panel of the selected band ("SelectedBand" row). Each control edits the same
    setting of every selected band (of any instance in the band view) in one undo step.
    A linear-phase band the DFT size cannot render (isResolvedByTransformerSize) gets a
    warning frame round its linear-phase switch. */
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

    /** How many times the controls were bound to the bands they edit: once, and again at
        each change of those bands (the selection), never at a change of a value. */
    int getBindings() const noexcept { return bindings; }

private:
    /** Whether the event began on the frequency, gain or width control. */
    bool beganOnMonitorControl (const juce::MouseEvent& e) const;
    void setMonitoring (bool listening);

    /** Binds each control to its parameter of every band in targets. */
    void bindControls (const juce::Array<EQSceneBand*>& targets);

    /** The selected bands, or the panel's own when none is selected. */
    juce::Array<EQSceneBand*> selectedBandsOrOwn();

    std::unique_ptr<BevelOverlayComp> overlay;
    bool sizeTooSmall = false;
    juce::Array<EQSceneBand*> boundTargets; // the bands the controls edit, newest first
    int bindings = 0;
    // The band's drawn response, which tells whether the size renders it, is designed off
    // this thread while it lives.
    std::shared_ptr<DrawnResponseDesigner> designer = DrawnResponseDesigner::hold();
};
