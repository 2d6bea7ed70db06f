#pragma once

#include "core/AnyThreadBroadcaster.h"
#include "core/MakerHook.h"
#include "curves/Marker.h"

class AutomationLoop;
class AutomationNode;

/** The shapes of the segment that starts at a node. */
struct SegmentShape
{
    enum Mode : juce::int32
    {
        Linear = 0,
        Exponential = 1,
        Flex = 2,
        Sine = 3
    };

    /** The menu texts of the modes, in mode order. */
    static juce::StringArray getModeNames() { return { "linear", "exponential", "flex", "sine" }; }

    /** The shape at x (clamped to 0..1), from 0 at x = 0 to 1 at x = 1; the
        exponential shape is concave when rising and convex when falling, the flex
        shape bends by curve (0.5 is straight). Unknown modes give 0. */
    static double evaluate (int mode, bool rising, double x, double curve);

    /** The level (1 − value) at x along a segment from one level to another: the one
        definition of a segment that the curve's table, its editors and the envelope
        renderer share. "Rising" is judged on the value axis the curve is drawn on, so
        a falling level takes the rising (concave) exponential form. */
    static double levelAt (int mode, double fromLevel, double toLevel, double x, double curve)
    {
        return fromLevel + evaluate (mode, toLevel < fromLevel, x, curve) * (toLevel - fromLevel);
    }
};

/** How owners and editors hear about a breakpoint curve. */
class AutomationLoopListener
{
public:
    virtual ~AutomationLoopListener() = default;

    /** Nodes were added, removed, moved or reshaped, or the curve was loaded. */
    virtual void loopChanged() {}

    /** A node was pressed and released without a drag. */
    virtual void nodeClicked (AutomationNode*, const juce::MouseEvent&) {}

    /** A node was dragged (during the drag and once more on release). */
    virtual void nodeMoved (AutomationNode*) {}
};

/** A breakpoint of a curve: a marker on its loop (the position) with a value 0..1,
    the shape and curvature of the segment that starts here, and a fixed flag that
    editors respect. */
class AutomationNode : public Marker,
                       public XmlAbleListItem
{
public:
    VEXO_XMLABLE (AutomationNode)

    explicit AutomationNode (AutomationLoop* loop, const juce::XmlElement* xml = nullptr);
    ~AutomationNode() override;

    AutomationLoop* getLoop() const { return loop.get(); }

    double getValue() const { return valueParameter.getValue(); }

    /** Stores the value clamped to 0..1 (in single precision); answers false and sends
        nothing when it is unchanged. */
    bool setValue (double value);
    using Parameter::setValue;

    double getCurve() const { return curveParameter.getValue(); }

    /** Sets the curvature (the parameter keeps it within 0.01..0.99); always sends a
        change message. */
    void setCurve (double curve);

    juce::int32 getMode() const { return segmentMode; }

    /** Stores a different mode and sends a change message. */
    void setMode (juce::int32 mode);

    void setFixed (bool shouldBeFixed) { fixed = shouldBeFixed; }
    bool isFixed() const { return fixed; }

    /** A fixed node is never removed by the user: it stays out of the trash and out
        of clearing the list (only reading a whole curve replaces it). */
    bool isRemovable() override { return ! fixed; }
    void moveToTrash (VexoHistory* history) override;

    /** Whether the node is in its loop's selection (looked up). */
    bool isSelected();
    bool isSelectedCached() const { return selectedCache; }

    /** The neighbours in the loop; for a node not yet listed, the next node is the
        loop's first and there is no previous one. */
    AutomationNode* getNextNode();
    AutomationNode* getPreviousNode();

    /** The next node's position, 1.0 without one. */
    double getNextPosition();

    /** The next node's value, this node's own without one. */
    double getNextValue();

    /** This node's segment shape at x. */
    double shape (bool rising, double x) const;

    SimpleParameter& getValueParameter() { return valueParameter; }
    SimpleParameter& getCurveParameter() { return curveParameter; }

    /** Reads "minpos", "maxpos", "pos", "value", "fixed", "curve" and "mode". A
        loaded position is never snapped; a range that is missing its maximum, or
        whose minimum exceeds its maximum, becomes 0..1. */
    virtual void readXml (const juce::XmlElement& element);

    /** Writes the attributes readXml reads, in the same order. */
    virtual void writeXml (juce::XmlElement& element);

    /** Takes the element's "id" (the current one when absent), then readXml. */
    void fromXml (const juce::XmlElement& element, int, VexoHistory*) override;
    void toXml (juce::XmlElement& element, int) override { writeXml (element); }

    /** Registers with the loop's selection when the node arrives in its loop, and
        unregisters (and leaves the selection) when it leaves every list or goes to
        the trash. */
    void setList (List* newList) override;

private:
    /** Refreshes the selection cache and repaints editors on selection changes. */
    struct SelectionWatcher : public juce::ChangeListener
    {
        explicit SelectionWatcher (AutomationNode& n) : node (n) {}
        void changeListenerCallback (juce::ChangeBroadcaster*) override;
        AutomationNode& node;
    };

    void stopWatchingSelection();

    juce::int32 segmentMode = SegmentShape::Flex;
    SimpleParameter curveParameter { "curve", 0.01, 0.99, 0.5 };
    SimpleParameter valueParameter { "value", 0.0, 1.0, 0.0 };
    juce::WeakReference<AutomationLoop> loop;
    bool selectedCache = false;
    bool fixed = false;
    bool watchingSelection = false;
    SelectionWatcher selectionWatcher { *this };

    JUCE_DECLARE_WEAK_REFERENCEABLE (AutomationNode)
};

/** A breakpoint curve: owns its nodes sorted by position, tells its listeners (newest
    first) of changes, keeps the editor's selection and saves as XML. The owner sets the
    public fields (maxNodes 0: no limit; length in beats) directly. */
class AutomationLoop : public Sequence,
                       public AnyThreadUpdater,
                       public virtual XmlAbleList<AutomationNode>,
                       public virtual juce::ChangeListener
{
public:
    VEXO_XMLABLE (AutomationLoop)

    AutomationLoop();
    ~AutomationLoop() override;

    /** Appends the listener (no duplicate check: owners add themselves once). */
    void addListener (AutomationLoopListener* listener) { listeners.add (listener); }
    void removeListener (AutomationLoopListener* listener) { listeners.removeAllInstancesOf (listener); }

    double getLength() override { return length; }
    virtual juce::int32 getNumNodes() { return size(); }
    AutomationNode* getNode (int index) { return dynamic_cast<AutomationNode*> (getItem (index)); }

    /** Adds a node at the (clamped, optionally snapped) position with the value: in
        the transaction "add node" with a history. Nothing happens at the node limit.
        Answers the node, or null. */
    AutomationNode* addNode (bool snap, VexoHistory* history, float value, float position);

    /** Nodes enter at their sorted place whatever the index (after the first node
        of equal position the search meets). Other items are ignored. */
    void insertItem (ListItem* item, int index) override;
    void removeItem (ListItem* item) override;

    /** Stable sort by position, then a change message (editors call it while
        dragging, when positions change without re-insertion). */
    void sortNodes();

    /** Grows the length when the nodes span more than 1/1.2 of it: the first node
        moves to 0 and the span becomes 1/1.2 of the new length. */
    void fitLengthToNodes();

    /** Samples 1 − value into table[0..size) between the nodes (also while they are out
        of order); entries outside them are left alone. Needs two nodes. */
    void getValueAt (double* table, juce::int32 size);

    /** loopChanged on every listener, newest first. */
    virtual void notifyLoopChanged();
    virtual void notifyLoaded();

    /** For the node editors: a node was clicked without a drag, or dragged. */
    void notifyNodeClicked (AutomationNode* node, const juce::MouseEvent& event);
    void notifyNodeMoved (AutomationNode* node);

    /** A new node on this loop (the element is read afterwards by the list). */
    AutomationNode* createItem (const juce::XmlElement* element) override;

    /** The segment editor of a node, made by the maker the editors register; null
        without one. The caller owns it. */
    virtual juce::Component* createNodeEditor (AutomationNode* node);
    static void setNodeEditorMaker (std::function<juce::Component* (AutomationNode&)> maker);

    /** -1, 0 or +1 by position (−1 also for positions that do not compare). */
    static int compareNodes (AutomationNode* a, AutomationNode* b);

    /** "length" and one child per node, in list order. */
    virtual void writeAttributes (juce::XmlElement& element, int flags);

    /** Replaces the nodes by one per child element (through the history's trash when
        given, so that undo brings the old nodes back), then notifyLoaded and a
        change message. */
    virtual void readAttributes (const juce::XmlElement& element, int flags, VexoHistory* history);

    void toXml (juce::XmlElement& element, int flags) override { writeAttributes (element, flags); }
    void fromXml (const juce::XmlElement& element, int flags, VexoHistory* history) override
    {
        readAttributes (element, flags, history);
    }

    void changeListenerCallback (juce::ChangeBroadcaster*) override { notifyLoopChanged(); }
    void handleAsyncUpdate() override { notifyLoopChanged(); }

    juce::int32 maxNodes = 0;
    double length = 100.0;
    juce::int32 nodeSize = 16;
    bool followHorizontally = false;
    bool followVertically = false;
    bool growableLength = true;

protected:
    void callListeners (const std::function<void (AutomationLoopListener&)>& call);

private:
    int findSortedIndex (AutomationNode* node);

    juce::Array<AutomationLoopListener*> listeners;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AutomationLoop)
};
