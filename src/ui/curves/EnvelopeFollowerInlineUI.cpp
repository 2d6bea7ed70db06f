/*
 * Adds three sliders to the shared source row, fitted between the name label and the delete
 * button. The follower is dereferenced while the sliders are being initialised, so it must not be
 * null.
 */
#include "ui/curves/EnvelopeFollowerInlineUI.h"

EnvelopeFollowerModulationSourceInlineUI::EnvelopeFollowerModulationSourceInlineUI (EnvelopeFollowerModulationSource* f)
    : CurveSourceRowGUI (f),
      gain (&f->getGainParameter(), {}, false),
      attack (&f->getAttackParameter(), {}, false),
      release (&f->getReleaseParameter(), {}, false),
      follower (f)
{
    addAndMakeVisible (attack);
    addAndMakeVisible (release);
    addAndMakeVisible (gain);
}

EnvelopeFollowerModulationSourceInlineUI::~EnvelopeFollowerModulationSourceInlineUI() = default;

void EnvelopeFollowerModulationSourceInlineUI::resized()
{
    const int w = getWidth(), h = getHeight();
    const int x = layoutRowControls();
    // Gain takes what rounding leaves: with w 300, h 20 and x 140, attack and release get 46
    // pixels each and gain the 48 up to the delete button at 280.
    const int third = (w - (x + h)) / 3;

    attack.setBounds (x, 0, third, h);
    release.setBounds (attack.getRight(), 0, third, h);
    gain.setBounds (release.getRight(), 0, juce::jmax (0, getDeleteButton().getX() - release.getRight()), h);
}
