/*
 * Drives the automation curve editor through synthesised mouse gestures and checks the node
 * positions, component bounds, selection and undo steps that result. Each test fills the fixture's
 * loop with nodes, then calls settle() so that the loop's change message reaches the editor and
 * the dots and segments exist before they are touched. Positions and values run from 0 to 1 across
 * a 200 x 100 canvas, with value 0 at the top, so 20 pixels are 0.1 sideways and 0.2 downwards.
 * Gestures go straight to the component's mouse handlers, and the host's history then shows what
 * was recorded.
 */
#include "curves/CurveTestSupport.h"
#include "ui/curves/AutomationLoopGUI.h"
#include "ui/curves/CurveViewTestSupport.h"

namespace automation_loop_gui_test
{

using namespace curveview;
using curvetest::addNode;
using curvetest::positionsOf;

namespace
{

/** A 200 x 100 curve editor inside a host with an undo history, on a curve of 2
    beats (quarter-beat snapping = steps of 0.125). */
struct CurveEditor : uitest::LookFixture
{
    CurveEditor()
    {
        loop.length = 2.0;
        host.addAndMakeVisible (editor);
        editor.setBounds (0, 0, 200, 100);
    }

    // Takes the editor out of the host before the members themselves are destroyed.
    ~CurveEditor() override { host.removeAllChildren(); }

    /** Delivers the loop's change messages (the editor rebuilds on them). */
    void settle() { uitest::runMessages (20); }

    // Dereferences without a check, so the node must exist and the editor must have been settled
    // first. The index follows the order of positions and can change when a drag re-sorts the
    // nodes.
    AutomationNodeGUI& dot (int index) { return *editor.getNodeComponent (index); }
    LoopSegmentGUI& segment (int index) { return *editor.getSegmentComponent (index); }
    juce::Point<float> centreOf (juce::Component& c) { return c.getLocalBounds().getCentre().toFloat(); }

    /** Drags a node dot by a distance in canvas pixels. */
    void dragDot (int index, float dx, float dy, ModifierKeys mods = left)
    {
        auto& d = dot (index);
        drag (d, centreOf (d), centreOf (d) + juce::Point<float> (dx, dy), mods);
    }

    // Declared before the editor because the editor is built on its address; members are destroyed
    // in reverse, so the loop also outlives the editor.
    AutomationLoop loop;
    uitest::EditHost host;
    AutomationLoopGUI editor { &loop };
};

TEST_F (CurveEditor, PlacesNodesAndSegmentsOnTheCanvas)
{
    addNode (loop, 0.0, 0.0);
    addNode (loop, 0.5, 1.0);
    addNode (loop, 0.75, 0.25);
    settle();

    ASSERT_EQ (editor.getNumNodeComponents(), 3);
    EXPECT_EQ (dot (0).getBounds(), juce::Rectangle<int> (-8, -8, 16, 16)) << "centred on the top-left corner";
    // Position 0.5 gives x = 100 and value 1.0 gives y = 100; half of the 16 pixel dot is taken
    // off each, which leaves 92.
    EXPECT_EQ (dot (1).getBounds(), juce::Rectangle<int> (92, 92, 16, 16));

    // A segment reaches from s left of its node to s right of the next node; its
    // handle sits on the curve's middle.
    EXPECT_EQ (segment (0).getBounds(), juce::Rectangle<int> (-16, 0, 132, 100));
    // In canvas coordinates this is x = -16 + 66 = 50 and y = 50, halfway between the nodes at (0,
    // 0) and (100, 100).
    EXPECT_EQ (segment (0).getHandleArea().getCentre(), juce::Point<int> (66, 50)) << "in the segment's own coordinates";

    // The last one is flat, passes the right edge, and its handle is at its value.
    EXPECT_GT (segment (2).getRight(), 200);
    EXPECT_EQ (segment (2).getHandleArea().getCentreY(), 25);

    // Only the handle takes the mouse: elsewhere the canvas gets it.
    EXPECT_EQ (editor.getComponentAt (50, 50), &segment (0));
    // This point lies inside the bounds of segment 0 but off its handle, so it shows that the
    // segment lets the mouse through.
    EXPECT_EQ (editor.getComponentAt (40, 80), &editor);
}

TEST_F (CurveEditor, LaysOutOnlyOnceItHasASize)
{
    // The node arrives while the canvas has no area, so its dot is created but gets empty bounds.
    // The later resize alone has to place it, without another change message.
    editor.setSize (0, 0);
    addNode (loop, 0.5, 0.5);
    settle();
    EXPECT_TRUE (dot (0).getBounds().isEmpty());

    editor.setSize (200, 100);
    EXPECT_EQ (dot (0).getBounds(), juce::Rectangle<int> (92, 42, 16, 16));
}

TEST_F (CurveEditor, DoubleClickAddsANodeAndTheRightButtonSnapsIt)
{
    // 30 / 200 gives position 0.15 and 40 / 100 gives value 0.4; the left button leaves both
    // unsnapped.
    doubleClick (editor, { 30.0f, 40.0f });
    settle();
    ASSERT_EQ (loop.getNumNodes(), 1);
    EXPECT_NEAR (loop.getNode (0)->getPosition(), 0.15, 1e-6);
    EXPECT_NEAR (loop.getNode (0)->getValue(), 0.4, 1e-6);
    EXPECT_EQ (host.undoSteps()[0], "add node");
    EXPECT_EQ (editor.getNumNodeComponents(), 1);

    doubleClick (editor, { 130.0f, 40.0f }, right);
    settle();
    ASSERT_EQ (loop.getNumNodes(), 2);
    // The neighbouring steps are 0.625 and 0.75, and 0.65 is nearer to the first. The node gets
    // index 1 because it lies behind the one at 0.15.
    EXPECT_DOUBLE_EQ (loop.getNode (1)->getPosition(), 0.625) << "0.65 snapped to a quarter beat";

    host.history.undo();
    settle();
    EXPECT_EQ (loop.getNumNodes(), 1);
    EXPECT_EQ (editor.getNumNodeComponents(), 1);
}

TEST_F (CurveEditor, DoubleClickRemovesANodeButNeverAFixedOne)
{
    addNode (loop, 0.0, 0.5)->setFixed (true);
    addNode (loop, 0.5, 0.5);
    settle();

    // The gesture includes two full presses and releases, so the empty history also shows that
    // plain clicks on a fixed node record nothing.
    doubleClick (dot (0), centreOf (dot (0)));
    settle();
    EXPECT_EQ (loop.getNumNodes(), 2);
    EXPECT_TRUE (host.undoSteps().isEmpty());

    doubleClick (dot (1), centreOf (dot (1)));
    settle();
    EXPECT_EQ (loop.getNumNodes(), 1);
    EXPECT_EQ (host.undoSteps()[0], "remove node");

    host.history.undo();
    settle();
    EXPECT_EQ (loop.getNumNodes(), 2);
}

TEST_F (CurveEditor, ADragStopsAtThePredecessorAndUndoesValueAndPositionTogether)
{
    addNode (loop, 0.25, 0.5);
    auto* moved = addNode (loop, 0.5, 0.5);
    settle();

    // 100 pixels to the left would be 0.5 - 0.5 = 0, but the node at 0.25 stops it. The 20 pixels
    // downwards are not limited and add 0.2 to the value.
    dragDot (1, -100.0f, 20.0f);
    EXPECT_DOUBLE_EQ (moved->getPosition(), 0.25) << "stops at its predecessor";
    EXPECT_NEAR (moved->getValue(), 0.7, 1e-6);
    EXPECT_EQ (host.undoSteps(), juce::StringArray ({ "nodes moved" }));

    host.history.undo();
    EXPECT_DOUBLE_EQ (moved->getPosition(), 0.5);
    EXPECT_NEAR (moved->getValue(), 0.5, 1e-6);
}

TEST_F (CurveEditor, ADragPastTheNextNodeResortsAndStillRecordsItsStep)
{
    auto* moved = addNode (loop, 0.25, 0.5);
    auto* other = addNode (loop, 0.5, 0.5);
    settle();

    // The gesture is spelled out instead of using dragDot() because messages must run between the
    // drag and the release. The reference is kept since the dot's index changes on the way: 60
    // pixels take the node from 0.25 to 0.55, past its neighbour at 0.5.
    auto& d = dot (0);
    const auto from = centreOf (d);
    d.mouseDown (event (d, from, left, from));
    d.mouseDrag (event (d, from + juce::Point<float> (60.0f, 0.0f), left, from));
    settle(); // the re-sort's change message rebuilds the editor mid-drag

    ASSERT_EQ (loop.getNode (0), other);
    ASSERT_EQ (editor.getNodeComponent (1)->getNode(), moved);
    EXPECT_EQ (editor.getNodeComponent (1), &d) << "the dragged dot survives the rebuild";

    // The release goes to the same dot object, so the rebuild must not have deleted it, and the
    // step must still start from the position at the press.
    d.mouseUp (event (d, from + juce::Point<float> (60.0f, 0.0f), left, from));
    EXPECT_EQ (host.undoSteps(), juce::StringArray ({ "nodes moved" }));

    host.history.undo();
    EXPECT_DOUBLE_EQ (moved->getPosition(), 0.25);
}

TEST_F (CurveEditor, SelectedNodesMoveTogetherAndFollowingNodesFollowWhenAsked)
{
    struct Case { bool follow; double expectedLast; };

    for (auto c : { Case { false, 0.75 }, Case { true, 0.85 } })
    {
        // Reading an empty element leaves the loop without nodes, so the second case starts
        // afresh. The flags are set afterwards so that the read cannot overwrite them.
        loop.readAttributes (juce::XmlElement ("loop"), 0, nullptr);
        loop.followHorizontally = c.follow;
        loop.growableLength = false;
        auto* a = addNode (loop, 0.25, 0.5);
        auto* b = addNode (loop, 0.5, 0.5);
        auto* last = addNode (loop, 0.75, 0.5);
        settle();

        loop.getSelection().selectOnly (a);
        loop.getSelection().addToSelection (b);
        // Only b is dragged, by 20 / 200 = 0.1. The selected a goes from 0.25 to 0.35, while the
        // unselected last node stays at 0.75 or, when following, reaches 0.85.
        dragDot (1, 20.0f, 0.0f); // +0.1 in position

        EXPECT_NEAR (a->getPosition(), 0.35, 1e-6) << "the other selected node moves along";
        EXPECT_NEAR (b->getPosition(), 0.6, 1e-6);
        EXPECT_NEAR (last->getPosition(), c.expectedLast, 1e-6) << "follow " << c.follow;
        EXPECT_EQ (loop.getSelection().getNumSelected(), 2) << "a drag keeps the selection";

        // One step takes back everything the drag moved.
        host.history.undo();
        EXPECT_EQ (positionsOf (loop), juce::Array<double> ({ 0.25, 0.5, 0.75 })) << "follow " << c.follow;
        // The undone step is still there for a redo, so it is dropped before the next case records
        // its own.
        host.history.clearUndoHistory();
    }
}

TEST_F (CurveEditor, GrowableCurveKeepsALastNodePastTheEndUntilRelease)
{
    addNode (loop, 0.0, 0.5);
    auto* last = addNode (loop, 0.5, 0.5);
    settle();

    auto& d = dot (1);
    const auto from = centreOf (d);
    d.mouseDown (event (d, from, left, from));
    d.mouseDrag (event (d, from + juce::Point<float> (160.0f, 0.0f), left, from));
    // 0.5 + 160 / 200 = 1.3, so the position may exceed 1 while the button is down. The release
    // then lengthens the loop and brings the position back into range, which is why the gesture is
    // split here.
    EXPECT_NEAR (last->getPosition(), 1.3, 1e-6);

    d.mouseUp (event (d, from + juce::Point<float> (160.0f, 0.0f), left, from));
    EXPECT_GT (loop.length, 2.0);
    EXPECT_LE (last->getPosition(), 1.0);
}

TEST_F (CurveEditor, RightButtonDragSnapsAndLeftButtonDoesNot)
{
    addNode (loop, 0.0, 0.5);
    auto* n = addNode (loop, 0.5, 0.5);
    settle();

    dragDot (1, 13.0f, 0.0f, left);
    EXPECT_NEAR (n->getPosition(), 0.565, 1e-6);

    // Starts from the 0.565 left by the first drag: another 0.065 gives 0.63, which snaps to
    // 0.625.
    dragDot (1, 13.0f, 0.0f, right);
    EXPECT_DOUBLE_EQ (n->getPosition(), 0.625);
}

TEST_F (CurveEditor, ClicksSelectLassoAddsWithShiftAndBackgroundClickDeselects)
{
    auto* a = addNode (loop, 0.25, 0.5);
    auto* b = addNode (loop, 0.5, 0.5);
    auto* c = addNode (loop, 0.75, 0.5);
    settle();

    // A click without movement selects the node and tells the listeners.
    struct Clicks : AutomationLoopListener
    {
        void nodeClicked (AutomationNode* n, const juce::MouseEvent&) override { clicked.add (n); }
        juce::Array<AutomationNode*> clicked;
    } listener;
    loop.addListener (&listener);
    uitest::click (dot (0), centreOf (dot (0)));
    // The loop is a fixture member and outlives this local listener, so it must not keep a pointer
    // to it; the later gestures are not recorded either.
    loop.removeListener (&listener);
    EXPECT_EQ (listener.clicked, juce::Array<AutomationNode*> ({ a }));
    EXPECT_TRUE (loop.getSelection().isSelected (a));
    EXPECT_TRUE (host.undoSteps().isEmpty());

    // A lasso round the last node with Shift keeps the first one.
    drag (editor, { 140.0f, 20.0f }, { 170.0f, 80.0f }, left.withFlags (ModifierKeys::shiftModifier));
    // The dots are centred at x = 50, 100 and 150, so a lasso from 140 to 170 encloses only the
    // last one.
    EXPECT_TRUE (loop.getSelection().isSelected (a));
    EXPECT_FALSE (loop.getSelection().isSelected (b));
    EXPECT_TRUE (loop.getSelection().isSelected (c));

    // Without Shift exactly the lassoed nodes.
    drag (editor, { 80.0f, 20.0f }, { 120.0f, 80.0f });
    EXPECT_EQ (loop.getSelection().getNumSelected(), 1);
    EXPECT_TRUE (loop.getSelection().isSelected (b));

    // A right-button drag draws no lasso; a click on the background deselects.
    drag (editor, { 0.0f, 0.0f }, { 199.0f, 99.0f }, right);
    // The drag spans all three dots, so a lasso would have raised the count to 3.
    EXPECT_EQ (loop.getSelection().getNumSelected(), 1);
    uitest::click (editor, { 10.0f, 90.0f }, right);
    EXPECT_EQ (loop.getSelection().getNumSelected(), 0);
}

TEST_F (CurveEditor, SelectedNodeIsPaintedInTheHighlightColour)
{
    addNode (loop, 0.25, 0.5);
    auto* b = addNode (loop, 0.75, 0.5);
    settle();

    loop.getSelection().selectOnly (b);
    settle();

    const auto image = editor.createComponentSnapshot (editor.getLocalBounds());
    // The sampled points are the centre of the selected dot, the centre of the unselected one, and
    // a spot 40 pixels above the flat curve.
    EXPECT_TRUE (uitest::near (image.getPixelAt (150, 50), look.highlightColour, 8));
    EXPECT_TRUE (uitest::near (image.getPixelAt (50, 50), juce::Colours::white, 8));
    EXPECT_TRUE (uitest::near (image.getPixelAt (100, 10), look.backgroundColour, 4)) << "background above the curve";
}

TEST_F (CurveEditor, HandleDragBendsTheCurveAsOneStep)
{
    auto* n = addNode (loop, 0.0, 0.0, SegmentShape::Flex);
    addNode (loop, 1.0, 1.0);
    settle();

    auto& s = segment (0);
    const auto handle = s.getHandleArea().getCentre().toFloat();
    const double before = n->getCurve();
    drag (s, handle, handle + juce::Point<float> (0.0f, -20.0f));

    // 20 pixels up on a height of 100 change the curve by -0.2. The drag helper sends four moves,
    // yet they must end up in one undo step.
    EXPECT_NEAR (n->getCurve(), before - 0.2, 1e-6) << "rising segment: up bends by the distance / height";
    EXPECT_EQ (host.undoSteps(), juce::StringArray ({ "change curve" }));

    host.history.undo();
    EXPECT_NEAR (n->getCurve(), before, 1e-6);
}

TEST_F (CurveEditor, SegmentMenuSetsShapesWithoutUndoAndMirrorsAsOneStep)
{
    auto* a = addNode (loop, 0.0, 0.2);
    auto* b = addNode (loop, 1.0, 0.9);
    settle();

    auto& s = segment (0);
    juce::PopupMenu shown;
    std::function<void (int)> choose;
    // Takes the place of showing the menu: it keeps a copy of the menu and its callback, so the
    // test can inspect the entries and choose one after the click has returned.
    s.presentMenu = [&] (juce::PopupMenu& menu, std::function<void (int)> chosen)
    {
        shown = menu;
        choose = std::move (chosen);
    };

    uitest::click (s, s.getHandleArea().getCentre().toFloat(), right);
    // Stops here if the click opened no menu, since calling an empty std::function throws.
    ASSERT_TRUE (choose != nullptr);

    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator it (shown); it.next();)
        if (! it.getItem().isSeparator)
            texts.add (it.getItem().text + (it.getItem().isTicked ? "*" : ""));
    EXPECT_EQ (texts, juce::StringArray ({ "linear*", "exponential", "flex", "sine", "mirror y" }));

    choose (2);
    EXPECT_EQ (a->getMode(), SegmentShape::Exponential);
    EXPECT_TRUE (host.undoSteps().isEmpty());

    // Passes the result for "mirror y" directly instead of through the callback. Both ends are
    // reflected, 1 - 0.2 = 0.8 and 1 - 0.9 = 0.1, and one undo restores both.
    s.applyMenuResult (5);
    EXPECT_NEAR (a->getValue(), 0.8, 1e-6);
    EXPECT_NEAR (b->getValue(), 0.1, 1e-6);
    EXPECT_EQ (host.undoSteps(), juce::StringArray ({ "mirror y" }));

    host.history.undo();
    EXPECT_NEAR (a->getValue(), 0.2, 1e-6);
    EXPECT_NEAR (b->getValue(), 0.9, 1e-6);
}

TEST_F (CurveEditor, DoesNothingOnceItsCurveIsGone)
{
    auto gone = std::make_unique<AutomationLoop>();
    addNode (*gone, 0.5, 0.5);
    AutomationLoopGUI orphan (gone.get());
    orphan.setSize (200, 100);
    // Fetched while the loop still exists. No settle() is needed, because the editor makes dots
    // for the nodes it finds when it is constructed.
    auto* dotOfGone = orphan.getNodeComponent (0);
    gone.reset();

    doubleClick (orphan, { 20.0f, 20.0f });
    drag (*dotOfGone, { 8.0f, 8.0f }, { 40.0f, 8.0f });
    orphan.setSize (300, 100);
    (void) orphan.createComponentSnapshot (orphan.getLocalBounds());
    // There is no result to compare; the test is that clicking, dragging, resizing and painting
    // get this far without the loop.
    SUCCEED();
}

} // namespace

} // namespace automation_loop_gui_test
