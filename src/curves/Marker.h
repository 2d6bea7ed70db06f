#pragma once

#include "core/AnyThreadBroadcaster.h"
#include "core/ClassMessage.h"
#include "curves/Part.h"
#include "params/SimpleParameter.h"

class Loop;

/** A position on a part that is a 0 .. 1 parameter, so it is shown, saved, automated and
    undone like any other. Clamped only where setPosition is asked to (subclasses may
    tie the bounds to another marker); every move sends MarkerMoved. */
class Marker : public ClassMessageBroadcaster,
               public CopyableObject<Marker>,
               public SimpleParameter,
               public virtual XmlAble
{
public:
    VEXO_XMLABLE (Marker)

    /** Class messages of markers and regions. */
    enum Message : juce::int32
    {
        MarkerMoved = 0,
        GestureEnded = 1
    };

    Marker (Part* part, const juce::String& name);
    explicit Marker (const juce::String& name);
    ~Marker() override;

    /** Markers are tagged "marker" whatever their parameter's name. */
    juce::String getTagPrefix() override { return {}; }

    void setPart (Part* newPart) { part = newPart; }
    Part* getPart() const { return part.get(); }

    /** Snaps through the part when snapToPart is set, clamps when asked to, and
        stores the result. Answers whether the position changed; an unchanged
        position sends nothing. */
    bool setPosition (bool clamp, double position);
    double getPosition() const { return Parameter::getValue(); }

    /** Copies the position (clamped). */
    void copyFrom (Marker& other) override;
    using ModulationInfo::copyFrom;

    void setSnapToPart (bool shouldSnap) { snapToPart = shouldSnap; }
    bool isSnappingToPart() const { return snapToPart; }
    bool isEditorVisible() const { return editorVisible; }
    bool recordsUndoSteps() const { return recordsUndo; }

    /** The loop that lists the marker (set by the loop). */
    void setLoop (Loop* newLoop);
    Loop* getLoop() const;

private:
    bool editorVisible = true;
    bool snapToPart = false;
    bool recordsUndo = true;
    juce::WeakReference<Part> part;
    juce::WeakReference<Loop> loop;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Marker)
};

/** The start of a region: its upper bound is the end marker's position. */
class StartMarker : public Marker
{
public:
    explicit StartMarker (Marker& endPartner) : Marker (nullptr, {}), partner (endPartner) {}
    double getMaximum() override { return partner.getPosition(); }

private:
    Marker& partner;
};

/** The end of a region: its lower bound is the start marker's position. */
class EndMarker : public Marker
{
public:
    explicit EndMarker (Marker& startPartner) : Marker (nullptr, {}), partner (startPartner) {}
    double getMinimum() override { return partner.getPosition(); }

private:
    Marker& partner;
};

/** A start and an end marker on a part, kept in order by the markers themselves.
    The region forwards its markers' moves as one MarkerMoved per operation and any
    other marker message as GestureEnded. */
class Region : public ClassMessageBroadcaster,
               public ClassMessageListener,
               public juce::ChangeListener,
               public AnyThreadBroadcaster,
               public CopyableObject<Region>
{
public:
    explicit Region (Part* part);
    Region();
    ~Region() override;

    /** With null, unbinds the region and its markers and sends MarkerMoved; with a
        part, binds the region and its markers to it. */
    void setPart (Part* newPart);
    Part* getPart() const { return part.get(); }

    void setStart (bool clamp, float start);

    /** Moves the end to start + length; on a part of non-zero length the length is
        at least the minimum length. */
    void setLength (bool clamp, float length);

    /** Places both markers; the end follows the start as it was actually set. Sends
        one MarkerMoved when either marker moved, none otherwise. */
    void setStartAndLength (bool clamp, float start, float length);

    /** Moves the region as a block, keeping its length, between the start marker's
        lower bound and the end marker's upper bound. */
    void moveTo (float start);

    float getStart() const { return (float) startMarker.getPosition(); }
    float getLength() const { return (float) (endMarker.getPosition() - startMarker.getPosition()); }

    /** The length in beats of the part, truncated; 0 without a part. */
    virtual juce::int32 getLengthInPartUnits();

    bool isEnabled() const { return enabled; }
    juce::String getName() const { return name; }
    void setName (const juce::String& newName) { name = newName; }
    float getHighlightLevel() const { return highlightLevel; }

    Marker& getStartMarker() { return startMarker; }
    Marker& getEndMarker() { return endMarker; }

    /** The name, start and length of the other region. */
    void copyFrom (Region& other) override;

    void classMessage (ClassMessageBroadcaster* sender, juce::pointer_sized_int message) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    void setLoop (Loop* newLoop);
    Loop* getLoop() const;

    virtual juce::String getTagName() { return "region"; }

protected:
    /** Called after every forwarded marker move. */
    virtual void markersMoved() {}

private:
    /** Sets start then end, or end then start, as one operation. */
    void placeMarkers (bool clamp, double start, double length, bool endFirst);
    double boundedLength (double length);
    void announceMove();

    float highlightLevel = 0.0f;
    bool enabled = true;
    juce::String name;
    double minimumLength = 0.0;
    juce::WeakReference<Loop> loop;
    juce::WeakReference<Part> part;
    StartMarker startMarker { endMarker };
    EndMarker endMarker { startMarker };
    bool batching = false;
    bool movedWhileBatching = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Region)
};
