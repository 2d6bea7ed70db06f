/*
 * Runs the modulation sources inside a whole plug-in and reads their effect from the audio. A test
 * element multiplies a constant input of 1 by its modulated level parameter, so the output samples
 * are the level itself. The Plugin fixture installs the sources as the product's modulation,
 * builds the product and prepares the processor; tests then connect LFOs, envelopes, followers or
 * MIDI sources to the level and call run(). Further tests cover source order, saved state,
 * oversampling changes, host tempo and transport, and when rendering may be skipped.
 */
#include "../plugin/PluginTestSupport.h"
#include "CurveTestSupport.h"
#include "curves/ClassicModulationSources.h"
#include "plugin/ModulatableMultiFxProduct.h"

#include <gtest/gtest.h>

namespace classic_modulation_sources_test
{

namespace
{

/** An element whose "level" scales the signal sample by sample through the element's
    modulation step, so a source's effect shows in the audio. */
class LevelElement : public MultiFXChainElement
{
public:
    VEXO_XMLABLE (LevelElement)

    LevelElement()
    {
        // level is registered twice: as a parameter of the element, and as a target for the
        // modulation step that process() runs.
        parameters.addParameter (&level);
        modulationTargets.add (&level);
    }

    void process (SSE2Buffer& pairs, StereoFrame*) override
    {
        // Must come before level.buffer is read, because it renders the values for this block. The
        // loop stops at the shorter of the two sizes, so frames past the values keep their input.
        renderModulations (pairs.size, false);
        const auto& values = level.buffer;

        for (int i = 0; i < juce::jmin (pairs.size, values.size); ++i)
            pairs.frames[i] = frame::mul (pairs.frames[i], frame::splat (values.data[i]));
    }

    SimpleParameter level { "level", 0.0, 1.0, 0.5 };
};

class LevelFactory : public MultiFXChainElementFactory, public SimpleNamableObject
{
public:
    LevelFactory() { SimpleNamableObject::setName ("Orbalinde"); }
    XmlAbleFactoryProduct* createInstance (const juce::XmlElement*) override { return new LevelElement(); }
};

constexpr double rate = 44100.0;
constexpr int blockSize = 256;

/** The plug-in as the creation function builds it, over the level element. */
struct Plugin
{
    // The maker has to be installed before the product is built, since sources() relies on the
    // product's modulation being a ClassicModulationSources. Preparing comes last, when the
    // element and its sources are there to be prepared.
    Plugin()
    {
        ClassicModulationSources::installAsProductModulation();
        hostParametersBefore = processor.getHostParameters().size();
        product = new ModulatableMultiFxProduct (processor, new LevelFactory());
        processor.prepareToPlay (rate, blockSize);
    }

    // The maker is static and would otherwise reach products built by later tests.
    ~Plugin() { ProductModulation::setMaker (nullptr); }

    ClassicModulationSources& sources() { return *dynamic_cast<ClassicModulationSources*> (product->getModulation()); }
    LevelElement& element() { return *dynamic_cast<LevelElement*> (product->getMainElement()); }

    LFO* addLFO()
    {
        auto* lfo = new LFO();
        lfo->moveTo (&sources().getLFOs());
        return lfo;
    }

    /** Runs a constant 1 through the processor: the output is the level, sample by sample. */
    std::vector<float> run (int total, juce::MidiBuffer midi = {})
    {
        std::vector<float> out;

        for (int done = 0; done < total; done += blockSize)
        {
            juce::AudioBuffer<float> buffer (2, blockSize);

            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 1.0f, blockSize);

            processor.processBlock (buffer, midi);
            midi.clear();
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
        }

        return out;
    }

    // Declared before the processor, so the folders are set up before it is built and outlast it.
    ScopedDataFolders folders;
    MultiFxFrame processor;
    int hostParametersBefore = 0;
    ModulatableMultiFxProduct* product = nullptr; // owned by the frame
};

// Gives minimum and maximum over [from, to). The span must not be empty, or minmax_element returns
// the end of it, which must not be dereferenced.
std::pair<float, float> range (const std::vector<float>& v, size_t from, size_t to)
{
    auto [lo, hi] = std::minmax_element (v.begin() + (long) from, v.begin() + (long) to);
    return { *lo, *hi };
}

} // namespace

TEST (ClassicModulationSources, BuildOrderSourcesAndTargets)
{
    Plugin p;
    auto& s = p.sources();
    auto& host = p.processor.getHostParameters();
    // The host slots are the last 64 host parameters, so their base index equals the number of
    // parameters in front of them.
    const int before = host.size() - 64;
    EXPECT_GT (before, 0);
    EXPECT_EQ (s.getHostSlots().getBaseIndex(), before);
    EXPECT_EQ (host.getParameterName (before), "parameter-" + juce::String (before));
    EXPECT_EQ (s.getNumSources(), 0);

    // The element's parameters reach the connection list and the host slots first.
    auto& level = p.element().level;
    EXPECT_EQ (level.getModulationList(), &s.getModulationList());
    ASSERT_FALSE (level.getSourceLists().isEmpty());
    EXPECT_EQ (level.getSourceLists().getFirst(), &s.getHostSlots());

    // LFOs first, then envelopes, then nothing.
    LFO* lfos[] = { p.addLFO(), p.addLFO() };
    FlexibleEnvelope* envelopes[3];

    for (auto*& e : envelopes)
        (e = new FlexibleEnvelope())->moveTo (&s.getEnvelopes());

    // The index runs through the LFO list and goes on into the envelopes: with two LFOs the first
    // envelope is source 2, and index 5 is past the end.
    const ModulationSource* expected[] = { lfos[0], lfos[1], envelopes[0], envelopes[1], envelopes[2], nullptr };

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (s.getSource (i), expected[i]) << i;
}

TEST (ClassicModulationSources, StateCarriesTheSourcesAfterTheElementAndRestoresConnections)
{
    // The saved bytes outlive the first plug-in, which is gone before the second one is built, so
    // what is found there has to come from the state.
    juce::MemoryBlock saved;
    {
        Plugin p;
        auto* lfo = p.addLFO();
        lfo->getTempoParameter().setValue (nullptr, {}, false, 4.0);
        ASSERT_NE (p.element().level.connectSource (lfo, 0, nullptr), nullptr);
        ASSERT_NE (p.element().level.connectSource (p.sources().getHostSlots().getSlot (3), 0, nullptr), nullptr);
        // Called for its effect: asking for controller 7 creates its source, which then belongs to
        // the saved state.
        p.sources().getMidiHub().getMidiSources().getControllerSource (7);
        p.processor.getStateInformation (saved);

        std::unique_ptr<juce::XmlElement> doc (p.processor.createXml());
        ASSERT_NE (doc, nullptr);
        EXPECT_EQ (doc->getChildByName ("classicmodulationsources"), nullptr) << "written once, in the state preset";

        // In the state preset the product's "openGL" parameter and "uistate" follow them.
        auto* preset = doc->getChildByName ("presetlistbase")->getFirstChildElement();
        auto* modulation = preset->getChildByName ("classicmodulationsources");
        ASSERT_NE (modulation, nullptr);
        EXPECT_EQ (preset->getChildElement (preset->getNumChildElements() - 3), modulation) << "after the element's children";
        EXPECT_EQ (modulation->getStringAttribute ("type"), "classicmodulationsources");

        juce::StringArray order;

        for (auto* child : modulation->getChildIterator())
            order.add (child->getTagName());

        EXPECT_EQ (order.joinIntoString (","), "envelopefollowermodulationsourcelist,envelopelist,lfolist,classicmidimodulationsources");

        // Writing again without a change gives the same element.
        std::unique_ptr<juce::XmlElement> again (p.processor.createXml());
        // Passing false makes the order of attributes count too. The pointer modulation leads into
        // doc, which has to stay alive until here.
        EXPECT_TRUE (again->getChildByName ("presetlistbase")->getFirstChildElement()->getChildByName ("classicmodulationsources")
                         ->isEquivalentTo (modulation, false));
    }

    Plugin restored;
    restored.processor.setStateInformation (saved.getData(), (int) saved.getSize());
    auto& s = restored.sources();
    ASSERT_EQ (s.getLFOs().getNumSources(), 1);
    EXPECT_DOUBLE_EQ (s.getLFOs().getTypedSource (0)->getTempoParameter().getValue(), 4.0);
    EXPECT_NE (s.getMidiHub().getMidiSources().findControllerSource (7), nullptr);

    // The connections have to lead to the sources of the new plug-in, not merely exist. Their
    // order is left open, so the test asks whether the expected sources are among them.
    const auto connections = restored.element().level.getConnections();
    ASSERT_EQ (connections.size(), 2);
    juce::Array<ModulationSource*> sourcesOfConnections;

    for (auto* c : connections)
        sourcesOfConnections.add (c->getSource());

    EXPECT_TRUE (sourcesOfConnections.contains (s.getLFOs().getSource (0)));
    EXPECT_TRUE (sourcesOfConnections.contains (s.getHostSlots().getSlot (3)));
    // A connected slot shows its target's name to the host in place of parameter-N.
    EXPECT_EQ (restored.processor.getParameters()[s.getHostSlots().getBaseIndex() + 3]->getName (512), "level");
}

TEST (ClassicModulationSources, OversamplingChangePreparesTheSourcesAtTheNewRate)
{
    Plugin p;
    auto* lfo = p.addLFO();
    EXPECT_DOUBLE_EQ (lfo->getSampleRate(), rate);

    // The ratio counts doublings, so 1 means x2: 88200 Hz, and a block of 256 samples needs 512
    // values. No block runs in between; the change itself has to prepare the sources again.
    p.element().getRealtimeOverSampler().getRatioParameter().setValue (nullptr, {}, true, 1.0);
    const double processing = p.element().getProcessingSampleRate();
    ASSERT_GT (processing, rate);
    EXPECT_DOUBLE_EQ (lfo->getSampleRate(), processing);
    EXPECT_GE (lfo->polyBuffer.allocated, (int) (blockSize * processing / rate));
}

// The oversampling changes between two blocks while a source moves the level: the level
// goes on as the source would have gone on without the change (an LFO at its phase and
// rate, an envelope up its ramp from where it was, a follower at the level it holds),
// with no jump where the change is heard.
TEST (ModulationDriver, EverySourceGoesOnFromWhereItIsThroughAnOversamplingChange)
{
    enum class Kind { lfo, envelope, follower };
    struct Case { Kind kind; int from, to; const char* name; }; // oversampling in doublings

    const Case cases[] = {
        { Kind::lfo, 0, 1, "an LFO, x1 to x2" },           { Kind::lfo, 1, 0, "an LFO, x2 to x1" },
        { Kind::lfo, 0, 2, "an LFO, x1 to x4" },           { Kind::envelope, 0, 1, "an envelope, x1 to x2" },
        { Kind::envelope, 2, 1, "an envelope, x4 to x2" }, { Kind::follower, 0, 1, "a follower, x1 to x2" },
        { Kind::follower, 1, 0, "a follower, x2 to x1" },
    };

    // A multiple of blockSize, 33024 samples, so that run() adds no extra ones and index changeAt
    // in the joined output is the first sample after the change.
    constexpr int changeAt = 129 * blockSize;  // three quarters of a second
    constexpr int period = (int) rate / 2;     // the LFO's: 2 Hz

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Plugin p;
        auto& ratio = p.element().getRealtimeOverSampler().getRatioParameter();
        ratio.setValue (nullptr, {}, true, c.from);
        auto& level = p.element().level;
        juce::MidiBuffer start;

        if (c.kind == Kind::lfo)
        {
            auto* connection = level.connectSource (p.addLFO(), 0, nullptr);
            ASSERT_NE (connection, nullptr);
            connection->getDepth().setValue (nullptr, {}, false, -0.5);
        }
        else if (c.kind == Kind::envelope)
        {
            // Up from 0 to 1 over a second from the note-on, then held.
            auto* envelope = new FlexibleEnvelope();
            // Sampled levels are 1 minus the node value, so 1.0 at the first node is level 0 and
            // 0.0 at the second is level 1.
            envelope->getNode (0)->setValue (1.0);
            curvetest::addNode (*envelope, 1.0, 0.0);
            envelope->moveTo (&p.sources().getEnvelopes());
            ASSERT_NE (level.connectSource (envelope, 0, nullptr), nullptr);
            level.setValue (nullptr, {}, false, 0.0);
            start.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        }
        else
        {
            // A constant 1 in: the level holds the depth.
            auto* follower = new EnvelopeFollowerModulationSource();
            follower->moveTo (&p.sources().getFollowers());
            auto* connection = level.connectSource (follower, 0, nullptr);
            ASSERT_NE (connection, nullptr);
            connection->getDepth().setValue (nullptr, {}, false, 0.5);
            level.setValue (nullptr, {}, false, 0.0);
        }

        auto out = p.run (changeAt, start);
        ratio.setValue (nullptr, {}, true, c.to);
        const auto after = p.run ((int) rate / 2);
        out.insert (out.end(), after.begin(), after.end());
        // Without this check, a change that did not take effect would pass as a smooth one. The
        // factor is 1 shifted by the doublings, so 2 gives x4.
        ASSERT_EQ (p.element().getProcessingFactor(), 1 << c.to) << "the blocks never ran the new oversampling";

        double worst = 0.0;
        int worstAt = 0;

        // Starts four blocks before the change. The earliest sample an LFO case looks back to is
        // 33024 - 1024 - 22050 = 9950, which is inside the output.
        for (int k = changeAt - 4 * blockSize; k < (int) out.size(); ++k)
        {
            // At the change the envelope stands at 33024 / 44100 = 0.749. The output goes on to
            // 1.25 seconds, so the end of the ramp and the held 1 are compared as well.
            const double expected = c.kind == Kind::lfo ? out[(size_t) (k - period)] // as a cycle before
                                  : c.kind == Kind::envelope ? std::min (1.0, k / rate)
                                  : 0.5;

            if (const double off = std::abs (out[(size_t) k] - expected); off > worst)
            {
                worst = off;
                worstAt = k - changeAt;
            }
        }

        // On a ramp of one second 0.01 is 441 samples, less than two blocks, so an envelope that
        // restarts or skips two blocks fails.
        EXPECT_LT (worst, 0.01) << "the level strayed by " << worst << " from where the source would have taken it, "
                                << worstAt << " frames from the change";
    }
}

TEST (ModulationDriver, AnLFOMovesTheParameterItIsConnectedTo)
{
    Plugin p;
    const auto still = p.run (rate / 2);
    auto [lo0, hi0] = range (still, 0, still.size());
    EXPECT_NEAR (lo0, 0.5f, 1e-6);
    EXPECT_NEAR (hi0, 0.5f, 1e-6);

    // At 120 bpm without a host tempo, one cycle per beat: 2 Hz.
    auto* lfo = p.addLFO();
    auto* c = p.element().level.connectSource (lfo, 0, nullptr);
    ASSERT_NE (c, nullptr);
    c->getDepth().setValue (nullptr, {}, false, -0.5);

    const auto out = p.run ((int) rate * 2);
    const size_t period = (size_t) (rate / 2);
    auto [lo, hi] = range (out, 0, out.size());
    EXPECT_GT (hi - lo, 0.4f) << "the level swings by the depth";

    // Periodic at the LFO's rate, and not at half of it.
    double samePhase = 0.0, halfPhase = 0.0;

    // Samples one period apart would also agree for a still level or one moving at 4 Hz. The
    // comparison at half a period, 11025 samples, rules out both.
    for (size_t i = 0; i < period; ++i)
    {
        samePhase = std::max (samePhase, (double) std::abs (out[i + period] - out[i]));
        halfPhase = std::max (halfPhase, (double) std::abs (out[i + period / 2] - out[i]));
    }

    EXPECT_LT (samePhase, 0.02);
    EXPECT_GT (halfPhase, 0.2);

    // A muted LFO leaves the level alone.
    lfo->setMuted (true);
    const auto muted = p.run (blockSize * 8);
    // The first block is left out, since the level may still be on its way back to 0.5 there.
    auto [lo2, hi2] = range (muted, blockSize, muted.size());
    EXPECT_NEAR (lo2, 0.5f, 1e-6);
    EXPECT_NEAR (hi2, 0.5f, 1e-6);
}

TEST (ModulationDriver, AFollowerFollowsTheElementsInput)
{
    Plugin p;
    auto* follower = new EnvelopeFollowerModulationSource();
    follower->moveTo (&p.sources().getFollowers());
    auto* c = p.element().level.connectSource (follower, 0, nullptr);
    ASSERT_NE (c, nullptr);
    c->getDepth().setValue (nullptr, {}, false, 0.5);
    p.element().level.setValue (nullptr, {}, false, 0.0);

    // A constant 1 in: the level settles at the depth times the followed level.
    const auto out = p.run (blockSize * 16);
    // The follower starts from rest, so the output begins near 0. The last sample is 16 blocks, or
    // 93 ms, in, which has to be enough for it to settle.
    EXPECT_NEAR (out.front(), 0.0f, 0.2f);
    EXPECT_NEAR (out.back(), 0.5f, 0.01f);
}

TEST (ModulationDriver, EnvelopesStartOnNoteOn)
{
    Plugin p;
    auto* envelope = new FlexibleEnvelope();
    envelope->getNode (0)->setValue (1.0); // level 0 at the start
    curvetest::addNode (*envelope, 1.0, 0.0); // level 1 after a second
    envelope->moveTo (&p.sources().getEnvelopes());
    ASSERT_NE (p.element().level.connectSource (envelope, 0, nullptr), nullptr);
    p.element().level.setValue (nullptr, {}, false, 0.0);

    // Neither preparing nor editing the curve starts it: only a note-on does.
    auto [lo, hi] = range (p.run ((int) rate / 4), 0, (size_t) rate / 4);
    EXPECT_NEAR (hi, 0.0f, 1e-6);
    // This node lies on the straight line between the other two, so the edit leaves the ramp as it
    // was and the quarter-second level expected below still holds.
    curvetest::addNode (*envelope, 0.5, 0.5);
    p.processor.prepareToPlay (rate, blockSize);
    std::tie (lo, hi) = range (p.run ((int) rate / 4), 0, (size_t) rate / 4);
    EXPECT_NEAR (hi, 0.0f, 1e-6);

    juce::MidiBuffer notes;
    notes.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    // The run is rounded up to 44 blocks, so its last sample lies at 0.255 seconds, within the
    // tolerance for 0.25.
    const auto rising = p.run ((int) rate / 4, notes);
    EXPECT_LT (rising.front(), 0.01f);
    EXPECT_NEAR (rising.back(), 0.25f, 0.02f) << "a quarter of the way up the ramp after a quarter second";
    EXPECT_EQ (p.sources().getMidiHub().getMidiSources().getFixedSource ("velocity")->getCurrentIndex(), 100);

    // An edit while the note sounds goes on from where the envelope is.
    envelope->getSegment (1)->setValue (0.0); // the middle node now at level 1
    // Passes the edit on directly, since the test runs no message loop between the blocks.
    envelope->notifyLoopChanged();
    const auto goingOn = p.run ((int) rate / 4);
    EXPECT_GT (goingOn.front(), 0.2f);
    EXPECT_GT (goingOn.back(), goingOn.front());
}

namespace
{
/** A host transport standing still or playing at a tempo. */
struct Transport : juce::AudioPlayHead
{
    // Reports tempo and playing state and leaves the rest of the position unset, so a start can be
    // told only from isPlaying turning true.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setIsPlaying (playing);
        return info;
    }

    double bpm = 60.0;
    bool playing = false;
};
} // namespace

TEST (ModulationDriver, LFOsFollowTheHostTempoAndEnvelopesStartWithTheTransport)
{
    Plugin p;
    Transport transport;
    p.processor.setPlayHead (&transport);

    // 60 bpm: one cycle a second.
    auto* c = p.element().level.connectSource (p.addLFO(), 0, nullptr);
    ASSERT_NE (c, nullptr);
    c->getDepth().setValue (nullptr, {}, false, -0.5);
    const auto out = p.run ((int) rate * 3);
    double samePhase = 0.0, halfPhase = 0.0;

    // At 60 bpm the period is 44100 samples. An LFO left at 120 bpm would repeat after 22050 and
    // fail the half-period check.
    for (size_t i = 0; i < (size_t) rate; ++i)
    {
        samePhase = std::max (samePhase, (double) std::abs (out[i + (size_t) rate] - out[i]));
        halfPhase = std::max (halfPhase, (double) std::abs (out[i + (size_t) rate / 2] - out[i]));
    }

    EXPECT_LT (samePhase, 0.02);
    EXPECT_GT (halfPhase, 0.2);
    // Takes the LFO out, so that the envelope alone moves the level from here on.
    c->getSource()->setMuted (true);

    // Without notes, the transport's start starts the envelope from its first node.
    auto* envelope = new FlexibleEnvelope();
    envelope->getNode (0)->setValue (1.0);
    curvetest::addNode (*envelope, 1.0, 0.0);
    envelope->moveTo (&p.sources().getEnvelopes());
    ASSERT_NE (p.element().level.connectSource (envelope, 0, nullptr), nullptr);
    p.element().level.setValue (nullptr, {}, false, 0.0);
    EXPECT_NEAR (p.run ((int) rate / 4).back(), 0.0f, 1e-6) << "not started while the transport stands";

    transport.playing = true;
    const auto started = p.run ((int) rate / 2);
    EXPECT_LT (started.front(), 0.01f);
    EXPECT_NEAR (started.back(), 0.5f, 0.02f);
    // The transport is declared after the plug-in and so is destroyed first; the processor has to
    // let go of it here.
    p.processor.setPlayHead (nullptr);
}

TEST (ModulationDriver, IdlesOnlyWithoutEventsAndActiveSourcesAndAfterwardsTakesNoRunningTransportForAStart)
{
    Plugin p;
    auto& driver = p.sources();
    juce::MidiBuffer none, note;
    note.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);

    EXPECT_TRUE (driver.isIdleFor (none));
    EXPECT_FALSE (driver.isIdleFor (note)) << "a note may start an envelope or teach a controller";

    // The LFO is not connected to anything and still keeps the driver from idling.
    auto* lfo = p.addLFO();
    EXPECT_FALSE (driver.isIdleFor (none)) << "an active LFO renders";
    lfo->setMuted (true);
    EXPECT_TRUE (driver.isIdleFor (none));

    auto* fromVelocity = p.element().level.connectSource (driver.getMidiHub().getMidiSources().getFixedSource ("velocity"), 0, nullptr);
    ASSERT_NE (fromVelocity, nullptr);
    EXPECT_FALSE (driver.isIdleFor (none)) << "a MIDI connection holds its value through its lag";
    fromVelocity->setMuted (true);
    EXPECT_TRUE (driver.isIdleFor (none));

    // The transport starts while blocks go by unrendered; an envelope made afterwards
    // waits for the next start, as it would have with every block rendered.
    Transport transport;
    p.processor.setPlayHead (&transport);
    transport.playing = true;

    // These calls take the place of skipped blocks. No block is rendered after the transport
    // starts, and the driver must still not take the first one rendered later for the moment of
    // the start.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE (driver.isIdleFor (none));

    auto* envelope = new FlexibleEnvelope();
    envelope->getNode (0)->setValue (1.0);
    curvetest::addNode (*envelope, 1.0, 0.0);
    envelope->moveTo (&driver.getEnvelopes());
    ASSERT_NE (p.element().level.connectSource (envelope, 0, nullptr), nullptr);
    p.element().level.setValue (nullptr, {}, false, 0.0);
    EXPECT_FALSE (driver.isIdleFor (none));
    EXPECT_NEAR (p.run ((int) rate / 4).back(), 0.0f, 1e-6) << "a running transport is no start";

    // The stop has to be seen by a rendered block. Set to false and straight back to true, the
    // transport would show the driver no change.
    transport.playing = false;
    p.run (blockSize);
    transport.playing = true;
    EXPECT_NEAR (p.run ((int) rate / 2).back(), 0.5f, 0.02f) << "the next start starts it";
    p.processor.setPlayHead (nullptr);
}

TEST (ModulationDriver, MidiSourcesChangeAtTheirEventsPositionThroughTheConnectionsMap)
{
    Plugin p;
    auto& midi = p.sources().getMidiHub().getMidiSources();
    // The map belongs to the MIDI kind of connection, hence the cast of what connectSource()
    // returns.
    auto* c = dynamic_cast<MidiModulationConnection*> (p.element().level.connectSource (midi.getFixedSource ("velocity"), 0, nullptr));
    ASSERT_NE (c, nullptr);
    c->getDepth().setValue (nullptr, {}, false, 0.5);
    p.element().level.setValue (nullptr, {}, false, 0.0);

    juce::MidiBuffer notes;
    // The event sits inside the block, so a source applied once per block would show: sample 99
    // would then already carry the note.
    notes.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 100);
    // Velocity 127 comes out of the map as 127 / 128, so the level is 0.5 * 0.992 = 0.496, inside
    // the 5e-3 allowed.
    const auto out = p.run (blockSize, notes);
    EXPECT_NEAR (out[99], 0.0f, 1e-6) << "before the note";
    // (The velocity map's top step is 127/128 of its range.)
    EXPECT_NEAR (out[100], 0.5f, 5e-3) << "from the note's sample on";
    EXPECT_NEAR (out.back(), out[100], 1e-6);

    // The connection's own map shapes the value: a flat map at a quarter.
    auto& map = c->getMap();
    // The temporary vector lives until the whole call has returned, so the pointer is valid while
    // the steps are read. No new note follows: the velocity held from before goes through the
    // changed map, and 0.25 * 0.5 gives 0.125.
    map.getDrawn().setSteps (std::vector<double> ((size_t) map.getNumSteps(), 0.25).data(), map.getNumSteps());
    map.setMode (1);
    EXPECT_NEAR (p.run (blockSize).back(), 0.125f, 1e-3);
}

} // namespace classic_modulation_sources_test
