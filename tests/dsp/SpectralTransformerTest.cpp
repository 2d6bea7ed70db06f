#include "dsp/SpectralTransformer.h"
#include "dsp/VectorPath.h"
#include "dsp/BiquadPeakEQCoeffs.h"
#include "dsp/FFTWorkerPool.h"
#include "params/ParameterWriteFollower.h"
#include "support/AllocationCounter.h"
#include "support/HeldDesigners.h"
#include "support/LockCounter.h"
#include "support/StereoFrames.h"

#include "FilterMeasurement.h"

#include <gtest/gtest.h>

#include <optional>
#include <tuple>

#include <complex>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace spectral_transformer_test
{

namespace
{
constexpr double rate = 44100.0;

/** A copyable block of stereo frames. */
class Frames
{
public:
    explicit Frames (size_t n = 0) : values (n, frame::zero()) {}

    size_t size() const { return values.size(); }
    StereoFrame* data() { return values.data(); }
    const StereoFrame* data() const { return values.data(); }
    StereoFrame& operator[] (size_t i) { return values[i]; }
    const StereoFrame& operator[] (size_t i) const { return values[i]; }

    /** The frames from `from` on, as a block of their own. */
    Frames from (size_t first) const
    {
        Frames f (first < size() ? size() - first : 0);
        std::copy (values.begin() + (long) std::min (first, size()), values.end(), f.values.begin());
        return f;
    }

private:
    StereoFrames values;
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

BandResponse peak (double gainDb, double hz, double q, int channel = 0)
{
    BandResponse r;
    r.channel = channel;
    r.numSections = 1;
    r.sections[0] = BiquadPeakEQCoeffs::designSection (0, std::pow (10.0, gainDb / 40.0), juce::MathConstants<double>::twoPi * hz / rate, q);
    return r;
}

ResponseSpec specOf (std::initializer_list<BandResponse> responses)
{
    ResponseSpec spec (8);

    for (const auto& r : responses)
        spec.add (r);

    return spec;
}

/** An engine whose blocks render offline (a job designs a kernel nobody designed ahead
    of it), unless realTime (the workers design its kernels). */
std::shared_ptr<LinearPhaseEngine> makeEngine (int order, int hostBlock, int capacity = 8, bool realTime = false)
{
    LinearPhaseEngine::Setup setup;
    setup.order = order;
    setup.hostBlockSize = hostBlock;
    setup.sampleRate = rate;
    setup.bandCapacity = capacity;
    auto e = std::make_shared<LinearPhaseEngine> (setup);
    e->setRendersOffline (! realTime);
    e->enlist();

    // The workers hold an enlisted engine until it withdraws: the test's last pointer to it
    // withdraws it, so that no engine (and no worker pool) outlives its test.
    struct Enlisted
    {
        std::shared_ptr<LinearPhaseEngine> engine;
        ~Enlisted() { engine->withdraw(); }
    };

    auto enlisted = std::make_shared<Enlisted>();
    enlisted->engine = e;
    return std::shared_ptr<LinearPhaseEngine> (enlisted, e.get());
}

using testsupport::HeldDesigners;

/** A response asked for at a block that starts at a frame. */
struct Change
{
    int at;
    ResponseSpec response;
};

/** The signal through the engine in blocks whose lengths cycle through the pattern,
    with the changes asked for at the blocks that start where they are. */
Frames runEngine (LinearPhaseEngine& e, const Frames& signal, const std::vector<int>& pattern, const std::vector<Change>& changes = {},
                  Frames* dry = nullptr, const std::function<void (int framesFed)>& beforeBlock = {})
{
    Frames out (signal.size());

    if (dry != nullptr)
        *dry = Frames (signal.size());

    size_t next = 0;

    for (int start = 0, total = (int) signal.size(); start < total;)
    {
        for (const auto& c : changes)
            if (c.at == start)
                e.changeResponse (c.response, e.getFramesFed());

        const int n = std::min (pattern[next++ % pattern.size()], total - start);

        if (beforeBlock)
            beforeBlock (start);

        for (int done = 0; done < n;)
        {
            const int piece = std::min (n - done, e.hop - (int) (e.getFramesFed() % e.hop));
            e.process (signal.data() + start + done, out.data() + start + done, dry != nullptr ? dry->data() + start + done : nullptr, piece);
            done += piece;
        }

        start += n;
    }

    e.withdraw();
    return out;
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

/** Frames i0 .. i1 - 1 of a and b, the same to the bit. */
bool sameFrames (const Frames& a, const Frames& b, size_t i0, size_t i1)
{
    i1 = std::min ({ i1, a.size(), b.size() });
    return i1 <= i0 || std::memcmp (a.data() + i0, b.data() + i0, sizeof (StereoFrame) * (i1 - i0)) == 0;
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

TEST (SpectralTransformer, AStageRunsOnceWarmAndRestsOnceNothingWantsIt)
{
    SpectralTransformer t;
    t.configure ({ 12, 512, rate, 8 });
    const auto in = noise (40 * 2048, 5);
    Frames out (in.size());
    const auto unity = specOf ({});
    int firstRunningBlock = -1, lastRunningBlock = -1;

    for (int block = 0; block * 512 < (int) in.size(); ++block)
    {
        const bool wanted = block < 60;
        std::copy (in.data() + block * 512, in.data() + block * 512 + 512, out.data() + block * 512);

        if (t.beginBlock (wanted))
        {
            if (firstRunningBlock < 0)
                firstRunningBlock = block;

            lastRunningBlock = block;
        }
        else if (wanted)
        {
            t.designAhead (unity);
        }

        t.process (out.data() + block * 512, nullptr, 512, unity);
    }

    // It passes undelayed until it has heard its latency and more, crossfades into the
    // delayed stream, and back once nothing wants it (its kernel the unity one): it rests.
    const int latency = SpectralTransformer::latencyFor (12, 512);
    ASSERT_GT (firstRunningBlock, 0);
    EXPECT_GE (firstRunningBlock * 512, latency);
    EXPECT_EQ (lastRunningBlock, 59);
    EXPECT_TRUE (t.isResting());
    EXPECT_TRUE (sameFrames (in, out, 0, (size_t) (firstRunningBlock - 1) * 512));

    // Delayed, exactly, while it runs fully.
    for (int i = (firstRunningBlock + 1) * 512; i < 59 * 512; ++i)
        EXPECT_EQ (std::memcmp (&out[(size_t) i], &in[(size_t) (i - latency)], sizeof (StereoFrame)), 0) << i;

    // Undelayed again at the end.
    EXPECT_TRUE (sameFrames (in, out, 61 * 512, in.size()));
}

// Once it runs fully, a stage filters the block in place: each frame is its engine's, to
// the bit, and the dry frames the input delayed by the latency, whatever the blocks'
// lengths against the hop; with a kernel that treats the channels alike and with one that
// crosses them.
TEST (SpectralTransformer, AStageRunningFullyIsItsEngineToTheBit)
{
    const std::vector<int> pattern { 512, 100, 37, 1024, 7, 4096 };

    for (const auto& spec : { specOf ({ peak (6.0, 300.0, 1.0), peak (-6.0, 3000.0, 2.0) }),
                              specOf ({ peak (-9.0, 800.0, 0.7, 4), peak (4.0, 5000.0, 1.0, 1) }) })
    {
        auto engine = makeEngine (13, 512);
        const auto in = noise (40 * 4096, 6);
        const auto alone = runEngine (*engine, in, pattern, { { 0, spec } });

        // Offline, as the engine alone: every kernel there by its job.
        const parameterwrites::OfflineBlock offline (true);
        SpectralTransformer t;
        t.configure ({ 13, 512, rate, 8 });
        Frames out = in, dry (in.size());
        size_t runningFrom = 0;
        size_t next = 0;

        for (size_t start = 0; start < in.size();)
        {
            const auto n = std::min ((size_t) pattern[next++ % pattern.size()], in.size() - start);

            if (t.beginBlock (true))
            {
                if (runningFrom == 0)
                    runningFrom = start;
            }
            else
            {
                t.designAhead (spec);
            }

            t.process (out.data() + start, dry.data() + start, (int) n, spec);
            start += n;
        }

        ASSERT_GT (runningFrom, 0u) << "the stage never ran fully";
        const int latency = t.getLatency();

        for (size_t i = runningFrom; i < in.size(); ++i)
        {
            ASSERT_EQ (std::memcmp (&out[i], &alone[i], sizeof (StereoFrame)), 0)
                << "frame " << i << " of a stage running fully differs from its engine's filtered frame";
            ASSERT_EQ (std::memcmp (&dry[i], &in[i - (size_t) latency], sizeof (StereoFrame)), 0)
                << "frame " << i << " of the stage's dry output is not the input " << latency << " frames late";
        }
    }
}

TEST (SpectralTransformer, AnEngineForAnotherSizeTakesOverWithoutAGap)
{
    // A steady sine through a running stage whose FFT size changes: no block falls
    // silent (the new engine runs beside the old one until it has heard enough, then the
    // output crossfades, where the two delays' phases may meet), and the stream ends at
    // the new latency.
    SpectralTransformer t;
    t.configure ({ 13, 512, rate, 8 });
    const int total = 200 * 512;
    Frames in ((size_t) total), out ((size_t) total);

    for (int i = 0; i < total; ++i)
    {
        const double v = 0.5 * std::sin (juce::MathConstants<double>::twoPi * 440.0 * i / rate);
        in[(size_t) i] = frame::make (v, v);
    }

    const auto unity = specOf ({});
    double quietest = 1.0;
    bool running = false;

    for (int block = 0; block * 512 < total; ++block)
    {
        if (block == 80)
            t.configure ({ 12, 512, rate, 8 });

        std::copy (in.data() + block * 512, in.data() + block * 512 + 512, out.data() + block * 512);
        running = t.beginBlock (true) || running;
        t.process (out.data() + block * 512, nullptr, 512, unity);

        if (running && block > 40)
        {
            double energy = 0.0;

            for (int i = 0; i < 512; ++i)
                energy += juce::square (frame::left (out[(size_t) (block * 512 + i)]));

            quietest = std::min (quietest, std::sqrt (energy / 512));
        }
    }

    EXPECT_GT (quietest, 0.1);
    EXPECT_EQ (t.getLatency(), SpectralTransformer::latencyFor (12, 512));

    for (int i = total - 512; i < total; ++i)
        EXPECT_NEAR (frame::left (out[(size_t) i]), frame::left (in[(size_t) (i - t.getLatency())]), 1e-12);
}

// Two configurations within one block: the audio thread has looked at the engine
// offered first and is about to publish that it holds it, when the model offers a
// second one and looks for engines no block holds. Whichever hold the model reads
// before the blocks publish theirs, the engine the blocks took stays until they let it
// go, and the blocks run it.
TEST (SpectralTransformer, AnEngineTakenByTheBlocksIsKeptThroughASecondConfigurationInTheBlock)
{
    /** The audio thread stops once it has looked at the offer, until the model has read
        one of the holds; the model then waits until the block has begun. */
    struct Steps : SpectralTransformer::Interleaving
    {
        void offerTaken() noexcept override
        {
            if (! armed.load())
                return;

            taken.signal();
            firstRead.wait (-1);
        }

        void firstHoldRead() noexcept override
        {
            if (! armed.load())
                return;

            firstRead.signal();
            blockBegun.wait (-1);
        }

        std::atomic<bool> armed { false };
        juce::WaitableEvent taken, firstRead, blockBegun;
    };

    SpectralTransformer t;
    Steps steps;
    t.setInterleavingForTesting (&steps);
    t.configure ({ 12, 512, rate, 8 });
    Frames block (512);

    // The blocks run the first engine.
    for (int i = 0; i < 4; ++i)
    {
        t.beginBlock (true);
        t.process (block.data(), nullptr, 512, specOf ({}));
    }

    // A second engine offered, and a third while the blocks take the second.
    t.configure ({ 13, 512, rate, 8 });
    steps.armed = true;

    std::thread audio ([&]
    {
        t.beginBlock (true);
        steps.blockBegun.signal();
    });

    if (! steps.taken.wait (10000))
    {
        audio.join();
        FAIL() << "the block never looked at the engine offered";
    }

    t.configure ({ 11, 512, rate, 8 });
    audio.join();
    steps.armed = false;

    // The second engine, which the block took, is kept beside the third (offered) once
    // the first, which no block holds any more, has gone; the blocks run on it until
    // they take the third.
    t.freeUnused();
    t.setInterleavingForTesting (nullptr);
    ASSERT_EQ (t.getEnginesKept(), 2) << "the engine the blocks had just taken was freed under them";
    t.process (block.data(), nullptr, 512, specOf ({}));
}

// A steady sine through a running stage while the processing rate changes under a stream
// that goes on (another oversampling: the frames come at the new rate from the block of
// the change on). The old engine goes on at its own rate, the two engines lined up at the
// longer of their latencies: the stage counts that latency from the change on and the new
// engine's takeover leaves it where it was; the stream ends at that delay exactly, and no
// step from one frame to the next exceeds the sine's own, takeover included. Where the
// new latency is the longer one, the old engine's output is heard that much later: the
// frames before it that the stage kept come first, and the silence the stage cannot fill
// from them (a host that compensates the latency plays the element's own record over it)
// is the only one.
TEST (SpectralTransformer, AnEngineAtAnotherRateTakesOverFromTheOneHeardLinedUpAtTheLongerLatency)
{
    const struct { int fromFactor, toFactor, fromOrder, toOrder; } cases[] = {
        { 1, 2, 13, 14 }, { 2, 1, 14, 13 }, { 2, 4, 14, 15 }, { 4, 16, 15, 17 }, { 16, 4, 17, 15 }, { 4, 1, 15, 13 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("x" + juce::String (c.fromFactor) + " -> x" + juce::String (c.toFactor));
        constexpr int hostBlock = 512, hostBlocks = 160, changeBlock = 60;
        SpectralTransformer t;
        t.configure ({ c.fromOrder, hostBlock * c.fromFactor, rate * c.fromFactor, 8 });

        const auto unity = specOf ({});
        const auto tone = [] (double seconds) { return 0.5 * std::sin (juce::MathConstants<double>::twoPi * 440.0 * seconds); };
        const int oldLatency = (int) std::llround ((double) t.getLatency() * c.toFactor / c.fromFactor);
        const int newLatency = SpectralTransformer::latencyFor (c.toOrder, hostBlock * c.toFactor);
        const int linedUp = std::max (oldLatency, newLatency);
        std::vector<double> out;
        double own = 0.0, largest = 0.0;
        int latencyAtChange = -1, latencyMoves = 0;

        for (int block = 0; block < hostBlocks; ++block)
        {
            if (block == changeBlock)
            {
                t.configure ({ c.toOrder, hostBlock * c.toFactor, rate * c.toFactor, 8 }, SpectralTransformer::Stream::goesOnAtNewRate);
                latencyAtChange = t.getLatency();
            }

            const int factor = block < changeBlock ? c.fromFactor : c.toFactor;
            Frames frames ((size_t) (hostBlock * factor));

            for (int i = 0; i < (int) frames.size(); ++i)
            {
                const double v = tone ((block * hostBlock + (double) i / factor) / rate);
                frames[(size_t) i] = frame::make (v, v);
            }

            t.beginBlock (true);
            t.process (frames.data(), nullptr, (int) frames.size(), unity);
            latencyMoves += block > changeBlock && t.getLatency() != latencyAtChange ? 1 : 0;

            for (size_t i = 0; i < frames.size(); ++i)
                out.push_back (frame::left (frames[i]));
        }

        // What the steps are measured against: the sine's own, at the lower of the two rates
        // (the frames before the change, and the last ones).
        const size_t changeFrame = (size_t) changeBlock * hostBlock * c.fromFactor;

        for (size_t i = changeFrame - 8 * hostBlock * c.fromFactor; i < changeFrame; ++i)
            own = std::max (own, std::abs (out[i] - out[i - 1]));

        for (size_t i = out.size() - 8 * hostBlock * c.toFactor; i < out.size(); ++i)
            own = std::max (own, std::abs (out[i] - out[i - 1]));

        // The silence the stage cannot fill, only where the old engine is heard later.
        size_t heard = changeFrame;

        while (heard < out.size() && out[heard] == 0.0)
            ++heard;

        if (newLatency <= oldLatency)
            EXPECT_EQ (heard, changeFrame) << "the stage fell silent at the change, where nothing was to be heard later";
        else
            EXPECT_LT (heard - changeFrame, (size_t) (newLatency - oldLatency)) << "the stage stayed silent longer than the delay it added";

        for (size_t i = heard + 1; i < out.size(); ++i)
        {
            largest = std::max (largest, std::abs (out[i] - out[i - 1]));
            ASSERT_FALSE (out[i] == 0.0 && out[i - 1] == 0.0) << "silence at frame " << i - changeFrame << " of the new rate";
        }

        // (The crossfade between the two engines adds at most a fade step's share of what
        // the bridge's hold changed.)
        EXPECT_LE (largest, 1.25 * own) << "a step of " << largest << " where the sine's own is " << own;
        EXPECT_EQ (latencyAtChange, linedUp) << "the stage did not count the longer latency from the change on";
        EXPECT_EQ (latencyMoves, 0) << "the stage's latency moved after the change (the host would be told twice)";

        // The last block: the sine at the lined-up delay, exactly.
        for (size_t i = out.size() - (size_t) hostBlock * c.toFactor; i < out.size(); ++i)
        {
            const double t0 = (double) (changeBlock * hostBlock) / rate + (double) (i - changeFrame - (size_t) linedUp) / (rate * c.toFactor);
            ASSERT_NEAR (out[i], tone (t0), 1.0e-9) << i;
        }
    }
}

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
