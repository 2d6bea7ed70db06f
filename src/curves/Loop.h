#pragma once

#include "core/AnyThreadBroadcaster.h"
#include "curves/Marker.h"

/** Told about the ranges and positions the loop editor sweeps or double-clicks. */
class LoopGestureListener
{
public:
    virtual ~LoopGestureListener() = default;
    virtual void rangeGesture (juce::Component* source, double start, double end) = 0;
    virtual void positionGesture (juce::Component* source, double x) = 0;
};

/** A part holding markers and regions for the loop editor, as long as its master part
    (0 without). Markers and regions it makes itself are deleted with it; those added by
    another owner stay that owner's. */
class Loop : public Part,
             public virtual AnyThreadBroadcaster,
             public ClassMessageBroadcaster,
             public ClassMessageListener,
             public AnyThreadUpdater
{
public:
    explicit Loop (Part* master);
    ~Loop() override;

    double getLength() override;

    /** Makes a marker of its own on this loop at the clamped position and answers its
        index. The new marker has no loop link and no change message is sent. */
    juce::int32 addMarker (double position);

    /** Lists a marker of another owner (once) and links it to this loop. */
    void addMarker (Marker* marker);

    /** Takes the marker out; deletes it when asked, else unlinks it. A marker of the
        loop's own that is taken out without deletion passes to the caller. */
    void removeMarker (Marker* marker, bool deleteIt);

    /** Lists the region (once), links it and its markers, and listens to it. */
    void addRegion (Region* region);

    /** Takes the region out (every occurrence); deletes it when asked, else unlinks
        it. Sends a change message in any case. */
    void removeRegion (Region* region, bool deleteIt);

    /** Adds the "marker" and "region" children (tags in any case); other children
        are ignored. Existing markers and regions stay. */
    virtual void readXml (const juce::XmlElement& element);
    virtual juce::String getTagName() { return "loop"; }

    int getNumMarkers() const { return markers.size(); }
    Marker* getMarker (int index) const { return markers[index]; }
    int getNumRegions() const { return regions.size(); }
    Region* getRegion (int index) const { return regions[index]; }

    void addGestureListener (LoopGestureListener* l) { loopListeners.addIfNotAlreadyThere (l); }
    void removeGestureListener (LoopGestureListener* l) { loopListeners.removeAllInstancesOf (l); }

    /** Hands a swept range or a double-clicked position (fractions of the editor's
        width) to the gesture listeners, last added first. */
    void sendRangeGesture (juce::Component* source, double start, double end);
    void sendPositionGesture (juce::Component* source, double x);

    void classMessage (ClassMessageBroadcaster*, juce::pointer_sized_int) override {}
    void handleAsyncUpdate() override {}

    /** The loop editor showing the loop; only that editor writes it. */
    juce::Component* editor = nullptr;

private:
    juce::WeakReference<Part> masterPart;
    juce::Array<Region*> regions;
    juce::Array<Marker*> markers;
    juce::OwnedArray<Region> ownRegions;
    juce::OwnedArray<Marker> ownMarkers;
    juce::Array<LoopGestureListener*> loopListeners;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Loop)
};
