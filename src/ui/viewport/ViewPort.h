#pragma once

#include "ui/layout/UIState.h"
#include "ui/look/IconButton.h"

class ViewPort;

/** A thumbnail of the viewport's whole content with the visible part marked; a click
    jumps there, a drag moves the view, the wheel scrolls. The thumbnail is taken once
    the navigator is painted after a change of the content, and not for a content too
    long to show anything in the strip. */
class ViewPortNavigator : public juce::Component,
                          public juce::ComponentListener,
                          public juce::AsyncUpdater
{
public:
    explicit ViewPortNavigator (ViewPort& viewport);
    ~ViewPortNavigator() override;

    /** The visible part in the navigator's coordinates; empty without sizes. */
    juce::Rectangle<int> getVisibleArea() const;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;

    /** The content's picture is taken again after it changed size or children (a
        scroll only moves it). */
    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        if (wasResized)
            triggerAsyncUpdate();
    }
    void resized() override { handleAsyncUpdate(); }
    void componentChildrenChanged (juce::Component&) override { triggerAsyncUpdate(); }
    void handleAsyncUpdate() override;

    /** The largest content (in pixels) the navigator takes a picture of. */
    static constexpr double maxThumbnailPixels = 8.0e6;

private:
    void takeThumbnail();

    juce::WeakReference<juce::Component> viewport, content;
    juce::Image thumbnail;
    bool thumbnailDue = true;
    double dragStartScrollY = 0.0, dragStartScrollX = 0.0;
};

/** The scroll bar of a viewport: a step button at each end and a navigator between. */
class ViewPortScrollbar : public juce::Component,
                          public juce::Button::Listener
{
public:
    ViewPortScrollbar (ViewPort& viewport, bool horizontal);
    ~ViewPortScrollbar() override;

    void resized() override;
    void buttonClicked (juce::Button*) override;

    IconButton& getFirstButton() { return firstButton; }
    IconButton& getSecondButton() { return secondButton; }
    ViewPortNavigator& getNavigator() { return navigator; }

private:
    juce::WeakReference<juce::Component> viewport;
    const bool horizontal;
    IconButton firstButton, secondButton;
    ViewPortNavigator navigator;
};

/** The toolkit's scrolling container: one owned content along one orientation (0
    vertical, 1 horizontal), the position kept as proportions from 0 to 1 and stored
    under the component ID in the UI state ("scrollPositionX", "scrollPositionY",
    "maxHeight"), restored when the viewport is shown again, and again when the state is
    replaced (the position it had when first restored is its default). */
class ViewPort : public juce::Component,
                 public juce::ComponentListener,
                 public juce::AsyncUpdater,
                 public juce::ComponentBoundsConstrainer,
                 public UIStateReader
{
public:
    ViewPort (juce::Component* content, int orientation);
    ~ViewPort() override;

    double getScrollX() const { return scrollX; }
    double getScrollY() const { return scrollY; }
    double getScrollPosition() const { return orientation == 1 ? scrollX : scrollY; }

    /** Clamped to [0, 1]; a change is stored and laid out. */
    void setScrollX (double position);
    void setScrollY (double position);
    void setScrollPosition (double position);

    int getScrollPixelsX() const;
    int getScrollPixelsY() const;
    int getVisibleExtent() const { return orientation == 1 ? getWidth() : getHeight(); }
    int getOrientation() const { return orientation; }
    int getMaxHeight() const { return maxHeight; }
    juce::Component* getContent() const { return content.get(); }

    ViewPortScrollbar& getVerticalBar() { return *verticalBar; }
    ViewPortScrollbar& getHorizontalBar() { return *horizontalBar; }

    void parentHierarchyChanged() override;
    void readUIStateAgain (UIStateSource& source) override;
    void resized() override;
    void resizeStart() override { userResizing = true; }
    void resizeEnd() override;
    void handleAsyncUpdate() override { updateLayout(); }
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

private:
    void updateLayout();
    void saveState();
    /** Takes the stored position, or the default where none is stored. */
    void readState (const juce::XmlElement* state);
    juce::XmlElement* findState (bool forRestore);
    int handleThickness() const;
    void fitHeightToContent();

    double scrollY = 0.0, scrollX = 0.0;
    const int orientation;
    int maxHeight = 0;
    bool userResizing = false;
    bool restored = false;
    double defaultScrollX = 0.0, defaultScrollY = 0.0;
    int defaultMaxHeight = 0;
    std::unique_ptr<juce::ResizableEdgeComponent> resizeHandle;
    std::unique_ptr<juce::Component> content;
    std::unique_ptr<ViewPortScrollbar> verticalBar, horizontalBar;
};
