/*
 * Keeps a breakpoint curve: its nodes, the shapes of the segments between them, and the loop that
 * owns and sorts them. A node's setters send change messages, and the loop listens to each node
 * from insertion to removal and turns what it hears into loopChanged for its listeners. A node
 * reaches its loop and the selection through a weak reference, which is null once the loop is
 * gone. Reading a curve replaces its nodes, and insertItem puts each one at its sorted place.
 */
#include "curves/AutomationLoop.h"
#include "core/CopyLoad.h"
#include "core/VexoHistory.h"


namespace
{
MakerHook<juce::Component, AutomationNode>& nodeEditorMaker()
{
    static MakerHook<juce::Component, AutomationNode> hook;
    return hook;
}

/** A stored number, or the fallback when absent or not finite. */
double finiteAttribute (const juce::XmlElement& element, const char* name, double fallback)
{
    if (! element.hasAttribute (name))
        return fallback;

    const double v = XmlAble::readDoubleAttribute (element, name, fallback);
    return std::isfinite (v) ? v : fallback;
}

/** The table index of a position: truncated, within [0, size]. */
int tableIndex (double position, int size)
{
    // With 512 entries, position 0.25 gives 128, 0.999 gives 511 and 1.0 gives 512, which is one
    // past the last entry and serves as an exclusive end.
    const double scaled = position * size;

    // Written as a negation so that NaN, which fails every ordered comparison, ends at 0 too and
    // does not reach the cast to int.
    if (! (scaled > 0.0))
        return 0;

    return scaled >= (double) size ? size : (int) scaled;
}
} // namespace

//==============================================================================
double SegmentShape::evaluate (int mode, bool rising, double x, double curve)
{
    // An unknown mode can arrive from a stored state, as setMode takes any number; with 0 here
    // levelAt holds the segment at its starting level.
    if (mode < Linear || mode > Sine)
        return 0.0;

    x = x < 0.0 ? 0.0 : juce::jmin (1.0, x);

    switch (mode)
    {
        case Linear:
            return x;

        case Exponential:
            // The two forms mirror each other: at x = 0.5 the rising one gives 2 - 1.414 = 0.586
            // and the falling one 1.414 - 1 = 0.414.
            return rising ? 2.0 - std::pow (2.0, 1.0 - x) : std::pow (2.0, x) - 1.0;

        case Flex:
        {
            // The curve is the height at the middle: with curve 0.25, k is -3 and x = 0.5 gives
            // 0.5 / (1.5 + 0.5) = 0.25. It must not be 0, which the node's parameter range keeps
            // out.
            const double k = 1.0 - 1.0 / curve;
            return x / ((x - 1.0) * k + x);
        }

        default:
            return (std::cos (juce::MathConstants<double>::pi * x - juce::MathConstants<double>::pi) + 1.0) * 0.5;
    }
}

//==============================================================================
AutomationNode::AutomationNode (AutomationLoop* ownerLoop, const juce::XmlElement* xml)
    : Marker (ownerLoop, {}),
      loop (ownerLoop)
{
    if (xml != nullptr)
        readXml (*xml);
}

AutomationNode::~AutomationNode()
{
    masterReference.clear();
    stopWatchingSelection();
}

bool AutomationNode::setValue (double v)
{
    if (! std::isfinite (v))
        return false;

    // Rounding to float before the comparison lets a repeated call with the same double match what
    // was stored; 0.1 left unrounded would differ each time and send a message.
    v = (double) (float) (v < 0.0 ? 0.0 : juce::jmin (1.0, v));

    if (v == getValue())
        return false;

    valueParameter.setValue (nullptr, {}, true, v);
    sendChangeMessage();
    return true;
}

void AutomationNode::setCurve (double curve)
{
    curveParameter.setValue (nullptr, {}, true, curve);
    sendChangeMessage();
}

void AutomationNode::setMode (juce::int32 mode)
{
    if (mode == segmentMode)
        return;

    segmentMode = mode;
    sendChangeMessage();
}

void AutomationNode::moveToTrash (VexoHistory* history)
{
    if (! fixed)
        ListItem::moveToTrash (history);
}

bool AutomationNode::isSelected()
{
    if (auto* l = loop.get())
        return l->getSelection().isSelected (this);

    return false;
}

AutomationNode* AutomationNode::getNextNode()
{
    auto* l = loop.get();

    if (l == nullptr)
        return nullptr;

    const int index = l->indexOf (this);
    return l->getNode (index < 0 ? 0 : index + 1);
}

AutomationNode* AutomationNode::getPreviousNode()
{
    auto* l = loop.get();

    if (l == nullptr)
        return nullptr;

    const int index = l->indexOf (this);
    return index > 0 ? l->getNode (index - 1) : nullptr;
}

double AutomationNode::getNextPosition()
{
    if (auto* next = getNextNode())
        return next->getPosition();

    return 1.0;
}

double AutomationNode::getNextValue()
{
    if (auto* next = getNextNode())
        return next->getValue();

    return getValue();
}

double AutomationNode::shape (bool rising, double x) const
{
    return SegmentShape::evaluate (segmentMode, rising, x, getCurve());
}

void AutomationNode::readXml (const juce::XmlElement& element)
{
    // Snapping goes off before the position is set below, or the stored position could shift on
    // loading.
    setSnapToPart (false);

    double lowest = finiteAttribute (element, "minpos", 0.0);
    double highest = finiteAttribute (element, "maxpos", 1.0);

    // Without a maximum the stored minimum is dropped too; a stored range of 0.8 to 0.2 also
    // becomes 0..1.
    if (! element.hasAttribute ("maxpos") || lowest > highest)
    {
        lowest = 0.0;
        highest = 1.0;
    }

    setMinimum (lowest);
    setMaximum (highest);
    setPosition (true, finiteAttribute (element, "pos", 0.0));
    setValue (finiteAttribute (element, "value", 0.0));
    fixed = element.getBoolAttribute ("fixed", false);
    setCurve (finiteAttribute (element, "curve", 0.0));
    setMode (element.getIntAttribute ("mode", segmentMode));
}

void AutomationNode::fromXml (const juce::XmlElement& element, int flags, VexoHistory*)
{
    // A node keeps the id its state gave it, so the state writes back as it was read;
    // a copied node is a node of its own.
    setId (copyload::idToLoad (element, flags, getId()));
    readXml (element);
}

void AutomationNode::writeXml (juce::XmlElement& element)
{
    setDoubleAttribute (element, "minpos", getMinimum());
    setDoubleAttribute (element, "maxpos", getMaximum());
    setDoubleAttribute (element, "pos", getPosition());
    setDoubleAttribute (element, "value", getValue());
    element.setAttribute ("fixed", fixed ? 1 : 0);
    setDoubleAttribute (element, "curve", getCurve());
    element.setAttribute ("mode", (int) segmentMode);
}

void AutomationNode::setList (List* newList)
{
    auto* l = loop.get();

    // A list that is neither this loop, null nor a trash list leaves the registration as it is.
    // The flag keeps a repeated arrival from registering twice.
    if (l != nullptr && newList == l)
    {
        if (! watchingSelection)
        {
            l->getSelection().addChangeListener (&selectionWatcher);
            watchingSelection = true;
        }
    }
    else if (newList == nullptr || List::isTrashList (newList))
    {
        stopWatchingSelection();
    }
}

void AutomationNode::stopWatchingSelection()
{
    auto* l = loop.get();

    if (l == nullptr)
        return;

    // A node out of its loop is never left selected there: the selection would keep
    // its pointer after it is gone.
    if (l->getSelection().isSelected (this))
        l->getSelection().deselect (this);

    if (watchingSelection)
        l->getSelection().removeChangeListener (&selectionWatcher);

    watchingSelection = false;
}

void AutomationNode::SelectionWatcher::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The cache is refreshed before the message goes out, so a listener that reads
    // isSelectedCached sees the new state.
    node.selectedCache = node.isSelected();
    node.sendChangeMessage();
}

//==============================================================================
AutomationLoop::AutomationLoop() = default;

AutomationLoop::~AutomationLoop()
{
    cancelPendingUpdate();

    // The nodes go while the selection they watch and this loop still exist.
    for (int i = items.size(); --i >= 0;)
        if (auto* node = dynamic_cast<AutomationNode*> (items.getUnchecked (i)))
        {
            node->removeChangeListener (this);
            node->getValueParameter().removeChangeListener (this);
        }

    items.clear (true);
    // Cleared only now: each node's destructor looks up the loop to leave the selection, and would
    // find null and skip that if this came first.
    masterReference.clear();
}

void AutomationLoop::callListeners (const std::function<void (AutomationLoopListener&)>& call)
{
    // A listener may remove itself or others while it is called, so the index is checked again: if
    // the call at 2 leaves one listener of three, 1 is skipped and 0 is still called.
    for (int i = listeners.size(); --i >= 0;)
        if (i < listeners.size())
            call (*listeners.getUnchecked (i));
}

void AutomationLoop::notifyLoopChanged()
{
    callListeners ([] (AutomationLoopListener& l) { l.loopChanged(); });
}

void AutomationLoop::notifyLoaded()
{
    callListeners ([] (AutomationLoopListener& l) { l.loopChanged(); });
}

void AutomationLoop::notifyNodeClicked (AutomationNode* node, const juce::MouseEvent& event)
{
    callListeners ([&] (AutomationLoopListener& l) { l.nodeClicked (node, event); });
}

void AutomationLoop::notifyNodeMoved (AutomationNode* node)
{
    callListeners ([&] (AutomationLoopListener& l) { l.nodeMoved (node); });
}

int AutomationLoop::compareNodes (AutomationNode* a, AutomationNode* b)
{
    const double pa = a != nullptr ? a->getPosition() : 0.0, pb = b != nullptr ? b->getPosition() : 0.0;

    if (pa == pb)
        return 0;

    return pa > pb ? 1 : -1;
}

// A binary search that needs the list sorted. For 0.4 among 0, 0.2 and 0.6 the range narrows from
// 0..3 to 1..3 to 1..2, and the result is 2, just after 0.2.
int AutomationLoop::findSortedIndex (AutomationNode* node)
{
    // The insertion point of juce::Array::addSorted.
    int first = 0, last = items.size();

    while (first < last)
    {
        auto* atFirst = getNode (first);

        if (atFirst == nullptr || compareNodes (node, atFirst) == 0)
            return first + 1;

        const int half = (first + last) / 2;

        if (half == first)
            return compareNodes (node, atFirst) >= 0 ? first + 1 : first;

        if (compareNodes (node, getNode (half)) >= 0)
            first = half;
        else
            last = half;
    }

    return first;
}

void AutomationLoop::insertItem (ListItem* item, int)
{
    auto* node = dynamic_cast<AutomationNode*> (item);

    if (node == nullptr || items.contains (item))
        return;

    node->addChangeListener (this);
    node->getValueParameter().addChangeListener (this);
    SimpleOwnedList::insertItem (node, findSortedIndex (node));
    // Listeners hear of the change later, through handleAsyncUpdate, and not in the middle of the
    // insertion.
    triggerAsyncUpdate();
}

void AutomationLoop::removeItem (ListItem* item)
{
    auto* node = dynamic_cast<AutomationNode*> (item);

    if (node == nullptr)
        return;

    node->removeChangeListener (this);
    node->getValueParameter().removeChangeListener (this);
    // The node is taken out but not deleted; readAttributes, for one, deletes it after this call.
    SimpleOwnedList::removeItem (node);
    triggerAsyncUpdate();
}

void AutomationLoop::sortNodes()
{
    struct ByPosition
    {
        static int compareElements (ListItem* a, ListItem* b)
        {
            return compareNodes (dynamic_cast<AutomationNode*> (a), dynamic_cast<AutomationNode*> (b));
        }
    };

    ByPosition byPosition;
    items.sort (byPosition, true); // equal positions keep their order

    sendChangeMessage();
}

void AutomationLoop::fitLengthToNodes()
{
    auto* firstNode = items.isEmpty() ? nullptr : getNode (0);
    auto* lastNode = items.isEmpty() ? nullptr : getNode (items.size() - 1);

    if (firstNode == nullptr || lastNode == nullptr)
        return;

    const double first = firstNode->getPosition();
    const double last = lastNode->getPosition();
    // With length 100 and nodes at 0 and 0.95 the new length is 0.95 * 1.2 * 100 = 114. The last
    // node then moves to 0.95 * 100 / 114 = 0.833, which is still 95 beats from the first.
    const float newLength = juce::jmax ((float) ((last - first) * 1.2 * length), 0.1f);

    if (! (newLength > length))
        return;

    const double ratio = length / newLength;
    length = newLength;

    for (int i = 0; i < items.size(); ++i)
    {
        if (auto* node = getNode (i))
        {
            node->setPosition (false, (node->getPosition() - first) * ratio);
            node->sendChangeMessage();
        }
    }
}

void AutomationLoop::getValueAt (double* table, juce::int32 size)
{
    if (table == nullptr || size <= 0 || items.size() < 2)
        return;

    for (int i = 0; i + 1 < items.size(); ++i)
    {
        auto* a = getNode (i);
        auto* b = getNode (i + 1);
        // With 512 entries, nodes at 0.25 and 0.5 fill 128 to 255 and the next segment starts at
        // 256, so segments in order neither overlap nor leave a gap. Two nodes on the same entry
        // give a count of 0 and write nothing, which also keeps the division by count from
        // running.
        const int ia = tableIndex (a->getPosition(), size);
        const int ib = tableIndex (b->getPosition(), size);
        const int lo = juce::jmin (ia, ib);
        const int count = std::abs (ib - ia);
        const double la = 1.0 - a->getValue(), lb = 1.0 - b->getValue();

        for (int k = 0; k < count; ++k)
            table[lo + k] = SegmentShape::levelAt (a->getMode(), la, lb, (double) k / count, a->getCurve());
    }
}

AutomationNode* AutomationLoop::addNode (bool snap, VexoHistory* history, float value, float position)
{
    if (maxNodes != 0 && size() >= maxNodes)
        return nullptr;

    auto* node = createItem (nullptr);

    if (node == nullptr)
        return nullptr;

    node->setSnapToPart (snap);
    node->setPosition (true, position);
    node->setValue (value);

    if (history != nullptr)
        history->beginNewTransaction ("add node");

    // The position has to be set by now, because insertItem sorts by it and ignores the index.
    node->moveTo (this, -1, history);
    return node;
}

AutomationNode* AutomationLoop::createItem (const juce::XmlElement*)
{
    return new AutomationNode (this);
}

juce::Component* AutomationLoop::createNodeEditor (AutomationNode* node)
{
    return node != nullptr ? nodeEditorMaker().make (*node) : nullptr;
}

void AutomationLoop::setNodeEditorMaker (std::function<juce::Component* (AutomationNode&)> maker)
{
    nodeEditorMaker().set (std::move (maker));
}

void AutomationLoop::writeAttributes (juce::XmlElement& element, int flags)
{
    setDoubleAttribute (element, "length", length);
    // The qualified call matters: the loop's own toXml leads back to writeAttributes and would
    // recurse without end.
    XmlAbleList<AutomationNode>::toXml (element, flags);
}

void AutomationLoop::readAttributes (const juce::XmlElement& element, int flags, VexoHistory* history)
{
    const double storedLength = finiteAttribute (element, "length", length);

    if (storedLength > 0.0)
        length = storedLength;

    if (getSelection().getNumSelected() > 0)
        getSelection().deselectAll();

    for (int i = items.size(); --i >= 0;)
    {
        auto* node = items.getUnchecked (i);

        if (history != nullptr)
        {
            // The base version is called by name, since AutomationNode's override would leave
            // fixed nodes in the curve.
            node->ListItem::moveToTrash (history);
        }
        else
        {
            // Taking it out first ends the loop's registrations and its list entry while the node
            // still exists.
            removeItem (node);
            delete node;
        }
    }

    for (auto* child : element.getChildIterator())
        createItemFromXml (history, *child, flags);

    notifyLoaded();
    sendChangeMessage();
}
