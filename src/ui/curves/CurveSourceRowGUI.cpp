#include "ui/curves/CurveSourceRowGUI.h"

#include "ui/look/ShottyLook.h"

CurveSourceRowGUI::CurveSourceRowGUI (ModulationSource* s)
    : AudioItemComp (s), source (s), iconButton (s != nullptr ? s->getIconName() : juce::String())
{
    getSoloButton().setVisible (false);
    addAndMakeVisible (iconButton);
}

CurveSourceRowGUI::~CurveSourceRowGUI() = default;

int CurveSourceRowGUI::layoutRowControls()
{
    const int w = getWidth(), h = getHeight();
    AudioItemComp::resized();

    iconButton.setBounds (0, 0, h, h);
    getMuteButton().setBounds (iconButton.getRight(), 0, h, h);
    getNameLabel().setBounds (getMuteButton().getRight(), 0, 2 * ShottyLook::getInstance()->controlWidth, h);
    getDeleteButton().setBounds (w - h, 0, h, h);
    return getNameLabel().getRight();
}
