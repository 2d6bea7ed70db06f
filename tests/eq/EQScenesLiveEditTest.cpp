// The equaliser's audio path while its model is edited on one thread: blocks after an
// oversampling change allocate nothing, dry and wet line up on the real equaliser (a dry
// raised from zero, a latency the dry waits for from its first block), a sync switched
// during an offline render is followed as the blocks run it, and the audio thread waits
// for no mutex and allocates nothing on any path. The tests that run threads are in
// EQScenesConcurrencyTest.cpp.

#include "EQScenesLiveEditTestSupport.h"

namespace eq_scenes_live_edit_test
{

// A change of the oversampling factor grows the buffers the blocks use (the bands', their
// detector bands', the saturations' and the element's) while the blocks still run at the
// old factor, and the blocks take the new storage by pointer swaps: the blocks after the
// change allocate nothing.
TEST (EQLiveEdit, AnOversamplingChangeLeavesNoAllocationToTheBlocksAfterIt)
{
    // With linear-phase bands (a static run and a dynamic band with a transform of its
    // own), whose engines and kernels at the new rate are built ahead of the change.
    struct Case { const char* description; int fromDoublings, toDoublings, type; bool linearPhaseBands; };
    const Case cases[] = {
        { "x1 to x4 polyphase", 0, 2, 0, false },
        { "x1 to x4 linear phase", 0, 2, 1, false },
        { "x2 to x8 polyphase", 1, 3, 0, false },
        { "x2 to x8 linear phase", 1, 3, 1, false },
        { "x1 to x16 polyphase", 0, 4, 0, false },
        { "x1 to x4 polyphase, linear-phase bands", 0, 2, 0, true },
        { "x4 to x1 linear phase, linear-phase bands", 2, 0, 1, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        LiveProcessor p;
        p.setOversampling (c.fromDoublings, c.type);
        p.eq->getDry().setValue (nullptr, {}, true, 0.3);
        p.addBand (100.0, 6.0, false);
        p.addBand (1000.0, 6.0, false)->ratio.setValue (nullptr, {}, true, 0.5); // with a detector band

        if (c.linearPhaseBands)
        {
            p.addBand (3000.0, 6.0, true);
            p.addBand (5000.0, -6.0, true);
            p.addBand (8000.0, 6.0, true)->ratio.setValue (nullptr, {}, true, 0.5);
            p.eq->updateLinearPhaseState();
        }

        for (auto* s : { &p.scene().getInputSaturation(), &p.scene().getOutputSaturation() })
            s->getTypeParameter().setValue (nullptr, {}, true, Saturation::full);

        auto stream = noise (12 * blockSize);
        p.run (stream, 0, 4 * blockSize);

        p.setOversampling (c.toDoublings, c.type);

        ASSERT_EQ (p.eq->getActiveOverSampler().getRatio(), 1 << c.toDoublings);

        // And the storage made ahead was what the blocks at the new factor need.
        const testsupport::AllocationCounter inBlocks;
        p.run (stream, 4 * blockSize, 8 * blockSize, false); // counting what the blocks allocate, not what they sound like
        EXPECT_EQ (inBlocks.count(), 0);
        EXPECT_TRUE (testsupport::allFinite (stream));
    }
}

// The dry signal waits for the whole latency (the band's transformer and the
// oversampler): the impulse responses of the dry path alone, the wet path alone and the
// half-and-half mix all peak at the reported latency, and the mix has nothing ahead of it.
TEST (EQLiveEdit, DryAndWetLineUpOnTheRealEqualiser)
{
    struct Case { const char* description; int doublings; };
    const Case cases[] = { { "x1", 0 }, { "x2 linear-phase oversampling", 1 } };

    auto peakIndex = [] (const juce::AudioBuffer<float>& b)
    {
        int best = 0;

        for (int i = 1; i < b.getNumSamples(); ++i)
            if (std::abs (b.getSample (0, i)) > std::abs (b.getSample (0, best)))
                best = i;

        return best;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        int latency = -1;

        auto impulseResponse = [&] (double dry, double wet)
        {
            LiveProcessor p;
            p.setOversampling (c.doublings, 1);
            p.addBand (2000.0, 6.0, true);
            p.eq->getDry().setValue (nullptr, {}, true, dry);
            p.eq->getWet().setValue (nullptr, {}, true, wet);
            latency = p.frame->getLatencySamples();

            juce::AudioBuffer<float> silence (2, (int) rate);
            silence.clear();
            p.run (silence); // past the band's glide and the transformer's history

            juce::AudioBuffer<float> impulse (2, 1 << 15);
            impulse.clear();
            impulse.setSample (0, 0, 1.0f);
            impulse.setSample (1, 0, 1.0f);
            return p.run (impulse);
        };

        const auto dryOnly = impulseResponse (1.0, 0.0);
        const auto wetOnly = impulseResponse (0.0, 1.0);
        const auto mixed = impulseResponse (0.5, 0.5);
        ASSERT_GT (latency, 6000); // the band's transformer (1.5 hops of 4096 frames) and, at x2, the oversampler's 48

        EXPECT_EQ (peakIndex (dryOnly), latency);
        EXPECT_EQ (peakIndex (wetOnly), latency);
        EXPECT_EQ (peakIndex (mixed), latency);
        EXPECT_NEAR (mixed.getSample (0, latency), 0.5 * (dryOnly.getSample (0, latency) + wetOnly.getSample (0, latency)), 1.0e-4);

        float ahead = 0.0f;

        for (int i = 0; i < latency - 1000; ++i)
            ahead = std::max (ahead, std::abs (mixed.getSample (0, i)));

        EXPECT_LT (ahead, 1.0e-3f);

        if (c.doublings == 0) // without resampling filters the dry path is a pure delay
        {
            EXPECT_FLOAT_EQ (dryOnly.getSample (0, latency), 1.0f);
        }
    }
}

// Dry raised from 0 (here on the host's audio thread between two blocks) is heard in the
// block after the write, delayed by the latency as the wet is: the line goes on taking
// the input while no dry is mixed in. From that block on, the output is that of a run
// with the dry at its new value all along (the dry path at x1 is a pure delay, so to the
// bit), and the blocks allocate nothing and take no lock meanwhile.
TEST (EQLiveEdit, DryRaisedFromZeroIsHeardInItsBlockAlignedWithTheWet)
{
    struct Case { const char* description; double wet; };
    const Case cases[] = { { "the dry alone", 0.0 }, { "the dry beside the wet", 0.5 } };
    const auto in = noise (64 * blockSize);
    const int raisedAt = 40 * blockSize; // past the band's latency (1.5 hops of 4096 frames)

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        LiveProcessor raised, throughout;

        for (auto* p : { &raised, &throughout })
        {
            p->addBand (1000.0, 6.0, true);
            p->eq->getWet().setValue (nullptr, {}, true, c.wet);
        }

        throughout.eq->getDry().setValue (nullptr, {}, true, 1.0);
        ASSERT_GT (raised.frame->getLatencySamples(), 6000);
        ASSERT_LT (raised.frame->getLatencySamples(), raisedAt);

        auto a = in, b = in;
        raised.run (a, 0, raisedAt);
        throughout.run (b, 0, b.getNumSamples());

        // The write on the host's audio thread between two blocks, and the blocks after it.
        int allocations = -1, locks = -1;

        std::thread audio ([&]
        {
            raised.eq->getDry().setValue (nullptr, {}, false, 1.0);
            const testsupport::AllocationCounter allocationCounter;
            const testsupport::LockCounter lockCounter;
            raised.run (a, raisedAt, a.getNumSamples() - raisedAt, false); // the band's kernel is designed: nothing is due
            allocations = allocationCounter.count();
            locks = lockCounter.count();
        });

        audio.join();
        EXPECT_EQ (allocations, 0);

        if (testsupport::LockCounter::counts())
        {
            EXPECT_EQ (locks, 0);
        }

        for (int ch = 0; ch < 2; ++ch)
            for (int i = raisedAt; i < a.getNumSamples(); ++i)
                ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << "channel " << ch << ", sample " << i;
    }
}

// A band switched to linear phase brings a latency the dry signal waits for from the
// first block that runs with it: the dry line for it is there before that block, so the
// dry never comes out undelayed (or too early) while the message loop has not yet
// reported the latency. Only the dry is heard: until the line has filled, silence, then
// the input the latency back.
TEST (EQLiveEdit, TheDryWaitsForALatencyFromTheFirstBlockThatRunsWithIt)
{
    LiveProcessor p;
    p.eq->getDry().setValue (nullptr, {}, true, 1.0);
    p.eq->getWet().setValue (nullptr, {}, true, 0.0);
    auto* band = p.addBand (1000.0, 6.0, false);
    const auto in = noise (48 * blockSize);
    auto out = in;
    p.run (out, 0, 8 * blockSize);
    ASSERT_EQ (p.frame->getLatencySamples(), 0);

    band->linearPhase.setValue (nullptr, {}, true, 1.0); // no message delivered after it
    p.run (out, 8 * blockSize, 40 * blockSize);
    const int latency = p.eq->getLatency();
    ASSERT_GT (latency, 6000);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 8 * blockSize; i < out.getNumSamples(); ++i)
        {
            const int from = i - latency;
            const float expected = from >= 8 * blockSize ? in.getSample (ch, from) : 0.0f;
            ASSERT_EQ (out.getSample (ch, i), expected) << "channel " << ch << ", sample " << i;
        }
}

// The dry line holds the latency's frames, no more, and goes once nothing is delayed.
TEST (EQLiveEdit, TheDryLineHoldsTheLatencyAndGoesWithIt)
{
    LiveProcessor p;
    auto* band = p.addBand (1000.0, 6.0, true);
    auto stream = noise (32 * blockSize);
    p.run (stream, 0, stream.getNumSamples());
    const int latency = p.eq->getLatency();
    ASSERT_GT (latency, 0);
    EXPECT_EQ (p.eq->getDryDelayBytes(), sizeof (StereoFrame) * (size_t) latency);

    band->linearPhase.setValue (nullptr, {}, true, 0.0);
    p.eq->updateLinearPhaseState();

    for (int i = 0; i < 50 && (p.eq->getLatency() != 0 || p.eq->getDryDelayBytes() != 0); ++i)
    {
        p.run (stream, 0, 4 * blockSize);
        p.scene().maintainStagesForTesting();
    }

    EXPECT_EQ (p.eq->getLatency(), 0);
    EXPECT_EQ (p.eq->getDryDelayBytes(), 0u);
}

// The offline oversampling's "sync" switched while the host renders offline: the element
// follows the oversampler the setting now asks for as soon as the builder's thread has
// looked (the message thread need not run), and what it reports (latency, processing
// rate) is what its blocks run, measured by an impulse. The oversampler it answered used
// to change at once while the blocks ran on with the other one until the host's next
// switch of the mode.
TEST (EQLiveEdit, ASyncSwitchedDuringAnOfflineRenderIsFollowedAndReportedAsTheBlocksRunIt)
{
    LiveProcessor p;
    p.addBand (1000.0, 6.0, false);
    auto& offline = p.eq->getOfflineOverSampler();
    offline.getTypeParameter().setValue (nullptr, {}, true, 1); // linear phase: a latency to measure
    offline.getRatioParameter().setValue (nullptr, {}, true, 2);
    offline.getSyncParameter().setValue (nullptr, {}, true, 1.0);
    p.frame->setNonRealtime (true);

    // The impulse's delay through the blocks, against the latency the host is told.
    const auto measure = [&p]
    {
        p.frame->reset();
        juce::AudioBuffer<float> stream (2, 16 * blockSize);
        stream.clear();

        for (int c = 0; c < 2; ++c)
            stream.setSample (c, blockSize, 1.0f);

        p.run (stream, 0, stream.getNumSamples());
        int peak = 0;

        for (int i = 1; i < stream.getNumSamples(); ++i)
            if (std::abs (stream.getSample (0, i)) > std::abs (stream.getSample (0, peak)))
                peak = i;

        return std::pair<int, int> { peak - blockSize, p.frame->getLatencySamples() };
    };

    struct Step { const char* description; double sync; int ratio; };
    const Step steps[] = { { "in sync: the real-time x1", 1.0, 1 }, { "sync off: the offline x4", 0.0, 4 }, { "in sync again", 1.0, 1 } };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.description);
        offline.getSyncParameter().setValue (nullptr, {}, true, step.sync);
        BackgroundBuilder::waitForAskedBuilds();

        EXPECT_EQ (p.eq->getActiveOverSampler().getRatio(), step.ratio);
        EXPECT_EQ (p.eq->getProcessingSampleRate(), step.ratio * rate);
        const auto [delay, reported] = measure();
        EXPECT_EQ (delay, reported);

        if (step.ratio > 1)
        {
            EXPECT_GT (reported, 0);
        }
    }
}

// The blocks of an equaliser with a band of every kind, the dry signal mixed in, both
// saturations, an LFO and a host slot the host writes from its audio thread before each
// block, and the modulation sources driven by the blocks' own MIDI (envelopes started and
// released by notes, a learned controller, a listener of the MIDI sender) or by the input
// (a follower), also while the message thread edits an envelope's curve or a source list
// between two blocks: the audio thread takes no mutex, of the framework's or the standard
// library's, on any of those paths, not even by trying one (a lock the message thread
// holds for a while would hold the block up, and one the block holds would hold up the
// message thread), and allocates nothing.
TEST (EQLiveEdit, TheAudioThreadWaitsForNoMutexAndAllocatesNothingOnAnyPath)
{
    // Where the build does not count the mutexes (the sanitizers keep the functions to
    // themselves), every path still runs, under the sanitizer's eyes, and the
    // allocations are counted.
    using Setup = std::function<void (ModulatedEQ&)>;
    using Events = std::function<void (juce::MidiBuffer&, int block)>;
    using Edit = std::function<void (ModulatedEQ&, int block)>;
    const auto set = [] (Parameter& p, double v) { p.setValue (nullptr, {}, true, v); };

    const auto wireEnvelope = [] (ModulatedEQ& p)
    {
        auto* envelope = new FlexibleEnvelope();
        envelope->drawStartingShape();
        envelope->moveTo (&p.sources().getEnvelopes());
        EXPECT_NE (p.addBell (1000.0, 6.0)->gain.connectSource (envelope, 0, nullptr), nullptr);
        return envelope;
    };

    // A note on every fourth block, off two blocks later.
    const Events notes = [] (juce::MidiBuffer& midi, int block)
    {
        if (block % 4 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60 + block % 12, (juce::uint8) 100), 10);
        else if (block % 4 == 2)
            midi.addEvent (juce::MidiMessage::noteOff (1, 60 + (block - 2) % 12), 20);
    };

    struct Case
    {
        const char* name;
        Setup setup;
        bool hostWrites = false;
        Events events = {};
        Edit betweenBlocks = {}; // the message thread's, after each counted block
        bool listens = false;    // a listener of the MIDI sender counts the notes
    };

    FlexibleEnvelope* edited = nullptr;

    const Case cases[] = {
        { "bells, the dry signal mixed in", [&] (ModulatedEQ& p)
          {
              p.addBell (300.0, 6.0);
              p.addBell (3000.0, -6.0);
              set (p.eq->getDry(), 0.3);
          } },
        { "a dynamic band", [&] (ModulatedEQ& p) { set (p.addBell (1000.0, 6.0)->ratio, 0.5); } },
        { "a linear-phase band, the dry signal mixed in", [&] (ModulatedEQ& p)
          {
              set (p.addBell (1000.0, 6.0)->linearPhase, 1.0);
              set (p.eq->getDry(), 0.3);
              p.eq->updateLinearPhaseState();
          } },
        { "a Butterworth pass", [&] (ModulatedEQ& p) { set (p.addBell (200.0, 0.0)->type, BandTypeParameter::highPass18); } },
        { "x4 oversampling, a dynamic band and a Butterworth pass", [&] (ModulatedEQ& p)
          {
              set (p.eq->getRealtimeOverSampler().getRatioParameter(), 2);
              set (p.addBell (1000.0, 6.0)->ratio, 0.5);
              set (p.addBell (200.0, 0.0)->type, BandTypeParameter::highPass18);
          } },
        { "the side listened to, the bands run on mid, one band soloed", [&] (ModulatedEQ& p)
          {
              p.addBell (300.0, 6.0);
              p.addBell (3000.0, -6.0)->setSoloed (true);
              set (p.eq->getScene().getListenSwitches().side, 1.0);
              set (p.eq->getScene().getProcSwitches().mid, 1.0);
          } },
        { "a band an LFO moves", [&] (ModulatedEQ& p) { p.wire (p.addBell (1000.0, 6.0)->gain, 0.5); } },
        { "both saturations", [&] (ModulatedEQ& p)
          {
              p.addBell (1000.0, 6.0);

              for (auto* s : { &p.eq->getScene().getInputSaturation(), &p.eq->getScene().getOutputSaturation() })
              {
                  set (s->getTypeParameter(), Saturation::full);
                  set (s->getMix(), 0.5);
              }
          } },
        { "a host slot written before each block", [&] (ModulatedEQ& p)
          {
              ASSERT_NE (p.addBell (1000.0, 6.0)->gain.connectSource (p.sources().getHostSlots().getSlot (0), 0, nullptr), nullptr);
          }, true },
        { "an envelope MIDI notes start and release", [&] (ModulatedEQ& p) { wireEnvelope (p); }, false, notes },
        { "a follower of the input", [&] (ModulatedEQ& p)
          {
              auto* follower = new EnvelopeFollowerModulationSource();
              follower->moveTo (&p.sources().getFollowers());
              EXPECT_NE (p.addBell (1000.0, 6.0)->gain.connectSource (follower, 0, nullptr), nullptr);
          } },
        { "a learned controller, moved in every block", [&] (ModulatedEQ& p)
          {
              auto* controller = p.sources().getMidiHub().getMidiSources().getControllerSource (7);
              EXPECT_NE (p.addBell (1000.0, 6.0)->gain.connectSource (controller, 0, nullptr), nullptr);
          }, false, [] (juce::MidiBuffer& midi, int block)
          {
              midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, (block * 17) % 128), 5);
              midi.addEvent (juce::MidiMessage::controllerEvent (1, 8, 64), 6); // not learned
          } },
        { "a listener of the MIDI sender", [&] (ModulatedEQ& p) { p.addBell (1000.0, 6.0); }, false, notes, {}, true },
        { "an envelope whose curve is edited between blocks while notes play it", [&] (ModulatedEQ& p)
          {
              edited = wireEnvelope (p);
          }, false, notes, [&] (ModulatedEQ&, int block)
          {
              edited->getSegment (2)->setValue (0.1 + 0.05 * (block % 5));
              edited->notifyLoopChanged();
          } },
        { "LFOs added and removed between blocks", [&] (ModulatedEQ& p) { p.wire (p.addBell (1000.0, 6.0)->gain, 0.5); }, false, {},
          [&] (ModulatedEQ& p, int block)
          {
              auto& lfos = p.sources().getLFOs();

              if (block % 2 == 0)
                  (new LFO())->moveTo (&lfos);
              else if (auto* lfo = lfos.getTypedSource (lfos.size() - 1))
                  lfo->moveTo (nullptr), delete lfo;
          } },
    };

    struct NoteCounter : MidiListener
    {
        using MidiListener::MidiListener;
        void handleNoteOn (const juce::MidiMessage&) override { ++ons; }
        std::atomic<int> ons { 0 };
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ModulatedEQ p { blockSize };
        c.setup (p);
        ModulatedEQ::deliverMessages();
        const int slot = p.hostIndexOfSlot (0);
        int locks = -1, tries = -1, allocations = -1;

        std::unique_ptr<NoteCounter> listener;

        if (c.listens)
        {
            listener = std::make_unique<NoteCounter> (&p.sources().getMidiHub());
            listener->setListening (true);
        }

        // Every block's events, made before the blocks run.
        std::vector<juce::MidiBuffer> midi (24);

        if (c.events)
            for (int b = 0; b < (int) midi.size(); ++b)
                c.events (midi[(size_t) b], b);

        // The counted block that ended, and the one after which the message thread's
        // edit is done (the audio thread waits for it spinning, without a lock).
        std::atomic<int> blockDone { -1 }, editDone { -1 };

        // The host's audio thread: a few blocks first (a band's first block may still
        // take what its preparation left), then the counted ones.
        std::thread audio ([&]
        {
            auto stream = noise (24 * blockSize);

            const auto play = [&] (int from, int to)
            {
                for (int b = from; b < to; ++b)
                {
                    if (c.hostWrites)
                        p.frame->getParameters()[slot]->setValue ((float) (b % 2));

                    juce::AudioBuffer<float> block (stream.getArrayOfWritePointers(), 2, b * blockSize, blockSize);
                    p.frame->processBlock (block, midi[(size_t) b]);

                    if (c.betweenBlocks && b >= 8)
                    {
                        blockDone = b;

                        while (editDone.load() != b)
                            std::this_thread::yield();
                    }
                }
            };

            play (0, 8);
            const testsupport::LockCounter counter;
            const testsupport::AllocationCounter allocationCounter;
            play (8, 24);
            locks = counter.count();
            tries = counter.tries();
            allocations = allocationCounter.count();
        });

        if (c.betweenBlocks)
            for (int b = 8; b < 24; ++b)
            {
                while (blockDone.load() != b)
                    std::this_thread::yield();

                c.betweenBlocks (p, b);
                ModulatedEQ::deliverMessages();
                editDone = b;
            }

        audio.join();

        if (testsupport::LockCounter::counts())
        {
            EXPECT_EQ (locks, 0) << "the audio thread took a mutex";
            EXPECT_EQ (tries, 0) << "the audio thread tried a mutex";
        }

        EXPECT_EQ (allocations, 0) << "the audio thread allocated";

        if (listener != nullptr)
        {
            EXPECT_EQ (listener->ons.load(), 6); // the note-ons of blocks 0, 4, .. 20
        }
    }
}

// A band builds its own linear-phase stage only once it may be heard through it: a
// dynamic band in minimum phase has none, and gets it when a host slot is bound to its
// phase switch. The host's write of the switch then counts from the block it arrives
// with: every block up to it is the same as without the write, and the next one, which
// finds the kernel the write's block asked for designed (a real-time host leaves the
// designers the time between blocks; the audio thread designs none), is not; the band
// is heard in minimum phase until then, and no block takes a lock or allocates.
TEST (EQLiveEdit, AHostWriteOfADynamicBandsPhaseSwitchIsHeardOnceItsKernelIsDesigned)
{
    constexpr int blockSize = 256, numBlocks = 48, writeBefore = 24;
    const auto tone = sinemeasurement::sine (1000.0, blockSize * numBlocks);

    struct Render
    {
        juce::AudioBuffer<float> output;
        int locks = 0, allocations = 0;
    };

    const auto render = [&] (bool write)
    {
        ModulatedEQ p (blockSize);
        auto* band = p.addBell (1000.0, 9.0);
        band->ratio.setValue (nullptr, {}, true, 1.0);
        band->getCompressor().threshold.setValue (nullptr, {}, true, -60.0);
        ModulatedEQ::deliverMessages();
        EXPECT_EQ (band->findOwnStage(), nullptr);

        EXPECT_NE (band->linearPhase.connectSource (p.sources().getHostSlots().getSlot (0), 0, nullptr), nullptr);
        ModulatedEQ::deliverMessages();
        EXPECT_NE (band->findOwnStage(), nullptr);

        Render r { tone };
        const int index = p.hostIndexOfSlot (0);
        juce::MidiBuffer midi;

        for (int i = 0; i < numBlocks; ++i)
        {
            if (write && i == writeBefore)
                p.frame->getParameters()[index]->setValue (1.0f);

            juce::AudioBuffer<float> block (r.output.getArrayOfWritePointers(), 2, i * blockSize, blockSize);
            const testsupport::LockCounter lockCounter;
            const testsupport::AllocationCounter allocationCounter;
            p.frame->processBlock (block, midi);
            r.locks += lockCounter.count() + lockCounter.tries();
            r.allocations += allocationCounter.count();
            EXPECT_TRUE (testsupport::waitForKernelDesigns (p.eq->getScene())) << "the linear-phase kernels due were never designed";
        }

        EXPECT_EQ (band->linearPhase.getValue(), write ? 1.0 : 0.0);
        return r;
    };

    const auto without = render (false);
    const auto with = render (true);

    const auto firstDifferentBlock = [&]
    {
        for (int i = 0; i < numBlocks * blockSize; ++i)
            for (int ch = 0; ch < 2; ++ch)
                if (with.output.getSample (ch, i) != without.output.getSample (ch, i))
                    return i / blockSize;

        return numBlocks;
    }();

    EXPECT_EQ (firstDifferentBlock, writeBefore + 1);
    EXPECT_EQ (with.allocations, 0);

    if (testsupport::LockCounter::counts())
    {
        EXPECT_EQ (with.locks, 0);
    }
}

} // namespace eq_scenes_live_edit_test
