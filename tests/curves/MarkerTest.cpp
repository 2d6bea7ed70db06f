/*
 * Checks how a marker's position is clamped, snapped to its part and stored as XML, and how a
 * region keeps two such markers in order as its start and length change. Positions are fractions
 * of the part, so a region's length in units exists only relative to a part. Where messages
 * matter, a log is attached as a listener before the step under test and its running count shows
 * whether a change was announced once, several times or not at all.
 */
#include "CurveTestSupport.h"
#include "curves/Loop.h"

namespace marker_test
{

using namespace curvetest;

namespace
{

TEST (Marker, SetPositionClampsOnlyWhenAskedAndReportsChanges)
{
    Marker marker ("m");
    MessageLog log;
    marker.ClassMessageBroadcaster::addListener (&log);

    // The clamped result decides whether there was a change: the first 1.5 lands on 1.0 and counts
    // as a move, while the second lands there again, returns false and sends nothing.
    EXPECT_TRUE (marker.setPosition (true, 1.5));
    EXPECT_EQ (marker.getPosition(), 1.0);
    EXPECT_FALSE (marker.setPosition (true, 1.5)) << "clamped to the same place: no change";
    EXPECT_EQ (log.count (Marker::MarkerMoved), 1);

    EXPECT_TRUE (marker.setPosition (false, 1.5));
    EXPECT_EQ (marker.getPosition(), 1.5) << "the parameter does not clamp by itself";

    EXPECT_TRUE (marker.setPosition (true, -0.5));
    EXPECT_EQ (marker.getPosition(), 0.0);
    // Three messages for four calls: the moves to 1.0, 1.5 and 0.0, without the repeated one.
    EXPECT_EQ (log.count (Marker::MarkerMoved), 3);
}

TEST (Marker, SnapsThroughItsPartOnlyWhenAsked)
{
    struct Case
    {
        bool snapToPart, sequenceSnapping;
        double length, position, expected;
    };

    // The grid lies in beats, so the fraction is scaled by the part's length, rounded and scaled
    // back: 0.3 * 2 = 0.6, rounded to 0.5, and 0.5 / 2 = 0.25. A length of 0 gives nothing to
    // scale back by.
    const Case cases[] = {
        { true, true, 2.0, 0.3, 0.25 },    // 0.6 beats -> 0.5 beats
        { true, false, 2.0, 0.3, 0.3 },    // the sequence does not snap
        { false, true, 2.0, 0.3, 0.3 },    // the marker does not ask
        { true, true, 0.0, 0.3, 0.3 },     // a part of length 0 never snaps
    };

    for (const auto& c : cases)
    {
        AutomationLoop loop;
        loop.length = c.length;
        loop.setSnapping (c.sequenceSnapping);
        Marker marker (&loop, "m");
        // Snapping takes place inside setPosition, so the loop's length and both switches have to
        // be set before it.
        marker.setSnapToPart (c.snapToPart);
        marker.setPosition (true, c.position);
        EXPECT_DOUBLE_EQ (marker.getPosition(), c.expected) << "length " << c.length << " snap " << c.snapToPart;
    }
}

TEST (Marker, WritesAndReadsItselfAsAMarkerElement)
{
    Marker a ("Start");
    a.setPosition (true, 0.375);
    juce::XmlElement parent ("parent");
    a.addToXml (parent, 0);

    auto* element = parent.getChildByName ("marker");
    ASSERT_NE (element, nullptr) << parent.toString();
    EXPECT_EQ (element->getStringAttribute ("type"), "marker");
    EXPECT_EQ (element->getStringAttribute ("name"), "Start");

    Marker b ("Start");
    b.loadFromParent (parent, 0, nullptr);
    EXPECT_DOUBLE_EQ (b.getPosition(), 0.375);
    // The id travels with the element, so the loaded marker has the same identity as the stored
    // one.
    EXPECT_EQ (b.getId(), a.getId());
}

TEST (Region, MarkersCannotPassEachOther)
{
    Region region;
    region.setStartAndLength (true, 0.2f, 0.3f);

    // The end lies at 0.2 + 0.3 = 0.5. Once the start is there too, the end cannot go back to 0.1,
    // which leaves an empty region.
    region.getStartMarker().setPosition (true, 0.9);
    EXPECT_FLOAT_EQ (region.getStart(), 0.5f) << "the start stops at the end";

    region.getEndMarker().setPosition (true, 0.1);
    EXPECT_FLOAT_EQ (region.getLength(), 0.0f) << "the end stops at the start";
}

TEST (Region, MoveToKeepsTheLengthInBothDirections)
{
    struct Case
    {
        float start, length, target, expectedStart;
    };

    // Since neither marker can pass the other, the order of the two moves matters. From 0.2 to 0.6
    // a start moved first would stop at the old end, 0.5; from 0.6 to 0.05 an end moved first
    // would stop at the old start. At the borders the target gives way, not the length: 1 - 0.3 =
    // 0.7.
    const Case cases[] = {
        { 0.2f, 0.3f, 0.3f, 0.3f },
        { 0.2f, 0.3f, 0.9f, 0.7f },   // more than its own length to the right, stops at 1
        { 0.2f, 0.3f, 0.6f, 0.6f },   // exactly past the old end
        { 0.6f, 0.3f, 0.05f, 0.05f }, // far to the left
        { 0.6f, 0.3f, -1.0f, 0.0f },  // stops at 0
    };

    for (const auto& c : cases)
    {
        Region region;
        region.setStartAndLength (true, c.start, c.length);
        region.moveTo (c.target);
        EXPECT_NEAR (region.getStart(), c.expectedStart, 1e-6) << "from " << c.start << " to " << c.target;
        EXPECT_NEAR (region.getLength(), c.length, 1e-6) << "from " << c.start << " to " << c.target;
    }
}

TEST (Region, OneMarkerMovedPerOperation)
{
    FixedPart part (4.0);
    Region region (&part);
    MessageLog log;
    region.ClassMessageBroadcaster::addListener (&log);

    region.setStartAndLength (true, 0.1f, 0.2f);
    EXPECT_EQ (log.count (Marker::MarkerMoved), 1) << "a fresh region loses no message";

    region.setStartAndLength (true, 0.1f, 0.4f);
    EXPECT_EQ (log.count (Marker::MarkerMoved), 2) << "only the end moved";

    region.setStartAndLength (true, 0.3f, 0.2f);
    EXPECT_EQ (log.count (Marker::MarkerMoved), 3) << "only the start moved";

    region.setStartAndLength (true, 0.3f, 0.2f);
    EXPECT_EQ (log.count (Marker::MarkerMoved), 3) << "nothing moved";

    // Moving a marker directly must still be announced after a call that changed nothing.
    region.getEndMarker().setPosition (true, 0.9);
    EXPECT_EQ (log.count (Marker::MarkerMoved), 4) << "no suspension is left pending";

    // Both markers shift here, yet listeners hear of one move.
    region.moveTo (0.0f);
    EXPECT_EQ (log.count (Marker::MarkerMoved), 5);
}

TEST (Region, ForwardsEveryOtherMarkerMessageAsGestureEnded)
{
    Region region;
    MessageLog log;
    region.ClassMessageBroadcaster::addListener (&log);

    // The region does not pass the 7 on: it reaches listeners as GestureEnded, just as the real
    // one does.
    region.getEndMarker().sendClassMessage (7);
    region.getStartMarker().sendClassMessage (Marker::GestureEnded);
    EXPECT_EQ (log.messages, juce::Array<juce::int32> ({ Marker::GestureEnded, Marker::GestureEnded }));
}

TEST (Region, NegativeLengthsEndAtZero)
{
    FixedPart part (4.0);
    Region bound (&part);
    bound.setStartAndLength (true, 0.5f, 0.2f);
    // The end is asked to go to 0.5 - 0.2 = 0.3 but stays at the start, with or without a part.
    bound.setLength (true, -0.2f);
    EXPECT_FLOAT_EQ (bound.getLength(), 0.0f);

    Region free;
    free.setStartAndLength (true, 0.5f, 0.2f);
    free.setLength (true, -0.2f);
    EXPECT_FLOAT_EQ (free.getLength(), 0.0f) << "clamped by the end marker's lower bound";
}

TEST (Region, UnbindingFromItsPartAnnouncesAMove)
{
    FixedPart part (4.0);
    Region region (&part);
    region.setStartAndLength (true, 0.0f, 0.5f);
    EXPECT_EQ (region.getLengthInPartUnits(), 2);

    MessageLog log;
    region.ClassMessageBroadcaster::addListener (&log);
    // Half of a part of 4 is 2 units, and without a part the count falls to 0, so listeners need a
    // message although no marker was dragged.
    region.setPart (nullptr);
    EXPECT_EQ (log.count (Marker::MarkerMoved), 1);
    EXPECT_EQ (region.getLengthInPartUnits(), 0);
}

TEST (Region, CopyTakesNameStartAndLength)
{
    Region a, b;
    a.setName ("verse");
    a.setStartAndLength (true, 0.25f, 0.5f);
    b.copyFrom (a);
    EXPECT_EQ (b.getName(), "verse");
    EXPECT_FLOAT_EQ (b.getStart(), 0.25f);
    EXPECT_FLOAT_EQ (b.getLength(), 0.5f);
}

TEST (Region, DestroyedRegionLeavesItsLoop)
{
    Loop loop (nullptr);
    auto region = std::make_unique<Region> (&loop);
    loop.addRegion (region.get());
    EXPECT_EQ (region->getStartMarker().getLoop(), &loop);
    // The loop was given a plain pointer and does not own the region, so the region has to sign
    // itself off when destroyed, or the loop would keep a dangling pointer.
    region.reset();
    EXPECT_EQ (loop.getNumRegions(), 0);
}

} // namespace

} // namespace marker_test
