/*
 * Draws envelopes from a few nodes, plays them through a voice of their own and compares the
 * samples with levels worked out by hand. The envelope publishes its shape, the voice reads it
 * block by block, and the result lands in the envelope's polyBuffer, provided that a connection
 * exists. Further tests cover sustain and release roles, the node menu, undo, XML and presets. An
 * envelope has to be prepared before it is played, and changes made to its segments directly are
 * followed by loopChanged().
 */
#include "CurveTestSupport.h"
#include "SourceTestSupport.h"
#include "support/LockCounter.h"

#include <thread>

namespace flexible_envelope_test
{

using namespace curvetest;

namespace
{
/** One envelope node: its position (0..1 of the loop), level and segment shape. */
struct NodeAt
{
    // The level is what is heard. A node stores the opposite, so the helpers set its value to 1 -
    // level.
    double position, level;
    int mode = SegmentShape::Linear;
};

/** An envelope drawn from node descriptions (the first sets the fixed first node),
    prepared, connected to a poly target, with one voice of its own. */
struct Drawn
{
    // The list needs at least one entry, because the first is read without a check. Its position
    // is ignored, as the fixed node already exists and can't move in time.
    explicit Drawn (std::initializer_list<NodeAt> nodes, double sampleRate = 48000.0, int blockSize = 512)
    {
        auto it = nodes.begin();
        env.getNode (0)->setValue (1.0 - it->level);
        env.getNode (0)->setMode (it->mode);

        for (++it; it != nodes.end(); ++it)
            addNode (env, it->position, 1.0 - it->level, it->mode);

        // The buffer gets its size here, before anything is connected or rendered.
        env.prepareToPlay (sampleRate, blockSize);
        wiring = std::make_unique<Wiring> (env);
    }

    FlexibleEnvelopeSegment& segment (int i) { return *env.getSegment (i); }

    // Starts the voice anew and then renders, so the returned values begin at the start of the
    // envelope.
    std::vector<double> play (int total, int blockSize = 512)
    {
        voice->startVoice();
        return renderBlocks (*voice, env.polyBuffer, total, blockSize);
    }

    // Renders on without a new start, so the values continue where the last play() or carryOn()
    // stopped.
    std::vector<double> carryOn (int total, int blockSize = 512)
    {
        return renderBlocks (*voice, env.polyBuffer, total, blockSize);
    }

    // The order of the members matters: the voice is created from env by its initializer, so env
    // must come first. They are destroyed in reverse, so voice and wiring go before the envelope
    // they refer to.
    FlexibleEnvelope env;
    std::unique_ptr<Wiring> wiring;
    std::unique_ptr<ModulationSourceRenderer> voice { env.createRenderer() };
};

/** An envelope of six nodes, 9600 samples apart at 48 kHz. */
Drawn sixNodes()
{
    // The object is built directly in the caller's variable and never moved, so what the wiring
    // and the voice refer to stays in place. The nodes fall on samples 0, 9600, 19200, 28800,
    // 38400 and 48000.
    return Drawn { { 0.0, 0.0 }, { 0.2, 1.0 }, { 0.4, 0.5 }, { 0.6, 0.8 }, { 0.8, 0.3 }, { 1.0, 0.0 } };
}
} // namespace

TEST (FlexibleEnvelope, AFreshEnvelopeIsOneFixedNodeOverOneSecond)
{
    FlexibleEnvelope env;
    EXPECT_EQ (env.getName(), "EG");
    EXPECT_EQ (env.getIconName(), "envelope");
    EXPECT_TRUE (env.isPoly());
    ASSERT_EQ (env.getNumNodes(), 1);

    auto* first = env.getSegment (0);
    ASSERT_NE (first, nullptr);
    EXPECT_TRUE (first->isFixed());
    // The level 0 of the first node corresponds to a stored value of 1.
    EXPECT_EQ (first->getLevel(), 0.0f);
    EXPECT_FALSE (first->setPosition (true, 0.5)); // cannot move in time
    EXPECT_DOUBLE_EQ (env.getLength(), 2.0);
    EXPECT_DOUBLE_EQ (env.getLengthInSeconds(), 1.0);
    // 64 is the step before any prepareToPlay; preparing replaces it with one that fits the rate.
    EXPECT_EQ (env.getControlStep(), 64);
}

TEST (FlexibleEnvelope, PrepareSetsTheControlStepAndTheSegmentLengths)
{
    struct Case { double rate; int step; };

    // The step is a thousandth of the rate, rounded down but at least 1: 44100 gives 44, and 500
    // would give 0 without the lower limit.
    for (auto c : { Case { 48000.0, 48 }, Case { 44100.0, 44 }, Case { 500.0, 1 } })
    {
        FlexibleEnvelope env;
        addNode (env, 0.25, 0.0);
        addNode (env, 1.0, 1.0);
        env.prepareToPlay (c.rate, 512);

        EXPECT_EQ (env.getControlStep(), c.step) << c.rate;
        // The first segment covers a quarter of the one-second envelope: 12000 samples at 48 kHz,
        // 11025 at 44.1 kHz and 125 at 500 Hz.
        EXPECT_EQ (env.getSegment (0)->getLengthInSamples(), (juce::int64) (0.25 * c.rate)) << c.rate;
        // The last node has no successor to run towards, so it gets the fixed hold length.
        EXPECT_EQ (env.getSegment (2)->getLengthInSamples(), FlexibleEnvelopeSegment::holdLength);
        EXPECT_EQ (env.polyBuffer.size, 512);
    }
}

TEST (FlexibleEnvelopeVoice, ALinearRampReachesItsLevelAtTheNodeAndHolds)
{
    Drawn d { { 0.0, 0.0 }, { 1.0, 1.0 } };
    ASSERT_NE (d.wiring->connection, nullptr);
    EXPECT_EQ (d.wiring->connection->getOutputBuffer(), &d.env.polyBuffer); // what the element reads

    // 48000 samples of ramp are followed by 12000 in which the last level has to stay.
    const auto out = d.play (60000);

    // Checks the ramp at the control points, one every 48 samples; sample 24000, for example, must
    // be 0.5.
    for (int k = 0; k <= 48000; k += 48)
        ASSERT_NEAR (out[(size_t) k], k / 48000.0, 1.0e-9) << k;

    for (size_t k = 48000; k < out.size(); ++k)
        ASSERT_NEAR (out[k], 1.0, 1.0e-9) << k;

    // Straight between control points: the slope changes only at multiples of 48.
    for (int at : slopeChanges ({ out.begin(), out.begin() + 48001 }))
        EXPECT_EQ (at % 48, 0) << at;

    // The last node has a level above zero, so the voice holds it and doesn't finish by itself.
    EXPECT_FALSE (d.voice->isFinished());
}

// The blocks run at another processing rate from one block on (the oversampling
// changed) while a voice plays a one-second ramp: it goes on from the same point of its
// segment at the same speed in seconds, whether the envelope's render values follow the
// new rate before that block, after it or not at all (they are published at the rate the
// model knows, and a voice plays them at the rate of its blocks).
TEST (FlexibleEnvelopeVoice, ABlockAtAnotherRateGoesOnFromTheSamePointOfTheSegment)
{
    // Says when the envelope's own render values learn the new rate: not at all, before the first
    // block at that rate or after it.
    enum class Values { stay, followBefore, followAfter };
    struct Case { double to; Values values; };

    for (const auto c : { Case { 96000.0, Values::stay }, Case { 96000.0, Values::followBefore }, Case { 44100.0, Values::followAfter },
                          Case { 192000.0, Values::followAfter }, Case { 44100.0, Values::stay } })
    {
        const auto trace = juce::String (c.to) + " Hz, values " + juce::String ((int) c.values);
        Drawn d { { 0.0, 0.0 }, { 1.0, 1.0 } }; // at 48 kHz
        // The block rate is set on the concrete voice class. The cast to a reference throws if the
        // renderer is of another type.
        auto& voice = dynamic_cast<FlexibleEnvelopePolyClient&> (*d.voice);
        voice.followBlockRate (48000.0);
        // 12000 of 48000 samples bring the ramp to 0.25. The last value returned belongs to sample
        // 11999, one step before that.
        const auto before = d.play (12000); // a quarter of the ramp
        ASSERT_NEAR (before.back(), 11999.0 / 48000.0, 1.0e-9);

        if (c.values == Values::followBefore)
            d.env.followProcessingRate (c.to);

        voice.followBlockRate (c.to);
        // An eighth of a second is rendered first and half a second later on, both measured at the
        // new rate. The ramp gets to 0.25 + 0.625 = 0.875 and so never reaches its end.
        auto after = d.carryOn ((int) (c.to / 8));

        if (c.values == Values::followAfter)
            d.env.followProcessingRate (c.to);

        const auto rest = d.carryOn ((int) (c.to / 2));
        after.insert (after.end(), rest.begin(), rest.end());

        // The expected slope is one per second at the new rate, starting at 0.25. The two parts
        // were joined, so a jump at the late change of the render values would show as well.
        for (size_t k = 0; k < after.size(); ++k)
            ASSERT_NEAR (after[k], 0.25 + (double) k / c.to, 1.0e-6) << trace << ": " << k << " values after the change";
    }
}

TEST (FlexibleEnvelopeVoice, FinishesOnEnteringALastNodeAtLevelZero)
{
    // The last node is at sample 48000: 47000 samples end in the falling segment and the next 2000
    // cross the node.
    Drawn d { { 0.0, 0.0 }, { 0.5, 1.0 }, { 1.0, 0.0 } };
    d.play (47000);
    EXPECT_FALSE (d.voice->isFinished());
    const auto out = d.carryOn (2000);
    EXPECT_TRUE (d.voice->isFinished());
    EXPECT_NEAR (out.back(), 0.0, 1.0e-9);
}

TEST (FlexibleEnvelopeVoice, SustainLoopsUntilReleaseAndReleaseGoesOnFromTheCurrentValue)
{
    struct Case
    {
        const char* what;
        // The index of the segment that gets each role; -1 leaves the role unset.
        int start, end, release;
        std::vector<std::pair<int, double>> heldLevels; // (sample, value) before release
    };

    // In the first case the voice reaches node 3 at 28800 and goes back to segment 1, so it is at
    // node 2's 0.5 at 38400 and at node 3's 0.8 at 48000, a loop of 19200 samples. In the second
    // the replayed segment runs from 0.5 to node 2's own 0.5, which sounds like a hold. In the
    // third the voice leaves node 2 at 19200 for the last node, whose level is 0.
    const Case cases[] = {
        { "loop 1..3", 1, 3, 4, { { 38400, 0.5 }, { 48000, 0.8 }, { 57600, 0.5 }, { 67200, 0.8 } } },
        { "loop 1..2 holds node 2", 1, 2, 4, { { 30000, 0.5 }, { 50000, 0.5 }, { 67000, 0.5 } } },
        { "end without start jumps to the last node", -1, 2, -1, { { 19199, 0.5 }, { 19201, 0.0 }, { 60000, 0.0 } } },
    };

    for (const auto& c : cases)
    {
        auto d = sixNodes();

        if (c.start >= 0) d.segment (c.start).setSustainStart (true);
        if (c.end >= 0) d.segment (c.end).setSustainEnd (true);
        if (c.release >= 0) d.segment (c.release).setRelease (true);
        // Publishes the roles to the voice before it starts.
        d.env.loopChanged();

        // One sample more than 67200, so that the last level in the table has an index.
        const auto out = d.play (67200 + 1);

        for (auto [sample, level] : c.heldLevels)
            EXPECT_NEAR (out[(size_t) sample], level, 2.0e-4) << c.what << " at " << sample; // a segment may lose a sample to truncation

        // The case without a release segment ends here, as there is nothing more to check.
        if (c.release < 0)
            continue;

        EXPECT_FALSE (d.voice->isFinished()) << c.what;
        const double now = out.back();
        d.voice->releaseVoice();
        // The release jumps to segment 4, which takes 9600 samples to node 5. The ten extra
        // samples let the voice enter that node, whose level is 0, and finish.
        const auto released = d.carryOn (9600 + 10);
        EXPECT_NEAR (released[0], now, 0.02) << c.what;                 // no jump at the release
        EXPECT_NEAR (released[9600], 0.0, 2.0e-4) << c.what;            // node 5's level after one segment
        EXPECT_TRUE (d.voice->isFinished()) << c.what;
    }
}

// Changes the time of the first segment or the level of the second node, and looks for the sample
// at which that level is reached.
TEST (FlexibleEnvelopeVoice, TimeAndVolScaleTheSegments)
{
    struct Case
    {
        const char* what;
        double rate, time, vol;
        int reachedAt;    // first sample at the node's scaled level
        double level;
    };

    // The time counts as its square: 2 makes the 24000 samples of the first segment four times as
    // long, 96000. A time of 0 still leaves a segment of one or two samples, depending on the
    // rate. The volume multiplies the level, 0.75 * 2 = 1.5, and leaves the length at 24000.
    const Case cases[] = {
        { "time 0 at 48 kHz: two samples", 48000.0, 0.0, 1.0, 2, 0.75 },
        { "time 0 at 44.1 kHz: one sample", 44100.0, 0.0, 1.0, 1, 0.75 },
        { "time 2: four times as long", 48000.0, 2.0, 1.0, 96000, 0.75 },
        { "vol 2 doubles the level", 48000.0, 1.0, 2.0, 24000, 1.5 },
    };

    for (const auto& c : cases)
    {
        Drawn d ({ { 0.0, 0.0 }, { 0.5, 0.75 }, { 1.0, 0.75 } }, c.rate);
        d.segment (0).getTimeParameter().setValue (nullptr, {}, true, c.time);
        d.segment (1).getVolParameter().setValue (nullptr, {}, true, c.vol);

        const auto out = d.play (c.reachedAt + 200);
        // If the level is never reached, the search gives the end of the output, which is 200 past
        // the expected index, and the comparison fails.
        const auto first = std::find_if (out.begin(), out.end(), [&] (double v) { return std::abs (v - c.level) < 1.0e-9; });

        EXPECT_EQ (first - out.begin(), c.reachedAt) << c.what;
    }
}

// Uses the curve's own value table as the reference, so voice and curve must agree on a shape
// without the test knowing its formula.
TEST (FlexibleEnvelopeVoice, ShapesFollowTheCurvesOwnTableAtEveryControlPoint)
{
    for (int mode : { (int) SegmentShape::Exponential, (int) SegmentShape::Flex, (int) SegmentShape::Sine })
    {
        Drawn d { { 0.0, 0.2, mode }, { 0.5, 0.9, mode }, { 1.0, 0.1 } };
        // The two segments bend differently, so a voice that used one curve for both would fail.
        d.env.getNode (0)->setCurve (0.2);
        d.env.getNode (1)->setCurve (0.7);
        d.env.loopChanged();

        // Filled with -1, which is no valid level, so an entry that was not written can't pass.
        // With 48000 entries for one second, the table index equals the sample index.
        std::vector<double> table (48000, -1.0);
        d.env.getValueAt (table.data(), (juce::int32) table.size());

        const auto out = d.play (48000);

        // After the voice's first control step (it starts from 0), rising and falling.
        for (int k = 48; k < 48000; k += 48)
            ASSERT_NEAR (out[(size_t) k], table[(size_t) k], 1.0e-7) << "mode " << mode << " at " << k;
    }
}

// Four separate cases, each in its own scope with its own envelope: muted, not connected, without
// nodes and without a buffer.
TEST (FlexibleEnvelopeVoice, MutedUnconnectedEmptyAndUnpreparedEnvelopes)
{
    {
        Drawn d { { 0.0, 0.0 }, { 1.0, 1.0 } };
        // A muted envelope gives a constant 1.0 and not silence.
        d.env.setMuted (true);
        const auto out = d.play (1000, 100);
        EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (double v) { return v == 1.0; }));
    }
    {
        FlexibleEnvelope env;
        env.prepareToPlay (48000.0, 64);
        // 7.0 is a marker that no envelope here would produce, so a sample still holding it was
        // not written.
        std::fill (env.polyBuffer.data, env.polyBuffer.data + 64, 7.0);
        std::unique_ptr<ModulationSourceRenderer> voice (env.createRenderer());
        voice->startVoice();
        voice->render (64, 0, nullptr);
        EXPECT_EQ (env.polyBuffer.data[10], 7.0); // no connection: untouched
    }
    {
        Drawn d { { 0.0, 0.0 }, { 1.0, 1.0 } };
        // An element without segments removes even the fixed first node, which leaves the voice
        // with nothing to play.
        juce::XmlElement empty ("flexibleenvelope");
        d.env.fromXml (empty, 0, nullptr);
        ASSERT_EQ (d.env.getNumNodes(), 0);
        // The marker shows that the voice writes zeros itself and doesn't just leave an old buffer
        // alone.
        std::fill (d.env.polyBuffer.data, d.env.polyBuffer.data + 512, 7.0);
        const auto out = d.play (512);
        EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (double v) { return v == 0.0; }));
    }
    {
        FlexibleEnvelope env;
        addNode (env, 1.0, 0.0);
        Wiring wiring (env);
        // Releasing leaves polyBuffer with size 0, and the voice is asked for 512 samples all the
        // same.
        env.releaseResources();
        std::unique_ptr<ModulationSourceRenderer> voice (env.createRenderer());
        voice->startVoice();
        voice->render (512, 0, nullptr); // nothing to write into, nothing written
        EXPECT_EQ (env.polyBuffer.size, 0);
    }
}

// Stretches the final hold and checks that the longer length does no harm to playback.
TEST (FlexibleEnvelopeVoice, ALongTimeOnTheLastNodeStaysPlayable)
{
    Drawn d { { 0.0, 0.0 }, { 0.5, 0.6 } };
    d.segment (1).getTimeParameter().setValue (nullptr, {}, true, 2.0);
    d.env.loopChanged();

    // A time of 2 counts as 4 here as well, so the published length is four times the hold length.
    EXPECT_EQ (d.env.getRenderStates().back().length, 4 * FlexibleEnvelopeSegment::holdLength);

    // The last node is reached at sample 24000, so 30000 samples end well inside the hold.
    const auto out = d.play (30000);
    EXPECT_NEAR (out.back(), 0.6, 1.0e-6);
    EXPECT_FALSE (d.voice->isFinished());
}

// Checks for allocations first, then for locks while another thread holds the render lock, and
// last that an edit reaches a playing voice.
TEST (FlexibleEnvelopeVoice, RenderNeverAllocatesNorWaitsForTheMessageThread)
{
    auto d = sixNodes();
    d.voice->startVoice();
    d.env.polyBuffer.data[0] = -1.0;

    {
        testsupport::AllocationCounter allocations;

        // 32 blocks of 256 samples are rendered, with the release halfway, so both the held and
        // the released path are covered.
        for (int block = 0; block < 32; ++block)
        {
            if (block == 16)
                d.voice->releaseVoice();

            d.voice->render (256, 0, nullptr);
        }

        EXPECT_EQ (allocations.count(), 0);
    }

    // While another thread edits (holds the render lock), a note-on restarts the voice
    // in its next block all the same, and a curve changed between two blocks is played
    // from the block after: the voice takes what the envelope published without a lock.
    std::atomic<bool> locked { false }, letGo { false };
    // This thread stands in for an editor: it takes the render lock, reports that it has it and
    // keeps it until it is told to let go.
    std::thread editor ([&]
    {
        const juce::ScopedLock sl (d.env.getRenderLock());
        locked = true;

        while (! letGo)
            std::this_thread::yield();
    });

    // Without this wait the voice could render before the lock is taken, and the test would prove
    // nothing.
    while (! locked)
        std::this_thread::yield();

    d.voice->startVoice();
    std::vector<double> during;
    int locks = -1, tries = -1;

    {
        // The counter lives in its own scope, so it covers just this one call; its results are
        // copied out before it ends.
        const testsupport::LockCounter counter;
        during = d.carryOn (256, 256);
        locks = counter.count();
        tries = counter.tries();
    }

    // The flag has to be set before join(), or the editor would never leave its loop and join()
    // would wait forever.
    letGo = true;
    editor.join();

    EXPECT_EQ (during[0], 0.0); // a new voice starts from 0
    EXPECT_GT (during[255], during[0]);

    // The counts are compared just where the counter reports that it is able to count.
    if (testsupport::LockCounter::counts())
    {
        EXPECT_EQ (locks, 0);
        EXPECT_EQ (tries, 0);
    }

    // The first segment rises to 1 over 9600 samples; raised to twice its level by its
    // "vol", the voice goes on from where it is at twice the slope.
    const auto before = d.carryOn (256, 256);
    // Taken from the last two samples before the change: a rise from 0 to 1 over 9600 samples is
    // about 0.0001 per sample.
    const double slope = before[255] - before[254];
    d.segment (1).getVolParameter().setValue (nullptr, {}, true, 2.0);
    d.env.loopChanged();
    const auto changed = d.carryOn (256, 256);

    // The first new sample may be just one step further on. The slope should double, and 1.5 times
    // the old one is enough to tell it from no change.
    EXPECT_NEAR (changed[0], before[255] + slope, 1.0e-3);
    EXPECT_GT (changed[255] - changed[254], 1.5 * slope);
}

// A role belongs to one segment at a time, so giving it to another takes it from the first.
TEST (FlexibleEnvelopeSegment, RolesMoveBetweenSegmentsWithOneMessageEach)
{
    auto d = sixNodes();
    d.segment (1).setSustainEnd (true);

    // The counters are attached after the first role was set, so that change is not counted.
    ChangeCounter first (static_cast<juce::ChangeBroadcaster&> (d.segment (1)));
    ChangeCounter third (static_cast<juce::ChangeBroadcaster&> (d.segment (3)));
    d.segment (3).setSustainEnd (true);

    EXPECT_FALSE (d.segment (1).isSustainEnd());
    EXPECT_TRUE (d.segment (3).isSustainEnd());
    EXPECT_EQ (first.flush(), 1);
    EXPECT_EQ (third.flush(), 1);

    d.segment (3).setSustainEnd (true); // unchanged: nothing
    // The count runs on over several calls of flush(): it is still 1, so setting the same role
    // again sent no second message.
    EXPECT_EQ (third.flush(), 1);
}

TEST (FlexibleEnvelopeSegment, SpansLevelsAndNames)
{
    FlexibleEnvelope env;
    auto* second = addNode (env, 0.25, 0.25);
    // The number in the name counts from 1, so the node at index 1 is "segment 2".
    EXPECT_EQ (second->Parameter::getName(), "segment 2") << "a name a user reads";
    auto* third = addNode (env, 0.75, 0.5);
    EXPECT_EQ (third->Parameter::getName(), "segment 3");

    auto& s2 = *env.getSegment (1);
    s2.setValue (0.25);
    // The volume belongs to the third node, and the second sees it through its next scaled level:
    // (1 - 0.5) * 2 = 1.0, while the unscaled one stays at 0.5.
    env.getSegment (2)->getVolParameter().setValue (nullptr, {}, true, 2.0);

    // The span runs to the next node: 0.75 - 0.25 = 0.5. The last node has none after it, so its
    // span is 0.
    EXPECT_DOUBLE_EQ (s2.getSpan(), 0.5);
    EXPECT_FLOAT_EQ (s2.getLevel(), 0.75f);
    EXPECT_FLOAT_EQ (s2.getNextLevel(), 0.5f);
    EXPECT_FLOAT_EQ (s2.getNextScaledLevel(), 1.0f);
    EXPECT_DOUBLE_EQ (env.getSegment (2)->getSpan(), 0.0);
}

// Runs the same moves with alignment on and off. With it on, moving either edge of the sustain
// loop takes the other along.
TEST (FlexibleEnvelope, AlignedSustainEdgesFollowEachOther)
{
    for (bool aligned : { true, false })
    {
        auto d = sixNodes();
        d.env.setAligningSustainEdges (aligned);
        d.segment (1).setSustainStart (true);
        d.segment (3).setSustainEnd (true);

        // Setting the value alone is not enough; nodeMoved() is the call that passes it on to the
        // other edge.
        d.segment (3).setValue (0.2);
        d.env.nodeMoved (&d.segment (3));
        EXPECT_EQ (d.segment (1).getValue() == d.segment (3).getValue(), aligned);

        d.segment (1).setValue (0.6);
        d.env.nodeMoved (&d.segment (1));
        EXPECT_EQ (d.segment (3).getValue() == d.segment (1).getValue(), aligned);
    }
}

TEST (FlexibleEnvelope, NodeMenuTogglesRolesAndRemovesSelectedNodesButTheFixedOne)
{
    VexoHistory history;
    auto d = sixNodes();

    juce::PopupMenu menu;
    d.env.buildNodeMenu (menu, d.segment (2));
    juce::StringArray texts;

    // Separators carry no role and are skipped, so the joined text shows just the commands in
    // their order.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSeparator)
            texts.add (it.getItem().text);

    EXPECT_EQ (texts.joinIntoString (","), "set sustain start,set sustain end,align sustain edges,set release,remove selected");

    // The result is a command id and not a position in the menu: 3 toggles the release, 4 removes
    // the selected nodes and 5 toggles the alignment, although "align sustain edges" stands third.
    d.env.handleNodeMenuResult (3, &d.segment (2), &history);
    EXPECT_TRUE (d.segment (2).isRelease());
    d.env.handleNodeMenuResult (3, &d.segment (2), &history);
    EXPECT_FALSE (d.segment (2).isRelease());
    d.env.handleNodeMenuResult (5, &d.segment (2), &history);
    // One toggle turns the alignment off, so it was on to begin with.
    EXPECT_FALSE (d.env.isAligningSustainEdges());

    // Three nodes are selected, one of them the fixed first node. It is kept, so 6 nodes become 4
    // and not 3.
    d.env.getSelection().addToSelection (d.env.getNode (0));
    d.env.getSelection().addToSelection (d.env.getNode (2));
    d.env.getSelection().addToSelection (d.env.getNode (4));
    d.env.handleNodeMenuResult (4, &d.segment (2), &history);

    EXPECT_EQ (d.env.getNumNodes(), 4);
    EXPECT_TRUE (d.env.getNode (0)->isFixed());
    EXPECT_EQ (history.getUndoDescription(), "remove values");
    // A single undo brings back both nodes, so the removal is one step in the history.
    history.undo();
    EXPECT_EQ (d.env.getNumNodes(), 6);
}

// Gives several segments different roles and values, so that anything restored on the wrong
// segment is noticed.
TEST (FlexibleEnvelope, XmlKeepsSegmentsParametersAndRoles)
{
    auto d = sixNodes();
    d.segment (1).setSustainStart (true);
    d.segment (3).setSustainEnd (true);
    d.segment (4).setRelease (true);
    d.segment (2).setTimeInMacro (true);
    d.segment (2).getTimeParameter().setValue (nullptr, {}, true, 1.5);
    d.segment (4).getVolParameter().setValue (nullptr, {}, true, 0.25);
    d.env.setOwned (true);

    juce::XmlElement parent ("state");
    d.env.addToXml (parent, 0);
    auto* element = parent.getChildByName ("flexibleenvelope");
    ASSERT_NE (element, nullptr);
    EXPECT_EQ (element->getStringAttribute ("type"), "flexibleenvelope");
    EXPECT_FALSE (element->hasAttribute ("sustianstart")); // read, never written
    ASSERT_NE (element->getChildByName ("flexibleenvelopesegment"), nullptr);

    FlexibleEnvelope copy;
    copy.loadFromParent (parent, 0, nullptr);

    ASSERT_EQ (copy.getNumNodes(), 6);
    EXPECT_EQ (copy.getId(), d.env.getId());
    EXPECT_TRUE (copy.isOwned());
    EXPECT_TRUE (copy.getSegment (1)->isSustainStart());
    EXPECT_TRUE (copy.getSegment (3)->isSustainEnd());
    EXPECT_TRUE (copy.getSegment (4)->isRelease());
    EXPECT_TRUE (copy.getSegment (2)->isTimeInMacro());
    // The time of this segment is in the macro and its volume is not, which shows that the two
    // flags are stored separately.
    EXPECT_FALSE (copy.getSegment (2)->isVolumeInMacro());
    EXPECT_DOUBLE_EQ (copy.getSegment (2)->getTimeParameter().getValue(), 1.5);
    EXPECT_DOUBLE_EQ (copy.getSegment (4)->getVolParameter().getValue(), 0.25);
    EXPECT_EQ (copy.getSegment (2)->Parameter::getName(), d.segment (2).Parameter::getName());

    for (int i = 0; i < 6; ++i)
        EXPECT_DOUBLE_EQ (copy.getNode (i)->getPosition(), d.env.getNode (i)->getPosition()) << i;
}

TEST (FlexibleEnvelope, OlderRoleIndexesAreReadAndBadOnesIgnored)
{
    // The root names roles by segment index: 1 is valid, while -1 and 7 don't fit three nodes and
    // must be ignored. Two segments also claim the sustain end for themselves. The spelling
    // "sustianstart" is the one the reader looks for, so it has to stay.
    auto element = juce::parseXML (R"(<flexibleenvelope type="flexibleenvelope" length="2" sustianstart="1" sustainend="-1" release="7">
        <flexibleenvelopesegment pos="0" value="1" fixed="1" sustainEnd="1"/>
        <flexibleenvelopesegment pos="0.5" value="0"/>
        <flexibleenvelopesegment pos="1" value="0.5" sustainEnd="1"/>
      </flexibleenvelope>)");
    ASSERT_NE (element, nullptr);

    FlexibleEnvelope env;
    env.fromXml (*element, 0, nullptr);

    ASSERT_EQ (env.getNumNodes(), 3);
    EXPECT_TRUE (env.getSegment (1)->isSustainStart());
    EXPECT_FALSE (env.getSegment (0)->isSustainEnd()); // the later claim wins
    EXPECT_TRUE (env.getSegment (2)->isSustainEnd());

    // The index 7 must not be bent to fit a neighbouring segment, so none of the three may have
    // the release.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE (env.getSegment (i)->isRelease()) << i;
}

TEST (FlexibleEnvelope, PresetsAreItsOwnElementInTheEnvelopesFolder)
{
    FlexibleEnvelope env;
    EXPECT_TRUE (env.getPresetList().getUserFolder().getFullPathName().endsWith ("envelopes"));

    // The caller owns a created preset, hence the unique_ptr.
    std::unique_ptr<Preset> preset (env.createPreset (&env.getPresetList(), 0));
    ASSERT_NE (preset, nullptr);
    EXPECT_EQ (preset->getTagName(), "flexibleenvelope");
    EXPECT_NE (preset->getChildByName ("flexibleenvelopesegment"), nullptr);

    // A preset that becomes current is applied to the envelope.
    FlexibleEnvelope other;
    addNode (other, 0.5, 0.0);
    addNode (other, 1.0, 0.5);
    std::unique_ptr<Preset> shaped (other.createPreset (&other.getPresetList(), 0));
    // release() hands the preset over to the list. Making it current replaces the single node of
    // env with the three of the other envelope.
    env.getPresetList().setCurrentPreset (shaped.release(), nullptr, 0);
    EXPECT_EQ (env.getNumNodes(), 3);
}

TEST (FlexibleEnvelopeVoice, PlaysEverySegmentOfAFileWithMoreNodesThanTheEditorAllows)
{
    juce::XmlElement element ("flexibleenvelope");
    element.setAttribute ("length", 2.0);
    // Loading takes all the nodes of the file, even when there are more than the editor would let
    // a user add.
    const int n = 70;

    for (int i = 0; i < n; ++i)
    {
        auto* node = element.createNewChildElement ("flexibleenvelopesegment");
        node->setAttribute ("pos", i / (double) (n - 1));
        // The nodes alternate between levels 0 and 1, and just the last has level 1 - 0.75 = 0.25.
        // Ending there shows that the voice went through all the segments.
        node->setAttribute ("value", i == n - 1 ? 0.75 : (i % 2 == 0 ? 1.0 : 0.0));
        node->setAttribute ("mode", 0);
    }

    FlexibleEnvelope env;
    env.fromXml (element, 0, nullptr);
    env.prepareToPlay (48000.0, 512);
    Wiring wiring (env);
    ASSERT_EQ (env.getNumNodes(), n);

    std::unique_ptr<ModulationSourceRenderer> voice (env.createRenderer());
    voice->startVoice();
    // The nodes span 48000 samples, so 49000 end a little after the last one.
    const auto out = renderBlocks (*voice, env.polyBuffer, 49000, 512);

    EXPECT_NEAR (out.back(), 0.25, 1.0e-6);
}

TEST (FlexibleEnvelopeVoice, WritesFromTheStartSampleAndNeverPastThePreparedSize)
{
    Drawn d ({ { 0.0, 1.0 }, { 1.0, 1.0 } }, 48000.0, 256);
    std::fill (d.env.polyBuffer.data, d.env.polyBuffer.data + 256, 7.0);
    d.voice->startVoice();
    // Asks for 100 samples from index 200, which would end at 300. The buffer was prepared for
    // 256, so 56 values are written, and the marker at 199 shows that nothing before the start is
    // touched.
    d.voice->render (100, 200, nullptr);

    EXPECT_EQ (d.env.polyBuffer.size, 256);
    EXPECT_EQ (d.env.polyBuffer.allocated, 256);
    EXPECT_EQ (d.env.polyBuffer.data[199], 7.0);
    EXPECT_EQ (d.env.polyBuffer.data[200], 0.0); // a voice starts from 0
    EXPECT_NE (d.env.polyBuffer.data[255], 7.0);
}

} // namespace flexible_envelope_test
