#include "SceneBandFixtures.h"
#include "dsp/BiquadCascade.h"
#include "dsp/FilterMeasurement.h"
#include "support/AllocationCounter.h"
#include "support/LockCounter.h"
#include "support/MessageLoopStep.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace eq_scene_band_test
{

using namespace scenetest;

namespace
{
constexpr double fs = 44100.0;

bool sameBits (double a, double b) { return std::memcmp (&a, &b, sizeof (double)) == 0; }

/** A scene holding one prepared band, run block by block. */
struct OneBand
{
    explicit OneBand (bool withDetector = false, double rate = fs)
        : band (scene.addBand (new EQSceneBand (withDetector), rate))
    {
        scene.rebuildActiveBands();
    }

    /** Runs frames through the scene in pieces of at most the host block size. */
    void run (StereoFrame* frames, int n)
    {
        for (int start = 0; start < n; start += scene.hostBlockSize)
        {
            const int count = juce::jmin (scene.hostBlockSize, n - start);
            block.setSize (count);
            std::memcpy (block.frames, frames + start, sizeof (StereoFrame) * (size_t) count);
            scene.process (block);
            std::memcpy (frames + start, block.frames, sizeof (StereoFrame) * (size_t) count);
        }
    }

    measure::LaneGains gains (double hz, int settle = 20000)
    {
        return measure::sineGains ([this] (StereoFrame* f, int n) { run (f, n); }, hz / band.getBandSampleRate(), settle);
    }

    FakeScene scene;
    EQSceneBand& band;
    SSE2Buffer block { 4096 };
};
} // namespace

//==============================================================================
TEST (EQSceneBand, ParametersInListOrderWithTheirSettings)
{
    EQSceneBand band (false);
    juce::StringArray names;

    for (auto* p : band.getParameters())
        names.add (p->getName());

    const int first = names.indexOf ("linearPhase");
    ASSERT_GE (first, 0);
    EXPECT_EQ (names.joinIntoString (",").fromFirstOccurrenceOf ("linearPhase", true, false),
               "linearPhase,bypassDynamics,boostRatio,threshold,ratio,attack,release,range");

    EXPECT_EQ (band.linearPhase.getHostName(), "linear phase");
    ASSERT_EQ (band.linearPhase.getNumOptions(), 2);
    EXPECT_EQ (band.linearPhase.getOptions()[0]->getName(), "minimal phase");
    EXPECT_EQ (band.linearPhase.getOptions()[1]->getIconName(), "linphase");
    EXPECT_EQ (band.boostRatio.getHostName(), "boost ratio");
    EXPECT_EQ (band.getName(), "EQBand");
}

TEST (EQSceneBand, EffectiveQFollowsTypeGainBoostRatioAndSceneScaling)
{
    struct Case
    {
        int type;
        double gainNormalised, boostQ, scaleQ, expected;
    };

    const Case cases[] = {
        { BandTypeParameter::bandPass, 0.0, 1.0, 0.0, 1.0 },
        { BandTypeParameter::bandPass, 1.0, 1.0, 0.0, 100.0 },
        { BandTypeParameter::bandPass, -1.0, 1.0, 0.0, 0.01 },
        { BandTypeParameter::peak, 0.4, 2.0, 0.0, 2.0 },  // boost: times the boost Q
        { BandTypeParameter::peak, -0.4, 2.0, 0.0, 0.5 }, // cut: divided by it
        { BandTypeParameter::lowShelf, 0.4, 2.0, 1.0, 0.1 },
        { BandTypeParameter::peak, 0.0, 1.0, -1.0, 10.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.type) + " gain " + juce::String (c.gainNormalised) + " scaleQ " + juce::String (c.scaleQ));
        OneBand b;
        b.scene.scaleQ = c.scaleQ;
        b.band.type.setValue (nullptr, {}, true, c.type);
        b.band.gain.setValue (nullptr, {}, true, c.gainNormalised);
        b.band.boostRatio.setValue (nullptr, {}, true, -std::log10 (c.boostQ));
        EXPECT_NEAR (b.band.getEffectiveQ(), c.expected, 1e-9 * c.expected);
    }

    // Enabled states: width off for 3..6, gain-Q interaction and boost ratio only on
    // peaks, dynamics controls only while dynamic.
    EQSceneBand band (false);
    band.type.setValue (nullptr, {}, true, BandTypeParameter::notch);
    EXPECT_FALSE (band.width.isEnabled());
    EXPECT_FALSE (band.boostRatio.isEnabled());
    band.type.setValue (nullptr, {}, true, BandTypeParameter::highPass18);
    EXPECT_TRUE (band.width.isEnabled());
    EXPECT_FALSE (band.getCompressor().threshold.isEnabled());
    band.ratio.setValue (nullptr, {}, true, 0.5);
    EXPECT_TRUE (band.getCompressor().threshold.isEnabled());
}

TEST (EQSceneBand, GainTextIsReadInDecibelsOfTheSceneScale)
{
    OneBand b;
    EXPECT_NEAR (b.band.textToValue (&b.band.gain, "6"), 0.4, 1e-12);
    b.band.gain.setValue (nullptr, {}, true, 0.2);
    EXPECT_EQ (b.band.textToValue (&b.band.gain, "loud"), 0.2);
    b.scene.range = 0.0;
    EXPECT_EQ (b.band.textToValue (&b.band.gain, "6"), 0.0);
    EXPECT_FALSE (b.band.isAudible());
    EXPECT_EQ (b.band.getCurveY (0.3, false), 0.5);
}

// The gain's text says what the gain does for the type, and reads back as shown: a
// level in dB, the Q the band uses (after the scene's Q scale), or nothing.
TEST (EQSceneBand, GainTextShowsAndReadsWhatTheGainDoesForTheType)
{
    struct Case
    {
        int type;
        double scaleQ;
        const char* shown; // at the gain value 0.5
        const char* typed;
        double qAfter;     // the band's Q once the typed text is read (0: the text is not a Q)
    };

    const Case cases[] = {
        { BandTypeParameter::peak, 0.0, "7.50dB", "3", 0.0 },
        { BandTypeParameter::gain, 0.0, "7.50dB", "3", 0.0 },
        { BandTypeParameter::notch, 0.0, "Q 10.00", "Q 4", 4.0 },
        { BandTypeParameter::bandPass, 0.0, "Q 10.00", "2.5", 2.5 },
        { BandTypeParameter::highPass, 1.0, "Q 1.00", "q 0.5", 0.5 },
        { BandTypeParameter::highPass18, 0.0, "unused", "4", 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.type) + " " + c.typed);
        OneBand b;
        b.scene.scaleQ = c.scaleQ;
        b.band.type.setValue (nullptr, {}, true, c.type);
        b.band.gain.setValue (nullptr, {}, true, 0.5);
        EXPECT_EQ (b.band.gain.getText(), c.shown);

        const double read = b.band.textToValue (&b.band.gain, c.typed);

        if (c.qAfter > 0.0)
        {
            b.band.gain.setValue (nullptr, {}, true, read);
            EXPECT_NEAR (b.band.getEffectiveQ(), c.qAfter, 1e-9);
            EXPECT_EQ (b.band.textToValue (&b.band.gain, "Q none"), read) << "no number keeps the value";
        }
        else if (c.type == BandTypeParameter::highPass18)
        {
            EXPECT_EQ (read, 0.5) << "a gain that does nothing keeps its value";
        }
        else
        {
            EXPECT_NEAR (read, 0.2, 1e-12) << "3 dB of 15";
        }
    }

    // The inverse of the mapping, held to the gain's range.
    EXPECT_NEAR (EQSceneBand::gainForQ (10.0), 0.5, 1e-12);
    EXPECT_EQ (EQSceneBand::gainForQ (1.0e6), 1.0);
    EXPECT_EQ (EQSceneBand::gainForQ (0.0), -1.0);
}

TEST (EQSceneBand, AudibilityAndVisibilityFollowTheSceneSwitches)
{
    OneBand b;
    EXPECT_TRUE (b.band.isAudible());
    b.band.channel.setValue (nullptr, {}, true, TargetChannelParameter::side);
    b.scene.proc[TargetChannelParameter::side] = false;
    EXPECT_FALSE (b.band.isAudible());
    b.scene.proc[TargetChannelParameter::side] = true;
    b.scene.eqBypassed = true;
    EXPECT_FALSE (b.band.isAudible());
    b.scene.eqBypassed = false;
    b.scene.power = false;
    EXPECT_FALSE (b.band.isAudible());
    b.scene.power = true;
    b.band.setMuted (true);
    EXPECT_FALSE (b.band.isAudible());

    b.scene.view[TargetChannelParameter::side] = false;
    EXPECT_FALSE (b.band.isShownInView());
    b.scene.view[TargetChannelParameter::side] = true;
    EXPECT_TRUE (b.band.isShownInView());
    b.band.setEnabledFlag (false);
    EXPECT_FALSE (b.band.isShownInView());

    // A band outside the band list is inaudible unless it is an auxiliary band.
    EQSceneBand loose (false);
    loose.setScene (&b.scene);
    EXPECT_FALSE (loose.isAudible());
    loose.markAsDetectorBand (true);
    EXPECT_TRUE (loose.isAudible());
    loose.setScene (nullptr);
}

TEST (EQSceneBand, CurveAddsRangeOnlyWhileTheDynamicsApply)
{
    OneBand b;
    setBand (b.band, BandTypeParameter::peak, 1000.0, 6.0, 1.0);
    b.band.range.setValue (nullptr, {}, true, 6.0);
    const double x = std::log (1000.0 / 22000.0) / std::log (1000.0) + 1.0;
    EXPECT_NEAR (b.band.getCurveY (x, true), 0.5 - 6.0 / 30.0, 1e-6);

    // Dynamic: the static response is the full reach, filter plus range.
    b.band.ratio.setValue (nullptr, {}, true, 1.0);
    EXPECT_NEAR (b.band.getCurveY (x, false), 0.5 - 12.0 / 30.0, 1e-6);
}

//==============================================================================
TEST (EQSceneBand, XmlCarriesDetectorSideChainAndTheDuplicateRatio)
{
    EQSceneBand band (true);
    EXPECT_TRUE (band.hasDetectorBand());
    band.setSideChainMode (true);
    band.setSideChainSourceName ("EQ2");
    band.ratio.setValue (nullptr, {}, true, -0.25);

    juce::XmlElement element ("band");
    band.toXml (element, 0);
    EXPECT_EQ (element.getIntAttribute ("bandPassDetector"), 1);
    EXPECT_EQ (element.getIntAttribute ("externalsidechain"), 1);
    EXPECT_EQ (element.getStringAttribute ("sidechainsource"), "EQ2");

    int directRatio = 0;

    for (auto* child : element.getChildWithTagNameIterator ("parameter"))
        if (child->getStringAttribute ("name") == "ratio")
        {
            ++directRatio;
            EXPECT_DOUBLE_EQ (child->getDoubleAttribute ("value"), -0.25);
        }

    EXPECT_EQ (directRatio, 1);

    element.setAttribute ("bandPassDetector", 0);
    EQSceneBand restored (true);
    restored.fromXml (element, 0, nullptr);
    EXPECT_FALSE (restored.hasDetectorBand());
    EXPECT_TRUE (restored.getSideChainMode());
    EXPECT_EQ (restored.getSideChainSourceName(), "EQ2");
    EXPECT_DOUBLE_EQ (restored.ratio.getValue(), -0.25);

    juce::XmlElement again ("band");
    restored.toXml (again, 0);
    EXPECT_EQ (again.getIntAttribute ("bandPassDetector"), 0);

    // Twice on makes one detector band; off without one does nothing.
    restored.setBandPassDetector (true);
    auto* detector = restored.getDetectorBand();
    restored.setBandPassDetector (true);
    EXPECT_EQ (restored.getDetectorBand(), detector);
    EXPECT_TRUE (detector->isDetectorBand());
    EXPECT_EQ (detector->getCachedType(), BandTypeParameter::bandPass);
}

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

TEST (EQSceneBand, DetectorBandIsMadeOnceTheBandMayRunDynamics)
{
    // A static band that chooses the band-pass detector builds none; the write that makes
    // it dynamic builds it before the ratio is stored, so the very next block's detector
    // hears the band's region only: a loud tone far below the band leaves the dynamics at
    // rest, the same tone at the band's frequency drives them at once. Without the
    // band-pass detector the low tone drives them too.
    struct Case
    {
        double toneHz;
        bool bandPass;
        bool drives;
    };

    for (const auto c : { Case { 40.0, true, false }, Case { 5000.0, true, true }, Case { 40.0, false, true } })
    {
        SCOPED_TRACE (juce::String (c.toneHz) + (c.bandPass ? " band-pass" : " full band"));
        OneBand b (true);
        b.band.setBandPassDetector (c.bandPass);
        setBand (b.band, BandTypeParameter::peak, 5000.0, 12.0, 1.0);
        b.band.getCompressor().attack.setValue (nullptr, {}, true, 0.0);
        b.band.getCompressor().threshold.setValue (nullptr, {}, true, -20.0);
        EXPECT_EQ (b.band.hasDetectorBand(), c.bandPass);
        EXPECT_EQ (b.band.getDetectorBand(), nullptr);

        b.band.ratio.setValue (nullptr, {}, true, 1.0);
        EXPECT_EQ (b.band.getDetectorBand() != nullptr, c.bandPass);

        SSE2Buffer tone (512);

        for (int i = 0; i < tone.size; ++i)
            tone.frames[i] = frame::splat (0.5 * std::sin (juce::MathConstants<double>::twoPi * c.toneHz * i / fs));

        b.scene.process (tone);

        if (c.drives)
            EXPECT_GT (b.band.getDynamicGain(), 0.5);
        else
            EXPECT_LT (b.band.getDynamicGain(), 0.05);
    }
}

TEST (EQSceneBand, ReloadedBandHasItsDetectorWhenItsDynamicsMayRun)
{
    // (ratio, detector chosen): a dynamic band comes back with its detector band, a static
    // one with the choice alone, and a band without the choice with none.
    struct Case
    {
        double ratio;
        bool chosen;
        bool made;
    };

    for (const auto c : { Case { 0.5, true, true }, Case { -0.25, true, true }, Case { 0.0, true, false },
                          Case { 0.5, false, false } })
    {
        SCOPED_TRACE (juce::String (c.ratio) + (c.chosen ? " chosen" : ""));
        EQSceneBand saved (true);
        saved.ratio.setValue (nullptr, {}, true, c.ratio);
        saved.setBandPassDetector (c.chosen);
        juce::XmlElement element ("band");
        saved.toXml (element, 0);

        EQSceneBand restored (true);
        restored.fromXml (element, 0, nullptr);
        EXPECT_EQ (restored.hasDetectorBand(), c.chosen);
        EXPECT_EQ (restored.getDetectorBand() != nullptr, c.made);

        if (c.made)
        {
            EXPECT_TRUE (restored.getDetectorBand()->isDetectorBand());
            EXPECT_EQ (restored.getDetectorBand()->getCachedType(), BandTypeParameter::bandPass);
        }

        juce::XmlElement again ("band");
        restored.toXml (again, 0);
        EXPECT_EQ (again.getIntAttribute ("bandPassDetector"), c.chosen ? 1 : 0);
    }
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

TEST (EQSceneBand, MoveToSparesTakesAMinimumPhaseBandOutAtOnce)
{
    FakeScene scene;
    auto& band = scene.addBand (new EQSceneBand (false), fs);
    scene.rebuildActiveBands();
    ASSERT_TRUE (scene.isInActiveBands (band));
    band.moveToSpares (nullptr);
    EXPECT_EQ (band.getList(), &scene.spares);
    EXPECT_FALSE (scene.isInActiveBands (band));
    EXPECT_FALSE (band.isAudible());
}

} // namespace eq_scene_band_test
