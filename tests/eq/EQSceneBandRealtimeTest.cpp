// A scene band on the audio thread: a side chain from another instance and its fallbacks,
// read without a lock; steady blocks that allocate nothing; blocks running beside a band
// inserted, new rates, the model's edits and a view drawing the dynamic gain.

#include "EQSceneBandTestSupport.h"
#include "support/AllocationCounter.h"
#include "support/LockCounter.h"
#include "support/MessageLoopStep.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace eq_scene_band_realtime_test
{

using namespace eq_scene_band_support;

namespace
{
/** A 1 kHz bell whose dynamics (full ratio, no attack, a -20 dB threshold, the whole
    band heard) follow the side chain of the instance named "EQ". */
void listenToTheSideChainOfEQ (EQSceneBand& band)
{
    setBand (band, BandTypeParameter::peak, 1000.0, 12.0, 1.0);
    band.ratio.setValue (nullptr, {}, true, 1.0);
    band.setBandPassDetector (false);
    band.getCompressor().attack.setValue (nullptr, {}, true, 0.0);
    band.getCompressor().threshold.setValue (nullptr, {}, true, -20.0);
    band.setSideChainSourceName ("EQ");
}
} // namespace

TEST (EQSceneBand, SideChainFromAnotherInstanceAndItsFallbacks)
{
    FakeInstance source ("EQ"), own ("EQ1");
    OneBand b;
    b.scene.owner = &own;
    listenToTheSideChainOfEQ (b.band);
    EXPECT_EQ (b.band.findSideChainSource(), &source);
    EXPECT_TRUE (b.band.dependsOn (&source));
    EXPECT_FALSE (b.band.dependsOn (&own));

    SSE2Buffer loud (128), quiet (128);

    for (int i = 0; i < 128; ++i)
        loud.frames[i] = frame::splat (0.5);

    // The release is slow: enough blocks for the level to fall back all the way.
    const auto runBlocks = [&] (double offeredRate) {
        for (int i = 0; i < 300; ++i)
        {
            source.offer (loud, offeredRate);
            fillNoise (quiet, i, 0.001);
            b.scene.process (quiet);
        }

        return b.band.getDynamicGain();
    };

    // The other instance's loud block drives the band to its full effect.
    EXPECT_NEAR (runBlocks (fs), 1.0, 1e-12);

    // A block of another rate is not read: the band hears its own quiet input.
    b.band.getCompressor().release.setValue (nullptr, {}, true, 0.0);
    EXPECT_NEAR (runBlocks (48000.0), 0.0, 1e-4);

    // A host side chain that does not exist falls back to the own input too.
    b.band.setSideChainMode (true);
    EXPECT_NEAR (runBlocks (fs), 0.0, 1e-4);
    own.hostPair = &loud;
    EXPECT_NEAR (runBlocks (fs), 1.0, 1e-12);

    // An unknown name resolves to nothing.
    b.band.setSideChainSourceName ("nobody");
    EXPECT_EQ (b.band.findSideChainSource(), nullptr);
}
TEST (EQSceneBand, SteadyProcessingAllocatesNothing)
{
    FakeInstance source ("EQ");
    OneBand b (true);
    setBand (b.band, BandTypeParameter::peak, 1000.0, 12.0, 1.0);
    b.band.ratio.setValue (nullptr, {}, true, 0.5);
    b.band.setSideChainSourceName ("EQ");
    SSE2Buffer block (128);
    fillNoise (block, 1);
    b.scene.process (block);

    testsupport::AllocationCounter counter;

    for (int i = 0; i < 50; ++i)
    {
        source.offer (block, fs);
        b.band.gain.setValue (nullptr, {}, true, 0.3 + 0.001 * i);
        b.scene.process (block);
    }

    // Parameter changes run on this thread too; only processing is counted here.
    const int before = counter.count();
    b.scene.process (block);
    EXPECT_EQ (counter.count(), before);
}

// A band whose side chain is another instance's input reads that instance's newest
// block on its own audio thread: it takes no lock, not even one it only tries (the
// other instance's thread offers its blocks beside it), and allocates nothing.
TEST (EQSceneBand, ASideChainFromAnotherInstanceIsReadWithoutALock)
{
    FakeInstance source ("EQ");
    OneBand b (true);
    listenToTheSideChainOfEQ (b.band);

    SSE2Buffer loud (128), quiet (128);

    for (int i = 0; i < 128; ++i)
        loud.frames[i] = frame::splat (0.5);

    // The band as a scene's block runs it (the fixture's scene takes a lock of its own
    // to plan).
    PlannedBand planned = b.band.plan();

    const auto play = [&] (int blocks) {
        for (int i = 0; i < blocks; ++i)
        {
            source.offer (loud, fs);
            fillNoise (quiet, i, 0.001);
            EQSceneBand::processBands (&planned, 1, quiet, nullptr, 32);
        }
    };

    play (2);
    int locks = -1, tries = -1, allocations = -1;

    std::thread audio ([&]
    {
        const testsupport::LockCounter counter;
        const testsupport::AllocationCounter allocationCounter;
        play (50);
        locks = counter.count();
        tries = counter.tries();
        allocations = allocationCounter.count();
    });

    audio.join();

    // The loud side chain was heard: the band is at its full effect.
    EXPECT_NEAR (b.band.getDynamicGain(), 1.0, 1e-12);

    if (testsupport::LockCounter::counts())
    {
        EXPECT_EQ (locks, 0);
        EXPECT_EQ (tries, 0);
    }

    EXPECT_EQ (allocations, 0);
}

TEST (EQSceneBand, BandInsertedWhileBlocksRunNeverOutputsNaN)
{
    FakeScene scene;
    auto& first = scene.addBand (new EQSceneBand (true), fs);
    setBand (first, BandTypeParameter::highShelf, 2000.0, 6.0, 1.0);
    scene.rebuildActiveBands();

    std::atomic<bool> running { true }, sawNaN { false }, holdBlocks { false }, blocksHeld { false };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&] {
        SSE2Buffer block (128);
        int seed = 0;

        while (running.load())
        {
            if (holdBlocks.load())
            {
                blocksHeld = true;

                while (holdBlocks.load())
                    std::this_thread::yield();

                blocksHeld = false;
                continue;
            }

            fillNoise (block, ++seed);
            scene.process (block);

            for (int i = 0; i < block.size; ++i)
                if (! std::isfinite (frame::left (block.frames[i])) || ! std::isfinite (frame::right (block.frames[i])))
                    sawNaN = true;

            ++blocks;
        }
    });

    for (int round = 0; round < 10; ++round)
    {
        // A new band enters the list and the active array before it is prepared.
        auto* band = new EQSceneBand (true);
        band->moveTo (&scene.bandList, -1, nullptr);
        band->setScene (&scene);
        scene.rebuildActiveBands();
        setBand (*band, round % 3 == 0 ? BandTypeParameter::highPass18 : BandTypeParameter::peak, 500.0 + 100.0 * round, 9.0, 2.0);
        band->ratio.setValue (nullptr, {}, true, round % 2 == 0 ? 0.5 : 0.0);
        const int seen = blocks.load();

        while (blocks.load() < seen + 5)
            std::this_thread::yield();

        // A preparation keeps the blocks out, as the element's storage exchange does.
        holdBlocks = true;

        while (! blocksHeld.load())
            std::this_thread::yield();

        band->prepareToPlay (fs * 2.0, 128);
        holdBlocks = false;
    }

    const int seen = blocks.load();

    while (blocks.load() < seen + 20)
        std::this_thread::yield();

    running = false;
    audio.join();
    EXPECT_FALSE (sawNaN.load());
}

// Oversampling changes the blocks take while the model changes the band (its type, its
// gain) and draws it: the blocks design what they hear themselves, never writing or
// reading the model's design, and the model follows their rate on its own thread
// (ThreadSanitizer reports a design that both threads write or one reads as the other
// writes it).
TEST (EQSceneBand, BlocksTakingNewRatesWhileTheModelEditsAndDrawsTheBandShareNoDesign)
{
    OneBand b;
    setBand (b.band, BandTypeParameter::peak, 1000.0, 6.0, 1.0);

    const auto rateOfRound = [] (int round) { return round % 2 == 0 ? fs : 2.0 * fs; };
    std::atomic<int> round { 0 }, roundHeard { -1 }, blocksInRound { 0 };
    std::atomic<bool> running { true }, sawNaN { false };

    std::thread audio ([&] {
        SSE2Buffer block (128);
        int seed = 0, lastRound = -1;

        while (running.load())
        {
            // The rate of the block, taken at its start as the scene's blocks take it.
            const int r = round.load();
            b.band.followBlockRate (rateOfRound (r));
            fillNoise (block, ++seed);
            b.scene.process (block);

            for (int i = 0; i < block.size; ++i)
                if (! std::isfinite (frame::left (block.frames[i])) || ! std::isfinite (frame::right (block.frames[i])))
                    sawNaN = true;

            if (r != lastRound)
            {
                lastRound = r;
                blocksInRound = 0;
            }

            ++blocksInRound;
            roundHeard = r;
        }
    });

    const int types[] = { BandTypeParameter::peak, BandTypeParameter::lowShelf, BandTypeParameter::highPass18 };
    int edit = 0;

    for (int r = 1; r <= 8; ++r)
    {
        round = r;

        // The model changes and draws the band while the blocks take the new rate and run on.
        while (roundHeard.load() != r || blocksInRound.load() < 4)
        {
            b.band.type.setValue (nullptr, {}, true, types[edit % 3]);
            b.band.gain.setValue (nullptr, {}, true, (edit % 5) / 5.0);
            EXPECT_TRUE (std::isfinite (b.band.getMagnitudeAt (1000.0))) << "the graph drew a band that is not a number";
            ++edit;
        }

        // What the scene does once the blocks have told it.
        b.band.followRateOfBlocks();
        EXPECT_EQ (b.band.getBandSampleRate(), rateOfRound (r)) << "the graph drew the band at a rate the blocks no longer ran";
    }

    setBand (b.band, BandTypeParameter::peak, 1000.0, 12.0, 1.0);
    running = false;
    audio.join();

    EXPECT_FALSE (sawNaN.load()) << "the band put out values that are not numbers while the rate changed under edits";
    EXPECT_NEAR (measure::toDb (b.band.getMagnitudeAt (1000.0)), 12.0, 0.02) << "the graph drew the 12 dB bell at 1 kHz elsewhere";
}

// The editor draws a dynamic band's curve with the gain its dynamics reached in the last
// block, read while the audio thread runs the next ones: a tone switching between loud
// and quiet drives the band to its full reach and back, and the view, reading all along,
// sees both, and never a gain outside what the dynamics can reach (ThreadSanitizer
// reports a read of the gain as the blocks write it).
TEST (EQSceneBand, AViewFollowsTheDynamicGainWhileTheBlocksRun)
{
    OneBand b (false);
    setBand (b.band, BandTypeParameter::peak, 1000.0, 12.0, 1.0);
    b.band.getCompressor().attack.setValue (nullptr, {}, true, 0.0);
    b.band.getCompressor().release.setValue (nullptr, {}, true, 0.0);
    b.band.getCompressor().threshold.setValue (nullptr, {}, true, -20.0);
    b.band.ratio.setValue (nullptr, {}, true, 1.0);

    std::atomic<bool> running { true };
    std::thread audio ([&] {
        SSE2Buffer block (128);

        for (int n = 0; running.load(); ++n)
        {
            const double level = (n / 40) % 2 == 0 ? 0.5 : 0.0;

            for (int i = 0; i < block.size; ++i)
                block.frames[i] = frame::splat (level * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (n * block.size + i) / fs));

            b.scene.process (block);
        }
    });

    const double x = std::log (1000.0 / 22000.0) / std::log (1000.0) + 1.0;
    bool sawFullReach = false, sawRest = false, sawOutside = false;

    while (! (sawFullReach && sawRest) && ! sawOutside)
    {
        const double gain = b.band.getDynamicGain();
        const double y = b.band.getCurveY (x, true);
        sawOutside = ! (gain >= 0.0 && gain <= 1.0) || ! std::isfinite (y);
        sawFullReach = sawFullReach || gain > 0.9;
        sawRest = sawRest || gain < 0.1;
    }

    running = false;
    audio.join();
    EXPECT_FALSE (sawOutside) << "the view drew the band with a dynamic gain outside 0 .. 1";
}
} // namespace eq_scene_band_realtime_test
