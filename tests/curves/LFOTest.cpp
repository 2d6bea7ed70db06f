#include "CurveTestSupport.h"
#include "SourceTestSupport.h"

namespace lfo_test
{

using namespace curvetest;

namespace
{
constexpr double rate = 48000.0;

/** A prepared LFO with one voice and a host whose position moves with the rendered
    samples (120 bpm unless told otherwise). */
struct Running
{
    explicit Running (int blockSize = 512)
    {
        lfo.prepareToPlay (rate, blockSize);
        voice->startVoice();
    }

    /** Renders total samples in blocks, the host's position following them from ppq. */
    std::vector<double> play (int total, int blockSize, double bpm = 120.0, double ppq = 0.0)
    {
        std::vector<double> out;

        for (int done = 0; done < total; done += blockSize)
        {
            const int n = std::min (blockSize, total - done);
            const auto position = transport (bpm, ppq + done * bpm / (60.0 * rate));
            voice->render (n, 0, &position);
            out.insert (out.end(), lfo.polyBuffer.data, lfo.polyBuffer.data + n);
        }

        return out;
    }

    LFO lfo;
    std::unique_ptr<ModulationSourceRenderer> voice { lfo.createRenderer() };
};

/** The default shape at a phase (cycles): a sine. */
double sineAt (double cycles)
{
    return std::sin (juce::MathConstants<double>::twoPi * cycles);
}
} // namespace

TEST (LFO, DefaultsAndTheFreqText)
{
    LFO lfo;
    EXPECT_EQ (lfo.getName(), "LFO");
    EXPECT_EQ (lfo.getIconName(), "lfo");
    EXPECT_TRUE (lfo.isPoly());
    EXPECT_EQ (lfo.getTempoParameter().getText(), "1/4");
    EXPECT_EQ (lfo.getTempoParameter().getNumOptions(), 13);
    EXPECT_EQ (lfo.getShape().getMode(), 1);
    EXPECT_EQ (lfo.getShape().getNumSteps(), 512);

    struct Case { double freq; const char* text; };

    for (auto c : { Case { 0.0, "1x" }, Case { 1.0, "10x" }, Case { -1.0, "0.1x" } })
    {
        lfo.getFreqParameter().setValue (nullptr, {}, true, c.freq);
        EXPECT_EQ (lfo.getFreqParameter().getText(), c.text);
    }
}

TEST (LFO, TempoSnapsToTheNearestNoteValueAndNeverToZero)
{
    LFO lfo;
    auto& tempo = lfo.getTempoParameter();

    struct Case { double asked, kept; const char* text; };

    for (auto c : { Case { 0.3, 0.25, "1" }, Case { 0.0001, 1.0 / 256, "64" }, Case { 3.0, 2.0, "1/8" },
                    Case { 0.6, 0.5, "1/2" }, Case { 100.0, 16.0, "1/64" } })
    {
        tempo.setValue (nullptr, {}, true, c.asked);
        EXPECT_DOUBLE_EQ (tempo.getValue(), c.kept) << c.asked;
        EXPECT_EQ (tempo.getText(), c.text) << c.asked;
    }
}

TEST (LFOVoice, OneCycleLastsTheNoteValueScaledByFreq)
{
    struct Case { double freq, tempo; int period; };

    for (auto c : { Case { 0.0, 1.0, 24000 }, Case { 1.0, 1.0, 2400 }, Case { 0.0, 2.0, 12000 }, Case { -1.0, 16.0, 15000 } })
    {
        Running r;
        EXPECT_EQ (r.lfo.getControlStep(), 48);
        r.lfo.getFreqParameter().setValue (nullptr, {}, true, c.freq);
        r.lfo.getTempoParameter().setValue (nullptr, {}, true, c.tempo);

        const auto out = r.play (c.period + 4800, 512);

        for (int k = 0; k < c.period + 4800; k += 48)
            ASSERT_NEAR (out[(size_t) k], sineAt ((double) k / c.period), 2.0e-4) << "period " << c.period << " at " << k;
    }
}

TEST (LFOVoice, TheHostPositionAndPhaseSetWhereTheBlockStarts)
{
    struct Case { double ppq, phase, expected; };

    // ppq 2.5 + phase 0.25 = table position 384 (-1); a negative position wraps.
    for (auto c : { Case { 2.5, 0.25, -1.0 }, Case { -0.25, 0.0, -1.0 }, Case { -3.75, 0.0, 1.0 }, Case { 7.0, 0.5, 0.0 } })
    {
        Running r;
        r.lfo.getPhaseParameter().setValue (nullptr, {}, true, c.phase);
        const auto out = r.play (48, 48, 120.0, c.ppq);
        EXPECT_NEAR (out[0], c.expected, 1.0e-6) << c.ppq;
    }
}

TEST (LFOVoice, ControlStepsGoOnAcrossBlocks)
{
    // Fast (a cycle of 150 samples), so that every control step bends the ramp.
    Running whole, split;

    for (auto* r : { &whole, &split })
    {
        r->lfo.getFreqParameter().setValue (nullptr, {}, true, 1.0);
        r->lfo.getTempoParameter().setValue (nullptr, {}, true, 16.0);
    }

    whole.voice->render (300, 0, nullptr);
    const std::vector<double> reference (whole.lfo.polyBuffer.data, whole.lfo.polyBuffer.data + 300);

    std::vector<double> pieces;

    for (int n : { 100, 0, 100, 100 })
    {
        split.voice->render (n, 0, nullptr); // an empty block writes nothing and keeps the step
        pieces.insert (pieces.end(), split.lfo.polyBuffer.data, split.lfo.polyBuffer.data + n);
    }

    ASSERT_EQ (pieces.size(), reference.size());

    for (size_t i = 0; i < reference.size(); ++i)
        ASSERT_NEAR (pieces[i], reference[i], 1.0e-6) << i;

    // New steps at 0, 48, 96, 144 ...: the ramp bends nowhere else.
    const auto bends = slopeChanges (pieces, 1.0e-5);
    EXPECT_EQ (bends, (std::vector<int> { 48, 96, 144, 192, 240, 288 }));
}

TEST (LFOVoice, WithoutAMovingTransportThePhaseCarriesOn)
{
    // No play-head, a play-head without tempo and a stopped transport all continue
    // from what was rendered, at the host's tempo or 120 bpm.
    Running moving;
    const auto reference = moving.play (4096, 256);

    const auto noTempo = transport (0.0, 0.0);
    const auto stopped = transport (120.0, 3.0); // a whole beat: the same phase as 0

    for (const juce::AudioPlayHead::CurrentPositionInfo* position : { (const juce::AudioPlayHead::CurrentPositionInfo*) nullptr, &noTempo, &stopped })
    {
        Running r;
        std::vector<double> out;

        for (int done = 0; done < 4096; done += 256)
        {
            r.voice->render (256, 0, position);
            out.insert (out.end(), r.lfo.polyBuffer.data, r.lfo.polyBuffer.data + 256);
        }

        for (size_t i = 0; i < out.size(); i += 48)
            ASSERT_NEAR (out[i], reference[i], 1.0e-4) << i;
    }
}

// The blocks run at another processing rate from one block on (the oversampling
// changed): the voice takes it at the block's start and the LFO goes on from its phase
// at the same rate in hertz, with no jump where the rate changes (the ramp of the control
// step under way is not carried on at the slope it had at the old rate).
TEST (LFOVoice, ABlockAtAnotherRateGoesOnFromThePhaseAtTheSameRateInHertz)
{
    for (const double to : { 96000.0, 44100.0, 192000.0 })
    {
        Running r;
        auto& voice = dynamic_cast<LFOPolyClient&> (*r.voice);
        std::vector<double> out, seconds;
        double next = 0.0; // the time of the next value

        const auto play = [&] (double fs, int total)
        {
            voice.followBlockRate (fs);

            for (int done = 0; done < total; done += 480)
            {
                const int n = std::min (480, total - done);
                r.voice->render (n, 0, nullptr);
                out.insert (out.end(), r.lfo.polyBuffer.data, r.lfo.polyBuffer.data + n);

                for (int i = 0; i < n; ++i, next += 1.0 / fs)
                    seconds.push_back (next);
            }
        };

        play (rate, 14400);                  // 0.3 s at 48 kHz
        const size_t changed = out.size();
        play (to, (int) (0.4 * to));         // 0.4 s at the new rate

        // Without a host position: 120 bpm, one cycle a beat, 2 Hz from phase 0.
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR (out[i], sineAt (2.0 * seconds[i]), 2.0e-3)
                << "at " << seconds[i] << " s, " << (i >= changed ? "after" : "before") << " the change to " << to << " Hz";
    }
}

TEST (LFOVoice, RendersNothingBeforePrepareAndAllocatesNothing)
{
    LFO lfo;
    std::unique_ptr<ModulationSourceRenderer> voice (lfo.createRenderer());
    voice->startVoice();
    voice->render (512, 0, nullptr); // no buffer, no control step: nothing happens
    EXPECT_EQ (lfo.polyBuffer.data, nullptr);

    lfo.prepareToPlay (rate, 512);
    const auto position = transport (133.0, 1.25);
    testsupport::AllocationCounter allocations;

    for (int block = 0; block < 16; ++block)
        voice->render (512, 0, &position);

    EXPECT_EQ (allocations.count(), 0);
}

TEST (LFO, XmlKeepsShapeAndParametersAndFindsTheShapeByItsTag)
{
    LFO lfo;
    lfo.getFreqParameter().setValue (nullptr, {}, true, 0.5);
    lfo.getTempoParameter().setValue (nullptr, {}, true, 4.0);
    lfo.getPhaseParameter().setValue (nullptr, {}, true, 0.3);
    lfo.getShape().getDrawn().setStep (10, 0.125);
    lfo.setOwned (true);

    juce::XmlElement parent ("state");
    lfo.addToXml (parent, 0);
    auto* element = parent.getChildByName ("lfo");
    ASSERT_NE (element, nullptr);
    EXPECT_EQ (element->getFirstChildElement()->getTagName(), "velomap");

    // A shape that is not the first child is still found.
    auto* shape = element->getChildByName ("velomap");
    element->removeChildElement (shape, false);
    element->addChildElement (shape);

    LFO copy;
    copy.loadFromParent (parent, 0, nullptr);

    EXPECT_EQ (copy.getId(), lfo.getId());
    EXPECT_TRUE (copy.isOwned());
    EXPECT_DOUBLE_EQ (copy.getFreqParameter().getValue(), 0.5);
    EXPECT_DOUBLE_EQ (copy.getTempoParameter().getValue(), 4.0);
    EXPECT_DOUBLE_EQ (copy.getPhaseParameter().getValue(), 0.3);
    EXPECT_DOUBLE_EQ (copy.getShape().getDrawn().getStep (10), 0.125);
    EXPECT_NEAR (copy.getRateFactor(), std::pow (10.0, -0.5), 1.0e-12);

    // Without an "lfo" child nothing changes.
    juce::XmlElement other ("state");
    copy.loadFromParent (other, 0, nullptr);
    EXPECT_DOUBLE_EQ (copy.getTempoParameter().getValue(), 4.0);
}

TEST (LFO, NodeMenuDeletesTheSelectedNodesButNeverFromAFixedOne)
{
    VexoHistory history;
    LFO lfo;
    auto& curve = lfo.getShape().getCurve();
    auto* a = addNode (curve, 0.3, 0.5);
    auto* b = addNode (curve, 0.6, 0.5);
    curve.getSelection().addToSelection (a);
    curve.getSelection().addToSelection (b);

    juce::PopupMenu onFixed, onFree;
    lfo.buildNodeMenu (onFixed, *curve.getNode (0));
    lfo.buildNodeMenu (onFree, *a);
    EXPECT_FALSE (juce::PopupMenu::MenuItemIterator (onFixed).next() && onFixed.containsAnyActiveItems());
    EXPECT_TRUE (onFree.containsAnyActiveItems());

    lfo.handleNodeMenuResult (1, curve.getNode (0), &history); // a fixed node: nothing
    EXPECT_EQ (curve.getNumNodes(), 4);

    lfo.handleNodeMenuResult (1, a, &history);
    EXPECT_EQ (curve.getNumNodes(), 2);
    EXPECT_EQ (history.getUndoDescription(), "remove nodes");
    history.undo();
    EXPECT_EQ (curve.getNumNodes(), 4);
}

} // namespace lfo_test
