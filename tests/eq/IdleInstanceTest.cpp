// An instance with nothing to do passes its blocks without taking its model's locks.
// What must hold: whatever would make it do something takes effect from the next block
// (the answers it reads without the locks are kept up to date), a block never waits for
// a lock some other thread holds while nothing is to be done, a model change under way
// still has its blocks left alone, and blocks running beside any model change stay safe.

#include "ModulatedEQ.h"
#include "StereoNoise.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace idle_instance_test
{

namespace
{
using stereonoise::largestDifference;

juce::AudioBuffer<float> noise (int samples) { return stereonoise::noise (samples, 3); }
} // namespace

TEST (IdleInstance, EveryChangeThatGivesTheInstanceWorkActsFromTheNextBlock)
{
    struct Case
    {
        const char* name;
        std::function<void (ModulatedEQ&)> change;
    };

    const std::vector<Case> cases {
        { "a bell added", [] (ModulatedEQ& m) { m.addBell (1000.0, 12.0); } },
        { "the instance's wet at half", [] (ModulatedEQ& m) { m.eq->getWet().setValue (nullptr, {}, true, 0.5); } },
        { "the instance's dry mixed in", [] (ModulatedEQ& m) { m.eq->getDry().setValue (nullptr, {}, true, 0.5); } },
        { "oversampled x2", [] (ModulatedEQ& m)
          {
              m.eq->getActiveOverSampler().getRatioParameter().setValue (nullptr, {}, true, 1.0);
              m.deliverMessages();
          } },
        { "the input saturation shaping", [] (ModulatedEQ& m)
          {
              auto& saturation = m.eq->getScene().getInputSaturation();
              saturation.getTypeParameter().setValue (nullptr, {}, true, 2.0);
              saturation.getMix().setValue (nullptr, {}, true, 1.0);
          } },
        { "listening to the side", [] (ModulatedEQ& m) { m.eq->getScene().getListenSwitches().setListenMode (4); } },
        { "listening to a band", [] (ModulatedEQ& m) { m.eq->getScene().unmuteMonitorBand(); } },
    };

    const auto in = noise (8 * 512);

    for (const auto& c : cases)
    {
        ModulatedEQ m;
        m.deliverMessages();

        // Idle: the blocks come back as they went in.
        ASSERT_EQ (largestDifference (m.run (in), in), 0.0f) << c.name;

        c.change (m);
        const auto out = m.run (noise (512));
        EXPECT_GT (largestDifference (out, noise (512)), 1.0e-3f) << c.name << ": the first block after the change";
    }
}

TEST (IdleInstance, PassesItsBlocksWhileAnotherThreadHoldsTheModelsLocks)
{
    ModulatedEQ m;
    const auto in = noise (512);
    auto runBlocks = [&m, &in]
    {
        for (int i = 0; i < 20; ++i)
            if (largestDifference (m.run (in), in) != 0.0f)
                return false;

        return true;
    };

    // Another thread holds the element's lock and the scene's (as a connection being
    // wired and a band list being edited do): the blocks do not wait for them.
    {
        std::promise<void> held, release;
        auto releaseSignal = release.get_future().share();

        std::thread holder ([&]
        {
            const juce::ScopedLock element (m.eq->getLock());
            const juce::ScopedLock scene (m.eq->getScene().getLock());
            held.set_value();
            releaseSignal.wait();
        });

        held.get_future().wait();
        auto blocks = std::async (std::launch::async, runBlocks);
        const bool finished = blocks.wait_for (std::chrono::seconds (5)) == std::future_status::ready;
        release.set_value();
        holder.join();

        ASSERT_TRUE (finished) << "the blocks waited for the locks";
        EXPECT_TRUE (blocks.get());
        EXPECT_EQ (m.frame->getBlocksPassedUnprocessed(), 0);
    }

    // A model change under way: the blocks pass all the same.
    {
        const EQScenes::LockedChange change (*m.eq);
        auto blocks = std::async (std::launch::async, runBlocks);
        ASSERT_EQ (blocks.wait_for (std::chrono::seconds (5)), std::future_status::ready);
        EXPECT_TRUE (blocks.get());
        EXPECT_EQ (m.frame->getBlocksPassedUnprocessed(), 0);
    }
}

TEST (IdleInstance, BlocksRunBesideBandsLfosAndSaturationsComingAndGoing)
{
    ModulatedEQ m;
    std::atomic<bool> stop { false };
    std::atomic<int> blocksRun { 0 };
    std::atomic<bool> allFinite { true };

    std::thread audio ([&]
    {
        auto block = noise (512);
        juce::MidiBuffer midi;

        while (! stop.load())
        {
            m.frame->processBlock (block, midi);
            ++blocksRun;

            // The same block goes round again: once the bands have raised it far, it
            // starts afresh from the noise.
            bool restart = false;

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                {
                    const float s = block.getSample (c, i);

                    if (! std::isfinite (s))
                        allFinite = false;

                    restart = restart || ! std::isfinite (s) || std::abs (s) > 4.0f;
                }

            if (restart)
                block = noise (512);
        }
    });

    auto& saturation = m.eq->getScene().getInputSaturation();
    saturation.getTypeParameter().setValue (nullptr, {}, true, 2.0);
    LFO* lfo = nullptr;

    for (int round = 0; round < 30; ++round)
    {
        auto* band = m.addBell (200.0 + 50.0 * round, round % 2 == 0 ? 6.0 : -6.0);

        if (lfo == nullptr)
            lfo = m.wire (band->gain, 0.5);
        else
            band->gain.connectSource (lfo, 0, nullptr);

        saturation.getMix().setValue (nullptr, {}, true, round % 3 == 0 ? 0.5 : 0.0);
        m.deliverMessages();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

        band->gain.removeAllConnections (nullptr);
        band->moveToSpares (nullptr);
        m.deliverMessages();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    stop = true;
    audio.join();
    EXPECT_GT (blocksRun.load(), 0);
    EXPECT_TRUE (allFinite.load());

    // The last band taken away may still be fading out where the blocks stopped: its
    // fade runs, and the builder's pass publishes the plan without it.
    auto& scene = m.eq->getScene();
    const auto bandsLeaving = [&scene] { return scene.getNewestPlan() != nullptr && scene.getNewestPlan()->bandsLeaving; };

    for (int i = 0; i < 16 && bandsLeaving(); ++i)
    {
        m.run (noise (512));
        scene.maintainStagesForTesting();
    }

    ASSERT_FALSE (bandsLeaving()) << "the last band taken away was still fading out after 16 blocks";

    // No band and no connection left, the saturation mixed at nothing: the blocks come
    // back as they went in (the LFO, still listed, keeps the instance converting them).
    saturation.getMix().setValue (nullptr, {}, true, 0.0);
    m.deliverMessages();
    const auto in = noise (4 * 512);
    EXPECT_LT (largestDifference (m.run (in), in), 1.0e-6f);
}

// An idle instance's blocks come without the processor's denormal switch: what the pass
// computes on the samples (the instance's gain, a listen mix) still flushes subnormal
// input to zero, what it leaves alone stays bit for bit, and the caller's mode is kept.
TEST (IdleInstance, APassThatComputesFlushesSubnormalsAndOneThatDoesNotLeavesThem)
{
    struct Case
    {
        const char* name;
        std::function<void (ModulatedEQ&)> set;
        bool computes;
    };

    const std::vector<Case> cases {
        { "nothing set", [] (ModulatedEQ&) {}, false },
        { "the instance's gain at -6 dB", [] (ModulatedEQ& m) { m.eq->getScene().getGainParameter().setValue (nullptr, {}, true, -6.0); }, true },
        { "listening to the mid", [] (ModulatedEQ& m) { m.eq->getScene().getListenSwitches().setListenMode (3); }, true },
    };

    struct SubnormalsKept
    {
        SubnormalsKept() { juce::FloatVectorOperations::disableDenormalisedNumberSupport (false); }
        ~SubnormalsKept() { juce::FloatVectorOperations::disableDenormalisedNumberSupport (wereOff); }
        const bool wereOff = juce::FloatVectorOperations::areDenormalsDisabled();
    };

    juce::AudioBuffer<float> tiny (2, 4 * 512);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < tiny.getNumSamples(); ++i)
            tiny.setSample (c, i, (c == 0 ? 1.0e-39f : 3.0e-39f) * (float) (1 + i % 7));

    for (const auto& c : cases)
    {
        ModulatedEQ m;
        c.set (m);
        m.deliverMessages();
        const SubnormalsKept kept;
        ASSERT_FALSE (juce::FloatVectorOperations::areDenormalsDisabled());

        const auto out = m.run (tiny);

        EXPECT_FALSE (juce::FloatVectorOperations::areDenormalsDisabled()) << c.name << ": the caller's mode";
        EXPECT_EQ (m.frame->getBlocksPassedUnprocessed(), 0) << c.name;

        // The last block: a listen switch fades in over the first one.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 3 * 512; i < out.getNumSamples(); ++i)
                ASSERT_EQ (out.getSample (ch, i), c.computes ? 0.0f : tiny.getSample (ch, i))
                    << c.name << ", channel " << ch << " sample " << i;
    }
}

} // namespace idle_instance_test
