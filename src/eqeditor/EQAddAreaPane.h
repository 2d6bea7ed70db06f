#pragma once

#include "eq/EQScene.h"
#include "eq/EQScenes.h"

/** Seven invisible areas over the whole graph, under the band handles: a left
    double-click adds a band at the click, of the type of the area clicked (shelves in
    the upper corners, cut filters in the lower ones, a band pass along the top, a
    notch along the bottom, the default type in the middle). An area darkens slightly
    while the mouse is over it. */
class EQAddAreaPane : public juce::Component
{
public:
    EQAddAreaPane (EQScene* scene, EQScenes* scenes);
    ~EQAddAreaPane() override;

    void resized() override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    /** The band type for a click; -1 (the default type) in the middle. */
    int getBandTypeAt (const juce::MouseEvent&);

    /** Adds a band of the type at (x, y) of the pane as one "add band" step and selects
        it by the modifiers; answers it, or null. */
    EQSceneBand* addBandAt (int type, juce::Point<int> position, juce::ModifierKeys mods);

    /** The gain a band of the type added at a point of the graph gets: the point's own
        for a type whose gain is a level (or nothing at all); for a type whose gain sets
        the Q, that of the Q a user picks such a band for: a band pass of Q 1 and cuts
        of Q 0.71 (no resonance) whatever the height, and a notch of the point's Q as far
        as a notch of it takes its own frequency alone (Q 1 to 30), so that a notch
        added along the bottom sits on the 0 dB line above the click, not up among the
        boosts. */
    static double gainForNewBand (int type, double gainAtPoint);

    /** The frequency a band of the type added at a point of the graph gets: the point's
        own, except that a cut starts where it is heard: a high pass at 30 Hz at the
        least, a low pass at 16 kHz at the most (the graph's corners run from 10 Hz and
        up to 22 kHz). */
    static double frequencyForNewBand (int type, double hzAtPoint);

    /** One area; its tooltip tells what a double-click there adds, so hovering the
        empty graph explains how bands are made. */
    class AreaComp : public juce::Component,
                     public juce::SettableTooltipClient
    {
    public:
        AreaComp() { setRepaintsOnMouseActivity (true); }
        void paint (juce::Graphics&) override;
        void mouseEnter (const juce::MouseEvent&) override { hovered = true; }
        void mouseExit (const juce::MouseEvent&) override { hovered = false; }

    private:
        // Kept from the pointer's enter and exit: a paint that asked the framework
        // whether the pointer is over the area would ask the X server where the pointer
        // is, a round trip for every rectangle of the graph redrawn while it is there.
        bool hovered = false;
    };

    AreaComp middle, rightLower, leftLower, leftUpper, rightUpper, top, bottom;

private:
    juce::Array<AreaComp*> areas { &middle, &top, &bottom, &rightUpper, &rightLower, &leftLower, &leftUpper };
    juce::WeakReference<EQScene> scene;
    juce::WeakReference<EQScenes> scenes;
};
