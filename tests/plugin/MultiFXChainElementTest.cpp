/*
 * Checks an effect element from its saved XML, through block processing, to the per-sample
 * modulation of its parameters. Small effects defined here negate the right lane or delay both
 * lanes, so the output shows which lane or delay a sample went through. A block passes through
 * preProcess, which fills the oversampled pairs, then process, which changes a pair in place, then
 * postProcess, which writes back to the host buffer. The processing tests call prepareToPlay
 * before the first block. The modulation tests skip audio altogether: they fill source buffers by
 * hand, render, and compare parameter values with results worked out beforehand.
 */
#include "params/ModulationList.h"
#include "plugin/MultiFXChainElement.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace multi_fx_chain_element_test
{

namespace
{

constexpr double pi = 3.141592653589793;

/** An effect that negates the right lane (lane 0), to tell the lanes apart. */
class NegateRight : public MultiFXChainElement
{
public:
    VEXO_XMLABLE (NegateRight)

    void process (SSE2Buffer& pairs, StereoFrame*) override
    {
        // The pair is rewritten in place, and the left lane is carried over bit for bit, so tests
        // can compare it with exact equality.
        for (int i = 0; i < pairs.size; ++i)
            pairs.frames[i] = frame::make (frame::left (pairs.frames[i]), -frame::right (pairs.frames[i]));
    }
};

/** An effect that delays both lanes by a few frames and may say so. */
class Delaying : public MultiFXChainElement
{
public:
    VEXO_XMLABLE (Delaying)

    Delaying (int frames, bool reports) : delay (frames), reportsLatency (reports) { delay.clear(); }

    // Uses the buffer as a ring: each swap stores the incoming frame and hands out the one stored
    // delay.size frames earlier. The first delay.size frames out are therefore the zeros from
    // clear(). The length must be above zero, because it is the divisor of the wrap.
    void process (SSE2Buffer& pairs, StereoFrame*) override
    {
        for (int i = 0; i < pairs.size; ++i)
        {
            std::swap (delay.frames[position], pairs.frames[i]);
            position = (position + 1) % delay.size;
        }
    }

    // Counted in oversampled frames, not host samples: 8 frames at x4 add 2 samples to the
    // element's latency. Returning 0 leaves the delay in the signal but hides it from the element.
    int getLatency() override { return reportsLatency ? delay.size : 0; }

    SSE2Buffer delay;
    // Kept between blocks, so the delay runs on across block borders whatever the block size.
    int position = 0;
    bool reportsLatency;
};

// Gives its products a type name, which the tests find again in the XML, the display name and the
// preset list's kind.
class TestFactory : public MultiFXChainElementFactory, public SimpleNamableObject
{
public:
    explicit TestFactory (const juce::String& name) { SimpleNamableObject::setName (name); }
    // Ignores the XML and hands back a raw pointer to a new element; the test puts what create()
    // returns into a unique_ptr.
    XmlAbleFactoryProduct* createInstance (const juce::XmlElement*) override { return new MultiFXChainElement(); }
};

// The ratio is an exponent: 1 doubling means x2 and 2 mean x4. Type 0 is polyphase and type 1
// linear phase. Only the real-time oversampler is set here; the offline one has parameters of its
// own.
void setOversampling (MultiFXChainElement& e, int doublings, int type)
{
    e.getRealtimeOverSampler().getRatioParameter().setValue (nullptr, {}, true, doublings);
    e.getRealtimeOverSampler().getTypeParameter().setValue (nullptr, {}, true, type);
}

// The same seed gives the same samples on every run. Channels are filled one after the other from
// one generator, so they differ from each other, which lets a test notice swapped or copied
// channels.
juce::AudioBuffer<float> noise (int channels, int samples, unsigned seed)
{
    juce::AudioBuffer<float> b (channels, samples);
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample (c, i, d (rng));

    return b;
}

// Takes one block through the whole sequence, leaving the result in the buffer passed in. Only
// pair 0 goes through the effect; further pairs get just the pre and post steps.
void run (MultiFXChainElement& e, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    e.preProcess (buffer, midi);

    if (! e.getOversampledPairs().isEmpty())
        e.process (*e.getOversampledPairs()[0], e.getStateFrames().frames);

    e.postProcess (buffer);
}

} // namespace

//==============================================================================
TEST (MultiFXChainElement, XmlAttributesAndChildrenInOrder)
{
    TestFactory factory ("TestFx");
    // Without XML there is no saved name to restore, so the name and display name checked below
    // come from the factory.
    std::unique_ptr<XmlAbleFactoryProduct> made (factory.create (nullptr));
    auto* element = dynamic_cast<MultiFXChainElement*> (made.get());
    ASSERT_NE (element, nullptr);
    EXPECT_EQ (element->getName(), "TestFx");
    EXPECT_EQ (element->getDisplayName(), "TestFx");
    EXPECT_EQ (element->getIconName(), "fx");

    // Flag 0 writes and reads a whole state, while flag 1, used in the preset test, loads the same
    // XML as a preset.
    juce::XmlElement parent ("state");
    element->addToXml (parent, 0);
    auto* e = parent.getFirstChildElement();

    // Names are gathered in document order and joined, so one comparison catches a missing, extra
    // or reordered entry. Children with a name attribute appear as tag:name.
    juce::StringArray attributes, children;
    for (int i = 0; i < e->getNumAttributes(); ++i)
        attributes.add (e->getAttributeName (i));
    for (auto* child : e->getChildIterator())
        children.add (child->getTagName() + (child->hasAttribute ("name") ? ":" + child->getStringAttribute ("name") : juce::String()));

    EXPECT_EQ (attributes.joinIntoString (","), "type,id,typename,muted,soloed,name");
    EXPECT_EQ (e->getStringAttribute ("typename"), "TestFx");
    EXPECT_EQ (children.joinIntoString (","),
               "parameter:mono,parameter:dry,parameter:wet,multioversampler,offlinemultioversampler,parameters:parameters,"
               "presets"); // a whole state keeps the preset bar's name and snapshots

    // Without a factory: no "typename", the star icon, no preset list.
    MultiFXChainElement plain;
    juce::XmlElement plainParent ("state");
    plain.addToXml (plainParent, 0);
    EXPECT_FALSE (plainParent.getFirstChildElement()->hasAttribute ("typename"));
    EXPECT_EQ (plain.getIconName(), "star");
    EXPECT_EQ (plain.getPresetList(), nullptr);
    ASSERT_NE (element->getPresetList(), nullptr);
    EXPECT_EQ (element->getPresetList()->getKind(), "TestFx");

    EXPECT_TRUE (factory.canCreate (*e));
    juce::XmlElement other ("multifxchainelement");
    // The type name matches regardless of case, but only as a whole: "TESTFX" is accepted and the
    // mere prefix "Test" is refused.
    other.setAttribute ("typename", "TESTFX");
    EXPECT_TRUE (factory.canCreate (other));
    other.setAttribute ("typename", "Test");
    EXPECT_FALSE (factory.canCreate (other));
    EXPECT_TRUE (factory.isAvailable (0));
    EXPECT_FALSE (factory.isAvailable (1));
}

TEST (MultiFXChainElement, PresetsKeepTheOversamplingAndLegacyListsLoad)
{
    struct WithGain : public MultiFXChainElement
    {
        // Members are built before this body runs, so gain already exists when its address goes
        // into the list.
        WithGain() { parameters.addParameter (&gain); }
        SimpleParameter gain { "gain", 0.0, 1.0, 0.5 };
    };

    WithGain source;
    setOversampling (source, 1, 1); // x2 linear
    source.gain.setValue (nullptr, {}, true, 0.9);
    source.getDry().setValue (nullptr, {}, true, 0.3);

    juce::XmlElement saved ("state");
    source.addToXml (saved, 0);

    WithGain preset;
    // Differs from the saved x2, so the check can tell a kept setting (2 doublings) from a loaded
    // one (1 doubling).
    setOversampling (preset, 2, 0); // x4 polyphase
    preset.loadFromParent (saved, 1, nullptr);
    EXPECT_EQ (preset.getRealtimeOverSampler().getRatioParameter().getValue(), 2.0); // kept
    EXPECT_DOUBLE_EQ (preset.gain.getValue(), 0.9);
    EXPECT_DOUBLE_EQ (preset.getDry().getValue(), 0.3);

    WithGain state;
    state.loadFromParent (saved, 0, nullptr);
    EXPECT_EQ (state.getRealtimeOverSampler().getRatioParameter().getValue(), 1.0); // applied

    // An older state names its list "pluginParameters".
    auto* element = saved.getFirstChildElement();
    // Edits the XML that the two loads above have already read, so only the legacy element sees
    // the old list name.
    element->getChildByName ("parameters")->setAttribute ("name", "pluginParameters");
    WithGain legacy;
    legacy.loadFromParent (saved, 0, nullptr);
    EXPECT_DOUBLE_EQ (legacy.gain.getValue(), 0.9);

    // Main parameters: at most the first five.
    EXPECT_EQ (legacy.getMainParameters().size(), 1);
}

//==============================================================================
TEST (MultiFXChainElementProcessing, UnityPassesBitExactWithTheLeftChannelInLane1)
{
    MultiFXChainElement element;
    element.prepareToPlay (44100.0, 256);

    auto buffer = noise (2, 256, 1);
    const auto input = buffer;
    juce::MidiBuffer midi;
    element.preProcess (buffer, midi);

    auto& pair = *element.getOversampledPairs()[0];
    // Copying the raw bytes shows the lane order in memory, which the frame helpers would hide.
    // Index 10 matches the host sample because no oversampling was set and pair and buffer run at
    // the same rate.
    double bytes[2];
    std::memcpy (bytes, &pair.frames[10], sizeof (bytes));
    EXPECT_EQ (bytes[1], (double) input.getSample (0, 10)); // lane 1: left
    EXPECT_EQ (bytes[0], (double) input.getSample (1, 10)); // lane 0: right

    element.process (pair, element.getStateFrames().frames);
    element.postProcess (buffer);

    // Exact equality, not a tolerance: float to double and back loses nothing, so at unity any
    // rounding would mean that extra arithmetic crept in.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (buffer.getSample (c, i), input.getSample (c, i)) << c << "," << i;
}

TEST (MultiFXChainElementProcessing, MonoAndSingleOutputLayouts)
{
    NegateRight mono;
    // With mono on, input channel 1 must leave no trace. Both outputs are compared with channel 0,
    // and the negated right side shows that the effect still ran on both lanes.
    mono.getMono().setValue (nullptr, {}, true, 1.0);
    mono.prepareToPlay (44100.0, 64);
    auto buffer = noise (2, 64, 2);
    const auto input = buffer;
    run (mono, buffer);

    // Both lanes hold the first channel; the left output keeps it, the right is negated.
    for (int i = 0; i < 64; ++i)
    {
        EXPECT_EQ (buffer.getSample (0, i), input.getSample (0, i));
        EXPECT_EQ (buffer.getSample (1, i), -input.getSample (0, i));
    }

    NegateRight single;
    // The channel counts are set before prepareToPlay, which makes the pairs for them; the grown
    // case in the next test reverses this order.
    single.setChannelCounts (1, 1);
    single.prepareToPlay (44100.0, 64);
    auto one = noise (1, 64, 3);
    const auto oneInput = one;
    run (single, one);

    for (int i = 0; i < 64; ++i)
        EXPECT_EQ (one.getSample (0, i), -oneInput.getSample (0, i)); // lane 0 is what remains
}

TEST (MultiFXChainElementProcessing, FourInTwoOutProcessesTheFirstPairOnly)
{
    NegateRight element;
    element.setChannelCounts (4, 2);
    element.prepareToPlay (44100.0, 32);

    auto buffer = noise (4, 32, 4);
    const auto input = buffer;
    run (element, buffer);

    for (int i = 0; i < 32; ++i)
    {
        EXPECT_EQ (buffer.getSample (0, i), input.getSample (0, i));
        EXPECT_EQ (buffer.getSample (1, i), -input.getSample (1, i));
        EXPECT_EQ (buffer.getSample (2, i), input.getSample (2, i)); // not an output: untouched
        EXPECT_EQ (buffer.getSample (3, i), input.getSample (3, i));
    }

    // More pairs asked for than were prepared: only the prepared ones are touched.
    NegateRight grown;
    grown.prepareToPlay (44100.0, 32);
    grown.setChannelCounts (4, 2);
    grown.getMono().setValue (nullptr, {}, true, 1.0);
    auto more = noise (4, 32, 5);
    const auto moreInput = more;
    run (grown, more);

    for (int i = 0; i < 32; ++i)
    {
        EXPECT_EQ (more.getSample (0, i), moreInput.getSample (0, i));
        EXPECT_EQ (more.getSample (1, i), -moreInput.getSample (0, i)); // mono: the first channel in both lanes
        EXPECT_EQ (more.getSample (2, i), moreInput.getSample (2, i));
        EXPECT_EQ (more.getSample (3, i), moreInput.getSample (3, i));
    }
}

TEST (MultiFXChainElementProcessing, DryIsAlignedWithTheDelayedWetSignal)
{
    // 24 blocks of 512 make 12288 samples, enough to leave out the start and still measure 8192.
    constexpr int blockSize = 512, blocks = 24, total = blockSize * blocks;
    juce::AudioBuffer<float> input (2, total);

    // Band-limited to 18 kHz: a few sines.
    for (int i = 0; i < total; ++i)
    {
        // Five sines of 0.15 each can add up to 0.75 at most, so the input stays within full
        // scale. Adding f as a phase keeps them from all starting at zero together.
        double v = 0.0;
        for (double f : { 220.0, 1234.5, 5000.0, 11025.3, 17000.0 })
            v += 0.15 * std::sin (2.0 * pi * f * i / 44100.0 + f);
        input.setSample (0, i, (float) v);
        input.setSample (1, i, (float) (0.7 * v));
    }

    // Builds a new element for each call, so no filter or delay contents carry over between
    // renders. The latency is read after prepareToPlay and handed back through the reference.
    auto render = [&] (bool reportsLatency, double dry, double wet, int& latency)
    {
        Delaying element (8, reportsLatency);
        setOversampling (element, 2, 1); // x4 linear phase
        element.getDry().setValue (nullptr, {}, true, dry);
        element.getWet().setValue (nullptr, {}, true, wet);
        element.prepareToPlay (44100.0, blockSize);
        latency = element.getOverSamplerLatency();

        auto output = input;
        for (int b = 0; b < blocks; ++b)
        {
            // The view shares memory with output, so each run overwrites its own stretch of the
            // copy and input stays intact for the comparison.
            juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, b * blockSize, blockSize);
            run (element, view);
        }
        return output;
    };

    // Error energy against signal energy, in decibels: equal energies give 0 dB, and an error of
    // one billionth of the signal gives -90 dB. Skipping the first 4096 samples leaves out the
    // filters' start-up and keeps i - latency from going below zero.
    auto residualDb = [&] (const juce::AudioBuffer<float>& output, int latency)
    {
        double error = 0.0, signal = 0.0;
        for (int i = 4096; i < total; ++i)
        {
            const double e = output.getSample (0, i) - input.getSample (0, i - latency);
            error += e * e;
            signal += (double) input.getSample (0, i) * input.getSample (0, i);
        }
        return 10.0 * std::log10 (error / signal);
    };

    int latency = 0, wetLatency = 0;
    const auto mixed = render (true, 0.5, 0.5, latency);
    // 48 samples from the x4 linear-phase oversampler plus the effect's 8 oversampled frames,
    // which are 2 at the host rate: 50 in all.
    EXPECT_EQ (latency, 48 + 8 / 4);
    EXPECT_LT (residualDb (mixed, latency), -90.0);

    const auto wetOnly = render (true, 0.0, 1.0, wetLatency);
    EXPECT_LT (residualDb (wetOnly, wetLatency), -90.0);

    int unalignedLatency = 0;
    // The effect now keeps its 8 frames to itself, so the dry signal comes 2 samples before the
    // wet one. The residual is still taken at the true wet latency of 50, not at the 48 reported
    // here.
    const auto unaligned = render (false, 0.5, 0.5, unalignedLatency);
    EXPECT_GT (residualDb (unaligned, latency), -40.0); // comb filtering without the dry delay
}

TEST (MultiFXChainElementProcessing, NonRealtimeFollowsTheOversamplerInForce)
{
    // offlineType is the offline filter type, and expected is the latency once rendering offline.
    // A linear-phase oversampler gives 48 and the polyphase one 0, so the latency tells which
    // oversampler is in force.
    struct Case { const char* description; bool sync; double offlineType; int expected; };
    const Case cases[] = {
        { "sync on: the real-time settings stay in force", true, 0.0, 48 },
        { "sync off: the offline oversampler takes over", false, 0.0, 0 },
        { "sync off, offline linear phase", false, 1.0, 48 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        MultiFXChainElement element;
        setOversampling (element, 1, 1); // real-time x2 linear
        auto& offline = element.getOfflineOverSampler();
        offline.getSyncParameter().setValue (nullptr, {}, true, c.sync ? 1.0 : 0.0);
        offline.getRatioParameter().setValue (nullptr, {}, true, 1.0);
        offline.getTypeParameter().setValue (nullptr, {}, true, c.offlineType);
        element.prepareToPlay (44100.0, 64);
        EXPECT_EQ (element.getOverSamplerLatency(), 48);

        element.setNonRealtime (true);
        EXPECT_EQ (element.getOverSamplerLatency(), c.expected);
        // Attaching twice would raise the listener count, a mistake that the latency alone would
        // not show.
        const int listeners = offline.getNumListeners();
        element.setNonRealtime (true); // a second call does nothing
        EXPECT_EQ (offline.getNumListeners(), listeners);

        element.setNonRealtime (false);
        EXPECT_EQ (element.getOverSamplerLatency(), 48);
    }
}

// Pairs added while an offline render runs the offline oversampler with settings of its
// own (the host gave the element more channels): their renderers follow that
// oversampler as the first pair's does, so every pair runs the block at one factor.
TEST (MultiFXChainElementProcessing, PairsAddedInAnOfflineRenderRunItsOversampling)
{
    MultiFXChainElement element;
    auto& realtime = element.getRealtimeOverSampler();
    auto& offline = element.getOfflineOverSampler();
    offline.getSyncParameter().setValue (nullptr, {}, true, 0.0);
    offline.getRatioParameter().setValue (nullptr, {}, true, 2.0); // x4
    offline.getTypeParameter().setValue (nullptr, {}, true, 0.0);
    element.prepareToPlay (44100.0, 64);
    element.setNonRealtime (true);
    ASSERT_EQ (&element.getActiveOverSampler(), &offline);

    // A renderer attached to the wrong oversampler would show up as one more listener on the
    // real-time one.
    const int realtimeListeners = realtime.getNumListeners();
    element.setChannelCounts (4, 4);
    element.prepareToPlay (44100.0, 64);
    EXPECT_EQ (realtime.getNumListeners(), realtimeListeners);

    auto buffer = noise (4, 64, 6);
    juce::MidiBuffer midi;
    element.preProcess (buffer, midi);
    ASSERT_GE (element.getOversampledPairs().size(), 2);

    // The offline ratio of 2 doublings turns 64 samples into 256. A pair that followed the
    // real-time oversampler instead would have another length.
    for (int k = 0; k < 2; ++k)
        EXPECT_EQ (element.getOversampledPairs()[k]->size, 64 * 4) << "pair " << k;

    element.postProcess (buffer);
}

TEST (MultiFXChainElementProcessing, NoAllocationOnceWarm)
{
    for (int type : { 0, 1 })
    {
        Delaying element (4, true);
        setOversampling (element, 2, type);
        element.getDry().setValue (nullptr, {}, true, 0.5);
        element.prepareToPlay (44100.0, 512);
        auto buffer = noise (2, 512, 6);

        // Buffers may still grow in the first block, so the counter is created only after it.
        run (element, buffer); // warm-up
        testsupport::AllocationCounter allocations;

        for (int b = 0; b < 8; ++b)
        {
            // Alternates full and 100-sample blocks, so a change of block size must not allocate
            // either. The view points at existing samples and copies none.
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, 0, b % 2 == 0 ? 512 : 100);
            run (element, view);
        }

        EXPECT_EQ (allocations.count(), 0) << type;
    }
}

//==============================================================================
namespace
{
// A source with no renderer of its own: the test writes its output through fill(), so each
// expected value can be worked out by hand.
class Lfo : public ModulationSource
{
public:
    VEXO_XMLABLE (Lfo)
    ModulationConnection* createConnection (ModulationTarget* t, int) override { return new ModulationConnection (this, t); }
    ModulationSourceRenderer* createRenderer() override { return nullptr; }

    void fill (double v, int n)
    {
        buffer.resize (n);
        for (int i = 0; i < n; ++i)
            buffer.data[i] = v;
    }
};

class Lfos : public OwnedModulationSourceList
{
public:
    VEXO_XMLABLE (Lfos)
};

/** An element with one additive and one multiplicative parameter wired to a graph. */
struct Modulated
{
    Modulated()
    {
        info.setModulationList (&connections);
        info.addSourceList (&lfos);
        element.getParameterList().addParameter (&additive);
        element.getParameterList().addParameter (&gain);
        additive.setFrom (info);
        gain.setFrom (info);
        (a = new Lfo())->moveTo (&lfos);
        (b = new Lfo())->moveTo (&lfos);
        // Comes last, because only parameters already in the list at this call get a modulation
        // record.
        element.updateModulationStates();
    }

    ModulationList connections;
    Lfos lfos;
    ModulationInfo info;
    MultiFXChainElement element;
    SimpleParameter additive { "offset", -10.0, 10.0, 0.2 };
    DBParameter gain { "gain", -24.0, 24.0, 20.0 * std::log10 (2.0) }; // linear 2.0
    Lfo *a = nullptr, *b = nullptr;
};

double valueAt (Parameter& p, int i) { return p.buffer.data[i]; }
} // namespace

TEST (PerSampleModulation, CaseTable)
{
    {
        Modulated m;
        m.element.renderModulations (16, false);
        EXPECT_NEAR (valueAt (m.additive, 15), 0.2, 1e-7);
        EXPECT_NEAR (valueAt (m.gain, 0), 2.0, 1e-6);
        EXPECT_EQ (m.additive.buffer.size, 16);
    }
    {
        Modulated m;
        m.a->fill (1.0, 16);
        m.b->fill (1.0, 16);
        // The value plus depth times source: 0.2 + 0.5 * 1.0 = 0.7. The second source below adds
        // another 0.5, making 1.2.
        m.additive.connectSource (m.a, 0, nullptr)->getDepth().setValue (nullptr, {}, true, 0.5);
        m.element.renderModulations (16, false);
        EXPECT_NEAR (valueAt (m.additive, 7), 0.7, 1e-6);

        m.additive.connectSource (m.b, 0, nullptr)->getDepth().setValue (nullptr, {}, true, 0.5);
        m.element.renderModulations (16, false);
        EXPECT_NEAR (valueAt (m.additive, 7), 1.2, 1e-6); // no clamping here

        // The flag leaves out the parameter's own value and starts from the identity instead, 0
        // for the additive parameter and 1 for the gain.
        m.element.renderModulations (16, true);
        EXPECT_NEAR (valueAt (m.additive, 3), 1.0, 1e-6); // the offsets alone

        m.a->setMuted (true);
        m.b->setMuted (true);
        m.element.renderModulations (16, false);
        EXPECT_NEAR (valueAt (m.additive, 3), 0.2, 1e-6);
    }
    {
        Modulated m;
        m.a->fill (0.25, 16);
        auto* c = m.gain.connectSource (m.a, 0, nullptr);
        c->getDepth().setValue (nullptr, {}, true, 1.0);
        m.element.renderModulations (16, false);
        // At full depth the source is the factor: 2.0 * 0.25 = 0.5. At depth 0.5 the factor moves
        // halfway from 1 towards 0.25, giving 0.625, and so 2.0 * 0.625 = 1.25.
        EXPECT_NEAR (valueAt (m.gain, 0), 0.5, 1e-6);

        c->getDepth().setValue (nullptr, {}, true, 0.5);
        m.element.renderModulations (16, false);
        EXPECT_NEAR (valueAt (m.gain, 0), 1.25, 1e-6);

        // A source of 1.0 is a factor of 1 at any depth, so without the gain's own value the
        // result is exactly the identity.
        m.a->fill (1.0, 16);
        m.element.renderModulations (16, true);
        EXPECT_NEAR (valueAt (m.gain, 0), 1.0, 1e-6);
    }
    {
        // Depth 0.1 is applied as the nearest float; a short buffer holds its last value.
        Modulated m;
        // Four values for a block of 16: frames 4 to 15 must repeat the last one, 2.0, and not
        // read past the end.
        m.a->fill (1.0, 4);
        m.a->buffer.data[3] = 2.0;
        m.additive.connectSource (m.a, 0, nullptr)->getDepth().setValue (nullptr, {}, true, 0.1);
        m.element.renderModulations (16, false);
        // The comparisons below are exact, so the expected value goes through the same rounding to
        // float as the parameter's value.
        const double start = (double) (float) 0.2;
        EXPECT_EQ (valueAt (m.additive, 0), start + 1.0 * (double) 0.1f);
        EXPECT_EQ (valueAt (m.additive, 15), start + 2.0 * (double) 0.1f);
    }
    {
        // A parameter added after the last update has no record and is left alone.
        Modulated m;
        SimpleParameter late ("late", 0.0, 1.0, 0.4);
        m.element.getParameterList().addParameter (&late);
        m.element.renderModulations (8, false);
        EXPECT_EQ (late.buffer.size, 0);
        // late is declared after m and so is destroyed first, while the list was given its
        // address.
        m.element.getParameterList().resetCount();
    }
}

TEST (PerSampleModulation, UnconnectedBlocksFollowEveryChangeOfValueSizeAndConnection)
{
    // A block that holds one value is not written again while nothing changes; every
    // change must still reach every frame.
    Modulated m;
    // A failed ASSERT leaves only this lambda, so the later steps of the test still run. The size
    // check comes first and keeps the loop within the block.
    const auto expectAll = [&] (int n, double v) {
        ASSERT_EQ (m.additive.buffer.size, n);

        for (int i = 0; i < n; ++i)
            ASSERT_NEAR (valueAt (m.additive, i), v, 1e-6) << "frame " << i;
    };

    m.element.renderModulations (16, false);
    expectAll (16, 0.2);

    m.additive.setValue (nullptr, {}, true, 0.5);
    m.element.renderModulations (16, false);
    expectAll (16, 0.5);

    m.element.renderModulations (24, false); // longer block, same storage
    expectAll (24, 0.5);

    // Value and size are as before and only the flag differs, yet the whole block must change from
    // 0.5 to 0.
    m.element.renderModulations (24, true); // the identity alone
    expectAll (24, 0.0);

    m.a->fill (1.0, 24);
    m.additive.connectSource (m.a, 0, nullptr)->getDepth().setValue (nullptr, {}, true, 0.5);
    m.element.renderModulations (24, false);
    expectAll (24, 1.0);

    // The block now holds modulated values of 1.0, so losing the connection must bring the plain
    // 0.5 back to every frame.
    m.additive.removeAllConnections (nullptr);
    m.element.renderModulations (24, false);
    expectAll (24, 0.5);

    // Something else wrote into the block: a new prepare starts afresh.
    m.additive.buffer.data[3] = 9.0;
    // Value, size and connections are all unchanged, so nothing but this call tells the renderer
    // that the block no longer holds one value. Without it, frame 3 could stay at 9.0.
    m.element.updateModulationStates();
    m.element.renderModulations (24, false);
    expectAll (24, 0.5);
}

} // namespace multi_fx_chain_element_test
