#include "dsp/StripComp.h"
#include "dsp/VectorPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace strip_comp_test
{

namespace
{
/** The detector output for a block of identical frames. */
std::vector<double> run (StripComp& comp, double left, double right, int numFrames)
{
    SSE2Buffer in (numFrames), out (numFrames);

    for (int i = 0; i < numFrames; ++i)
        in.frames[i] = frame::make (left, right);

    comp.detectLevel (in, out);

    std::vector<double> result ((size_t) numFrames);

    for (int i = 0; i < numFrames; ++i)
    {
        EXPECT_EQ (frame::left (out.frames[i]), frame::right (out.frames[i]));
        result[(size_t) i] = frame::left (out.frames[i]);
    }

    return result;
}

/** Frames until the detector output first satisfies the test, fed with one level. */
template <typename Done>
int framesUntil (StripComp& comp, double amplitude, Done&& done, int limit)
{
    constexpr int block = 4096;

    for (int start = 0; start < limit; start += block)
    {
        const auto out = run (comp, amplitude, amplitude, block);

        for (int i = 0; i < block; ++i)
            if (done (out[(size_t) i]))
                return start + i + 1;
    }

    return -1;
}

double timeInText (const juce::String& text)
{
    return text.fromFirstOccurrenceOf ("(", false, false).upToFirstOccurrenceOf ("ms)", false, false).getDoubleValue();
}

void set (Parameter& p, double v) { p.setValue (nullptr, {}, true, v); }

const double twelveDecibels = std::pow (10.0, 12.0 / 20.0);
} // namespace

TEST (StripComp, ReleaseCoefficientsAt44100MatchTheOriginalFigures)
{
    // The one-pole is designed at 88.2 kHz and raised to 88200 / fs; at 44.1 kHz this
    // stays within 1e-6 of the linearly scaled figures the detector was tuned with.
    struct Case { double release, expected; };
    const Case cases[] = { { 0.0, 0.99861893 }, { 0.3, 0.99974966 }, { 1.0, 0.99998995 } };

    StripComp comp;
    comp.setSampleRate (44100.0);

    for (const auto& c : cases)
    {
        set (comp.release, c.release);
        EXPECT_NEAR (comp.getReleaseCoefficient(), c.expected, 1e-6) << c.release;
    }
}

TEST (StripComp, CoefficientsAreTheDesignAt88200RaisedToTheRateRatio)
{
    StripComp comp;

    for (double a : { 0.0, 0.05, 0.3, 0.7, 1.0 })
    {
        set (comp.attack, a);
        set (comp.release, a);

        // The design at 88.2 kHz, computed here the plain way.
        const double ca = std::pow (0.99 * a, 0.007), cb = std::pow (0.6 * a, 0.0001), s = std::sqrt (a);
        const double attack88 = 1.0 + (cb - 1.0) * s + (ca - 1.0) * (1.0 - s);
        const double release88 = std::pow (0.95 * a + 0.001, 0.0001);

        EXPECT_NEAR (comp.getAttackCoefficient (88200.0), attack88, 1e-12) << a;
        EXPECT_NEAR (comp.getReleaseCoefficient (88200.0), release88, 1e-12) << a;

        for (double fs : { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 176400.0, 2822400.0 })
        {
            const double kA = comp.getAttackCoefficient (fs), kR = comp.getReleaseCoefficient (fs);
            EXPECT_NEAR (kA, std::pow (attack88, 88200.0 / fs), 1e-12) << a << " at " << fs;
            EXPECT_NEAR (kR, std::pow (release88, 88200.0 / fs), 1e-12) << a << " at " << fs;
            EXPECT_TRUE (kA >= 0.0 && kA < 1.0);
            EXPECT_TRUE (kR >= 0.0 && kR < 1.0);
        }
    }

    set (comp.attack, 0.0);

    for (double fs : { 22050.0, 44100.0, 88200.0, 176400.0 })
        EXPECT_EQ (comp.getAttackCoefficient (fs), 0.0) << fs;
}

TEST (StripComp, InstantAttackNeverOvershoots)
{
    for (double fs : { 22050.0, 44100.0, 48000.0, 96000.0 })
    {
        StripComp comp;
        comp.setSampleRate (fs);

        // Rising steps: 6, 20 and 40 dB over the threshold, each taken at once.
        for (double dB : { 6.0, 20.0, 40.0 })
        {
            const auto out = run (comp, std::pow (10.0, dB / 20.0), 0.0, 64);

            for (double e : out)
                EXPECT_NEAR (e, dB, 1e-9) << fs;
        }
    }
}

TEST (StripComp, EnvelopeStaysBetweenSilenceAndTheLoudestLevel)
{
    // Random levels with every attack: the envelope is a mix of old and new levels, so
    // it never leaves [0, the loudest excess so far].
    for (double fs : { 22050.0, 44100.0, 96000.0 })
        for (double attack : { 0.0, 0.001, 0.3 })
        {
            StripComp comp;
            comp.setSampleRate (fs);
            set (comp.attack, attack);
            set (comp.release, 0.0);

            juce::Random random (7);
            SSE2Buffer in (4096), out (4096);
            double loudest = 0.0;

            for (int i = 0; i < in.size; ++i)
            {
                const double l = random.nextDouble() * 8.0 - 4.0, r = random.nextDouble() * 2.0 - 1.0;
                in.frames[i] = frame::make (l, r);
            }

            comp.detectLevel (in, out);

            for (int i = 0; i < in.size; ++i)
            {
                const double p = std::max (std::abs (frame::left (in.frames[i])), std::abs (frame::right (in.frames[i])));
                loudest = std::max (loudest, std::max (0.0, 20.0 * std::log10 (p)));
                const double e = frame::left (out.frames[i]);
                ASSERT_GE (e, 0.0);
                ASSERT_LE (e, loudest + 1e-12) << fs << " " << attack << " frame " << i;
            }
        }
}

TEST (StripComp, SteadyExcessSettlesAtItsLevelAndSilenceFallsBack)
{
    StripComp comp;
    comp.setSampleRate (44100.0);
    set (comp.attack, 0.3);
    set (comp.release, 0.0);
    set (comp.threshold, -20.0);

    // The louder channel counts: right at full scale is 20 dB over -20 dBFS.
    auto out = run (comp, 0.05, -1.0, 44100);
    EXPECT_NEAR (out.back(), 20.0, 1e-6);

    out = run (comp, 0.0, 0.0, 44100);
    EXPECT_NEAR (out.back(), 0.0, 1e-6);

    // Samples that are not numbers count as no excess and leave the envelope usable.
    set (comp.threshold, -20.0);
    run (comp, std::numeric_limits<double>::infinity(), 0.5, 16);
    run (comp, std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity(), 16);
    EXPECT_TRUE (std::isfinite (comp.getEnvelope()));
    out = run (comp, 1.0, 1.0, 44100);
    EXPECT_NEAR (out.back(), 20.0, 1e-6);

    // Anything below the threshold is no excess at all.
    comp.setSampleRate (44100.0);
    set (comp.threshold, 0.0);
    out = run (comp, 0.99, 0.5, 256);
    EXPECT_LT (out.back(), 1e-6);
}

TEST (StripComp, BlocksContinueTheEnvelopeAndANewRateRestartsIt)
{
    StripComp whole, split;
    whole.setSampleRate (48000.0);
    split.setSampleRate (48000.0);
    set (whole.attack, 0.2);
    set (split.attack, 0.2);

    const auto reference = run (whole, 3.0, 0.1, 1000);
    const auto first = run (split, 3.0, 0.1, 300);
    const auto second = run (split, 3.0, 0.1, 700);

    EXPECT_EQ (first.back(), reference[299]);
    EXPECT_EQ (second.back(), reference.back());

    split.setSampleRate (48000.0);
    EXPECT_EQ (split.getEnvelope(), 0.0);
    EXPECT_EQ (run (split, 3.0, 0.1, 1).front(), reference.front());
}

TEST (StripComp, TextTimesAreTheMeasuredSettlingTimes)
{
    // "settings (ms)": how long the detector takes to come within 0.1 dB after a 12 dB
    // step up (attack) or down (release); near the figures of the original tuning at
    // 44.1 kHz, and nearly the same at every rate.
    struct Case { bool isAttack; double value, figureAt44100; };
    const Case cases[] = {
        { false, 0.0, 78.57 }, { false, 0.3, 433.61 }, { false, 1.0, 10803.85 },
        { true, 0.0, 0.02 },   { true, 0.3, 13.81 },   { true, 1.0, 1062.59 },
    };

    for (double fs : { 44100.0, 48000.0, 176400.0 })
        for (const auto& c : cases)
        {
            StripComp comp;
            comp.setSampleRate (fs);
            auto& parameter = c.isAttack ? comp.attack : comp.release;
            set (parameter, c.value);

            const auto text = parameter.getText();
            EXPECT_TRUE (text.startsWith (juce::String (c.value * 100.0, 2) + "% (")) << text;
            EXPECT_TRUE (text.endsWith ("ms)")) << text;

            const double shown = timeInText (text);
            const double tolerance = fs == 44100.0 ? 0.05 : 0.1;
            EXPECT_NEAR (shown, c.figureAt44100, c.value == 0.0 && c.isAttack ? 0.03 : tolerance) << text << " at " << fs;

            int frames;

            if (c.isAttack)
            {
                set (comp.release, 0.0);
                frames = framesUntil (comp, twelveDecibels, [] (double e) { return e >= 11.9; }, 5000000);
            }
            else
            {
                set (comp.attack, 0.0);
                run (comp, twelveDecibels, twelveDecibels, 1); // at 12 dB at once
                frames = framesUntil (comp, 0.0, [] (double e) { return e <= 0.1; }, 5000000);
            }

            EXPECT_EQ (juce::String (frames / fs * 1000.0, 2), juce::String (shown, 2)) << text << " at " << fs;
        }
}

TEST (StripComp, SettlingFramesInClosedFormEqualTheStepCount)
{
    // The definition: y = y (1 - c) + 12 c from 0 until y >= 11.9, counting frames.
    const auto counted = [] (double k)
    {
        const double c = 1.0 - k;
        double y = 0.0;
        int n = 0;

        do
        {
            y = y * (1.0 - c) + 12.0 * c;
            ++n;
        } while (y < 11.9);

        return n;
    };

    juce::Random random (3);

    for (int i = 0; i < 2000; ++i)
    {
        const double k = i < 1000 ? random.nextDouble() : 1.0 - std::pow (10.0, -1.0 - 4.0 * random.nextDouble());
        EXPECT_EQ (StripComp::settlingFrames (std::log (k)), (double) counted (k)) << k;
    }

    EXPECT_EQ (StripComp::settlingFrames (-std::numeric_limits<double>::infinity()), 1.0);
}

TEST (StripComp, TextsNeverHangAndNeedARate)
{
    StripComp comp;
    set (comp.release, 1.0);

    // No rate yet: the setting alone.
    EXPECT_EQ (comp.release.getText(), "100.00%");
    comp.setSampleRate (0.0);
    EXPECT_EQ (comp.release.getText(), "100.00%");
    comp.setSampleRate (std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ (comp.release.getText(), "100.00%");

    // A very high rate takes millions of frames, answered at once.
    comp.setSampleRate (2822400.0);
    EXPECT_NEAR (timeInText (comp.release.getText()), 10803.87, 0.05);

    // Other parameters get no text from the detector.
    EXPECT_EQ (comp.valueToText (&comp.threshold, comp.threshold.getValue()), juce::String());
    EXPECT_EQ (comp.threshold.getText(), "0.00dB");
}

TEST (StripComp, ParameterSettings)
{
    StripComp comp;
    EXPECT_EQ (comp.attack.getValue(), 0.0);
    EXPECT_EQ (comp.release.getValue(), 0.3);
    EXPECT_EQ (comp.threshold.getValue(), 0.0);
    EXPECT_EQ (comp.threshold.getMinimum(), -50.0);
    EXPECT_EQ (comp.attack.getIconName(), "attack");
    EXPECT_EQ (comp.release.getIconName(), "release");
    EXPECT_EQ (comp.threshold.getIconName(), "threshold");
    EXPECT_EQ (comp.attack.getTextConverter(), &comp);
}

TEST (StripComp, BothInstructionSetPathsGiveTheSameEnvelopeWithinRounding)
{
    if (! vectorpath::machineHasAvx2Fma())
        GTEST_SKIP() << "no AVX2/FMA on this machine";

    // Noise from far below to far above the threshold, with frames the detector must
    // count as no excess (not a number, infinite) and frames at the threshold exactly,
    // over blocks of lengths that leave 1 to 3 frames after the groups of four.
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();

    // Attack faster than the release, instant, and slower than the release.
    const double times[][2] = { { 0.3, 0.1 }, { 0.0, 0.1 }, { 1.0, 0.0 } };

    for (const double thresholdDb : { 0.0, -30.0, -50.0 })
        for (const auto& time : times)
        {
            const double attack = time[0];
            SCOPED_TRACE (juce::String (thresholdDb) + " dB, attack " + juce::String (attack));
            StripComp comps[2];

            for (auto& c : comps)
            {
                c.setSampleRate (96000.0);
                set (c.threshold, thresholdDb);
                set (c.attack, attack);
                set (c.release, time[1]);
            }

            if (attack == 1.0)
            {
                ASSERT_GT (comps[0].getAttackCoefficient(), comps[0].getReleaseCoefficient());
            }

            const double t = comps[0].threshold.getLinearGain();
            juce::Random random (11);
            double largest = 0.0;

            for (const int length : { 4096, 1, 3, 517, 2 })
            {
                SSE2Buffer in (length), out[2] = { SSE2Buffer (length), SSE2Buffer (length) };

                for (int i = 0; i < length; ++i)
                {
                    const double scale = std::pow (10.0, random.nextDouble() * 6.0 - 4.0);
                    in.frames[i] = frame::make (scale * (random.nextDouble() - 0.5), scale * (random.nextDouble() - 0.5));
                }

                const double specials[][2] = { { nan, 0.5 }, { 0.5, nan }, { inf, 0.1 }, { -inf, -inf }, { t, -t }, { 1e300, 0.0 }, { 4.9e-324, 0.0 } };

                for (int j = 0; j < (int) std::size (specials) && j * 7 < length; ++j)
                    in.frames[j * 7] = frame::make (specials[j][0], specials[j][1]);

                for (int p = 0; p < 2; ++p)
                {
                    vectorpath::forceSse2 (p == 0);
                    comps[p].detectLevel (in, out[p]);
                }

                vectorpath::forceSse2 (false);

                for (int i = 0; i < length; ++i)
                {
                    const double a = frame::left (out[0].frames[i]), b = frame::left (out[1].frames[i]);
                    ASSERT_TRUE (std::isfinite (b)) << "frame " << i;
                    ASSERT_EQ (b, frame::right (out[1].frames[i]));
                    largest = std::max (largest, std::abs (a - b));
                }
            }

            // Levels reach about 90 dB above the threshold; the envelopes agree to
            // below a billionth of a dB.
            EXPECT_LT (largest, 1e-9);
        }
}

TEST (StripComp, RisingLevelsWithInstantAttackAreTheirDecibelsOnBothPaths)
{
    // With an instant attack the envelope takes every louder level as it is: from just
    // above the threshold to 300 dB over it, each frame's envelope is its level.
    constexpr int length = 1001;
    SSE2Buffer in (length);

    for (int i = 0; i < length; ++i)
    {
        const double a = (1.0 + 1e-12) * std::pow (10.0, 15.0 * i / (length - 1));
        in.frames[i] = i % 2 == 0 ? frame::make (a, -0.5 * a) : frame::make (0.25 * a, -a);
    }

    for (const bool sse2 : { true, false })
    {
        if (! sse2 && ! vectorpath::machineHasAvx2Fma())
            continue;

        SCOPED_TRACE (sse2 ? "SSE2" : "AVX2/FMA");
        vectorpath::forceSse2 (sse2);
        StripComp comp;
        comp.setSampleRate (48000.0);
        set (comp.threshold, 0.0);
        set (comp.attack, 0.0);

        SSE2Buffer out (length);
        comp.detectLevel (in, out);
        vectorpath::forceSse2 (false);

        double worst = 0.0;

        for (int i = 0; i < length; ++i)
        {
            const long double peak = std::max (std::abs (frame::left (in.frames[i])), std::abs (frame::right (in.frames[i])));
            worst = std::max (worst, (double) std::abs ((long double) frame::left (out.frames[i]) - 20.0L * std::log10 (peak)));
        }

        EXPECT_LT (worst, 1e-12);
    }
}

TEST (StripComp, CrossfadeFollowsTheEnvelopeFrameByFrame)
{
    // The fused detector and crossfade against the envelope of detectLevel and the
    // crossfade worked out here, on both paths: boost and cut, attack faster and
    // slower than the release, blocks with every tail length and longer than one run.
    const double times[][2] = { { 0.2, 0.3 }, { 1.0, 0.0 } };

    for (const bool sse2 : { true, false })
    {
        if (! sse2 && ! vectorpath::machineHasAvx2Fma())
            continue;

        for (const bool boost : { true, false })
            for (const auto& time : times)
            {
                SCOPED_TRACE (juce::String (sse2 ? "SSE2" : "AVX2/FMA") + (boost ? " boost" : " cut") + ", attack " + juce::String (time[0]));
                StripComp fused, reference;

                for (auto* c : { &fused, &reference })
                {
                    c->setSampleRate (44100.0);
                    set (c->threshold, -20.0);
                    set (c->attack, time[0]);
                    set (c->release, time[1]);
                }

                StripComp::Crossfade crossfade;
                crossfade.slope = 0.7;
                crossfade.depth = 9.0;
                crossfade.rangeGain = 0.8;
                crossfade.boost = boost;

                juce::Random random (5);
                double lastGain = 0.25;

                for (const int length : { 700, 1, 2, 3, 4, 5, 256, 0, 517 })
                {
                    SSE2Buffer detector (length), x (length), y (length), envelope (length);

                    for (int i = 0; i < length; ++i)
                    {
                        // Bursts well over the threshold between quieter stretches.
                        const double scale = (i / 40) % 2 == 0 ? 2.0 : 0.05;
                        detector.frames[i] = frame::make (scale * (random.nextDouble() - 0.5), scale * (random.nextDouble() - 0.5));
                        x.frames[i] = frame::make (random.nextDouble() - 0.5, random.nextDouble() - 0.5);
                        y.frames[i] = frame::make (random.nextDouble() - 0.5, random.nextDouble() - 0.5);
                    }

                    SSE2Buffer expected (length);
                    reference.detectLevel (detector, envelope);
                    double g = lastGain;

                    for (int i = 0; i < length; ++i)
                    {
                        const double e = frame::left (envelope.frames[i]);
                        g = std::clamp (e * crossfade.slope, 0.0, crossfade.depth) / crossfade.depth;
                        const StereoFrame from = boost ? x.frames[i] : y.frames[i], toward = boost ? y.frames[i] : x.frames[i];
                        expected.frames[i] = frame::make (0.8 * ((1.0 - g) * frame::left (from) + g * frame::left (toward)),
                                                          0.8 * ((1.0 - g) * frame::right (from) + g * frame::right (toward)));
                    }

                    vectorpath::forceSse2 (sse2);
                    lastGain = fused.detectAndCrossfade (detector, x, y, crossfade, lastGain);
                    vectorpath::forceSse2 (false);

                    for (int i = 0; i < length; ++i)
                        for (const int lane : { 0, 1 })
                            ASSERT_NEAR (frame::lane (x.frames[i], lane), frame::lane (expected.frames[i], lane), 1e-12)
                                << "length " << length << ", frame " << i;

                    EXPECT_NEAR (lastGain, g, 1e-12) << "length " << length;
                    EXPECT_NEAR (fused.getEnvelope(), reference.getEnvelope(), 1e-9) << "length " << length;
                }

                // The bursts drove the envelope well into the crossfade and back.
                EXPECT_GT (fused.getEnvelope(), 0.0);
            }
    }
}

} // namespace strip_comp_test
