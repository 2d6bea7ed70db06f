// The graph and curve option buttons of a reference entry: membership toggled by a
// left click inside a list view, the menu everywhere else, the colour of each state.

#include "ReferenceTestSupport.h"

#include "ui/look/ShottyLook.h"

namespace reference_option_button_test
{

using namespace reftest;

namespace
{
// Fixture over the instances a, b and c. The tests read a button's state in two ways: from the
// pixels it paints, counted by inkOf, and from getNormalColour.
struct OptionButtons : ThreeInstances
{
    /** Pixels of the rendered button within a small distance of the colour. */
    static int inkOf (juce::Component& button, juce::Colour colour)
    {
        const auto image = uitest::snapshot (button);
        return uitest::countPixels (image, [colour] (juce::Colour c) { return uitest::near (c, colour, 3); });
    }
};
} // namespace

TEST_F (OptionButtons, ALeftClickInsideTheListTogglesTheSetAndTheColourFollows)
{
    // The list must be open before rowFor is called, since rowFor reads it without a check.
    openList();
    const auto& shotty = *ShottyLook::getInstance();
    // Follow mode is drawn in the midpoint between the highlight and the text colour, so it can be
    // told from both a member and a plain button.
    const auto half = shotty.highlightColour.interpolatedWith (shotty.textColour, 0.5f);
    auto* rb = ref (a, b);

    struct Case
    {
        const char* name;
        std::function<ReferenceOptionButton&(ReferenceGUI&)> button;
        // Held by reference, so isSelected sees a's live set after each click and not a copy from
        // before it.
        EQScenesChildren::ReferenceSelection& set;
    };

    for (const auto& k : { Case { "graph", [] (ReferenceGUI& r) -> ReferenceOptionButton& { return r.getGraphButton(); },
                                  a.getChildren().getAnalyserSelectionSet() },
                           Case { "curve", [] (ReferenceGUI& r) -> ReferenceOptionButton& { return r.getCurveButton(); },
                                  a.getChildren().getCurveSelection() } })
    {
        auto& button = k.button (rowFor (b));
        ASSERT_EQ (button.getWidth(), 38) << k.name;
        // No highlight pixels may exist before the click; otherwise the count above zero after it
        // would prove nothing.
        EXPECT_EQ (inkOf (button, shotty.highlightColour), 0) << k.name << ": follow mode shows the half colour";
        EXPECT_GT (inkOf (button, half), 0) << k.name;

        uitest::click (button, { 5.0f, 5.0f });
        settle();
        EXPECT_TRUE (k.set.isSelected (rb)) << k.name;
        EXPECT_GT (inkOf (button, shotty.highlightColour), 0) << k.name << ": a member is highlighted";
        // The counter runs through the whole test, so zero in the second case also covers both
        // clicks of the first.
        EXPECT_EQ (caught.shown, 0) << k.name << ": no menu inside the list";

        // The second click takes the reference out of the set again, and the button returns to the
        // half colour, not to the text colour.
        uitest::click (button, { 5.0f, 5.0f });
        settle();
        EXPECT_FALSE (k.set.isSelected (rb)) << k.name;
        EXPECT_EQ (button.getNormalColour(), half) << k.name;
    }
}

// The buttons are built straight on the reference, without a row or a list, so only the mode
// decides the colours.
TEST_F (OptionButtons, ModesGiveTheirColoursAndFollowSelectionTurnsAnyOtherModeIntoOne)
{
    const auto& shotty = *ShottyLook::getInstance();
    const auto half = shotty.highlightColour.interpolatedWith (shotty.textColour, 0.5f);
    auto* rb = ref (a, b);
    GraphButton graph (rb);
    CurveButton curve (rb);

    struct Case
    {
        int mode;
        juce::Colour graphColour, curveColour;
        int modeAfterFollow;
    };

    // Mode 2 is the one case here where the two buttons differ: the graph button takes the text
    // colour and the curve button the highlight. Choosing follow turns modes 0, 2 and 5 into 1,
    // and mode 1 into 0.
    for (const auto& k : { Case { 0, shotty.textColour, shotty.textColour, 1 }, Case { 1, half, half, 0 },
                           Case { 2, shotty.textColour, shotty.highlightColour, 1 }, Case { 5, shotty.textColour, shotty.textColour, 1 } })
    {
        // Both modes are set afresh in each pass, so the mode left by the pass before has no
        // influence.
        rb->setAnalyserMode (k.mode);
        rb->setCurveMode (k.mode);
        settle();
        EXPECT_EQ (graph.getNormalColour(), k.graphColour) << "mode " << k.mode;
        EXPECT_EQ (curve.getNormalColour(), k.curveColour) << "mode " << k.mode;

        juce::PopupMenu menu;
        graph.buildMenu (menu);
        // The presenter is not involved here; the built menu is put into caught by hand so that
        // its item lookup can be used.
        caught.menu = menu;
        EXPECT_EQ (caught.item (1)->isTicked, k.mode == 1) << "mode " << k.mode;

        graph.applyMenuResult (1);
        curve.applyMenuResult (1);
        EXPECT_EQ (rb->getAnalyserMode(), k.modeAfterFollow) << "mode " << k.mode;
        EXPECT_EQ (rb->getCurveMode(), k.modeAfterFollow) << "mode " << k.mode;

        // 0 is what JUCE reports for a dismissed menu, and the others are ids of items that are
        // not a mode choice. After mode 5, for example, follow gives 1 and all four ids leave it
        // at 1.
        for (const int other : { 0, 666, 1000, 3000 })
        {
            graph.applyMenuResult (other);
            EXPECT_EQ (rb->getAnalyserMode(), k.modeAfterFollow) << "id " << other << " changes nothing";
        }
    }
}

TEST_F (OptionButtons, OnTheHeaderTheSameClickOpensTheMenuAndItsSwitchesActAtOnce)
{
    auto* own = a.getChildren().getOwnReference();
    ReferenceGUI header (own);
    host.addAndMakeVisible (header);
    header.setSize (1000, header.getHeight());

    // Read rather than assumed: the check after the click compares before and after, whichever
    // state the own reference starts in.
    const bool wasShown = a.getChildren().getAnalyserSelectionSet().isSelected (own);
    uitest::click (header.getGraphButton(), { 5.0f, 5.0f });
    ASSERT_EQ (caught.shown, 1);
    EXPECT_EQ (a.getChildren().getAnalyserSelectionSet().isSelected (own), wasShown) << "outside a list no toggle";
    EXPECT_EQ (caught.target.getComponent(), &header.getGraphButton());
    // The order counts as well as the content, since ids() collects the items from top to bottom.
    EXPECT_EQ (caught.ids(), (juce::Array<int> { 1, 1000, 2000, 666 }));
    EXPECT_TRUE (caught.texts().contains ("input analyser"));
    EXPECT_TRUE (caught.texts().contains ("output analyser"));

    // The input row holds mid, right, left and side, left to right; mid turns on at once.
    auto* inputRow = caught.panel (1000);
    ASSERT_NE (inputRow, nullptr);
    ASSERT_EQ (inputRow->getNumChildComponents(), 4);
    auto* mid = dynamic_cast<ParameterSlider*> (inputRow->getChildComponent (0));

    // The mid switch is found by its position on screen, so the test does not depend on the order
    // in which the children were added.
    for (auto* child : inputRow->getChildren())
        if (child->getX() < mid->getX())
            mid = dynamic_cast<ParameterSlider*> (child);

    ASSERT_NE (mid, nullptr);
    // Comparing addresses ties the slider to the very parameter whose state is read before and
    // after the click.
    EXPECT_EQ (mid->getMainParameter(), &own->getChannel (2, false)->getEnabled());
    EXPECT_FALSE (own->getChannel (2, false)->isOn());
    uitest::click (*mid, { 3.0f, 3.0f });
    EXPECT_TRUE (own->getChannel (2, false)->isOn()) << "the switch acts while the menu is open";

    // Runs the callback the presenter stored, as if the user had picked the ok item.
    caught.answer (666);
    EXPECT_TRUE (own->getChannel (2, false)->isOn()) << "ok only closes";
    EXPECT_EQ (own->getAnalyserMode(), 1);
    host.removeChildComponent (&header);
}

TEST_F (OptionButtons, TheCurveMenuOffersTheVisibleCurvesOnlyForTheOwnReference)
{
    openList();

    struct Case
    {
        EQScenes* target;
        juce::Array<int> ids;
    };

    for (const auto& k : { Case { &a, { 1, 3000, 666 } }, Case { &b, { 1, 666 } } })
    {
        auto& row = rowFor (*k.target);
        // The right button is needed because a plain left click inside a list toggles the set and
        // shows no menu.
        uitest::click (row.getCurveButton(), { 5.0f, 5.0f }, juce::ModifierKeys::rightButtonModifier);
        EXPECT_EQ (caught.ids(), k.ids) << k.target->getName();
        EXPECT_TRUE (caught.texts().contains ("follow selection"));
    }

    // The own reference's panel holds the five "view" switches of its scene.
    uitest::click (rowFor (a).getCurveButton(), { 5.0f, 5.0f }, juce::ModifierKeys::rightButtonModifier);
    // The loop ended on b, whose menu has no item 3000, so panel() finds this one only because of
    // the new click on a's row.
    auto* panel = caught.panel (3000);
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getNumChildComponents(), 5);
}

TEST_F (OptionButtons, AButtonWhoseReferenceIsGoneDoesNothing)
{
    // Made here and not taken from a's children, so the test owns it and can destroy it while the
    // button lives on.
    auto loose = std::make_unique<EQScenesInstanceReference> (b.getId(), &a);
    GraphButton button (loose.get());
    host.addAndMakeVisible (button);
    button.setSize (38, 38);
    const auto before = button.getNormalColour();

    loose.reset();
    // From here on the button has no reference to ask: it must keep its last colour, and the right
    // click must not open a menu.
    button.updateColours();
    EXPECT_EQ (button.getNormalColour(), before);
    uitest::click (button, { 5.0f, 5.0f }, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (caught.shown, 0);
    host.removeChildComponent (&button);
}

} // namespace reference_option_button_test
