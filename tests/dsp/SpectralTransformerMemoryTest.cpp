// What the spectral transformer holds and what its audio thread waits for: the audio
// thread allocates, locks and waits for nothing, the kernel cache keeps only the kernels
// a block may still read, a stage holds a fixed number of transforms at every size, and
// the workers keep scratch for the jobs in flight, not for each worker.

#include "SpectralTransformerTestSupport.h"

namespace spectral_transformer_test
{

TEST (SpectralTransformer, TheAudioThreadAllocatesLocksAndWaitsForNothing)
{
    SpectralTransformer caller, workers;
    caller.configure ({ 13, 512, rate, 8 });
    workers.configure ({ 15, 512, rate, 8 });
    Frames block (512);
    const auto responses = std::vector<ResponseSpec> { specOf ({}), specOf ({ peak (6.0, 900.0, 1.0) }), specOf ({ peak (-3.0, 90.0, 0.7, 3) }) };

    const auto run = [&] (int blocks, bool counted)
    {
        // Counters made in place (no allocation of their own), read before any check
        // reports (a report takes the test framework's locks).
        std::optional<testsupport::AllocationCounter> allocations;
        std::optional<testsupport::LockCounter> locks;

        if (counted)
        {
            locks.emplace();
            allocations.emplace();
        }

        for (int i = 0; i < blocks; ++i)
            for (auto* t : { &caller, &workers })
            {
                t->beginBlock (true);
                t->process (block.data(), nullptr, 512, responses[(size_t) (i / 7) % responses.size()]);
            }

        if (counted)
        {
            const int allocated = allocations->count(), locked = locks->count() + locks->tries();
            EXPECT_EQ (allocated, 0);

            if (testsupport::LockCounter::counts())
            {
                EXPECT_EQ (locked, 0);
            }
        }
    };

    run (300, false);
    run (600, true);

    // An engine offered meanwhile is taken without any either.
    caller.configure ({ 12, 512, rate, 8 });
    run (600, true);
}

// The kernel cache keeps the kernels a block may still read and no more: an automated
// response fills it, and once the response holds still the builder lets every kernel
// but the one in force go (all of them once the stage is back at unity). A worker that
// is late holds the responses of its job until it is done, so each phase plays on
// until that is so (as blocks would). Letting kernels go changes nothing that is heard:
// the stage's output is the same to the bit as that of a stage whose builder never lets
// one go.
TEST (SpectralTransformer, TheKernelCacheKeepsOnlyTheKernelsABlockMayStillRead)
{
    const HeldDesigners workersHeld; // the designs here are the test's own
    for (const int order : { 12, 15 }) // jobs on the audio thread, on the workers
    {
        SCOPED_TRACE (order);
        const int hop = (1 << order) / 2, block = 512, blocksPerHop = hop / block;
        const int changeEvery = std::max (1, blocksPerHop / 4); // changes further apart than a job's spacing
        const int settleBlocks = 400;

        SpectralTransformer trimmed, kept;
        trimmed.configure ({ order, block, rate, 8 });
        kept.configure ({ order, block, rate, 8 });
        ASSERT_EQ (LinearPhaseEngine::computesOnCaller (order, block), order == 12);

        const int most = 6 * blocksPerHop + 2 * (10 * blocksPerHop + settleBlocks);
        const auto in = noise (most * block, 11);
        Frames outTrimmed = in, outKept = in;
        int b = 0;

        const auto play = [&] (const ResponseSpec& response)
        {
            // Rendered offline: what is heard depends on the responses alone, not on
            // whether a late worker's job found its kernel (in real time the kernel
            // before would be heard a hop longer).
            const parameterwrites::OfflineBlock offline (true);

            for (auto [stage, out] : { std::pair { &trimmed, &outTrimmed }, std::pair { &kept, &outKept } })
            {
                stage->beginBlock (true);
                stage->process (out->data() + b * block, nullptr, block, response);

                stage->designRequestedKernels();
            }

            if (trimmed.hasUnreachableKernels())
                trimmed.letGoUnreachableKernels();

            ++b;
        };

        // Ten hops of the response, then on until the trimmed stage holds `expected`
        // kernels (a late worker done), with the time a worker needs between blocks.
        const auto hold = [&] (const ResponseSpec& response, int expected)
        {
            for (int i = 0; i < 10 * blocksPerHop; ++i)
                play (response);

            for (int i = 0; i < settleBlocks && trimmed.getKernelsHeld() != expected; ++i)
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
                play (response);
            }

            return trimmed.getKernelsHeld();
        };

        for (int i = 0; i < 6 * blocksPerHop; ++i)
            play (specOf ({ peak (-9.0 + i / changeEvery, 700.0, 2.0) }));

        EXPECT_GE (kept.getKernelsHeld(), 3) << "the automation filled the cache";
        EXPECT_GE (trimmed.getKernelsHeld(), 2);

        EXPECT_EQ (hold (specOf ({ peak (4.0, 2500.0, 1.0, 3) }), 1), 1) << "the kernel in force alone";
        EXPECT_GE (kept.getKernelsHeld(), 3);

        EXPECT_EQ (hold (specOf ({}), 0), 0) << "at unity no kernel is read";
        EXPECT_FALSE (trimmed.hasUnreachableKernels());
        EXPECT_TRUE (sameFrames (outTrimmed, outKept, 0, (size_t) (b * block)));
    }
}

// What a stage holds grows with its transform and no faster: at every size, on the
// caller and on the workers, its engine (rings, jobs, the kernel in force, the audio
// thread's scratch) comes to a fixed number of transforms' worth, with the input ring at
// four hops; the designer the builder uses is the process's, one per size.
TEST (SpectralTransformer, AStageHoldsAFixedNumberOfTransformsAtEverySize)
{
    const HeldDesigners workersHeld; // the designs here are the test's own
    const auto spec = specOf ({ peak (6.0, 1000.0, 1.0) });

    for (int order = SpectralTransformer::minOrder; order <= 17; ++order)
    {
        SCOPED_TRACE (order);
        const int n = 1 << order, hop = n / 2;
        EXPECT_EQ (LinearPhaseEngine::ringSizeFor (order, 512), 4 * hop);

        SpectralTransformer stage (13, SpectralTransformer::maxRunOrder);
        stage.configure ({ order, 512, 44100.0, 16 });
        Frames block (512);

        // Until no change can take the response's place: then it is designed.
        for (int fed = 0; fed <= hop / 4; fed += 512)
        {
            stage.beginBlock (true);
            stage.process (block.data(), nullptr, 512, spec);
        }

        stage.designRequestedKernels();
        EXPECT_EQ (stage.getKernelsHeld(), 1);

        const double transforms = (double) stage.getAllocatedBytes() / (sizeof (StereoFrame) * (size_t) n);
        EXPECT_GT (transforms, 2.0);
        EXPECT_LT (transforms, LinearPhaseEngine::computesOnCaller (order, 512) ? 19.0 : 21.0);
    }
}

// The workers keep scratch for the jobs that run at once, not for each worker that has
// ever computed one: however many of them took a stage's jobs in turn, at most its two
// jobs in flight's worth stays.
TEST (SpectralTransformer, TheWorkersKeepScratchForTheJobsInFlightNotForEachWorker)
{
    juce::SharedResourcePointer<FFTWorkerPool> pool;

    if (FFTWorkerPool::getThreadCount() < 3)
        GTEST_SKIP() << "fewer than three workers";

    const auto spec = specOf ({ peak (6.0, 1000.0, 1.0) });
    SpectralTransformer stage;
    stage.configure ({ 16, 512, rate, 8 });
    ASSERT_FALSE (LinearPhaseEngine::computesOnCaller (16, 512));
    Frames block (512);

    // Twenty-four hops, paced so that the workers compute them.
    for (int i = 0; i < 24 * 64; ++i)
    {
        stage.beginBlock (true);
        stage.process (block.data(), nullptr, 512, spec);
        std::this_thread::sleep_for (std::chrono::microseconds (300));
    }

    juce::Thread::sleep (100);
    const size_t one = LinearPhaseEngine::Scratch (16, SharedKernelDesigner::forOrder (16)).getBytes();
    EXPECT_GE (pool->getScratchBytes (16), one);
    EXPECT_LE (pool->getScratchBytes (16), 2 * one);
}

} // namespace spectral_transformer_test
