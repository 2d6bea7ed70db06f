#pragma once

#include "ui/modulation/ModulationSourceGUI.h"

/** The common layout of the curve sources' rows in a source list: the source row
    (its icon button opens the source's editor, the row drags the source) with the
    icon and the mute button in front, the name label after them and the "delete"
    button at the right edge (the solo button is not shown); each source's own
    controls follow the name. */
class CurveSourceRowGUI : public ModulationSourceGUI
{
public:
    explicit CurveSourceRowGUI (ModulationSource* source);
    ~CurveSourceRowGUI() override;

    void resized() override { layoutRowControls(); }

protected:
    /** Icon and mute button at the left (h x h each), the name label after them (two
        value-control widths, fewer where the row is too narrow: it ends at the latest
        where the delete button starts), the delete button at the right edge; answers
        the name label's right edge. */
    int layoutRowControls();
};
