// The viewport: clamped positions, the layout of content and bars, step buttons, the
// navigator (click, drag, wheel) and the position kept in the UI state.

#include "UITestSupport.h"

#include "ui/viewport/ViewPort.h"

namespace view_port_test
{

using namespace uitest;

namespace
{

// One flat colour all over, so a difference in brightness between two places of the navigator does
// not come from the content.
struct Content : juce::Component
{
    Content (int w, int h) { setSize (w, h); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::orange); }
};

/** A vertical viewport of 200 x 200 over content 1000 high (an 800 px range). */
struct ViewFixture : LookFixture
{
    ViewFixture()
    {
        view.setBounds (0, 0, 200, 200);
        // Delivers whatever the first layout has posted, so each test starts from a settled view.
        runMessages (20);
    }

    juce::Component& content() { return *view.getContent(); }

    ViewPort view { new Content (100, 1000), 0 };
};

TEST_F (ViewFixture, PositionsAreClampedAndMoveTheContentOverTheRange)
{
    struct Case
    {
        double asked, stored;
        int contentY;
    };

    // The content's y is minus the stored position times the range of 1000 - 200 = 800: 0.5 gives
    // -400, and 1.5 is cut to 1.0 and gives -800. The last case starts from the end, so reaching 0
    // takes a real move.
    for (const auto& c : { Case { 0.5, 0.5, -400 }, Case { 1.0, 1.0, -800 }, Case { 1.5, 1.0, -800 }, Case { -2.0, 0.0, 0 } })
    {
        view.setScrollY (c.asked);
        EXPECT_EQ (view.getScrollY(), c.stored) << c.asked;
        EXPECT_EQ (content().getY(), c.contentY) << c.asked;
    }

    view.setScrollY (1.0);
    EXPECT_EQ (content().getBottom(), view.getHeight()) << "the end of the content meets the end of the view";
}

TEST_F (ViewFixture, TheVerticalBarTakesARowBesideContentThatDoesNotFit)
{
    EXPECT_TRUE (view.getVerticalBar().isVisible());
    EXPECT_FALSE (view.getHorizontalBar().isVisible());
    // The bar is 24 wide and takes its room from the content, which is laid out at the remaining
    // 176 instead of its own 100.
    EXPECT_EQ (content().getWidth(), 200 - 24);
    EXPECT_EQ (view.getVerticalBar().getBounds(), juce::Rectangle<int> (176, 0, 24, 200));

    ViewPort small (new Content (100, 150), 0);
    small.setBounds (0, 0, 200, 200);
    EXPECT_EQ (small.getContent()->getWidth(), 200) << "content that fits gets no bar";
    EXPECT_EQ (small.getVerticalBar().getWidth(), 0);

    // The content is 50 px shorter than the view. Without a lower limit of zero on the range,
    // position 1.0 would push it down to y 50.
    small.setScrollY (1.0);
    EXPECT_EQ (small.getContent()->getY(), 0) << "and cannot scroll";
}

TEST_F (ViewFixture, AStepButtonMovesTheContentBySixteenPixels)
{
    view.getVerticalBar().getSecondButton().triggerClick();
    // triggerClick delivers the click through the message queue, so the content has not moved yet
    // when it returns.
    runMessagesUntil ([&] { return content().getY() != 0; });
    EXPECT_EQ (content().getY(), -16) << "0.02 of an 800 px range";

    view.getVerticalBar().getFirstButton().triggerClick();
    runMessagesUntil ([&] { return content().getY() == 0; });
    EXPECT_EQ (view.getScrollY(), 0.0);
}

TEST_F (ViewFixture, TheWheelCountsTwiceOverTheContentAndOnceOverANavigator)
{
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = -0.01f;

    auto& navigator = view.getVerticalBar().getNavigator();
    navigator.mouseWheelMove (mouseEvent (navigator, { 5, 5 }, {}), wheel);
    // A delta of -0.01 moves the position forward by 0.05, five times its size.
    EXPECT_NEAR (view.getScrollY(), 0.05, 1e-6);

    // An event in the content reaches the listening navigators of both bars.
    const auto e = mouseEvent (content(), { 5, 5 }, {});
    content().mouseWheelMove (e, wheel);
    view.getVerticalBar().getNavigator().mouseWheelMove (e, wheel);
    view.getHorizontalBar().getNavigator().mouseWheelMove (e, wheel);
    // The three calls stand for one wheel event over the content and together add 0.10, twice the
    // step of the navigator alone: 0.05 + 0.10 = 0.15.
    EXPECT_NEAR (view.getScrollY(), 0.15, 1e-6);
}

TEST_F (ViewFixture, TheNavigatorJumpsOnAClickAndMarksTheVisiblePart)
{
    auto& navigator = view.getVerticalBar().getNavigator();
    // The two step buttons take 24 px each from the bar's height of 200, which leaves 152.
    ASSERT_EQ (navigator.getHeight(), 200 - 48);

    // The click is at half the navigator's height, 76 of 152, and becomes position 0.5.
    navigator.mouseDown (mouseEvent (navigator, { 10, 76 }, juce::ModifierKeys::leftButtonModifier));
    EXPECT_NEAR (view.getScrollY(), 0.5, 1e-9);

    const auto visible = navigator.getVisibleArea();
    // At position 0.5 the view starts 400 px into the content. Scaled by 152 / 1000 that is 60.8,
    // cut to 60, and the 200 px view height becomes 30.4, cut to 30.
    EXPECT_EQ (visible.getY(), (int) (152.0 / 1000.0 * 400));
    EXPECT_EQ (visible.getHeight(), 152 * 200 / 1000);

    runMessages (20);
    const auto image = snapshot (navigator);
    const auto inside = image.getPixelAt (12, visible.getCentreY());
    const auto outside = image.getPixelAt (12, 2);
    EXPECT_GT (inside.getBrightness(), outside.getBrightness()) << "the visible part is marked bright";
}

TEST_F (ViewFixture, DraggingOnTheNavigatorMovesTheViewByTheContentScale)
{
    auto& navigator = view.getVerticalBar().getNavigator();
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
    // The press sets the position from its y, here 0, and is the starting point for the drag that
    // follows.
    navigator.mouseDown (mouseEvent (navigator, { 10, 0 }, left));
    ASSERT_EQ (view.getScrollY(), 0.0);

    // 1000 / 152 = 6 (whole numbers): 20 px on the navigator are 120 px of an 800 px range.
    const auto t = juce::Time::getCurrentTime();
    // The event is built by hand because mouseEvent uses one point for both the current and the
    // pressed position, which would make the drag distance zero.
    navigator.mouseDrag (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 10, 20 }, left, 1.0f,
                                           0.0f, 0.0f, 0.0f, 0.0f, &navigator, &navigator, t, { 10, 0 }, t, 1, true));
    // The unrounded scale would give about 131.6 px and a position near 0.164 instead of 0.15.
    EXPECT_NEAR (view.getScrollY(), 120.0 / 800.0, 1e-9);
}

TEST (ViewPortState, AViewportReopensAtItsStoredPosition)
{
    ScopedLook look;
    StateHost host;

    {
        ViewPort view (new Content (100, 1000), 0);
        // The ID is set before the viewport joins the host, as its entry in the state is found by
        // it.
        view.setComponentID ("BandList");
        view.setBounds (0, 0, 200, 200);
        host.addAndMakeVisible (view);
        view.setScrollY (0.25);
    }

    auto* state = host.state.getChildByAttribute ("id", "BandList");
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->getDoubleAttribute ("scrollPositionY"), 0.25);
    // The fallback of -1 tells a stored 0 from a missing attribute.
    EXPECT_EQ (state->getIntAttribute ("maxHeight", -1), 0);

    ViewPort reopened (new Content (100, 1000), 0);
    reopened.setComponentID ("BandList");
    reopened.setBounds (0, 0, 200, 200);
    host.addAndMakeVisible (reopened);
    // No position was set on this viewport, so 0.25 comes from the entry its predecessor left; the
    // content follows to -0.25 * 800 = -200.
    EXPECT_EQ (reopened.getScrollY(), 0.25);
    EXPECT_EQ (reopened.getContent()->getY(), -200);

    ViewPort unnamed (new Content (100, 1000), 0);
    unnamed.setBounds (0, 0, 200, 200);
    host.addAndMakeVisible (unnamed);
    unnamed.setScrollY (0.75);
    EXPECT_EQ (host.state.getNumChildElements(), 1) << "without an ID nothing is kept";
}

} // namespace

} // namespace view_port_test
