// What a scene band sounds like, measured through a scene: its channel targets, its gain
// glides, the corners of its cuts, a new rate, its linear-phase stage, its dynamics by
// ratio and range, and bands run together against each band on its own.

#include "EQSceneBandTestSupport.h"
#include "dsp/BiquadCascade.h"

#include <cmath>
#include <cstring>

namespace eq_scene_band_response_test
{

using namespace eq_scene_band_support;

namespace
{
bool sameBits (double a, double b) { return std::memcmp (&a, &b, sizeof (double)) == 0; }
} // namespace

//==============================================================================
TEST (EQSceneBand, ZeroDbPeakPassesEveryChannelTargetAndOneSidedTargetsKeepTheOtherLane)
{
    for (int target = 0; target <= 4; ++target)
    {
        SCOPED_TRACE (target);
        OneBand b;
        b.band.channel.setValue (nullptr, {}, true, target);
        setBand (b.band, BandTypeParameter::peak, 1000.0, 0.0, 2.0);
        SSE2Buffer x (4096), y (4096);
        fillNoise (x, target);
        std::memcpy (y.frames, x.frames, sizeof (StereoFrame) * 4096);
        b.run (y.frames, 4096);

        for (int i = 0; i < 4096; ++i)
        {
            ASSERT_NEAR (frame::left (y.frames[i]), frame::left (x.frames[i]), 1e-12);
            ASSERT_NEAR (frame::right (y.frames[i]), frame::right (x.frames[i]), 1e-12);
        }
    }

    OneBand b;
    b.band.channel.setValue (nullptr, {}, true, TargetChannelParameter::left);
    setBand (b.band, BandTypeParameter::peak, 1000.0, 9.0, 1.0);
    SSE2Buffer x (4096), y (4096);
    fillNoise (x, 7);
    std::memcpy (y.frames, x.frames, sizeof (StereoFrame) * 4096);
    b.run (y.frames, 4096);
    bool leftChanged = false;

    for (int i = 0; i < 4096; ++i)
    {
        ASSERT_TRUE (sameBits (frame::right (y.frames[i]), frame::right (x.frames[i])));
        leftChanged = leftChanged || frame::left (y.frames[i]) != frame::left (x.frames[i]);
    }

    EXPECT_TRUE (leftChanged);
}

TEST (EQSceneBand, MidTargetThatRemovesEverythingLeavesTheSidePart)
{
    // A low pass at 10 Hz has an exact zero at Nyquist: an alternating input keeps
    // only its side part once the transient has gone.
    OneBand b;
    b.band.channel.setValue (nullptr, {}, true, TargetChannelParameter::mid);
    setBand (b.band, BandTypeParameter::lowPass, 10.0, 0.0, 0.7);
    SSE2Buffer x (40000);

    for (int i = 0; i < x.size; ++i)
        x.frames[i] = frame::make ((i & 1) ? -0.8 : 0.8, (i & 1) ? 0.3 : -0.3);

    b.run (x.frames, x.size);

    for (int i = x.size - 100; i < x.size; ++i)
    {
        const double l = (i & 1) ? -0.8 : 0.8, r = (i & 1) ? 0.3 : -0.3;
        EXPECT_NEAR (frame::left (x.frames[i]), 0.5 * (l - r), 1e-9);
        EXPECT_NEAR (frame::right (x.frames[i]), 0.5 * (r - l), 1e-9);
    }
}

TEST (EQSceneBand, GainStepGlidesWithTheTimeConstantThenSnaps)
{
    OneBand b;
    const int period = 44; // 1002.27 Hz: a whole number of frames per period
    const double hz = fs / period;
    setBand (b.band, BandTypeParameter::peak, hz, 0.0, 1.0);

    SSE2Buffer x (period * 2000);
    int phase = 0;
    const auto sine = [&] {
        for (int i = 0; i < x.size; ++i, ++phase)
            x.frames[i] = frame::splat (std::sin (2.0 * juce::MathConstants<double>::pi * phase / period));
    };

    sine();
    b.run (x.frames, period * 100);

    b.band.gain.setValue (nullptr, {}, true, 12.0 / 15.0);
    const double target = std::pow (10.0, 12.0 / 40.0); // A; the centre gain is A^2
    sine();
    b.run (x.frames, x.size);

    // The design value A over time, from the amplitude of each period at the centre.
    double crossing = -1.0, previous = 0.0, largestRise = 0.0;

    for (int p = 0; p < 2000; ++p)
    {
        double sum = 0.0;

        for (int i = 0; i < period; ++i)
            sum += juce::square (frame::left (x.frames[p * period + i]));

        const double a = std::sqrt (std::sqrt (2.0 * sum / period));
        const double share = (a - 1.0) / (target - 1.0);

        if (p > 0)
            largestRise = juce::jmax (largestRise, share - previous);

        if (crossing < 0.0 && share >= 1.0 - std::exp (-1.0))
            crossing = (p + 0.5) * period / fs * 1000.0 - 0.5 * period / fs * 1000.0;

        previous = share;
    }

    EXPECT_NEAR (crossing, 22.7, 1.0);

    // No step: the largest rise of one period is what the glide moves in one period.
    const double perPeriod = 1.0 - std::pow (1.0 - 44.1 / fs, period);
    EXPECT_LE (largestRise, perPeriod * 1.1);

    // Long after, the values have snapped to the targets and the stored section runs
    // (on the SSE2 path, which computes like processStereoBiquad to the bit).
    const auto& s = b.band.getSmoother();
    biquadcascade::forceSse2 (true);
    EXPECT_EQ (s.currentA, b.band.getAmplitude());
    EXPECT_EQ (s.currentQ, b.band.getQField());

    StereoBiquadState h;
    h.x1 = *s.x1;
    h.x2 = *s.x2;
    h.y1 = *s.y1;
    h.y2 = *s.y2;
    SSE2Buffer expected (256);
    fillNoise (expected, 3);
    std::memcpy (x.frames, expected.frames, sizeof (StereoFrame) * 256);
    processStereoBiquad (expected.frames, 256, b.band.getCoefficients(), h);
    b.run (x.frames, 256);

    biquadcascade::forceSse2 (false);

    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE (sameBits (frame::left (x.frames[i]), frame::left (expected.frames[i])));
}

TEST (EQSceneBand, GlideInTheCascadeKeepsTheResponseOfAGlideDesignedEveryFrame)
{
    // Gain 0 -> 12 dB and frequency 300 Hz -> 1002 Hz at once, measured on a sine at
    // 1002 Hz, period by period, against the same glide designed exactly for every frame.
    for (const int target : { TargetChannelParameter::all, TargetChannelParameter::mid })
    {
        OneBand b;
        const int period = 44;
        setBand (b.band, BandTypeParameter::peak, 300.0, 0.0, 2.0);
        b.band.channel.setValue (nullptr, {}, true, target);

        const int total = period * 1500;
        SSE2Buffer x (total), reference (total);

        for (int i = 0; i < total; ++i)
            x.frames[i] = frame::make (std::sin (2.0 * juce::MathConstants<double>::pi * i / period),
                                       0.25 * std::cos (2.0 * juce::MathConstants<double>::pi * i / period));

        std::memcpy (reference.frames, x.frames, sizeof (StereoFrame) * (size_t) total);
        b.run (reference.frames, 0); // nothing: the band starts from silence in both

        const auto& s = b.band.getSmoother();
        double a = s.currentA, w = s.currentOmega, q = s.currentQ;
        setBand (b.band, BandTypeParameter::peak, fs / period, 12.0, 2.0);
        ASSERT_TRUE (b.band.isGliding());

        // Today's glide: every frame its own exactly designed section.
        StereoBiquadState h;

        for (int i = 0; i < total; ++i)
        {
            BiquadCoefficients c = b.band.getCoefficients();

            if (std::abs (a - b.band.getAmplitude()) > 1e-8 || std::abs (w - b.band.frequency.getAngularFrequency()) > 1e-8
                || std::abs (q - b.band.getQField()) > 1e-8)
            {
                a = s.smoothing * b.band.getAmplitude() + s.smoothingComplement * a;
                w = s.smoothing * b.band.frequency.getAngularFrequency() + s.smoothingComplement * w;
                q = s.smoothing * b.band.getQField() + s.smoothingComplement * q;
                c = BiquadPeakEQCoeffs::designSection (b.band.getCachedType(), a, w, q);
            }

            const StereoFrame v = reference.frames[i];
            const StereoFrame e = encodeForChannelTarget (target, v);
            reference.frames[i] = decodeForChannelTarget (target, processBiquadFrame (c, h, e), v);
        }

        b.run (x.frames, total);

        const auto periodDb = [&] (const SSE2Buffer& y, int p, int lane) {
            double sum = 0.0;

            for (int i = p * period; i < (p + 1) * period; ++i)
                sum += juce::square (frame::lane (y.frames[i], lane));

            return 10.0 * std::log10 (sum);
        };

        double largest = 0.0;

        for (int p = 1; p < 1500; ++p)
            for (int lane = 0; lane < 2; ++lane)
                largest = juce::jmax (largest, std::abs (periodDb (x, p, lane) - periodDb (reference, p, lane)));

        EXPECT_LT (largest, 0.01) << "target " << target;
        EXPECT_FALSE (b.band.isGliding()); // settled and snapped by the end
        EXPECT_EQ (s.currentOmega, b.band.frequency.getAngularFrequency());
    }
}

TEST (EQSceneBand, ButterworthTypesMeasureTheirCorners)
{
    for (int t : { BandTypeParameter::highPass18, BandTypeParameter::highPass6, BandTypeParameter::lowPass6 })
    {
        SCOPED_TRACE (t);
        OneBand b;
        setBand (b.band, t, 1000.0, 0.0, 1.0);
        EXPECT_NEAR (measure::toDb (b.gains (1000.0).left), -3.01, 0.02);
        EXPECT_NEAR (measure::toDb (b.band.getMagnitudeAt (1000.0)), -3.01, 0.02);

        if (t == BandTypeParameter::highPass18)
        {
            EXPECT_NEAR (measure::toDb (b.gains (500.0).right), -18.13, 0.1);
        }
    }
}

// An oversampling change the blocks take at their start while nothing prepares the band
// (the model hears of it only from the blocks): the band is heard at its frequency at the
// new rate from the blocks right after, and the graph draws it there at the new rate once
// the model has looked (the scene has it look on the message thread when the blocks say
// they took a rate), with nothing heard changing as it does.
TEST (EQSceneBand, BlocksTakingANewRateHearItAtOnceAndTheGraphFollowsOnceTheModelLooks)
{
    struct Case
    {
        int type;
        double db; // at 1 kHz
        const char* name;
    };

    for (const auto& c : { Case { BandTypeParameter::peak, 12.0, "a 12 dB bell" }, Case { BandTypeParameter::highPass18, -3.01, "an 18 dB/oct high pass" } })
    {
        SCOPED_TRACE (c.name);
        OneBand b;
        setBand (b.band, c.type, 1000.0, c.type == BandTypeParameter::peak ? 12.0 : 0.0, 1.0);
        const double doubled = 2.0 * fs;

        EXPECT_TRUE (b.band.followBlockRate (doubled)) << "the blocks took a rate the model does not have without saying so";

        const auto heardDb = [&b, doubled]
        { return measure::toDb (measure::sineGains ([&b] (StereoFrame* f, int n) { b.run (f, n); }, 1000.0 / doubled, 2048).left); };

        EXPECT_NEAR (heardDb(), c.db, 0.05) << "once the blocks ran at twice the rate, the band set to 1 kHz was heard elsewhere until "
                                               "something prepared it";

        const int curvesBefore = b.scene.curveChanges;
        b.band.followRateOfBlocks();

        EXPECT_EQ (b.band.getBandSampleRate(), doubled) << "the graph went on drawing the band at the rate before the change";
        EXPECT_NEAR (measure::toDb (b.band.getMagnitudeAt (1000.0)), c.db, 0.02) << "the graph drew the band away from 1 kHz";
        EXPECT_GT (b.scene.curveChanges, curvesBefore) << "the graph was not told to draw the band again";

        if (c.type == BandTypeParameter::peak)
        {
            EXPECT_NEAR (measure::toDb (BiquadPeakEQCoeffs::magnitudeOf (b.band.getCoefficients(), 1000.0 / doubled)), c.db, 0.02)
                << "the section the graph draws is not the bell at 1 kHz at the new rate";
        }

        EXPECT_NEAR (heardDb(), c.db, 0.05) << "the band sounded different once the graph followed the new rate";
    }
}

//==============================================================================
TEST (EQSceneBand, TheResponseAKernelIsMadeFromIsTheBandsMagnitude)
{
    // Every kind of section a band has (a bell, a shelf, the Butterworth passes of both
    // kinds and orders) on its channel: the sections it gives a linear-phase kernel have
    // the magnitude it draws.
    struct Case
    {
        int type, channel;
    };

    for (const auto& c : { Case { BandTypeParameter::peak, 0 }, Case { BandTypeParameter::highShelf, 3 },
                           Case { BandTypeParameter::highPass18, 1 }, Case { BandTypeParameter::lowPass6, 4 },
                           Case { BandTypeParameter::notch, 2 } })
    {
        OneBand b;
        setBand (b.band, c.type, 2000.0, 9.0, 1.4);
        b.band.channel.setValue (nullptr, {}, true, (double) c.channel);
        const auto r = b.band.getResponseNow();
        EXPECT_EQ (r.channel, c.channel);

        for (double hz : { 40.0, 700.0, 2000.0, 6000.0, 19000.0 })
        {
            std::complex<double> h (1.0, 0.0);

            for (int s = 0; s < r.numSections; ++s)
                h *= r.sections[s].responseAt (hz / fs);

            EXPECT_NEAR (std::abs (h), b.band.getMagnitudeAt (hz), 1e-9 * std::max (1.0, std::abs (h))) << c.type << " at " << hz;
        }
    }
}

TEST (EQSceneBand, LinearPhaseMatchesTheMagnitudeAndIsDelayedByItsStage)
{
    OneBand b;
    setBand (b.band, BandTypeParameter::peak, 1000.0, 9.0, 2.0);
    b.band.linearPhase.setValue (nullptr, {}, true, 1.0);
    ASSERT_TRUE (b.scene.stage.isConfigured());
    b.scene.warmUp (b.scene.hostBlockSize);

    // A static band adds no latency of its own: its segment's stage does, a hop and the
    // kernel's half on the audio thread.
    const int latency = b.scene.stage.getLatency();
    EXPECT_EQ (b.band.getLatency(), 0);
    EXPECT_EQ (latency, 4096 + 2048);

    for (double hz : { 100.0, 400.0, 1000.0, 2500.0, 9000.0 })
        EXPECT_NEAR (measure::toDb (b.gains (hz, latency + 16384).left), measure::toDb (b.band.getMagnitudeAt (hz)), 0.1) << hz;

    // An impulse comes out centred on the latency (a symmetric response).
    SSE2Buffer silence (latency + 8192);
    silence.clear();
    b.run (silence.frames, silence.size);

    const int at = 4000;
    SSE2Buffer x (at + latency + 8192);
    x.clear();
    x.frames[at] = frame::splat (1.0);
    b.run (x.frames, x.size);

    int peak = 0;

    for (int i = 0; i < x.size; ++i)
        if (std::abs (frame::left (x.frames[i])) > std::abs (frame::left (x.frames[peak])))
            peak = i;

    EXPECT_EQ (peak, at + latency);

    for (int k = 1; k < 200; ++k)
        ASSERT_NEAR (frame::left (x.frames[at + latency + k]), frame::left (x.frames[at + latency - k]), 1e-12);
}

TEST (EQSceneBand, ADynamicBandsOwnStageKeepsItsDryPathAndRestsBeforeItGoes)
{
    // A dynamic linear-phase band below its threshold passes its delayed input.
    OneBand b;
    setBand (b.band, BandTypeParameter::peak, 1000.0, 9.0, 1.0);
    b.band.ratio.setValue (nullptr, {}, true, 1.0);
    b.band.getCompressor().threshold.setValue (nullptr, {}, true, 0.0);
    b.band.linearPhase.setValue (nullptr, {}, true, 1.0);
    const int latency = b.band.getLatency();
    ASSERT_GT (latency, 0);

    // Its stage runs once it has heard enough.
    SSE2Buffer warm (latency + 8192);
    warm.clear();
    b.run (warm.frames, warm.size);

    SSE2Buffer x (latency + 4096);
    x.clear();
    x.frames[10] = frame::splat (0.1);
    b.run (x.frames, latency);

    // An edit halfway: the impulse already in the dry delay still comes out.
    b.band.range.setValue (nullptr, {}, true, 0.5);
    b.band.gain.setValue (nullptr, {}, true, 0.3);
    b.run (x.frames + latency, 4096);
    EXPECT_NEAR (frame::left (x.frames[latency + 10]), 0.1 * std::pow (10.0, 0.5 / 20.0), 1e-9);

    // Leaving linear phase keeps the stage and its latency until it has come to rest
    // (its response back to unity, then undelayed); then it can go.
    b.band.linearPhase.setValue (nullptr, {}, true, 0.0);
    EXPECT_EQ (b.band.getLatency(), latency);
    EXPECT_FALSE (b.band.releaseRestingStage());

    SSE2Buffer rest (2 * latency);
    rest.clear();
    b.run (rest.frames, rest.size);
    EXPECT_TRUE (b.band.releaseRestingStage());
    EXPECT_EQ (b.band.getLatency(), 0);
}

//==============================================================================
namespace
{
/** Two bands with the same settings on the same input: the dynamic one under test
    and a static one giving y; the detector hears a constant side-chain level. */
struct DynamicCase
{
    double ratio, gainDb, detectorOverThresholdDb, rangeDb, expectedX, expectedY;
};
} // namespace

TEST (EQSceneBand, DynamicsCrossfadeByRatioAndRange)
{
    const DynamicCase cases[] = {
        { 0.5, 12.0, 6.0, 0.0, 0.75, 0.25 },
        { -1.0, -6.0, -10.0, 0.0, 0.0, 1.0 },
        { -1.0, -6.0, 6.0, 0.0, 1.0, 0.0 },
        { 0.5, 12.0, -10.0, 6.0, std::pow (10.0, 0.3), 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.ratio) + " " + juce::String (c.gainDb) + " dB, detector " + juce::String (c.detectorOverThresholdDb));
        FakeScene scene;
        FakeInstance owner ("owner");
        scene.owner = &owner;
        auto& dynamic = scene.addBand (new EQSceneBand (false), fs);
        auto& reference = scene.addBand (new EQSceneBand (false), fs);

        for (auto* band : { &dynamic, &reference })
            setBand (*band, BandTypeParameter::peak, 2000.0, c.gainDb, 1.0);

        dynamic.getCompressor().threshold.setValue (nullptr, {}, true, -20.0);
        dynamic.getCompressor().attack.setValue (nullptr, {}, true, 0.0);
        dynamic.range.setValue (nullptr, {}, true, c.rangeDb);
        dynamic.ratio.setValue (nullptr, {}, true, c.ratio);
        dynamic.setSideChainMode (true);

        SSE2Buffer sideChain (128);

        for (int i = 0; i < 128; ++i)
            sideChain.frames[i] = frame::splat (std::pow (10.0, (-20.0 + c.detectorOverThresholdDb) / 20.0));

        owner.hostPair = &sideChain;

        for (int blockIndex = 0; blockIndex < 20; ++blockIndex)
        {
            SSE2Buffer x (128), y (128), out (128);
            fillNoise (x, blockIndex);
            std::memcpy (y.frames, x.frames, sizeof (StereoFrame) * 128);
            std::memcpy (out.frames, x.frames, sizeof (StereoFrame) * 128);

            const juce::ScopedLock sl (scene.getLock());
            dynamic.process (out);
            reference.process (y);

            for (int i = 0; i < 128; ++i)
                ASSERT_NEAR (frame::left (out.frames[i]),
                             c.expectedX * frame::left (x.frames[i]) + c.expectedY * frame::left (y.frames[i]), 1e-9);
        }
    }
}

TEST (EQSceneBand, StaticBandsGiveExactlyTheFilteredBlock)
{
    // Gain 0 dB, ratio 0 or dynamics bypassed: y bit for bit, whatever "range" says.
    for (int which = 0; which < 3; ++which)
    {
        FakeScene scene;
        auto& band = scene.addBand (new EQSceneBand (false), fs);
        auto& reference = scene.addBand (new EQSceneBand (false), fs);
        const double gainDb = which == 0 ? 0.0 : 9.0;

        for (auto* b : { &band, &reference })
            setBand (*b, BandTypeParameter::lowShelf, 300.0, gainDb, 1.0);

        band.range.setValue (nullptr, {}, true, 12.0);
        band.ratio.setValue (nullptr, {}, true, which == 1 ? 0.0 : 0.7);
        band.bypassDynamics.setValue (nullptr, {}, true, which == 2 ? 1.0 : 0.0);

        SSE2Buffer x (512), y (512);
        fillNoise (x, which);
        std::memcpy (y.frames, x.frames, sizeof (StereoFrame) * 512);
        band.process (x);
        reference.process (y);

        for (int i = 0; i < 512; ++i)
            ASSERT_TRUE (sameBits (frame::left (x.frames[i]), frame::left (y.frames[i])));
    }
}

TEST (EQSceneBand, BandsRunTogetherEqualEachBandOnItsOwn)
{
    // Biquads on every target run as one cascade; a dynamic band, a Butterworth band and
    // an inaudible one break it up. The same scene run band by band must give the same
    // bits while nothing glides (the SSE2 path computes like a single band).
    biquadcascade::forceSse2 (true);
    const int targets[] = { 0, 1, 3, 0, 4, 2, 0, 0, 3, 0 };
    FakeScene together, apart;
    juce::Array<EQSceneBand*> glideBands;

    for (auto* scene : { &together, &apart })
    {
        for (int k = 0; k < 10; ++k)
        {
            auto& b = scene->addBand (new EQSceneBand (k == 3), fs);
            setBand (b, k == 6 ? BandTypeParameter::highPass18 : BandTypeParameter::peak, 50.0 * std::pow (1.9, k),
                     k % 2 == 0 ? 7.0 : -5.0, 1.2);
            b.channel.setValue (nullptr, {}, true, targets[k]);

            if (k == 3)
            {
                b.ratio.setValue (nullptr, {}, true, 0.6);
                b.getCompressor().threshold.setValue (nullptr, {}, true, -30.0);
            }

            if (k == 5)
                glideBands.add (&b);
        }

        // Still in the active array, but not heard.
        scene->rebuildActiveBands();
        scene->active[2]->setMuted (true);
    }

    SSE2Buffer x (128), y (128);

    const auto runBoth = [&] (int seed, double amplitude) {
        fillNoise (x, seed, amplitude);
        std::memcpy (y.frames, x.frames, sizeof (StereoFrame) * 128);
        together.process (x);

        const juce::ScopedLock sl (apart.getLock());

        for (auto* b : apart.active)
            if (! b->isDetectorBand())
                b->process (y);
    };

    // New bands glide from 0 dB to their settings: silence until they are steady.
    for (int block = 0; block < 200; ++block)
        runBoth (block, 0.0);

    for (auto* b : together.active)
        ASSERT_FALSE (b->joinsCascade() && b->isGliding());

    for (int block = 0; block < 30; ++block)
    {
        runBoth (block, 0.7);

        for (int i = 0; i < 128; ++i)
            ASSERT_TRUE (sameBits (frame::left (x.frames[i]), frame::left (y.frames[i]))
                         && sameBits (frame::right (x.frames[i]), frame::right (y.frames[i])))
                << "block " << block << " frame " << i;
    }

    // A gain step glides for many blocks, then snaps; in the cascade the coefficients
    // move in straight pieces (the glide test measures that response precisely).
    for (auto* b : glideBands)
        b->gain.setValue (nullptr, {}, true, 0.6);

    for (int block = 0; block < 200; ++block)
    {
        runBoth (block, 0.7);

        for (int i = 0; i < 128; ++i)
            ASSERT_NEAR (frame::left (x.frames[i]), frame::left (y.frames[i]), 1e-3) << "block " << block;
    }

    EXPECT_EQ (glideBands[0]->getSmoother().currentA, glideBands[0]->getAmplitude());
    EXPECT_EQ (glideBands[1]->getSmoother().currentA, glideBands[1]->getAmplitude());
    biquadcascade::forceSse2 (false);
}

TEST (EQSceneBand, ARunOfBandsLongerThanOneCascadeEqualsEachBandOnItsOwn)
{
    // A block runs at most a few dozen biquads as one cascade, then the next ones: with
    // more bands than fit, every band is still run once, in order (the SSE2 path computes
    // like a single band, so the bits must match).
    biquadcascade::forceSse2 (true);

    for (const int numBands : { 23, 24, 25, 49 })
    {
        FakeScene together, apart;

        for (auto* scene : { &together, &apart })
        {
            for (int k = 0; k < numBands; ++k)
                setBand (scene->addBand (new EQSceneBand (false), fs), BandTypeParameter::peak, 30.0 * std::pow (1.15, k),
                         k % 2 == 0 ? 3.0 : -2.0, 1.5);

            scene->rebuildActiveBands();
        }

        SSE2Buffer x (128), y (128);

        for (int block = 0; block < 230; ++block)
        {
            // New bands glide from 0 dB to their settings: silence until they are steady.
            fillNoise (x, block, block < 200 ? 0.0 : 0.7);
            std::memcpy (y.frames, x.frames, sizeof (StereoFrame) * 128);
            together.process (x);

            {
                const juce::ScopedLock sl (apart.getLock());

                for (auto* b : apart.active)
                    b->process (y);
            }

            for (int i = 0; block >= 200 && i < 128; ++i)
                ASSERT_TRUE (sameBits (frame::left (x.frames[i]), frame::left (y.frames[i]))
                             && sameBits (frame::right (x.frames[i]), frame::right (y.frames[i])))
                    << numBands << " bands, block " << block << " frame " << i;
        }
    }

    biquadcascade::forceSse2 (false);
}

} // namespace eq_scene_band_response_test
