#pragma once

#include "eq/EQSceneBand.h"

#include <juce_gui_basics/juce_gui_basics.h>

class EQScenes;

/** The label of a dynamic band's key source ("DynamicKeySource"): another instance,
    "external" (the side-chain input) or "-" (its own signal). Instances keyed by this
    one are disabled in the menu, as choosing them would close a loop of key signals. */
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
