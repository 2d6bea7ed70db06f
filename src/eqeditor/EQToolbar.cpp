/*
 * Builds the equaliser's toolbar and keeps its dry, wet and preset controls on the instance being
 * edited. Changes of the list or edit selection reach changeListenerCallback, which asks
 * getCurrentInstance, re-points those controls and lays out again. A popup click on the references
 * toggle goes through mouseUp, buildReferencesMenu and presentMenu to applyReferencesMenuResult,
 * which rewrites three selections of the own instance. Item ids index menuCandidates, so a result
 * only makes sense for the menu built last. The own instance is held weakly and looked up anew for
 * each use.
 */
#include "eqeditor/EQToolbar.h"
#include "core/RepaintBeforeWork.h"

#include "eq/EQScene.h"
#include "eqeditor/GraphSubscriptions.h"

namespace
{
// Skips a null reference, so callers can pass the own reference without checking that there is
// one.
void selectAdd (EQScenesChildren::ReferenceSelection& set, EQScenesInstanceReference* reference)
{
    if (reference != nullptr)
        set.addToSelection (reference);
}
} // namespace

//==============================================================================
ReferenceDeselector::ReferenceDeselector (EQScenes* s) : scenes (s) {}

void ReferenceDeselector::buttonClicked (juce::Button* button)
{
    // The state is read as the click arrives: off empties the list selection, on leaves it as it
    // is.
    if (auto* s = scenes.get(); s != nullptr && button != nullptr && ! button->getToggleState())
        s->getChildren().getSelection().deselectAll();
}

//==============================================================================
EQToolbar::EQToolbar (EQScenes* instance, MultiFxProduct* multiProduct)
    : MultiFxToolbar (multiProduct), scenes (instance)
{
    referenceDeselector = std::make_unique<ReferenceDeselector> (instance);

    if (instance != nullptr)
    {
        instance->getChildren().getSelection().addChangeListener (this);
        instance->getChildren().getCurveSelection().addChangeListener (this);
    }

    setComponentID ("GlobalMenu");

    if (instance != nullptr)
    {
        // Stays bound to the toolbar's own instance: changeListenerCallback re-points dry, wet and
        // the preset bar, but neither this slider nor the linear phase switch.
        auto power = std::make_unique<ToolbarSlider> (&instance->getScene().getPowerParameter(), juce::String(), false);
        power->setComponentID ("EQPower");
        replacePowerSlider (std::move (power));
    }

    clearButton = std::make_unique<IconButton> ("clear");
    addAndMakeVisible (*clearButton);
    clearButton->setComponentID ("EQClearButton");

    getSettingsButton().setComponentID ("GlobalSettings");
    getHistoryStrip().setComponentID ("History");

    if (auto* dry = getDryView())
        dry->setComponentID ("DryControl");

    if (auto* wet = getWetView())
        wet->setComponentID ("WetControl");

    referencesToggle = std::make_unique<UIControllButton> ("ReferencesList", false, "references");
    addAndMakeVisible (*referencesToggle);
    // The frame toolbar already hears the mouse events of all its children.
    referencesToggle->setComponentID ("ReferenceButton");

    headerController = std::make_unique<UIControllerButtonListener> ("EQMasterUI", true);
    referencesToggle->getButton().addListener (headerController.get());
    referencesToggle->getButton().addListener (referenceDeselector.get());

    bandListToggle = std::make_unique<UIControllButton> ("BandList", false, "eqlist");
    editorToggle = std::make_unique<UIControllButton> ("SelectedBand", true, "eye");
    graphToggle = std::make_unique<UIControllButton> ("EQGraph", true, "eqgraph");

    for (auto [toggle, id] : { std::pair<UIControllButton*, const char*> { bandListToggle.get(), "BandListButton" },
                               std::pair<UIControllButton*, const char*> { editorToggle.get(), "ContextEditorButton" },
                               std::pair<UIControllButton*, const char*> { graphToggle.get(), "EQGraphToggle" } })
    {
        addAndMakeVisible (*toggle);
        toggle->setComponentID (id);
    }

    if (instance != nullptr)
    {
        // Made only when there is an instance, so getLinearPhaseSwitch may be called only on a
        // toolbar built with one.
        linearPhaseSwitch = std::make_unique<ToolbarSlider> (&instance->getLinPhase(), juce::String(), false);
        addAndMakeVisible (*linearPhaseSwitch);
    }

    analyserToggle = std::make_unique<UIControllButton> ("Analyser", true, "graph");
    addAndMakeVisible (*analyserToggle);
    analyserToggle->setComponentID ("AnalyserToggle");

    clearButton->addListener (this);

    presentMenu = [this] (juce::PopupMenu& menu, std::function<void (int)> chosen) {
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (referencesToggle.get()), std::move (chosen));
    };

    // No selection has changed yet, so the first refresh is run by hand. It comes last so that the
    // layout finds the controls made above.
    changeListenerCallback (nullptr);
}

EQToolbar::~EQToolbar()
{
    if (auto* s = scenes.get())
    {
        s->getChildren().getSelection().removeChangeListener (this);
        s->getChildren().getCurveSelection().removeChangeListener (this);
    }

    clearButton->removeListener (this);
    // Both listener objects are declared after the toggles and so are destroyed before them; the
    // button must let go of them first.
    referencesToggle->getButton().removeListener (headerController.get());
    referencesToggle->getButton().removeListener (referenceDeselector.get());
}

// Null once the own instance is gone or when its children report no current one, so callers have
// to check.
EQScenes* EQToolbar::getCurrentInstance()
{
    if (auto* s = scenes.get())
        return s->getChildren().getCurrentReference();

    return nullptr;
}

// The broadcaster is ignored, as either selection, and the constructor's call with null, needs the
// same full refresh. Without a current instance the controls and their layout stay as they were.
void EQToolbar::changeListenerCallback (juce::ChangeBroadcaster*)
{
    auto* current = getCurrentInstance();

    if (current == nullptr)
        return;

    if (auto* dry = getDryView())
        dry->setParameter (&current->getDry());

    if (auto* wet = getWetView())
        wet->setParameter (&current->getWet());

    // The window's own presets are the session's (the equaliser with its modulation and
    // skin); the equaliser's own presets sit in its editor's header. While another
    // instance is edited, its presets take this place, named after it.
    auto* list = current == scenes.get() ? getSessionPresetList() : current->getPresetList();

    // Comparing the lists keeps the existing bar through selection changes that do not alter the
    // list.
    if (getPresetBar() == nullptr || getPresetBar()->getPresetList() != list)
        replacePresetBar (std::make_unique<PresetListGUI> (list));

    // A new preset bar has no bounds yet, and the frame drawn by paintOverChildren depends on the
    // current instance.
    resized();
    repaint();
}

// Cells are h wide unless stated. One row of 1400 by 50: four cells end at 200, the preset bar
// takes 560 and ends at 760, six toggles end at 1060, the history strip gets 1400 - (1060 + 100) =
// 240, and help lies from 1300 to 1350.
void EQToolbar::resized()
{
    const int w = getWidth();
    const bool twoRows = getNumRows (w) == 2;
    const int h = twoRows ? getHeight() / 2 : getHeight();

    if (auto* power = getPowerSlider())
        power->setBounds (0, 0, 0, 0);

    int x = 0, y = 0;
    // A null component still uses up its width, so the cells after it keep their places.
    const auto cell = [&x, &y, h] (juce::Component* c, int width) {
        if (c != nullptr)
            c->setBounds (x, y, juce::jmax (0, width), h);

        x += width;
    };

    juce::Component* const toggles[] = { bandListToggle.get(), editorToggle.get(), graphToggle.get(),
                                         analyserToggle.get(), referencesToggle.get(), linearPhaseSwitch.get() };

    cell (&getSettingsButton(), h);
    cell (getDryView(), h);
    cell (getWetView(), h);
    cell (clearButton.get(), h);

    if (! twoRows)
    {
        cell (getPresetBar(), (int) (0.4 * w));

        for (auto* c : toggles)
            cell (c, h);
    }

    // x advances by this same width, even a negative one, so help starts at w - 2 * h in both
    // layouts.
    cell (&getHistoryStrip(), w - (x + 2 * h));
    cell (getHelpSlider(), h);

    if (! twoRows)
        return;

    // Second row, for 600 by 100: h is 50, the preset bar gets 600 - 6 * 50 = 300 and the six
    // toggles fill the rest.
    x = 0;
    y = h;
    cell (getPresetBar(), w - (int) std::size (toggles) * h);

    for (auto* c : toggles)
        cell (c, h);
}

void EQToolbar::paintOverChildren (juce::Graphics& g)
{
    auto* own = scenes.get();
    auto* current = getCurrentInstance();

    if (own == nullptr || current == nullptr || current == own)
        return;

    const int right = getPresetBar() != nullptr ? getPresetBar()->getRight() : getWidth();
    g.setColour (current->getColour().withAlpha (0.2f));
    g.drawRoundedRectangle (juce::Rectangle<int> (0, 0, right, getHeight()).toFloat(), 10.0f, 10.0f);
}

void EQToolbar::buttonClicked (juce::Button* button)
{
    if (button != clearButton.get())
    {
        MultiFxToolbar::buttonClicked (button);
        return;
    }

    if (auto* current = getCurrentInstance())
    {
        // Held until the handler returns, so the whole call runs inside one change of the current
        // instance.
        const graph::ModelChange change (current, this);
        current->getScene().getBandList().getClearButtonListener().buttonClicked (button);
    }
}

//==============================================================================
void EQToolbar::buildReferencesMenu (juce::PopupMenu& menu)
{
    menuCandidates.clearQuick();
    juce::PopupMenu show, edit;

    if (auto* own = scenes.get())
    {
        const auto resolved = own->getChildren().getResolvedReferences();

        // The limit keeps the "edit other" ids below showOtherBase.
        for (int i = 0; i < resolved.size() && i < maxCandidates; ++i)
        {
            auto* reference = resolved.getUnchecked (i);
            // The own reference is stored too, although it gets no item, because an id is its base
            // plus this index. With the own one at index 1 of three, the "show other" ids are
            // 200000 and 200002.
            menuCandidates.add (reference);

            if (reference->findReferencedScenes() == own)
                continue;

            show.addItem (showOtherBase + i, reference->getInstanceName());
            edit.addItem (editOtherBase + i, reference->getInstanceName());
        }
    }

    menu.addSubMenu ("show other", show);
    menu.addSubMenu ("edit other", edit);
    menu.addSeparator();
    menu.addItem (doneId, "done");
}

void EQToolbar::applyReferencesMenuResult (int result)
{
    auto* own = scenes.get();

    // JUCE reports 0 for a menu dismissed without a choice.
    if (own == nullptr || result == 0)
        return;

    auto& children = own->getChildren();
    auto& listSelection = children.getSelection();
    auto& editSelection = children.getCurveSelection();
    auto& shown = children.getAnalyserSelectionSet();

    if (result == doneId)
    {
        listSelection.deselectAll();
        editSelection.deselectAll();
        shown.deselectAll();
        return;
    }

    // The two ranges do not overlap: 100002 edits candidate 2 and 200002 shows it.
    const bool edit = result >= editOtherBase && result < editOtherBase + maxCandidates;
    const bool showOnly = result >= showOtherBase && result < showOtherBase + maxCandidates;

    if (! edit && ! showOnly)
        return;

    auto* candidate = menuCandidates[result - (edit ? editOtherBase : showOtherBase)].get();

    // The menu is asynchronous, so the candidate or its instance may have gone since it was built.
    // Checking before the selections are emptied leaves them untouched in that case.
    if (candidate == nullptr || candidate->findReferencedScenes() == nullptr)
        return;

    auto* ownReference = children.getOwnReference();
    editSelection.deselectAll();
    shown.deselectAll();
    listSelection.deselectAll();

    // Both choices show the candidate together with the own instance and select both in the list.
    // They differ in the edit selection, which gets the candidate for "edit other" and the own
    // reference for "show other".
    if (edit)
    {
        selectAdd (editSelection, candidate);
        selectAdd (shown, candidate);
        selectAdd (shown, ownReference);
        listSelection.addToSelection (ownReference);
        listSelection.addToSelection (candidate);
    }
    else
    {
        selectAdd (shown, candidate);
        selectAdd (shown, ownReference);
        selectAdd (editSelection, ownReference);
        listSelection.addToSelection (candidate);
        listSelection.addToSelection (ownReference);
    }
}

void EQToolbar::mouseUp (const juce::MouseEvent& e)
{
    if (e.originalComponent != referencesToggle.get())
    {
        juce::Component::mouseUp (e);
        return;
    }

    if (! e.mods.isPopupMenu())
        return;

    juce::PopupMenu menu;
    buildReferencesMenu (menu);

    // The answer may come after the toolbar is deleted; the pointer is then null and the choice is
    // dropped.
    juce::Component::SafePointer<EQToolbar> self (this);
    presentMenu (menu, RepaintBeforeWork::choice<int> (this, [self] (int result) {
        if (auto* toolbar = self.getComponent())
            toolbar->applyReferencesMenuResult (result);
    }));
}
