#pragma once

#include "params/ModulationSource.h"
#include "ui/items/AudioItemComp.h"

/** The row of a modulation source: icon (opens its context editor) and name. Dragging
    the row drags the source onto a parameter's slider to connect it; "remove" trashes
    it with its connections as one step. The sources' inline editors build on it. */
class ModulationSourceGUI : public AudioItemComp
{
public:
    explicit ModulationSourceGUI (ModulationSource* source);
    ~ModulationSourceGUI() override;

    ModulationSource* getSource() const { return source.get(); }
    IconButton& getIconButton() { return *iconButton; }

    enum MenuIds
    {
        removeSourceId = 1
    };

    void addMenuItems (juce::PopupMenu& menu, int baseId) override;
    void menuItemChosen (int id) override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    std::unique_ptr<IconButton> iconButton;
    juce::WeakReference<ModulationSource> source;
};
