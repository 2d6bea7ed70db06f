/*
 * Implements positions on a part and regions made of two such positions. A marker's move passes
 * through setPosition, which snaps, clamps, stores and then notifies. A region listens to its own
 * two markers and turns their messages into its own, merging the moves of a combined operation
 * into one. Each marker of a region takes one of its bounds from the other, so the order in which
 * they are set matters.
 */
#include "curves/Marker.h"
#include "curves/Loop.h"

Marker::Marker (Part* p, const juce::String& name)
    : SimpleParameter (name, 0.0, 1.0, 0.0),
      part (p)
{
    // Limits are applied in setPosition on request, which lets an unclamped call store a value
    // outside them.
    setClampingEnabled (false);
}

Marker::Marker (const juce::String& name) : Marker (nullptr, name) {}

Marker::~Marker()
{
    masterReference.clear();

    // Passes false because the marker is already being destroyed; the loop must only forget it.
    if (auto* l = loop.get())
        l->removeMarker (this, false);
}

bool Marker::setPosition (bool clamp, double position)
{
    // Snapping comes before clamping, so a snapped position beyond a bound is still pulled back.
    if (snapToPart)
        if (auto* p = part.get())
            position = p->snapPosition (position);

    if (clamp)
    {
        // The bounds are virtual: a region's start asked to go to 0.9 while its end is at 0.6
        // stops at 0.6.
        const double lo = getMinimum();
        const double hi = getMaximum();
        position = position < lo ? lo : juce::jmin (hi, position);
    }

    if (position == getPosition())
        return false;

    Parameter::setValue (nullptr, {}, true, position);
    // Sent after the value is stored, so listeners read the new position.
    sendClassMessage (MarkerMoved);
    sendChangeMessage();
    return true;
}

void Marker::copyFrom (Marker& other)
{
    setPosition (true, other.getPosition());
}

void Marker::setLoop (Loop* newLoop)
{
    loop = newLoop;
}

Loop* Marker::getLoop() const
{
    return loop.get();
}

//==============================================================================
Region::Region()
{
    // Placed before the region starts listening, so these initial positions are not forwarded.
    startMarker.setPosition (true, 0.0);
    startMarker.ClassMessageBroadcaster::addListener (this);
    startMarker.setName ("Start");

    endMarker.setPosition (true, 1.0);
    endMarker.ClassMessageBroadcaster::addListener (this);
    endMarker.setName ("End");
}

Region::Region (Part* p) : Region()
{
    setPart (p);
}

Region::~Region()
{
    masterReference.clear();

    if (auto* l = loop.get())
        l->removeRegion (this, false);

    startMarker.ClassMessageBroadcaster::removeListener (this);
    endMarker.ClassMessageBroadcaster::removeListener (this);
    // The member markers are destroyed after this body; with no loop link their destructors do not
    // call back into a loop.
    startMarker.setLoop (nullptr);
    endMarker.setLoop (nullptr);
}

void Region::setPart (Part* newPart)
{
    part = newPart;
    startMarker.setPart (newPart);
    endMarker.setPart (newPart);

    if (newPart == nullptr)
        sendClassMessage (Marker::MarkerMoved);
}

void Region::setLoop (Loop* newLoop)
{
    loop = newLoop;
    startMarker.setLoop (newLoop);
    endMarker.setLoop (newLoop);
}

Loop* Region::getLoop() const
{
    return loop.get();
}

double Region::boundedLength (double length)
{
    if (auto* p = part.get())
    {
        const double partLength = p->getLength();

        // minimumLength is in the part's units and is divided into a fraction: a minimum of 1 on a
        // part of length 8 gives 0.125. A part of zero length skips this, which avoids dividing by
        // zero.
        if (partLength != 0.0)
            return (double) juce::jmax ((float) length, (float) (minimumLength / partLength));
    }

    return length;
}

void Region::setStart (bool clamp, float start)
{
    startMarker.setPosition (clamp, start);
}

void Region::setLength (bool clamp, float length)
{
    endMarker.setPosition (clamp, startMarker.getPosition() + boundedLength (length));
}

void Region::placeMarkers (bool clamp, double start, double length, bool endFirst)
{
    // While set, classMessage only notes that a marker moved, and the single announcement follows
    // once both are in place.
    batching = true;
    movedWhileBatching = false;

    if (endFirst)
    {
        endMarker.setPosition (clamp, start + length);
        startMarker.setPosition (clamp, start);
    }
    else
    {
        startMarker.setPosition (clamp, start);
        // Measured from where the start really landed, so a clamped start does not lengthen the
        // region.
        endMarker.setPosition (clamp, startMarker.getPosition() + length);
    }

    batching = false;

    if (movedWhileBatching)
        announceMove();
}

void Region::setStartAndLength (bool clamp, float start, float length)
{
    placeMarkers (clamp, start, boundedLength (length), false);
}

void Region::moveTo (float start)
{
    const double length = (float) (endMarker.getPosition() - startMarker.getPosition());
    const double lo = startMarker.getMinimum();
    // The last start that still leaves room for the whole length. Moving 0.2..0.5 to 0.9 gives a
    // target of 0.7, so the region ends at 1.
    const double hi = endMarker.getMaximum() - length;
    const double target = start < lo ? lo : juce::jmin (hi, (double) start);

    // Moving right, the end goes first so that the start is not held back by it.
    placeMarkers (true, target, length, target > startMarker.getPosition());
}

juce::int32 Region::getLengthInPartUnits()
{
    if (auto* p = part.get())
        return (juce::int32) ((endMarker.getPosition() - startMarker.getPosition()) * p->getLength());

    return 0;
}

void Region::copyFrom (Region& other)
{
    name = other.name;
    // Unclamped, since this region's old end would otherwise hold back the copied start. The
    // minimum length of this region's part still applies.
    setStartAndLength (false, other.getStart(), (float) (other.endMarker.getPosition() - other.startMarker.getPosition()));
}

void Region::classMessage (ClassMessageBroadcaster* sender, juce::pointer_sized_int message)
{
    // Any other message is forwarded as GestureEnded, whoever sent it; the sender is checked for
    // moves only.
    if (message != Marker::MarkerMoved)
    {
        sendClassMessage (Marker::GestureEnded);
        return;
    }

    if (sender != &startMarker && sender != &endMarker)
        return;

    if (batching)
        movedWhileBatching = true;
    else
        announceMove();
}

void Region::announceMove()
{
    sendChangeMessage();
    sendClassMessage (Marker::MarkerMoved);
    // The subclass hook runs last, after the change and class messages have been sent.
    markersMoved();
}
