/*
 * Keeps the markers and regions of a part and passes editor gestures on to listeners. The plain
 * arrays list every attached object, whereas the owned arrays hold just those the loop created,
 * and removal consults both to settle who deletes what. Links run both ways: the loop lists an
 * object, and the object points back weakly so that its destructor can take itself off the list.
 */
#include "curves/Loop.h"

namespace
{
/** Deletes the object when asked (as the loop's own or not); else a marker or region
    of the loop's own passes to the caller. */
template <typename T>
void letGo (juce::OwnedArray<T>& own, T* object, bool deleteIt)
{
    // Letting go without deletion has no effect on an object the loop never owned.
    if (! deleteIt)
        own.removeObject (object, false);
    else if (own.contains (object))
        own.removeObject (object, true);
    else
        delete object;
}
} // namespace

Loop::Loop (Part* master) : masterPart (master) {}

Loop::~Loop()
{
    cancelPendingUpdate();

    // Regions of other owners may outlive the loop, so each one is unbound from its part while the
    // arrays are still intact.
    for (int i = regions.size(); --i >= 0;)
        regions.getUnchecked (i)->setPart (nullptr);

    // From here on markers and regions see a dead loop link and leave the arrays alone.
    masterReference.clear();
    ownRegions.clear (true);
    ownMarkers.clear (true);
}

double Loop::getLength()
{
    if (auto* master = masterPart.get())
        return master->getLength();

    return 0.0;
}

juce::int32 Loop::addMarker (double position)
{
    // The loop is itself a Part, so it serves as the marker's part here. Positions are clamped:
    // 1.5 is stored as 1.
    auto* marker = ownMarkers.add (new Marker (this, {}));
    marker->setPosition (true, position);
    markers.add (marker);
    return markers.size() - 1;
}

void Loop::addMarker (Marker* marker)
{
    if (marker == nullptr || markers.contains (marker))
        return;

    marker->setLoop (this);
    markers.add (marker);
    sendChangeMessage();
}

void Loop::removeMarker (Marker* marker, bool deleteIt)
{
    if (! markers.contains (marker))
        return;

    // Unlisting and unlinking come before a possible delete, because a marker still linked would
    // call removeMarker again from its destructor.
    markers.removeFirstMatchingValue (marker);
    marker->setLoop (nullptr);
    letGo (ownMarkers, marker, deleteIt);
    sendChangeMessage();
}

void Loop::addRegion (Region* region)
{
    if (region == nullptr || regions.contains (region))
        return;

    region->setLoop (this);
    region->ClassMessageBroadcaster::addListener (this);
    regions.add (region);
    sendChangeMessage();
}

void Loop::removeRegion (Region* region, bool deleteIt)
{
    const bool listed = regions.contains (region);
    regions.removeAllInstancesOf (region);

    // An unlisted pointer is never dereferenced, so null is harmless here.
    if (listed)
    {
        region->ClassMessageBroadcaster::removeListener (this);
        region->setLoop (nullptr);
        letGo (ownRegions, region, deleteIt);
    }

    sendChangeMessage();
}

void Loop::readXml (const juce::XmlElement& element)
{
    for (auto* child : element.getChildIterator())
    {
        if (child->getTagName().equalsIgnoreCase ("marker"))
        {
            addMarker ((double) (float) XmlAble::readDoubleAttribute (*child, "position", 0.0));
        }
        else if (child->getTagName().equalsIgnoreCase ("region"))
        {
            const auto start = (float) XmlAble::readDoubleAttribute (*child, "start", 0.0);
            const auto length = (float) XmlAble::readDoubleAttribute (*child, "length", 0.0);

            // Owned first, then placed, then listed. The start must precede the length, since the
            // end is computed from it: start 0.75 with length 0.5 ends at 1, the upper bound.
            auto* region = ownRegions.add (new Region (this));
            region->setStart (true, start);
            region->setLength (true, length);
            addRegion (region);
        }
    }
}

void Loop::sendRangeGesture (juce::Component* source, double start, double end)
{
    // Walks backwards and rechecks the index, because a listener may remove itself or others
    // during the call.
    for (int i = loopListeners.size(); --i >= 0;)
        if (i < loopListeners.size())
            loopListeners.getUnchecked (i)->rangeGesture (source, start, end);
}

void Loop::sendPositionGesture (juce::Component* source, double x)
{
    for (int i = loopListeners.size(); --i >= 0;)
        if (i < loopListeners.size())
            loopListeners.getUnchecked (i)->positionGesture (source, x);
}
