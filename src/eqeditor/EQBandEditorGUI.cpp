/*
 * Shows one band's settings in a single row and applies edits to the whole selection. A change
 * message leads to changeListenerCallback, which works out the bands to edit, has bindControls
 * point the sliders at them if that list differs from the last one, and then refreshes the warning
 * on the linear-phase switch. Deleting and muting go through buttonClicked instead, which collects
 * the selected bands itself. A middle press on the frequency, gain or width control unmutes the
 * scene's monitor band until the release. The band can be gone while the panel still exists, so
 * the handlers fetch it again and check it for null.
 */
#include "eqeditor/EQBandEditorGUI.h"

#include "core/VexoHistory.h"
#include "eqeditor/GraphSubscriptions.h"
#include "ui/look/ShottyLook.h"

namespace
{
/** The selection's bands, newest first. */
juce::Array<EQSceneBand*> selectedBands (ListReadInterface::Selection& selection)
{
    juce::Array<EQSceneBand*> bands;

    // An item that is not an EQ band fails the cast and is left out, so the result can be shorter
    // than the selection, or empty.
    for (int i = selection.getNumSelected(); --i >= 0;)
        if (auto* b = dynamic_cast<EQSceneBand*> (selection.getSelectedItem (i)))
            bands.add (b);

    return bands;
}
} // namespace

EQBandEditorGUI::EQBandEditorGUI (EQSceneBand* b) : EQBandItemComp (b, true, true)
{
    overlay = std::make_unique<BevelOverlayComp>();

    // The panel listens to these three and, through the true, to the components inside them: a
    // press usually lands on a child of the slider. beganOnMonitorControl tests the same three,
    // and the destructor takes the listener off them again, so the three lists must agree.
    for (auto* slider : { frequencySlider.get(), gainSlider.get(), widthSlider.get() })
    {
        addAndMakeVisible (slider);
        slider->addMouseListener (this, true);
    }

    for (auto* slider : { typeSlider.get(), linearPhaseSlider.get(), channelSlider.get() })
        addAndMakeVisible (slider);

    // A child added later lies in front of the earlier ones. The overlay therefore covers the
    // controls added so far, while the dynamics controls added below stay in front of it.
    addAndMakeVisible (*overlay);
    addAndMakeVisible (*dynamicsBypassSlider);
    setWantsKeyboardFocus (false);

    for (auto* slider : { thresholdSlider.get(), ratioSlider.get(), attackSlider.get(), releaseSlider.get(), rangeSlider.get() })
        addAndMakeVisible (slider);

    addAndMakeVisible (*keySourceChooser);

    const int u = ShottyLook::getInstance()->rowHeight;
    setSize (4 * u, 5 * u);
    // Called by hand once the sliders are children, because bindControls finds them by walking the
    // child components. boundTargets is still empty here, so this first call binds them.
    changeListenerCallback (b);
    setBandComponentIDs();
}

EQBandEditorGUI::~EQBandEditorGUI()
{
    // The sliders belong to the base class and outlive this body, so the listener is taken off
    // while both sides still exist.
    for (auto* slider : { frequencySlider.get(), gainSlider.get(), widthSlider.get() })
        slider->removeMouseListener (this);
}

void EQBandEditorGUI::resized()
{
    const int w = getWidth(), h = getHeight();
    // The row is two square buttons, the name, twelve cells and two more squares. With w = 1000
    // and h = 20, c is 960 / 16 = 60, the name gets 1000 - 80 - 720 = 200, the cells run from 240
    // to 960, and the last two squares end at 1000.
    const int c = (w - 2 * h) / 16;

    getMuteButton().setBounds (0, 0, h, h);
    getSoloButton().setBounds (h, 0, h, h);
    getNameLabel().setBounds (2 * h, 0, w - 4 * h - 12 * c, h);

    const int x0 = 2 * h + getNameLabel().getWidth();
    ToolbarSlider* cells[] = { frequencySlider.get(), gainSlider.get(), widthSlider.get(), typeSlider.get(),
                               channelSlider.get(), thresholdSlider.get(), ratioSlider.get(), attackSlider.get(),
                               releaseSlider.get(), nullptr, dynamicsBypassSlider.get(), rangeSlider.get() };

    // The null entry, tenth in the row, keeps the place of the key source chooser.
    for (int i = 0; i < 12; ++i)
    {
        juce::Component* cell = cells[i];

        if (cell == nullptr)
            cell = keySourceChooser.get();

        cell->setBounds (x0 + i * c, 0, c, h);
    }

    linearPhaseSlider->setBounds (x0 + 12 * c, 0, h, h);
    getDeleteButton().setBounds (x0 + 12 * c + h, 0, h, h);
    overlay->setBounds (getLocalBounds());
}

void EQBandEditorGUI::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* b = band.get();

    if (b == nullptr)
        return;

    updateChooser();

    auto targets = selectedBands (getSelection());

    // With no band selected the panel's own band is edited.
    if (targets.isEmpty())
        targets.add (b);

    // The controls follow their parameters' values themselves: they are bound again only
    // when the bands they edit change (the selection), not at each change of a value (a
    // host automating the band changes it every few milliseconds).
    if (targets != boundTargets)
    {
        bindControls (targets);
        boundTargets = targets;
        ++bindings;
    }

    // A linear-phase band narrower than its kernel can hold sounds as its curve is drawn
    // (the applied response), not as the band's values ask: the switch says so, from the
    // newest drawn design (one that answers otherwise announces a change of the band).
    sizeTooSmall = b->isLinearPhase() && ! b->isResolvedByTransformerSize();
    linearPhaseSlider->setTooltip (sizeTooSmall ? sizeTooSmallText() : b->linearPhase.getHelpText());

    if (! bandChangeLeavesOverlay (source, sizeTooSmall ? "small" : ""))
        repaint();
}

void EQBandEditorGUI::bindControls (const juce::Array<EQSceneBand*>& targets)
{
    auto* b = band.get();

    if (b == nullptr)
        return;

    auto& own = b->getParameterList();

    for (int k = getNumChildComponents(); --k >= 0;)
    {
        auto* slider = dynamic_cast<ParameterSlider*> (getChildComponent (k));

        if (slider == nullptr)
            continue;

        // Controls are matched across bands by position: a slider whose parameter is at index 3 of
        // this band's list is bound to index 3 of each target's list. This relies on the bands
        // listing their parameters in the same order. The index has to be read before the slider
        // is cleared.
        const int index = own.indexOf (slider->getMainParameter());
        slider->clearParameters();

        if (index < 0)
            continue;

        for (auto* target : targets)
            if (auto* p = target->getParameterList().getParameter (index))
                slider->addParameter (p);
    }
}

juce::String EQBandEditorGUI::sizeTooSmallText()
{
    return "DFT size too small for this band: in linear phase it sounds as its drawn curve, "
           "not its full response. Choose a larger DFT size.";
}

juce::Array<EQSceneBand*> EQBandEditorGUI::selectedBandsOrOwn()
{
    auto bands = selectedBands (getSelection());

    if (bands.isEmpty())
        if (auto* b = band.get())
            bands.add (b);

    // Oldest first, as the selection holds them.
    juce::Array<EQSceneBand*> ordered;

    // With A, B, C selected in that order, selectedBands gives C, B, A, and this turns it back
    // into A, B, C.
    for (int i = bands.size(); --i >= 0;)
        ordered.add (bands.getUnchecked (i));

    return ordered;
}

void EQBandEditorGUI::buttonClicked (juce::Button* button)
{
    if (button == &getDeleteButton())
    {
        deleteBands (selectedBandsOrOwn(), "delete bands", *this);
        return;
    }

    if (button != &getMuteButton())
        return;

    auto* b = band.get();

    if (b == nullptr)
        return;

    // The button's release opened "toggle mute" and flipped this band; the other
    // selected bands join that step with the same flag.
    auto* history = HistorySource::findHistory (&getMuteButton());
    // Read after the flip, so this is the new state. The others are set to it, not toggled: a band
    // that was already muted stays muted when the panel's band becomes muted.
    const bool muted = b->isMuted();
    auto others = selectedBands (getSelection());
    others.removeAllInstancesOf (b);

    for (auto* other : others)
    {
        const graph::ModelChange change (other, this);

        if (history != nullptr)
            history->perform (new UndoAbleMutoSoloChange (other, muted));
        else
            other->setMuted (muted);
    }
}

bool EQBandEditorGUI::beganOnMonitorControl (const juce::MouseEvent& e) const
{
    // The press may have landed on the slider itself or on a component inside it, so both are
    // tested.
    for (auto* slider : { frequencySlider.get(), gainSlider.get(), widthSlider.get() })
        if (e.originalComponent == slider || slider->isParentOf (e.originalComponent))
            return true;

    return false;
}

void EQBandEditorGUI::setMonitoring (bool listening)
{
    auto* b = band.get();
    auto* s = scene.get();

    if (b == nullptr || s == nullptr)
        return;

    const graph::ModelChange change (b, this);

    if (listening)
        s->unmuteMonitorBand();
    else
        s->muteMonitorBand();
}

void EQBandEditorGUI::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isMiddleButtonDown() && beganOnMonitorControl (e))
        setMonitoring (true);
}

void EQBandEditorGUI::mouseUp (const juce::MouseEvent& e)
{
    // On a release JUCE still reports the button that was let go, and the original component is
    // the one that was pressed. The same test therefore matches the press even when the pointer
    // has left the control.
    if (e.mods.isMiddleButtonDown() && beganOnMonitorControl (e))
        setMonitoring (false);
}

void EQBandEditorGUI::paintOverChildren (juce::Graphics& g)
{
    paintBandOverlay (g, 10.0f);

    // Drawn after the children and the band overlay, so neither hides the frame.
    if (sizeTooSmall && band.get() != nullptr)
    {
        g.setColour (juce::Colours::orange);
        g.drawRect (linearPhaseSlider->getBounds(), 3);
    }
}
