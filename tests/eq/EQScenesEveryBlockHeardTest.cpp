// What a host hears while the model changes under its blocks: a band dragged, edits of
// every kind, wiring changes, restores, the oversampling's filter, a saturation's
// oversampling, a growing dry delay, the model's locks held. The host's audio thread
// plays a steady tone and measures every block: each comes out equalised, none dry and
// none silent. Run these under ThreadSanitizer and AddressSanitizer too.

#include "EQScenesThreadsTestSupport.h"
#include "plugin/PresetChanges.h"
#include "plugin/PresetList.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace eq_scenes_every_block_heard_test
{

using namespace eq_scenes_threads_support;

//==============================================================================
namespace
{
constexpr double toneHz = 1000.0;
constexpr float toneLevel = 0.1f;

/** The host's audio thread playing a steady 1 kHz tone block after block (one block per
    period when paced, as a device runs them) and measuring each block: its output level
    over the tone's, and how long processBlock took. */
struct TonePlayer
{
    /** asWrapper: as a host's plug-in wrapper runs a block, under the processor's
        callback lock, and silence while the processor has its processing suspended.
        hz: the tone's pitch. */
    TonePlayer (Workers& workers, MultiFxFrame& frame, bool paced, int maxBlocks = 4000, bool asWrapper = false, double hz = toneHz)
        : gains ((size_t) maxBlocks, 0.0f), blockMs ((size_t) maxBlocks, 0.0)
    {
        workers.start ([this, &frame, paced, asWrapper, hz]
        {
            juce::AudioBuffer<float> block (2, blockSize);
            juce::MidiBuffer midi;
            const double w = juce::MathConstants<double>::twoPi * hz / sinemeasurement::rate;
            const auto period = std::chrono::microseconds ((int) (1.0e6 * blockSize / sinemeasurement::rate));
            const float toneRms = toneLevel / std::sqrt (2.0f);

            for (int n = 0; playing.load() && n < (int) gains.size(); ++n)
            {
                const auto start = Clock::now();

                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < blockSize; ++i)
                        block.setSample (c, i, toneLevel * (float) std::sin (w * (double) (n * blockSize + i)));

                if (asWrapper)
                {
                    const juce::ScopedLock sl (frame.getCallbackLock());

                    if (frame.isSuspended())
                        block.clear();
                    else
                        frame.processBlock (block, midi);
                }
                else
                {
                    frame.processBlock (block, midi);
                }

                blockMs[(size_t) n] = msSince (start);
                gains[(size_t) n] = block.getRMSLevel (0, 0, blockSize) / toneRms;
                blocks = n + 1;

                if (paced)
                    std::this_thread::sleep_until (start + period);
            }

            playing = false;
        });
    }

    void waitForBlocks (int n) const
    {
        for (const int until = blocks.load() + n; blocks.load() < until && playing.load();)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    /** The smallest gain and the longest block among blocks from .. to - 1. */
    float lowestGain (int from, int to) const { return *std::min_element (gains.begin() + from, gains.begin() + to); }
    double longestMs (int from, int to) const { return *std::max_element (blockMs.begin() + from, blockMs.begin() + to); }

    std::vector<float> gains;
    std::vector<double> blockMs;
    std::atomic<bool> playing { true };
    std::atomic<int> blocks { 0 };
};

/** The blocks [from, to) the host played while change ran on this thread, from its 40th
    block on (past the first glides); the host stops playing after it. */
std::pair<int, int> whilePlaying (Workers& workers, TonePlayer& host, const std::function<void()>& change)
{
    int from = 0, to = 0;

    workers.finish ([&]
    {
        host.waitForBlocks (40);
        from = host.blocks.load();
        change();
        to = host.blocks.load();
        host.playing = false;
    });

    return { from, to };
}

/** A bell of +12 dB at the tone: the tone comes out four times as loud, the dry input
    as loud as it went in. */
constexpr double bellDb = 12.0;
constexpr float heardAtLeast = 2.0f; // +6 dB: between dry (1) and the bell's 9 .. 12 dB
} // namespace

// A view drags a bell's gain at 60 steps a second (one undo transaction per gesture, each
// step under the instance's model change, as the graph writes it) while the host plays
// paced blocks: every block comes out equalised, not one as the dry input.
TEST (EQConcurrency, ADraggedBandIsHeardInEveryBlock)
{
    ModulatedEQ p { blockSize };
    auto* band = p.addBell (toneHz, bellDb);
    auto& history = *p.frame->getHistory();
    ModulatedEQ::deliverMessages();
    Workers workers;
    TonePlayer host (workers, *p.frame, true);
    int from = 0, to = 0;

    workers.finish ([&]
    {
        host.waitForBlocks (40); // past the bell's first glide
        from = host.blocks.load();

        for (int gesture = 0; gesture < 6; ++gesture)
        {
            history.beginNewTransaction ("drag band");

            for (int step = 0; step < 10; ++step)
            {
                {
                    const EQScenes::LockedChange change (*p.eq);
                    band->gain.setValue (&history, {}, true, (bellDb - 0.3 * (step + gesture % 2)) / 15.0);
                }

                ModulatedEQ::deliverMessages();
                std::this_thread::sleep_for (std::chrono::milliseconds (16));
            }
        }

        to = host.blocks.load();
        host.playing = false;
    });

    ASSERT_GT (to - from, 100);
    EXPECT_GT (host.lowestGain (from, to), heardAtLeast);
    EXPECT_EQ (p.frame->getBlocksPassedUnprocessed(), 0);

    // The drag arrived: the last step's gain is what the blocks play now.
    ModulatedEQ::deliverMessages();
    EXPECT_NEAR (sinemeasurement::gainDbAt ([&] (const juce::AudioBuffer<float>& in) { return p.run (in); }, toneHz),
                 bellDb - 0.3 * 10, 0.1);
}

// The oversampling's filter type changes while the host plays paced blocks, with enough
// bands that preparing the scene again would outlast the gap between two blocks: the factor
// stays, so nothing the blocks work in is exchanged and no block passes as the dry input;
// the blocks take the new filters as the renderers hand them over.
//
// Each change moves the filters' delay (linear phase delays, the cascade hardly), and the
// block of the change crosses from the stream as late as before to the one as late as
// now. Two copies of a tone that far apart cancel each other in the middle of such a
// crossing at a high pitch; the tone here is low (one whole cycle in a block), so that
// a crossing hardly lowers it and a block falls near the dry level only when it leaves
// the bell out.
TEST (EQConcurrency, AnOversamplingFilterChangeThatKeepsTheFactorKeepsNoBlockOut)
{
    constexpr double lowToneHz = sinemeasurement::rate / blockSize;

    ModulatedEQ p { blockSize };
    auto& oversampler = p.eq->getRealtimeOverSampler();
    oversampler.getRatioParameter().setValue (nullptr, {}, true, 1.0);
    p.addBell (lowToneHz, bellDb);

    for (int i = 0; i < 300; ++i)
        p.eq->getScene().createBand (nullptr, BandTypeParameter::peak, 3000.0 + 40.0 * i, 0.0);

    ModulatedEQ::deliverMessages();
    Workers workers;
    TonePlayer host (workers, *p.frame, true, 4000, false, lowToneHz);

    const auto [from, to] = whilePlaying (workers, host, [&]
    {
        for (int change = 0; change < 20; ++change)
        {
            oversampler.getTypeParameter().setValue (nullptr, {}, true, (change + 1) % 2);
            ModulatedEQ::deliverMessages();
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    });

    ASSERT_EQ (oversampler.getRatio(), 2);
    ASSERT_GT (to, from);
    EXPECT_EQ (p.frame->getBlocksPassedUnprocessed(), 0);
    EXPECT_GT (host.lowestGain (from, to), heardAtLeast) << "a block played while the filter type changed left the bell out";
}

// While the host plays paced blocks, the message thread wires an LFO to the tone band's
// gain (as its menu does, in a named transaction), a second connection of the same LFO to
// another band, removes one of them, undoes and redoes, and loads a preset holding
// connections (which replaces the sources and every connection). No block is left alone
// (passed as the dry input) because the wiring is changing, and the wiring steps' blocks
// come out equalised.
TEST (EQConcurrency, WiringChangesAndRestoresPassNoBlockDry)
{
    ModulatedEQ p { blockSize };
    auto& scene = p.eq->getScene();
    auto& presets = p.product->getPresetList();
    auto& history = *p.frame->getHistory();
    auto& lfos = p.sources().getLFOs();
    p.addBell (toneHz, bellDb);
    p.addBell (200.0, 3.0);

    // The tone's bell, whichever object the last preset load made of it.
    auto bells = [&]
    {
        EQSceneBand* tone = nullptr;
        EQSceneBand* low = nullptr;

        for (auto* b : scene.getBands())
            (b->gain.getValue() > 0.5 ? tone : low) = b;

        return std::make_pair (tone, low);
    };

    p.wire (bells().first->gain, 0.05);
    p.wire (bells().second->frequency, 0.2);
    const auto wiredPreset = p.folders.root.getChildFile ("wired.xml");
    ASSERT_NE (presets.save (wiredPreset), nullptr);
    ModulatedEQ::deliverMessages();

    const int passedBefore = p.frame->getBlocksPassedUnprocessed();
    Workers workers;
    TonePlayer host (workers, *p.frame, true);
    int from = 0, to = 0;

    workers.finish ([&]
    {
        host.waitForBlocks (40);
        from = host.blocks.load();

        auto step = [&] (const std::function<void()>& change)
        {
            {
                const EQScenes::LockedChange locked (*p.eq);
                change();
            }

            ModulatedEQ::deliverMessages();
            std::this_thread::sleep_for (std::chrono::milliseconds (3));
        };

        for (int round = 0; round < 20; ++round)
        {
            const auto found = bells();
            auto* tone = found.first;
            auto* low = found.second;
            ASSERT_NE (tone, nullptr);
            ASSERT_NE (low, nullptr);
            ModulationConnection* onGain = nullptr;
            ModulationConnection* onLow = nullptr;
            auto* lfo = new LFO();
            const int wiringFrom = host.blocks.load();

            step ([&]
            {
                history.beginNewTransaction ("add modulation");
                lfo->moveTo (&lfos, -1, &history);
                onGain = tone->gain.connectSource (lfo, 0, &history);
            });
            ASSERT_NE (onGain, nullptr);
            step ([&] { onGain->getDepth().setValue (&history, {}, true, 0.05); });
            step ([&]
            {
                history.beginNewTransaction ("add modulation");
                onLow = low->gain.connectSource (lfo, 0, &history);
            });
            ASSERT_NE (onLow, nullptr);
            step ([&]
            {
                history.beginNewTransaction ("remove modulation");
                onLow->moveToTrash (&history);
            });
            step ([&] { history.undo(); });
            step ([&] { history.undo(); });
            step ([&] { history.redo(); });
            step ([&]
            {
                history.beginNewTransaction ("remove modulation");
                onGain->moveToTrash (&history);
            });

            // The wiring steps' blocks are heard equalised (a preset load also makes new
            // bands, which glide in: the counter of blocks left alone covers it).
            const int wiringTo = host.blocks.load();

            if (wiringTo > wiringFrom)
            {
                EXPECT_GT (host.lowestGain (wiringFrom, wiringTo), heardAtLeast) << "a block passed the dry input";
            }

            UndoablePresetChange (&presets, wiredPreset).perform();
            ModulatedEQ::deliverMessages();
        }

        to = host.blocks.load();
        host.playing = false;
    });

    ASSERT_GT (to - from, 40);
    EXPECT_EQ (p.frame->getBlocksPassedUnprocessed(), passedBefore);
}

// The message thread edits bands of every kind while the host's blocks run: a bell's
// gain, frequency and width, a band whose type steps through the biquads and the
// Butterworth passes (each of which replaces the band's pass design), and a dynamic
// band whose detector band follows it. The blocks read what the edits publish, never
// the values or the pass design being written (ThreadSanitizer), and every block
// comes out finite and heard.
TEST (EQConcurrency, BandEditsOfEveryKindWhileTheBlocksRun)
{
    ModulatedEQ p { blockSize };
    auto* bell = p.addBell (toneHz, bellDb);
    auto* stepped = p.addBell (100.0, 0.0);
    auto* dynamic = p.addBell (3000.0, 6.0);
    dynamic->ratio.setValue (nullptr, {}, true, 0.5);
    ModulatedEQ::deliverMessages();
    Workers workers;
    TonePlayer host (workers, *p.frame, false);
    int to = 0;

    workers.finish ([&]
    {
        host.waitForBlocks (20);

        for (int round = 0; round < 88 && host.playing.load(); ++round)
        {
            {
                const EQScenes::LockedChange change (*p.eq);
                bell->gain.setValue (nullptr, {}, true, (bellDb - 3.0 * (round % 3)) / 15.0);
                bell->frequency.setValue (nullptr, {}, true, bell->frequency.frequencyToValue (toneHz * (1.0 + 0.01 * (round % 5))));
                bell->width.setValue (nullptr, {}, true, 0.3 + 0.1 * (round % 4));
                stepped->setType (round % 11, nullptr);
                stepped->frequency.setValue (nullptr, {}, true, stepped->frequency.frequencyToValue (round % 2 == 0 ? 60.0 : 120.0));
                dynamic->gain.setValue (nullptr, {}, true, (round % 2 == 0 ? 6.0 : -6.0) / 15.0);
                dynamic->frequency.setValue (nullptr, {}, true, dynamic->frequency.frequencyToValue (2500.0 + 100.0 * (round % 7)));
            }

            ModulatedEQ::deliverMessages();
            host.waitForBlocks (1);
        }

        host.waitForBlocks (4);
        to = host.blocks.load();
        host.playing = false;
    });

    ASSERT_GT (to, 100);

    for (int n = 0; n < to; ++n)
        ASSERT_TRUE (std::isfinite (host.gains[(size_t) n])) << "block " << n;

    // Whatever the stepped band is (its steepest, a 12 dB/octave low pass at 60 Hz, takes
    // the tone down by about 49 dB), the bell's +6 dB or more keep it above -60 dB.
    EXPECT_GT (host.lowestGain (20, to), 0.001f);
    EXPECT_EQ (p.frame->getBlocksPassedUnprocessed(), 0);
}

// The thread that changes the model holds each lock a change takes, for longer than many
// blocks: the host's blocks neither wait for it nor pass the dry input meanwhile.
TEST (EQConcurrency, BlocksRunOnWhileTheModelHoldsItsLocks)
{
    struct Case
    {
        const char* name;
        std::function<std::function<void()> (EQScenes&)> hold; // takes the lock, returns its release
        double dry = 0.0;                                       // the equaliser's dry signal mixed in
    };

    const auto holdSceneLock = [] (EQScenes& eq)
    {
        eq.getScene().getLock().enter();
        return std::function<void()> ([&eq] { eq.getScene().getLock().exit(); });
    };

    const Case cases[] = {
        { "element lock", [] (EQScenes& eq) { eq.getLock().enter(); return std::function<void()> ([&eq] { eq.getLock().exit(); }); } },
        { "scene lock", holdSceneLock },
        { "scene lock, with the dry signal mixed in", holdSceneLock, 0.5 },
        { "model change", [] (EQScenes& eq) { eq.beginLockedChange(); return std::function<void()> ([&eq] { eq.endLockedChange(); }); } },
    };

    constexpr int heldBlocks = 30;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ModulatedEQ p { blockSize };
        p.addBell (toneHz, bellDb);
        p.eq->getDry().setValue (nullptr, {}, true, c.dry);
        ModulatedEQ::deliverMessages();
        Workers workers;
        // Paced, and playing until told: the blocks go on however late this thread looks.
        TonePlayer host (workers, *p.frame, true);
        int from = 0, to = 0;
        bool ranWhileHeld = false;

        workers.finish ([&]
        {
            host.waitForBlocks (40);
            const auto release = c.hold (*p.eq);
            from = host.blocks.load();
            // Generous for a loaded machine: blocks that wait for the lock never get there.
            const auto until = Clock::now() + std::chrono::seconds (10);

            while (host.blocks.load() < from + heldBlocks && host.playing.load() && Clock::now() < until)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));

            to = host.blocks.load();
            ranWhileHeld = to >= from + heldBlocks;
            release();
            host.playing = false;
        });

        EXPECT_TRUE (ranWhileHeld) << "blocks waited for the lock";

        if (to > from)
        {
            EXPECT_GT (host.lowestGain (from, to), heardAtLeast) << "a block passed the dry input";
        }
    }
}

// The scene's input saturation shapes a tone while another thread changes its
// oversampling: it holds the oversampler's lock as a change does, for longer than many
// blocks, or it steps the oversampling ratio (new filters, a new processing rate for
// the shaping). The blocks take no lock of the saturation: every block is shaped
// (the saturation adds its harmonics to the tone), none passes it by.
TEST (EQConcurrency, ASaturationShapesEveryBlockWhileItsOversamplingChanges)
{
    struct Case
    {
        const char* name;
        // Runs while the blocks are measured; waitForBlocks (n) lets n blocks run.
        std::function<void (Saturation&, const std::function<void (int)>&)> change;
    };

    const Case cases[] = {
        { "its oversampler's lock held", [] (Saturation& s, const std::function<void (int)>& waitForBlocks)
          {
              const juce::ScopedLock held (s.getRealtimeOverSampler().getLock());
              waitForBlocks (30);
          } },
        { "its ratio stepped", [] (Saturation& s, const std::function<void (int)>& waitForBlocks)
          {
              for (int step = 1; step <= 15; ++step)
              {
                  s.getRealtimeOverSampler().getRatioParameter().setValue (nullptr, {}, true, (double) (step % 3));
                  ModulatedEQ::deliverMessages();
                  waitForBlocks (2);
              }
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ModulatedEQ p { blockSize };
        auto& saturation = p.eq->getScene().getInputSaturation();
        saturation.getTypeParameter().setValue (nullptr, {}, true, (double) Saturation::agressive);
        saturation.getMix().setValue (nullptr, {}, true, 1.0);
        ModulatedEQ::deliverMessages();

        std::atomic<bool> playing { true };
        std::atomic<int> blocks { 0 }, unshaped { 0 }, notFinite { 0 };
        std::atomic<bool> measuring { false };
        Workers workers;

        workers.start ([&]
        {
            const double w = juce::MathConstants<double>::twoPi * toneHz / sinemeasurement::rate;
            juce::AudioBuffer<float> in (2, blockSize), block (2, blockSize);
            juce::MidiBuffer midi;

            for (int n = 0; playing.load() || n < 20; ++n)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        in.setSample (ch, i, 0.5f * (float) std::sin (w * (double) (n * blockSize + i)));

                block.makeCopyOf (in, true);
                const bool measured = measuring.load();
                p.frame->processBlock (block, midi);
                float largest = 0.0f;

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                    {
                        const float out = block.getSample (ch, i);

                        if (! std::isfinite (out))
                            ++notFinite;

                        largest = std::max (largest, std::abs (out - in.getSample (ch, i)));
                    }

                // Its squared term at this level is some hundredths of full scale.
                if (measured && largest < 1.0e-3f)
                    ++unshaped;

                ++blocks;
            }
        });

        const std::function<void (int)> waitForBlocks = [&blocks] (int n)
        {
            for (const int until = blocks.load() + n; blocks.load() < until;)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        };

        int measuredBlocks = 0;

        workers.finish ([&]
        {
            waitForBlocks (20);
            const int from = blocks.load();
            measuring = true;
            c.change (saturation, waitForBlocks);
            waitForBlocks (2);
            measuring = false;
            measuredBlocks = blocks.load() - from;
            playing = false;
        });

        EXPECT_GE (measuredBlocks, 30);
        EXPECT_EQ (unshaped.load(), 0) << "blocks passed the saturation by";
        EXPECT_EQ (notFinite.load(), 0);
    }
}

//==============================================================================
namespace
{
/** The level ratio, in dB, between a block's gain and a state's steady gain. */
double dbFrom (float gain, float steady) { return 20.0 * std::log10 (juce::jmax (1.0e-6f, gain) / steady); }
} // namespace

// A host restores states on a thread of its own, alternating between a state whose bell
// lifts the tone by 12 dB and one whose bell cuts it by 12 dB, while its wrapper runs
// paced blocks (under the callback lock, silence while processing is suspended). Every
// block comes out as one of the two states filters the tone, or, in the blocks of the
// crossfade after a restore, between them: none silent, none dry outside a crossfade.
// After each restore the restored state is heard.
TEST (EQConcurrency, AHostRestoreSwitchesBetweenStatesWithNoSilentOrDryBlock)
{
    // The cut state differs in the band's gain alone, or in the scene's scale too (the
    // band's gain is a share of it): the band of the state before at the new scale would
    // be a block at twice the lift.
    for (const double cutScale : { 15.0, 30.0 })
    {
        SCOPED_TRACE ("the cut state's scale " + juce::String (cutScale));
        ModulatedEQ p { blockSize };
        auto* bell = p.addBell (toneHz, bellDb);
        ModulatedEQ::deliverMessages();

        auto save = [&]
        {
            juce::MemoryBlock state;
            p.frame->getStateInformation (state);
            return state;
        };

        const auto lifted = save();
        bell->gain.setValue (nullptr, {}, true, -bellDb / cutScale);
        p.eq->getScene().getScaleParameter().setValue (nullptr, {}, true, cutScale);
        ModulatedEQ::deliverMessages();
        const auto cut = save();
        p.frame->setStateInformation (lifted.getData(), (int) lifted.getSize());
        ModulatedEQ::deliverMessages();

        Workers workers;
        TonePlayer host (workers, *p.frame, true, 4000, true);
        constexpr int restores = 8;
        int restoredAt[restores + 1] = {}, startedAt[restores] = {};
        int to = 0;

        workers.finish ([&]
        {
            host.waitForBlocks (40);
            restoredAt[0] = host.blocks.load();

            for (int r = 0; r < restores; ++r)
            {
                const auto& state = r % 2 == 0 ? cut : lifted;
                // The host's thread takes the message manager's lock for the restore: this
                // thread, the message thread, goes on delivering messages meanwhile.
                std::atomic<bool> restored { false };
                startedAt[r] = host.blocks.load();
                std::thread hostThread ([&]
                {
                    p.frame->setStateInformation (state.getData(), (int) state.getSize());
                    restored = true;
                });

                while (! restored.load())
                    juce::dispatchNextMessageOnSystemQueue (true);

                hostThread.join();
                restoredAt[r + 1] = host.blocks.load();
                host.waitForBlocks (12);
            }

            to = host.blocks.load();
            host.playing = false;
        });

        // Twelve blocks after each restore at least (a restore may take no block at all).
        ASSERT_GE (to - restoredAt[0], 12 * restores);

        // The two states' steady levels: the lifted one on the block before the first restore,
        // the cut one eight blocks after the first restore returned (the second starts twelve
        // blocks after it; the blocks run on through a restore, so the block before the second
        // restore returns may already play the lifted state again).
        const float liftedGain = host.gains[(size_t) restoredAt[0] - 1];
        const float cutGain = host.gains[(size_t) restoredAt[1] + 8];
        EXPECT_NEAR (dbFrom (liftedGain, 1.0f), bellDb, 1.0);
        EXPECT_NEAR (dbFrom (cutGain, 1.0f), -bellDb, 1.0);

        // The sound crosses over from the block that takes the restored state, for the
        // stages' crossfade (256 frames): those blocks lie between the two levels.
        const auto crossing = [&] (int n)
        {
            for (int r = 0; r < restores; ++r)
                if (n >= startedAt[r] && n <= restoredAt[r + 1] + 256 / blockSize + 1)
                    return true;

            return false;
        };

        for (int n = restoredAt[0]; n < to; ++n)
        {
            const float g = host.gains[(size_t) n];
            const bool asLifted = std::abs (dbFrom (g, liftedGain)) < 2.0;
            const bool asCut = std::abs (dbFrom (g, cutGain)) < 2.0;
            const bool between = dbFrom (g, cutGain) > -2.0 && dbFrom (g, liftedGain) < 2.0;
            EXPECT_TRUE (asLifted || asCut || (crossing (n) && between))
                << "block " << n << " at " << dbFrom (g, 1.0f) << " dB from the dry tone";
        }

        // After each restore the state restored is what the blocks play.
        for (int r = 0; r < restores; ++r)
        {
            const int settled = juce::jmin (to, restoredAt[r + 1] + 4) - 1;
            EXPECT_NEAR (dbFrom (host.gains[(size_t) settled], 1.0f), r % 2 == 0 ? -bellDb : bellDb, 1.0) << "restore " << r;
        }

        EXPECT_EQ (p.frame->getBlocksPassedUnprocessed(), 0);
    }
}

// "dry through" mixes the input, delayed by the latency, into the equalised signal. The
// DFT size of a linear-phase band steps up while the host runs blocks back to back, each
// step lengthening the latency beyond the dry delay line the blocks hold: a longer line
// is built beside them and handed over, and no block is left alone meanwhile.
TEST (EQConcurrency, ADryDelayGrowingForALongerLatencyKeepsNoBlockOut)
{
    ModulatedEQ p { blockSize };
    auto* bell = p.addBell (toneHz, bellDb);
    p.eq->getDry().setValue (nullptr, {}, true, 0.5);
    p.eq->getTransformer().getOrderParameter().setValue (nullptr, {}, true, 10.0);
    bell->linearPhase.setValue (nullptr, {}, true, 1.0);
    ModulatedEQ::deliverMessages();
    const int latencyBefore = p.eq->getLatency();
    const int passedBefore = p.frame->getBlocksPassedUnprocessed();
    ASSERT_GT (latencyBefore, 0);

    Workers workers;
    TonePlayer host (workers, *p.frame, false, 200000);

    workers.finish ([&]
    {
        host.waitForBlocks (20);

        for (const double order : { 12.0, 14.0, 16.0 })
        {
            p.eq->getTransformer().getOrderParameter().setValue (nullptr, {}, true, order);
            ModulatedEQ::deliverMessages();
            host.waitForBlocks (8);
        }

        host.playing = false;
    });

    EXPECT_GE (p.eq->getLatency(), 32 * latencyBefore);
    EXPECT_EQ (p.frame->getBlocksPassedUnprocessed(), passedBefore);
}

} // namespace eq_scenes_every_block_heard_test
