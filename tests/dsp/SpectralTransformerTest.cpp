// The spectral transformer's engine as it sounds: its sizes and latency, the unity
// response as a pure delay whatever the blocks, responses applied at their magnitude on
// their channels (mid and side among them), a change taken over through a crossfade, the
// same stream on every thread and pace, and the engine's filtering against the direct
// convolution with its taps. Its kernels are tested in SpectralTransformerKernelsTest.cpp,
// its stages in SpectralTransformerStagesTest.cpp, its memory and the audio thread's
// waits in SpectralTransformerMemoryTest.cpp.

#include "SpectralTransformerTestSupport.h"

namespace spectral_transformer_test
{

namespace
{
/** The largest deviation of out from in delayed by `delay` frames (silence before). */
double delayError (const Frames& in, const Frames& out, int delay)
{
    double worst = 0.0;

    for (size_t i = 0; i < out.size(); ++i)
    {
        const StereoFrame expected = i < (size_t) delay ? frame::zero() : in[i - (size_t) delay];

        for (int l = 0; l < 2; ++l)
            worst = std::max (worst, std::abs (frame::lane (out[i], l) - frame::lane (expected, l)));
    }

    return worst;
}

/** The lane gains of sines through an engine with a response: the measurement's own pair
    (pairSign 0), or its left sine on both channels alike (1, mid) or in opposite phase
    (-1, side). */
measure::LaneGains gainsThrough (int order, int hostBlock, const ResponseSpec& response, double hz, double pairSign = 0.0)
{
    auto e = makeEngine (order, hostBlock);
    e->changeResponse (response, 0);
    SSE2Buffer out (4096);

    const auto gains = measure::sineGains ([&] (StereoFrame* frames, int n)
    {
        if (pairSign != 0.0)
            for (int i = 0; i < n; ++i)
                frames[i] = frame::make (frame::left (frames[i]), pairSign * frame::left (frames[i]));

        for (int done = 0; done < n;)
        {
            const int piece = std::min (n - done, e->hop - (int) (e->getFramesFed() % e->hop));
            e->process (frames + done, out.frames, nullptr, piece);
            std::copy (out.frames, out.frames + piece, frames + done);
            done += piece;
        }
    }, hz / rate, 4 * e->n + e->latency);

    e->withdraw();
    return gains;
}

/** The gain in dB, left lane, of a sine through the engine with a response. */
double gainAt (int order, int hostBlock, const ResponseSpec& response, double hz, int lane = 1)
{
    const auto gains = gainsThrough (order, hostBlock, response, hz);
    return juce::Decibels::gainToDecibels (lane == 1 ? gains.left : gains.right, -200.0);
}

/** The gain in dB of a sine on both channels alike (sign 1, mid) or in opposite phase
    (sign -1, side). */
double pairGainAt (int order, const ResponseSpec& response, double hz, double sign)
{
    return juce::Decibels::gainToDecibels (gainsThrough (order, 512, response, hz, sign).left, -200.0);
}
} // namespace

//==============================================================================
TEST (SpectralTransformer, OrderParameterOffersTheSevenSizesAndClampsWhatItReads)
{
    SpectralTransformer t (13);
    auto& order = t.getOrderParameter();
    ASSERT_EQ (order.getNumOptions(), 7);

    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (order.getOptions()[i]->getName(), juce::String (1 << (10 + i)));

    EXPECT_EQ (order.getHostName(), "DFT size eq");
    EXPECT_EQ (t.getOrder(), 13);
    EXPECT_EQ (t.orderFor (3.0), 10);
    EXPECT_EQ (t.orderFor (40.0), 16);
    EXPECT_EQ (t.orderFor (std::nan ("")), 13);
}

TEST (SpectralTransformer, LatencyIsOneAndAHalfHopsOnTheCallerAndThreeHopsLessTheBlockOnTheWorkers)
{
    // Hop 4096 at the default size: the audio thread computes jobs of blocks of 128
    // frames and more; a job of blocks shorter than a 64th of the FFT goes to the workers.
    EXPECT_EQ (SpectralTransformer::latencyFor (13, 512), 6144);
    EXPECT_EQ (SpectralTransformer::latencyFor (13, 128), 6144);
    EXPECT_EQ (SpectralTransformer::latencyFor (13, 64), 3 * 4096 - 64);
    EXPECT_EQ (SpectralTransformer::latencyFor (15, 512), 3 * 16384 - 512);
    EXPECT_EQ (SpectralTransformer::latencyFor (13, 0), 3 * 4096);
}

TEST (SpectralTransformer, TheUnityResponseDelaysByExactlyTheLatencyWhateverTheBlocks)
{
    struct Case
    {
        int order, hostBlock;
        std::vector<int> pattern;
    };

    // On the caller (order 12, 13) and on the workers (64-frame blocks, order 15), with
    // blocks that divide the hop, that do not, and that are longer than it.
    for (const auto& c : std::vector<Case> { { 12, 512, { 512 } }, { 13, 512, { 100, 37, 512, 3000 } },
                                             { 13, 64, { 64 } }, { 15, 512, { 512, 7 } } })
    {
        SCOPED_TRACE (juce::String (c.order) + " / " + juce::String (c.hostBlock));
        auto e = makeEngine (c.order, c.hostBlock);
        const auto in = noise (6 * e->n, 1);
        Frames dry;
        const auto out = runEngine (*e, in, c.pattern, {}, &dry);

        // Exactly the input: the unity kernel copies, it computes nothing.
        EXPECT_EQ (delayError (in, out, e->latency), 0.0);
        EXPECT_EQ (delayError (in, dry, e->latency), 0.0);
    }
}

TEST (SpectralTransformer, AResponseIsAppliedAtItsMagnitudeOnItsChannels)
{
    // A bell of +12 dB at 1 kHz: the gain measured at its centre and an octave away.
    const double centre = gainAt (13, 512, specOf ({ peak (12.0, 1000.0, 1.0) }), 1000.0);
    EXPECT_NEAR (centre, 12.0, 0.05);
    EXPECT_NEAR (gainAt (13, 512, specOf ({ peak (12.0, 1000.0, 1.0) }), 2000.0),
                 juce::Decibels::gainToDecibels (std::abs (peak (12.0, 1000.0, 1.0).sections[0].responseAt (2000.0 / rate))), 0.05);

    // On the left channel only: the right one passes, delayed, untouched; a mid band
    // moves both.
    EXPECT_NEAR (gainAt (13, 512, specOf ({ peak (12.0, 1000.0, 1.0, 1) }), 1000.0, 1), 12.0, 0.05);
    EXPECT_NEAR (gainAt (13, 512, specOf ({ peak (12.0, 1000.0, 1.0, 1) }), 1000.0, 0), 0.0, 1e-9);

    // The same on the workers.
    EXPECT_NEAR (gainAt (15, 512, specOf ({ peak (-9.0, 300.0, 2.0) }), 300.0), -9.0, 0.05);
}

TEST (SpectralTransformer, MidAndSideBandsFilterTheirOwnSignals)
{
    // A -12 dB side bell and a +6 dB mid bell at 1 kHz (a kernel that crosses the
    // channels): the same signal on both channels takes the mid bell alone, one in
    // opposite phase the side bell alone; on the audio thread and on the workers.
    const auto spec = specOf ({ peak (-12.0, 1000.0, 1.0, 4), peak (6.0, 1000.0, 1.0, 3) });

    for (int order : { 13, 15 })
    {
        SCOPED_TRACE (order);
        EXPECT_NEAR (pairGainAt (order, spec, 1000.0, 1.0), 6.0, 0.05);
        EXPECT_NEAR (pairGainAt (order, spec, 1000.0, -1.0), -12.0, 0.05);
        EXPECT_NEAR (pairGainAt (order, spec, 4000.0, -1.0), juce::Decibels::gainToDecibels (std::abs (peak (-12.0, 1000.0, 1.0).sections[0].responseAt (4000.0 / rate))), 0.05);
    }
}

TEST (SpectralTransformer, AChangeTakesOverAtItsFrameThroughACrossfade)
{
    const auto first = specOf ({ peak (9.0, 1000.0, 1.0) }), second = specOf ({ peak (-6.0, 200.0, 4.0) });

    for (int hostBlock : { 512, 64 })
    {
        SCOPED_TRACE (hostBlock);
        auto before = makeEngine (13, hostBlock), changed = makeEngine (13, hostBlock), after = makeEngine (13, hostBlock);
        const auto in = noise (16 * 4096, 2);
        const int at = 9 * 4096 + 3 * 512; // a block boundary in the middle of a job
        const int latency = before->latency, fade = before->crossfadeFrames;

        const auto a = runEngine (*before, in, { hostBlock }, { { 0, first } });
        const auto b = runEngine (*changed, in, { hostBlock }, { { 0, first }, { at, second } });
        const auto c = runEngine (*after, in, { hostBlock }, { { 0, second } });

        // The filtered frames before the change are the first response's to the bit,
        // those once the crossfade is over the second's, and no frame in between lies
        // outside what the two give.
        EXPECT_TRUE (sameFrames (a, b, 0, (size_t) (at + latency)));
        EXPECT_TRUE (sameFrames (b, c, (size_t) (at + latency + fade), b.size()));

        for (int i = at + latency; i < at + latency + fade; ++i)
            for (int l = 0; l < 2; ++l)
            {
                const double x = frame::lane (b[(size_t) i], l), lo = std::min (frame::lane (a[(size_t) i], l), frame::lane (c[(size_t) i], l));
                const double hi = std::max (frame::lane (a[(size_t) i], l), frame::lane (c[(size_t) i], l));
                EXPECT_GE (x, lo - 1e-12);
                EXPECT_LE (x, hi + 1e-12);
            }
    }
}

TEST (SpectralTransformer, EveryThreadAndPaceHearsTheSameStream)
{
    // A response automated at every other block, heard on the caller, on the workers and
    // with the workers held from the jobs of every other hop (the audio thread computes
    // those, as when the workers are late): the same filtered stream to the bit (only the
    // latency differs), as the kernels depend on the responses alone.
    const auto in = noise (24 * 4096, 3);
    std::vector<Change> changes;

    for (int at = 1024; at < (int) in.size(); at += 128)
    {
        const double g = 12.0 * std::sin (at / 9000.0);
        changes.push_back ({ at, std::abs (g) < 2.0 ? specOf ({}) : specOf ({ peak (g, 1000.0, 2.0, (at / 4096) % 2 == 0 ? 0 : 3) }) });
    }

    auto caller = makeEngine (13, 128), workers = makeEngine (13, 64), slow = makeEngine (13, 64);
    const auto a = runEngine (*caller, in, { 64 }, changes).from ((size_t) caller->latency);
    const auto b = runEngine (*workers, in, { 64 }, changes).from ((size_t) workers->latency);

    const auto c = runEngine (*slow, in, { 64 }, changes, nullptr, [&] (int fed) { FFTWorkerPool::holdJobsForTesting ((fed / slow->hop) % 2 == 1); })
                       .from ((size_t) slow->latency);
    FFTWorkerPool::holdJobsForTesting (false);

    const size_t n = std::min ({ a.size(), b.size(), c.size() });
    EXPECT_TRUE (sameFrames (a, b, 0, n));
    EXPECT_TRUE (sameFrames (a, c, 0, n));
    EXPECT_GT (slow->getJobsComputedByCaller(), 0);
}

// The engine filters in double precision: with a kernel that is not unity its output is
// the input convolved with the kernel's taps, computed here directly in long double, to
// far below what single-precision transforms leave (about 140 dB below the signal).
// Cases: the same bells on both channels, a bell on the left alone (the channels
// differ), a bell on the side (each channel takes some of the other).
TEST (LinearPhaseEngine, FiltersAsTheDirectConvolutionWithItsTapsInDoublePrecision)
{
    constexpr int order = 10, n = 1 << order, hop = n / 2;
    const struct
    {
        const char* what;
        ResponseSpec spec;
    } cases[] = {
        { "bells on both channels", specOf ({ peak (6.0, 300.0, 1.0), peak (-6.0, 3000.0, 2.0) }) },
        { "a bell on the left alone", specOf ({ peak (6.0, 300.0, 1.0), peak (9.0, 2000.0, 1.0, 1) }) },
        { "a bell on the side", specOf ({ peak (-9.0, 800.0, 0.7, 4) }) },
    };

    for (const auto& c : cases)
    {
        // The kernel the engine designs (the same spec gives the same kernel to the bit)
        // and its taps: the packed output is Z' = P Z + Q conj Z[N - k], so in time
        // z' = p * z + q * conj z, with p and q the inverse transforms of P and Q.
        KernelDesigner designer;
        designer.prepare (order);
        LinearPhaseKernel kernel;
        kernel.prepare (order);
        designer.design (c.spec, rate, kernel);

        using Complex = std::complex<long double>;
        std::vector<Complex> p ((size_t) hop + 1), q ((size_t) hop + 1);

        for (int t = -hop / 2; t <= hop / 2; ++t)
        {
            Complex sumP, sumQ;

            for (int k = 0; k < n; ++k)
            {
                const int bin = k <= n / 2 ? k : n - k;
                const long double angle = 2.0L * juce::MathConstants<long double>::pi * (long double) (((long) k * t % n + n) % n) / n;
                const Complex turn (std::cos (angle), std::sin (angle));
                sumP += Complex (kernel.getSame()[bin].real(), kernel.getSame()[bin].imag()) * turn;
                sumQ += Complex (kernel.getMirror()[bin].real(), kernel.getMirror()[bin].imag()) * turn;
            }

            p[(size_t) (t + hop / 2)] = sumP;
            q[(size_t) (t + hop / 2)] = kernel.hasMirror() ? sumQ : Complex();
        }

        auto engine = makeEngine (order, 256);
        ASSERT_TRUE (engine->jobsOnCaller);
        const auto in = noise (12 * n, 5);
        const auto out = runEngine (*engine, in, { 256 }, { { 0, c.spec } });

        // The plain path (SSE2 forced) filters to the same bit as the machine's vector one.
        {
            struct PlainPath
            {
                PlainPath() { vectorpath::forceSse2 (true); }
                ~PlainPath() { vectorpath::forceSse2 (false); }
            } plain;

            auto again = makeEngine (order, 256);
            EXPECT_TRUE (sameFrames (out, runEngine (*again, in, { 256 }, { { 0, c.spec } }), 0, out.size()))
                << c.what << ": the engine filters otherwise on the processor's vector path than on the plain one";
        }

        // Packed: the right lane is the real part, the left the imaginary part.
        const auto packed = [&in] (long m) { return m < 0 || m >= (long) in.size() ? Complex() : Complex (frame::right (in[(size_t) m]), frame::left (in[(size_t) m])); };
        long double signal = 0.0L, error = 0.0L;

        for (long m = 2 * n; m + engine->latency < (long) out.size(); ++m)
        {
            Complex wanted;

            for (int t = -hop / 2; t <= hop / 2; ++t)
            {
                const auto z = packed (m - t);
                wanted += p[(size_t) (t + hop / 2)] * z + q[(size_t) (t + hop / 2)] * std::conj (z);
            }

            const auto got = out[(size_t) (m + engine->latency)];
            const Complex heard (frame::right (got), frame::left (got));
            signal += std::norm (wanted);
            error += std::norm (heard - wanted);
        }

        const double db = 10.0 * std::log10 ((double) (error / signal));
        EXPECT_LT (db, -200.0) << c.what << ": the filtered signal strays from its kernel's convolution by " << db
                               << " dB of the signal (single-precision transforms leave about -140 dB)";
    }
}

} // namespace spectral_transformer_test
