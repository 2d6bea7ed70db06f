#include "dsp/FFTPlans.h"
#include "dsp/ComplexFFT.h"
#include "dsp/FFTWrapper.h"
#include "dsp/LinearPhaseEngine.h"
#include "dsp/BiquadPeakEQCoeffs.h"
#include "support/ChildProcess.h"
#include "support/StereoFrames.h"

#include <OrbalindeFFTWisdom.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fft_plans_test
{

namespace
{
std::string keptWisdom()
{
    return std::string (OrbalindeFFTWisdom::fftwwisdom_txt, (size_t) OrbalindeFFTWisdom::fftwwisdom_txtSize);
}

/** The largest difference between a block of n random complex values and what a forward
    then inverse ComplexFFT (scaled back) gives of it. */
double complexRoundTripError (int log2n, unsigned seed)
{
    const int n = 1 << log2n;
    ComplexFFT fft;

    if (! fft.prepare (log2n))
        return 1.0e9;

    ComplexBuffer time (n), spectrum (n), back (n);
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> dist (-1.0, 1.0);

    for (int i = 0; i < n; ++i)
        time[i] = { dist (rng), dist (rng) };

    fft.forward (time.data(), spectrum.data());
    fft.inverse (spectrum.data(), back.data());
    double worst = 0.0;

    for (int i = 0; i < n; ++i)
        worst = std::max (worst, std::abs (back[i] / (double) n - time[i]));

    return worst;
}

/** The same for the analysers' real transform of stereo frames. */
double realRoundTripError (int log2n, unsigned seed)
{
    const int n = 1 << log2n;
    FFTWrapper fft;

    if (! fft.prepare (log2n))
        return 1.0e9;

    SSE2Buffer time (n), spectrum (n), back (n);
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> dist (-1.0, 1.0);

    for (int i = 0; i < n; ++i)
    {
        const double l = dist (rng);
        time.frames[i] = frame::make (l, dist (rng));
    }

    fft.forward (spectrum, time, log2n);
    fft.inverse (spectrum, back, log2n);
    fft.rescale (back, log2n);
    double worst = 0.0;

    for (int i = 0; i < n; ++i)
        for (int lane = 0; lane < 2; ++lane)
            worst = std::max (worst, std::abs (frame::lane (back.frames[i], lane) - frame::lane (time.frames[i], lane)));

    return worst;
}

/** Runs one test of this binary in a process of its own; answers its output, or an empty
    string (with the failure recorded) where it did not end well. */
std::string runInChildProcess (const std::string& test)
{
    const auto run = testsupport::runTestInChildProcess (test);
    EXPECT_TRUE (run.endedWell) << test << " did not end well: " << run.how << "\n" << run.output;
    EXPECT_TRUE (run.output.contains ("[ RUN      ] " + juce::String (test))) << run.output;
    return run.endedWell ? run.output.toStdString() : std::string();
}

/** What follows `label` on its line of a child's output. */
std::string valueAfter (const std::string& output, const std::string& label)
{
    const auto at = output.find (label);

    if (at == std::string::npos)
        return {};

    const auto start = at + label.size();
    return output.substr (start, output.find ('\n', start) - start);
}
} // namespace

//==============================================================================
// The analysers' real transforms and the engines' complex ones plan through one lock:
// threads that each plan sizes of both kinds, in orders of their own, all at once (as a
// session restored with its editor opening plans on the builder, the fft workers and the
// message thread) get plans that transform right.
TEST (FFTPlans, BothKindsPlanEverySizeFromSeveralThreadsAtOnce)
{
    constexpr int numThreads = 6, largest = 16;
    std::atomic<int> ready { 0 };
    std::vector<double> worst ((size_t) numThreads, 0.0);
    std::vector<std::thread> threads;

    for (int t = 0; t < numThreads; ++t)
    {
        threads.emplace_back ([&, t]
        {
            std::vector<int> sizes;

            for (int s = 1; s <= largest; ++s)
                sizes.push_back (s);

            std::shuffle (sizes.begin(), sizes.end(), std::mt19937 ((unsigned) t + 1));
            ++ready;

            while (ready.load() < numThreads) {}

            for (int s : sizes)
            {
                const double error = t % 2 == 0 ? complexRoundTripError (s, (unsigned) (s * 10 + t)) : realRoundTripError (s, (unsigned) (s * 10 + t));
                worst[(size_t) t] = std::max (worst[(size_t) t], error);
            }
        });
    }

    for (auto& t : threads)
        t.join();

    for (int t = 0; t < numThreads; ++t)
        EXPECT_LT (worst[(size_t) t], 1.0e-12) << "thread " << t << (t % 2 == 0 ? " (engine's transform)" : " (analyser's transform)")
                                               << ": a transform planned beside the others gave a wrong result";
}

// The plans of the sizes the linear-phase engines run by default come from the kept
// wisdom (measured once), not from FFTW's rule, whose plans run markedly slower.
TEST (FFTPlans, TheDefaultSizesPlayTheKeptPlans)
{
    ASSERT_TRUE (FFTPlans::keptWisdomIsTaken()) << "FFTW refused the kept wisdom: every transform runs on estimated plans";

    for (int log2n : { 13, 14 })
    {
        const auto* plans = FFTPlans::get (log2n);
        ASSERT_NE (plans, nullptr);
        EXPECT_TRUE (plans->kept) << "2^" << log2n << " points run on estimated plans";
        EXPECT_LT (complexRoundTripError (log2n, 3), 1.0e-12);
    }
}

// Wisdom FFTW cannot take whole (garbage, cut short, of another FFTW version or
// precision) or whose plans this processor cannot run is refused and changes nothing: the kept wisdom stays, and sizes planned
// afterwards transform right.
TEST (FFTPlans, RefusesWisdomItCannotTakeWholeAndKeepsTheKeptOne)
{
    ASSERT_TRUE (FFTPlans::keptWisdomIsTaken());
    const auto kept = keptWisdom();
    auto otherVersion = kept;
    const auto version = otherVersion.find ("fftw-3.");

    ASSERT_NE (version, std::string::npos);
    otherVersion.replace (version, 7, "fftw-2.");
    auto otherPrecision = kept;
    const auto name = otherPrecision.find ("fftw_wisdom");
    ASSERT_NE (name, std::string::npos);
    otherPrecision.replace (name, 11, "fftwf_wisdom");
    auto otherProcessor = kept;

    for (auto at = otherProcessor.find ("_avx "); at != std::string::npos; at = otherProcessor.find ("_avx ", at))
        otherProcessor.replace (at, 5, "_kcvi ");

    const struct
    {
        const char* what;
        std::string text;
    } cases[] = {
        { "empty", "" },
        { "not wisdom at all", "<?xml version=\"1.0\"?><presets/>" },
        { "cut short", kept.substr (0, kept.size() / 2) },
        { "of another FFTW version", otherVersion },
        { "of single precision", otherPrecision },
        { "naming kernels of a processor extension this one lacks", otherProcessor },
        { "binary noise", std::string ("(fftw-3.3.10 fftw_wisdom #x\x01\xff\x7f garbage ((") },
    };

    for (const auto& c : cases)
        EXPECT_FALSE (FFTPlans::takesWisdom (c.text.c_str())) << "wisdom " << c.what << " was taken";

    EXPECT_TRUE (FFTPlans::keptWisdomIsTaken()) << "a refused wisdom made the process lose the kept one";

    for (int log2n : { 12, 15 })
    {
        ASSERT_NE (FFTPlans::get (log2n), nullptr);
        EXPECT_TRUE (FFTPlans::get (log2n)->kept) << "2^" << log2n << " lost its kept plans to a refused wisdom";
        EXPECT_LT (complexRoundTripError (log2n, 4), 1.0e-12);
    }
}

//==============================================================================
TEST (FFTPlans, DISABLED_RendersLinearPhaseAndTellsTheOutputsHash)
{
    // Run by the next test in processes of their own. What a session does first: the
    // analyser plans its transform, then a linear-phase engine renders noise through two
    // bells.
    FFTWrapper analyser;
    analyser.prepare (13);

    LinearPhaseEngine::Setup setup;
    setup.order = 13;
    setup.hostBlockSize = 512;
    setup.sampleRate = 44100.0;
    setup.bandCapacity = 4;
    auto engine = std::make_shared<LinearPhaseEngine> (setup);

    ResponseSpec spec (4);

    for (double hz : { 200.0, 3000.0 })
    {
        BandResponse bell;
        bell.numSections = 1;
        bell.sections[0] = BiquadPeakEQCoeffs::designSection (0, std::pow (10.0, (hz < 1000.0 ? 6.0 : -6.0) / 40.0),
                                                              juce::MathConstants<double>::twoPi * hz / setup.sampleRate, 1.0);
        spec.add (bell);
    }

    engine->changeResponse (spec, 0);
    std::mt19937 rng (7);
    std::uniform_real_distribution<double> dist (-1.0, 1.0);
    StereoFrames in (512), out (512);
    juce::uint64 hash = 1469598103934665603ull;

    for (int block = 0; block < 200; ++block)
    {
        for (auto& f : in)
        {
            const double l = dist (rng);
            f = frame::make (l, dist (rng));
        }

        engine->process (in.data(), out.data(), nullptr, 512);

        const auto* bytes = reinterpret_cast<const unsigned char*> (out.data());

        for (size_t i = 0; i < out.size() * sizeof (StereoFrame); ++i)
            hash = (hash ^ bytes[i]) * 1099511628211ull;
    }

    std::printf ("kept plans: %d\nrender hash: %llx\n", FFTPlans::get (13)->kept ? 1 : 0, (unsigned long long) hash);
    std::fflush (stdout);
}

// Two processes render the same to the bit: each chooses its plans as the other does
// (the kept ones), whatever planned before the engine.
TEST (FFTPlans, TwoProcessesRenderLinearPhaseTheSameToTheBit)
{
    const std::string child = "FFTPlans.DISABLED_RendersLinearPhaseAndTellsTheOutputsHash";
    const auto first = runInChildProcess (child);
    const auto second = runInChildProcess (child);
    ASSERT_FALSE (first.empty() || second.empty());

    EXPECT_EQ (valueAfter (first, "kept plans: "), "1") << first;
    EXPECT_FALSE (valueAfter (first, "render hash: ").empty()) << first;
    EXPECT_EQ (valueAfter (first, "render hash: "), valueAfter (second, "render hash: "))
        << "the same render gave other samples in another process";
}

} // namespace fft_plans_test
