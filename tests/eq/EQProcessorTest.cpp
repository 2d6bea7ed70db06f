// The equaliser measured through the processor, the way a host drives it:
// the frame with its product over the equaliser, prepareToPlay, processBlock in host-sized blocks, the
// latency the processor reports, and its saved state.

#include "EQProcessorTestSupport.h"

namespace eq_processor_test
{

//==============================================================================
TEST (EQProcessor, WithoutBandsItIsBitExactAtX1AndAPureDelayAtX2LinearPhase)
{
    ScopedDataFolders folders;
    Processor p;

    const auto in = noise (20000);
    const auto out = p.run (in);
    EXPECT_EQ (p.frame->getLatencySamples(), 0);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < in.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (c, i), in.getSample (c, i)) << "channel " << c << " sample " << i;

    // x2 with linear-phase filters: the output is the input, later by the reported
    // latency; measured tone by tone below 18 kHz.
    // (The host learns the new latency from the block that first plays the change, as the
    // message thread reports it.)
    p.setOversampling (1, 1);
    p.runSilence (blockSize);

    for (int tries = 0; tries < 400 && p.frame->getLatencySamples() != p.frame->getLatency(); ++tries)
    {
        juce::Thread::sleep (5);

        for (int i = 0; i < 10000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
        {
        }
    }

    const int latency = p.frame->getLatencySamples();
    EXPECT_EQ (latency, 48);

    for (double hz : { 40.0, 1000.0, 5000.0, 10000.0, 15000.0, 17900.0 })
    {
        const int length = 2 * (int) sampleRate;
        const auto x = sinemeasurement::sine (hz, length, 0.5);
        const auto y = p.run (x);

        double signal = 0.0, residual = 0.0;

        for (int i = (int) sampleRate; i < length; ++i)
        {
            const double e = y.getSample (0, i) - x.getSample (0, i - latency);
            residual += e * e;
            signal += (double) x.getSample (0, i) * x.getSample (0, i);
        }

        EXPECT_LE (10.0 * std::log10 (residual / signal), -90.0) << hz << " Hz";
    }
}

TEST (EQProcessor, BandsMeasureAsDesigned)
{
    ScopedDataFolders folders;

    // A +6 dB peak at 1 kHz, at x1 and at x2 with linear-phase oversampling.
    struct PeakCase { const char* name; int doublings, type; double tolerance; };

    for (auto c : { PeakCase { "x1", 0, 0, 0.01 }, PeakCase { "x2 linear phase", 1, 1, 0.05 } })
    {
        Processor p;
        p.setOversampling (c.doublings, c.type);
        p.addBand (BandTypeParameter::peak, 1000.0, 6.0);
        EXPECT_NEAR (measuredGainDb (p, 1000.0), 6.0, c.tolerance) << c.name;
    }

    // Other designs at their key frequencies, in minimum and in linear phase.
    struct DesignCase { const char* name; int type; double hz, db; std::vector<double> at; double tolerance; };

    const DesignCase designs[] = {
        { "low shelf", BandTypeParameter::lowShelf, 200.0, 9.0, { 50.0, 200.0, 2000.0 }, 0.02 },
        { "high pass", BandTypeParameter::highPass, 300.0, 0.0, { 150.0, 300.0, 3000.0 }, 0.02 },
        { "notch", BandTypeParameter::notch, 1000.0, 0.0, { 500.0, 900.0, 2000.0 }, 0.05 },
    };

    for (const auto& d : designs)
        for (bool linear : { false, true })
        {
            Processor p;
            auto* band = p.addBand (d.type, d.hz, d.db, linear);

            for (double hz : d.at)
                EXPECT_NEAR (measuredGainDb (p, hz), toDb (band->getMagnitudeAt (hz)), d.tolerance)
                    << d.name << (linear ? " (linear phase) at " : " at ") << hz << " Hz";
        }

    // The notch's centre is deep.
    Processor p;
    p.addBand (BandTypeParameter::notch, 1000.0, 0.0);
    EXPECT_LT (measuredGainDb (p, 1000.0), -40.0);
}

//==============================================================================
TEST (EQProcessor, ReportedLatencyIsTheImpulseDelayAndEachChangeIsReportedOnce)
{
    ScopedDataFolders folders;

    struct Case { int doublings; const char* name; int workerDelayMs; };

    // The last case with the linear-phase workers late, as on a loaded machine.
    for (auto [doublings, name, workerDelayMs] : { Case { 0, "x1", 0 }, Case { 2, "x4 polyphase", 0 }, Case { 0, "x1, late workers", 20 } })
    {
        SCOPED_TRACE (name);
        const DelayedWorkers late (workerDelayMs);
        Processor p;
        p.setOversampling (doublings, 0);
        auto& reports = p.reports.values;

        // The polyphase filters' own delay is not a latency they report (their phase is
        // not linear); what the bands add is measured on top of it.
        const int filterDelay = p.impulseDelay();
        EXPECT_EQ (p.frame->getLatencySamples(), 0);
        EXPECT_EQ (filterDelay, doublings == 0 ? 0 : 6);

        // Each step changes the model; a linear-phase stage no run needs any more goes on
        // delaying until it has come to rest, and the builder then takes it out (its
        // latency with it): the processor reports the latency once when, after that, it
        // has changed and never when it has not, the impulse is as late as reported, and
        // the response is the product of the bands' designs (the dynamic band sits far
        // above the frequencies measured).
        EQSceneBand* first = nullptr;
        EQSceneBand* dynamic = nullptr;
        EQSceneBand* second = nullptr;
        EQSceneBand* third = nullptr;

        auto setDynamic = [&] (bool on)
        {
            dynamic->ratio.setValue (nullptr, {}, true, on ? 0.5 : 0.0);
            p.deliverChangeMessages();
        };

        auto setLinear = [&] (EQSceneBand* band, bool on)
        {
            band->linearPhase.setValue (nullptr, {}, true, on ? 1.0 : 0.0);
            p.deliverChangeMessages();
        };

        struct Step { const char* what; std::function<void()> change; bool latencyChanges; };

        const Step steps[] = {
            { "one linear-phase band", [&] { first = p.addBand (BandTypeParameter::peak, 1000.0, 6.0, true); }, true },
            { "a minimum-phase dynamic band after it", [&]
              {
                  dynamic = p.addBand (BandTypeParameter::peak, 15000.0, -6.0);
                  setDynamic (true);
              }, false },
            { "a second linear-phase band after the dynamic one: two runs", [&]
              { second = p.addBand (BandTypeParameter::lowShelf, 200.0, 3.0, true); }, true },
            { "the middle band made static: one run, one stage (the other one retires)", [&] { setDynamic (false); }, true },
            { "the middle band dynamic again", [&] { setDynamic (true); }, true },
            { "a band made linear phase by the element's default joins the last run", [&]
              {
                  p.eq->getLinPhase().setValue (nullptr, {}, true, 1.0);
                  third = p.scene().createBand (nullptr, BandTypeParameter::peak, 400.0, -3.0 / 15.0);
                  p.deliverChangeMessages();
              }, false },
            { "the first band in minimum phase: its run has no linear band, and its stage retires", [&] { setLinear (first, false); }, true },
            { "the first band back in linear phase", [&] { setLinear (first, true); }, true },
            { "the last run's head removed: the next band heads the run, its stage stays", [&]
              {
                  second->moveToSpares (nullptr);
                  p.deliverChangeMessages();
              }, false },
            { "power off and on: the stages run on", [&]
              {
                  p.scene().getPowerParameter().setValue (nullptr, {}, true, 0.0);
                  p.scene().getPowerParameter().setValue (nullptr, {}, true, 1.0);
                  p.deliverChangeMessages();
              }, false },
        };

        for (const auto& step : steps)
        {
            SCOPED_TRACE (step.what);
            const auto before = reports.size();
            const int latencyBefore = p.frame->getLatencySamples();
            step.change();
            p.settleStages();

            const int reported = p.frame->getLatencySamples();
            EXPECT_EQ (reported, p.eq->getOverSamplerLatency());
            EXPECT_EQ (reports.size() - before, step.latencyChanges ? 1u : 0u);
            EXPECT_EQ (reported != latencyBefore, step.latencyChanges);
            EXPECT_EQ (p.impulseDelay() - filterDelay, reported);

            for (double hz : { 200.0, 1000.0 })
            {
                double expected = 0.0;

                for (auto* band : p.scene().getBands())
                    if (band != dynamic)
                        expected += toDb (band->getMagnitudeAt (hz));

                EXPECT_NEAR (measuredGainDb (p, hz), expected, 0.1) << hz << " Hz";
            }
        }

        juce::ignoreUnused (third);
    }
}

//==============================================================================
TEST (EQProcessor, InputGainComesFirstAndAnotherSoloedInstanceSilencesThisOne)
{
    ScopedDataFolders folders;
    Processor p;
    const auto in = noise (4096);

    // +6 dB of input gain reaches the dry copy too: with only the dry signal mixed in,
    // the output is the gained input.
    p.scene().getGainParameter().setValue (nullptr, {}, true, 6.0);
    p.eq->getDry().setValue (nullptr, {}, true, 1.0);
    p.eq->getWet().setValue (nullptr, {}, true, 0.0);
    const float g = (float) std::pow (10.0, 6.0 / 20.0);
    auto out = p.run (in);

    for (int i = 0; i < in.getNumSamples(); ++i)
        ASSERT_FLOAT_EQ (out.getSample (0, i), g * in.getSample (0, i)) << i;

    // Another instance soloed: silence here; unsoloed: audible again.
    Processor other;
    other.eq->getInstanceMuteSolo().setSoloed (true);
    EQInstanceList::getInstance()->getMuteSoloSet().handleUpdateNowIfNeeded();
    out = p.run (in);
    EXPECT_EQ (out.getMagnitude (0, in.getNumSamples()), 0.0f);
    EXPECT_GT (other.run (in).getMagnitude (0, in.getNumSamples()), 0.0f);

    other.eq->getInstanceMuteSolo().setSoloed (false);
    EQInstanceList::getInstance()->getMuteSoloSet().handleUpdateNowIfNeeded();
    EXPECT_GT (p.run (in).getMagnitude (0, in.getNumSamples()), 0.0f);
}

TEST (EQProcessor, AnInstanceWithoutBandsSoundsAsOneWithASilentBandWhateverItsSettings)
{
    // An instance with nothing to do hands its blocks back without converting them; one
    // with a 0 dB bell converts and filters every block. Both must sound alike under
    // every setting that acts outside the bands.
    struct Case
    {
        const char* name;
        std::function<void (Processor&)> set;
    };

    const std::vector<Case> cases {
        { "as it comes", [] (Processor&) {} },
        { "input gain -6 dB", [] (Processor& p) { p.scene().getGainParameter().setValue (nullptr, {}, true, -6.0); } },
        { "wet at half", [] (Processor& p) { p.eq->getWet().setValue (nullptr, {}, true, 0.5); } },
        { "dry and wet at half", [] (Processor& p)
          {
              p.eq->getDry().setValue (nullptr, {}, true, 0.5);
              p.eq->getWet().setValue (nullptr, {}, true, 0.5);
          } },
        { "oversampled x2", [] (Processor& p) { p.setOversampling (1, 0); } },
        { "listening to the side", [] (Processor& p) { p.scene().getListenSwitches().side.setValue (nullptr, {}, true, 1.0); } },
        { "instance muted", [] (Processor& p)
          {
              p.eq->getInstanceMuteSolo().setMuted (true);
              EQInstanceList::getInstance()->getMuteSoloSet().handleUpdateNowIfNeeded();
          } },
    };

    ScopedDataFolders folders;
    const auto in = noise (8192);

    for (const auto& c : cases)
    {
        Processor empty, silentBand;
        silentBand.addBand (BandTypeParameter::peak, 1000.0, 0.0);
        c.set (empty);
        c.set (silentBand);
        ASSERT_EQ (empty.frame->getLatencySamples(), silentBand.frame->getLatencySamples()) << c.name;

        const auto a = empty.run (in);
        const auto b = silentBand.run (in);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < in.getNumSamples(); ++i)
                ASSERT_NEAR (a.getSample (ch, i), b.getSample (ch, i), 1.0e-5f) << c.name << ", channel " << ch << ", sample " << i;
    }
}

TEST (EQProcessor, AnInstanceWithoutBandsStillOffersItsBlocksAndPassesExactlyOnceItsLastBandGoes)
{
    ScopedDataFolders folders;
    Processor p;
    const auto in = noise (4096);

    // Another instance's band reading this one as its side chain gets the blocks.
    SSE2Buffer read (blockSize);
    p.eq->copyNewestBlock (read, blockSize, sampleRate); // asks for the blocks that follow
    p.run (in);
    ASSERT_TRUE (p.eq->copyNewestBlock (read, blockSize, sampleRate));

    for (int i = 0; i < blockSize; ++i)
        ASSERT_EQ (frame::left (read.frames[i]), (double) in.getSample (0, in.getNumSamples() - blockSize + i)) << i;

    // A band filters; once it is gone (faded out, and the plan without it) the blocks are
    // the input again, bit for bit.
    auto* band = p.addBand (BandTypeParameter::peak, 1000.0, 12.0);
    EXPECT_GT (std::abs (measuredGainDb (p, 1000.0)), 6.0);
    band->moveToSpares (nullptr);
    p.deliverChangeMessages();
    p.run (in);
    ASSERT_TRUE (band->hasLeftBlocks()) << "the band removed was still heard fading out after 4096 frames";
    p.scene().maintainStagesForTesting();
    p.deliverChangeMessages();

    const auto out = p.run (in);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < in.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (c, i), in.getSample (c, i)) << "channel " << c << " sample " << i;
}

TEST (EQProcessor, NamesAndAltLinkedParameters)
{
    ScopedDataFolders folders;
    auto first = std::make_unique<Processor>();
    Processor second, third;
    EXPECT_EQ (first->eq->getName(), "EQ");
    EXPECT_EQ (second.eq->getName(), "EQ1");
    EXPECT_EQ (third.eq->getName(), "EQ2");

    first.reset();
    Processor fourth;
    EXPECT_EQ (fourth.eq->getName(), "EQ");

    // An edit with Alt held reaches the same linked parameter of every instance;
    // without Alt only the edited one.
    const auto previousModifiers = juce::ModifierKeys::currentModifiers;
    auto* history = second.frame->getHistory();
    ASSERT_NE (history, nullptr);
    auto ratioOf = [] (Processor& p) { return p.eq->getRealtimeOverSampler().getRatioParameter().getValue(); };
    const auto& linked = second.eq->getLinkedParameters();
    ASSERT_EQ (linked.size(), 11);

    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::altModifier);
    second.eq->getRealtimeOverSampler().getRatioParameter().setValue (history, {}, true, 2.0);
    linked[0]->setValue (history, {}, true, 1.0); // input saturation type
    EXPECT_EQ (ratioOf (third), 2.0);
    EXPECT_EQ (ratioOf (fourth), 2.0);
    EXPECT_EQ (third.eq->getLinkedParameters()[0]->getValue(), 1.0);

    // The linked instances run at the new rate and report its latency.
    fourth.setOversampling (2, 1);
    EXPECT_EQ (fourth.frame->getLatencySamples(), fourth.eq->getOverSamplerLatency());

    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    second.eq->getRealtimeOverSampler().getRatioParameter().setValue (history, {}, true, 3.0);
    EXPECT_EQ (ratioOf (second), 3.0);
    EXPECT_EQ (ratioOf (third), 2.0);
    EXPECT_EQ (ratioOf (fourth), 2.0);

    juce::ModifierKeys::currentModifiers = previousModifiers;
}

TEST (EQProcessor, StateRestoresBandsAndSettingsAndASecondLiveInstanceStaysDistinct)
{
    ScopedDataFolders folders;
    juce::MemoryBlock saved;

    struct BandValues { int type; double hz, gain; };
    const BandValues bands[] = { { BandTypeParameter::peak, 1000.0, 6.0 / 15.0 },
                                 { BandTypeParameter::lowShelf, 120.0, -0.2 },
                                 { BandTypeParameter::notch, 5000.0, 0.0 } };

    auto checkBands = [&] (Processor& p)
    {
        const auto restored = p.scene().getBands(); // last first
        ASSERT_EQ (restored.size(), 3);

        for (int i = 0; i < 3; ++i)
        {
            auto* b = restored[2 - i];
            EXPECT_EQ ((int) b->type.getValue(), bands[i].type);
            EXPECT_NEAR (b->frequency.getFrequency(), bands[i].hz, 1e-6 * bands[i].hz);
            EXPECT_NEAR (b->gain.getValue(), bands[i].gain, 1e-9);
        }

        EXPECT_EQ (p.scene().getScaleParameter().getValue(), 12.0);
        EXPECT_EQ (p.scene().getGainParameter().getValue(), -3.0);
        EXPECT_EQ (p.eq->getLinPhase().getValue(), 1.0);
        EXPECT_EQ (p.eq->getReferenceGroup().getValue(), 3.0);
        EXPECT_EQ (p.eq->getTransformer().getOrderParameter().getValue(), 12.0);
    };

    juce::Uuid firstId;
    {
        Processor p;

        for (const auto& b : bands)
            p.scene().createBand (nullptr, b.type, b.hz, b.gain);

        p.scene().getScaleParameter().setValue (nullptr, {}, true, 12.0);
        p.scene().getGainParameter().setValue (nullptr, {}, true, -3.0);
        p.eq->getLinPhase().setValue (nullptr, {}, true, 1.0);
        p.eq->getReferenceGroup().setValue (nullptr, {}, true, 3.0);
        p.eq->getTransformer().getOrderParameter().setValue (nullptr, {}, true, 12.0);
        p.frame->getStateInformation (saved);
        firstId = p.eq->getId();
    }

    // Restored into a new processor after the first is gone: everything comes back,
    // and the measured response is that of the bands.
    {
        Processor p;
        p.frame->setStateInformation (saved.getData(), (int) saved.getSize());
        checkBands (p);
        EXPECT_EQ (p.eq->getId(), firstId);
        EXPECT_EQ (p.eq->getName(), "EQ");

        // Then a second live instance restored from the same state.
        const auto copy = saved;
        Processor second;
        second.frame->setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_TRUE (saved == copy);
        checkBands (second);
        EXPECT_NE (second.eq->getId(), p.eq->getId());
        EXPECT_EQ (second.eq->getName(), "EQ1");
        EXPECT_NEAR (measuredGainDb (second, 1000.0) + 3.0, 20.0 * std::log10 (second.scene().getBands()[2]->getMagnitudeAt (1000.0)
                                                                         * second.scene().getBands()[1]->getMagnitudeAt (1000.0)
                                                                         * second.scene().getBands()[0]->getMagnitudeAt (1000.0)), 0.01);
    }
}

//==============================================================================
namespace
{
/** Records, at each latency report (the element's to its product, and the processor's
    to its host), whether the element's and the scene's locks were free: another thread
    tries them, which fails while the reporting thread holds them. */
class LockProbe : public MultiFXChainElement::Listener,
                  public juce::AudioProcessorListener
{
public:
    LockProbe (EQScenes& e, juce::AudioProcessor& p) : eq (e), processor (p)
    {
        eq.addListener (this);
        processor.addListener (this);
    }

    ~LockProbe() override
    {
        eq.removeListener (this);
        processor.removeListener (this);
    }

    void elementLatencyChanged() override { check(); }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
            check();
    }

    int reports = 0, reportsUnderLock = 0;

private:
    void check()
    {
        ++reports;
        bool free = false;
        // Another thread may hold the locks for a moment (the builder's look for kernels to
        // design takes the scene's); only the reporting thread, waiting for this probe,
        // holds them for as long as the probe tries.
        std::thread probe ([&]
        {
            auto& element = eq.getLock();
            auto& scene = eq.getScene().getLock();
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (2);

            while (! free && std::chrono::steady_clock::now() < giveUp)
            {
                if (element.tryEnter())
                {
                    if (scene.tryEnter())
                    {
                        free = true;
                        scene.exit();
                    }

                    element.exit();
                }

                if (! free)
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        });
        probe.join();

        if (! free)
            ++reportsUnderLock;
    }

    EQScenes& eq;
    juce::AudioProcessor& processor;
};
} // namespace

TEST (EQProcessor, LatencyIsReportedWithTheElementAndSceneLocksReleased)
{
    ScopedDataFolders folders;
    Processor p;
    LockProbe checks (*p.eq, *p.frame);

    struct Case { const char* what; std::function<void()> change; };
    EQSceneBand* soloed = nullptr;
    juce::MemoryBlock oversampledState;

    const Case cases[] = {
        { "a linear-phase band added", [&] { p.addBand (BandTypeParameter::peak, 1000.0, 6.0, true); } },
        { "a soloed band removed, making the linear-phase band audible again", [&]
          {
              soloed = p.addBand (BandTypeParameter::peak, 300.0, 3.0);
              soloed->setSoloed (true);
              p.deliverChangeMessages();
              soloed->moveToSpares (nullptr);
              p.deliverChangeMessages();
          } },
        { "a state with other oversampling restored", [&]
          {
              juce::MemoryBlock current;
              p.frame->getStateInformation (current);
              p.setOversampling (2, 1);
              p.frame->getStateInformation (oversampledState);
              p.frame->setStateInformation (current.getData(), (int) current.getSize());
              p.deliverChangeMessages();
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = checks.reports;
        c.change();
        EXPECT_GT (checks.reports, before);
        EXPECT_EQ (checks.reportsUnderLock, 0);
        EXPECT_EQ (p.frame->getLatencySamples(), p.eq->getOverSamplerLatency());
    }

    // An Alt-linked oversampling edit made on another instance reaches this one.
    Processor other;
    const auto previousModifiers = juce::ModifierKeys::currentModifiers;
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::altModifier);
    const auto before = checks.reports;
    other.eq->getRealtimeOverSampler().getTypeParameter().setValue (other.frame->getHistory(), {}, true, 1.0);
    other.eq->getRealtimeOverSampler().getRatioParameter().setValue (other.frame->getHistory(), {}, true, 3.0);
    juce::ModifierKeys::currentModifiers = previousModifiers;
    p.deliverChangeMessages();

    EXPECT_GT (checks.reports, before);
    EXPECT_EQ (checks.reportsUnderLock, 0);
    EXPECT_EQ (p.frame->getLatencySamples(), p.eq->getOverSamplerLatency());
}

TEST (EQProcessor, APresetReadsUnmodifiedInEveryInstanceUntilItIsChanged)
{
    ScopedDataFolders folders;
    Processor first, second; // the second instance's equaliser gets its own name and colour
    ASSERT_NE (first.eq->getName(), second.eq->getName());

    first.addBand (0, 1000.0, 6.0);
    auto& firstList = first.product->getPresetList();
    auto* saved = firstList.save (firstList.getUserFolder().getChildFile ("Bright"));
    ASSERT_NE (saved, nullptr);

    // Loaded from the browser into the other instance.
    auto& secondList = second.product->getPresetList();
    ASSERT_NE (secondList.handleBrowseResult (1, juce::StringArray (saved->getFile().getFullPathName()), nullptr), nullptr);
    second.deliverChangeMessages();
    secondList.invalidateModifiedState();
    EXPECT_TRUE (secondList.isCurrentPresetUnmodified());

    second.scene().getBandList().getTypedMembers()[0]->gain.setValue (nullptr, {}, true, 0.1);
    secondList.invalidateModifiedState();
    EXPECT_FALSE (secondList.isCurrentPresetUnmodified());

    // A project saved while the preset was unmodified, restored into an instance whose
    // equaliser has to take another name: still unmodified.
    juce::MemoryBlock project;
    first.frame->getStateInformation (project);
    Processor third;
    third.frame->setStateInformation (project.getData(), (int) project.getSize());
    third.deliverChangeMessages();
    auto& thirdList = third.product->getPresetList();
    thirdList.invalidateModifiedState();
    EXPECT_EQ (thirdList.getLastFile(), saved->getFile());
    EXPECT_TRUE (thirdList.isCurrentPresetUnmodified());
}

//==============================================================================
namespace
{
/** A steady sine through the processor, measured over its last second: the gain at hz
    in dB, and what is left after the best-fitting sine at hz is taken away (dB below
    that sine): block-rate modulation or any other non-linear artefact shows there. */
struct SineResult
{
    double gainDb, residualDb;
};

SineResult measureSine (Processor& p, double hz)
{
    const int rate = (int) sampleRate;
    const int length = p.frame->getLatencySamples() + 3 * rate;
    const auto in = sinemeasurement::sine (hz, length);
    const auto out = p.run (in);
    const int from = length - rate;

    double re = 0.0, im = 0.0;

    for (int i = 0; i < rate; ++i)
    {
        const double w = sinemeasurement::twoPi * hz * (from + i) / sampleRate;
        re += out.getSample (0, from + i) * std::cos (w);
        im += out.getSample (0, from + i) * std::sin (w);
    }

    re *= 2.0 / rate;
    im *= 2.0 / rate;
    double residual = 0.0;

    for (int i = 0; i < rate; ++i)
    {
        const double w = sinemeasurement::twoPi * hz * (from + i) / sampleRate;
        const double e = out.getSample (0, from + i) - (re * std::cos (w) + im * std::sin (w));
        residual += e * e;
    }

    const double amplitude = std::sqrt (re * re + im * im);
    return { toDb (amplitude / sinemeasurement::amplitudeAt (in, hz, from)),
             10.0 * std::log10 (residual / rate / (0.5 * amplitude * amplitude)) };
}

} // namespace

TEST (EQProcessor, LinearPhaseMatchesTheMinimumPhaseMagnitudeOfNarrowLowBandsWithoutModulation)
{
    ScopedDataFolders folders;

    // Narrow low bands at the largest DFT size, whose kernel (0.74 s at 44.1 kHz)
    // resolves them: the response is the band's magnitude at the centre and on both
    // flanks, the notch is deep (below -60 dB: a magnitude with a corner at its zero),
    // and a steady sine comes out as a steady sine. The
    // centre of the Q 8 cut, whose response outlasts most of the kernel, is allowed a
    // little more.
    struct Case { const char* name; int type; double hz, db, q, centreTolerance; };
    const Case cases[] = {
        { "40 Hz Q 8 cut", BandTypeParameter::peak, 40.0, -15.0, 8.0, 0.25 },
        { "50 Hz Q 4 boost", BandTypeParameter::peak, 50.0, 12.0, 4.0, 0.05 },
        { "60 Hz notch", BandTypeParameter::notch, 60.0, 0.0, 1.0, 0.05 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Processor p;
        p.eq->getTransformer().getOrderParameter().setValue (nullptr, {}, true, 16.0);
        auto* band = p.addBand (c.type, c.hz, c.db, true);

        if (c.type == BandTypeParameter::peak)
            setQ (*band, c.q);

        p.deliverChangeMessages();
        ASSERT_EQ (p.frame->getLatencySamples(), 3 * 32768 - blockSize);

        for (double hz : { std::round (c.hz * 0.8), c.hz, std::round (c.hz * 1.2), 4.0 * c.hz })
        {
            const auto r = measureSine (p, hz);
            const double expected = toDb (band->getMagnitudeAt (hz));

            if (expected < -60.0)
            {
                EXPECT_LT (r.gainDb, -60.0) << hz << " Hz";
            }
            else
            {
                EXPECT_NEAR (r.gainDb, expected, hz == c.hz ? c.centreTolerance : 0.05) << hz << " Hz";
                EXPECT_LT (r.residualDb, -80.0) << hz << " Hz";
            }
        }
    }
}

TEST (EQProcessor, LinearPhaseFiltersEveryBlockWhenItsWorkersAreLate)
{
    ScopedDataFolders folders;
    const HeldWorkerJobs late;

    // A +12 dB linear-phase bell at a DFT size whose jobs go to the workers: every
    // block is filtered although no worker takes a job (the audio thread computes
    // them). A delay of the workers would not do: on a slow run (a sanitizer's) the
    // blocks take longer than it, and the workers keep up.
    Processor p;
    p.eq->getTransformer().getOrderParameter().setValue (nullptr, {}, true, 15.0);
    auto* bell = p.addBand (BandTypeParameter::peak, 1000.0, 12.0, true);
    const auto r = measureSine (p, 1000.0);
    EXPECT_NEAR (r.gainDb, toDb (bell->getMagnitudeAt (1000.0)), 0.05);
    EXPECT_LT (r.residualDb, -80.0);
    ASSERT_EQ (p.scene().getPlannedStages().size(), 1u);
    EXPECT_GT (p.scene().getPlannedStages().front()->getJobsComputedByCaller(), 0);
}

TEST (EQProcessor, LinearPhaseLatencyIsTheProcessingsWhateverTheOrderOfPrepareAndStateLoad)
{
    ScopedDataFolders folders;
    juce::MemoryBlock saved;

    {
        Processor p;
        p.addBand (BandTypeParameter::peak, 1000.0, 6.0, true);
        p.frame->getStateInformation (saved);
    }

    struct Order { const char* name; bool loadBeforePrepare; };

    for (auto order : { Order { "prepare, then load", false }, Order { "load, then prepare", true } })
    {
        SCOPED_TRACE (order.name);
        Processor p;

        if (order.loadBeforePrepare)
        {
            p.frame->releaseResources();
            p.frame->setStateInformation (saved.getData(), (int) saved.getSize());
            p.frame->prepareToPlay (sampleRate, blockSize);
        }
        else
        {
            p.frame->setStateInformation (saved.getData(), (int) saved.getSize());
        }

        p.deliverChangeMessages();
        const int reported = p.frame->getLatencySamples();
        EXPECT_GT (reported, 0);
        EXPECT_EQ (p.impulseDelay(), reported);

        // Preparing again changes nothing.
        p.frame->prepareToPlay (sampleRate, blockSize);
        p.deliverChangeMessages();
        EXPECT_EQ (p.frame->getLatencySamples(), reported);
        EXPECT_EQ (p.impulseDelay(), reported);
    }
}

TEST (EQProcessor, ResetAndPreparingAgainNeverReplayOldAudioOrNaN)
{
    ScopedDataFolders folders;

    struct Case { const char* name; float burst; std::function<void (Processor&)> restart; };
    const Case cases[] = {
        { "reset", 0.5f, [] (Processor& p) { p.frame->reset(); } },
        { "release and prepare", 0.5f, [] (Processor& p)
          {
              p.frame->releaseResources();
              p.frame->prepareToPlay (sampleRate, blockSize);
          } },
        { "NaN, then release and prepare", std::numeric_limits<float>::quiet_NaN(), [] (Processor& p)
          {
              p.frame->releaseResources();
              p.frame->prepareToPlay (sampleRate, blockSize);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Processor p;
        p.addBand (BandTypeParameter::peak, 1000.0, 6.0, true);

        // Loud audio (or NaN) fills the linear-phase rings, then the host restarts.
        juce::AudioBuffer<float> loud (2, 8192);

        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (loud.getWritePointer (ch), c.burst, loud.getNumSamples());

        p.run (loud);
        c.restart (p);

        juce::AudioBuffer<float> silence (2, p.frame->getLatencySamples() + 16384);
        silence.clear();
        const auto out = p.run (silence);
        float peak = 0.0f;
        bool finite = true;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
            {
                finite = finite && std::isfinite (out.getSample (ch, i));
                peak = std::max (peak, std::abs (out.getSample (ch, i)));
            }

        EXPECT_TRUE (finite);
        EXPECT_EQ (peak, 0.0f);
    }
}

TEST (EQProcessor, MinimumPhaseBandsHoldNoLinearPhaseBuffers)
{
    ScopedDataFolders folders;

    // 24 static minimum-phase bands at x1 and at x8: the heap grows by the bands' block
    // buffers only, and no linear-phase stage runs. One band switched to linear phase
    // brings its segment's stage; switched back, or removed, the stage runs on until it
    // has come to rest, then goes with its buffers and its latency.
    for (int doublings : { 0, 3 })
    {
        SCOPED_TRACE (doublings);
        Processor p;
        p.setOversampling (doublings, 0);
        p.runSilence (4 * blockSize);
        const auto heapBefore = heapInUse();
        std::vector<EQSceneBand*> bands;

        for (int i = 0; i < 24; ++i)
            bands.push_back (p.addBand (BandTypeParameter::peak, 100.0 * (i + 1), 3.0));

        p.runSilence (4 * blockSize);
        const auto grown = heapInUse() - heapBefore;
        EXPECT_TRUE (p.scene().getPlannedStages().empty());

        for (auto* b : bands)
        {
            EXPECT_EQ (b->getLatency(), 0);
            // A static band chooses its band-pass detector but builds it only once its
            // dynamics may run.
            EXPECT_TRUE (b->hasDetectorBand());
            EXPECT_EQ (b->getDetectorBand(), nullptr);
        }

        EXPECT_LT (grown, (juce::int64) 24 << 20);

        for (bool removed : { false, true })
        {
            SCOPED_TRACE (removed ? "removed" : "switched back");
            auto* linear = bands[removed ? 1 : 0];
            linear->linearPhase.setValue (nullptr, {}, true, 1.0);
            p.deliverChangeMessages();
            const auto stages = p.scene().getPlannedStages();
            ASSERT_EQ (stages.size(), 1u);
            EXPECT_GT (stages.front()->getAllocatedBytes(), (size_t) 8192 * 16 * 4);
            EXPECT_GT (p.frame->getLatencySamples(), 0);
            p.runSilence (8 * 8192 * (1 << doublings) / blockSize * blockSize);

            if (removed)
                linear->moveToSpares (nullptr);
            else
                linear->linearPhase.setValue (nullptr, {}, true, 0.0);

            // It runs on (the latency holds) until it has come to rest.
            p.deliverChangeMessages();
            EXPECT_EQ (p.scene().getPlannedStages().size(), 1u);
            p.runSilence (8 * 8192 * (1 << doublings) / blockSize * blockSize);
            p.scene().maintainStagesForTesting();
            p.deliverChangeMessages();
            EXPECT_TRUE (p.scene().getPlannedStages().empty());
            EXPECT_EQ (stages.front()->getAllocatedBytes(), 0u);
            EXPECT_EQ (p.frame->getLatencySamples(), 0);
        }
    }
}

TEST (EQProcessor, ALinearPhaseStageHasItsFFTPlansOnceConfiguredAndTheBlocksNeverPlan)
{
    // A band switched to linear phase configures its segment's stage on the thread that
    // changes the model: the FFT plans of the stage's size (made by rule, nothing timed)
    // exist before any block runs it. The blocks, on a thread of their own, never prepare
    // a transform (which takes the planner's lock), whether the workers deliver the jobs
    // or are late and the audio thread computes them itself.
    ScopedDataFolders folders;

    for (int workerDelayMs : { 0, 40 })
    {
        SCOPED_TRACE (workerDelayMs);
        const DelayedWorkers late (workerDelayMs);
        Processor p;
        p.eq->getTransformer().getOrderParameter().setValue (nullptr, {}, true, 15.0); // jobs go to the workers
        p.deliverChangeMessages();
        p.addBand (BandTypeParameter::peak, 1000.0, 6.0, true);

        const auto stages = p.scene().getPlannedStages();
        ASSERT_EQ (stages.size(), 1u);
        EXPECT_TRUE (ComplexFFT::isPlanned (p.scene().getBandTransformerOrder()));

        int preparesInBlocks = -1;
        std::thread audio ([&]
        {
            const int before = ComplexFFT::getPreparesOnThisThread();
            p.run (noise (4 * (int) sampleRate));
            preparesInBlocks = ComplexFFT::getPreparesOnThisThread() - before;
        });
        audio.join();

        EXPECT_EQ (preparesInBlocks, 0);
        EXPECT_TRUE (stages.front()->isDelaying()); // the blocks ran through the stage

        if (workerDelayMs > 0)
        {
            EXPECT_GT (stages.front()->getJobsComputedByCaller(), 0);
        }
    }
}

} // namespace eq_processor_test
