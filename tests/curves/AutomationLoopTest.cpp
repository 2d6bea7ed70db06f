/*
 * Pins down how an automation curve behaves: segment shapes, node order and ranges, sampling into
 * a table, and how edits reach the undo history, XML, listeners and the selection. A typical test
 * builds an AutomationLoop through the addNode helper, acts on the node pointers it returns and
 * reads positions back in list order. Change messages stay pending until a test dispatches them by
 * hand, except after a load, which is announced at once. Sampled tables hold 1 minus the node
 * value, so a rising curve gives falling entries.
 */
#include "CurveTestSupport.h"
#include "core/VexoHistory.h"

#include <cmath>

namespace automation_loop_test
{

using namespace curvetest;

namespace
{

/** Records loopChanged calls under a name, to see who is told first. */
struct LoopLog : public AutomationLoopListener
{
    // Keeps a reference to the caller's array, so two listeners can write into one list and show
    // their relative order. The array must outlive the listener.
    LoopLog (juce::StringArray& l, const char* n) : log (l), name (n) {}
    void loopChanged() override { log.add (name); }
    juce::StringArray& log;
    juce::String name;
};

// shape() takes the direction as an argument, so a single node with its mode and curve is enough.
// An x outside 0..1 is clamped, and an unknown mode yields 0.
TEST (SegmentShape, EveryModeAtTheValuesOfItsFormula)
{
    struct Case
    {
        int mode;
        bool rising;
        double curve, x, expected;
    };

    const double sqrt2 = std::sqrt (2.0);
    const Case cases[] = {
        { SegmentShape::Linear, true, 0.5, 0.25, 0.25 },
        { SegmentShape::Exponential, true, 0.5, 0.5, 2.0 - sqrt2 },   // 0.586, concave
        { SegmentShape::Exponential, false, 0.5, 0.5, sqrt2 - 1.0 },  // 0.414, convex
        { SegmentShape::Exponential, true, 0.5, 1.0, 1.0 },
        { SegmentShape::Exponential, false, 0.5, 0.0, 0.0 },
        { SegmentShape::Flex, true, 0.5, 0.3, 0.3 },                  // k = -1: straight
        { SegmentShape::Flex, true, 0.25, 0.5, 0.25 },                // k = -3
        { SegmentShape::Sine, true, 0.5, 0.5, 0.5 },
        { SegmentShape::Sine, true, 0.5, 0.25, (1.0 - std::cos (juce::MathConstants<double>::pi * 0.25)) * 0.5 },
        { SegmentShape::Linear, true, 0.5, -0.5, 0.0 },               // x clamped
        { SegmentShape::Linear, true, 0.5, 2.0, 1.0 },
        { 7, true, 0.5, 0.5, 0.0 },                                   // unknown mode
        { -1, false, 0.5, 0.7, 0.0 },
    };

    for (const auto& c : cases)
    {
        AutomationLoop loop;
        auto* node = addNode (loop, 0.0, 0.0, c.mode);
        node->setCurve (c.curve);
        EXPECT_NEAR (node->shape (c.rising, c.x), c.expected, 1e-12) << "mode " << c.mode << " x " << c.x;
    }
}

TEST (AutomationLoop, NodesStaySortedWhateverTheOrderOfInsertion)
{
    // Between them the orders insert at the front (0.2 after 0.5), at the end (0.8 after 0.2) and
    // in the middle (0.5 after 0.2 and 0.8).
    const double orders[][3] = { { 0.5, 0.2, 0.8 }, { 0.8, 0.5, 0.2 }, { 0.2, 0.8, 0.5 } };

    for (const auto& order : orders)
    {
        AutomationLoop loop;

        for (double p : order)
            addNode (loop, p, 0.0);

        EXPECT_EQ (positionsOf (loop), juce::Array<double> ({ 0.2, 0.5, 0.8 }));
    }
}

// Moving a node leaves the list order alone until sortNodes() runs. Here a, b, c stand at 0.6,
// 0.5, 0.5 and become b, c, a. An unstable sort could swap the level nodes and turn the segment
// between them around.
TEST (AutomationLoop, SortNodesAfterADragIsStable)
{
    AutomationLoop loop;
    auto* a = addNode (loop, 0.2, 0.1);
    auto* b = addNode (loop, 0.5, 0.2);
    auto* c = addNode (loop, 0.8, 0.3);

    a->setPosition (false, 0.6); // dragged past b
    c->setPosition (false, 0.5); // now level with b
    loop.sortNodes();

    EXPECT_EQ (loop.getNode (0), b);
    EXPECT_EQ (loop.getNode (1), c) << "equal positions keep their order";
    EXPECT_EQ (loop.getNode (2), a);
}

TEST (AutomationLoop, NeighboursOfNodes)
{
    AutomationLoop loop;
    auto* a = addNode (loop, 0.2, 0.25);
    auto* b = addNode (loop, 0.6, 0.75);

    EXPECT_EQ (a->getNextNode(), b);
    EXPECT_EQ (b->getPreviousNode(), a);
    EXPECT_EQ (a->getPreviousNode(), nullptr);
    EXPECT_EQ (b->getNextPosition(), 1.0);
    EXPECT_EQ (b->getNextValue(), 0.75) << "the last node's own value";
    EXPECT_EQ (a->getNextValue(), 0.75);

    // createItem() makes a node that is not in the list until moveTo(). The test owns it here and
    // frees it before the loop goes away.
    std::unique_ptr<AutomationNode> loose (loop.createItem (nullptr));
    EXPECT_EQ (loose->getNextNode(), a) << "an unlisted node sees the first node next";
    EXPECT_EQ (loose->getPreviousNode(), nullptr);
}

TEST (AutomationLoop, FixedNodesNeverLeaveTheirRange)
{
    AutomationLoop loop;
    auto* first = loop.createItem (nullptr);
    // Equal limits leave 0.0 as the sole legal position, and the fixed flag keeps the node in the
    // list.
    first->setMinimum (0.0);
    first->setMaximum (0.0);
    first->setFixed (true);
    first->moveTo (&loop);

    EXPECT_FALSE (first->setPosition (true, 0.4));
    EXPECT_EQ (first->getPosition(), 0.0);

    // Neither the trash nor clearing the list takes it away.
    VexoHistory history;
    addNode (loop, 0.5, 0.5);
    history.beginNewTransaction ("remove");
    first->moveToTrash (&history);
    loop.clear (&history);
    EXPECT_EQ (positionsOf (loop), juce::Array<double> ({ 0.0 }));

    // Reading an element never lets a range be turned upside down.
    juce::XmlElement element ("automationnode");
    // A minimum of 0.8 above a maximum of 0.2 is discarded and the range falls back to 0..1. The
    // position 0.5 is then accepted, although the node was pinned to 0 until now.
    element.setAttribute ("minpos", 0.8);
    element.setAttribute ("maxpos", 0.2);
    element.setAttribute ("pos", 0.5);
    first->readXml (element);
    EXPECT_EQ (first->getMinimum(), 0.0);
    EXPECT_EQ (first->getMaximum(), 1.0);
    EXPECT_EQ (first->getPosition(), 0.5);
}

// Reading an absent maximum as 0 would make the range 0..0 and clamp the stored 0.6 to 0. The
// whole range has to be in place before the position is applied.
TEST (AutomationLoop, ANodeWithoutAMaximumGetsTheWholeRange)
{
    AutomationLoop loop;
    auto* node = loop.createItem (nullptr);
    node->moveTo (&loop);
    node->readXml (*juce::parseXML ("<automationnode pos=\"0.6\" value=\"0.5\"/>"));

    EXPECT_EQ (node->getMinimum(), 0.0);
    EXPECT_EQ (node->getMaximum(), 1.0);
    EXPECT_DOUBLE_EQ (node->getPosition(), 0.6) << "not pinned to 0 by a missing maximum";
}

TEST (AutomationLoop, SetValueClampsAndReportsChanges)
{
    AutomationLoop loop;
    auto* node = addNode (loop, 0.0, 0.0);
    ChangeCounter changes (*node);

    EXPECT_TRUE (node->setValue (1.7));
    EXPECT_EQ (node->getValue(), 1.0);
    EXPECT_GE (changes.flush(), 1);

    changes.count = 0;
    EXPECT_FALSE (node->setValue (1.0));
    // NaN compares false with both limits, so clamping by comparison could let it through. It has
    // to be refused and leave the value at 1.0.
    EXPECT_FALSE (node->setValue (std::nan ("")));
    EXPECT_EQ (changes.flush(), 0);
    EXPECT_EQ (node->getValue(), 1.0);
}

// One sampling case. -1 can mark an untouched entry because a written one, 1 minus a value in
// 0..1, cannot be negative.
struct TableCase
{
    const char* description;
    std::vector<std::pair<double, double>> nodes; // position, value (linear segments)
    int size;
    std::vector<double> expected;                 // -1: untouched
};

TEST (AutomationLoop, GetValueAtFillsTheTableBetweenTheNodes)
{
    // A node's index is its position times the size, as a whole number, and a segment fills from
    // its first index up to but not including its last. In "middle only" the nodes fall on 2 and 6
    // of 8, so entries 2 to 5 get 1.0, 0.75, 0.5 and 0.25. In "same index" both nodes fall on 2,
    // which leaves no entry to fill. Segments reaching past either end are cut at the table.
    const TableCase cases[] = {
        { "rising line", { { 0.0, 0.0 }, { 1.0, 1.0 } }, 4, { 1.0, 0.75, 0.5, 0.25 } },
        { "middle only", { { 0.25, 0.0 }, { 0.75, 1.0 } }, 8, { -1, -1, 1.0, 0.75, 0.5, 0.25, -1, -1 } },
        { "one node", { { 0.0, 0.0 } }, 4, { -1, -1, -1, -1 } },
        { "same index", { { 0.5, 0.0 }, { 0.55, 1.0 } }, 4, { -1, -1, -1, -1 } },
        { "past the end", { { 0.5, 1.0 }, { 1.7, 1.0 } }, 4, { -1, -1, 0.0, 0.0 } },
        { "before the start", { { -0.5, 0.0 }, { 0.5, 0.0 } }, 4, { 1.0, 1.0, -1, -1 } },
    };

    for (const auto& c : cases)
    {
        AutomationLoop loop;

        for (auto [position, value] : c.nodes)
            addNode (loop, position, value);

        // Guard entries on both sides catch writes outside the table.
        std::vector<double> table ((size_t) c.size + 2, -1.0);
        loop.getValueAt (table.data() + 1, c.size);

        EXPECT_EQ (table.front(), -1.0) << c.description;
        EXPECT_EQ (table.back(), -1.0) << c.description;

        for (int i = 0; i < c.size; ++i)
            EXPECT_NEAR (table[(size_t) i + 1], c.expected[(size_t) i], 1e-12) << c.description << " [" << i << "]";
    }
}

// During a drag the list order and the positions can disagree, and the table still has to be
// filled without a write outside it. The nodes fall on indexes 2 and 0, so entries 0 and 1 are
// written and entry 2, at table[3] behind the guard, is not.
TEST (AutomationLoop, GetValueAtStaysInsideTheTableWhileNodesAreOutOfOrder)
{
    AutomationLoop loop;
    addNode (loop, 0.25, 0.0);
    auto* last = addNode (loop, 0.75, 1.0);
    last->setPosition (false, 0.0); // dragged before the first, not yet sorted

    std::vector<double> table (10, -1.0);
    loop.getValueAt (table.data() + 1, 8);

    EXPECT_EQ (table.front(), -1.0);
    EXPECT_EQ (table.back(), -1.0);
    EXPECT_EQ (table[1], 1.0) << "indexes 0..1 are filled from the lower index up";
    EXPECT_EQ (table[3], -1.0);
}

TEST (AutomationLoop, EveryShapeSamplesBetweenItsNodes)
{
    // Values rise from 0.2 to 0.8, so the table (1 - value) falls from 0.8 to 0.2,
    // passing the middle of the segment at the shape's own midpoint. Node values are
    // single precision.
    for (int mode : { 0, 1, 2, 3 })
    {
        AutomationLoop loop;
        addNode (loop, 0.0, 0.2, mode);
        addNode (loop, 1.0, 0.8);

        std::vector<double> table (64, 0.0);
        loop.getValueAt (table.data(), 64);

        // Entry 32 of 64 is x = 0.5. The rising exponential has 0.586 there, which gives 0.8 -
        // 0.586 * 0.6 = 0.448. The check relies on a new node having curve 0.5.
        const double mid = 0.8 - SegmentShape::evaluate (mode, true, 0.5, 0.5) * 0.6;
        EXPECT_NEAR (table[32], mid, 1e-6) << "mode " << mode;
        EXPECT_NEAR (table[0], 0.8, 1e-6) << "mode " << mode;
    }
}

// The loop's own addNode() opens an undo step itself and takes the position last; its first
// argument turns snapping on. With snapping 0.3 becomes 0.25, without it 0.4f stays as passed.
TEST (AutomationLoop, AddNodeHonoursTheLimitAndUndoes)
{
    VexoHistory history;
    AutomationLoop loop;
    loop.maxNodes = 3;
    loop.length = 2.0;

    EXPECT_NE (loop.addNode (false, &history, 0.5f, 0.4f), nullptr);
    EXPECT_NE (loop.addNode (true, &history, 0.25f, 0.3f), nullptr);
    EXPECT_EQ (positionsOf (loop), juce::Array<double> ({ 0.25, 0.4f })) << "snapped to a quarter of the length";
    EXPECT_EQ (history.getUndoDescription(), "add node");

    EXPECT_NE (loop.addNode (false, &history, 0.0f, 0.9f), nullptr);
    // Kept from before the refused call, because an action recorded for a node that was not added
    // would give undo a step without effect.
    const int transactions = history.getNumActionsInCurrentTransaction();
    EXPECT_EQ (loop.addNode (false, &history, 0.0f, 0.1f), nullptr);
    EXPECT_EQ (loop.getNumNodes(), 3);
    EXPECT_EQ (history.getNumActionsInCurrentTransaction(), transactions) << "nothing recorded at the limit";

    history.undo();
    history.undo();
    EXPECT_EQ (positionsOf (loop), juce::Array<double> ({ 0.4f }));
    history.redo();
    EXPECT_EQ (positionsOf (loop), juce::Array<double> ({ 0.25, 0.4f }));
}

TEST (AutomationLoop, RemovedNodesComeBackByUndoAtTheirSortedPlace)
{
    VexoHistory history;
    AutomationLoop loop;
    addNode (loop, 0.1, 0.0);
    auto* middle = addNode (loop, 0.5, 0.5);
    addNode (loop, 0.9, 1.0);

    history.beginNewTransaction ("remove node");
    // The history keeps the trashed node alive, so the pointer stays valid and undo returns the
    // same object with its loop set.
    middle->moveToTrash (&history);
    EXPECT_EQ (positionsOf (loop), juce::Array<double> ({ 0.1, 0.9 }));

    history.undo();
    EXPECT_EQ (positionsOf (loop), juce::Array<double> ({ 0.1, 0.5, 0.9 }));
    EXPECT_EQ (middle->getLoop(), &loop);
}

// When the length grows, it becomes the last node's time times 1.2, and positions are scaled by
// old over new length so that nodes keep their time. For 0.9 at length 2 the time is 1.8, the new
// length 2.16 and the new position 1.8 / 2.16 = 0.833. For 0.8 the product would be 1.92, below
// the current 2, and nothing changes.
TEST (AutomationLoop, FitLengthToNodesGrowsOnlyPastTheSpanLimit)
{
    struct Case
    {
        double lastPosition, expectedLength, expectedLast;
    };

    const Case cases[] = {
        { 0.9, (double) 2.16f, 0.9 * 2.0 / (double) 2.16f },
        { 1.3, (double) 3.12f, 1.3 * 2.0 / (double) 3.12f },
        { 0.8, 2.0, 0.8 },
    };

    for (const auto& c : cases)
    {
        AutomationLoop loop;
        loop.length = 2.0;
        addNode (loop, 0.0, 0.0);
        auto* last = addNode (loop, c.lastPosition, 1.0);
        loop.fitLengthToNodes();

        EXPECT_NEAR (loop.length, c.expectedLength, 1e-6) << "last at " << c.lastPosition;
        EXPECT_NEAR (last->getPosition(), c.expectedLast, 1e-6) << "last at " << c.lastPosition;
    }
}

TEST (AutomationLoop, XmlRoundTripKeepsEveryAttribute)
{
    AutomationLoop source;
    source.length = 3.5;
    auto* a = addNode (source, 0.0, 0.125, SegmentShape::Exponential);
    a->setMinimum (0.0);
    a->setMaximum (0.0);
    a->setFixed (true);
    // The many digits, with the exact comparison below, make sure that the text form keeps a
    // double's full precision.
    auto* b = addNode (source, 0.0123456789012345678, 0.75, SegmentShape::Flex);
    b->setCurve (0.3);
    addNode (source, 1.0, 1.0, SegmentShape::Sine);

    juce::XmlElement parent ("parent");
    source.addToXml (parent, 0);

    auto* element = parent.getChildByName ("automationloop");
    ASSERT_NE (element, nullptr);
    EXPECT_EQ (element->getStringAttribute ("type"), "automationloop");
    ASSERT_EQ (element->getNumChildElements(), 3);

    auto* first = element->getChildElement (0);
    EXPECT_EQ (first->getTagName(), "automationnode");
    // The order is checked as well as the names. The size is asserted first so that the loop
    // cannot ask for a missing attribute.
    const juce::StringArray expectedAttributes { "type", "id", "minpos", "maxpos", "pos", "value", "fixed", "curve", "mode" };
    ASSERT_EQ (first->getNumAttributes(), expectedAttributes.size());

    for (int i = 0; i < expectedAttributes.size(); ++i)
        EXPECT_EQ (first->getAttributeName (i), expectedAttributes[i]);

    AutomationLoop copy;
    copy.loadFromParent (parent, 0, nullptr);

    EXPECT_EQ (copy.getId(), source.getId());
    EXPECT_EQ (copy.length, 3.5);
    ASSERT_EQ (copy.getNumNodes(), 3);

    for (int i = 0; i < 3; ++i)
    {
        auto* s = source.getNode (i);
        auto* c = copy.getNode (i);
        EXPECT_EQ (c->getPosition(), s->getPosition()) << i;
        EXPECT_EQ (c->getValue(), s->getValue()) << i;
        EXPECT_EQ (c->getCurve(), s->getCurve()) << i;
        EXPECT_EQ (c->getMode(), s->getMode()) << i;
        EXPECT_EQ (c->isFixed(), s->isFixed()) << i;
        EXPECT_EQ (c->getMinimum(), s->getMinimum()) << i;
        EXPECT_EQ (c->getMaximum(), s->getMaximum()) << i;
        EXPECT_EQ (c->getId(), s->getId()) << i;
    }

    // What was read writes back as it was written.
    juce::XmlElement again ("parent");
    copy.addToXml (again, 0);
    EXPECT_EQ (again.toString(), parent.toString());
}

// Loading differs from clear(), which leaves fixed nodes in place. The XML lists 0.5 before 0.25,
// so the loop has to sort what it reads, and one undo brings back both old nodes.
TEST (AutomationLoop, ReadingReplacesTheNodesAndUndoBringsThemBack)
{
    VexoHistory history;
    AutomationLoop loop;
    addNode (loop, 0.1, 0.1)->setFixed (true); // a load replaces fixed nodes too
    addNode (loop, 0.2, 0.2);

    auto xml = juce::parseXML ("<automationloop length=\"4\"><automationnode maxpos=\"1\" pos=\"0.5\" value=\"0.5\"/>"
                               "<anything maxpos=\"1\" pos=\"0.25\"/></automationloop>");
    history.beginNewTransaction ("load");
    loop.fromXml (*xml, 0, &history);

    EXPECT_EQ (positionsOf (loop), juce::Array<double> ({ 0.25, 0.5 })) << "children of any tag are nodes, sorted";
    EXPECT_EQ (loop.length, 4.0);

    history.undo();
    EXPECT_EQ (positionsOf (loop), juce::Array<double> ({ 0.1, 0.2 }));
}

TEST (AutomationLoop, UnusableStoredNumbersKeepTheCurrentOnes)
{
    // The same text is used for length, position, value and curve. 0 is no valid length but a
    // valid position, so the node is checked against ranges and not against particular numbers.
    for (const char* text : { "nan", "inf", "-1", "0", "" })
    {
        AutomationLoop loop;
        loop.length = 2.0;
        const juce::String xml = juce::String ("<automationloop length=\"") + text + "\"><automationnode maxpos=\"1\" pos=\""
                               + text + "\" value=\"" + text + "\" curve=\"" + text + "\"/></automationloop>";
        loop.fromXml (*juce::parseXML (xml), 0, nullptr);

        EXPECT_EQ (loop.length, 2.0) << text;
        ASSERT_EQ (loop.getNumNodes(), 1) << text;
        auto* node = loop.getNode (0);
        EXPECT_TRUE (std::isfinite (node->getPosition()) && node->getPosition() >= 0.0 && node->getPosition() <= 1.0) << text;
        EXPECT_TRUE (node->getValue() >= 0.0 && node->getValue() <= 1.0) << text;
        EXPECT_TRUE (node->getCurve() >= 0.01 && node->getCurve() <= 0.99) << text;
    }
}

TEST (AutomationLoop, ListenersHearChangesNewestFirst)
{
    juce::StringArray log;
    LoopLog owner (log, "owner"), editor (log, "editor");
    AutomationLoop loop;
    loop.addListener (&owner);
    loop.addListener (&editor);

    auto* node = addNode (loop, 0.5, 0.5);
    // An insertion leaves an update pending. No message loop runs in the test, so it is delivered
    // by hand.
    loop.handleUpdateNowIfNeeded();
    EXPECT_EQ (log.joinIntoString (","), "editor,owner") << "an insertion is announced";

    log.clear();
    node->setValue (0.25);
    // The node and its value parameter hold pending messages of their own, so both are dispatched.
    // One edit may be announced more than once, and the test looks at the first round.
    node->dispatchPendingMessages();
    node->getValueParameter().dispatchPendingMessages();
    EXPECT_TRUE (log.size() >= 2 && log[0] == "editor" && log[1] == "owner") << log.joinIntoString (",");

    log.clear();
    // No dispatch follows here: the load has to tell the listeners before fromXml() returns.
    loop.fromXml (*juce::parseXML ("<automationloop/>"), 0, nullptr);
    EXPECT_EQ (log.joinIntoString (","), "editor,owner") << "a load is announced at once";
}

TEST (AutomationLoop, NodesFollowTheSelection)
{
    AutomationLoop loop;
    auto* node = addNode (loop, 0.5, 0.5);

    // isSelectedCached() is brought up to date when the selection's change message arrives, which
    // is why a dispatch follows each change.
    loop.getSelection().addToSelection (node);
    loop.getSelection().dispatchPendingMessages();
    EXPECT_TRUE (node->isSelected());
    EXPECT_TRUE (node->isSelectedCached());

    loop.getSelection().deselectAll();
    loop.getSelection().dispatchPendingMessages();
    EXPECT_FALSE (node->isSelectedCached());
}

// The node has to leave the selection at the moment of removal, without a dispatch. If it stayed
// until the history deletes it, the selection could be left with a dangling pointer.
TEST (AutomationLoop, ARemovedNodeLeavesTheSelectionBeforeItIsDeleted)
{
    VexoHistory history;
    AutomationLoop loop;
    auto* kept = addNode (loop, 0.2, 0.5);
    auto* removed = addNode (loop, 0.6, 0.5);
    loop.getSelection().addToSelection (kept);
    loop.getSelection().addToSelection (removed);

    history.beginNewTransaction ("remove node");
    removed->moveToTrash (&history);
    EXPECT_FALSE (loop.getSelection().isSelected (removed));
    EXPECT_TRUE (loop.getSelection().isSelected (kept));

    // The pointer removed dangles from here on, so the checks below use kept alone.
    history.clearHistory(); // deletes the node
    ASSERT_EQ (loop.getSelection().getNumSelected(), 1);
    EXPECT_EQ (loop.getSelection().getSelectedItem (0), kept);
}

TEST (AutomationLoop, NodeEditorsComeFromTheRegisteredMaker)
{
    AutomationLoop loop;
    auto* node = addNode (loop, 0.5, 0.5);
    EXPECT_EQ (loop.createNodeEditor (node), nullptr);

    AutomationLoop::setNodeEditorMaker ([] (AutomationNode& n)
    {
        auto* c = new juce::Component();
        c->setName (juce::String (n.getPosition()));
        return c;
    });
    std::unique_ptr<juce::Component> editor (loop.createNodeEditor (node));
    // The maker is static, so it is taken away before the assertions: a failing ASSERT_NE returns
    // early and would leave it installed for later tests.
    AutomationLoop::setNodeEditorMaker (nullptr);

    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getName(), "0.5");
}

} // namespace

} // namespace automation_loop_test
