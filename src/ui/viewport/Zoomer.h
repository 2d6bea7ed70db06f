#pragma once

#include "core/ClassMessage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class Zoomer;

/** The outline of a rubber band, drawn in the colour the graphics context starts with. */
class RectComp : public juce::Component
{
public:
    void paint (juce::Graphics& g) override { g.drawRect (getLocalBounds()); }
};

/** Makes a content component zoomable (per axis, the wheel about the mouse) and pannable
    (middle button or space) inside a Zoomer; the content is sized to zoom x view size.
    Scroll is the content's top-left in view sizes (-1: one view left or above). An axis
    whose maximum is below 1 keeps the content's own extent. */
class Zoomed : public juce::MouseListener,
               public juce::ComponentListener,
               public juce::ChangeBroadcaster,
               public juce::ChangeListener,
               public ClassMessageBroadcaster,
               public juce::ComponentBoundsConstrainer
{
public:
    Zoomed (juce::Component& content, bool listenToMouse);
    ~Zoomed() override;

    void setMaxZoomX (float maximum);
    void setMaxZoomY (float maximum);
    virtual float getMaxZoomX() { return maxZoomX; }
    virtual float getMaxZoomY() { return maxZoomY; }

    float getZoomX() const;
    float getZoomY() const;
    float getScrollX() const;
    float getScrollY() const;

    /** Called by Zoomer::setZoomed only. */
    void setZoomer (Zoomer* newZoomer) { zoomer = newZoomer; }
    Zoomer* getZoomer() const { return zoomer; }
    juce::Component& getContent() { return content; }

    /** Zooms by the factors about a point in content coordinates, clamped to
        [1, maximum]; with notify, the Zoomer announces the change. */
    void zoomAround (int x, int y, bool notify, float factorX, float factorY);

    /** The content's bounds from zoom and scroll (only while attached to a Zoomer). */
    void layoutContent();

    /** Zoom 1 and scroll 0 on both axes, then the layout; no change message. */
    void resetZoom();

    virtual int getViewWidth() { return content.getParentWidth(); }
    virtual int getViewHeight() { return content.getParentHeight(); }
    virtual bool keepsProportions() { return false; }

    /** A picture of the content for the navigator; none here. The caller owns it. */
    virtual juce::Image* getThumbnail (int, int) { return nullptr; }

    /** Whether the space key is held; replaceable for tests. */
    std::function<bool()> isSpaceDown = [] { return juce::KeyPress::isKeyCurrentlyDown (' '); };

    RectComp& getRubberBand() { return rubberBand; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void mouseMagnify (const juce::MouseEvent&, float) override { sendChangeMessage(); }
    void componentMovedOrResized (juce::Component&, bool, bool) override {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    /** Keeps the content inside the Zoomer without gaps and at least view-sized on
        the zoomable axes. */
    void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                      const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                      bool isStretchingBottom, bool isStretchingRight) override;

private:
    bool admitsPan (const juce::MouseEvent& e) const;
    void setZoom (float x, float y);
    void setScroll (float x, float y);

    float scrollX = 0.0f, scrollY = 0.0f;
    float zoomX = 1.0f, zoomY = 1.0f;
    juce::Point<int> rubberBandStart;
    RectComp rubberBand;
    juce::ComponentBoundsConstrainer sizeConstrainer;
    juce::Point<int> dragStartPosition;
    juce::Component& content;
    Zoomer* zoomer = nullptr;
    float maxZoomX = 0.0f, maxZoomY = 0.0f;
    const bool listensToMouse;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Zoomed)
};

/** The host of a zoomed content; its zoom and scroll values count while attached. */
class Zoomer : public juce::Component,
               public ClassMessageBroadcaster,
               public juce::ChangeListener,
               public juce::ChangeBroadcaster
{
public:
    Zoomer() = default;
    ~Zoomer() override;

    /** Detaches the present one (deleting it when owned) and attaches z. */
    void setZoomed (Zoomed* z, bool owns);
    Zoomed* getZoomed() const { return zoomed; }

    float getZoomX() const { return zoomX; }
    float getZoomY() const { return zoomY; }
    float getScrollX() const { return scrollX; }
    float getScrollY() const { return scrollY; }
    void setZoomX (float z) { zoomX = z; }
    void setZoomY (float z) { zoomY = z; }
    void setScrollX (float s) { scrollX = s; }
    void setScrollY (float s) { scrollY = s; }

    void zoomAround (int x, int y, float factorX, float factorY);
    void layoutContent();

    /** A Zoomed that is being destroyed lets go of its host. */
    void zoomedGone (Zoomed* z);

    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

private:
    float scrollX = 0.0f, scrollY = 0.0f, zoomY = 1.0f, zoomX = 1.0f;
    Zoomed* zoomed = nullptr;
    bool ownsZoomed = false;
};

class ZoomerNavigator;

/** The visible part in the navigator: moved by dragging, resized at its borders,
    zoomed by a right-button drag, reset by a double-click. */
class ZoomerNavigatorRect : public juce::ComponentBoundsConstrainer,
                            public juce::Component
{
public:
    explicit ZoomerNavigatorRect (ZoomerNavigator& navigator);
    ~ZoomerNavigatorRect() override;

    /** Shows the Zoomer's visible part, or hides without a zoomed content. */
    void updateFromZoomer();

    /** Zoom and scroll of the Zoomer from the rect's bounds. */
    void applyToZoomer();

    juce::ResizableBorderComponent& getResizer() { return resizer; }

    void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                      const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                      bool isStretchingBottom, bool isStretchingRight) override;

    void paint (juce::Graphics&) override;
    void resized() override { resizer.setBounds (getLocalBounds()); }
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override { setMouseCursor (juce::MouseCursor::DraggingHandCursor); }
    void mouseDoubleClick (const juce::MouseEvent&) override;

private:
    Zoomer* getZoomer() const;
    Zoomed* getZoomed() const;

    int lastMouseY = 0, lastMouseX = 0;
    ZoomerNavigator& navigator;
    juce::ResizableBorderComponent resizer { this, this };
    juce::Rectangle<int> dragStartBounds;
};

/** An overview strip with a rect over the visible part; a click beside the rect
    centres it there. */
class ZoomerNavigator : public juce::ChangeListener,
                        public juce::ChangeBroadcaster,
                        public juce::Component
{
public:
    explicit ZoomerNavigator (Zoomer* zoomer);
    ~ZoomerNavigator() override;

    Zoomer* getZoomer() const { return zoomer; }
    ZoomerNavigatorRect& getRect() { return rect; }

    void refreshThumbnail();

    void mouseUp (const juce::MouseEvent&) override;
    void resized() override { rect.updateFromZoomer(); }
    void paint (juce::Graphics&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

private:
    std::unique_ptr<juce::Image> thumbnail;
    Zoomer* zoomer;
    ZoomerNavigatorRect rect { *this };
};

/** The ready-made zoom frame: a navigator strip along the top and the Zoomer below;
    follows the zoomed content's change messages. */
class ZoomerViewPort : public juce::Component,
                       public juce::ChangeListener,
                       public juce::ComponentListener
{
public:
    ZoomerViewPort();
    ~ZoomerViewPort() override;

    void setZoomed (Zoomed* z, bool owns);
    Zoomed* getZoomed() const { return zoomed.get(); }
    Zoomer& getZoomer() { return zoomer; }
    ZoomerNavigator& getNavigator() { return *navigator; }

    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    std::unique_ptr<ZoomerNavigator> navigator;
    juce::WeakReference<Zoomed> zoomed;
    Zoomer zoomer;
};
