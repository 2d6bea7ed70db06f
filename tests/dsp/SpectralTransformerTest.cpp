#include "dsp/SpectralTransformer.h"
#include "dsp/FFTWrapper.h"
#include "dsp/VectorPath.h"
#include "params/ParameterWriteFollower.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <functional>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace
{
/** A copyable block of stereo frames. */
class Frames
{
public:
    explicit Frames (size_t n = 0, StereoFrame value = frame::zero()) : buffer ((int) n)
    {
        for (size_t i = 0; i < n; ++i)
            buffer.frames[i] = value;
    }

    Frames (const Frames& other) : Frames (other.size()) { *this = other; }

    Frames& operator= (const Frames& other)
    {
        buffer.setSize (other.buffer.size);
        std::memcpy (buffer.frames, other.buffer.frames, sizeof (StereoFrame) * other.size());
        return *this;
    }

    size_t size() const { return (size_t) buffer.size; }
    StereoFrame* data() { return buffer.frames; }
    const StereoFrame* data() const { return buffer.frames; }
    StereoFrame& operator[] (size_t i) { return buffer.frames[i]; }
    const StereoFrame& operator[] (size_t i) const { return buffer.frames[i]; }

private:
    SSE2Buffer buffer;
};

Frames noise (int numFrames, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> dist (-1.0, 1.0);
    Frames f ((size_t) numFrames);

    for (size_t i = 0; i < f.size(); ++i)
    {
        const double l = dist (rng);
        f[i] = frame::make (l, dist (rng));
    }

    return f;
}

/** Runs the signal through in blocks whose lengths cycle through the pattern. */
Frames runThrough (SpectralTransformer& t, Frames signal, const std::vector<int>& pattern)
{
    size_t next = 0;

    for (int done = 0, total = (int) signal.size(); done < total;)
    {
        const int n = std::min (pattern[next++ % pattern.size()], total - done);
        t.process (signal.data() + done, n);
        done += n;
    }

    return signal;
}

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

/** A source that sets every entry of the spectra to constant gains. */
struct ConstantGains : SpectralTransformer::Source
{
    ConstantGains (StereoFrame lrGains, StereoFrame msGains) : lr (lrGains), ms (msGains) {}

    void fill (SSE2Buffer& lrSpectrum, SSE2Buffer& msSpectrum) override
    {
        for (int i = 0; i < lrSpectrum.size; ++i)
        {
            lrSpectrum.frames[i] = lr;
            msSpectrum.frames[i] = ms;
        }
    }

    StereoFrame lr, ms;
};

/** Mid gain 1, side gain 0 (left lane of ms is mid, right lane side). */
ConstantGains midOnly() { return { frame::splat (1.0), frame::make (1.0, 0.0) }; }

/** A host block size the transformer does not know yet: its jobs run on the workers
    whatever the order, which the tests of the workers take. */
constexpr int onWorkers = 0;

/** A transformer enabled at the given order and host block size. */
struct Running
{
    explicit Running (int order, int hostBlock = 512) : t (order)
    {
        t.setHostBlockSize (hostBlock);
        t.setEnabled (true);
    }

    SpectralTransformer t;
};

/** How far a filtered sample may lie from the exact result: the transforms run in
    single precision, whose rounding lies some 115 dB below a full-scale signal. */
constexpr double transformRounding = 2e-6;

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int stressBlocks = 10000;
#else
constexpr int stressBlocks = 100000;
#endif
} // namespace

//==============================================================================
TEST (SpectralTransformer, OrderParameterOffersTheSevenSizesAndClampsWhatItReads)
{
    SpectralTransformer t;
    auto& order = t.getOrderParameter();

    EXPECT_EQ (order.getName(), "order");
    EXPECT_EQ (order.getHostName(), "DFT size eq");
    EXPECT_EQ (order.getValue(), 13.0);
    ASSERT_EQ (order.getNumOptions(), 7);

    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ (order.getOptions()[i]->getName(), juce::String (1 << (10 + i)));
        EXPECT_EQ (order.getOptions()[i]->getValue(), 10.0 + i);
    }

    EXPECT_EQ (t.getFFTSize(), 8192);
    EXPECT_EQ (t.getBlockSize(), 4096);

    // The parameter stores values outside its range (it does not clamp), but the
    // transformer never asks for a size beyond 2^16 or below 2^10.
    struct Case { double stored; int order; };

    for (auto c : { Case { 19.0, 16 }, Case { 22.0, 16 }, Case { 3.0, 10 }, Case { -5.0, 10 }, Case { 12.0, 12 } })
    {
        order.setValue (nullptr, {}, true, c.stored);
        EXPECT_EQ (order.getValue(), c.stored);
        EXPECT_EQ (t.getOrder(), c.order) << c.stored;
        EXPECT_EQ (t.getFFTSize(), 1 << c.order) << c.stored;
    }
}

TEST (SpectralTransformer, LatencyIsOneAndAHalfHopsOnTheCallerAndThreeHopsLessTheBlockOnTheWorkers)
{
    // Small transforms against the block run on the audio thread: the kernel's half
    // (half a hop) and the hop a job waits for, whatever the block. Large
    // ones, or any while the block size is unknown, run on the workers: three hops less
    // the host block, never below two hops.
    struct Case { int order, hostBlock; bool onCaller; int latency; };

    for (auto c : { Case { 13, 512, true, 6144 }, Case { 13, 4096, true, 6144 }, Case { 14, 256, true, 12288 },
                    Case { 10, 100, true, 768 }, Case { 13, 64, false, 12224 }, Case { 13, 0, false, 12288 },
                    Case { 15, 512, false, 48640 }, Case { 16, 512, false, 97792 }, Case { 16, 65536, false, 65536 } })
    {
        SpectralTransformer t (c.order, SpectralTransformer::maxRunOrder);
        t.setHostBlockSize (c.hostBlock);
        EXPECT_EQ (SpectralTransformer::computesOnCaller (c.order, c.hostBlock), c.onCaller) << c.order << " " << c.hostBlock;
        EXPECT_EQ (t.getLatency(), c.latency) << c.order << " " << c.hostBlock;
    }
}

TEST (SpectralTransformer, DisabledLeavesEveryBlockBitForBitUnchanged)
{
    SpectralTransformer t;
    t.setHostBlockSize (512);
    const Frames in = noise (3000, 1u);
    const Frames out = runThrough (t, in, { 512, 7, 441 });

    EXPECT_EQ (std::memcmp (in.data(), out.data(), sizeof (StereoFrame) * in.size()), 0);
    EXPECT_FALSE (t.hasEngine());
}

TEST (SpectralTransformer, UnityGainsDelayByExactlyTheLatencyWhateverTheBlockPattern)
{
    struct Case { int order, hostBlock; std::vector<int> pattern; };
    const std::vector<Case> cases {
        { 13, 512, { 512 } },
        { 13, 512, { 1 } },
        { 13, 512, { 100 } },
        { 13, 512, { 441 } },
        { 13, 512, { 1, 512, 37, 300, 511 } },
        { 10, 512, { 512 } },
        { 10, 512, { 333, 17 } },
        { 10, 2048, { 2048, 1500 } }, // blocks longer than a hop
        // On the workers.
        { 13, onWorkers, { 512 } },
        { 13, onWorkers, { 1, 512, 37, 300, 511 } },
        { 10, onWorkers, { 333, 17 } },
        { 10, 8, { 8, 3 } },
    };

    for (const auto& c : cases)
    {
        Running r (c.order, c.hostBlock);
        const int latency = r.t.getLatency();
        const Frames in = noise (latency + 5 * r.t.getFFTSize(), 2u);
        const Frames out = runThrough (r.t, in, c.pattern);

        EXPECT_LE (delayError (in, out, latency), transformRounding) << "order " << c.order << " first block " << c.pattern[0];
    }
}

// A transform on the audio thread computes a hop when the hop's first frame is due to
// come out: where a block ends at a hop boundary, at the start of the next block. A
// kernel handed over between the two (a builder's, for a host's write in the first) is
// taken by that hop, just as one handed over before the first block; one handed over
// after the next block's start waits for the hop after. A kernel designed in an offline
// block is taken from the call after that block's, where a real-time builder's kernel
// for a write in that block is taken when it is ready in time.
TEST (SpectralTransformer, AKernelIsTakenByTheFirstHopComputedAfterItsHandOver)
{
    constexpr int block = 512;
    const auto render = [&] (int kernelBeforeBlock, bool inOfflineBlock)
    {
        Running r (13, block);
        const Frames in = noise (r.t.getLatency() + 6 * r.t.getFFTSize(), 4u);
        Frames out = in;
        ConstantGains half { frame::splat (0.5), frame::splat (1.0) };

        for (int b = 0, done = 0; done < (int) out.size(); ++b, done += block)
        {
            if (b == kernelBeforeBlock)
            {
                const parameterwrites::OfflineBlock offline (inOfflineBlock);
                r.t.setSource (half);
            }

            r.t.process (out.data() + done, std::min (block, (int) out.size() - done));
        }

        return out;
    };

    const auto same = [] (const Frames& a, const Frames& b) { return std::memcmp (a.data(), b.data(), sizeof (StereoFrame) * a.size()) == 0; };

    // The hop of 4096 frames ends with block 15 (blocks 0 to 15 fill two hops).
    EXPECT_TRUE (same (render (15, false), render (16, false))) << "between the block that ends the hop and the next";
    EXPECT_FALSE (same (render (16, false), render (17, false))) << "after the next block's start";
    EXPECT_TRUE (same (render (15, true), render (16, false))) << "in the offline block that ends the hop";
    EXPECT_TRUE (same (render (14, true), render (15, false))) << "in an offline block before";
}

TEST (SpectralTransformer, MidGainOneAndSideGainZeroGiveTheDelayedMonoSum)
{
    Running r (11);
    auto gains = midOnly();
    r.t.setSource (gains);

    const int latency = r.t.getLatency();
    const Frames in = noise (latency + 4 * r.t.getFFTSize(), 3u);
    const Frames out = runThrough (r.t, in, { 256 });

    for (size_t i = (size_t) latency; i < out.size(); ++i)
    {
        const double mono = 0.5 * (frame::left (in[i - (size_t) latency]) + frame::right (in[i - (size_t) latency]));
        ASSERT_NEAR (frame::left (out[i]), mono, transformRounding) << i;
        ASSERT_NEAR (frame::right (out[i]), mono, transformRounding) << i;
    }
}

TEST (SpectralTransformer, PeakSpectrumMeasuresItsGainAndHasASymmetricImpulseResponse)
{
    constexpr double fs = 44100.0, gainDb = 12.0, q = 1.0;
    constexpr int order = 13, n = 1 << order, centreBin = 186; // about 1001 Hz
    const double f0 = centreBin * fs / n;

    // Magnitude of the audio-EQ-cookbook peaking biquad at frequency f.
    const auto peakMagnitude = [=] (double f)
    {
        const double a = std::pow (10.0, gainDb / 40.0), w0 = 2.0 * juce::MathConstants<double>::pi * f0 / fs;
        const double alpha = std::sin (w0) / (2.0 * q);
        const std::complex<double> z1 = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * f / fs), z2 = z1 * z1;
        const auto num = (1.0 + alpha * a) - 2.0 * std::cos (w0) * z1 + (1.0 - alpha * a) * z2;
        const auto den = (1.0 + alpha / a) - 2.0 * std::cos (w0) * z1 + (1.0 - alpha / a) * z2;
        return std::abs (num / den);
    };

    struct PeakSource : SpectralTransformer::Source
    {
        std::function<double (double)> magnitude;
        double rate = 0;

        void fill (SSE2Buffer& lr, SSE2Buffer&) override
        {
            const int half = lr.size / 2;
            const double binHz = rate / lr.size;

            for (int k = 0; k <= half; ++k)
                lr.frames[k] = frame::splat (magnitude (k * binHz));

            for (int k = 1; k < half; ++k) // the negated imaginary part of bin k
                lr.frames[half + k] = lr.frames[k];
        }
    } source;

    source.magnitude = peakMagnitude;
    source.rate = fs;

    Running r (order);
    r.t.setSource (source);
    const int latency = r.t.getLatency(), hop = n / 2;

    // An impulse in the middle of a hop, on the left channel only.
    const int impulseAt = 5 * hop + hop / 2;
    Frames in ((size_t) (impulseAt + latency + n), frame::zero());
    in[(size_t) impulseAt] = frame::make (1.0, 0.0);
    const Frames out = runThrough (r.t, in, { 512 });

    const int centre = impulseAt + latency, span = hop / 2;
    std::complex<double> response;
    double asymmetry = 0.0, peak = 0.0;
    int peakAt = -span - 1;

    for (int d = -span; d <= span; ++d)
    {
        const double h = frame::left (out[(size_t) (centre + d)]);
        response += h * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * f0 / fs * d);
        asymmetry = std::max (asymmetry, std::abs (h - frame::left (out[(size_t) (centre - d)])));
        if (std::abs (h) > peak)
        {
            peak = std::abs (h);
            peakAt = d;
        }

        ASSERT_NEAR (frame::right (out[(size_t) (centre + d)]), 0.0, transformRounding);
    }

    EXPECT_NEAR (20.0 * std::log10 (std::abs (response)), 12.0, 0.1);
    EXPECT_LE (asymmetry, transformRounding * peak);
    EXPECT_EQ (peakAt, 0); // centred on the latency
}

TEST (SpectralTransformer, OrderChangeRestartsFromSilenceWithFlatGains)
{
    Running r (13);
    auto gains = midOnly();
    r.t.setSource (gains);
    runThrough (r.t, noise (20000, 4u), { 512 });

    r.t.getOrderParameter().setValue (nullptr, {}, true, 12.0);
    EXPECT_EQ (r.t.getFFTSize(), 4096);
    EXPECT_EQ (r.t.getBlockSize(), 2048);
    EXPECT_EQ (r.t.getLatency(), SpectralTransformer::latencyFor (12, 512));
    EXPECT_TRUE (r.t.hasEngine());

    // Silence first, then the input itself: the mid/side gains were reset to 1.
    const Frames in = noise (r.t.getLatency() + 4 * 4096, 5u);
    EXPECT_LE (delayError (in, runThrough (r.t, in, { 512 }), r.t.getLatency()), transformRounding);
}

TEST (SpectralTransformer, BuildsADeferralHoldsWaitInSilenceAndAreMadeOnceWhenItEnds)
{
    // A new order and a new source inside an active deferral build nothing then: the
    // blocks meanwhile pass silence (their dry frames too), the engine and the kernel
    // are made once as the outermost deferral ends, and the transformer then filters as
    // one changed without a deferral, sample for sample. An inactive deferral (an offline
    // render's) leaves the work to be done at once.
    auto gains = ConstantGains (frame::make (0.5, 2.0), frame::make (1.0, 0.25));
    Running deferred (13), direct (13);

    for (auto* t : { &deferred.t, &direct.t })
    {
        t->setSource (gains);
        runThrough (*t, noise (20000, 4u), { 512 });
    }

    const auto before = SpectralTransformer::getBuildCounts();

    {
        const SpectralTransformer::DeferredBuilds deferral (true);
        deferred.t.getOrderParameter().setValue (nullptr, {}, true, 12.0);
        deferred.t.setSource (gains);

        {
            const SpectralTransformer::DeferredBuilds inner (true); // the outer one keeps the work
        }

        EXPECT_FALSE (deferred.t.hasEngine());
        EXPECT_EQ (SpectralTransformer::getBuildCounts().engines, before.engines);
        EXPECT_EQ (SpectralTransformer::getBuildCounts().kernels, before.kernels);

        Frames block = noise (512, 6u), dry = noise (512, 7u);
        EXPECT_TRUE (deferred.t.process (block.data(), dry.data(), 512));
        EXPECT_EQ (delayError (Frames (512), block, 0), 0.0);
        EXPECT_EQ (delayError (Frames (512), dry, 0), 0.0);
    }

    EXPECT_TRUE (deferred.t.hasEngine());
    EXPECT_EQ (SpectralTransformer::getBuildCounts().engines, before.engines + 1);
    EXPECT_EQ (SpectralTransformer::getBuildCounts().kernels, before.kernels + 1);

    direct.t.getOrderParameter().setValue (nullptr, {}, true, 12.0);
    direct.t.setSource (gains);
    const Frames in = noise (6 * 4096, 8u);
    EXPECT_EQ (delayError (runThrough (direct.t, in, { 512 }), runThrough (deferred.t, in, { 512 }), 0), 0.0);

    {
        const SpectralTransformer::DeferredBuilds offline (false);
        deferred.t.getOrderParameter().setValue (nullptr, {}, true, 11.0);
        EXPECT_TRUE (deferred.t.hasEngine());
        EXPECT_EQ (deferred.t.getFFTSize(), 2048);
    }
}

TEST (SpectralTransformer, BuffersAndWorkersExistOnlyWhileEnabled)
{
    SpectralTransformer t (13);
    t.setHostBlockSize (512);
    auto gains = midOnly();

    for (bool on : { true, false, true, false })
    {
        t.setEnabled (on);

        if (on)
            t.setSource (gains);

        EXPECT_EQ (t.hasEngine(), on);

        // Enabled: rings, jobs and spectra of an 8192-point transform (megabytes);
        // disabled: nothing at all.
        if (on)
            EXPECT_GT (t.getAllocatedBytes(), (size_t) 8192 * 16 * 4);
        else
            EXPECT_EQ (t.getAllocatedBytes(), 0u);
    }
}

TEST (SpectralTransformer, DelayedWorkersNeverLeaveABlockUnfiltered)
{
    // Workers that wake late (a loaded machine): the audio thread computes the jobs no
    // worker has taken, so every block is filtered, and the workers take later jobs
    // as soon as they are free again.
    struct DelayedWorkers
    {
        explicit DelayedWorkers (int ms) { SpectralTransformer::setWorkerDelayForTesting (ms); }
        ~DelayedWorkers() { SpectralTransformer::setWorkerDelayForTesting (0); }
    };

    Running r (10, onWorkers);
    auto gains = midOnly();
    r.t.setSource (gains);
    const int latency = r.t.getLatency(), n = r.t.getFFTSize();
    const Frames in = noise (latency + 12 * n, 7u);
    Frames out;

    {
        const DelayedWorkers late (30);
        out = runThrough (r.t, in, { 512 });
    }

    EXPECT_GT (r.t.getJobsComputedByCaller(), 0);

    for (size_t i = (size_t) latency; i < out.size(); ++i)
    {
        const double mono = 0.5 * (frame::left (in[i - (size_t) latency]) + frame::right (in[i - (size_t) latency]));
        ASSERT_NEAR (frame::left (out[i]), mono, transformRounding) << i;
        ASSERT_NEAR (frame::right (out[i]), mono, transformRounding) << i;
    }
}

TEST (SpectralTransformer, AWorkerHeldUpForManyHopsCostsTheAudioThreadNoWait)
{
    // The workers run freely at first; then, over the last 12 hops, every worker is held
    // up in each job it takes, for longer than those hops last, so that the slots they
    // hold come round again while they still read them. Every block stays far below the
    // hold-up (it computes at most the jobs it needs itself) and the output is right.
    struct StalledWorkers
    {
        explicit StalledWorkers (int ms) { SpectralTransformer::setWorkerStallForTesting (ms); }
        ~StalledWorkers() { SpectralTransformer::setWorkerStallForTesting (0); }
    };

    for (const int stallMs : { 300, 1000 })
    {
        Running r (10, onWorkers);
        auto gains = midOnly();
        r.t.setSource (gains);
        const int latency = r.t.getLatency(), hop = r.t.getBlockSize();
        const Frames in = noise (latency + 24 * hop, 4u);
        Frames out = in;

        double slowestHeldUpBlockMs = 0.0;
        std::optional<StalledWorkers> heldUp;

        for (int done = 0, total = (int) in.size(); done < total; done += hop)
        {
            const int count = std::min (hop, total - done);

            if (done >= total - 12 * hop && ! heldUp)
                heldUp.emplace (stallMs);

            const double start = juce::Time::getMillisecondCounterHiRes();
            r.t.process (out.data() + done, count);
            const double took = juce::Time::getMillisecondCounterHiRes() - start;

            if (heldUp)
                slowestHeldUpBlockMs = std::max (slowestHeldUpBlockMs, took);

            // Time for the workers to take each job handed over (and be held in it).
            std::this_thread::sleep_for (std::chrono::milliseconds (heldUp ? 25 : 1));
        }

        EXPECT_GT (r.t.getJobsComputedTwice(), 0) << stallMs;
        // Waiting for the held slot would take most of the hold-up (three quarters of it
        // and more); a block that only computes a job stays far below, even when the
        // scheduler of a loaded machine interrupts it.
        EXPECT_LT (slowestHeldUpBlockMs, stallMs / 4.0) << stallMs;

        for (size_t i = (size_t) latency; i < out.size(); ++i)
        {
            const double mono = 0.5 * (frame::left (in[i - (size_t) latency]) + frame::right (in[i - (size_t) latency]));
            ASSERT_NEAR (frame::left (out[i]), mono, transformRounding) << stallMs << " ms, frame " << i;
            ASSERT_NEAR (frame::right (out[i]), mono, transformRounding) << stallMs << " ms, frame " << i;
        }
    }
}

namespace
{
/** The process's threads named "fft" and the CPU time they have used (clock ticks). */
struct FFTThreads
{
    int count = 0;
    long long ticks = 0;
};

FFTThreads fftThreads()
{
    FFTThreads found;

    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        if (task.getChildFile ("comm").loadFileAsString().trim() != "fft")
            continue;

        ++found.count;

        // Fields after the name (which ends with the last ')'): utime and stime are the
        // 12th and 13th.
        const auto stat = task.getChildFile ("stat").loadFileAsString();
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), " ", "");
        found.ticks += fields[12].getLargeIntValue() + fields[13].getLargeIntValue();
    }

    return found;
}
} // namespace

TEST (SpectralTransformer, EveryTransformerSharesOnePoolOfWorkersThatSleepsWhenIdle)
{
    // Twenty transformers, each with its own gain, processed in turn as one audio thread
    // processes its bands: the process has one pool's threads, not threads per
    // transformer, and every output is its own input at its own gain. While the jobs
    // keep coming a worker watches for them, so the audio thread wakes none (a post, a
    // system call while a worker sleeps): at most the first job finds the pool asleep.
    // (The threads of a pool deleted just before leave the task list a moment later.)
    for (int i = 0; i < 200 && SpectralTransformer::getPoolThreadCount() == 0 && fftThreads().count > 0; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    const int before = fftThreads().count;
    constexpr int numTransformers = 20;
    std::vector<std::unique_ptr<Running>> transformers;
    std::vector<ConstantGains> sources;

    for (int i = 0; i < numTransformers; ++i)
        sources.push_back ({ frame::splat ((i + 1) / (double) numTransformers), frame::splat (1.0) });

    for (int i = 0; i < numTransformers; ++i)
    {
        transformers.push_back (std::make_unique<Running> (10, onWorkers));
        transformers.back()->t.setSource (sources[(size_t) i]);
    }

    const int poolThreads = SpectralTransformer::getPoolThreadCount();
    EXPECT_GE (poolThreads, 1);
    EXPECT_LE (poolThreads, SpectralTransformer::maxPoolThreads);
    EXPECT_LE (fftThreads().count - before, poolThreads);

    const int latency = transformers[0]->t.getLatency(), hop = transformers[0]->t.getBlockSize();
    const Frames in = noise (latency + 16 * hop, 11u);
    std::vector<Frames> outs ((size_t) numTransformers, in);
    const auto postsBefore = SpectralTransformer::getWakePostsForTesting();

    for (int done = 0, total = (int) in.size(); done < total; done += hop)
    {
        for (int i = 0; i < numTransformers; ++i)
            transformers[(size_t) i]->t.process (outs[(size_t) i].data() + done, std::min (hop, total - done));

        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    juce::int64 byCaller = 0;
    const juce::int64 jobsPerTransformer = (juce::int64) in.size() / hop;

    for (int i = 0; i < numTransformers; ++i)
    {
        byCaller += transformers[(size_t) i]->t.getJobsComputedByCaller();
        const double gain = (i + 1) / (double) numTransformers;

        for (size_t f = (size_t) latency; f < in.size(); ++f)
            for (int l = 0; l < 2; ++l)
                ASSERT_NEAR (frame::lane (outs[(size_t) i][f], l), gain * frame::lane (in[f - (size_t) latency], l), transformRounding)
                    << "transformer " << i << ", frame " << f;
    }

    // The workers took part (the audio thread computed only what they had not delivered).
    EXPECT_LT (byCaller, numTransformers * jobsPerTransformer);
    EXPECT_LE (SpectralTransformer::getWakePostsForTesting() - postsBefore, 1);

    // Idle, the pool's threads sleep once the watching worker has looked for a second
    // without finding a job: no CPU time while nothing is queued.
    std::this_thread::sleep_for (std::chrono::milliseconds (1500));
    const auto idleFrom = fftThreads();
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    EXPECT_LE (fftThreads().ticks - idleFrom.ticks, 1);

    // The first job after that wakes a worker again, and the workers take part again.
    const auto postsWhileAsleep = SpectralTransformer::getWakePostsForTesting();
    const juce::int64 byCallerBefore = transformers[0]->t.getJobsComputedByCaller();
    Frames again = in;

    for (int done = 0, total = (int) in.size(); done < total; done += hop)
    {
        transformers[0]->t.process (again.data() + done, std::min (hop, total - done));
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    EXPECT_EQ (SpectralTransformer::getWakePostsForTesting() - postsWhileAsleep, 1);
    EXPECT_LT (transformers[0]->t.getJobsComputedByCaller() - byCallerBefore, jobsPerTransformer);

    // The pool goes with the last engine.
    transformers.clear();
    EXPECT_EQ (SpectralTransformer::getPoolThreadCount(), 0);

    // A stopped thread leaves the process's task list a moment after it says it is done.
    for (int i = 0; i < 200 && fftThreads().count != before; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    EXPECT_EQ (fftThreads().count, before);
}

TEST (SpectralTransformer, SmallTransformsFilterOnTheAudioThreadWithoutStartingAWorker)
{
    // The default size against 512-frame blocks: every job is computed where the block
    // is processed, so no worker thread is started, and the output is the filtered
    // stream at the latency reported.
    const int before = fftThreads().count;
    Running r (13, 512);
    auto gains = midOnly();
    r.t.setSource (gains);

    const int latency = r.t.getLatency();
    const Frames in = noise (latency + 6 * r.t.getFFTSize(), 12u);
    const Frames out = runThrough (r.t, in, { 512, 512, 100, 412 });

    EXPECT_EQ (SpectralTransformer::getPoolThreadCount(), 0);
    EXPECT_EQ (fftThreads().count, before);

    for (size_t i = (size_t) latency; i < out.size(); ++i)
    {
        const double mono = 0.5 * (frame::left (in[i - (size_t) latency]) + frame::right (in[i - (size_t) latency]));
        ASSERT_NEAR (frame::left (out[i]), mono, transformRounding) << i;
        ASSERT_NEAR (frame::right (out[i]), mono, transformRounding) << i;
    }
}

TEST (SpectralTransformer, TheSSE2AndAVX2PathsFilterAlike)
{
    // Gains that vary over the spectrum, the same on both channels (one product per
    // bin) and differing between them (each bin with its mirror): noise filtered on
    // the plain SSE2 path and where the machine has it on the AVX2 path nulls down to
    // the transforms' rounding.
    struct Ramps : SpectralTransformer::Source
    {
        bool channelsDiffer = false;

        void fill (SSE2Buffer& lr, SSE2Buffer&) override
        {
            const int half = lr.size / 2;

            for (int k = 0; k <= half; ++k)
            {
                const double rising = 0.25 + (double) k / half, falling = 1.5 - (double) k / half;
                lr.frames[k] = frame::make (rising, channelsDiffer ? falling : rising);
            }

            for (int k = 1; k < half; ++k)
                lr.frames[half + k] = lr.frames[k];
        }
    };

    for (const bool channelsDiffer : { false, true })
    {
        Ramps ramps;
        ramps.channelsDiffer = channelsDiffer;
        const Frames in = noise (SpectralTransformer::latencyFor (11, 256) + 4 * 2048, 13u);
        Frames out[2];

        for (const bool sse2 : { true, false })
        {
            vectorpath::forceSse2 (sse2);
            Running r (11, 256);
            r.t.setSource (ramps);
            out[sse2 ? 0 : 1] = runThrough (r.t, in, { 256 });
        }

        vectorpath::forceSse2 (false);
        EXPECT_LE (delayError (out[0], out[1], 0), transformRounding) << channelsDiffer;

        // And the filter did something: the output is not the delayed input.
        EXPECT_GT (delayError (in, out[1], SpectralTransformer::latencyFor (11, 256)), 0.1) << channelsDiffer;
    }
}

TEST (SpectralTransformer, WorkersFlushDenormals)
{
    Running r (10);
    const int latency = r.t.getLatency();
    const Frames in ((size_t) (latency + 4096), frame::splat (1e-310));
    const Frames out = runThrough (r.t, in, { 512 });

    // Without flushing, unity gains would pass the tiny values through.
    for (size_t i = (size_t) latency; i < out.size(); ++i)
        ASSERT_EQ (frame::left (out[i]), 0.0) << i;
}

TEST (SpectralTransformer, SurvivesReconfigurationRacingTheAudioThread)
{
    SpectralTransformer t (10);
    t.setHostBlockSize (512);
    t.setEnabled (true);

    std::atomic<bool> finished { false };
    std::atomic<int> blocksDone { 0 };

    std::thread configurer ([&] {
        std::mt19937 rng (9u);
        auto gains = midOnly();

        for (int step = 0; ! finished.load(); ++step)
        {
            switch (step % 4)
            {
                case 0: t.setEnabled (! t.isEnabled()); break;
                case 1: t.getOrderParameter().setValue (nullptr, {}, true, 10.0 + (double) (rng() % 4)); break;
                case 2: t.setSource (gains); break;
                default: t.setEnabled (true); break;
            }

            // Let some audio through between changes.
            const int until = blocksDone.load() + 50;

            while (! finished.load() && blocksDone.load() < until)
                std::this_thread::yield();
        }
    });

    std::mt19937 rng (10u);
    Frames block (512);
    bool allFinite = true;

    for (int b = 0; b < stressBlocks; ++b)
    {
        const int n = 1 + (int) (rng() % 512);

        for (int i = 0; i < n; ++i)
            block[(size_t) i] = frame::splat ((double) ((b + i) % 17) - 8.0);

        t.process (block.data(), n);

        for (int i = 0; i < n; ++i)
            allFinite = allFinite && std::isfinite (frame::left (block[(size_t) i])) && std::isfinite (frame::right (block[(size_t) i]));

        blocksDone.store (b + 1);
    }

    finished.store (true);
    configurer.join();
    EXPECT_TRUE (allFinite);
}

TEST (SpectralTransformer, TheAudioThreadAllocatesNothingAsEnginesAndKernelsChangeHands)
{
    // Another thread rebuilds the engine and replaces the kernel between blocks. On the
    // workers, which are late, the audio thread also computes jobs itself; on the
    // caller it computes them all: none of that allocates on the audio thread.
    for (const int hostBlock : { onWorkers, 256 })
    {
        SCOPED_TRACE (hostBlock);
        SpectralTransformer::setWorkerDelayForTesting (20);
        SpectralTransformer t (10);
        auto gains = midOnly();

        auto onAnotherThread = [] (std::function<void()> f) { std::thread (std::move (f)).join(); };
        onAnotherThread ([&] {
            t.setHostBlockSize (hostBlock);
            t.setEnabled (true);
        });

        Frames block (256);
        int allocations = 0;

        for (int b = 0; b < 400; ++b)
        {
            if (b % 50 == 10)
                onAnotherThread ([&] { t.setSource (gains); });

            if (b % 100 == 30)
                onAnotherThread ([&] { t.rebuild(); });

            for (size_t i = 0; i < block.size(); ++i)
                block[i] = frame::make (std::sin (0.01 * (double) (b * 256 + (int) i)), 0.0);

            const testsupport::AllocationCounter counter;
            t.process (block.data(), (int) block.size());
            allocations += counter.count();
        }

        SpectralTransformer::setWorkerDelayForTesting (0);
        EXPECT_EQ (t.getJobsComputedByCaller() > 0, hostBlock == onWorkers);
        EXPECT_EQ (allocations, 0);
    }
}

TEST (SpectralTransformer, OnlyEnginesBuiltWhilePreparingForPlaybackMeasureTheirPlans)
{
    // An edit's engine (its thread may hold a lock a block waits for) takes the plans
    // the process has; an engine built while preparing for playback measures its own.
    const int measuredBefore = SingleFFT::getMeasuredSizeCount();

    Running edited (11, 256);
    EXPECT_TRUE (edited.t.hasEngine());
    EXPECT_EQ (SingleFFT::getMeasuredSizeCount(), measuredBefore);

    SpectralTransformer prepared (12);
    {
        const SpectralTransformer::PlaybackPreparation outer;
        {
            const SpectralTransformer::PlaybackPreparation inner;
        }

        // Still inside the outer preparation.
        prepared.configure (true, 256, 12.0);
    }

    EXPECT_TRUE (prepared.hasEngine());
    EXPECT_TRUE (SingleFFT::hasMeasuredPlans (12));

    // After the preparation, edits are edits again.
    const int measuredAfter = SingleFFT::getMeasuredSizeCount();
    prepared.configure (true, 256, 14.0);
    EXPECT_TRUE (prepared.hasEngine());
    EXPECT_EQ (SingleFFT::getMeasuredSizeCount(), measuredAfter);

    // Both filter: a unity kernel delays by exactly the latency.
    for (auto* t : { &edited.t, &prepared })
    {
        const int latency = t->getLatency();
        const Frames in = noise (latency + 3 * t->getFFTSize(), 4u);
        EXPECT_LE (delayError (in, runThrough (*t, in, { 256 }), latency), transformRounding) << "order " << t->getOrder();
    }
}
