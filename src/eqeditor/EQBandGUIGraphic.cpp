/*
 * Draws one band as a handle on the response graph and turns pointer gestures into edits of it.
 * Change messages go no further than a trigger; follow sets size, place, opacity and visibility,
 * and repaints when the string from getLook differs. mouseDown saves the band's values, mouseDrag
 * works from them, and mouseUp either records the move for undo or treats the gesture as a click.
 * The handle that was pressed passes presses, drags and releases on to the other selected handles.
 * In legacy monitor mode listening alters the band and the scene gain, which restoreLegacyMonitor
 * must put back however the gesture ends.
 */
#include "eqeditor/EQBandGUIGraphic.h"

#include "core/ModelReadForViews.h"
#include "core/RepaintBeforeWork.h"
#include "core/VexoHistory.h"
#include "eqeditor/BandGainSlider.h"
#include "eqeditor/EQBandGraphDotPane.h"
#include "eqeditor/EQPopup.h"
#include "eqeditor/SceneBulkSteps.h"
#include "ui/analysers/GritComp.h"
#include "ui/look/SVGIcon.h"
#include "ui/look/ShottyLook.h"

namespace
{
// An id is a base plus an offset, and applyBandMenuResult reads the ranges back: 101 to 150 is a
// type, 151 to 200 a kind, 201 to 999 a channel, 1000 to 1999 a copy and 2000 upwards a move. For
// example, 1003 copies to the instance at position 3. No id is 0, since JUCE returns that for a
// dismissed menu.
enum MenuIds
{
    removeId = 1,
    duplicateId = 2,
    mirrorId = 3,
    enabledId = 4,
    typeBase = 100,
    kindBase = 150,
    channelBase = 200,
    copyToBase = 1000,
    moveToBase = 2000
};

bool isListen (const juce::ModifierKeys& mods) { return mods.isAltDown() || mods.isMiddleButtonDown(); }

// An entry that fails the cast stays in the result as null, so positions match the registry's and
// can serve as menu id offsets. Callers must check each entry for null.
juce::Array<EQScenes*> registeredInstances()
{
    juce::Array<EQScenes*> result;
    auto* registry = EQInstanceList::getInstance();

    for (int k = 0; k < registry->size(); ++k)
        result.add (dynamic_cast<EQScenes*> (registry->getItem (k)));

    return result;
}
} // namespace

EQBandGUIGraphic::EQBandGUIGraphic (EQSceneBand* b, EQBandGraphDotPane* pane, EQScenes* s)
    : scenes (s), dotPane (pane), band (b)
{
    // The handle is drawn from a cached image, so a change in its appearance shows only after a
    // repaint, which follow asks for.
    setBufferedToImage (true);

    if (b != nullptr)
    {
        scene = graph::sceneOf (*b);
        subscriptions.addBand (*b);

        if (auto* sc = scene.get())
        {
            subscriptions.addSceneSwitches (*sc);
            // The check holds a weak reference, so the subscription keeps nothing alive and can
            // tell when the owner has been deleted.
            juce::WeakReference<EQScenes> owner (&sc->getOwner());
            subscriptions.add (static_cast<juce::ChangeBroadcaster&> (sc->getOwner()), [owner] { return owner.get() != nullptr; });

            // Another band's solo changes whether this one is heard, which the handle
            // shows: the band list announces it.
            juce::WeakReference<EQScene> weakScene (sc);
            subscriptions.add (static_cast<juce::ChangeBroadcaster&> (sc->getBandList()),
                               [weakScene] { return weakScene.get() != nullptr; });
        }
    }

    if (auto* sc = scenes.get())
    {
        juce::WeakReference<EQScenes> weak (sc);
        auto alive = [weak] { return weak.get() != nullptr; };
        // follow depends on these too: the selection decides the opacity and the selected look,
        // and the dot scale decides the size.
        subscriptions.add (sc->getChildren().getBandView().getSelection(), alive);
        subscriptions.add (sc->getDotScale(), alive);
        subscriptions.addEditSelection (*sc);
    }

    setComponentID ("EQGraphHandle");
    getProperties().set (GritComp::ownHelpProperty, true); // its own help, not the grid's info bar
    setVisible (true);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    // Sets size and look at once instead of waiting for a first change. There is no parent yet, so
    // place leaves the position alone; parentSizeChanged calls follow again later.
    follow();
}

EQBandGUIGraphic::~EQBandGUIGraphic()
{
    // The handle can be deleted in the middle of a gesture, when no mouseUp or mouseExit will come
    // to put the band back and clear its highlight.
    restoreLegacyMonitor();

    if (auto* b = band.get())
        b->setHighlighted (false);
}

//==============================================================================
ListReadInterface::Selection* EQBandGUIGraphic::getBandSelection()
{
    if (auto* s = scenes.get())
        return &s->getChildren().getBandView().getSelection();

    return nullptr;
}

bool EQBandGUIGraphic::isBandSelected()
{
    auto* selection = getBandSelection();
    return selection != nullptr && band != nullptr && selection->isSelected (band.get());
}

// The search goes through the pane's handles, so a selected band without a handle there is not
// found, and without a pane the result is empty. includeThis does not force this handle in: its
// band must be selected as well.
juce::Array<EQBandGUIGraphic*> EQBandGUIGraphic::getSelectedHandles (bool includeThis)
{
    juce::Array<EQBandGUIGraphic*> result;
    auto* selection = getBandSelection();

    if (auto* pane = dotPane.getComponent(); pane != nullptr && selection != nullptr)
        for (int i = pane->getHandles().size(); --i >= 0;)
            if (auto* h = pane->getHandles().getUnchecked (i); (includeThis || h != this) && h->band != nullptr
                                                                 && selection->isSelected (h->band.get()))
                result.add (h);

    return result;
}

juce::Point<int> EQBandGUIGraphic::getTargetCentre()
{
    auto* b = band.get();
    auto* parent = getParentComponent();

    if (b == nullptr || parent == nullptr)
        return {};

    // The frequency value is used as a fraction of the width, and gain runs from the middle of the
    // height to its edges. With a maximum of 20 dB, a gain of 10 dB gives t = 0.25, so in a parent
    // 200 high y is 0.25 * 200 = 50. A maximum of 0 puts the handle in the middle and avoids the
    // division.
    const double maxGain = b->getMaxGainDb();
    const double t = maxGain == 0.0 ? 0.0 : 0.5 * b->getGainDb() / maxGain;
    return { (int) (parent->getWidth() * b->frequency.getValue()), (int) ((0.5 - t) * parent->getHeight()) };
}

void EQBandGUIGraphic::place()
{
    if (getParentComponent() != nullptr)
        setCentrePosition (getTargetCentre());
}

void EQBandGUIGraphic::changeListenerCallback (juce::ChangeBroadcaster*)
{
    changes.trigger();
}

void EQBandGUIGraphic::follow()
{
    auto* b = band.get();
    auto* s = scenes.get();

    if (b == nullptr)
        return;

    // A band that has left its list (undone, deleted: often reset as it goes) is hidden,
    // not followed, until the layer drops its handle.
    const int ownSize = (int) ((s != nullptr ? s->getDotScale().getValue() : 1.0) * 30.0);
    // Without a pane the handle keeps its own size, 30 pixels times the dot scale (1.5 gives 45),
    // at full opacity.
    const auto crowd = dotPane != nullptr ? dotPane->getHandleLook (ownSize) : EQBandGraphDotPane::HandleLook { ownSize, 1.0f };
    const int size = crowd.size;
    const bool shown = b->isShownInView() && ! b->isDetectorBand() && b->isListed();

    // A crowded handle is faint, but for the one pointed at and the selected ones.
    setAlpha (b->isHighlighted() || isBandSelected() ? 1.0f : crowd.opacity);

    // Placed while hidden where it can be: a move of a showing component asks the window
    // whether it is minimised, a round trip to the X server.
    if (! isVisible())
    {
        setSize (size, size);
        place();
        setVisible (shown);
    }
    else
    {
        // Here the visibility comes first, so a handle that is about to disappear is already
        // hidden when it moves.
        setVisible (shown);
        setSize (size, size);
        place();
    }

    // A new size repaints by itself.
    if (auto look = getLook(); look != paintedLook)
    {
        paintedLook = std::move (look);
        repaint();
    }

    // The read-out in the status line follows the band while the pointer is on the
    // handle: a drag, the wheel, the panel or the host moving it.
    if (isMouseOverOrDragging())
        HelpRenderer::notifyHelpTextChanged (this);
}

// Sums up in one string what paint draws from: a letter or dash per state, then the type and the
// colour. A highlighted, audible, selected band begins with "h-a-s". Anything new that paint
// depends on must be added here, or the handle keeps showing its old image. Position and opacity
// are not part of it, as they need no new drawing.
juce::String EQBandGUIGraphic::getLook()
{
    auto* b = band.get();

    if (b == nullptr)
        return {};

    return juce::String (b->isHighlighted() ? "h" : "-") + (b->isLinearPhase() ? "l" : "-") + (b->isAudible() ? "a" : "-")
           + (b->isDynamic() ? "d" : "-") + (isBandSelected() ? "s" : "-") + b->type.getText()
           + graph::bandColour (scenes.get(), graph::targetOf (*b) - 1, graph::instanceOf (*b)).toString();
}

void EQBandGUIGraphic::parentSizeChanged()
{
    // The position is a fraction of the parent's size, so a resized graph moves the handle
    // although the band has not changed.
    follow();
}

bool EQBandGUIGraphic::hitTest (int x, int y)
{
    // Asked as the pointer's events come in, before the handler: as much part of the edit.
    const ModelEditForViews edit;
    auto* b = band.get();
    const auto area = getLocalBounds().toFloat().expanded (1.0f);
    const juce::Point<float> p ((float) x, (float) y);

    // A linear-phase band is drawn as a square and takes the pointer in its corners too. Others
    // take it inside the ellipse only.
    if (b == nullptr || b->isLinearPhase())
        return area.contains (p);

    juce::Path ellipse;
    ellipse.addEllipse (getLocalBounds().toFloat());
    // The second argument is how finely JUCE flattens the curve for the test, not a margin around
    // it.
    return ellipse.contains (p, 1.0f);
}

juce::String EQBandGUIGraphic::getTooltip()
{
    auto* b = band.get();
    return b != nullptr ? BandGainSlider::describe (*b) : juce::String();
}

//==============================================================================
void EQBandGUIGraphic::mouseEnter (const juce::MouseEvent&)
{
    const ModelEditForViews edit;
    auto* b = band.get();

    if (b == nullptr)
        return;

    b->setHighlighted (true);

    if (auto* s = scenes.get(); s != nullptr && s->getShowPopUps().isOn())
        EQPopup::showForBand (b, this);
}

void EQBandGUIGraphic::mouseExit (const juce::MouseEvent&)
{
    const ModelEditForViews edit;

    if (auto* b = band.get())
        b->setHighlighted (false);

    EQPopup::closeSoon (1000);
}

void EQBandGUIGraphic::updateMonitor (bool listen, bool following)
{
    auto* sc = scene.get();
    auto* b = band.get();

    if (sc == nullptr)
        return;

    const graph::ModelChange change (&sc->getOwner(), this);

    if (listen)
        sc->unmuteMonitorBand();
    else
        sc->muteMonitorBand();

    // With following on, listening also switches the listen mode to the band's target channel.
    // Stopping does not undo that here; mouseUp sets the mode back to -1.
    if (listen && following && b != nullptr)
        sc->getListenSwitches().setListenMode (graph::targetOf (*b));
}

void EQBandGUIGraphic::modifierKeysChanged (const juce::ModifierKeys& mods)
{
    const ModelEditForViews edit;
    auto* s = scenes.get();

    // Lets alt start or stop listening in the middle of a gesture without the pointer moving. In
    // legacy mode listening starts from mouseDown and mouseDrag instead.
    if (band.get() == nullptr || ! isMouseButtonDown() || (s != nullptr && s->getMonitorLegacyMode().isOn()))
        return;

    updateMonitor (isListen (mods), s != nullptr && s->getMonitorFollowChannel().isOn());
}

void EQBandGUIGraphic::mouseDown (const juce::MouseEvent& e)
{
    const ModelEditForViews edit;
    auto* b = band.get();
    auto* s = scenes.get();
    auto* sc = scene.get();

    if (b == nullptr)
        return;

    // These calls come before anything is changed. The drag sets its values without a history, and
    // recordChange in mouseUp then enters the whole move in the history.
    b->width.beginChange();
    b->gain.beginChange();
    b->frequency.beginChange();

    // The values at the press serve two purposes: mouseDrag adds the pointer's distance to gain
    // and frequency, and legacy monitoring puts type, width and scene gain back. They must be read
    // before listening starts below, as that can change the type. The width is kept in two forms,
    // normalised for restoring it and plain for holdForListening.
    gainAtDown = b->gain.getValue();
    frequencyAtDown = b->frequency.getValue();
    typeAtDown = juce::roundToInt (b->type.getValue());
    widthAtDown = b->width.getNormalisedValue();
    widthValueAtDown = b->width.getValue();
    sceneGainAtDown = sc != nullptr ? sc->getGainParameter().getValue() : 0.0;

    const bool legacy = s != nullptr && s->getMonitorLegacyMode().isOn();

    if (! legacy)
    {
        // A press alone never follows the band's channel; a drag or a modifier change during the
        // press does, if that switch is on.
        updateMonitor (isListen (e.mods), false);
    }
    else if (isListen (e.mods))
    {
        // The scene is handed the values from the press before the type changes. The type is set
        // without a history because it lasts only as long as the gesture.
        beginLegacyMonitor();
        b->setType (3, nullptr);
    }

    coSelected.clear();

    if (! (e.mods.isLeftButtonDown() || e.mods.isRightButtonDown() || e.mods.isMiddleButtonDown()))
        return;

    // A press on a selected handle leaves the selection as it is, so a group can be dragged by any
    // of its handles. An unselected one joins or replaces the selection as the modifiers say.
    if (isBandSelected())
    {
        wasSelected = ! e.mods.isPopupMenu();
    }
    else
    {
        if (auto* selection = getBandSelection())
            selection->addToSelectionBasedOnModifiers (b, e.mods);

        wasSelected = false;
    }

    // An event passed on keeps its original component, so in the receiving handles this test is
    // false and they do not pass it on again. coSelected keeps the bands, not the handles, and the
    // drag looks up the handle of each one anew.
    if (e.originalComponent == this && isBandSelected())
        for (auto* h : getSelectedHandles (false))
        {
            h->mouseDown (e.getEventRelativeTo (h));
            coSelected.add (h->band);
        }
}

void EQBandGUIGraphic::mouseDrag (const juce::MouseEvent& e)
{
    const ModelEditForViews edit;
    auto* b = band.get();
    auto* parent = getParentComponent();
    const auto offset = e.getOffsetFromDragStart();

    if (b == nullptr || parent == nullptr || ! e.mods.isAnyMouseButtonDown() || offset.isOrigin())
        return;

    // Each axis moves from the band's value at mouse down by the pointer's distance, so
    // an axis the pointer has not moved along keeps its value exactly (a whole-pixel
    // centre read back would nudge it: a low pass's Q along a horizontal drag).
    const double x = parent->getWidth() < 2 ? 0.0
                                            : juce::jlimit (0.0, 1.0, frequencyAtDown + offset.x / (double) (parent->getWidth() - 1));
    // Screen y grows downwards, hence the minus, and the full height stands for 2 units of gain
    // value. From a gain of 0 in a parent 200 high, 50 pixels up gives 0 - 2 * -50 / 200 = 0.5.
    // Unlike the frequency, the result is not limited here.
    const double gainFraction = parent->getHeight() < 1 ? gainAtDown : gainAtDown - 2.0 * offset.y / (double) parent->getHeight();

    auto* s = scenes.get();
    auto* sc = scene.get();
    const bool listen = isListen (e.mods);

    if (s != nullptr && s->getMonitorLegacyMode().isOn())
    {
        if (listen && sc != nullptr)
        {
            // The band alone, lifted by 6 dB over the scene gain it had.
            const double lifted = b->getGainDb() + sceneGainAtDown + 6.0;
            beginLegacyMonitor();

            // The sum starts from the scene gain at the press, not the present one, so repeated
            // drag events do not pile up the lift. A band at 4 dB in a scene that was at -2 dB
            // gives 4 - 2 + 6 = 8 dB. The comparison avoids setting the same value again at each
            // event.
            if (sc->getGainParameter().getValue() != lifted)
                sc->getGainParameter().setValue (nullptr, {}, true, lifted);
        }
    }
    else
    {
        updateMonitor (listen, s != nullptr && s->getMonitorFollowChannel().isOn());
    }

    b->sendChangeMessage();

    {
        graph::ModelChange change (b, this);

        // An axis whose value has not moved is not set at all, so a purely horizontal drag makes
        // no gain change.
        if (b->gain.getValue() != gainFraction)
            b->setGain (gainFraction);

        if (b->frequency.getValue() != x)
            b->frequency.setValue (nullptr, {}, true, x);
    }

    // Each of the others adds the same distance to its own values from the press, so the group
    // keeps its shape except where a frequency stops at 0 or 1. A band whose handle has gone in
    // the meantime is skipped.
    if (e.originalComponent == this && isBandSelected())
        if (auto* pane = dotPane.getComponent())
            for (auto& other : coSelected)
                if (auto* h = pane->findHandle (other.get()))
                    h->mouseDrag (e.getEventRelativeTo (h));
}

void EQBandGUIGraphic::beginLegacyMonitor()
{
    // mouseDrag calls this for each event while listening; the flag lets only the first call of a
    // gesture hand the values to the scene.
    if (legacyMonitoring)
        return;

    legacyMonitoring = true;

    if (auto* b = band.get())
        if (auto* sc = scene.get())
            sc->holdForListening (*b, typeAtDown, widthValueAtDown, sceneGainAtDown);
}

void EQBandGUIGraphic::restoreLegacyMonitor()
{
    if (! legacyMonitoring)
        return;

    // Cleared before the work, so a call that arrives during it, or a later one from another way
    // of ending the gesture, returns at once.
    legacyMonitoring = false;
    auto* b = band.get();
    auto* sc = scene.get();

    // Comes before the check of the band, so the scene is released even when the band has been
    // deleted.
    if (sc != nullptr)
        sc->releaseListening();

    if (b == nullptr)
        return;

    graph::ModelChange change (b, this);
    // Type, width and scene gain go back to their values at the press, without a history and so
    // without an undo step. Gain and frequency are left where the drag put them.
    b->setType (typeAtDown, nullptr);
    b->width.setNormalisedValue (nullptr, true, widthAtDown);

    if (sc != nullptr)
        sc->getGainParameter().setValue (nullptr, {}, true, sceneGainAtDown);
}

void EQBandGUIGraphic::mouseUp (const juce::MouseEvent& e)
{
    const ModelEditForViews edit;
    auto* b = band.get();
    auto* s = scenes.get();

    if (b == nullptr)
        return;

    if (s != nullptr && s->getMonitorLegacyMode().isOn())
    {
        restoreLegacyMonitor();
    }
    else if (auto* sc = scene.get())
    {
        // Runs at each release outside legacy mode, whether or not the gesture listened, so the
        // monitor band cannot stay on after it.
        const graph::ModelChange change (&sc->getOwner(), this);
        sc->getListenSwitches().setListenMode (-1);
        sc->muteMonitorBand();
    }

    restoreLegacyMonitor(); // a legacy gesture begun before the mode was switched off

    // A release at the point of the press counts as a click: a popup click opens the menu, a
    // middle click toggles mute, or solo with alt. Nothing is recorded as a drag then.
    if (e.getOffsetFromDragStart().isOrigin())
    {
        if (e.mods.isPopupMenu())
        {
            // The menu answers later, when the handle may have been deleted. The pointer is
            // checked when the answer comes and again in the deferred call.
            juce::Component::SafePointer<EQBandGUIGraphic> safe (this);
            createBandMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                                            [safe] (int result)
                                            {
                                                if (safe == nullptr || result == 0)
                                                    return;

                                                // A duplicate of many bands keeps the thread busy: the
                                                // graph shows again what the menu covered first.
                                                RepaintBeforeWork::run (*safe, [safe, result]
                                                {
                                                    if (safe != nullptr)
                                                        safe->applyBandMenuResult (result);
                                                });
                                            });
        }
        else if (e.mods.isMiddleButtonDown())
        {
            if (e.mods.isAltDown())
                b->setSoloed (! b->isSoloed());
            else
                b->setMuted (! b->isMuted());

            if (auto* sc = scene.get())
                sc->sendChangeMessage();
        }

        return;
    }

    const bool started = e.originalComponent == this;
    // The handle that was pressed opens the "drag band" step and the others join it through
    // findHistory, so one undo takes back the whole group's move. The step must therefore be open
    // before the release is passed on below.
    auto* history = started ? HistorySource::beginTransaction ("drag band", this) : HistorySource::findHistory (this);
    b->gain.recordChange (history, {});
    b->frequency.recordChange (history, {});

    if (started && isBandSelected())
        for (auto* h : getSelectedHandles (false))
            h->mouseUp (e.getEventRelativeTo (h));
}

Parameter* EQBandGUIGraphic::wheelParameterOf (EQSceneBand& b)
{
    // Peak and shelf types are adjusted through their width. For types whose gain acts as the Q,
    // the gain parameter is returned instead. Any other type gives null, and mouseWheelMove then
    // changes nothing for that band.
    const int t = b.getTypeNow();

    if (t == BandTypeParameter::peak || t == BandTypeParameter::lowShelf || t == BandTypeParameter::highShelf)
        return &b.width;

    return EQSceneBand::gainRoleOf (t) == BiquadPeakEQCoeffs::GainRole::q ? &b.gain : nullptr;
}

void EQBandGUIGraphic::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const ModelEditForViews edit;
    auto* b = band.get();
    auto* s = scenes.get();

    if (b == nullptr)
        return;

    // The wheel sets the Q the band has: a greyed width that changes nothing heard is
    // left alone.
    if (auto* p = wheelParameterOf (*b))
    {
        const bool invert = s != nullptr && s->getInvertQWheel().isOn();
        // Alt and the invert switch cancel each other out: either one alone reverses the wheel,
        // both together or neither leave it as it is. Without them, turning up adds 2 steps. Of
        // the wheel's movement only the sign counts, not the amount.
        const double k = e.mods.isAltDown() != invert ? -2.0 : 2.0;
        const double direction = wheel.deltaY > 0.0f ? 1.0 : -1.0;
        const double step = p->getStepSize (e.mods, true);

        auto* history = HistorySource::findHistory (this);

        // Wheel steps that follow one another share one undo step: a new one is opened only when
        // the latest is not already "changeQ". Selected handles that receive the same event join
        // it in this way as well.
        if (history != nullptr && history->getUndoDescription() != "changeQ")
            history->beginNewTransaction ("changeQ");

        graph::ModelChange change (b, this);
        p->setValue (history, {}, true, (float) (p->getValue() + k * direction * step));
    }

    // Each handle picks the parameter by its own band's type, so one turn can change the width of
    // one band and the gain of another.
    if (e.originalComponent == this && isBandSelected())
        for (auto* h : getSelectedHandles (false))
            h->mouseWheelMove (e.getEventRelativeTo (h), wheel);
}

void EQBandGUIGraphic::mouseDoubleClick (const juce::MouseEvent& e)
{
    const ModelEditForViews edit;
    auto* b = band.get();

    if (b == nullptr || ! e.mods.isLeftButtonDown() || ! e.getOffsetFromDragStart().isOrigin())
        return;

    // Takes away this band alone, even when others are selected; the menu's "remove" takes the
    // selected ones together.
    auto* history = HistorySource::beginTransaction ("remove", this);
    const graph::ModelChange change (b, this);
    b->moveToSpares (history);
}

//==============================================================================
juce::PopupMenu EQBandGUIGraphic::createBandMenu()
{
    juce::PopupMenu menu;
    auto* b = band.get();

    if (b == nullptr)
        return menu;

    auto* icons = SVGIcon::getInstance();
    menu.addItem (juce::PopupMenu::Item ("remove").setID (removeId).setImage (icons->getIconDrawable ("delete", false)));
    menu.addItem (juce::PopupMenu::Item ("duplicate").setID (duplicateId).setImage (icons->getIconDrawable ("duplicate", false)));
    menu.addItem (juce::PopupMenu::Item ("mirror").setID (mirrorId).setImage (icons->getIconDrawable ("mirrorY", false)));
    menu.addItem (juce::PopupMenu::Item ("enabled").setID (enabledId).setTicked (! b->isMuted())
                      .setImage (icons->getIconDrawable ("power", false)));

    menu.addSectionHeader ("filter type");
    // The base passed here must be the one given to selectOption in applyBandMenuResult, which
    // reads the choice back from the id.
    b->type.addOptionsToMenu (menu, typeBase);
    menu.addSectionHeader ("filter kind");
    b->linearPhase.addOptionsToMenu (menu, kindBase);
    menu.addSectionHeader ("target channel");
    b->channel.addOptionsToMenu (menu, channelBase);

    menu.addSectionHeader ("track");
    const auto instances = registeredInstances();
    auto* own = graph::instanceOf (*b);
    juce::PopupMenu moveTo, copyTo;

    for (int k = instances.size(); --k >= 0;)
        if (auto* instance = instances.getUnchecked (k))
        {
            // The band's own instance is ticked in both lists but greyed for a move, which would
            // change nothing. Copying into it is allowed.
            const bool isOwn = instance == own;
            moveTo.addItem (moveToBase + k, instance->getName(), ! isOwn, isOwn);
            copyTo.addItem (copyToBase + k, instance->getName(), true, isOwn);
        }

    menu.addSubMenu ("move to", moveTo);
    menu.addSubMenu ("copy to", copyTo);
    return menu;
}

void EQBandGUIGraphic::applyBandMenuResult (int result)
{
    const ModelEditForViews edit;

    if (result == 0 || band == nullptr)
        return;

    juce::String transaction;

    if (result == removeId)                                    transaction = "remove";
    else if (result == duplicateId)                            transaction = "duplicate";
    else if (result == mirrorId)                               transaction = "mirror band(s)";
    else if (result > typeBase && result <= kindBase)          transaction = "change type";
    else if (result > kindBase && result <= channelBase)       transaction = "change kind";
    else if (result > channelBase && result < copyToBase)      transaction = "change channel";
    else if (result >= copyToBase && result < moveToBase)      transaction = "copy band";
    else if (result >= moveToBase)                             transaction = "move band";

    // "enabled" gets no name above and so opens no step, as its mute toggle below is made without
    // the history.
    auto* history = transaction.isNotEmpty() ? HistorySource::beginTransaction (transaction, this)
                                             : HistorySource::findHistory (this);
    const auto instances = registeredInstances();

    // Each scene the choice changes takes it as one bulk change, its undo and redo too:
    // its bands regroup and its plan is published once, not once per band.
    std::vector<std::unique_ptr<SceneBulkSteps>> bulkSteps;
    juce::Array<EQScene*> bracketed;
    const auto bracket = [&] (EQScene* s)
    {
        // Several selected bands may share a scene, which is bracketed once. The brackets stay
        // open until this method returns, after the last band has been handled. They take the
        // history, so the undo step has to be opened first.
        if (s != nullptr && bracketed.addIfNotAlreadyThere (s))
            bulkSteps.push_back (std::make_unique<SceneBulkSteps> (*s, history));
    };

    // The choice applies to the selected bands that have a handle in the pane, this one among them
    // if it is selected.
    for (auto* h : getSelectedHandles (true))
    {
        auto* b = h->band.get();

        if (b == nullptr)
            continue;

        bracket (graph::sceneOf (*b));

        if (result == removeId)
        {
            b->moveToSpares (history);
            continue;
        }

        if (result >= copyToBase)
        {
            const bool move = result >= moveToBase;
            // 2003 is a move and gives position 3. A juce::Array returns null for a position past
            // its end, so a choice that no longer has an instance is skipped by the check below.
            auto* target = instances[result - (move ? moveToBase : copyToBase)];

            if (target == nullptr || (move && target == graph::instanceOf (*b)))
                continue;

            // The copy is made in the target instance under the target's own lock; it
            // gets a new id, and its type comes with its state. A band moved keeps its
            // name there.
            AudioItem* copy = nullptr;
            // The receiving scene changes as well, so it gets its own bracket before the copy is
            // added.
            bracket (&target->getScene());
            {
                graph::ModelChange change (target, this);
                copy = b->duplicate (&target->getScene().getBandList(), history, move ? b->getName() : juce::String());
            }

            // The original goes only once the copy exists, so a copy that fails does not lose the
            // band. The block above has ended the change on the target by then.
            if (copy != nullptr && move)
                b->moveToSpares (history);

            continue;
        }

        // The remaining choices edit the band in its own scene. They are told apart by range, with
        // the same bases as in the menu: 152 goes to linearPhase.selectOption with base 150.
        graph::ModelChange change (b, this);

        if (result == duplicateId)
            b->duplicate (nullptr, history);
        else if (result == mirrorId)
            b->gain.setValue (history, {}, true, -b->gain.getValue());
        else if (result == enabledId)
            b->setMuted (! b->isMuted());
        else if (result > typeBase && result <= kindBase)
            b->type.selectOption (result, typeBase, history);
        else if (result > kindBase && result <= channelBase)
            b->linearPhase.selectOption (result, kindBase, history);
        else if (result > channelBase && result < copyToBase)
            b->channel.selectOption (result, channelBase, history);
    }
}

//==============================================================================
void EQBandGUIGraphic::paint (juce::Graphics& g)
{
    auto* b = band.get();

    if (b == nullptr)
        return;

    auto& look = *ShottyLook::getInstance();
    const float w = (float) getWidth();
    const auto bounds = getLocalBounds().toFloat();
    const auto inner = bounds.reduced (1.5f);
    const bool linear = b->isLinearPhase();

    juce::Path shape;

    if (linear)
        shape.addRectangle (bounds);
    else
        shape.addEllipse (bounds);

    // Painted first, so the tint lies under the translucent body and shows clearly only around its
    // rim.
    if (b->isHighlighted())
    {
        g.setColour (look.highlightTintColour);
        g.fillEllipse (inner);
    }

    const auto centred = [&] (float size) { return juce::Rectangle<float> (size, size).withCentre (bounds.getCentre()); };

    // The body is a translucent dark, under a ring and the type's icon in the band's
    // colour: handles stacked side by side (many bands close together, large handles)
    // show the curve and the graph between them instead of merging into one bar.
    g.setColour (look.backgroundColour.withAlpha (0.6f));
    g.fillPath (shape, shape.getTransformToScaleToFit (centred (0.8f * w), true));

    auto colour = graph::bandColour (scenes.get(), graph::targetOf (*b) - 1, graph::instanceOf (*b));

    // A band that is not heard, be it muted or silenced by another's solo, keeps its hue but is
    // drawn faint.
    if (! b->isAudible())
        colour = colour.withAlpha (0.3f);

    auto icon = SVGIcon::getInstance()->getPath (b->type.getText());

    if (! icon.isEmpty())
        icon.applyTransform (icon.getTransformToScaleToFit (centred (0.5f * w), true));

    g.setColour (colour);

    if (b->isDynamic())
    {
        // A dynamic band shows the contours of its shape and icon as dashes of one pixel with gaps
        // of two, in place of the solid ring and icon. That tells the two kinds apart at a glance.
        auto outline = shape;
        outline.addPath (icon);
        outline.setUsingNonZeroWinding (false);
        const float dashes[] = { 1.0f, 2.0f };
        juce::Path dashed;
        juce::PathStrokeType (1.0f).createDashedStroke (dashed, outline, dashes, 2);
        g.fillPath (dashed);
    }
    else
    {
        auto ring = shape;
        // The smaller copy of the shape becomes a hole, because the path is filled by the even-odd
        // rule. At a width of 30 the hole is 25.2 wide, which leaves a ring 2.4 thick around the
        // body of 24.
        ring.addPath (shape, shape.getTransformToScaleToFit (centred (0.84f * w), true));
        ring.setUsingNonZeroWinding (false);
        g.fillPath (ring);
        g.fillPath (icon);
    }

    // The frame still uses the band's colour set above. The highlight then covers the whole handle
    // at half opacity, so the icon stays visible through it, and it must come last for that.
    if (isBandSelected())
    {
        if (linear)
            g.drawRect (inner, 2.0f);
        else
            g.drawEllipse (inner, 2.0f);

        g.setColour (look.highlightColour.withAlpha (0.5f));

        if (linear)
            g.fillRect (inner);
        else
            g.fillEllipse (inner);
    }
}

void EQBandGUIGraphic::visibilityChanged()
{
    // follow can hide the handle in the middle of a gesture, for instance when its band leaves the
    // list. The band's type and width and the scene's gain are put back here without waiting for a
    // release.
    if (! isVisible())
        restoreLegacyMonitor();
}

void EQBandGUIGraphic::parentHierarchyChanged()
{
    // JUCE also calls this when a component further up is moved to another parent. Only the loss
    // of the handle's own parent ends the gesture.
    if (getParentComponent() == nullptr)
        restoreLegacyMonitor();
}
