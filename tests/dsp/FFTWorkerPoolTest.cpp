#include "dsp/FFTWorkerPool.h"
#include "dsp/LinearPhaseEngine.h"
#include "dsp/BiquadPeakEQCoeffs.h"
#include "core/BackgroundBuilder.h"
#include "support/ChildProcess.h"
#include "support/StereoFrames.h"
#include "support/ToleratedAssertion.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace fft_worker_pool_test
{

namespace
{
/** A builder client whose pass designs large kernels one after another, as the builder
    does for a stage whose bands a host automates. */
class DesigningClient : public BackgroundBuilder::Client
{
public:
    DesigningClient() { BackgroundBuilder::join (*this); }

    std::atomic<bool> designing { false };

private:
    void build() override
    {
        KernelDesigner designer;
        designer.prepare (17);
        LinearPhaseKernel kernel;
        kernel.prepare (17);
        ResponseSpec spec (1);
        BandResponse bell;
        bell.numSections = 1;
        bell.sections[0] = BiquadPeakEQCoeffs::designSection (0, 2.0, 0.05, 1.0);
        spec.add (bell);
        designing = true;

        for (int i = 0; i < 8; ++i)
            designer.design (spec, 44100.0 + i, kernel);

        std::printf ("the builder's pass ended\n");
        std::fflush (stdout);
    }
};

template <typename Condition>
bool waitFor (Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);

    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    return true;
}
} // namespace

TEST (FFTWorkerPool, DISABLED_ExitsWhileTheBuilderDesignsAndAWorkerHoldsAJob)
{
    // Run by the next test in a process of its own: exit() while a builder pass designs
    // kernels and a worker holds a job of an engine nobody withdraws, as a host that exits
    // with a linear-phase instance alive. The builder joins first, as it does in the
    // program (its first client is the first instance). What the child leaves alive for
    // the exit on purpose, the framework's leak counters report as they go.
    new ToleratedAssertion ("juce_LeakedObjectDetector.h:92");
    auto* client = new DesigningClient();

    LinearPhaseEngine::Setup setup;
    setup.order = 16;
    setup.hostBlockSize = 512;
    auto* engine = new std::shared_ptr<LinearPhaseEngine> (std::make_shared<LinearPhaseEngine> (setup));
    ASSERT_FALSE ((*engine)->jobsOnCaller);
    (*engine)->enlist();

    // A worker that finds the job holds it a while before it computes it, so that the
    // exit comes while it is in hand.
    FFTWorkerPool::setWorkerStallForTesting (300);
    StereoFrames in (512, frame::splat (0.25)), out (512);

    while (! (*engine)->hasQueuedJob())
        (*engine)->process (in.data(), out.data(), nullptr, 512);

    client->ask();
    ASSERT_TRUE (waitFor ([client] { return client->designing.load(); })) << "the builder never began its pass";
    std::printf ("exiting\n");
    std::fflush (stdout);
    std::exit (0);
}

// A process that exits with an engine enlisted and the builder busy ends well: every
// thread of the program's own stops before what it uses (the FFT plans, the designers)
// goes, and the builder's pass and the worker's job finish first.
TEST (FFTWorkerPool, AProcessExitsWellWhileTheBuilderDesignsAndAWorkerHoldsAJob)
{
    const auto run = testsupport::runTestInChildProcess ("FFTWorkerPool.DISABLED_ExitsWhileTheBuilderDesignsAndAWorkerHoldsAJob");
    const auto& output = run.output;

    EXPECT_TRUE (output.contains ("exiting")) << output;
    EXPECT_TRUE (run.endedWell) << "a host exiting with a linear-phase instance alive crashed: " << run.how << "\n" << output;
    EXPECT_TRUE (output.contains ("the builder's pass ended")) << "the exit did not wait for the builder's pass\n" << output;
    EXPECT_FALSE (output.contains ("terminate called")) << output;
}

} // namespace fft_worker_pool_test
