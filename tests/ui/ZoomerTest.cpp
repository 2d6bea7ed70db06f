#include "ui/curves/CurveViewTestSupport.h"
#include "ui/viewport/Zoomer.h"

namespace zoomer_test
{

using namespace curveview;

namespace
{

/** A 400 x 224 zoom frame (navigator strip 24 high, Zoomer 400 x 200) on a plain
    content that embeds its Zoomed, as the envelope editor does. */
struct ZoomFrame : uitest::LookFixture
{
    struct Content : juce::Component
    {
        Zoomed zoom { *this, true };
    };

    ZoomFrame()
    {
        content.zoom.setMaxZoomX (200.0f);
        content.zoom.setMaxZoomY (1.0f);
        content.zoom.isSpaceDown = [this] { return spaceDown; };
        frame.setZoomed (&content.zoom, false);
        frame.setBounds (0, 0, 400, 224);
    }

    ~ZoomFrame() override { frame.setZoomed (nullptr, false); }

    void wheel (juce::Point<float> at, float deltaY, ModifierKeys mods = {})
    {
        juce::MouseWheelDetails details { 0.0f, deltaY, false, false, false };
        content.zoom.mouseWheelMove (event (content, at, mods, at), details);
    }

    Zoomed& zoom() { return content.zoom; }
    ZoomerNavigatorRect& rect() { return frame.getNavigator().getRect(); }

    Content content;
    ZoomerViewPort frame;
    bool spaceDown = false;
};

TEST_F (ZoomFrame, LaysTheContentOutAtZoomTimesView)
{
    EXPECT_EQ (frame.getZoomer().getBounds(), juce::Rectangle<int> (0, 24, 400, 200));
    EXPECT_EQ (content.getBounds(), juce::Rectangle<int> (0, 0, 400, 200));
    EXPECT_EQ (rect().getBounds(), juce::Rectangle<int> (0, 0, 400, 24));
}

TEST_F (ZoomFrame, WheelZoomsAboutTheMouseAndShiftZoomsVertically)
{
    wheel ({ 100.0f, 50.0f }, 0.1f);

    EXPECT_FLOAT_EQ (zoom().getZoomX(), 1.1f);
    EXPECT_FLOAT_EQ (zoom().getZoomY(), 1.0f);
    EXPECT_EQ (content.getWidth(), 440);
    // The content point that was under the mouse (x 100) is still there.
    EXPECT_NEAR (content.getX() + 1.1f * 100.0f, 100.0f, 1.0f);

    // The vertical maximum of 1 keeps the height; with a larger one Shift zooms it.
    wheel ({ 100.0f, 50.0f }, 0.5f, ModifierKeys::shiftModifier);
    EXPECT_FLOAT_EQ (zoom().getZoomY(), 1.0f);
    EXPECT_EQ (content.getHeight(), 200);

    zoom().setMaxZoomY (4.0f);
    const auto widthBefore = content.getWidth();
    wheel ({ 100.0f, 100.0f }, 0.5f, ModifierKeys::shiftModifier);
    EXPECT_FLOAT_EQ (zoom().getZoomY(), 1.5f);
    EXPECT_EQ (content.getHeight(), 300);
    EXPECT_EQ (content.getWidth(), widthBefore);
    EXPECT_NEAR (content.getY() + 1.5f * 100.0f, 100.0f, 1.0f);
}

TEST_F (ZoomFrame, ZoomStaysBetweenOneAndTheMaximum)
{
    struct Case { float maximum, delta; int steps; float expected; };

    for (auto c : { Case { 200.0f, 0.9f, 40, 200.0f }, Case { 3.0f, 0.5f, 10, 3.0f },
                    Case { 200.0f, -0.5f, 10, 1.0f } })
    {
        zoom().resetZoom();
        zoom().setMaxZoomX (c.maximum);

        for (int i = 0; i < c.steps; ++i)
            wheel ({ 200.0f, 50.0f }, c.delta);

        EXPECT_FLOAT_EQ (zoom().getZoomX(), c.expected) << "max " << c.maximum << " delta " << c.delta;
        EXPECT_EQ (content.getWidth(), juce::roundToInt (400 * c.expected));
        EXPECT_LE (content.getX(), 0);
        EXPECT_GE (content.getRight(), 400) << "no gap at the right";
    }

    // A step that changes neither factor leaves scroll and bounds alone.
    const auto bounds = content.getBounds();
    const auto scroll = zoom().getScrollX();
    wheel ({ 10.0f, 10.0f }, -0.5f);
    EXPECT_EQ (content.getBounds(), bounds);
    EXPECT_EQ (zoom().getScrollX(), scroll);
}

TEST_F (ZoomFrame, MiddleButtonAndSpacePanUpToTheContentEdges)
{
    wheel ({ 0.0f, 0.0f }, 1.0f); // zoom 2 at the left edge: 800 wide
    ASSERT_EQ (content.getBounds(), juce::Rectangle<int> (0, 0, 800, 200));

    const auto pan = [this] (float dx, ModifierKeys mods)
    {
        const juce::Point<float> from { 300.0f, 100.0f };
        content.zoom.mouseDown (event (content, from, mods, from));
        content.zoom.mouseDrag (event (content, from + juce::Point<float> (dx, 0.0f), mods, from));
        content.zoom.mouseUp (event (content, from + juce::Point<float> (dx, 0.0f), mods, from));
    };

    pan (-150.0f, middle);
    EXPECT_EQ (content.getX(), -150);
    EXPECT_FLOAT_EQ (zoom().getScrollX(), -150.0f / 400.0f);

    pan (-1000.0f, middle);
    EXPECT_EQ (content.getRight(), 400) << "stops at the right edge";

    spaceDown = true;
    pan (5000.0f, left);
    EXPECT_EQ (content.getX(), 0) << "stops at the left edge";

    // Without the middle button or space a drag pans nothing.
    spaceDown = false;
    pan (-100.0f, left);
    EXPECT_EQ (content.getX(), 0);
    EXPECT_EQ (content.getY(), 0);
}

TEST_F (ZoomFrame, CtrlDragShowsARubberBandThatChangesNothing)
{
    wheel ({ 0.0f, 0.0f }, 1.0f);
    const auto bounds = content.getBounds();
    spaceDown = true;
    const auto mods = left.withFlags (ModifierKeys::ctrlModifier);
    const juce::Point<float> from { 50.0f, 40.0f }, to { 20.0f, 90.0f };

    content.zoom.mouseDown (event (content, from, mods, from));
    content.zoom.mouseDrag (event (content, to, mods, from));

    auto& band = zoom().getRubberBand();
    EXPECT_EQ (band.getParentComponent(), &content);
    EXPECT_TRUE (band.isVisible());
    EXPECT_EQ (band.getBounds(), juce::Rectangle<int> (20, 40, 30, 50));

    content.zoom.mouseUp (event (content, to, mods, from));
    EXPECT_EQ (band.getParentComponent(), nullptr);
    EXPECT_FALSE (band.isVisible());
    EXPECT_EQ (content.getBounds(), bounds);
    EXPECT_FLOAT_EQ (zoom().getZoomX(), 2.0f);
}

TEST_F (ZoomFrame, NavigatorRectMovesResizesZoomsAndResets)
{
    auto& r = rect();
    auto& navigator = frame.getNavigator();

    // Zoom 4: the rect covers a quarter of the strip and spans its full height.
    for (int i = 0; i < 2; ++i)
        wheel ({ 0.0f, 0.0f }, 1.0f);

    frame.changeListenerCallback (nullptr);
    EXPECT_EQ (r.getBounds(), juce::Rectangle<int> (0, 0, 100, 24));

    // Dragging the rect by 100 pixels shows the second quarter of the content.
    drag (r, { 50.0f, 12.0f }, { 150.0f, 12.0f });
    EXPECT_EQ (r.getX(), 100);
    EXPECT_EQ (content.getX(), -400);

    // It stops at the strip's right edge.
    drag (r, { 50.0f, 12.0f }, { 1000.0f, 12.0f });
    EXPECT_EQ (r.getRight(), 400);
    EXPECT_EQ (content.getRight(), 400);

    // Dragging its left border inwards zooms in; it never gets narrower than
    // the strip width over the maximum.
    // (The rect hears its resizer's drags as their mouse listener, as JUCE delivers them.)
    auto& resizer = r.getResizer();
    drag (resizer, { 1.0f, 12.0f }, { 99.0f, 12.0f });
    r.mouseDrag (event (resizer, { 1.0f, 12.0f }, left, { 0.0f, 12.0f }));
    EXPECT_EQ (r.getWidth(), 400 / 200) << "clamped at the maximum zoom";
    EXPECT_FLOAT_EQ (frame.getZoomer().getZoomX(), 200.0f);

    // A click on the strip beside the rect centres the rect there.
    navigator.mouseUp (event (navigator, { 100.0f, 12.0f }, left, { 100.0f, 12.0f }));
    EXPECT_EQ (r.getBounds().getCentreX(), 100);

    // Double-click: zoom 1, scroll 0, the rect over the whole strip.
    r.mouseDoubleClick (event (r, { 1.0f, 1.0f }, left, { 1.0f, 1.0f }, 2));
    EXPECT_FLOAT_EQ (zoom().getZoomX(), 1.0f);
    EXPECT_EQ (content.getBounds(), juce::Rectangle<int> (0, 0, 400, 200));
    EXPECT_EQ (r.getBounds(), juce::Rectangle<int> (0, 0, 400, 24));
}

TEST_F (ZoomFrame, RightDragOnTheRectZoomsAndOnlyHorizontalBordersResize)
{
    auto& r = rect();
    EXPECT_EQ (r.getResizer().getBorderThickness(), juce::BorderSize<int> (0, 5, 0, 5));

    const juce::Point<float> from { 200.0f, 20.0f }, to { 200.0f, 0.0f };
    r.mouseDown (event (r, from, right, from));
    r.mouseDrag (event (r, to, right, from));
    EXPECT_FLOAT_EQ (zoom().getZoomX(), 1.2f) << "dragging up 20 pixels zooms in by 20 %";
    EXPECT_FLOAT_EQ (zoom().getZoomY(), 1.0f);
}

} // namespace

} // namespace zoomer_test
