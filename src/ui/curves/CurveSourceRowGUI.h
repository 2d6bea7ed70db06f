#pragma once

#include "params/ModulationSource.h"
#include "ui/items/AudioItemComp.h"

/** The common part of the curve sources' rows in a source list: the item row with
    the source's icon button in front, its mute button, its name label and its
    "delete" button at the right edge (the solo button is not shown). */
class CurveSourceRowGUI : public AudioItemComp
{
public:
    explicit CurveSourceRowGUI (ModulationSource* source);
    ~CurveSourceRowGUI() override;

    ModulationSource* getSource() const { return source.get(); }
    IconButton& getIconButton() { return iconButton; }

    void resized() override { layoutRowControls(); }

protected:
    /** Icon and mute button at the left (h x h each), the name label after them (two
        value-control widths), the delete button at the right edge; answers the name
        label's right edge. */
    int layoutRowControls();

private:
    juce::WeakReference<ModulationSource> source;
    IconButton iconButton;
};
