#include "dsp/OversamplingRenderer.h"
#include "dsp/VectorPath.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <random>
#include <thread>

namespace oversampling_renderer_test
{

//==============================================================================


namespace
{
constexpr double pi = 3.141592653589793;
constexpr int polyphase = 0, linearPhase = 1;

double toDb (double gain) { return 20.0 * std::log10 (gain); }

/** Amplitude of the component at frequency f over a segment holding a whole number
    of its cycles (where sine and cosine are exactly orthogonal). */
double amplitudeAt (const std::vector<double>& x, int start, int length, double f, double rate)
{
    double s = 0.0, c = 0.0;

    for (int i = 0; i < length; ++i)
    {
        const double phase = 2.0 * pi * f * i / rate;
        s += x[(size_t) (start + i)] * std::sin (phase);
        c += x[(size_t) (start + i)] * std::cos (phase);
    }

    return 2.0 * std::hypot (s, c) / length;
}

std::vector<double> sine (double f, double rate, int length, double amplitude = 0.5)
{
    std::vector<double> x ((size_t) length);
    for (int i = 0; i < length; ++i)
        x[(size_t) i] = amplitude * std::sin (2.0 * pi * f * i / rate);
    return x;
}

std::vector<double> noise (int length, unsigned seed = 1)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> d (-1.0, 1.0);
    std::vector<double> x ((size_t) length);
    for (auto& v : x)
        v = d (rng);
    return x;
}

/** An oversampler with one renderer, driven the way the effect element drives it:
    pack a host block, upsample, (look at the processing-rate block), downsample,
    read the host block. The left lane carries the signal, the right lane -0.5 times
    it, so both lanes are checked. */
struct Rig
{
    Rig (double rate, int ratio, int type, double minRate = 20000.0)
    {
        renderer.setMaximumBlockSize (512);
        oversampler.setSampleRate (rate);
        configure (ratio, type, minRate);
    }

    void configure (int ratio, int type, double minRate = 20000.0)
    {
        oversampler.getMinRateParameter().setValue (nullptr, {}, true, minRate);
        oversampler.getTypeParameter().setValue (nullptr, {}, true, type);
        oversampler.getRatioParameter().setValue (nullptr, {}, true, ratio);
    }

    /** Runs x through in blocks; answers the host-rate output (left lane). */
    std::vector<double> roundTrip (const std::vector<double>& x, int blockSize = 256,
                                   std::vector<double>* processingRate = nullptr)
    {
        std::vector<double> y;

        for (size_t start = 0; start < x.size(); start += (size_t) blockSize)
        {
            const int n = (int) std::min ((size_t) blockSize, x.size() - start);
            host.setSize (n);
            for (int i = 0; i < n; ++i)
                host.frames[i] = frame::make (x[start + (size_t) i], -0.5 * x[start + (size_t) i]);

            renderer.upsample (host, processing);

            if (processingRate != nullptr)
                for (int i = 0; i < processing.size; ++i)
                    processingRate->push_back (frame::left (processing.frames[i]));

            renderer.downsample (processing, host);
            EXPECT_EQ (host.size, n);

            for (int i = 0; i < n; ++i)
            {
                const double left = frame::left (host.frames[i]);
                y.push_back (left);
                if (frame::right (host.frames[i]) != -0.5 * left)
                    laneMismatches++;
            }
        }

        return y;
    }

    MultiOverSampler oversampler { 48 };
    MultiOverSampler::Renderer renderer { oversampler };
    SSE2Buffer host, processing;
    int laneMismatches = 0;
};

int indexOfPeak (const std::vector<double>& x)
{
    return (int) (std::max_element (x.begin(), x.end(), [] (double a, double b) { return std::abs (a) < std::abs (b); })
                  - x.begin());
}

struct TypeAndRatio
{
    int type, ratio;
    const char* name;
};
} // namespace

//==============================================================================
TEST (OversamplingRenderer, FactorOneExchangesBlocksWithoutCopying)
{
    Rig rig (44100.0, 0, linearPhase);
    SSE2Buffer in (64), out (16);
    for (int i = 0; i < 64; ++i)
        in.frames[i] = frame::make (std::sin (i * 0.37) * 1e-300 + i, -1.0 / (i + 1));

    auto* const inStorage = in.frames;
    auto* const outStorage = out.frames;

    rig.renderer.upsample (in, out);
    EXPECT_EQ (out.frames, inStorage);
    EXPECT_EQ (out.size, 64);
    EXPECT_EQ (in.frames, outStorage);

    rig.renderer.downsample (out, in);
    ASSERT_EQ (in.frames, inStorage);
    EXPECT_EQ (out.frames, outStorage);
    for (int i = 0; i < 64; ++i)
    {
        EXPECT_EQ (frame::left (in.frames[i]), std::sin (i * 0.37) * 1e-300 + i);
        EXPECT_EQ (frame::right (in.frames[i]), -1.0 / (i + 1));
    }
}

// A caller whose processing-rate buffer cannot grow on the audio thread (a saturation
// inside the scene) keeps the factor it runs until a buffer that holds the new one
// arrives: the block is upsampled at the old factor, never dropped nor reallocated.
TEST (OversamplingRenderer, NewFiltersWaitForABufferThatHoldsTheirFactor)
{
    constexpr int n = 64;
    Rig rig (44100.0, 1, linearPhase); // x2
    SSE2Buffer in (n), small (2 * n), large (4 * n);

    ASSERT_TRUE (rig.renderer.upsampleWithin (in, small));
    EXPECT_EQ (small.size, 2 * n);

    rig.configure (2, linearPhase); // x4 announced
    auto* const smallStorage = small.frames;
    in.setSize (n);
    ASSERT_TRUE (rig.renderer.upsampleWithin (in, small));
    EXPECT_EQ (small.size, 2 * n) << "still x2";
    EXPECT_EQ (small.frames, smallStorage) << "nothing reallocated";
    EXPECT_EQ (rig.renderer.getProcessingFactor(), 2);

    in.setSize (n);
    ASSERT_TRUE (rig.renderer.upsampleWithin (in, large));
    EXPECT_EQ (large.size, 4 * n) << "x4 once its buffer holds it";
    EXPECT_EQ (rig.renderer.getProcessingFactor(), 4);

    // Only a block larger than any buffer handed over is refused.
    in.setSize (2 * n);
    EXPECT_FALSE (rig.renderer.upsampleWithin (in, small));
}

TEST (OversamplingRenderer, NewFiltersWaitUntilTheirFactorIsAdmitted)
{
    // A processor prepared for one factor at a time admits the new one once it is ready
    // for it: until then its blocks run the factor they had, whatever was announced.
    constexpr int n = 64;
    Rig rig (44100.0, 1, linearPhase); // x2, nothing admitted yet: any factor is taken
    SSE2Buffer in (n), out (8 * n);
    auto upsampledFrames = [&]
    {
        in.setSize (n);
        rig.renderer.upsample (in, out);
        return out.size;
    };

    EXPECT_EQ (upsampledFrames(), 2 * n);
    EXPECT_EQ (rig.renderer.getAnnouncedFactor(), 2);
    rig.renderer.admitFactor (2);

    rig.configure (2, linearPhase); // x4 announced, x2 still admitted
    EXPECT_EQ (rig.renderer.getAnnouncedFactor(), 4);
    EXPECT_EQ (upsampledFrames(), 2 * n) << "x2 until x4 is admitted";
    EXPECT_EQ (upsampledFrames(), 2 * n);

    rig.renderer.admitFactor (4);
    EXPECT_EQ (upsampledFrames(), 4 * n) << "x4 from the block after its admission";

    rig.configure (2, polyphase); // the factor admitted, another filter: taken at once
    EXPECT_EQ (upsampledFrames(), 4 * n);
    EXPECT_EQ (rig.renderer.getProcessingFilterType(), polyphase);

    rig.configure (0, polyphase); // x1 announced: waits too
    EXPECT_EQ (upsampledFrames(), 4 * n);
    rig.renderer.admitFactor (rig.renderer.getAnnouncedFactor());
    EXPECT_EQ (upsampledFrames(), n);
}

TEST (OversamplingRenderer, LinearPhaseLatencyIsFortyEightHostFramesAtEveryFactor)
{
    // Ratio 0 with minRate 120000 at 44.1 kHz asks for the non-power-of-two factor 3.
    const struct { int ratio; double minRate; int factor; } cases[] = {
        { 1, 20000.0, 2 }, { 0, 120000.0, 3 }, { 2, 20000.0, 4 }, { 3, 20000.0, 8 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.factor);
        Rig rig (44100.0, c.ratio, linearPhase, c.minRate);
        ASSERT_EQ (rig.oversampler.getRatio(), c.factor);
        EXPECT_EQ (rig.oversampler.getLatencySamples(), 48);

        std::vector<double> impulse (300, 0.0), processing;
        impulse[0] = 1.0;
        const auto y = rig.roundTrip (impulse, 64, &processing);

        EXPECT_EQ (rig.renderer.getProcessingFactor(), c.factor);
        EXPECT_EQ (processing.size(), 300u * (size_t) c.factor);
        EXPECT_EQ (indexOfPeak (processing), 24 * c.factor); // 24 host frames up ...
        EXPECT_EQ (indexOfPeak (y), 48);                     // ... and 24 down
        EXPECT_NEAR (y[48], 1.0, 0.05);
        EXPECT_EQ (rig.laneMismatches, 0);
    }
}

TEST (OversamplingRenderer, DcSettlesToUnity)
{
    const TypeAndRatio cases[] = {
        { linearPhase, 1, "linear x2" }, { linearPhase, 2, "linear x4" }, { linearPhase, 3, "linear x8" },
        { polyphase, 1, "polyphase x2" }, { polyphase, 3, "polyphase x8" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (44100.0, c.ratio, c.type);
        std::vector<double> processing;
        const auto y = rig.roundTrip (std::vector<double> (8192, 1.0), 512, &processing);

        for (size_t i = 4096; i < y.size(); ++i)
            ASSERT_NEAR (y[i], 1.0, 1e-5) << i;

        for (size_t i = processing.size() / 2; i < processing.size(); ++i)
            ASSERT_NEAR (processing[i], 1.0, 1e-5) << i;
    }
}

TEST (OversamplingRenderer, ToneRoundTripIsTransparentAtOneKilohertz)
{
    const TypeAndRatio cases[] = {
        { linearPhase, 1, "linear x2" }, { linearPhase, 2, "linear x4" }, { linearPhase, 3, "linear x8" },
        { polyphase, 1, "polyphase x2" }, { polyphase, 2, "polyphase x4" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (44100.0, c.ratio, c.type);
        const auto y = rig.roundTrip (sine (1000.0, 44100.0, 4410 * 4), 441);
        const double gain = amplitudeAt (y, 4410 * 2, 4410, 1000.0, 44100.0) / 0.5;
        EXPECT_NEAR (toDb (gain), 0.0, 0.01);
        EXPECT_EQ (rig.laneMismatches, 0);
    }
}

TEST (OversamplingRenderer, UpsamplingRejectsTheImage)
{
    // A 1 kHz tone at 44.1 kHz, upsampled x2: its image lies at 43.1 kHz.
    const struct { int type; double minimumRejectionDb; } cases[] = { { polyphase, 85.0 }, { linearPhase, 90.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);
        Rig rig (44100.0, 1, c.type);
        std::vector<double> processing;
        rig.roundTrip (sine (1000.0, 44100.0, 44100), 512, &processing);

        const int start = 88200 / 2, length = 8820; // whole cycles of both tones
        const double tone = amplitudeAt (processing, start, length, 1000.0, 88200.0);
        const double image = amplitudeAt (processing, start, length, 43100.0, 88200.0);
        EXPECT_NEAR (tone, 0.5, 0.001);
        EXPECT_LT (toDb (image / tone), -c.minimumRejectionDb);
    }
}

TEST (OversamplingRenderer, LinearPhaseAtNinetySixKilohertzIsFlatToTwentyKilohertz)
{
    Rig rig (96000.0, 1, linearPhase);

    for (const double f : { 100.0, 1000.0, 5000.0, 10000.0, 15000.0, 18000.0, 20000.0 })
    {
        SCOPED_TRACE (f);
        const auto y = rig.roundTrip (sine (f, 96000.0, 9600 * 3), 480);
        EXPECT_NEAR (toDb (amplitudeAt (y, 9600 * 2, 9600, f, 96000.0) / 0.5), 0.0, 0.1);
    }
}

TEST (OversamplingRenderer, PolyphaseCascadeSizesAndOddFrames)
{
    Rig rig (44100.0, 3, polyphase);
    SSE2Buffer in (100), out;
    for (int i = 0; i < 100; ++i)
        in.frames[i] = frame::splat (1.0);

    rig.renderer.upsample (in, out);
    EXPECT_EQ (out.size, 800);
    rig.renderer.downsample (out, in);
    EXPECT_EQ (in.size, 100);

    // A minimum rate that asks for x3 runs the cascade at x4, and x4 is announced.
    rig.configure (0, polyphase, 96000.0);
    EXPECT_EQ (rig.oversampler.getProcessingRate(), 4 * 44100.0);
    rig.renderer.upsample (in, out);
    EXPECT_EQ (out.size, 400);

    // A decimation stage given 2n + 1 frames produces n and ignores the last one.
    HalfbandAllpass stage;
    SSE2Buffer odd (7), half (3), reference (3);
    for (int i = 0; i < 7; ++i)
        odd.frames[i] = frame::splat (i < 6 ? 1.0 : 1e6);
    stage.decimate (odd, half);

    HalfbandAllpass fresh;
    odd.frames[6] = frame::zero();
    fresh.decimate (odd, reference);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (frame::left (half.frames[i]), frame::left (reference.frames[i]));
}

// A set of filters that takes over goes on from the signal just heard (so the change is
// not heard as the filters filling from silence), and holds nothing older: silence after
// the change dies away within the filters' span and is exact silence from then on (a
// polyphase cascade's memories, which go on from what was heard too, die away below
// -100 dB within ten times that span, and so does a linear-phase set's crossfade from one).
TEST (OversamplingRenderer, ASettingsChangeLeavesNoTraceOfTheOldSignalPastTheFiltersSpan)
{
    const struct { int ratio, type, newRatio, newType; const char* name; } cases[] = {
        { 1, linearPhase, 2, linearPhase, "linear x2 -> x4" },
        { 2, polyphase, 1, polyphase, "polyphase x4 -> x2" },
        { 1, polyphase, 1, linearPhase, "polyphase -> linear" },
        { 3, linearPhase, 3, linearPhase, "re-announcement at x8" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (44100.0, c.ratio, c.type);
        rig.roundTrip (noise (3000), 300);

        if (c.ratio == c.newRatio && c.type == c.newType)
            rig.oversampler.notifyListeners();
        else
            rig.configure (c.newRatio, c.newType);

        std::vector<double> processing;
        const auto y = rig.roundTrip (std::vector<double> (1000, 0.0), 250, &processing);
        EXPECT_EQ (rig.renderer.getProcessingFactor(), 1 << c.newRatio);
        EXPECT_EQ (processing.size(), 1000u << c.newRatio);

        // The span of the host frames the filters hear before a frame: both directions'
        // taps.
        constexpr size_t span = 2 * 48;

        if (c.newType == polyphase)
        {
            for (size_t i = 10 * span; i < y.size(); ++i)
                ASSERT_LT (std::abs (y[i]), 1.0e-5) << "host frame " << i;

            continue;
        }

        // (From a polyphase set, the crossfade from the cascade it made runs on that
        // cascade, which dies away as above before the new filters alone are heard.)
        const size_t exactFrom = c.type == polyphase ? 10 * span : span;

        for (size_t i = exactFrom; i < y.size(); ++i)
            ASSERT_EQ (y[i], 0.0) << "host frame " << i;
        for (size_t i = exactFrom << c.newRatio; i < processing.size(); ++i)
            ASSERT_EQ (processing[i], 0.0) << "processing frame " << i;
    }
}

// A 1 kHz sine through the filters while the factor or the filter type changes: the new
// set goes on from what the old one heard (a polyphase cascade too: its memories are what
// the frames heard leave in them, rather than silence), and where the filters' own delay
// changes (linear phase to and from factor 1 or polyphase) the output crosses from the
// old delay to the new one, so no step from one frame to the next is larger than the
// sine's own.
TEST (OversamplingRenderer, AFactorChangeGoesOnWithoutAStep)
{
    const struct { int ratio, type, newRatio, newType; const char* name; } cases[] = {
        { 1, linearPhase, 2, linearPhase, "x2 -> x4" },
        { 2, linearPhase, 4, linearPhase, "x4 -> x16" },
        { 2, linearPhase, 1, linearPhase, "x4 -> x2" },
        { 0, linearPhase, 1, linearPhase, "x1 -> x2" },
        { 1, linearPhase, 0, linearPhase, "x2 -> x1" },
        { 4, linearPhase, 2, polyphase, "x16 linear phase -> x4 polyphase" },
        { 1, polyphase, 3, polyphase, "x2 -> x8 polyphase" },
        { 3, polyphase, 1, polyphase, "x8 -> x2 polyphase" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (44100.0, c.ratio, c.type);
        const auto x = sine (1000.0, 44100.0, 8192);
        auto y = rig.roundTrip ({ x.begin(), x.begin() + 4096 }, 256);
        rig.configure (c.newRatio, c.newType);
        const auto z = rig.roundTrip ({ x.begin() + 4096, x.end() }, 256);
        EXPECT_EQ (rig.renderer.getProcessingFactor(), 1 << c.newRatio);

        double own = 0.0, largest = 0.0;

        for (size_t i = 2048; i < y.size(); ++i)
            own = std::max (own, std::abs (y[i] - y[i - 1]));

        const size_t changeAt = y.size();
        y.insert (y.end(), z.begin(), z.end());

        for (size_t i = changeAt; i < y.size(); ++i)
            largest = std::max (largest, std::abs (y[i] - y[i - 1]));

        EXPECT_LE (largest, 1.05 * own) << "a step of " << largest << " where the sine's own is " << own;
    }
}

// From polyphase filters to linear-phase ones, the stream brought up (what the bands hear)
// goes on from the one the polyphase filters made: their delay of a few frames is no whole
// number of frames, and a step in it at the change, which a linear-phase band plays a
// latency later, is heard as a click. Measured at each host frame's time in the stream.
TEST (OversamplingRenderer, TheStreamBroughtUpGoesOnFromPolyphaseFiltersWithoutAStep)
{
    const struct { int ratio, newRatio; const char* name; } cases[] = {
        { 2, 4, "x4 polyphase -> x16 linear phase" },
        { 1, 1, "x2 polyphase -> x2 linear phase" },
        { 4, 2, "x16 polyphase -> x4 linear phase" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (44100.0, c.ratio, polyphase);
        const auto x = sine (1000.0, 44100.0, 8192);
        std::vector<double> before, after;
        rig.roundTrip ({ x.begin(), x.begin() + 4096 }, 256, &before);
        rig.configure (c.newRatio, linearPhase);
        rig.roundTrip ({ x.begin() + 4096, x.end() }, 256, &after);
        ASSERT_EQ (rig.renderer.getProcessingFactor(), 1 << c.newRatio);

        // The stream at each host frame's time (the first frame each brings up).
        std::vector<double> atFrames;

        for (size_t i = 0; i < before.size(); i += (size_t) 1 << c.ratio)
            atFrames.push_back (before[i]);

        const size_t changeAt = atFrames.size();

        for (size_t i = 0; i < after.size(); i += (size_t) 1 << c.newRatio)
            atFrames.push_back (after[i]);

        double own = 0.0, largest = 0.0;

        for (size_t i = 2048; i < changeAt; ++i)
            own = std::max (own, std::abs (atFrames[i] - atFrames[i - 1]));

        for (size_t i = changeAt; i < atFrames.size(); ++i)
            largest = std::max (largest, std::abs (atFrames[i] - atFrames[i - 1]));

        EXPECT_LE (largest, 1.05 * own) << "the stream the bands hear stepped by " << largest / own
                                        << " times the sine's own where the filters changed: a click a latency later";
    }
}

TEST (OversamplingRenderer, FollowsTheSyncMasterAndMovesItsRegistration)
{
    MultiOverSampler realtime (48), offline (48);
    offline.setSyncMaster (&realtime);

    auto renderer = std::make_unique<MultiOverSampler::Renderer> (offline);
    EXPECT_EQ (renderer->getFollowedOverSampler(), &realtime); // "sync" on
    EXPECT_EQ (realtime.getNumListeners(), 1);
    EXPECT_EQ (offline.getNumListeners(), 0);

    offline.getSyncParameter().setValue (nullptr, {}, true, 0.0);
    EXPECT_EQ (renderer->getFollowedOverSampler(), &realtime); // only attach re-chooses
    renderer->attach (&offline);
    EXPECT_EQ (renderer->getFollowedOverSampler(), &offline);
    EXPECT_EQ (realtime.getNumListeners(), 0);
    EXPECT_EQ (offline.getNumListeners(), 1);

    // Rebuilt from the followed oversampler's values at its announcement.
    offline.setSampleRate (48000.0);
    offline.getRatioParameter().setValue (nullptr, {}, true, 2.0);
    SSE2Buffer in (10), out;
    in.clear();
    renderer->upsample (in, out);
    EXPECT_EQ (out.size, 40);

    renderer.reset();
    EXPECT_EQ (offline.getNumListeners(), 0);
}

TEST (OversamplingRenderer, ProcessingDoesNotAllocateOnceSized)
{
    for (const TypeAndRatio c : { TypeAndRatio { linearPhase, 6, "linear x64" },
                                  TypeAndRatio { polyphase, 6, "polyphase x64" },
                                  TypeAndRatio { linearPhase, 0, "x1" } })
    {
        SCOPED_TRACE (c.name);
        Rig rig (44100.0, c.ratio, c.type);
        rig.host.setSize (512);
        rig.processing.setSize (512 << c.ratio);
        rig.host.clear();

        testsupport::AllocationCounter allocations;

        for (int block = 0; block < 8; ++block)
        {
            rig.host.setSize (block % 2 == 0 ? 512 : 100);
            rig.renderer.upsample (rig.host, rig.processing);
            rig.renderer.downsample (rig.processing, rig.host);
        }

        EXPECT_EQ (allocations.count(), 0);
    }
}

TEST (OversamplingRenderer, SettingsChangesWhileTheAudioThreadRuns)
{
    // The message thread changes factor and type while the audio thread processes:
    // every block must come back with its frame count and finite values.
    Rig rig (44100.0, 1, linearPhase);
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, faults { 0 };

    std::thread audio ([&] {
        SSE2Buffer host, processing;
        const auto x = noise (256, 7);

        while (! stop.load())
        {
            host.setSize (256);
            for (int i = 0; i < 256; ++i)
                host.frames[i] = frame::splat (x[(size_t) i]);

            rig.renderer.upsample (host, processing);
            rig.renderer.downsample (processing, host);

            if (host.size != 256)
                ++faults;
            for (int i = 0; i < host.size; ++i)
                if (! std::isfinite (frame::left (host.frames[i])))
                    ++faults;

            ++blocks;
        }
    });

    for (int change = 0; change < 60; ++change)
    {
        // Let at least one block run between two changes.
        const int seen = blocks.load();
        rig.configure (change % 5, (change / 5) % 2);

        while (blocks.load() == seen)
            std::this_thread::yield();
    }

    stop = true;
    audio.join();
    EXPECT_EQ (faults.load(), 0);
}

//==============================================================================
TEST (OversamplingFilters, WindowedSincKernel)
{
    std::vector<double> h (97);
    designWindowedSinc (h.data(), 97, 43000.0, 88200.0, 10.0);

    double sum = 0.0;
    for (size_t i = 0; i < h.size(); ++i)
    {
        sum += h[i];
        EXPECT_EQ (h[i], h[96 - i]);
    }

    EXPECT_EQ (indexOfPeak (h), 48);
    EXPECT_DOUBLE_EQ (h[48], 43000.0 / 88200.0);
    EXPECT_NEAR (sum, 1.0, 1e-4);

    // The Kaiser window: 1 at the centre, I0(0)/I0(10) at both ends.
    std::vector<double> w (9, 1.0);
    applyKaiserWindow (w.data(), 9, 10.0);
    EXPECT_DOUBLE_EQ (w[4], 1.0);
    EXPECT_NEAR (w[0], 1.0 / 2815.716628, 1e-9);
    EXPECT_EQ (w[0], w[8]);
}

//==============================================================================
TEST (OversamplingFilters, HalfbandStagesOnBothPathsAgreeWithinRounding)
{
    if (! vectorpath::machineHasAvx2Fma())
        GTEST_SKIP() << "no AVX2/FMA on this machine";

    struct PathChoice
    {
        explicit PathChoice (bool sse2) { vectorpath::forceSse2 (sse2); }
        ~PathChoice() { vectorpath::forceSse2 (false); }
    };

    // An up stage and a down stage per path, run over blocks of several lengths (odd
    // ones included) so that both chains carry their memories across calls.
    HalfbandAllpass up[2], down[2];
    const auto x = noise (4000, 3);
    double largestUp = 0.0, largestDown = 0.0;
    bool anyDifferent = false;
    int done = 0;

    for (const int length : { 512, 1, 77, 300, 1024, 511, 1575 })
    {
        SSE2Buffer in (length), high[2] = { SSE2Buffer (2 * length), SSE2Buffer (2 * length) },
                                low[2] = { SSE2Buffer (length), SSE2Buffer (length) };

        for (int i = 0; i < length; ++i)
            in.frames[i] = frame::make (x[(size_t) (done + i)], -0.5 * x[(size_t) (done + i)] + 0.25);

        for (int p = 0; p < 2; ++p)
        {
            const PathChoice path (p == 0);
            up[p].interpolate (in.frames, length, high[p].frames);
            down[p].decimate (high[p].frames, low[p].frames, length);
        }

        for (int i = 0; i < 2 * length; ++i)
        {
            largestUp = std::max ({ largestUp, std::abs (frame::left (high[0].frames[i]) - frame::left (high[1].frames[i])),
                                    std::abs (frame::right (high[0].frames[i]) - frame::right (high[1].frames[i])) });
            anyDifferent = anyDifferent || std::memcmp (&high[0].frames[i], &high[1].frames[i], sizeof (StereoFrame)) != 0;
        }

        for (int i = 0; i < length; ++i)
            largestDown = std::max ({ largestDown, std::abs (frame::left (low[0].frames[i]) - frame::left (low[1].frames[i])),
                                      std::abs (frame::right (low[0].frames[i]) - frame::right (low[1].frames[i])) });

        done += length;
    }

    // Fused multiply-adds round differently (the paths really differ); on full-scale
    // noise the outputs stay equal to rounding.
    EXPECT_TRUE (anyDifferent);
    EXPECT_LT (largestUp, 1e-12);
    EXPECT_LT (largestDown, 1e-12);
}

} // namespace oversampling_renderer_test
