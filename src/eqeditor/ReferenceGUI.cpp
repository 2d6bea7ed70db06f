/*
 * Builds the row for one referenced EQ instance and binds its controls to the parameters of that
 * instance's scene. The row listens to the mouse of several children, so their presses reach
 * mouseDown, which links sliders or updates the selections, and their releases reach mouseUp,
 * which toggles saturation or opens menus. With Alt held, getScope widens an action from the row's
 * own instance to others of the same owner. Changes made from here to saturation run under the
 * lock of the instance they touch, one instance at a time. The instance, its owner and the
 * reference can each be null, so they are read and tested anew where they are used.
 */
#include "eqeditor/ReferenceGUI.h"

#include "core/VexoHistory.h"
#include "eq/EQScene.h"
#include "eqeditor/GraphSubscriptions.h"
#include "eqeditor/ReferenceMenuPanels.h"
#include "params/ParameterUndo.h"
#include "ui/lists/ListComp.h"
#include "ui/look/ShottyLook.h"

namespace
{
/** An undo step on another object of an instance, done and undone under the lock of
    that instance. */
class InstanceLockedAction : public juce::UndoableAction
{
public:
    // Takes ownership of the wrapped action, which must be made with new. The instance is only
    // held weakly, as a step can stay in the history longer than the instance lives.
    InstanceLockedAction (EQScenes* i, juce::UndoableAction* a) : instance (i), action (a) {}

    bool perform() override { return run ([this] { return action->perform(); }); }
    bool undo() override { return run ([this] { return action->undo(); }); }
    int getSizeInUnits() override { return action->getSizeInUnits(); }

private:
    // Runs one direction of the action with the lock held until its result is returned. Once the
    // instance is gone the action is not touched, since what it points to belonged to that
    // instance, and false reports that nothing was done.
    template <typename Step>
    bool run (Step step)
    {
        auto* i = instance.get();

        if (i == nullptr)
            return false;

        const EQScenes::LockedChange change (*i);
        return step();
    }

    juce::WeakReference<EQScenes> instance;
    std::unique_ptr<juce::UndoableAction> action;
};

// Ctrl counts as a popup click here on each platform, while JUCE's own isPopupMenu adds Ctrl to
// the right button only on macOS.
constexpr int popupMask = juce::ModifierKeys::rightButtonModifier | juce::ModifierKeys::ctrlModifier;

bool isPopupClick (const juce::MouseEvent& e)
{
    // A nonzero result means at least one of the two flags is set, so Ctrl with the left or middle
    // button is a popup click too.
    return (e.mods.getRawFlags() & popupMask) != 0;
}
} // namespace

//==============================================================================
ReferenceRowSlider::ReferenceRowSlider (Parameter* parameter, const juce::String& captionText)
    : ToolbarSlider (parameter, captionText, false)
{
}

void ReferenceRowSlider::mouseUp (const juce::MouseEvent& e)
{
    // Keeps the release that opens a menu from also acting on the slider's value. The row still
    // gets it, because JUCE calls a component's mouse listeners after the component's own handler,
    // and ReferenceGUI::mouseUp opens the menu.
    if (isPopupClick (e))
        return;

    ToolbarSlider::mouseUp (e);
}

//==============================================================================
ReferenceGUI::ReferenceGUI (EQScenesInstanceReference* r)
    : AudioItemComp (r),
      instance (r != nullptr ? r->findReferencedScenes() : nullptr),
      owner (r != nullptr ? r->getOwner() : nullptr),
      reference (r)
{
    // Without an instance the row is still built in full: the controls below get a null parameter
    // or fall back to the reference, so later code can use the child pointers without testing
    // them.
    auto* i = instance.get();
    auto* scene = i != nullptr ? &i->getScene() : nullptr;

    // The refresh rate belongs to the owner, the instance whose list shows this row, not to the
    // instance the row refers to. A change of it arrives in changeListenerCallback, which restarts
    // the meter with the new period.
    if (auto* settings = graph::analyserSettingsOf (owner.get()))
    {
        refreshRate = &settings->refreshRate;
        settings->refreshRate.addChangeListener (this);
    }

    setWantsKeyboardFocus (true);

    // The item row's own name, mute, solo and delete controls give way to the instance's.
    for (auto* c : { static_cast<juce::Component*> (nameLabel.get()), static_cast<juce::Component*> (deleteButton.get()),
                     static_cast<juce::Component*> (&getMuteButton()), static_cast<juce::Component*> (&getSoloButton()) })
        c->setVisible (false);

    saturationSwitch = std::make_unique<ToolbarSlider> (scene != nullptr ? &scene->getSaturationSwitch() : nullptr, juce::String(), false);
    curveSwitch = std::make_unique<ReferenceRowSlider> (scene != nullptr ? &scene->getCurveBypassSwitch() : nullptr, juce::String());
    inputSaturationMix = std::make_unique<ReferenceRowSlider> (scene != nullptr ? &scene->getInputSaturation().getMix() : nullptr, juce::String());
    outputSaturationMix = std::make_unique<ReferenceRowSlider> (scene != nullptr ? &scene->getOutputSaturation().getMix() : nullptr, juce::String());

    for (auto* c : { static_cast<juce::Component*> (saturationSwitch.get()), static_cast<juce::Component*> (curveSwitch.get()),
                     static_cast<juce::Component*> (inputSaturationMix.get()), static_cast<juce::Component*> (outputSaturationMix.get()) })
    {
        addAndMakeVisible (c);
        // Listening to the sliders brings their presses to mouseDown, where Alt links them, and
        // their releases to mouseUp, where the menus open. The destructor has to undo each of
        // these registrations.
        c->addMouseListener (this, true);
    }

    // Edits the colour of the instance when there is one, so that a change is not confined to this
    // reference; only a row without an instance colours the reference itself.
    colourButton = std::make_unique<ColorPickerButton> (i != nullptr ? static_cast<ColorableObject*> (i) : static_cast<ColorableObject*> (r));

    if (i != nullptr)
        colourButton->addColorListener (i);

    colourButton->setComponentID ("ColorPicker");
    addAndMakeVisible (*colourButton);

    // The instance's own mute and solo among the instances of the process; the mute
    // button shows "mute" (lit while muted), as the power switch beside it is the
    // scene's power.
    instanceMuteButton = std::make_unique<MuteButton> (i != nullptr ? &i->getInstanceMuteSolo() : nullptr);
    instanceMuteButton->setComponentID ("EQInstanceMute");
    instanceMuteButton->updateIcon (1);
    instanceSoloButton = std::make_unique<SoloButton> (i != nullptr ? &i->getInstanceMuteSolo() : nullptr);
    instanceSoloButton->setComponentID ("EQInstanceSolo");
    addAndMakeVisible (*instanceMuteButton);
    addAndMakeVisible (*instanceSoloButton);

    meter = std::make_unique<MeterGUI> (i != nullptr ? &i->getMeter() : nullptr);
    addAndMakeVisible (*meter);

    instanceNameLabel = std::make_unique<NamableObjectLabel> (i != nullptr ? static_cast<NamableObject*> (i) : static_cast<NamableObject*> (r));
    instanceNameLabel->setJustificationType (juce::Justification::centred);
    instanceNameLabel->setComponentID ("InstanceName");
    addAndMakeVisible (*instanceNameLabel);

    lockSwitch = std::make_unique<ToolbarSlider> (i != nullptr ? &i->getLockParameterOfInstance() : nullptr, juce::String(), false);
    // The instance's output gain is no band's gain: its caption (and so its undo steps) say which.
    gainSlider = std::make_unique<ToolbarSlider> (scene != nullptr ? &scene->getGainParameter() : nullptr, "output gain", false);
    // "scale" is the gain of every band at the top of the graph: the caption says so.
    scaleSlider = std::make_unique<ToolbarSlider> (scene != nullptr ? &scene->getScaleParameter() : nullptr, "gain scale", false);
    powerSwitch = std::make_unique<ToolbarSlider> (scene != nullptr ? &scene->getPowerParameter() : nullptr, "power", false);
    powerSwitch->setComponentID ("EQPower");

    // Each control's own help entry: the scene's gain is not a band's gain.
    for (auto [control, id] : { std::pair<juce::Component*, const char*> { gainSlider.get(), "EQMasterGain" },
                                { scaleSlider.get(), "EQScale" }, { lockSwitch.get(), "EQLock" },
                                { saturationSwitch.get(), "EQSaturation" }, { curveSwitch.get(), "EQCurveSwitch" },
                                { inputSaturationMix.get(), "EQInputSaturation" }, { outputSaturationMix.get(), "EQOutputSaturation" } })
        control->setComponentID (id);

    graphButton = std::make_unique<GraphButton> (r);
    graphButton->setComponentID ("AnalyzerGraphSettings");
    curveButton = std::make_unique<CurveButton> (r);
    curveButton->setComponentID ("EQCurveSettins");
    parentChooser = std::make_unique<ParentChooser> (i);
    parentChooser->setComponentID ("InstanceParent");
    monitorBalance = std::make_unique<ReferenceRowSlider> (scene != nullptr ? &scene->getListenSwitches().msRatio : nullptr, juce::String());
    monitorBalance->setComponentID ("MonitorVolume");

    for (auto* c : { static_cast<juce::Component*> (lockSwitch.get()), static_cast<juce::Component*> (gainSlider.get()),
                     static_cast<juce::Component*> (scaleSlider.get()), static_cast<juce::Component*> (powerSwitch.get()),
                     static_cast<juce::Component*> (graphButton.get()), static_cast<juce::Component*> (curveButton.get()),
                     static_cast<juce::Component*> (monitorBalance.get()) })
        addAndMakeVisible (c);

    // The instance's master, next to its name: only an instance with a master offers
    // other instances as key sources to its dynamic bands (its help entry says so).
    addAndMakeVisible (*parentChooser);

    // These children cover parts of the row, so a press on them would not reach the row's
    // mouseDown by itself. Through the listener, a press on the name or the colour also selects
    // the row, while one on the power switch goes to linkSlider.
    for (auto* c : { static_cast<juce::Component*> (colourButton.get()), static_cast<juce::Component*> (instanceNameLabel.get()),
                     static_cast<juce::Component*> (powerSwitch.get()), static_cast<juce::Component*> (monitorBalance.get()) })
        c->addMouseListener (this, true);

    instanceSoloButton->addMouseListener (this, false);

    setComponentID ("ReferenceGUI");
    // The height is cut to whole pixels: a rowHeight of 22 gives 35.2, so 35. Setting the size
    // calls resized, which dereferences the children, so this must stay after the last of them is
    // made.
    setSize (0, (int) (1.6 * ShottyLook::getInstance()->rowHeight));
    meter->startRefresh (graph::refreshPeriod (owner.get()));
}

ReferenceGUI::~ReferenceGUI()
{
    // The rate parameter lives in the owner's analyser settings and may have gone before this row,
    // hence the test.
    if (auto* rate = refreshRate.get())
        rate->removeChangeListener (this);

    // The listeners leave while the children still exist; after the resets below these pointers
    // are null.
    for (auto* c : { static_cast<juce::Component*> (saturationSwitch.get()), static_cast<juce::Component*> (curveSwitch.get()),
                     static_cast<juce::Component*> (inputSaturationMix.get()), static_cast<juce::Component*> (outputSaturationMix.get()),
                     static_cast<juce::Component*> (colourButton.get()), static_cast<juce::Component*> (instanceNameLabel.get()),
                     static_cast<juce::Component*> (powerSwitch.get()), static_cast<juce::Component*> (monitorBalance.get()),
                     static_cast<juce::Component*> (instanceSoloButton.get()) })
        c->removeMouseListener (this);

    if (auto* i = instance.get())
        colourButton->removeColorListener (i);

    // Children go in the reverse order of their making.
    instanceNameLabel.reset();
    lockSwitch.reset();
    parentChooser.reset();
    instanceSoloButton.reset();
    instanceMuteButton.reset();
    meter.reset();
    powerSwitch.reset();
    colourButton.reset();
    curveButton.reset();
    graphButton.reset();
    scaleSlider.reset();
    gainSlider.reset();
    monitorBalance.reset();
    curveSwitch.reset();
    saturationSwitch.reset();
    outputSaturationMix.reset();
    inputSaturationMix.reset();
}

void ReferenceGUI::registerAsReferenceRow()
{
    // Gives the reference class a function that makes its row, so that the model code can create
    // one without knowing this class. The maker keeps no pointer to the component it returns.
    EQScenesInstanceReference::setRowMaker ([] (EQScenesInstanceReference& r) -> juce::Component* { return new ReferenceGUI (&r); });
}

//==============================================================================
juce::Array<Parameter*> ReferenceGUI::linkableParameters (EQScene& scene)
{
    // The position in this array is what ties a parameter to its counterpart in another scene:
    // linkSlider finds the index in one scene and reads the same index in the others. The power
    // parameter is at 4 in each scene, for example. The order must not depend on the scene, and a
    // slider that mouseDown passes to linkSlider needs its parameter here to be linked.
    return { &scene.getInputSaturation().getMix(), &scene.getOutputSaturation().getMix(), &scene.getSaturationSwitch(),
             &scene.getCurveBypassSwitch(), &scene.getPowerParameter() };
}

Saturation& ReferenceGUI::saturationOf (EQScene& scene, bool input)
{
    return input ? scene.getInputSaturation() : scene.getOutputSaturation();
}

// Returns the instances an action applies to. Without Alt, or without an owner, that is the row's
// own instance, or nothing if it cannot be found. With Alt it is the owner's selected references
// when at least two are selected, else all of them. For references A, B and C with A and C
// selected the result is C, A; with only B selected it is C, B, A. The row's own instance is not
// added specially, so it is missing when two other rows are selected.
juce::Array<EQScenes*> ReferenceGUI::getScope (bool alt)
{
    juce::Array<EQScenes*> scope;
    auto* r = reference.get();
    auto* o = owner.get();

    if (r == nullptr)
        return scope;

    if (! alt || o == nullptr)
    {
        if (auto* i = r->findReferencedScenes())
            scope.add (i);

        return scope;
    }

    auto& children = o->getChildren();
    auto& selection = children.getSelection();
    const bool selectedOnly = selection.getNumSelected() >= 2;
    const auto references = children.getTypedMembers();

    for (int k = references.size(); --k >= 0;)
    {
        auto* candidate = references.getUnchecked (k);

        if (selectedOnly && ! selection.isSelected (candidate))
            continue;

        // Two references can lead to the same instance. Adding it once keeps toggleSaturation from
        // recording the same change twice for it.
        if (auto* i = candidate->findReferencedScenes())
            scope.addIfNotAlreadyThere (i);
    }

    return scope;
}

void ReferenceGUI::linkSlider (ParameterSlider& slider, bool alt)
{
    auto* p = slider.getMainParameter();
    auto* i = instance.get();

    if (p == nullptr)
        return;

    // The index is -1 without an instance or for a parameter that linkableParameters does not
    // list; such a slider keeps just its own parameter.
    const int k = i != nullptr ? linkableParameters (i->getScene()).indexOf (p) : -1;
    // Each press builds the links anew. Without this, the parameters linked by an earlier Alt
    // press would still move with a later plain drag.
    slider.clearParameters();
    slider.addParameter (p);

    if (! alt || k < 0)
        return;

    // Uses the index found in this row's scene to pick the matching parameter in the other scenes,
    // so an Alt drag on an input mix moves only input mixes.
    for (auto* other : getScope (true))
        slider.addParameter (linkableParameters (other->getScene())[k]);

    // The press already took the start values of its own parameter; the gesture's undo
    // step needs those of every linked one.
    slider.storeOldValues();
}

void ReferenceGUI::toggleSaturation (bool input, const juce::Array<EQScenes*>& scope)
{
    auto* i = instance.get();

    if (i == nullptr)
        return;

    // The state is read once, from this row's instance, and the targets are all set to its
    // opposite instead of each being flipped. If this unit is muted and another is not, both end
    // up unmuted. Reading it inside the loop would go wrong, as the first step may already have
    // changed this unit.
    const bool wasMuted = saturationOf (i->getScene(), input).isMuted();
    HistorySource::beginTransaction ("change saturation", this);

    for (auto* target : scope)
    {
        auto& unit = saturationOf (target->getScene(), input);
        // Mute and the enablement of the mix change as a pair with opposite values: a unit that
        // becomes muted gets its mix disabled, and one that becomes unmuted gets it enabled. Each
        // step has its own lock wrapper, so three targets put six steps into the one transaction.
        HistorySource::perform (new InstanceLockedAction (target, new UndoAbleMutoSoloChange (&unit, ! wasMuted)), this);
        HistorySource::perform (new InstanceLockedAction (target, new UndoableEnablement (&unit.getMix(), wasMuted)), this);
    }
}

void ReferenceGUI::buildSaturationTypeMenu (juce::PopupMenu& menu, bool input)
{
    // Option ids start above saturationTypeBase, and applySaturationType must be given the same
    // base to find the option again. Without an instance the menu stays empty.
    if (auto* i = instance.get())
        saturationOf (i->getScene(), input).getTypeParameter().addOptionsToMenu (menu, saturationTypeBase);
}

void ReferenceGUI::applySaturationType (int result, bool input, const juce::Array<EQScenes*>& scope)
{
    auto* i = instance.get();

    // Accepts only the ids of the options: with 4 of them, saturationTypeBase + 1 to
    // saturationTypeBase + 4. The number of options is read from this row's own unit and holds for
    // the whole scope.
    if (i == nullptr || result <= saturationTypeBase
        || result > saturationTypeBase + saturationOf (i->getScene(), input).getTypeParameter().getNumOptions())
        return;

    // Opened once before the loop, so that the changes of all targets form a single undo step.
    auto* history = HistorySource::beginTransaction ("change saturation", this);

    for (auto* target : scope)
    {
        // The lock lasts for one pass of the loop, so the locks of two targets are never held
        // together here.
        const graph::ModelChange change (target, this);
        saturationOf (target->getScene(), input).getTypeParameter().selectOption (result, saturationTypeBase, history);
    }
}

void ReferenceGUI::buildAudibleCurvesMenu (juce::PopupMenu& menu)
{
    const int h = ShottyLook::getInstance()->rowHeight;

    // The panel's switches are built on the scene's own proc switches, so they need no menu result
    // to take effect. Without an instance only the "ok" item is left.
    if (auto* i = instance.get())
        MenuPanel::addTo (menu, 4, "audible curves", ReferenceMenuPanels::makeChannelSwitches (i->getScene().getProcSwitches()), 5 * h, h);

    menu.addSeparator();
    menu.addItem (ReferenceOptionButton::okId, "ok");
}

void ReferenceGUI::buildListenMenu (juce::PopupMenu& menu)
{
    const int h = ShottyLook::getInstance()->rowHeight;

    if (auto* i = instance.get())
        MenuPanel::addTo (menu, 1, "listen to channel", ReferenceMenuPanels::makeChannelSwitches (i->getScene().getListenSwitches()), 5 * h, h);
}

//==============================================================================
bool ReferenceGUI::isInsideList() const
{
    // The row can also be shown outside a list. There is then no list selection to take part in,
    // and mouseDown and mouseUp skip their selection part.
    return findParentComponentOfClass<ListComp>() != nullptr;
}

// Carries a click on a reference over to the owner's analyser and edit selections. Each of the two
// follows only while the reference's mode for it is 1, so a click can change both, one or neither.
// With removeFirst the analyser selection also treats the reference as newly added; the edit
// selection does so in either case.
void ReferenceGUI::followSelection (EQScenesInstanceReference& r, juce::ModifierKeys mods, bool removeFirst)
{
    auto* o = r.getOwner();

    if (o == nullptr)
        return;

    auto follow = [&r, mods] (EQScenesChildren::ReferenceSelection& set, bool removing)
    {
        // A reference that is already selected would keep its place in the set. Taking it out
        // first puts it at the end, and a modifier that toggles finds it unselected and so adds it
        // instead of removing it.
        if (removing && set.isSelected (&r))
            set.deselect (&r);

        set.addToSelectionBasedOnModifiers (&r, mods);
    };

    if (r.getAnalyserMode() == 1)
        follow (o->getChildren().getAnalyserSelectionSet(), removeFirst);

    // The edited instance is the last of the edit selection: a click makes it the newest.
    if (r.getCurveMode() == 1)
        follow (o->getChildren().getCurveSelection(), true);
}

void ReferenceGUI::selectWithModifiers (ListItem* selected, juce::ModifierKeys mods)
{
    AudioItemCompLight::selectWithModifiers (selected, mods);

    // The list's own selection has been updated by now and the other two sets follow. An item of
    // another type leaves them as they are.
    if (auto* r = dynamic_cast<EQScenesInstanceReference*> (selected))
        followSelection (*r, mods, false);
}

void ReferenceGUI::mouseDown (const juce::MouseEvent& e)
{
    auto* r = reference.get();

    if (r == nullptr)
        return;

    for (auto* linkable : { static_cast<ParameterSlider*> (inputSaturationMix.get()), static_cast<ParameterSlider*> (outputSaturationMix.get()),
                            static_cast<ParameterSlider*> (saturationSwitch.get()), static_cast<ParameterSlider*> (curveSwitch.get()),
                            static_cast<ParameterSlider*> (powerSwitch.get()) })
    {
        // A press on a linkable slider ends here and selects nothing. The slider has already
        // handled the press itself, which is why linkSlider must store the old values again. Alt
        // is read at this moment, so pressing or releasing it during the drag does not change the
        // links.
        if (e.originalComponent == linkable)
        {
            linkSlider (*linkable, e.mods.isAltDown());
            return;
        }
    }

    if (! isInsideList())
        return;

    followSelection (*r, e.mods, true);
    AudioItemCompLight::mouseDown (e);
}

void ReferenceGUI::mouseUp (const juce::MouseEvent& e)
{
    if (reference.get() == nullptr)
        return;

    const bool alt = e.mods.isAltDown();
    auto* origin = e.originalComponent;
    juce::Component::SafePointer<ReferenceGUI> self (this);

    // Releases on the two mix sliders are dealt with completely in this block, and its return
    // keeps them from the list, even when they neither toggle nor open a menu.
    if (origin == inputSaturationMix.get() || origin == outputSaturationMix.get())
    {
        const bool input = origin == inputSaturationMix.get();

        // JUCE still reports the released button in a mouseUp, so the middle button can be tested
        // here. A plain middle click toggles this instance alone, while Alt with the middle
        // button, or Shift and Alt with the left, toggles the whole scope. The popup test comes
        // first, so Ctrl with the middle button opens the menu.
        if (! isPopupClick (e) && (e.mods.isMiddleButtonDown() || (e.mods.isShiftDown() && alt)))
        {
            toggleSaturation (input, getScope (alt));
        }
        else if (isPopupClick (e))
        {
            // The scope is settled at the click, when Alt is known, but used only when the menu
            // answers. Instances may go away in between, so they are kept as weak references.
            juce::Array<juce::WeakReference<EQScenes>> scope;

            for (auto* target : getScope (alt))
                scope.add (target);

            juce::PopupMenu menu;
            buildSaturationTypeMenu (menu, input);
            ReferenceMenuPanels::present (menu, *origin, [self, input, scope] (int result)
            {
                juce::Array<EQScenes*> live;

                // Drops the instances that have gone since the click; the type is applied to the
                // rest.
                for (auto& target : scope)
                    if (auto* t = target.get())
                        live.add (t);

                if (self != nullptr)
                    self->applySaturationType (result, input, live);
            });
        }

        return;
    }

    if (origin == curveSwitch.get() && isPopupClick (e))
    {
        juce::PopupMenu menu;
        buildAudibleCurvesMenu (menu);
        // The switches in the menu act on the scene directly, so there is no result left to apply.
        ReferenceMenuPanels::present (menu, *curveSwitch, [] (int) {});
    }
    else if (origin == monitorBalance.get() && e.mods.isRightButtonDown())
    {
        juce::PopupMenu menu;
        buildListenMenu (menu);
        ReferenceMenuPanels::present (menu, *monitorBalance, [] (int) {});
    }
    else if (isInsideList())
    {
        AudioItemCompLight::mouseUp (e);
    }
}

//==============================================================================
void ReferenceGUI::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Runs for each change message, whatever its source, because a change of the refresh rate
    // arrives through this same callback. A rate of 30 gives a period of 33 ms.
    meter->startRefresh (graph::refreshPeriod (owner.get()));

    auto* r = reference.get();
    auto* o = owner.get();

    // When the list's selection becomes empty, the analyser and edit selections would still hold
    // this reference. The row takes out its own reference and leaves those of others alone.
    if (r != nullptr && o != nullptr && source == &getSelection() && getSelection().getNumSelected() == 0)
    {
        auto leave = [r] (EQScenesChildren::ReferenceSelection& set)
        {
            // An empty set has nothing to deselect and so would not announce anything; the message
            // is sent by hand so that its listeners still update. A set that holds only other
            // references is left as it is.
            if (set.getNumSelected() == 0)
                set.sendChangeMessage();
            else if (set.isSelected (r))
                set.deselect (r);
        };

        if (r->getAnalyserMode() == 1)
            leave (o->getChildren().getAnalyserSelectionSet());

        if (r->getCurveMode() == 1)
            leave (o->getChildren().getCurveSelection());
    }

    AudioItemComp::changeListenerCallback (source);
}

void ReferenceGUI::paint (juce::Graphics& g)
{
    g.fillAll (ShottyLook::getInstance()->backgroundColour);
    AudioItemComp::paint (g);
}

void ReferenceGUI::paintOverChildren (juce::Graphics& g)
{
    auto* r = reference.get();

    if (r == nullptr)
        return;

    AudioItemComp::paintOverChildren (g);
    // Drawn over the children, as they fill the row from edge to edge. The 5 pixel line is centred
    // on the row's border, so its outer half is clipped and about 2.5 pixels show.
    g.setColour (r->getColour().withAlpha (0.2f));
    g.drawRoundedRectangle (0.0f, 0.0f, (float) getWidth(), (float) getHeight(), 10.0f, 5.0f);
}

void ReferenceGUI::resized()
{
    AudioItemComp::resized();

    // The base class has just laid out its own controls. Those this row hides get empty bounds,
    // and the code below then hands out the full width itself.
    for (auto* c : { static_cast<juce::Component*> (nameLabel.get()), static_cast<juce::Component*> (deleteButton.get()),
                     static_cast<juce::Component*> (&getMuteButton()), static_cast<juce::Component*> (&getSoloButton()) })
        c->setBounds ({});

    const int h = getHeight(), w = getWidth();
    int x = 0;

    // Lays the controls from left to right at full height. Each call moves x on by the width it
    // used, so the order of the calls is the order on screen.
    auto place = [&x, h] (juce::Component& c, int width)
    {
        c.setBounds (x, 0, width, h);
        x += width;
    };

    place (*colourButton, h);
    place (*instanceNameLabel, 3 * h);
    place (*parentChooser, 2 * h);
    place (*powerSwitch, h);
    place (*instanceMuteButton, h);
    place (*instanceSoloButton, h);
    place (*graphButton, h);
    place (*curveButton, h);
    place (*monitorBalance, h);
    place (*gainSlider, h);
    place (*scaleSlider, h);
    place (*curveSwitch, h);
    place (*inputSaturationMix, h);
    place (*outputSaturationMix, h);
    // The meter takes what the fixed widths leave: 17 h before it and one h for the lock switch.
    // With h = 32 and w = 1000 it is 1000 - 576 = 424 wide, from 544 to 968, and the lock switch
    // ends at 1000. In a row narrower than 18 h the meter shrinks to 0 and the lock switch runs
    // past the right edge. A control added to this row must be counted in the 18.
    place (*meter, juce::jmax (0, w - 18 * h));
    place (*lockSwitch, h);
}
