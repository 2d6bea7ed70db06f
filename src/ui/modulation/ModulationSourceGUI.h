#pragma once

#include "params/ModulationSource.h"
#include "ui/items/AudioItemComp.h"

/** The row of a modulation source in its list: the source's icon (opens its context
    editor) and its name. Dragging the row by any distance (not from a parameter
    control in it) drags the source; dropping it on a parameter's toolbar slider
    connects it there. A popup click offers "remove", enabled for removable sources,
    which trashes the source with its connections as one step. Hovering highlights the
    source's connections. The inline editors of the sources build on this row. */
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
