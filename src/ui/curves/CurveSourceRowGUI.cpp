/*
 * Places the controls that the curve source rows share and returns the x where a subclass may put
 * its own. Subclasses call layoutRowControls from their resized and continue from the returned
 * edge.
 */
#include "ui/curves/CurveSourceRowGUI.h"

#include "ui/look/ShottyLook.h"

CurveSourceRowGUI::CurveSourceRowGUI (ModulationSource* s)
    : ModulationSourceGUI (s)
{
    getSoloButton().setVisible (false);
}

CurveSourceRowGUI::~CurveSourceRowGUI() = default;

int CurveSourceRowGUI::layoutRowControls()
{
    const int w = getWidth(), h = getHeight();
    // The base layout runs first because the bounds set below are meant to replace it.
    ModulationSourceGUI::resized();

    getIconButton().setBounds (0, 0, h, h);
    getMuteButton().setBounds (getIconButton().getRight(), 0, h, h);
    getDeleteButton().setBounds (w - h, 0, h, h);

    // In a narrow row the name gives way before the delete button would cover it.
    const int nameX = getMuteButton().getRight();
    const int nameWidth = juce::jmin (2 * ShottyLook::getInstance()->controlWidth, getDeleteButton().getX() - nameX);
    getNameLabel().setBounds (nameX, 0, juce::jmax (0, nameWidth), h);
    return getNameLabel().getRight();
}
