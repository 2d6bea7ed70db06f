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
    ModulationSourceGUI::resized();

    getIconButton().setBounds (0, 0, h, h);
    getMuteButton().setBounds (getIconButton().getRight(), 0, h, h);
    getNameLabel().setBounds (getMuteButton().getRight(), 0, 2 * ShottyLook::getInstance()->controlWidth, h);
    getDeleteButton().setBounds (w - h, 0, h, h);
    return getNameLabel().getRight();
}
