/*
 * Zooms a component by resizing and moving it inside a Zoomer. Zoom is a factor of the view size;
 * scroll is the content's position divided by the view size, so it is zero or negative once the
 * bounds have been checked. While a Zoomed is attached, the Zoomer holds the current values, and
 * layoutContent() must run after they change to move the content. The navigator's rectangle maps
 * the view onto a strip and back, and ZoomerViewPort refreshes both rectangle and thumbnail when
 * the Zoomed reports a change.
 */
#include "ui/viewport/Zoomer.h"

#include "ui/look/ShottyLook.h"

#include <cmath>

namespace
{
int nearest (double v) { return (int) std::nearbyint (v); } // ties to even
} // namespace

//==============================================================================
Zoomed::Zoomed (juce::Component& c, bool listenToMouse)
    : content (c), listensToMouse (listenToMouse)
{
    // Children are included, so events from nested components arrive as well; the handlers
    // therefore convert positions to the content first.
    if (listensToMouse)
        content.addMouseListener (this, true);

    content.addComponentListener (this);
}

Zoomed::~Zoomed()
{
    if (listensToMouse)
        content.removeMouseListener (this);

    content.removeComponentListener (this);

    // Lets the zoomer drop its pointer and its ownership, so it neither uses nor deletes this
    // object again.
    if (zoomer != nullptr)
        zoomer->zoomedGone (this);
}

void Zoomed::setMaxZoomX (float maximum)
{
    if (maximum != maxZoomX)
    {
        maxZoomX = maximum;
        sendChangeMessage();
    }
}

void Zoomed::setMaxZoomY (float maximum)
{
    if (maximum != maxZoomY)
    {
        maxZoomY = maximum;
        sendChangeMessage();
    }
}

// While attached, the zoomer's values count and not the fields: the navigator's rectangle writes
// to the zoomer directly, which leaves the fields behind.
float Zoomed::getZoomX() const { return zoomer != nullptr ? zoomer->getZoomX() : zoomX; }
float Zoomed::getZoomY() const { return zoomer != nullptr ? zoomer->getZoomY() : zoomY; }
float Zoomed::getScrollX() const { return zoomer != nullptr ? zoomer->getScrollX() : scrollX; }
float Zoomed::getScrollY() const { return zoomer != nullptr ? zoomer->getScrollY() : scrollY; }

void Zoomed::setZoom (float x, float y)
{
    zoomX = x;
    zoomY = y;

    if (zoomer != nullptr)
    {
        zoomer->setZoomX (x);
        zoomer->setZoomY (y);
    }
}

void Zoomed::setScroll (float x, float y)
{
    scrollX = x;
    scrollY = y;

    if (zoomer != nullptr)
    {
        zoomer->setScrollX (x);
        zoomer->setScrollY (y);
    }
}

void Zoomed::layoutContent()
{
    if (zoomer == nullptr)
        return;

    // A maximum below 1 marks an axis that does not zoom. It keeps the content's own extent in
    // place of the view's.
    const bool zoomsX = getMaxZoomX() >= 1.0f, zoomsY = getMaxZoomY() >= 1.0f;
    const float viewH = zoomsY ? (float) getViewHeight() : (float) content.getHeight();
    const float viewW = zoomsX ? (float) getViewWidth() : (float) content.getWidth();

    if (viewW <= 0.0f || viewH <= 0.0f)
        return;

    // In a view 400 wide, a scroll of -0.5 and a zoom of 2.5 put the content at -200 with a width
    // of 1000.
    const int x = (int) (getScrollX() * viewW);
    const int y = (int) (getScrollY() * viewH);
    sizeConstrainer.setMinimumSize ((int) viewW, (int) viewH);

    const float h = zoomsY ? juce::jmin (getMaxZoomY(), getZoomY()) * viewH : viewH;
    const float w = zoomsX ? juce::jmin (getMaxZoomX(), getZoomX()) * viewW : viewW;

    // Going through the constrainer runs checkBounds(), which pulls a position out of range back
    // to the edge. The jmax calls keep the content at least as large as the view after rounding.
    setBoundsForComponent (&content,
                           { x, y, juce::jmax (nearest (w), sizeConstrainer.getMinimumWidth()),
                             juce::jmax (nearest (h), sizeConstrainer.getMinimumHeight()) },
                           false, false, false, false);
}

void Zoomed::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>&, const juce::Rectangle<int>&,
                          bool, bool, bool, bool)
{
    const auto* host = content.getParentComponent();
    const int zw = zoomer != nullptr ? zoomer->getWidth() : (host != nullptr ? host->getWidth() : bounds.getWidth());
    const int zh = zoomer != nullptr ? zoomer->getHeight() : (host != nullptr ? host->getHeight() : bounds.getHeight());

    auto x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    // Content wider than the view may leave no gap on either side: at 1000 in a view of 400, x
    // stays between -600 and 0. Content that fits sits at 0.
    x = w <= zw ? 0 : juce::jmin (juce::jmax (x, zw - w), 0);
    y = h <= zh ? 0 : juce::jmin (juce::jmax (y, zh - h), 0);

    if (getMaxZoomX() >= 1.0f)
        w = juce::jmax (getViewWidth(), w);

    if (getMaxZoomY() >= 1.0f)
        h = juce::jmax (getViewHeight(), h);

    bounds = { x, y, w, h };
}

void Zoomed::zoomAround (int x, int y, bool notify, float factorX, float factorY)
{
    const float oldX = getZoomX(), oldY = getZoomY();

    // An axis that is not zoomable keeps its factor whatever the step asks.
    const float newX = getMaxZoomX() >= 1.0f ? juce::jmin (juce::jmax (oldX * factorX, 1.0f), getMaxZoomX()) : oldX;
    const float newY = getMaxZoomY() >= 1.0f ? juce::jmin (juce::jmax (oldY * factorY, 1.0f), getMaxZoomY()) : oldY;

    // At a zoom limit nothing moves and no message goes out.
    if (newX == oldX && newY == oldY)
        return;

    const float ratioX = oldX > 0.0f ? newX / oldX : 1.0f;
    const float ratioY = oldY > 0.0f ? newY / oldY : 1.0f;
    const int cw = content.getWidth(), ch = content.getHeight();

    const auto shift = [] (float ratio, int p, int extent)
    {
        // Stretches pixels 0 to extent - 1 over the full extent, so zooming at the last pixel
        // holds the far edge still: in 400 pixels, 399 counts as 400. An extent of 1 would divide
        // by zero.
        const double unit = extent > 1 ? (double) p / (extent - 1) * extent : (double) p;
        // The point under the mouse moves out by (ratio - 1) times its distance from the origin,
        // and the content moves back by as much. Doubling at point 100 shifts it by -100.
        return -nearest ((ratio - 1.0) * nearest (unit));
    };

    const int dx = shift (ratioX, x, cw);
    const int dy = shift (ratioY, y, ch);
    setZoom (newX, newY);

    const int vw = getViewWidth(), vh = getViewHeight();
    // Uses the content's position from before the zoom, so this must precede layoutContent(). A
    // content at 0 shifted by -100 in a view of 400 gives a scroll of -0.25.
    setScroll (vw != 0 ? (float) (content.getX() + dx) / (float) vw : 0.0f,
               vh != 0 ? (float) (content.getY() + dy) / (float) vh : 0.0f);

    layoutContent();

    if (zoomer != nullptr && notify)
        zoomer->sendChangeMessage();
}

void Zoomed::resetZoom()
{
    setZoom (1.0f, 1.0f);
    setScroll (0.0f, 0.0f);
    layoutContent();
}

void Zoomed::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const auto p = e.getEventRelativeTo (&content).getPosition();
    // A deltaY of 0.25 multiplies the zoom by 1.25, and one of -0.25 by 0.75. Shift sends the step
    // to the vertical axis.
    const float f = 1.0f + wheel.deltaY;

    if (e.mods.isShiftDown())
        zoomAround (p.x, p.y, true, 1.0f, f);
    else
        zoomAround (p.x, p.y, true, f, 1.0f);

    sendChangeMessage();
}

bool Zoomed::admitsPan (const juce::MouseEvent& e) const
{
    // The space test is an optional callback; with none set, only the middle button pans.
    return e.mods.isMiddleButtonDown() || (isSpaceDown && isSpaceDown());
}

void Zoomed::mouseDown (const juce::MouseEvent& e)
{
    if (! admitsPan (e))
        return;

    if (e.mods.isCtrlDown())
    {
        rubberBandStart = e.getEventRelativeTo (&content).getPosition();
        rubberBand.setVisible (false);
        content.addChildComponent (rubberBand);
    }
    else
    {
        content.setMouseCursor (juce::MouseCursor::DraggingHandCursor);
        // Each drag step adds the whole offset to this position, so clamping or rounding in one
        // step does not carry into the next.
        dragStartPosition = content.getPosition();
    }
}

void Zoomed::mouseDrag (const juce::MouseEvent& e)
{
    if (admitsPan (e) && zoomer != nullptr)
    {
        if (e.mods.isCtrlDown())
        {
            const auto p = e.getEventRelativeTo (&content).getPosition();
            rubberBand.setBounds (juce::Rectangle<int> (rubberBandStart, p));

            // The press adds the band only if Ctrl was down at that moment, so a Ctrl pressed
            // later in the drag has to add it here.
            if (rubberBand.getParentComponent() != &content)
                content.addChildComponent (rubberBand);

            rubberBand.setVisible (true);
        }
        else
        {
            // The offset is taken in screen terms, so it does not depend on where the
            // content has moved to during the drag.
            setBoundsForComponent (&content, content.getBounds().withPosition (dragStartPosition + e.getOffsetFromDragStart()),
                                   false, false, false, false);

            const float oldX = zoomer->getScrollX(), oldY = zoomer->getScrollY();
            const int vw = getViewWidth(), vh = getViewHeight();
            // Scroll is read back from where the content ended up after clamping, not from the
            // mouse. Pulling further at an edge thus leaves it unchanged and sends no zoomer
            // message.
            setScroll (vw != 0 ? (float) content.getX() / (float) vw : 0.0f,
                       vh != 0 ? (float) content.getY() / (float) vh : 0.0f);

            if (zoomer->getScrollX() != oldX || zoomer->getScrollY() != oldY)
                zoomer->sendChangeMessage();
        }
    }

    sendChangeMessage();
}

void Zoomed::mouseUp (const juce::MouseEvent&)
{
    content.setMouseCursor (juce::MouseCursor::NormalCursor);
    content.removeChildComponent (&rubberBand);
    rubberBand.setVisible (false);
}

//==============================================================================
Zoomer::~Zoomer()
{
    // Clears the back pointer, so a Zoomed that outlives this zoomer does not call into it.
    if (zoomed != nullptr)
        zoomed->setZoomer (nullptr);

#if JUCE_DEBUG
    juce::Logger::writeToLog ("~Zoomer() end");
#endif
}

void Zoomer::setZoomed (Zoomed* z, bool owns)
{
    if (z == zoomed)
        return;

    if (zoomed != nullptr)
    {
        removeChildComponent (&zoomed->getContent());
        // Detached before the delete, so the Zoomed's destructor does not call back into
        // zoomedGone() in the middle of the switch.
        zoomed->setZoomer (nullptr);

        if (ownsZoomed)
            delete zoomed;
    }

    zoomed = z;

    if (z == nullptr)
    {
        ownsZoomed = false;
        sendClassMessage (0);
        return;
    }

    ownsZoomed = owns;
    addAndMakeVisible (z->getContent());
    // The zoomer must be set before the layout, since layoutContent() does nothing without one.
    z->setZoomer (this);
    z->layoutContent();
    sendClassMessage (0);
    sendChangeMessage();
}

void Zoomer::zoomedGone (Zoomed* z)
{
    // A Zoomed that has already been replaced must not clear its successor.
    if (zoomed == z)
    {
        zoomed = nullptr;
        ownsZoomed = false;
    }
}

void Zoomer::zoomAround (int x, int y, float factorX, float factorY)
{
    if (zoomed != nullptr)
        zoomed->zoomAround (x, y, true, factorX, factorY);
}

void Zoomer::layoutContent()
{
    if (zoomed != nullptr && getWidth() > 0 && getHeight() > 0)
        zoomed->layoutContent();
}

void Zoomer::resized()
{
    if (zoomed != nullptr)
        zoomed->layoutContent();

    repaint();
}

//==============================================================================
ZoomerNavigatorRect::ZoomerNavigatorRect (ZoomerNavigator& n)
    : navigator (n)
{
    setComponentID ("ZoomNavigator");
    setBufferedToImage (true);
    addAndMakeVisible (resizer);
    // Drags on the resizer's border reach mouseDrag() this way, where the bounds the resizer has
    // set are passed on to the zoomer.
    resizer.addMouseListener (this, true);
}

ZoomerNavigatorRect::~ZoomerNavigatorRect()
{
    resizer.removeMouseListener (this);
}

Zoomer* ZoomerNavigatorRect::getZoomer() const { return navigator.getZoomer(); }

Zoomed* ZoomerNavigatorRect::getZoomed() const
{
    auto* z = getZoomer();
    return z != nullptr ? z->getZoomed() : nullptr;
}

void ZoomerNavigatorRect::updateFromZoomer()
{
    auto* zoomed = getZoomed();

    if (zoomed != nullptr && getParentComponent() != nullptr)
    {
        auto& content = zoomed->getContent();
        const double nw = getParentWidth(), nh = getParentHeight();
        const double cw = content.getWidth(), ch = content.getHeight();

        if (cw > 0 && ch > 0)
        {
            auto* zoomer = getZoomer();
            setVisible (true);
            // The content's negative offset becomes a positive place on the strip. For a content
            // 1000 wide at -300, a zoomer of 400 and a strip of 200, the rectangle starts at 60
            // and is 80 wide.
            setBounds (nearest (-nw * content.getX() / cw), nearest (-nh * content.getY() / ch),
                       nearest (nw * zoomer->getWidth() / cw), nearest (nh * zoomer->getHeight() / ch));
        }
        else
        {
            setVisible (false);
        }
    }
    else
    {
        setVisible (false);
    }

    repaint();
}

void ZoomerNavigatorRect::applyToZoomer()
{
    auto* zoomed = getZoomed();

    if (zoomed == nullptr || getWidth() <= 0 || getHeight() <= 0)
        return;

    auto* zoomer = getZoomer();
    const float nw = (float) getParentWidth(), nh = (float) getParentHeight();
    const float vw = (float) zoomed->getViewWidth(), vh = (float) zoomed->getViewHeight();

    if (nw <= 0.0f || nh <= 0.0f || vw <= 0.0f || vh <= 0.0f)
        return;

    // The reverse of updateFromZoomer(): with view and zoomer both 400 wide, a rectangle of 80 at
    // 60 on a strip of 200 gives a zoom of 2.5 and a scroll of -0.75, which puts the content back
    // at -300. The maximum caps the zoom of a very narrow rectangle.
    const float zx = juce::jmin (zoomed->getMaxZoomX(), nw / (float) getWidth()) * (float) zoomer->getWidth() / vw;
    const float zy = juce::jmin (zoomed->getMaxZoomY(), nh / (float) getHeight()) * (float) zoomer->getHeight() / vh;

    zoomer->setZoomX (zx);
    zoomer->setZoomY (zy);
    zoomer->setScrollX (-(zx != 0.0f ? zx : 1.0f) * (float) getX() / nw);
    zoomer->setScrollY (-(zy != 0.0f ? zy : 1.0f) * (float) getY() / nh);
    zoomer->layoutContent();
}

void ZoomerNavigatorRect::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>&,
                                       const juce::Rectangle<int>&, bool, bool isStretchingLeft,
                                       bool, bool isStretchingRight)
{
    auto* zoomed = getZoomed();

    if (zoomed == nullptr)
        return;

    const int nw = getParentWidth(), nh = getParentHeight();
    auto x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();

    if (zoomed->keepsProportions() && nw > 0 && nh > 0)
    {
        // The edge being dragged decides which side follows: on a strip of 200 by 50, a width of
        // 80 set from the left or right gives a height of 20. In other cases, plain moves
        // included, the width follows the height.
        if (isStretchingLeft || isStretchingRight)
            h = nh * w / nw;
        else
            w = nw * h / nh;
    }

    if (zoomed->getMaxZoomX() >= 1.0f)
        w = juce::jmax (juce::jmin (nw, w), (int) ((float) nw / zoomed->getMaxZoomX()));

    if (zoomed->getMaxZoomY() >= 1.0f)
        h = juce::jmax (juce::jmin (nh, h), (int) ((float) nh / zoomed->getMaxZoomY()));

    if (y + h > nh)
        y = nh - h;

    y = juce::jmax (y, 0);

    if (x + w > nw)
        x = nw - w;

    x = juce::jmax (x, 0);
    bounds = { x, y, w, h };
}

void ZoomerNavigatorRect::paint (juce::Graphics& g)
{
    const auto& look = *ShottyLook::getInstance();
    const float w = (float) getWidth(), h = (float) getHeight();
    look.fillRoundedBaseBox (g, 0.0f, 0.0f, w, h);
    look.drawBevel (g, juce::Colours::transparentWhite, 0.0f, 0.0f, w, h, 1.0f);
}

void ZoomerNavigatorRect::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.getEventRelativeTo (this).getPosition();
    lastMouseY = p.y;
    lastMouseX = p.x;

    if (e.mods.isLeftButtonDown())
        dragStartBounds = getBounds();
}

void ZoomerNavigatorRect::mouseDrag (const juce::MouseEvent& e)
{
    if (e.mods.isLeftButtonDown())
    {
        // A drag that began on the resizer has its bounds set there, so just a drag on the
        // rectangle itself moves it here.
        if (e.eventComponent == this)
            setBoundsForComponent (this, dragStartBounds + e.getOffsetFromDragStart(), false, false, false, false);

        applyToZoomer();
        return;
    }

    if (! e.mods.isRightButtonDown())
        return;

    const auto p = e.getEventRelativeTo (this).getPosition();
    // Steps are taken from the last event, not from the press, because each one multiplies the
    // zoom already reached. Moving up 10 pixels gives a horizontal factor of 1.1; moving left does
    // the same vertically.
    const int dy = lastMouseY - p.y, dx = lastMouseX - p.x;
    lastMouseY = p.y;
    lastMouseX = p.x;

    auto* zoomed = getZoomed();
    const int nw = getParentWidth(), nh = getParentHeight();

    if (zoomed == nullptr || nw <= 0 || nh <= 0)
        return;

    // Measured on the navigator, since the rectangle itself moves and resizes as the zoom changes.
    // A point 50 along a strip of 200 is pixel 250 of a content 1000 wide.
    const auto rel = e.getEventRelativeTo (&navigator).getPosition();
    auto& content = zoomed->getContent();
    const int ax = (int) ((float) content.getWidth() * (float) rel.x / (float) nw);
    const int ay = (int) ((float) content.getHeight() * (float) rel.y / (float) nh);
    getZoomer()->zoomAround (ax, ay, 1.0f + 0.01f * (float) dy, 1.0f + 0.01f * (float) dx);
}

void ZoomerNavigatorRect::mouseDoubleClick (const juce::MouseEvent&)
{
    if (auto* zoomed = getZoomed())
    {
        zoomed->resetZoom();
        // resetZoom() does not send a change message itself, so the rectangle is brought up to
        // date here.
        updateFromZoomer();
    }
}

//==============================================================================
ZoomerNavigator::ZoomerNavigator (Zoomer* z)
    : zoomer (z)
{
    setComponentID ("ZoomNavigator");
    addAndMakeVisible (rect);
    rect.addMouseListener (this, false);
}

ZoomerNavigator::~ZoomerNavigator()
{
    rect.removeMouseListener (this);
}

void ZoomerNavigator::refreshThumbnail()
{
    thumbnail.reset();

    // The navigator takes over the returned image. Without a content or a size there is no
    // picture, and paint() draws just the shade.
    if (zoomer != nullptr && zoomer->getZoomed() != nullptr && getWidth() > 0 && getHeight() > 0)
        thumbnail.reset (zoomer->getZoomed()->getThumbnail (getWidth(), getHeight()));

    repaint();
}

void ZoomerNavigator::mouseUp (const juce::MouseEvent& e)
{
    // Also hears the rectangle's events; without this test, letting go after dragging it would
    // centre it on the mouse.
    if (e.eventComponent != this)
        return;

    const int rw = rect.getWidth(), rh = rect.getHeight();
    // Centres the rectangle on the click, and its checkBounds() keeps it on the strip: a click at
    // 10 with a width of 80 asks for -30 and gets 0.
    rect.setBoundsForComponent (&rect, { e.x - rw / 2, e.y - rh / 2, rw, rh }, false, false, false, false);
    rect.applyToZoomer();
}

void ZoomerNavigator::paint (juce::Graphics& g)
{
    if (thumbnail != nullptr)
        g.drawImage (*thumbnail, getLocalBounds().toFloat());

    const auto r = rect.getBounds();
    const int w = getWidth(), h = getHeight();
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    // The left and right bands take the full height and the middle two just the rectangle's width,
    // so no part is darkened twice.
    g.fillRect (0, 0, r.getX(), h);
    g.fillRect (r.getX(), 0, r.getWidth(), r.getY());
    g.fillRect (r.getX(), r.getBottom(), r.getWidth(), h - r.getBottom());
    g.fillRect (r.getRight(), 0, w - r.getRight(), h);
}

//==============================================================================
ZoomerViewPort::ZoomerViewPort()
{
    addAndMakeVisible (zoomer);
    navigator = std::make_unique<ZoomerNavigator> (&zoomer);
    addAndMakeVisible (*navigator);
    changeListenerCallback (nullptr);
}

ZoomerViewPort::~ZoomerViewPort()
{
    navigator.reset();

    // The listener comes off first, because setZoomed() below deletes a Zoomed that the zoomer
    // owns.
    if (auto* z = zoomed.get())
        z->removeChangeListener (this);

    zoomer.setZoomed (nullptr, false);
}

void ZoomerViewPort::setZoomed (Zoomed* z, bool owns)
{
    // Must precede zoomer.setZoomed(), which may delete the old one. Given the same object again,
    // the zoomer returns early and the listener is simply added back.
    if (auto* old = zoomed.get())
        old->removeChangeListener (this);

    zoomed = z;

    if (z != nullptr)
        z->addChangeListener (this);

    zoomer.setZoomed (z, owns);
    changeListenerCallback (nullptr);
}

void ZoomerViewPort::resized()
{
    const int t = ShottyLook::getInstance()->getDefaultScrollbarWidth();
    navigator->setBounds (0, 0, getWidth(), t);
    zoomer.setBounds (0, t, getWidth(), getHeight() - t);
    // Called last, because the rectangle is computed from the content's bounds, which
    // zoomer.setBounds() has just laid out.
    changeListenerCallback (nullptr);
}

void ZoomerViewPort::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (navigator == nullptr)
        return;

    auto& rect = navigator->getRect();
    // Ignores its argument, so the null passed by the constructor, setZoomed() and resized()
    // simply means refresh now.
    rect.updateFromZoomer();
    navigator->refreshThumbnail();

    auto* z = zoomer.getZoomed();
    const int vertical = z != nullptr && z->getMaxZoomY() > 1.0f ? 5 : 0;
    const int horizontal = z != nullptr && z->getMaxZoomX() > 1.0f ? 5 : 0;
    // An axis that cannot zoom past 1 gets no border to grab: with maxima of 8 across and 1 down,
    // just the left and right edges resize.
    rect.getResizer().setBorderThickness ({ vertical, horizontal, vertical, horizontal });
}
