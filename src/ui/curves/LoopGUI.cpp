/*
 * Shows a loop as a strip of child components, one for each marker and one for each region, and
 * turns mouse gestures on them into changes of the model. A drag writes to the marker or region,
 * whose change message then moves the component, so the model stays the one source of positions.
 * Positions are fractions of the strip's width, and a release offers the finished move to the
 * nearest undo history. Components hold weak references to the model and do nothing once it has
 * gone. The strip rebuilds its children whenever the loop reports a change.
 */
#include "ui/curves/LoopGUI.h"

#include "core/ComponentServices.h"
#include "core/VexoHistory.h"
#include "ui/look/ShottyLook.h"

#include <cmath>

namespace
{
int nearest (float v) { return (int) std::nearbyint (v); } // ties to even
constexpr int markerWidth = 10;
constexpr int barHeight = 10;
} // namespace

//==============================================================================
MarkerGUI::MarkerGUI (Marker* m, int offset)
    : lineOffset (offset), marker (m)
{
    // A null marker is allowed: nothing is registered and each handler returns early, which
    // RegionGUI relies on when it has no region.
    if (m != nullptr)
    {
        m->addChangeListener (this);
        setVisible (m->isEditorVisible());
        setComponentID (m->getLabel()); // its help is the marker's own
    }

    setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
}

MarkerGUI::~MarkerGUI()
{
    if (auto* m = marker.get())
        m->removeChangeListener (this);
}

void MarkerGUI::updatePosition()
{
    auto* m = marker.get();

    if (m == nullptr)
        return;

    // The last pixel column stands for position 1, hence the width less one. In a parent 201
    // pixels wide, position 0.5 gives column 100; an end marker with line offset 9 is therefore
    // placed at x = 91, and its line still falls on 100.
    const int x = nearest ((float) ((getParentWidth() - 1) * m->getPosition())) - lineOffset;
    setBounds (x, getY(), markerWidth, getParentHeight());
}

void MarkerGUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    auto* m = marker.get();

    if (m == nullptr)
        return;

    setVisible (m->isEditorVisible());
    updatePosition();
    setComponentID (m->getLabel());
}

void MarkerGUI::paint (juce::Graphics& g)
{
    auto* m = marker.get();

    if (m == nullptr)
        return;

    const auto& look = *ShottyLook::getInstance();

    if (isMouseOver (true))
    {
        g.setColour (look.highlightColour.withAlpha (0.05f));
        g.fillAll();
    }

    const int w = getWidth(), h = getHeight();
    g.setColour (look.highlightColour);
    g.drawVerticalLine (lineOffset, 0.0f, (float) h);
    g.fillRect (0, h - w, w, w);

    g.setColour (juce::Colours::white);
    look.drawBoxText (g, m->getName(), juce::Rectangle<int> (0, h - barHeight, w, barHeight).toFloat(),
                      juce::Justification::centred, 0.0f, -1.0f);
}

void MarkerGUI::mouseDown (const juce::MouseEvent& e)
{
    auto* m = marker.get();

    if (m == nullptr)
        return;

    // The marker comes to the front without taking keyboard focus.
    toFront (false);
    pressX = e.getMouseDownX();
    // Drags are measured from this position and not from the previous event, so rounding does not
    // add up over a long drag; the undo step starts from it too.
    pressPosition = (float) m->getPosition();
}

void MarkerGUI::mouseDrag (const juce::MouseEvent& e)
{
    auto* m = marker.get();
    const int w = getParentWidth();

    if (m == nullptr || w <= 0)
        return;

    // A drag of 50 pixels in a parent 200 wide adds 0.25 to the press position. The sum is not
    // limited here, so it may fall outside 0 to 1 before it reaches the marker.
    const float newPosition = pressPosition + (float) e.getDistanceFromDragStartX() / (float) w;
    // The snap state is set again on each drag event, ahead of the move it applies to.
    m->setSnapToPart (e.mods.isRightButtonDown());
    m->setPosition (true, newPosition);
}

void MarkerGUI::mouseUp (const juce::MouseEvent&)
{
    auto* m = marker.get();

    if (m == nullptr)
        return;

    // Sent before the history is looked up, so listeners learn of the end of the gesture even when
    // no undo step is recorded.
    m->sendClassMessage (Marker::GestureEnded);

    auto* history = HistorySource::findHistory (this);

    if (history == nullptr || ! m->recordsUndoSteps())
        return;

    Marker before (nullptr, juce::String());
    before.setPosition (true, pressPosition);
    history->beginNewTransaction ("marker change");
    // The action copies both states in its constructor, so the local marker may go out of scope
    // and later moves do not alter the recorded step.
    history->perform (new CopyableUndoableAction<Marker> (*m, before, *m));
}

//==============================================================================
RegionGUI::RegionGUI (Region* r, juce::Component* s)
    : region (r), strip (s)
{
    if (r != nullptr)
    {
        setEnabled (r->isEnabled());
        r->addChangeListener (this);
        startMarkerComponent = std::make_unique<RegionStartMarkerGUI> (&r->getStartMarker());
        endMarkerComponent = std::make_unique<RegionEndMarkerGUI> (&r->getEndMarker());
    }
    else
    {
        startMarkerComponent = std::make_unique<RegionStartMarkerGUI> (nullptr);
        endMarkerComponent = std::make_unique<RegionEndMarkerGUI> (nullptr);
    }

    // The edge markers become children of the strip and not of the region, since the region's hit
    // test would otherwise keep the mouse from them outside its bar. Staying on top lets them be
    // grabbed where they overlap the bar.
    for (MarkerGUI* m : { (MarkerGUI*) startMarkerComponent.get(), (MarkerGUI*) endMarkerComponent.get() })
    {
        m->setAlwaysOnTop (true);

        if (s != nullptr)
            s->addChildComponent (m);

        m->setVisible (isEnabled());
    }

    setWantsKeyboardFocus (true);
    setMouseCursor (juce::MouseCursor::LeftEdgeResizeCursor);
}

RegionGUI::~RegionGUI()
{
    stopTimer();

    if (auto* r = region.get())
        r->removeChangeListener (this);

    // The strip may already have been destroyed, so it is reached through a safe pointer before
    // the edge markers are detached.
    if (auto* s = strip.getComponent())
    {
        s->removeChildComponent (startMarkerComponent.get());
        s->removeChildComponent (endMarkerComponent.get());
    }
}

void RegionGUI::updateBounds()
{
    auto* r = region.get();

    if (r == nullptr)
        return;

    const float w = (float) getParentWidth();
    setBounds (nearest (r->getStart() * w), getY(), nearest (r->getLength() * w), getParentHeight());
    // The edge markers are siblings, so moving the region does not carry them along; they are
    // placed from their own positions.
    startMarkerComponent->updatePosition();
    endMarkerComponent->updatePosition();
}

void RegionGUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    auto* r = region.get();

    if (r == nullptr)
        return;

    // A highlight level of 1 starts the flash at an opacity of 0.5. The timer takes off 0.05 every
    // 30 milliseconds, so it fades in about ten ticks, or 0.3 seconds.
    flash = r->getHighlightLevel() * 0.5f;

    if (flash > 0.0f)
        startTimer (30);

    updateBounds();
    setComponentID (r->getName());
    setEnabled (r->isEnabled());
}

void RegionGUI::timerCallback()
{
    flash -= 0.05f;

    if (flash <= 0.0f)
    {
        flash = 0.0f;
        stopTimer();
    }

    repaint();
}

bool RegionGUI::hitTest (int, int y)
{
    // Outside the bar the mouse passes through to what lies behind, so a region with its bar at
    // the top and one with its bar at the bottom can both be grabbed where their spans overlap.
    return barAtTop ? y < barHeight : y > getHeight() - barHeight;
}

void RegionGUI::paint (juce::Graphics& g)
{
    auto* r = region.get();

    if (r == nullptr)
        return;

    const auto& look = *ShottyLook::getInstance();
    const int w = getWidth(), h = getHeight();
    const int barY = barAtTop ? 0 : h - barHeight;

    // The hover tint takes the place of the flash, so an enabled region under the mouse shows no
    // flash. With flash at 0 the fill is fully transparent.
    g.setColour (isMouseOver (true) && isEnabled() ? juce::Colours::black.withAlpha (0.05f)
                                                   : look.highlightColour.withAlpha (flash));
    g.fillAll();

    g.setColour (isEnabled() ? look.highlightColour : look.highlightColour.withAlpha (0.5f));
    g.fillRect (0, barY, w, barHeight);

    const int left = startMarkerComponent->getWidth();
    const int textWidth = w - startMarkerComponent->getWidth() - endMarkerComponent->getWidth();
    g.setColour (juce::Colours::white);
    // The name gets the space between the edge markers. A region 15 pixels wide with two 10-pixel
    // markers would leave -5, which is raised to 0.
    g.drawText (r->getName(), left, barY, juce::jmax (0, textWidth), barHeight, juce::Justification::centred, true);
}

void RegionGUI::mouseDown (const juce::MouseEvent&)
{
    auto* r = region.get();

    if (r == nullptr || ! isEnabled())
        return;

    // JUCE expects a component to be on screen when it asks for keyboard focus.
    if (isShowing())
        grabKeyboardFocus();

    toFront (false);
    pressStart = r->getStart();
}

void RegionGUI::mouseDrag (const juce::MouseEvent& e)
{
    auto* r = region.get();
    const int w = getParentWidth();

    // Only the left button moves a region, which leaves the right button free for the strip's
    // range selection over the same bar.
    if (r == nullptr || ! isEnabled() || ! e.mods.isLeftButtonDown() || w <= 0)
        return;

    r->moveTo (pressStart + (float) e.getDistanceFromDragStartX() / (float) w);
}

void RegionGUI::mouseUp (const juce::MouseEvent& e)
{
    auto* r = region.get();

    if (r == nullptr)
        return;

    // A click without horizontal movement ends no gesture, yet it still goes on to record an undo
    // step if the region is enabled.
    if (e.getDistanceFromDragStartX() != 0)
        r->sendClassMessage (Marker::GestureEnded);

    if (! isEnabled())
        return;

    if (auto* history = HistorySource::findHistory (this))
    {
        history->beginNewTransaction ("region change");
        Region before;
        before.setName (r->getName()); // the step restores the whole copy, name included
        before.setStart (false, pressStart);
        // The drag only moves the start, so the current length also serves as the length before
        // it.
        before.setLength (false, r->getLength());
        history->perform (new CopyableUndoableAction<Region> (*r, before, *r));
    }
}

//==============================================================================
LoopGUI::LoopGUI (Loop* l)
{
    // The strip ignores clicks on itself but lets its children take them. Its own mouse handlers
    // run because it listens to those children, which is why they convert coordinates with
    // getEventRelativeTo.
    setInterceptsMouseClicks (false, true);
    setLoop (l);
}

LoopGUI::~LoopGUI()
{
    if (auto* l = loop.get())
    {
        l->removeChangeListener (this);

        // Another editor may have registered with the loop since, and its entry must be left
        // alone.
        if (l->editor == this)
            l->editor = nullptr;
    }

    // The children are deleted here, while the strip is still a complete LoopGUI, because region
    // destructors call back into it to detach their edge markers.
    clearComponents();
}

void LoopGUI::setLoop (Loop* l)
{
    if (l == loop.get())
        return;

    if (auto* old = loop.get())
    {
        old->removeChangeListener (this);
        old->editor = nullptr;
    }

    loop = l;

    if (l != nullptr)
    {
        l->editor = this;
        l->addChangeListener (this);
    }

    rebuild();
}

void LoopGUI::clearComponents()
{
    for (auto* m : markerComponents)
        m->removeMouseListener (this);

    for (auto* r : regionComponents)
        r->removeMouseListener (this);

    regionComponents.clear();
    markerComponents.clear();
}

void LoopGUI::rebuild()
{
    clearComponents();
    auto* l = loop.get();

    if (l == nullptr)
        return;

    for (int i = 0; i < l->getNumMarkers(); ++i)
    {
        auto* m = markerComponents.add (new MarkerGUI (l->getMarker (i)));
        addChildComponent (m);
        m->setVisible (l->getMarker (i)->isEditorVisible());
        m->addMouseListener (this, true);
    }

    for (int i = 0; i < l->getNumRegions(); ++i)
    {
        auto* r = regionComponents.add (new RegionGUI (l->getRegion (i), this));
        addAndMakeVisible (r);
        // The edge markers of a region are not listened to, so a right-button drag that begins on
        // one of them outlines no range.
        r->addMouseListener (this, false);
    }

    // New children have no bounds yet, and adding them does not place them.
    resized();
}

void LoopGUI::resized()
{
    for (int i = markerComponents.size(); --i >= 0;)
        markerComponents.getUnchecked (i)->updatePosition();

    for (int i = regionComponents.size(); --i >= 0;)
    {
        auto* r = regionComponents.getUnchecked (i);
        r->setBarAtTop (i == 0);
        r->updateBounds();
    }
}

void LoopGUI::rangeSelected (float start, float end, int)
{
    // The row is ignored here; it is passed for overrides that need it.
    if (auto* l = loop.get())
        l->sendRangeGesture (this, start, end);
}

juce::Rectangle<int> LoopGUI::rangeArea() const
{
    // A drag to the left gives a negative width. Starting at 150 with a width of -50, the
    // rectangle runs from 100 to 150.
    const int x = rangeWidth < 0 ? rangeStartX + rangeWidth : rangeStartX;
    return { x, 0, std::abs (rangeWidth), getHeight() };
}

void LoopGUI::paint (juce::Graphics& g)
{
    if (! dragging)
        return;

    g.setColour (juce::Colours::white);
    g.drawRect (rangeArea(), 1);
}

void LoopGUI::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        rangeStartX = e.getEventRelativeTo (this).getMouseDownX();
}

void LoopGUI::mouseDrag (const juce::MouseEvent& e)
{
    if (! e.mods.isRightButtonDown())
        return;

    dragging = true;
    rangeWidth = e.getDistanceFromDragStartX();
    repaint();
}

void LoopGUI::mouseUp (const juce::MouseEvent& e)
{
    if (rangeWidth == 0 || ! dragging)
        return;

    dragging = false;
    // Taken before rangeWidth is reset, because rangeArea reads it.
    const auto area = rangeArea();
    const float w = (float) getWidth();
    rangeWidth = 0;

    if (w <= 0.0f)
        return;

    // A drag can end outside the strip, so both ends are limited. In a strip 200 wide, pixels 100
    // to 150 become 0.5 to 0.75.
    const float start = juce::jmax (0.0f, (float) area.getX() / w);
    const float end = juce::jmin (1.0f, (float) area.getRight() / w);
    const int rows = loop != nullptr ? loop->getNumRegions() : 0;
    // The height is divided evenly among the regions: with two regions and a height of 40, y = 25
    // gives 50 / 40, which is row 1.
    const int row = getHeight() > 0 ? e.getEventRelativeTo (this).y * rows / getHeight() : 0;
    rangeSelected (start, end, row);
    repaint();
}

void LoopGUI::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (auto* l = loop.get())
        if (getWidth() > 0)
            l->sendPositionGesture (this, (double) e.getEventRelativeTo (this).x / getWidth());
}
