#pragma once

#include "core/FrameUpdater.h"
#include "eqeditor/GraphSubscriptions.h"

class EQBandGraphDotPane;

/** The draggable dot of one band on the graph. A gesture on a selected band acts on
    every selected one: the handle forwards its events to their handles. While alt or
    the middle button is held, the band is heard through the scene's monitor band (in
    the legacy mode the band itself turns band pass until the gesture ends). */
class EQBandGUIGraphic : public juce::Component,
                         public juce::ChangeListener,
                         public juce::SettableTooltipClient
{
public:
    EQBandGUIGraphic (EQSceneBand* band, EQBandGraphDotPane* dotPane, EQScenes* scenes);
    ~EQBandGUIGraphic() override;

    /** Follows the band (and what its look depends on) at the window's next frame, once
        for every change message until then. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void parentSizeChanged() override;
    bool hitTest (int x, int y) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    /** While the handle is pressed, alt let go (or pressed) ends (or starts) listening
        at once, without waiting for the pointer to move. */
    void modifierKeysChanged (const juce::ModifierKeys&) override;
    void paint (juce::Graphics&) override;

    EQSceneBand* getBand() const { return band.get(); }

    /** The handle's read-out: the band's type, frequency, gain and Q as they sound. */
    juce::String getTooltip() override;

    /** The band menu's items for the band's current state. */
    juce::PopupMenu createBandMenu();

    /** Applies a chosen item of the band menu to every selected band (0 does nothing). */
    void applyBandMenuResult (int result);

    /** What the wheel over a band's handle changes: the width where it sets the band's
        Q (a peak, a shelf), the gain where that sets it (a band pass, a notch, the cuts of
        12 dB per octave), and nothing for a band without a Q (a gain, the cuts of 6 and
        18 dB per octave). */
    static Parameter* wheelParameterOf (EQSceneBand& band);

    /** The centre of the handle in its parent for the band's frequency and gain. */
    juce::Point<int> getTargetCentre();

    /** Ends a legacy listening gesture: the band type, the scene gain and the width
        return to their values at mouse down. Nothing when none is under way. */
    void restoreLegacyMonitor();

    /** Ends a listening gesture when the handle stops being on screen in the middle of
        it (its pane hidden or taken away) as well. */
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

private:
    /** Starts a legacy listening gesture: the scene keeps writing the values at mouse
        down into saved states until it ends. */
    void beginLegacyMonitor();

    bool isBandSelected();
    ListReadInterface::Selection* getBandSelection();

    /** What the paint shows of the band besides its size: a change message that leaves
        it (another band's change, most of them) repaints nothing. */
    juce::String getLook();
    void place();

    /** Shows the band as it is now: size, place, visibility, look and read-out. */
    void follow();
    void updateMonitor (bool listen, bool following);

    /** The handles of the layer, other than this one, whose bands are selected. */
    juce::Array<EQBandGUIGraphic*> getSelectedHandles (bool includeThis);

    juce::WeakReference<EQScenes> scenes;
    juce::Component::SafePointer<EQBandGraphDotPane> dotPane;
    int typeAtDown = 0;
    double sceneGainAtDown = 0.0;
    double widthAtDown = 0.0;
    double widthValueAtDown = 0.0;
    double gainAtDown = 0.0, frequencyAtDown = 0.0; // what a drag moves from
    bool legacyMonitoring = false;
    juce::Array<juce::WeakReference<EQSceneBand>> coSelected;
    bool wasSelected = false;
    juce::String paintedLook;
    juce::WeakReference<EQSceneBand> band;
    juce::WeakReference<EQScene> scene;
    GraphSubscriptions subscriptions { *this };
    FrameUpdater changes { *this, [this] { follow(); } };

    JUCE_DECLARE_NON_COPYABLE (EQBandGUIGraphic)
};
