/*
 * Keeps a handle for each band in the band view and turns mouse gestures on the rest of the graph
 * into lasso selection, deselection or a new band. Change messages from the scene and the view
 * arrive at one callback, which rebuilds the handle list only when the bands differ and otherwise
 * leaves each handle to its own band. A rebuilt list and a new pane size both lead to the crowding
 * calculation, which depends on the handle count and the width.
 */
#include "eqeditor/EQBandGraphDotPane.h"

#include "analysis/AnalyserSettings.h"
#include "eqeditor/BandViews.h"
#include "ui/look/FaintResizableBorder.h"

EQBandGraphDotPane::EQBandGraphDotPane (EQScene* s, EQScenes* owner)
    : scene (s), scenes (owner != nullptr ? owner : (s != nullptr ? &s->getOwner() : nullptr))
{
    // Its edges are for adding bands, not for the window's border under the pointer.
    getProperties().set (FaintResizableBorder::clicksThroughProperty, true);

    addAreas = std::make_unique<EQAddAreaPane> (s, scenes.get());
    addAndMakeVisible (*addAreas);
    // Passing true includes nested children, so presses on the add areas reach this pane's mouse
    // methods too. Such events carry the child's coordinates, which is why those methods convert
    // them first.
    addAreas->addMouseListener (this, true);
    addAndMakeVisible (lasso);

    if (s != nullptr)
        s->addChangeListener (this);

    if (auto* sc = scenes.get())
    {
        bandView = &sc->getChildren().getBandView();
        bandView->addChangeListener (this);
    }

    typeMenu = [] (std::function<void (int)> chosen) { BandTypeParameter::showTypeMenu (std::move (chosen)); };
    // The callback ignores its argument, so null serves to build the first handles.
    changeListenerCallback (nullptr);
}

EQBandGraphDotPane::~EQBandGraphDotPane()
{
    if (auto* s = scene.get())
        s->removeChangeListener (this);

    if (auto* view = bandView.get())
        view->removeChangeListener (this);

    addAreas->removeMouseListener (this);
    // The handles go while the pane's other members still exist, as each was given a pointer to
    // this pane.
    handles.clear();
}

void EQBandGraphDotPane::changeListenerCallback (juce::ChangeBroadcaster*)
{
    juce::Array<EQSceneBand*> bands;

    if (auto* view = bandView.get())
        for (int i = view->size(); --i >= 0;)
            if (auto* band = dynamic_cast<EQSceneBand*> (view->getItem (i)))
                bands.add (band);

    // Each handle follows its own band: a change of the scene that keeps the bands
    // (a parameter moved) leaves the layer as it is, but for a handle hidden while its
    // band was out of the view and back before this look.
    if (handles.size() == bands.size() && ! handles.isEmpty())
    {
        // The comparison goes position by position, so a changed order counts as a change. A
        // handle whose band has gone returns null and matches nothing here, which also forces the
        // rebuild.
        bool same = true;

        for (int i = 0; i < bands.size() && same; ++i)
            same = handles.getUnchecked (i)->getBand() == bands.getUnchecked (i);

        if (same)
        {
            showHandlesOfBandsBack();
            return;
        }
    }

    // A band that stays keeps its handle, which follows the band by itself.
    const auto made = bandviews::follow (*this, handles, bands, [this] (EQSceneBand* band)
                                         {
                                             auto* handle = new EQBandGUIGraphic (band, this, scenes.get());
                                             handle->setVisible (false); // placed before it shows
                                             return handle;
                                         });

    for (auto* handle : made)
        handle->changeListenerCallback (handle->getBand());

    // Must come after the list is rebuilt, because the look depends on the number of handles.
    updateCrowding();
    showHandlesOfBandsBack();
    repaint();
}

// Returns a size and an opacity. At a width of 600, 30 handles are 20 apart: twice that is 40,
// limited to the given size of 30, at full opacity. Were the size held at 12 with a spacing of 3,
// four handles would cover one spot and the opacity would be 0.25.
EQBandGraphDotPane::HandleLook EQBandGraphDotPane::getHandleLook (int size) const
{
    const int n = handles.size();

    if (n < 2 || getWidth() < 1 || size <= minimumCrowdedSize)
        return { size, 1.0f };

    // Handles a fraction of their size apart along a row: smaller, as far as they stay
    // easy to hit, and at most half a handle overlapping the next.
    const float spacing = (float) getWidth() / (float) n;
    const int smaller = juce::jlimit (minimumCrowdedSize, size, juce::roundToInt (2.0f * spacing));

    // Closer still, each is fainter by as much as more handles lie over one spot.
    const float over = (float) smaller / spacing;
    return { smaller, over <= 2.0f ? 1.0f : juce::jmax (0.05f, 1.0f / over) };
}

void EQBandGraphDotPane::updateCrowding()
{
    const auto now = getHandleLook (30);

    // Handles are told only when the result differs, so most steps of a resize cost them nothing.
    if (now == crowding)
        return;

    crowding = now;

    for (auto* handle : handles)
        handle->changeListenerCallback (nullptr);
}

void EQBandGraphDotPane::showHandlesOfBandsBack()
{
    for (auto* handle : handles)
        if (auto* band = handle->getBand(); band != nullptr && ! handle->isVisible() && band->isListed() && band->isShownInView())
            handle->changeListenerCallback (band);
}

EQBandGUIGraphic* EQBandGraphDotPane::findHandle (EQSceneBand* band) const
{
    // The null test matters: a handle that has lost its band also returns null and would otherwise
    // match.
    for (auto* h : handles)
        if (band != nullptr && h->getBand() == band)
            return h;

    return nullptr;
}

void EQBandGraphDotPane::resized()
{
    addAreas->setBounds (getLocalBounds());
    updateCrowding();
}

void EQBandGraphDotPane::mouseDown (const juce::MouseEvent& e)
{
    lasso.beginLasso (e.getEventRelativeTo (this), this);
}

void EQBandGraphDotPane::mouseDrag (const juce::MouseEvent& e)
{
    lasso.dragLasso (e.getEventRelativeTo (this));
}

void EQBandGraphDotPane::mouseUp (const juce::MouseEvent& event)
{
    const auto e = event.getEventRelativeTo (this);
    // A release exactly where the press was counts as a click; anything else leaves the selection
    // to the lasso.
    const bool click = e.getOffsetFromDragStart().isOrigin();

    if (click && e.mods.isPopupMenu())
    {
        // The choice may arrive after the pane is deleted, so the callback holds a safe pointer
        // and its own copy of the position.
        juce::Component::SafePointer<EQBandGraphDotPane> safe (this);
        const auto at = e.getPosition();
        typeMenu ([safe, at] (int type)
                  {
                      if (safe != nullptr)
                          safe->addBandOfType (type, at);
                  });
    }
    else if (click)
    {
        if (auto* view = bandView.get())
            view->getSelection().deselectAll();

        if (auto* settings = graph::analyserSettingsOf (scenes.get()))
            settings->markChanged();
    }

    // Reached on every path, since each press began a lasso.
    lasso.endLasso();
}

EQSceneBand* EQBandGraphDotPane::addBandOfType (int type, juce::Point<int> position)
{
    auto* sc = scenes.get();
    auto* target = sc != nullptr ? sc->getChildren().getCurrentReference() : nullptr;

    if (type < 0 || target == nullptr || getWidth() < 1 || getHeight() < 1)
        return nullptr;

    // The band goes into the scene of the current reference, which need not be the scene this pane
    // was built with.
    auto& targetScene = target->getScene();
    auto* history = HistorySource::beginTransaction ("add band", this);
    graph::ModelChange change (target, this);
    const double hz = graph::frequencyAtPosition (targetScene, position.x / (double) getWidth());
    // Height maps to 1 at the top, 0 in the middle and -1 at the bottom: y 50 of 200 gives 0.5.
    return targetScene.createBand (history, type, EQAddAreaPane::frequencyForNewBand (type, hz),
                                   EQAddAreaPane::gainForNewBand (type, 2.0 * (0.5 - position.y / (double) getHeight())));
}

void EQBandGraphDotPane::findLassoItemsInArea (juce::Array<ListItem*>& results, const juce::Rectangle<int>& area)
{
    for (int i = handles.size(); --i >= 0;)
    {
        auto* h = handles.getUnchecked (i);
        // The area must enclose a 4 pixel square at the handle's middle; touching its rim is not
        // enough. A handle 30 wide at x 100 needs an area reaching from 113 or less to 117 or
        // more.
        const juce::Point<int> c (h->getX() + (h->getWidth() - 4) / 2, h->getY() + (h->getHeight() - 4) / 2);

        if (h->getBand() != nullptr && area.getX() <= c.x && area.getY() <= c.y && area.getRight() >= c.x + 4
            && area.getBottom() >= c.y + 4)
            results.add (h->getBand());
    }
}

juce::SelectedItemSet<ListItem*>& EQBandGraphDotPane::getLassoSelection()
{
    if (auto* view = bandView.get())
        return view->getSelection();

    // A reference must be returned even without a view, so all panes share this set, which belongs
    // to no view.
    static juce::SelectedItemSet<ListItem*> none;
    return none;
}
