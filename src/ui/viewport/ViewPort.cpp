/*
 * Scrolls one owned content by placing it at a negative pixel offset worked out from a proportion
 * between 0 and 1. The step buttons, the navigator and the wheel all end in setScrollX or
 * setScrollY, which clamp, store the state and call updateLayout(). A change of the content's size
 * comes back through componentMovedOrResized(), which refits the height or schedules a layout. The
 * bars and navigators hold weak references to the viewport, and the navigators also to the
 * content, and test them before use.
 */
#include "ui/viewport/ViewPort.h"
#include "ui/layout/UIState.h"
#include "ui/look/ParameterControl.h"
#include "ui/look/ShottyLook.h"

#include <utility>

namespace
{
ShottyLook& look()
{
    return *ShottyLook::getInstance();
}
} // namespace

//==============================================================================
ViewPortNavigator::ViewPortNavigator (ViewPort& v) : viewport (&v), content (v.getContent())
{
    if (auto* c = content.get())
    {
        c->addComponentListener (this);
        // Listening to the content with its children lets a wheel turned over the content scroll
        // the view. It also brings in presses and drags made there, which the handlers below sort
        // out by eventComponent.
        c->addMouseListener (this, true);
    }

    repaint();
}

ViewPortNavigator::~ViewPortNavigator()
{
    if (auto* c = content.get())
    {
        c->removeComponentListener (this);
        c->removeMouseListener (this);
    }
}

void ViewPortNavigator::takeThumbnail()
{
    auto* c = content.get();

    if (c == nullptr || c->getWidth() <= 0 || c->getHeight() <= 0 || getWidth() <= 0 || getHeight() <= 0)
    {
        thumbnail = {};
        return;
    }

    // A content too long to show anything in the strip (a thousand band tiles) gets no
    // picture: the strip shows the visible part on its own background. Smaller ones are
    // drawn at full size (controls drawn smaller meet the look's minimum sizes).
    if ((double) c->getWidth() * c->getHeight() > maxThumbnailPixels)
    {
        // The limit itself still gets a picture: 4000 by 2000 is exactly 8,000,000 pixels and is
        // drawn, while 4001 by 2000 ends here.
        thumbnail = {};
        return;
    }

    thumbnail = c->createComponentSnapshot (c->getLocalBounds(), true, 1.0f);
}

void ViewPortNavigator::handleAsyncUpdate()
{
    // Taken when it is next painted: a navigator out of view (the bar of the other
    // axis, a hidden list) takes none.
    thumbnailDue = true;
    repaint();
}

// Scales the view's place in the content down to the strip. With a content 1000 high, a view of
// 250, a strip of 200 and a scroll of 0.5, the offset is 375 pixels, so the marked part starts at
// 75 and is 50 high.
juce::Rectangle<int> ViewPortNavigator::getVisibleArea() const
{
    auto* v = dynamic_cast<ViewPort*> (viewport.get());
    auto* c = content.get();

    if (v == nullptr || c == nullptr || c->getWidth() == 0 || c->getHeight() == 0 || v->getWidth() == 0
        || v->getHeight() == 0)
        return {};

    const int w = getWidth(), h = getHeight();
    return { (int) ((double) w / c->getWidth() * v->getScrollPixelsX()),
             (int) ((double) h / c->getHeight() * v->getScrollPixelsY()),
             (w * v->getWidth()) / c->getWidth(),
             (h * v->getHeight()) / c->getHeight() };
}

void ViewPortNavigator::paint (juce::Graphics& g)
{
    if (getWidth() < 1 || getHeight() < 1)
        return;

    if (std::exchange (thumbnailDue, false))
        takeThumbnail();

    if (thumbnail.isValid())
        g.drawImage (thumbnail, getLocalBounds().toFloat());

    auto* v = viewport.get();
    auto* c = content.get();

    if (v == nullptr || c == nullptr || v->getHeight() == 0 || c->getHeight() == 0)
        return;

    const auto visible = getVisibleArea().toFloat();
    const auto corner = ShottyLook::getCornerSize();

    juce::Path outside;
    outside.addRectangle (getLocalBounds().toFloat());
    outside.addRoundedRectangle (visible, corner);
    // With even-odd filling the rounded rectangle becomes a hole in the outer one, so the shade
    // covers just what lies outside the visible part.
    outside.setUsingNonZeroWinding (false);
    g.setColour (look().baseColour.withMultipliedBrightness (0.5f).withAlpha (0.75f));
    g.fillPath (outside);

    look().fillRoundedBox (g, juce::Colours::white.withAlpha (0.9f), visible.getX(), visible.getY(),
                           visible.getWidth(), visible.getHeight());
    look().drawBevel (g, juce::Colours::transparentWhite, visible.getX(), visible.getY(), visible.getWidth(),
                      visible.getHeight(), 10.0f);
}

void ViewPortNavigator::mouseDown (const juce::MouseEvent& e)
{
    auto* v = dynamic_cast<ViewPort*> (viewport.get());

    if (v == nullptr)
        return;

    // Presses on the content arrive here too and must not jump. On the strip the pressed point
    // becomes the proportion itself: 50 in a width of 200 sets 0.25.
    if (e.eventComponent == this)
    {
        if (v->getOrientation() == 1)
            v->setScrollX ((double) e.x / juce::jmax (1, getWidth()));
        else
            v->setScrollY ((double) e.y / juce::jmax (1, getHeight()));
    }

    // Read after the jump, so a drag that follows continues from the new position.
    dragStartScrollY = v->getScrollY();
    dragStartScrollX = v->getScrollX();
}

void ViewPortNavigator::mouseDrag (const juce::MouseEvent& e)
{
    auto* v = dynamic_cast<ViewPort*> (viewport.get());
    auto* c = content.get();

    if (v == nullptr || c == nullptr || ParameterControl::isPressOnControl (e, nullptr)
        || ! e.mouseWasDraggedSinceMouseDown() || e.eventComponent != this)
        return;

    if (const int range = c->getHeight() - v->getHeight(); getHeight() != 0 && range != 0)
    {
        // A pixel on the strip stands for q pixels of content, in whole numbers. With a content of
        // 1000, a strip of 200 and a view of 250, q is 5 and the range 750, so a drag of 30 adds
        // 150 / 750 = 0.2 to the starting position.
        const int q = c->getHeight() / getHeight();
        v->setScrollY (dragStartScrollY + (double) q * e.getDistanceFromDragStartY() / range);
    }

    if (const int range = c->getWidth() - v->getWidth(); getWidth() != 0 && range != 0)
    {
        const int q = c->getWidth() / getWidth();
        v->setScrollX (dragStartScrollX + (double) q * e.getDistanceFromDragStartX() / range);
    }
}

// The wheel delta changes the proportion, not a pixel count: a deltaY of 0.02 takes 0.1 off the
// vertical position per call, but adds 0.1 to the horizontal one.
void ViewPortNavigator::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    auto* v = dynamic_cast<ViewPort*> (viewport.get());

    if (v == nullptr || ParameterControl::isPressOnControl (e, nullptr))
        return;

    // Both bars listen to the content, so a wheel over the content counts twice.
    if (v->getOrientation() == 1)
        v->setScrollX (v->getScrollX() + wheel.deltaY * 5.0);
    else
        v->setScrollY (v->getScrollY() + wheel.deltaY * -5.0);
}

//==============================================================================
ViewPortScrollbar::ViewPortScrollbar (ViewPort& v, bool isHorizontal)
    : viewport (&v), horizontal (isHorizontal),
      firstButton (isHorizontal ? "left" : "top"), secondButton (isHorizontal ? "right" : "bottom"),
      navigator (v)
{
    for (auto* b : { &firstButton, &secondButton })
    {
        b->setTooltip ({});
        // A button held down repeats its click every 100 milliseconds, so buttonClicked() also
        // does the continuous scrolling.
        b->setRepeatSpeed (100, 100);
        b->addListener (this);
        addAndMakeVisible (b);
    }

    addAndMakeVisible (navigator);
}

ViewPortScrollbar::~ViewPortScrollbar()
{
    firstButton.removeListener (this);
    secondButton.removeListener (this);
}

void ViewPortScrollbar::resized()
{
    const int s = look().rowHeight;
    firstButton.setBounds (0, 0, s, s);

    if (horizontal)
    {
        navigator.setBounds (s, 0, getWidth() - 2 * s, s);
        secondButton.setBounds (getWidth() - s, 0, s, s);
    }
    else
    {
        navigator.setBounds (0, s, s, getHeight() - 2 * s);
        secondButton.setBounds (0, navigator.getBottom(), s, s);
    }
}

void ViewPortScrollbar::buttonClicked (juce::Button* button)
{
    auto* v = dynamic_cast<ViewPort*> (viewport.get());

    if (v == nullptr || v->getContent() == nullptr)
        return;

    auto* c = v->getContent();
    // The step is 20 pixels as a share of the whole content, while the position covers the content
    // less the view. For a content of 1000 in a view of 250 the step is 0.02, which moves it 15
    // pixels.
    const double step = 20.0 / (horizontal ? c->getWidth() : c->getHeight());
    const double delta = button == &firstButton ? -step : step;

    if (horizontal)
        v->setScrollX (v->getScrollX() + delta);
    else
        v->setScrollY (v->getScrollY() + delta);
}

//==============================================================================
ViewPort::ViewPort (juce::Component* viewed, int orientationToUse)
    : orientation (orientationToUse), content (viewed)
{
    // The viewport owns the content from here on, and it is used without a test, so it must not be
    // null.
    addAndMakeVisible (*content);
    content->addComponentListener (this);
    addMouseListener (content.get(), false);

    // The bars come after the content is set, because each navigator asks for getContent() in its
    // constructor and registers its listeners on it.
    verticalBar = std::make_unique<ViewPortScrollbar> (*this, false);
    horizontalBar = std::make_unique<ViewPortScrollbar> (*this, true);
    addAndMakeVisible (*verticalBar);
    addAndMakeVisible (*horizontalBar);

    // The viewport is both the component resized and its constrainer, which is how resizeStart()
    // and resizeEnd() get called. The handle begins hidden, and resized() shows it once a user
    // resize leaves a height above zero.
    resizeHandle = std::make_unique<juce::ResizableEdgeComponent> (this, this, juce::ResizableEdgeComponent::bottomEdge);
    addChildComponent (*resizeHandle);

    triggerAsyncUpdate();
}

ViewPort::~ViewPort()
{
    removeMouseListener (content.get());
    content->removeComponentListener (this);
    // The bars go while the content still exists, so the navigators can take their listeners off
    // it.
    verticalBar.reset();
    horizontalBar.reset();
}

void ViewPort::setScrollX (double position)
{
    // Clamping comes before the comparison, so a push past either end counts as no change and
    // causes no store and no layout.
    position = juce::jlimit (0.0, 1.0, position);

    if (position == scrollX)
        return;

    scrollX = position;
    saveState();
    updateLayout();
}

void ViewPort::setScrollY (double position)
{
    position = juce::jlimit (0.0, 1.0, position);

    if (position == scrollY)
        return;

    scrollY = position;
    saveState();
    updateLayout();
}

void ViewPort::setScrollPosition (double position)
{
    if (orientation == 1)
        setScrollX (position);
    else
        setScrollY (position);
}

int ViewPort::getScrollPixelsX() const
{
    // A content narrower than the view gives 0 whatever the proportion, and the stored proportion
    // is left as it was.
    return (int) (juce::jmax (0, content->getWidth() - getWidth()) * scrollX);
}

int ViewPort::getScrollPixelsY() const
{
    return (int) (juce::jmax (0, content->getHeight() - getHeight()) * scrollY);
}

int ViewPort::handleThickness() const
{
    return resizeHandle->isVisible() ? look().barThickness : 0;
}

void ViewPort::resized()
{
    if (userResizing)
    {
        // A height becomes the limit only while the user is resizing. Heights set by code,
        // including those from fitHeightToContent(), must not overwrite it.
        maxHeight = getHeight();
        saveState();

        if (maxHeight > 0)
        {
            resizeHandle->setVisible (true);
            resizeHandle->toFront (false);
        }
    }

    updateLayout();
}

void ViewPort::updateLayout()
{
    const int r = handleThickness(), s = look().rowHeight;
    const int w = getWidth(), h = getHeight();

    // One bar is visible by orientation, but it shrinks to zero thickness when the content fits.
    // Setting the content's bounds below can call back into fitHeightToContent() and lay out
    // again; this settles once the sizes no longer change.
    verticalBar->setVisible (orientation == 0);
    horizontalBar->setVisible (! verticalBar->isVisible());

    const int barWidth = (h - r) < content->getHeight() ? s : 0;
    const int barHeight = w < content->getWidth() ? s : 0;
    const int x = -getScrollPixelsX(), y = -getScrollPixelsY();

    if (orientation == 1)
        content->setBounds (x, y, content->getWidth(), juce::jmax (0, h - barHeight));
    else
        content->setBounds (x, y, juce::jmax (0, w - barWidth), content->getHeight());

    // The bars sit against the content's edges, so they are placed after its new bounds are set.
    horizontalBar->setBounds (0, content->getBottom(), w, barHeight);
    verticalBar->setBounds (content->getRight(), 0, barWidth, juce::jmax (0, h - r));
    resizeHandle->setBounds (0, h - r, w, r);
}

juce::XmlElement* ViewPort::findState (bool forRestore)
{
    const auto id = getComponentID();
    auto* source = UIStateSource::findFor (this);

    // Without an ID, a state source or a real size there is no state: saveState() then stores
    // nothing, and readState() falls back to the defaults.
    if (id.isEmpty() || source == nullptr || getWidth() < 1 || getHeight() < 1)
        return nullptr;

    return forRestore ? UIStateSource::findStateFor (source, id) : UIStateSource::getStateFor (source, id);
}

void ViewPort::saveState()
{
    if (auto* state = findState (false))
    {
        state->setAttribute ("scrollPositionX", scrollX);
        state->setAttribute ("scrollPositionY", scrollY);
        state->setAttribute ("maxHeight", maxHeight);
    }
}

void ViewPort::fitHeightToContent()
{
    // A limit of 0 means none has been set, so the height stays and a layout is scheduled instead.
    if (maxHeight == 0)
    {
        triggerAsyncUpdate();
        return;
    }

    // The height follows the content up to the limit: with a handle of 5 and a limit of 300, a
    // content of 150 gives 155 and one of 500 gives 300.
    if (orientation == 0)
        setSize (getWidth(), juce::jmin (content->getHeight() + handleThickness(), maxHeight));
}

void ViewPort::parentHierarchyChanged()
{
    // Restoring happens once. An attempt without a size or state source leaves the flag unset, so
    // a later change of parents can try again.
    if (restored || getComponentID().isEmpty() || UIStateSource::findFor (this) == nullptr || getWidth() < 1
        || getHeight() < 1)
        return;

    restored = true;
    // Taken before readState() overwrites the fields, since it resets to these values each time it
    // runs.
    defaultScrollX = scrollX;
    defaultScrollY = scrollY;
    defaultMaxHeight = maxHeight;
    readState (findState (true));
}

void ViewPort::readUIStateAgain (UIStateSource& source)
{
    // One not restored yet reads the state when first shown.
    if (restored)
        readState (UIStateSource::findStateFor (&source, getComponentID()));
}

void ViewPort::readState (const juce::XmlElement* state)
{
    // The fields are written directly, because the setters would store the state while it is being
    // read. Starting from the defaults also covers attributes that are missing.
    scrollX = defaultScrollX;
    scrollY = defaultScrollY;
    maxHeight = defaultMaxHeight;

    if (state != nullptr)
    {
        scrollX = juce::jlimit (0.0, 1.0, state->getDoubleAttribute ("scrollPositionX", scrollX));
        scrollY = juce::jlimit (0.0, 1.0, state->getDoubleAttribute ("scrollPositionY", scrollY));
        maxHeight = (int) state->getDoubleAttribute ("maxHeight", maxHeight);
    }

    fitHeightToContent();
    // Needed even after the fit, because setting an unchanged size causes no layout and the new
    // position would not show.
    updateLayout();
}

void ViewPort::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    // Scrolling only moves the content, so moves are ignored. During a user resize the fit waits
    // for resizeEnd(), or the height would snap back under the mouse.
    if (&component == content.get() && wasResized && ! userResizing)
        fitHeightToContent();
}

void ViewPort::resizeEnd()
{
    // Cleared before the fit, so the resized() it causes keeps the user's limit. Dragged to 400
    // over a content of 250 with a handle of 5, the view settles at 255 and maxHeight stays 400.
    userResizing = false;
    fitHeightToContent();
}
