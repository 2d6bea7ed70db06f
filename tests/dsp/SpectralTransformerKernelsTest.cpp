// The spectral transformer's kernels: designed by the workers ahead of the job that
// takes a change over, independent of what the work area held and the same whoever
// designs them, a kernel late in real time heard from the next job that finds it, a
// stage whose designers are held up keeping its kernel in real time and waiting offline,
// and a stage taking its bands only once their kernel is designed.

#include "SpectralTransformerTestSupport.h"

namespace spectral_transformer_test
{

// An engine on the workers in real time: the workers design the kernel of a change as
// soon as it is asked for, so that a job they are too late for, which the audio thread
// then computes itself, hears the change at its frame without a design on the audio
// thread.
TEST (SpectralTransformer, TheWorkersDesignAChangesKernelAheadOfTheJobTheAudioThreadTakesOver)
{
    const auto first = specOf ({ peak (9.0, 1000.0, 1.0) }), second = specOf ({ peak (-6.0, 200.0, 4.0) });
    auto live = makeEngine (13, 64, 8, true), offline = makeEngine (13, 64);
    ASSERT_FALSE (LinearPhaseEngine::computesOnCaller (13, 64));
    const int hop = live->hop;
    const auto in = noise (20 * hop, 23);
    const int at = 9 * hop + 1536;
    Frames out (in.size());

    const auto play = [&] (int from, int to)
    {
        for (int start = from; start < to; start += 64)
            live->process (in.data() + start, out.data() + start, nullptr, 64);
    };

    // The workers design what is asked for by themselves (nobody else designs here).
    const auto workersDesign = [&]
    {
        for (int waited = 0; live->hasRequestedDesigns() && waited < 20000; ++waited)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        return ! live->hasRequestedDesigns();
    };

    const auto designedBefore = LinearPhaseEngine::getKernelsDesignedByCallers();
    const auto lateBefore = LinearPhaseEngine::getChangesHeardLate();
    // Each change is designed once no change can take its place any more: a quarter of a
    // hop after it, before its job.
    live->changeResponse (first, 0);
    play (0, hop / 4);
    ASSERT_TRUE (workersDesign()) << "no worker designed the kernel asked for";
    play (hop / 4, at);
    live->changeResponse (second, live->getFramesFed());
    play (at, at + hop / 4);
    ASSERT_TRUE (workersDesign()) << "no worker designed the kernel asked for";

    // From here the workers take no job: the audio thread computes them.
    FFTWorkerPool::holdJobsForTesting (true);
    const auto computedBefore = live->getJobsComputedByCaller();
    play (at + hop / 4, (int) in.size());
    FFTWorkerPool::holdJobsForTesting (false);
    live->withdraw();
    EXPECT_EQ (LinearPhaseEngine::getKernelsDesignedByCallers(), designedBefore) << "the audio thread designed a kernel";
    EXPECT_EQ (LinearPhaseEngine::getChangesHeardLate(), lateBefore);

    const auto expected = runEngine (*offline, in, { 64 }, { { 0, first }, { at, second } });
    EXPECT_GT (live->getJobsComputedByCaller(), computedBefore);
    EXPECT_TRUE (sameFrames (out, expected, 0, out.size())) << "the change was not heard at its frame";
}

// A designer keeps what it needs between the steps of a design in its work area, which
// the audio thread fills with a job's spectra between designs: a kernel is the same to
// the bit whatever the work area held, at the smallest and the larger sizes, with zeros
// deepened on one lane or both and with mid and side filtered differently.
TEST (SpectralTransformer, AKernelDoesNotDependOnWhatTheWorkAreaHeld)
{
    BandResponse notch = peak (0.0, 1000.0, 4.0), sideNotch = peak (0.0, 300.0, 8.0, 4);
    notch.sections[0] = BiquadPeakEQCoeffs::designSection (6, 1.0, juce::MathConstants<double>::twoPi * 1000.0 / rate, 4.0);
    sideNotch.sections[0] = BiquadPeakEQCoeffs::designSection (6, 1.0, juce::MathConstants<double>::twoPi * 300.0 / rate, 8.0);
    const std::vector<ResponseSpec> specs { specOf ({ peak (6.0, 1000.0, 1.0) }), specOf ({ notch }),
                                            specOf ({ sideNotch, peak (-9.0, 3000.0, 4.0, 1) }) };

    for (int order : { 3, 8, 13, 15 })
    {
        SCOPED_TRACE (order);
        KernelDesigner designer;
        designer.prepare (order);
        const int entries = (1 << designer.getOrder()) / 2 + 1;

        for (const auto& spec : specs)
        {
            LinearPhaseKernel clean, soiled;
            clean.prepare (designer.getOrder());
            soiled.prepare (designer.getOrder());
            designer.design (spec, rate, clean);

            auto* work = designer.getWorkArea();
            std::fill (work, work + (2 << designer.getOrder()), std::complex<double> (std::nan (""), 1.0e300));
            designer.design (spec, rate, soiled);

            EXPECT_EQ (std::memcmp (clean.getSame(), soiled.getSame(), sizeof (std::complex<double>) * (size_t) entries), 0);
            EXPECT_EQ (std::memcmp (clean.getMirror(), soiled.getMirror(), sizeof (std::complex<double>) * (size_t) entries), 0);
        }
    }
}

TEST (SpectralTransformer, KernelsDesignedAheadOrByTheJobAreTheSame)
{
    const HeldDesigners workersHeld; // the designs here are the test's own
    const auto in = noise (12 * 4096, 4);
    const std::vector<Change> changes { { 0, specOf ({ peak (6.0, 500.0, 1.0) }) }, { 5 * 4096, specOf ({ peak (-12.0, 3000.0, 8.0, 4) }) } };

    auto ahead = makeEngine (13, 512, 8, true), inline_ = makeEngine (13, 512);

    // One engine's kernels are designed by a builder between its blocks (its blocks in
    // real time), the other's by its jobs (offline).
    Frames a (in.size());
    const auto designedBefore = LinearPhaseEngine::getKernelsDesignedByCallers();
    const auto lateBefore = LinearPhaseEngine::getChangesHeardLate();

    for (int start = 0; start < (int) in.size(); start += 512)
    {
        for (const auto& c : changes)
            if (c.at == start)
                ahead->changeResponse (c.response, ahead->getFramesFed());

        ahead->designRequested();
        ahead->process (in.data() + start, a.data() + start, nullptr, 512);
    }

    EXPECT_EQ (LinearPhaseEngine::getKernelsDesignedByCallers(), designedBefore);
    EXPECT_EQ (LinearPhaseEngine::getChangesHeardLate(), lateBefore);

    const auto b = runEngine (*inline_, in, { 512 }, changes);
    EXPECT_TRUE (sameFrames (a, b, 0, a.size()));
    EXPECT_GT (LinearPhaseEngine::getKernelsDesignedByCallers(), designedBefore);
}

// In real time the audio thread designs no kernel. A change whose kernel no other thread
// has designed when its job runs is heard from the first job after it that finds its
// kernel, faded in from that job's first frame: the kernel before it goes on meanwhile
// (never the unity one: nothing is heard dry), and from then on the stream is the new
// response's. Changes that come while an earlier one waits take its place, however
// many; each has a request of its own that the designer skips once one came after it.
TEST (SpectralTransformer, InRealTimeAChangeWhoseKernelIsLateIsHeardFromTheNextJobThatFindsIt)
{
    const HeldDesigners workersHeld; // the designs here are the test's own
    const auto first = specOf ({ peak (9.0, 1000.0, 1.0) }), second = specOf ({ peak (-6.0, 200.0, 4.0) });
    const std::vector<ResponseSpec> between { specOf ({ peak (3.0, 400.0, 2.0) }), specOf ({ peak (-2.0, 5000.0, 0.7) }) };

    struct Case
    {
        const char* name;
        int hostBlock;
        int lateJobs;          // jobs that run without the change's kernel
        bool changesBetween;   // more changes before the last, all in the same job
    };

    for (const auto& c : { Case { "one job late, 512-frame blocks", 512, 1, false },
                           Case { "three jobs late, 128-frame blocks", 128, 3, false },
                           Case { "changes on changes while late, 128-frame blocks", 128, 2, true } })
    {
        SCOPED_TRACE (c.name);
        auto late = makeEngine (13, c.hostBlock, 8, true), before = makeEngine (13, c.hostBlock), after = makeEngine (13, c.hostBlock);
        ASSERT_TRUE (LinearPhaseEngine::computesOnCaller (13, c.hostBlock));
        const int hop = late->hop, latency = late->latency, fade = late->crossfadeFrames;
        const auto in = noise (20 * hop, 21);
        const int at = 9 * hop + 3 * 512; // a block boundary in the middle of job 9 (frames 9 hop - hop/2 ..)
        ASSERT_EQ (at % c.hostBlock, 0);

        // The designer looks before every block (in time for the first response), but
        // not from the change on until `lateJobs` jobs from the one the change belongs to
        // have run (job j runs as the frame (j + 1) hop is fed).
        const int designerBack = (9 + c.lateJobs) * hop;
        Frames out (in.size());
        const auto designedBefore = LinearPhaseEngine::getKernelsDesignedByCallers();
        const auto lateBefore = LinearPhaseEngine::getChangesHeardLate();

        for (int start = 0; start < (int) in.size(); start += c.hostBlock)
        {
            if (start == 0)
                late->changeResponse (first, 0);

            if (c.changesBetween && start == at)
                late->changeResponse (between[0], late->getFramesFed());

            if (c.changesBetween && start == at + 512)
                late->changeResponse (between[1], late->getFramesFed());

            if (start == (c.changesBetween ? at + 1024 : at))
                late->changeResponse (second, late->getFramesFed());

            if (start < at || start >= designerBack)
                late->designRequested();

            late->process (in.data() + start, out.data() + start, nullptr, c.hostBlock);
        }

        late->withdraw();
        EXPECT_EQ (LinearPhaseEngine::getKernelsDesignedByCallers(), designedBefore) << "the audio thread designed a kernel";
        EXPECT_GE (LinearPhaseEngine::getChangesHeardLate() - lateBefore, c.lateJobs);
        const auto a = runEngine (*before, in, { c.hostBlock }, { { 0, first } });
        const auto b = runEngine (*after, in, { c.hostBlock }, { { 0, second } });

        // Heard from the first job after the designer's look, job 9 + lateJobs, whose first
        // frame is (9 + lateJobs) hop - hop/2.
        const int heardFrom = (9 + c.lateJobs) * hop - hop / 2;
        EXPECT_TRUE (sameFrames (out, a, 0, (size_t) (heardFrom + latency))) << "the first response was not heard to the bit until then";
        EXPECT_TRUE (sameFrames (out, b, (size_t) (heardFrom + latency + fade), out.size())) << "the second response was not heard once faded in";

        for (int i = heardFrom + latency; i < heardFrom + latency + fade; ++i)
            for (int l = 0; l < 2; ++l)
            {
                const double x = frame::lane (out[(size_t) i], l), lo = std::min (frame::lane (a[(size_t) i], l), frame::lane (b[(size_t) i], l));
                const double hi = std::max (frame::lane (a[(size_t) i], l), frame::lane (b[(size_t) i], l));
                ASSERT_GE (x, lo - 1e-12) << "frame " << i << " outside both responses in the fade";
                ASSERT_LE (x, hi + 1e-12) << "frame " << i << " outside both responses in the fade";
            }

    }
}

// A stage's designers held up while its response changes. In real time its blocks design
// nothing: the kernel it has goes on (the stream is the unchanged stage's to the bit) until
// a designer delivers the new one, which is heard from the first job that finds it (the
// stream then is that of a stage that ran the new response all along). Offline the blocks
// wait for the design (they make it): the render is an undisturbed one to the bit.
TEST (SpectralTransformer, AStageWhoseDesignersAreHeldUpKeepsItsKernelInRealTimeAndWaitsForTheNewOneOffline)
{
    const auto before = specOf ({ peak (6.0, 1000.0, 1.0) }), after = specOf ({ peak (-9.0, 1000.0, 1.0) });
    constexpr int order = 12, block = 512;
    ASSERT_TRUE (LinearPhaseEngine::computesOnCaller (order, block));
    const int hop = (1 << order) / 2, blocksPerHop = hop / block;
    const int changeBlock = 16 * blocksPerHop, heldBlocks = 6 * blocksPerHop, total = (16 + 6 + 6) * blocksPerHop;
    const auto in = noise (total * block, 31);
    const HeldDesigners workersHeld; // the designs here are the test's own

    for (const bool offline : { false, true })
    {
        SCOPED_TRACE (offline ? "offline" : "real time");
        const parameterwrites::OfflineBlock mode (offline);
        SpectralTransformer changed, steady, undisturbed, afterAllAlong;
        Frames outChanged = in, outSteady = in, outUndisturbed = in, outAfter = in;
        const auto designedInRealTime = LinearPhaseEngine::getKernelsDesignedInRealTime();
        const auto designedByBlocks = LinearPhaseEngine::getKernelsDesignedByCallers();

        struct Run
        {
            SpectralTransformer* stage;
            Frames* out;
            bool changes, designersHeld;
        };

        const std::vector<Run> runs { { &changed, &outChanged, true, true }, { &steady, &outSteady, false, false },
                                      { &undisturbed, &outUndisturbed, true, false }, { &afterAllAlong, &outAfter, false, false } };

        for (auto& r : runs)
            r.stage->configure ({ order, block, rate, 8 });

        for (int b = 0; b < total; ++b)
        {
            for (auto& r : runs)
            {
                const bool held = r.designersHeld && b >= changeBlock && b < changeBlock + heldBlocks;
                const auto& response = r.stage == &afterAllAlong || (r.changes && b >= changeBlock) ? after : before;
                r.stage->beginBlock (true);
                r.stage->process (r.out->data() + b * block, nullptr, block, response);

                if (! held)
                    r.stage->designRequestedKernels();
            }
        }

        const size_t heldEnd = (size_t) ((changeBlock + heldBlocks) * block);
        EXPECT_EQ (LinearPhaseEngine::getKernelsDesignedInRealTime(), designedInRealTime) << "the audio thread designed a kernel in real time";

        if (offline)
        {
            EXPECT_GT (LinearPhaseEngine::getKernelsDesignedByCallers(), designedByBlocks) << "the offline blocks did not design the late kernel";
            EXPECT_TRUE (sameFrames (outChanged, outUndisturbed, 0, outChanged.size())) << "the offline render depends on the designers' pace";
        }
        else
        {
            EXPECT_TRUE (sameFrames (outChanged, outSteady, 0, heldEnd)) << "something else than the kernel before was heard while the designers were late";
            const int latency = LinearPhaseEngine::latencyFor (order, block), fade = juce::jmax (32, hop / 16);
            EXPECT_TRUE (sameFrames (outChanged, outAfter, heldEnd + (size_t) (latency + hop + fade), outChanged.size()))
                << "the new response was not heard once its kernel was designed";
        }
    }
}

// A stage about to run in real time with its designers held: it does not take its bands
// (they keep their minimum-phase filters) however long it has delayed, rather than run
// them through the unity kernel; once the kernel asked for ahead is designed it takes
// them, and every block from then on (its latency later) carries the bell.
TEST (SpectralTransformer, InRealTimeAStageTakesItsBandsOnlyOnceTheirKernelIsDesigned)
{
    constexpr int order = 12, block = 512;
    const double hz = 1000.0;
    const auto bell = specOf ({ peak (12.0, hz, 1.0) }), unity = specOf ({});
    const HeldDesigners workersHeld;
    SpectralTransformer stage;
    stage.configure ({ order, block, rate, 8 });
    const int latency = stage.getLatency(), fade = juce::jmax (32, (1 << order) / 32);
    const int heldBlocks = 40 * (1 << order) / block, total = heldBlocks + 3 * latency / block + 8;
    const auto designedInRealTime = LinearPhaseEngine::getKernelsDesignedInRealTime();
    int firstTaken = -1;

    for (int b = 0; b < total; ++b)
    {
        Frames frames (block);

        for (int i = 0; i < block; ++i)
        {
            const double v = 0.25 * std::sin (juce::MathConstants<double>::twoPi * hz * (b * block + i) / rate);
            frames[(size_t) i] = frame::make (v, v);
        }

        const bool takes = stage.beginBlock (true);

        if (takes && firstTaken < 0)
            firstTaken = b;

        if (! takes)
            stage.designAhead (bell);

        stage.process (frames.data(), nullptr, block, takes ? bell : unity);

        if (b >= heldBlocks)
            stage.designRequestedKernels();

        if (b < heldBlocks)
        {
            ASSERT_FALSE (takes) << "block " << b << ": the stage took its bands before their kernel was designed (heard flat)";
        }
        else if (firstTaken >= 0 && b * block >= firstTaken * block + latency + fade)
        {
            double sum = 0.0;

            for (size_t i = 0; i < frames.size(); ++i)
                sum += juce::square (frame::left (frames[i]));

            const double db = juce::Decibels::gainToDecibels (std::sqrt (2.0 * sum / block) / 0.25);
            ASSERT_NEAR (db, 12.0, 0.5) << "block " << b << ": the bell the stage took was not heard";
        }
    }

    EXPECT_GE (firstTaken, heldBlocks) << "the stage never took its bands once their kernel was designed";
    EXPECT_LE (firstTaken, heldBlocks + 2);
    EXPECT_EQ (LinearPhaseEngine::getKernelsDesignedInRealTime(), designedInRealTime) << "the audio thread designed a kernel in real time";
}

} // namespace spectral_transformer_test
