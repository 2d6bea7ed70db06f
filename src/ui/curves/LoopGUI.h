#pragma once

#include "core/ClassMessage.h"
#include "curves/Loop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <type_traits>

/** The undo step of a marker or region editor: restores a whole copied state of the
    target (Marker or Region) and calls its undo or redo hook; does nothing once the
    target has gone. */
template <typename T>
class CopyableUndoableAction : public juce::UndoableAction
{
public:
    CopyableUndoableAction (T& target_, T& oldState_, T& newState_)
        : target (&target_)
    {
        oldState.copyFrom (oldState_);
        newState.copyFrom (newState_);
    }

    bool perform() override
    {
        auto* t = target.get();

        if (t == nullptr)
            return false;

        t->copyFrom (newState);
        t->copyRedone();
        return true;
    }

    bool undo() override
    {
        auto* t = target.get();

        if (t == nullptr)
            return false;

        t->copyFrom (oldState);
        t->copyUndone();
        return true;
    }

private:
    T oldState = blank();
    T newState = blank();
    juce::WeakReference<T> target;

    /** A state holder bound to nothing: a marker without part or name, a region
        without part. */
    static T blank()
    {
        if constexpr (std::is_same_v<T, Marker>)
            return Marker (nullptr, juce::String());
        else
            return T();
    }
};

/** A marker of a strip: a 10-pixel component with a line (at lineOffset) and a
    handle square at its foot. Dragging moves the marker (the right button snaps); every
    release records one "marker change". */
class MarkerGUI : public juce::ChangeListener,
                  public juce::Component
{
public:
    explicit MarkerGUI (Marker* marker, int lineOffset = 0);
    ~MarkerGUI() override;

    Marker* getMarker() const { return marker.get(); }
    int getLineOffset() const { return lineOffset; }

    virtual void updatePosition();

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void parentSizeChanged() override { updatePosition(); }

private:
    juce::int32 pressX = 0;
    float pressPosition = 0.0f;
    const juce::int32 lineOffset;
    juce::WeakReference<Marker> marker;
};

/** The start edge of a region. */
class RegionStartMarkerGUI : public MarkerGUI
{
public:
    explicit RegionStartMarkerGUI (Marker* m) : MarkerGUI (m, 0) {}
};

/** The end edge of a region: its line is at the component's right. */
class RegionEndMarkerGUI : public MarkerGUI
{
public:
    explicit RegionEndMarkerGUI (Marker* m) : MarkerGUI (m, 9) {}
};

/** A region of a strip: a span with a 10-pixel bar carrying its name (at the top
    for the strip's first region). Dragging the bar moves the region keeping its
    length; every release of an enabled region records one "region change". Only the
    bar takes the mouse. */
class RegionGUI : public juce::Component,
                  public juce::ChangeListener,
                  public juce::Timer
{
public:
    RegionGUI (Region* region, juce::Component* strip);
    ~RegionGUI() override;

    void updateBounds();
    void setBarAtTop (bool atTop) { barAtTop = atTop; }
    bool isBarAtTop() const { return barAtTop; }
    float getFlash() const { return flash; }

    RegionStartMarkerGUI& getStartMarkerComponent() { return *startMarkerComponent; }
    RegionEndMarkerGUI& getEndMarkerComponent() { return *endMarkerComponent; }

    void paint (juce::Graphics&) override;
    bool hitTest (int x, int y) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void parentSizeChanged() override { updateBounds(); }
    void enablementChanged() override { repaint(); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

private:
    bool barAtTop = false;
    juce::WeakReference<Region> region;
    juce::Component::SafePointer<juce::Component> strip;
    std::unique_ptr<RegionStartMarkerGUI> startMarkerComponent;
    std::unique_ptr<RegionEndMarkerGUI> endMarkerComponent;
    float pressStart = 0.0f;
    float flash = 0.0f;
};

/** A loop shown as a strip of its markers and regions. A right-button drag over
    them outlines a range, handed to the loop's gesture listeners on release; a
    double-click hands on a position. The strip itself takes no clicks. */
class LoopGUI : public juce::Component,
                public juce::ChangeListener,
                public ClassMessageListener
{
public:
    explicit LoopGUI (Loop* loop);
    ~LoopGUI() override;

    void setLoop (Loop* loop);
    Loop* getLoop() const { return loop.get(); }

    virtual void rangeSelected (float start, float end, int row);
    void classMessage (ClassMessageBroadcaster*, juce::pointer_sized_int) override {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override { rebuild(); }

    int getNumMarkerComponents() const { return markerComponents.size(); }
    MarkerGUI* getMarkerComponent (int index) const { return markerComponents[index]; }
    int getNumRegionComponents() const { return regionComponents.size(); }
    RegionGUI* getRegionComponent (int index) const { return regionComponents[index]; }
    bool isDraggingRange() const { return dragging; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void childBoundsChanged (juce::Component*) override { repaint(); }
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

private:
    void rebuild();
    void clearComponents();
    juce::Rectangle<int> rangeArea() const;

    bool dragging = false;
    juce::int32 rangeStartX = 0;
    juce::int32 rangeWidth = 0;
    juce::WeakReference<Loop> loop;
    juce::OwnedArray<RegionGUI> regionComponents;
    juce::OwnedArray<MarkerGUI> markerComponents;
};
