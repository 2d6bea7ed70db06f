/*
 * Draws and edits a breakpoint curve on a canvas, with a dot and a segment for each node of the
 * loop. Mouse gestures change nodes and parameters directly; change messages then make dots and
 * segments place themselves again, while a message from the loop makes the canvas compare its node
 * list and rebuild. Positions and values scale with the canvas width and height, value 0 lying at
 * the top. A press stores the starting state and begins the changes, the drag applies them and the
 * release records them for undo, so that order must hold. Nodes and loop are held by weak
 * references.
 */
#include "ui/curves/AutomationLoopGUI.h"
#include "core/RepaintBeforeWork.h"

#include "core/ComponentServices.h"
#include "core/VexoHistory.h"
#include "ui/look/ShottyLook.h"

#include <cmath>

namespace
{
int nearest (float v) { return (int) std::nearbyint (v); } // ties to even

ListItem* asItem (AutomationNode* node) { return static_cast<ListItem*> (node); }

/** The selection rule of a press: a selected item stays selected until the release
    (answered true when the release should then select it by the modifiers). */
bool selectOnPress (AutomationNode& node, const juce::ModifierKeys& mods)
{
    auto* loop = node.getLoop();

    if (loop == nullptr)
        return false;

    auto& selection = loop->getSelection();

    // A popup click on a selected item answers false, so its release leaves a multiple selection
    // as it is.
    if (selection.isSelected (asItem (&node)))
        return ! isPopupClick (mods);

    // An unselected item is selected at once, so that a drag starting with this press already
    // moves it. The answer is false because applying the modifiers a second time at the release
    // could toggle the item off again.
    selection.addToSelectionBasedOnModifiers (asItem (&node), mods);
    return false;
}

void selectByModifiers (AutomationNode& node, const juce::ModifierKeys& mods)
{
    if (auto* loop = node.getLoop())
        loop->getSelection().addToSelectionBasedOnModifiers (asItem (&node), mods);
}

// Whole pixels between press and release. 0 makes the gesture a click, also when the mouse moved
// and came back to where it started.
int distanceFromPress (const juce::MouseEvent& e) { return juce::roundToInt (e.getDistanceFromDragStart()); }
} // namespace

//==============================================================================
AutomationNodeGUI::AutomationNodeGUI (AutomationNode* n)
    : node (n)
{
    // Keeps the dots above the segments, which rebuild creates and adds anew while older dots
    // stay.
    setAlwaysOnTop (true);
    setComponentID ("CurvePoint");

    if (n != nullptr)
    {
        n->addChangeListener (this);
        n->getValueParameter().addChangeListener (this);
    }

    setMouseCursor (juce::MouseCursor::CrosshairCursor);
}

AutomationNodeGUI::~AutomationNodeGUI()
{
    // The node may be gone before its dot; then there is nothing left to unregister from.
    if (auto* n = node.get())
    {
        n->removeChangeListener (this);
        n->getValueParameter().removeChangeListener (this);
    }
}

AutomationLoopGUI* AutomationNodeGUI::getCanvas() const
{
    return dynamic_cast<AutomationLoopGUI*> (getParentComponent());
}

// Centres the dot on its point. On a parent 200 wide, a node at position 0.25 with a nodeSize of
// 10 gets x = 50 - 5 = 45. Without a loop the size is 0, so the dot can't be seen or hit.
void AutomationNodeGUI::updatePosition()
{
    auto* n = node.get();
    auto* parent = getParentComponent();

    if (n == nullptr || parent == nullptr)
        return;

    auto* loop = n->getLoop();
    const int s = juce::jmax (0, loop != nullptr ? (int) loop->nodeSize : 0);
    const int x = nearest ((float) (parent->getWidth() * n->getPosition())) - s / 2;
    const int y = nearest ((float) (parent->getHeight() * n->getValue())) - s / 2;
    setBounds (x, y, s, s);
}

void AutomationNodeGUI::storeDragStart()
{
    if (auto* n = node.get())
    {
        dragStartValue = (float) n->getValue();
        dragStartPosition = n->getPosition();
        dragStartMinimum = n->getMinimum();
        n->getValueParameter().beginChange();
        n->beginChange();
    }
}

void AutomationNodeGUI::restoreMinimum()
{
    // Fixed nodes are left out here because moveBy does not touch their minimum either.
    if (auto* n = node.get())
        if (! n->isFixed())
            n->setMinimum (dragStartMinimum);
}

void AutomationNodeGUI::recordDrag (VexoHistory* history)
{
    if (auto* n = node.get())
    {
        n->getValueParameter().recordChange (history, {});
        n->recordChange (history, {});
    }
}

// The offsets are totals since the press, not steps since the last event, so repeated calls do not
// add up. From a start of 0.25, a dp of 0.25 gives 0.5, and a following dp of 0.3 gives 0.55.
bool AutomationNodeGUI::moveBy (bool snap, float dv, float dp, bool& valueChanged)
{
    valueChanged = false;
    auto* n = node.get();

    if (n == nullptr)
        return false;

    auto* loop = n->getLoop();
    n->setSnapToPart (snap);

    if (! n->isFixed())
    {
        if (auto* previous = n->getPreviousNode())
            n->setMinimum (previous->getPosition());
        else
            n->setMinimum (n->getMinimum());
    }

    valueChanged = n->setValue (dragStartValue + dv);

    const double newPosition = (double) (float) dragStartPosition + dp;
    bool clamp = true;

    // Only a node that isn't fixed, in a loop of growable length, may go past the end: a new
    // position of 1.2 is then passed on unclamped, and mouseUp fits the length afterwards.
    if (newPosition >= 1.0 && ! n->isFixed() && loop != nullptr)
        clamp = ! loop->growableLength;

    const bool positionChanged = n->setPosition (clamp, newPosition);
    n->sendChangeMessage();
    return positionChanged;
}

void AutomationNodeGUI::mouseDown (const juce::MouseEvent& e)
{
    auto* n = node.get();

    if (n == nullptr)
        return;

    toFront (false);
    selectOnMouseUp = selectOnPress (*n, e.mods);

    // Every dot stores its start, not just the pressed one, because the drag may also move
    // selected nodes and followers, and the release restores the minimum of them all.
    if (auto* canvas = getCanvas())
        for (auto* c : canvas->nodeComponents)
            c->storeDragStart();
    else
        storeDragStart();
}

void AutomationNodeGUI::mouseDrag (const juce::MouseEvent& e)
{
    auto* n = node.get();
    auto* canvas = getCanvas();

    if (n == nullptr || canvas == nullptr || canvas->getWidth() <= 0 || canvas->getHeight() <= 0)
        return;

    auto* loop = n->getLoop();
    const bool snap = e.mods.isRightButtonDown();
    // Pixels become fractions of the canvas: 20 pixels down on a height of 100 is a dv of 0.2. The
    // size check above keeps these divisions from dividing by zero.
    float dv = (float) e.getDistanceFromDragStartY() / (float) canvas->getHeight();
    float dp = (float) e.getDistanceFromDragStartX() / (float) canvas->getWidth();

    bool valueChanged = false;
    const bool positionChanged = moveBy (snap, dv, dp, valueChanged);

    // The dragged node leads: when neither its value nor its position changed, the other nodes are
    // not moved for this event.
    if (! (valueChanged || positionChanged))
        return;

    // Hold the components by safe pointers: a move may tell listeners that change
    // the curve.
    juce::Array<juce::Component::SafePointer<AutomationNodeGUI>> others;

    for (auto* c : canvas->nodeComponents)
        others.add (c);

    for (int i = others.size(); --i >= 0;)
        if (auto* c = others[i].getComponent())
            if (c != this && c->getNode() != nullptr && c->getNode()->isSelected())
            {
                bool ignored = false;
                c->moveBy (snap, dv, dp, ignored);
            }

    // The unselected nodes after the dragged one follow it once its position changes, each
    // direction having its own switch. With only followHorizontally set, a dp of 0.1 takes
    // followers that started at 0.6 and 0.8 to 0.7 and 0.9, and their values go back to those of
    // the press.
    if (positionChanged && loop != nullptr)
    {
        if (! loop->followHorizontally)
            dp = 0.0f;

        if (! loop->followVertically)
            dv = 0.0f;

        if (dp != 0.0f || dv != 0.0f)
        {
            // If this dot is not in the list the index is -1, and the loop below does not run.
            const int index = others.indexOf (this);

            for (int i = index + 1; index >= 0 && i < others.size(); ++i)
                if (auto* c = others[i].getComponent())
                    if (c->getNode() != nullptr && ! c->getNode()->isSelected())
                    {
                        bool ignored = false;
                        c->moveBy (false, dv, dp, ignored);
                    }
        }
    }

    if (loop != nullptr)
    {
        // Sorting waits until all the moves of this event are done, because the follower loop
        // relies on the canvas order. When the order changes, rebuild keeps the dots of nodes that
        // stay.
        loop->notifyNodeMoved (n);
        loop->sortNodes();
    }
}

void AutomationNodeGUI::mouseUp (const juce::MouseEvent& e)
{
    auto* n = node.get();

    if (n == nullptr)
        return;

    auto* loop = n->getLoop();
    const int d = distanceFromPress (e);

    // Every node the drag moved: the dragged one, the selected ones and the
    // followers, in canvas order.
    juce::Array<juce::Component::SafePointer<AutomationNodeGUI>> dots;

    if (auto* canvas = getCanvas())
        for (auto* c : canvas->nodeComponents)
            dots.add (c);
    else
        dots.add (this);

    // The narrowed minimum must not outlive the gesture. After a plain click this just writes back
    // the value stored at the press.
    for (auto& c : dots)
        if (c != nullptr)
            c->restoreMinimum();

    // The selection put off at the press: dragging one of three selected nodes moves all three,
    // while clicking it without modifiers leaves only that one selected.
    if (d == 0 && selectOnMouseUp)
        selectByModifiers (*n, e.mods);

    if (d == 0)
    {
        if (loop != nullptr)
            loop->notifyNodeClicked (n, e);
    }
    else
    {
        // One step restores the whole gesture, value and position of every node it
        // moved (nodes that did not move record nothing).
        if (e.eventComponent == this)
            if (auto* history = HistorySource::beginTransaction ("nodes moved", this))
                for (auto& c : dots)
                    if (c != nullptr)
                        c->recordDrag (history);

        if (loop != nullptr)
            loop->notifyNodeMoved (n);
    }

    // Runs at the release, after the undo step is recorded, since during the drag every move is
    // computed from the positions stored at the press.
    if (loop != nullptr && loop->growableLength)
        loop->fitLengthToNodes();
}

void AutomationNodeGUI::mouseDoubleClick (const juce::MouseEvent& e)
{
    auto* n = node.get();

    // A fixed node is part of the curve's frame: it is never removed.
    if (n == nullptr || n->isFixed())
        return;

    // Without a history the node stays. A new transaction keeps the removal apart from earlier
    // steps, so that it can be undone alone.
    if (auto* history = HistorySource::findHistory (e.eventComponent))
    {
        history->beginNewTransaction ("remove node");
        n->moveToTrash (history);
    }
}

void AutomationNodeGUI::paint (juce::Graphics& g)
{
    auto* n = node.get();

    if (n == nullptr)
        return;

    const auto& look = *ShottyLook::getInstance();
    g.setColour (n->isSelected() ? look.highlightColour : juce::Colours::white);
    g.fillEllipse (getLocalBounds().toFloat());
}

//==============================================================================
LoopSegmentGUI::LoopSegmentGUI (AutomationNode* n)
    : node (n)
{
    setComponentID ("CurveSegment");
    if (n != nullptr)
    {
        // The outline depends on the node itself, its curve amount and its value, so a change to
        // each of them has to lay the segment out again.
        n->addChangeListener (this);
        n->getCurveParameter().addChangeListener (this);
        n->getValueParameter().addChangeListener (this);
    }

    // Only the mouse cursor is set by this call: there is no parent canvas yet, so updateBounds
    // returns at once.
    changeListenerCallback (nullptr);
}

LoopSegmentGUI::~LoopSegmentGUI()
{
    if (auto* n = node.get())
    {
        n->removeChangeListener (this);
        n->getCurveParameter().removeChangeListener (this);
        n->getValueParameter().removeChangeListener (this);
    }
}

AutomationLoopGUI* LoopSegmentGUI::getCanvas() const
{
    return dynamic_cast<AutomationLoopGUI*> (getParentComponent());
}

// Also the margin left and right of the curve. It is 0 outside a canvas, where the curve then
// fills the whole width and paint leaves out the handle.
int LoopSegmentGUI::nodeSize() const
{
    auto* n = node.get();
    auto* loop = n != nullptr ? n->getLoop() : nullptr;
    return getCanvas() != nullptr && loop != nullptr ? juce::jmax (0, (int) loop->nodeSize) : 0;
}

void LoopSegmentGUI::updateBounds()
{
    auto* n = node.get();
    auto* canvas = getCanvas();

    if (n == nullptr || canvas == nullptr)
        return;

    const float W = (float) canvas->getWidth(), H = (float) canvas->getHeight();
    const int s = nodeSize();
    const float a = (float) n->getValue();
    auto* next = n->getNextNode();

    float dy = 0.0f;
    bool rising = true;

    if (next != nullptr)
    {
        dy = ((float) next->getValue() - a) * H;
        rising = a < (float) next->getValue();
    }

    // The component reaches one node size beyond both ends of the curve. With a canvas 400 wide,
    // size 10 and nodes at 0.25 and 0.5, x0 is 90, x1 is 190 and the width is 20 + 100 = 120, so
    // local x 10 lies on the first node.
    const int x0 = (int) (W * (float) n->getPosition() - (float) s);
    // The last segment ends where a node at position 1 would.
    const int x1 = (int) (W * (next != nullptr ? (float) next->getPosition() : 1.0f) - (float) s);
    setBounds (x0, 0, 2 * s + (x1 - x0), (int) H);

    const int w = getWidth();
    // Centres the handle on the curve's midpoint. With values 0.25 and 0.75 on a height of 200, dy
    // is 100; if shape answers 0.5, y is 50 + 50 - 5 = 95 for a size of 10. In the last segment dy
    // is 0, which puts the handle level with the node.
    handleArea = { w / 2 - s / 2, (int) ((float) n->shape (rising, 0.5) * dy + a * H - (float) s / 2.0f), s, s };
    // Needed even when the bounds stay the same, because the curve inside them may have changed.
    repaint();
}

juce::Path LoopSegmentGUI::createCurvePath()
{
    juce::Path path;
    auto* n = node.get();

    if (n == nullptr)
        return path;

    const float h = (float) getHeight();
    const float a = (float) n->getValue(), b = (float) n->getNextValue();
    const int s = nodeSize();
    const float x0 = (float) s;
    // The pixel columns between the two nodes, without the margins. It can be 0 or negative when
    // the next node lies at or left of this one; the loop below then does not run, so nothing is
    // divided by zero.
    const int L = getWidth() - 2 * s;
    const bool rising = b > a;

    path.startNewSubPath (x0, a * h);

    for (int i = 0; i < L; ++i)
        path.lineTo (x0 + (float) i, (float) n->shape (rising, (double) i / L) * (b - a) * h + a * h);

    // The loop stops one column short, so the end point is added here with the shape taken at
    // exactly 1.0.
    path.lineTo (x0 + (float) juce::jmax (0, L), (float) n->shape (rising, 1.0) * (b - a) * h + a * h);
    return path;
}

void LoopSegmentGUI::paint (juce::Graphics& g)
{
    auto* n = node.get();

    if (n == nullptr)
        return;

    const auto& look = *ShottyLook::getInstance();
    const auto colour = n->isSelected() ? look.highlightColour : juce::Colours::white;
    const auto curve = createCurvePath();

    // The fill is a copy closed along the bottom edge. The stroke uses the open curve, so no line
    // is drawn down the sides.
    auto fill = curve;
    const auto end = curve.getCurrentPosition();
    fill.lineTo (end.x, (float) getHeight());
    fill.lineTo ((float) nodeSize(), (float) getHeight());
    fill.closeSubPath();

    g.setColour (colour.withAlpha (0.3f));
    g.fillPath (fill);
    g.setColour (colour);
    g.strokePath (curve, juce::PathStrokeType (1.0f));

    if (getCanvas() != nullptr)
    {
        const float d = 0.8f * (float) nodeSize();
        const juce::Rectangle<float> circle ((float) handleArea.getX(), (float) handleArea.getY(), d, d);

        // A filled handle marks the Flex mode, the same mode that gets the up-down cursor.
        if (n->getMode() == SegmentShape::Flex)
            g.fillEllipse (circle);
        else
            g.drawEllipse (circle, 1.0f);
    }
}

// The segment is as tall as the canvas, so a press beside the handle has to fall through to the
// canvas, where it can start a lasso or add a node.
bool LoopSegmentGUI::hitTest (int x, int y)
{
    return handleArea.contains (x, y);
}

void LoopSegmentGUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    auto* n = node.get();

    if (n == nullptr)
        return;

    setMouseCursor (n->getMode() == SegmentShape::Flex ? juce::MouseCursor::UpDownResizeCursor
                                                       : juce::MouseCursor::NormalCursor);

    if (auto* canvas = getCanvas())
    {
        // The preceding segment ends at this node and has to follow its changes too. An index of 0
        // has no predecessor, and -1 means this segment is not in the list.
        const int index = canvas->segmentComponents.indexOf (this);

        if (index > 0)
            canvas->segmentComponents.getUnchecked (index - 1)->updateBounds();
    }

    updateBounds();
}

void LoopSegmentGUI::mouseDown (const juce::MouseEvent& e)
{
    auto* n = node.get();

    if (n == nullptr)
        return;

    lastMouseY = e.y;
    n->getCurveParameter().beginChange();
    selectOnMouseUp = selectOnPress (*n, e.mods);
}

void LoopSegmentGUI::mouseDrag (const juce::MouseEvent& e)
{
    auto* n = node.get();

    if (n == nullptr || getHeight() <= 0)
        return;

    auto* next = n->getNextNode();
    // Makes the curve follow the mouse whichever way the segment runs. On a height of 200, moving
    // up 10 pixels adds 0.05 when the next value is smaller and takes off 0.05 otherwise, also in
    // the last segment.
    const double direction = next != nullptr && next->getValue() < n->getValue() ? 1.0 : -1.0;
    n->setCurve (n->getCurve() + (lastMouseY - e.y) * direction / getHeight());
    // Unlike a dot's drag, this one adds up small steps, so the reference moves along with each
    // event.
    lastMouseY = e.y;
}

void LoopSegmentGUI::mouseUp (const juce::MouseEvent& e)
{
    auto* n = node.get();

    if (n == nullptr)
        return;

    const int d = distanceFromPress (e);

    if (d == 0 && selectOnMouseUp)
        selectByModifiers (*n, e.mods);

    if (d == 0 && isPopupClick (e.mods))
    {
        juce::PopupMenu menu;
        buildMenu (menu);
        // The choice can arrive after a rebuild has deleted this segment, so the callback must not
        // hold a plain pointer to it.
        juce::Component::SafePointer<LoopSegmentGUI> self (this);
        auto apply = RepaintBeforeWork::choice<int> (this, [self] (int result)
        {
            if (auto* s = self.getComponent())
                s->applyMenuResult (result);
        });

        if (presentMenu)
            presentMenu (menu, apply);
        else
            menu.showMenuAsync ({}, apply);
    }
    else if (d != 0)
    {
        if (auto* history = HistorySource::beginTransaction ("change curve", this))
            n->getCurveParameter().recordChange (history, {});
    }
}

void LoopSegmentGUI::buildMenu (juce::PopupMenu& menu)
{
    auto* n = node.get();
    const auto names = SegmentShape::getModeNames();

    // Ids start at 1 because 0 means that nothing was chosen. applyMenuResult takes 1 to 4 as
    // modes and 5 as the mirror item, so a fifth mode name would need those ids changed.
    for (int i = 0; i < names.size(); ++i)
        menu.addItem (i + 1, names[i], true, n != nullptr && n->getMode() == i);

    menu.addSeparator();
    menu.addItem (5, "mirror y");
}

void LoopSegmentGUI::applyMenuResult (int result)
{
    auto* n = node.get();

    if (n == nullptr || result <= 0)
        return;

    if (result <= 4)
    {
        // Undoes the shift by one made in buildMenu: id 3 sets mode 2.
        n->setMode (result - 1);
        return;
    }

    if (result != 5)
        return;

    auto* loop = n->getLoop();

    if (loop == nullptr)
        return;

    auto* history = HistorySource::beginTransaction ("mirror y", this);

    // Mirrors the whole curve, not just this segment: a normalised value of 0.25 becomes 0.75.
    // Each value begins its change before it is set, so that recordChange has the old state to
    // compare with.
    for (int i = loop->getNumNodes(); --i >= 0;)
        if (auto* other = loop->getNode (i))
        {
            auto& value = other->getValueParameter();
            value.beginChange();
            value.setNormalisedValue (nullptr, true, 1.0 - value.getNormalisedValue());
            value.recordChange (history, {});
        }
}

//==============================================================================
AutomationLoopGUI::AutomationLoopGUI (AutomationLoop* l)
    : loop (l)
{
    setComponentID ("CurveEditor");
    addAndMakeVisible (lasso);
    lasso.setAlwaysOnTop (true);

    if (l != nullptr)
        l->addChangeListener (this);

    // Virtual calls made during construction resolve to this class, so the first segments come
    // from its own createSegmentComponent.
    rebuild();
}

AutomationLoopGUI::~AutomationLoopGUI()
{
    // No layout pass may arrive once the components below are being deleted.
    cancelPendingUpdate();

    if (auto* l = loop.get())
        l->removeChangeListener (this);

    nodeComponents.clear();
    segmentComponents.clear();
}

LoopSegmentGUI* AutomationLoopGUI::createSegmentComponent (AutomationNode* node)
{
    if (auto* l = loop.get())
    {
        // Owns the editor until its type is known: one that is not a LoopSegmentGUI is destroyed
        // here and the default segment is made instead.
        std::unique_ptr<juce::Component> made (l->createNodeEditor (node));

        if (auto* segment = dynamic_cast<LoopSegmentGUI*> (made.get()))
        {
            // Ownership passes to the caller; rebuild puts the segment into its owned array.
            made.release();
            return segment;
        }
    }

    return new LoopSegmentGUI (node);
}

void AutomationLoopGUI::rebuild()
{
    auto* l = loop.get();

    if (l == nullptr)
        return;

    juce::Array<AutomationNode*> current;

    for (int i = 0; i < l->getNumNodes(); ++i)
        if (auto* n = l->getNode (i))
            current.add (n);

    bool changed = current != knownNodes || nodeComponents.size() != current.size();

    // Catches a new node at an old node's address, which the comparison of addresses lets through:
    // the dot's weak reference to the deleted node is null and so differs.
    for (int i = 0; i < nodeComponents.size() && ! changed; ++i)
        changed = nodeComponents.getUnchecked (i)->getNode() != current.getUnchecked (i);

    if (changed)
    {
        knownNodes = current;
        segmentComponents.clear();

        // Node components of nodes that stay are kept (in the new order), so that a
        // node dragged past its neighbour goes on with its drag and records it.
        juce::OwnedArray<AutomationNodeGUI> previous;
        // Dots still in this array at the end of the block belong to nodes that are gone, and are
        // deleted with it.
        previous.swapWith (nodeComponents);

        for (auto* n : current)
        {
            // Segments are added in node order, since a segment finds its predecessor by its index
            // in this array.
            auto* segment = segmentComponents.add (createSegmentComponent (n));
            addAndMakeVisible (segment);

            AutomationNodeGUI* dot = nullptr;

            for (int i = 0; i < previous.size() && dot == nullptr; ++i)
                if (previous.getUnchecked (i)->getNode() == n)
                    dot = previous.removeAndReturn (i);

            if (dot == nullptr)
                dot = new AutomationNodeGUI (n);

            nodeComponents.add (dot);
            addAndMakeVisible (dot);
        }
    }

    // Lays out at once, also when the node list is unchanged, since the loop may have changed in
    // other ways.
    handleAsyncUpdate();
}

void AutomationLoopGUI::handleAsyncUpdate()
{
    // Without a size nothing can be placed; resized runs this pass again once there is one.
    if (getWidth() < 1 || getHeight() < 1)
        return;

    for (auto* s : segmentComponents)
        s->updateBounds();

    for (auto* n : nodeComponents)
        n->updatePosition();

    repaint();
}

void AutomationLoopGUI::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (auto* l = loop.get())
        if (source == static_cast<juce::ChangeBroadcaster*> (l))
            rebuild();
}

void AutomationLoopGUI::paint (juce::Graphics& g)
{
    g.fillAll (ShottyLook::getInstance()->backgroundColour);
}

void AutomationLoopGUI::mouseDoubleClick (const juce::MouseEvent& e)
{
    auto* l = loop.get();

    if (l == nullptr || getWidth() <= 0 || getHeight() <= 0)
        return;

    const auto p = e.getEventRelativeTo (this).getPosition();
    // The value comes from y and the position from x: a double-click at (300, 50) on a canvas of
    // 400 by 200 gives value 0.25 and position 0.75.
    l->addNode (e.mods.isRightButtonDown(), HistorySource::findHistory (this),
                (float) p.y / (float) getHeight(), (float) p.x / (float) getWidth());
}

void AutomationLoopGUI::mouseDown (const juce::MouseEvent& e)
{
    // Cleared first, so that a press that starts no lasso leaves the drag and the release without
    // one to continue or end.
    lassoActive = false;

    if (e.eventComponent != this || ! e.mods.isLeftButtonDown() || loop == nullptr)
        return;

    lasso.beginLasso (e, this);
    lassoActive = true;
}

void AutomationLoopGUI::mouseDrag (const juce::MouseEvent& e)
{
    if (lassoActive && e.eventComponent == this)
        lasso.dragLasso (e);
}

void AutomationLoopGUI::mouseUp (const juce::MouseEvent& e)
{
    if (e.eventComponent != this)
        return;

    if (lassoActive)
        lasso.endLasso();

    lassoActive = false;

    if (auto* l = loop.get())
        if (e.getDistanceFromDragStart() == 0 && l->getSelection().getNumSelected() > 0)
            l->getSelection().deselectAll();
}

juce::SelectedItemSet<ListItem*>& AutomationLoopGUI::getLassoSelection()
{
    if (auto* l = loop.get())
        return l->getSelection();

    // A reference has to be returned even when the loop is gone, so the canvas keeps a set of its
    // own for that case.
    return emptySelection;
}

void AutomationLoopGUI::findLassoItemsInArea (juce::Array<ListItem*>& results, const juce::Rectangle<int>& area)
{
    for (auto* c : nodeComponents)
        if (auto* n = c->getNode())
            if (area.contains (c->getBounds()))
                results.add (asItem (n));
}
