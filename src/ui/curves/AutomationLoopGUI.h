#pragma once

#include "curves/AutomationLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>

class AutomationLoopGUI;

/** Whether a click asks for a popup menu: the right button, or Ctrl held. */
inline bool isPopupClick (const juce::ModifierKeys& mods) { return mods.isRightButtonDown() || mods.isCtrlDown(); }

/** One node of a curve editor: a dot that is selected, dragged (with the other
    selected nodes) and removed by a double-click. A drag is one "nodes moved" step. */
class AutomationNodeGUI : public juce::Component,
                          public juce::ChangeListener
{
public:
    explicit AutomationNodeGUI (AutomationNode* node);
    ~AutomationNodeGUI() override;

    AutomationNode* getNode() const { return node.get(); }

    /** Places the dot on the node's point of the parent canvas. */
    void updatePosition();

    /** Moves the node from where the last press found it; answers whether the
        position changed (and whether the value changed in valueChanged). */
    bool moveBy (bool snap, float dv, float dp, bool& valueChanged);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { updatePosition(); }

private:
    friend class AutomationLoopGUI;

    AutomationLoopGUI* getCanvas() const;

    /** Remembers value, position and position minimum, and begins the parameters'
        gestures, so that one undo step can restore whatever the drag moves. */
    void storeDragStart();

    /** The position minimum of before the drag (a drag narrows it to the
        predecessor's position while it lasts). */
    void restoreMinimum();

    /** Records the node's changes since storeDragStart into the open transaction. */
    void recordDrag (VexoHistory* history);

    float dragStartValue = 0.0f;
    double dragStartPosition = 0.0;
    double dragStartMinimum = 0.0;
    juce::WeakReference<AutomationNode> node;
    bool selectOnMouseUp = false;
};

/** The curve from a node to the next one, filled underneath, with a handle in its
    middle: dragging the handle bends the curve ("change curve"); a popup click on it
    offers the segment shapes and "mirror y". Only the handle takes the mouse. */
class LoopSegmentGUI : public juce::Component,
                       public juce::ChangeListener
{
public:
    explicit LoopSegmentGUI (AutomationNode* node);
    ~LoopSegmentGUI() override;

    virtual void updateBounds();

    AutomationNode* getNode() const { return node.get(); }
    juce::Rectangle<int> getHandleArea() const { return handleArea; }

    /** The curve through one point per pixel column, in this component's coordinates. */
    juce::Path createCurvePath();

    /** The segment menu; applyMenuResult takes its choice (0: none). */
    void buildMenu (juce::PopupMenu& menu);
    void applyMenuResult (int result);

    /** How the menu is shown: asynchronously by default; the callback gets the id. */
    std::function<void (juce::PopupMenu&, std::function<void (int)>)> presentMenu;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;

private:
    AutomationLoopGUI* getCanvas() const;
    int nodeSize() const;

    juce::int32 lastMouseY = 0;
    bool selectOnMouseUp = false;
    juce::Rectangle<int> handleArea;
    juce::WeakReference<AutomationNode> node;
};

/** The curve editor canvas of a breakpoint curve: one node dot and one segment per
    node, a lasso for selecting nodes, and a double-click that adds a node ("add
    node"; with the right button the position snaps). Holds the curve weakly. */
class AutomationLoopGUI : public juce::AsyncUpdater,
                          public juce::Component,
                          public juce::ChangeListener,
                          public juce::LassoSource<ListItem*>
{
public:
    explicit AutomationLoopGUI (AutomationLoop* loop);
    ~AutomationLoopGUI() override;

    AutomationLoop* getLoop() const { return loop.get(); }

    /** Recreates the node and segment components when the node list changed (also
        when a node was replaced by one at the same address), then lays them out. */
    void rebuild();

    /** The layout pass. */
    void handleAsyncUpdate() override;

    void paint (juce::Graphics&) override;
    void childBoundsChanged (juce::Component*) override {}
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void resized() override { handleAsyncUpdate(); }

    juce::SelectedItemSet<ListItem*>& getLassoSelection() override;
    void findLassoItemsInArea (juce::Array<ListItem*>& results, const juce::Rectangle<int>& area) override;

    /** The segment component of a node: the loop's own node editor when it makes
        one, else a LoopSegmentGUI. */
    virtual LoopSegmentGUI* createSegmentComponent (AutomationNode* node);

    int getNumNodeComponents() const { return nodeComponents.size(); }
    AutomationNodeGUI* getNodeComponent (int index) const { return nodeComponents[index]; }
    LoopSegmentGUI* getSegmentComponent (int index) const { return segmentComponents[index]; }
    juce::LassoComponent<ListItem*>& getLasso() { return lasso; }

private:
    friend class AutomationNodeGUI;
    friend class LoopSegmentGUI;

    juce::LassoComponent<ListItem*> lasso;
    juce::OwnedArray<AutomationNodeGUI> nodeComponents;
    juce::OwnedArray<LoopSegmentGUI> segmentComponents;
    juce::Array<AutomationNode*> knownNodes;
    juce::WeakReference<AutomationLoop> loop;
    juce::SelectedItemSet<ListItem*> emptySelection;
    bool lassoActive = false;
};
