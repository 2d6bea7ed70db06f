/*
 * Builds the LFO's editor panel and its source list row, both taking their shape component from
 * createShapeEditor. In the panel, mouse events on the shape are also relayed to the LFO so that
 * it can act as a context editor source. The row instead makes its shape component ignore the
 * mouse. Both constructors dereference the LFO, so it must not be null.
 */
#include "ui/curves/LFOGUI.h"

#include "ui/curves/AutomationLoopGUI.h"
#include "ui/look/ShottyLook.h"

// Prefers the editor that the map itself offers and takes ownership of the raw pointer; if the map
// offers none, its breakpoint curve is edited directly.
std::unique_ptr<juce::Component> createShapeEditor (VeloMap& map)
{
    if (auto* editor = map.createContextEditor())
        return std::unique_ptr<juce::Component> (editor);

    return std::make_unique<AutomationLoopGUI> (&map.getCurve());
}

//==============================================================================
void LFOGUI::SourceRelay::mouseDown (const juce::MouseEvent& e)
{
    // The qualified call runs the ContextEditorSource handler itself, even if the LFO overrides
    // it. The LFO is held weakly, so events that arrive after its end are dropped.
    if (auto* l = lfo.get())
        l->ContextEditorSource::mouseDown (e);
}

void LFOGUI::SourceRelay::mouseUp (const juce::MouseEvent& e)
{
    if (auto* l = lfo.get())
        l->ContextEditorSource::mouseUp (e);
}

void LFOGUI::SourceRelay::mouseDrag (const juce::MouseEvent& e)
{
    if (auto* l = lfo.get())
        l->ContextEditorSource::mouseDrag (e);
}

LFOGUI::LFOGUI (LFO* l)
    : lfo (l),
      shapeEditor (createShapeEditor (l->getShape())),
      freqSlider (&l->getFreqParameter(), {}, true),
      tempoSlider (&l->getTempoParameter(), {}, false),
      phaseStrip (&l->getLoop())
{
    freqSlider.setComponentID ("LFORate");
    tempoSlider.setComponentID ("LFOTempo");
    phaseStrip.setComponentID ("LFOPhaseStrip");
    addAndMakeVisible (tempoSlider);
    addAndMakeVisible (*shapeEditor);

    // The relay gets its LFO before it is attached, as it ignores events without one.
    relay.lfo = l;
    // With true the relay also hears events on components nested inside the shape editor, not just
    // on its own surface.
    shapeEditor->addMouseListener (&relay, true);

    addAndMakeVisible (freqSlider);
    addAndMakeVisible (phaseStrip);
}

LFOGUI::~LFOGUI()
{
    // The shape editor keeps a plain pointer to the relay, so it is detached while both still
    // exist.
    shapeEditor->removeMouseListener (&relay);
}

int LFOGUI::getMinimumHeight() const
{
    return ShottyLook::getInstance()->rowHeight + minimumShapeHeight + phaseStripHeight;
}

void LFOGUI::resized()
{
    const int w = getWidth(), h = getHeight();
    const int r = ShottyLook::getInstance()->rowHeight;

    tempoSlider.setBounds (0, 0, w / 2, r);
    // The rate slider takes the odd pixel: a width of 201 splits into 100 and 101.
    freqSlider.setBounds (tempoSlider.getRight(), 0, w - tempoSlider.getRight(), r);
    const int top = freqSlider.getHeight();
    // The shape gets what the slider row and the phase strip leave, down to nothing in a short
    // panel; the strip then follows directly below it.
    shapeEditor->setBounds (0, top, w, juce::jmax (0, h - phaseStripHeight - top));
    phaseStrip.setBounds (0, top + shapeEditor->getHeight(), w, phaseStripHeight);
}

//==============================================================================
LFOInlineGUI::LFOInlineGUI (LFO* l)
    : CurveSourceRowGUI (l),
      tempoSlider (&l->getTempoParameter(), {}, false),
      freqSlider (&l->getFreqParameter(), {}, true),
      phaseSlider (&l->getPhaseParameter(), "phase", false),
      shapePreview (createShapeEditor (l->getShape()))
{
    freqSlider.setComponentID ("LFORate");
    tempoSlider.setComponentID ("LFOTempo");
    phaseSlider.setComponentID ("LFOPhase");
    addAndMakeVisible (tempoSlider);
    addAndMakeVisible (freqSlider);
    // Neither the shape component nor its children take clicks, so these fall through to the row
    // beneath.
    shapePreview->setInterceptsMouseClicks (false, false);
    addAndMakeVisible (*shapePreview);
    addAndMakeVisible (phaseSlider);
}

LFOInlineGUI::~LFOInlineGUI() = default;

void LFOInlineGUI::resized()
{
    const int w = getWidth(), h = getHeight();
    const int x = layoutRowControls();
    // Splits the space between name and delete button in three, with the phase slider taking the
    // pixels lost to rounding: 140 free pixels give 46, 46 and 48.
    const int third = (w - (x + h)) / 3;

    tempoSlider.setBounds (x, 0, third, h);
    freqSlider.setBounds (tempoSlider.getRight(), 0, third, h);
    phaseSlider.setBounds (freqSlider.getRight(), 0, juce::jmax (0, getDeleteButton().getX() - freqSlider.getRight()), h);
}
