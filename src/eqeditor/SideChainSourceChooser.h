#pragma once

#include "eq/EQSceneBand.h"

#include <juce_gui_basics/juce_gui_basics.h>

class EQScenes;

/** The label of a dynamic band's key source ("DynamicKeySource"): the instance whose
    signal drives the band's level detector, "external" for the plug-in's side-chain
    input, or "-" for the band's own signal. A click opens the menu of choices:
    the other instances (while the band's instance has a master; instances keyed by
    it are disabled, as choosing them would close a loop of key signals), "external"
    (while a side-chain input is active) and "none". */
class SideChainSourceChooser : public juce::Label,
                               public juce::ChangeListener
{
public:
    explicit SideChainSourceChooser (EQSceneBand* band);
    ~SideChainSourceChooser() override;

    enum MenuIds
    {
        noneId = 1000,
        externalId = 1001
    };

    void updateText();

    /** The menu of choices; instance items have the id index + 1 in the registry. */
    void buildMenu (juce::PopupMenu& menu);

    /** Applies a result of the last menu built, under the lock of the band's instance. */
    void applyMenuResult (int result);

    /** How the menu is shown: asynchronously at the label by default. */
    std::function<void (juce::PopupMenu&, std::function<void (int)>)> presentMenu;

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { updateText(); }

private:
    juce::WeakReference<EQSceneBand> band;
    juce::Array<juce::WeakReference<EQScenes>> menuInstances; // by menu id - 1
};
