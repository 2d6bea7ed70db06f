/*
 * Checks the arithmetic of musical time and the lifetime rules of loops. The first part covers
 * snapping to a grid and converting between beats, seconds and samples at a tempo. The second part
 * destroys masters, markers and loops in different orders, since they refer to one another and
 * either side may go first. A loop frees the markers and regions it made itself, but only lists a
 * marker that was handed to it by pointer.
 */
#include "CurveTestSupport.h"
#include "curves/Loop.h"

namespace time_base_test
{

using namespace curvetest;

namespace
{

struct QuantiseCase
{
    bool snapping;
    int divisions;
    double time, expected;
};

TEST (TimeBase, SequenceQuantisesToTheNearestGridStepWithTiesToEven)
{
    // With snapping on, the time is multiplied by the divisions, rounded and divided back: 0.2 * 4
    // = 0.8 rounds to 1, which gives 0.25. The row with 3 divisions is a tie as well: 1.5 goes to
    // the even 2, hence 2/3. With snapping off the time passes through unchanged.
    const QuantiseCase cases[] = {
        { true, 4, 1.125, 1.0 },   // tie: 4.5 steps goes to the even 4
        { true, 4, 1.375, 1.5 },   // tie: 5.5 steps goes to the even 6
        { true, 4, 0.2, 0.25 },
        { true, 4, -0.2, -0.25 },
        { true, 3, 0.5, 2.0 / 3.0 },
        { false, 4, 1.125, 1.125 },
        { false, 4, 0.2, 0.2 },
    };

    for (const auto& c : cases)
    {
        AutomationLoop sequence;
        sequence.setSnapping (c.snapping);
        sequence.setGridDivisions (c.divisions);
        EXPECT_DOUBLE_EQ (sequence.quantise (c.time), c.expected)
            << "time " << c.time << ", snapping " << c.snapping << ", divisions " << c.divisions;
    }
}

TEST (TimeBase, TempoConvertsBetweenBeatsSecondsAndSamples)
{
    Tempo tempo;
    EXPECT_EQ (tempo.getBpm(), 120.0);
    EXPECT_EQ (tempo.getSamplesPerBeat(), 0.0) << "nothing is derived before a sample rate is set";

    tempo.setSampleRate (44100.0);
    // Samples per beat are rate * 60 / bpm, here 44100 * 60 / 120 = 22050.
    EXPECT_DOUBLE_EQ (tempo.getSamplesPerBeat(), 22050.0);
    EXPECT_DOUBLE_EQ (tempo.getBeatsPerSample(), 1.0 / 22050.0);
    EXPECT_DOUBLE_EQ (tempo.secondsToBeats (1.0), 2.0);
    EXPECT_DOUBLE_EQ (tempo.beatsToSeconds (2.0), 1.0);
    EXPECT_DOUBLE_EQ (tempo.beatsToSamples (2.0), 44100.0);
    EXPECT_DOUBLE_EQ (tempo.samplesToBeats (44100.0), 2.0);

    // beats -> samples -> beats -> seconds: half a second per beat at 120 bpm.
    for (double beats : { 0.25, 1.0, 3.5 })
        EXPECT_NEAR (tempo.beatsToSeconds (tempo.samplesToBeats (tempo.beatsToSamples (beats))), beats * 0.5, 1e-12);

    tempo.setSampleRate (0.0);
    EXPECT_EQ (tempo.getBeatsPerSample(), 0.0) << "a rate of 0 derives nothing instead of infinities";
}

TEST (TimeBase, TempoCopyKeepsItsOwnSampleRate)
{
    Tempo a, b;
    a.setSampleRate (48000.0);
    b.setSampleRate (44100.0);
    a.copyFrom (b);
    // 48000 * 60 / 120 = 24000; had the copy taken over b's rate, this would be 22050.
    EXPECT_DOUBLE_EQ (a.getSamplesPerBeat(), 24000.0);
}

TEST (TimeBase, SequenceLengthInSeconds)
{
    AutomationLoop sequence;
    sequence.length = 2.0;
    // Two beats at the default 120 bpm last one second.
    EXPECT_DOUBLE_EQ (sequence.getLengthInSeconds(), 1.0);
}

TEST (TimeBase, LoopLengthFollowsItsMasterWhileItLives)
{
    Loop withoutMaster (nullptr);
    EXPECT_EQ (withoutMaster.getLength(), 0.0);

    auto master = std::make_unique<FixedPart> (4.0);
    Loop loop (master.get());
    EXPECT_EQ (loop.getLength(), 4.0);
    // The loop asks its master each time instead of keeping a copy, so the new length shows
    // without any notification.
    master->length = 8.0;
    EXPECT_EQ (loop.getLength(), 8.0);
    master.reset();
    // Once its master is destroyed, the loop reports 0, just as if it had been built without one.
    EXPECT_EQ (loop.getLength(), 0.0);
}

TEST (TimeBase, LoopListsAForeignMarkerOnceAndNeverDeletesIt)
{
    // Declared outside the loop's scope so that it outlives the loop, which must then clear the
    // marker's pointer back to it.
    Marker phase ("phase");
    {
        Loop loop (nullptr);
        ChangeCounter changes (loop);

        loop.addMarker (&phase);
        loop.addMarker (&phase);
        EXPECT_EQ (loop.getNumMarkers(), 1);
        EXPECT_EQ (changes.flush(), 1);
        EXPECT_EQ (phase.getLoop(), &loop);
    }

    EXPECT_EQ (phase.getLoop(), nullptr) << "the loop is gone; the marker lives on";
}

TEST (TimeBase, MarkerDestroyedFirstLeavesItsLoop)
{
    Loop loop (nullptr);
    auto marker = std::make_unique<Marker> ("m");
    loop.addMarker (marker.get());
    marker.reset();
    EXPECT_EQ (loop.getNumMarkers(), 0);
}

TEST (TimeBase, RemovingARegionSendsAChangeEvenWhenAbsent)
{
    Loop loop (nullptr);
    // The region names the loop as its own but was never added to it, so the loop does not list
    // it.
    Region stranger (&loop);
    ChangeCounter changes (loop);

    // Passing false matters here: the region lives on the stack and must not be deleted by the
    // loop.
    loop.removeRegion (&stranger, false);
    EXPECT_EQ (changes.flush(), 1);
}

TEST (TimeBase, LoopReadsMarkersAndRegionsWhateverTheCaseOfTheirTags)
{
    FixedPart master (4.0);
    Loop loop (&master);
    // The "other" element has a position too, yet it is skipped: the tag decides, not the
    // attributes.
    auto xml = juce::parseXML ("<loop><MARKER position=\"0.25\"/><Marker/><other position=\"0.5\"/>"
                               "<ReGiOn start=\"0.25\" length=\"0.5\"/></loop>");
    loop.readXml (*xml);

    ASSERT_EQ (loop.getNumMarkers(), 2);
    EXPECT_DOUBLE_EQ (loop.getMarker (0)->getPosition(), 0.25);
    EXPECT_DOUBLE_EQ (loop.getMarker (1)->getPosition(), 0.0) << "a missing position reads as 0";

    ASSERT_EQ (loop.getNumRegions(), 1);
    EXPECT_FLOAT_EQ (loop.getRegion (0)->getStart(), 0.25f);
    EXPECT_FLOAT_EQ (loop.getRegion (0)->getLength(), 0.5f);
    // A region's length is a fraction of its loop: 0.5 of the master's 4 units is 2.
    EXPECT_EQ (loop.getRegion (0)->getLengthInPartUnits(), 2);
}

TEST (TimeBase, MarkersAndRegionsReadByALoopAreFreedWithIt)
{
    juce::WeakReference<Marker> marker;
    juce::WeakReference<Region> region;
    Marker foreign ("foreign");

    {
        Loop loop (nullptr);
        loop.addMarker (&foreign);
        loop.readXml (*juce::parseXML ("<loop><marker position=\"0.5\"/><region start=\"0\" length=\"1\"/></loop>"));
        // Reading adds to the markers already present, so the foreign one keeps index 0 and the
        // one read is at 1. The weak references turn null when their objects are deleted.
        marker = loop.getMarker (1);
        region = loop.getRegion (0);
        ASSERT_NE (marker.get(), nullptr);
        ASSERT_NE (region.get(), nullptr);
    }

    EXPECT_EQ (marker.get(), nullptr);
    EXPECT_EQ (region.get(), nullptr);
    EXPECT_DOUBLE_EQ (foreign.getPosition(), 0.0) << "a marker of another owner is left alone";
}

TEST (TimeBase, RemovingAnOwnMarkerWithoutDeletionHandsItToTheCaller)
{
    Loop loop (nullptr);
    loop.addMarker (0.5);
    // The loop still owns the marker at this point, so removeMarker must follow before either
    // owner goes, or the marker would be deleted twice.
    std::unique_ptr<Marker> taken (loop.getMarker (0));
    loop.removeMarker (taken.get(), false);
    EXPECT_EQ (loop.getNumMarkers(), 0);
    EXPECT_DOUBLE_EQ (taken->getPosition(), 0.5);
}

TEST (TimeBase, GesturesReachTheListenersNewestFirst)
{
    struct Recorder : public LoopGestureListener
    {
        // Both recorders write to the same log, which makes the order between them visible.
        Recorder (juce::StringArray& l, const char* n) : log (l), name (n) {}
        void rangeGesture (juce::Component*, double s, double e) override { log.add (name + " range " + juce::String (s) + ".." + juce::String (e)); }
        void positionGesture (juce::Component*, double x) override { log.add (name + " at " + juce::String (x)); }
        juce::StringArray& log;
        juce::String name;
    };

    juce::StringArray log;
    Recorder first (log, "first"), second (log, "second");
    Loop loop (nullptr);
    loop.addGestureListener (&first);
    loop.addGestureListener (&second);
    loop.sendRangeGesture (nullptr, 0.25, 0.5);
    loop.sendPositionGesture (nullptr, 0.75);

    // Each gesture reaches both listeners before the next one is sent, and the listener added last
    // hears it first.
    EXPECT_EQ (log.joinIntoString ("|"), "second range 0.25..0.5|first range 0.25..0.5|second at 0.75|first at 0.75");
}

} // namespace

} // namespace time_base_test
