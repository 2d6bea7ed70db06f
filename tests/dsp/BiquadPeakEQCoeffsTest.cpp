/*
 * Checks the equaliser band's filter design from two sides: the magnitude the band predicts from
 * its coefficients, and the gain measured by running a sine through the same section. A test
 * usually sets the sample rate, then the type, frequency, gain and width parameters through one
 * helper, and reads the resulting section back. Further tests sweep extreme settings for NaN and
 * unstable poles, and check type changes, undo recording, icons and the design memo. Parameters
 * take normalised values, so frequencies, decibels and Q are converted on the way in.
 */
#include "FilterMeasurement.h"
#include "core/VexoHistory.h"
#include "dsp/BiquadPeakEQCoeffs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace biquad_peak_eq_coeffs_test
{

namespace
{
/** A band with the scene's range, gain scale and Q scaling (Q x 0.1^scaleQ). */
struct SceneLikeBand : BiquadPeakEQCoeffs
{
    double getMinFrequency() override { return 10.0; }
    double getMaxFrequency() override { return 22000.0; }
    double getMaxGain() override { return scale; }
    // Each step of scaleQ shifts Q by a factor of ten: a width Q of 100 becomes 1000 at scaleQ -1
    // and 10 at scaleQ 1.
    double getQ() override { return width.getQ() * std::pow (0.1, scaleQ); }

    // Plain members, so writing them sends no parameter change. A design sees a new value only by
    // calling getMaxGain() and getQ() again.
    double scale = 15.0, scaleQ = 0.0;
};

// Takes real units and converts them to parameter values. Gain is divided by the band's current
// maximum, so a test must set scale before calling this: 6 dB on a 15 dB scale is stored as 0.4.
// Width is the negative logarithm of Q, so Q 1 is 0 and Q 100 is -2; scaleQ is applied on top of
// that.
void setUp (BiquadPeakEQCoeffs& band, int bandType, double hz, double gainDb, double q)
{
    band.type.setValue (nullptr, {}, true, bandType);
    band.frequency.setValue (nullptr, {}, true, band.frequency.frequencyToValue (hz));
    band.gain.setValue (nullptr, {}, true, gainDb / band.getMaxGain());
    band.width.setValue (nullptr, {}, true, -std::log10 (q));
}

/** The gain of the band's section at hz, measured by running a sine through it in
    direct form I on both lanes. */
measure::LaneGains measured (const BiquadPeakEQCoeffs& band, double hz)
{
    const auto c = band.getCoefficients();
    // A fresh, silent state for each measurement, so nothing rings over from the section measured
    // before.
    StereoBiquadState state;
    const auto filter = [&] (StereoFrame* frames, int n) { processStereoBiquad (frames, n, c, state); };
    // The frequency is passed in cycles per sample, so 12000 Hz at 48000 is 0.25. The settling
    // time follows the largest pole radius, because a section with poles close to the unit circle
    // rings longer before the sine is steady.
    return measure::sineGains (filter, hz / band.getSampleRate(), measure::settleFrames (measure::maxPoleRadius (c)));
}

double measuredDb (const BiquadPeakEQCoeffs& band, double hz)
{
    return measure::toDb (measured (band, hz).left);
}

bool finite (const BiquadCoefficients& c)
{
    return std::isfinite (c.a1) && std::isfinite (c.a2) && std::isfinite (c.b0) && std::isfinite (c.b1) && std::isfinite (c.b2);
}
} // namespace

// Pins the threshold from both sides. 9e-51 is still converted, to about -1000.9 dB, while 8.9e-51
// and zero give exactly -1000, so silence never yields minus infinity.
TEST (GainToDecibels, MapsSilenceToMinusThousand)
{
    EXPECT_EQ (gainToDecibels (1.0), 0.0);
    EXPECT_NEAR (gainToDecibels (10.0), 20.0, 1e-12);
    EXPECT_NEAR (gainToDecibels (9e-51), 20.0 * std::log10 (9e-51), 1e-9);
    EXPECT_EQ (gainToDecibels (8.9e-51), -1000.0);
    EXPECT_EQ (gainToDecibels (0.0), -1000.0);
}

TEST (BiquadPeakEQCoeffs, MagnitudeAgreesWithTheFiltersOutput)
{
    BiquadPeakEQCoeffs band;
    const double rates[] = { 44100.0, 48000.0, 96000.0 };
    const double frequencies[] = { 40.0, 400.0, 3000.0, 12000.0 };
    const double gains[] = { -15.0, 6.0, 15.0 };
    const double qs[] = { 0.3, 1.0, 8.0 };
    const double probes[] = { 0.5, 1.0, 1.9 }; // probe frequencies relative to the band's
    int compared = 0;

    for (double fs : rates)
    {
        band.setSampleRate (fs);

        for (int t = 0; t <= 7; ++t)
            for (double hz : frequencies)
                for (double g : gains)
                    for (double q : qs)
                    {
                        setUp (band, t, hz, g, q);

                        for (double probe : probes)
                        {
                            // Keeps the probe clear of Nyquist: 1.9 x 12000 is 22800 Hz, which is
                            // held to 19845 Hz at a rate of 44100.
                            const double at = std::min (hz * probe, 0.45 * fs);
                            const double predicted = gainToDecibels (band.getMagnitudeAt (at));

                            // Very deep attenuation, as at a notch's centre, is left out: so
                            // little signal remains there that a tolerance of 0.01 dB would
                            // compare rounding errors.
                            if (predicted < -60.0)
                                continue;

                            EXPECT_NEAR (measuredDb (band, at), predicted, 0.01)
                                << "type " << t << " fs " << fs << " f " << hz << " g " << g << " q " << q << " at " << at;
                            ++compared;
                        }
                    }
    }

    // The loops visit 2592 combinations. This bound makes sure the skipping above has not emptied
    // the test.
    EXPECT_GT (compared, 1500);
}

// 6 dB is a factor of 10^(6/20), about 1.99526, expected at the centre in the prediction and on
// both lanes. With the gain at zero the section must be flat right up to just below Nyquist.
TEST (BiquadPeakEQCoeffs, PeakGainAndUnity)
{
    BiquadPeakEQCoeffs band;
    band.setSampleRate (48000.0);
    setUp (band, 0, 1000.0, 6.0, 1.0);
    EXPECT_NEAR (band.gain.getValue(), 0.4, 1e-15);
    EXPECT_NEAR (band.getMagnitudeAt (1000.0), 1.99526, 1e-5);
    EXPECT_NEAR (measured (band, 1000.0).left, 1.99526, 1e-5);
    EXPECT_NEAR (measured (band, 1000.0).right, 1.99526, 1e-5);

    band.gain.setValue (nullptr, {}, true, 0.0);

    for (double hz : { 10.0, 100.0, 1000.0, 10000.0, 23999.0 })
        EXPECT_NEAR (band.getMagnitudeAt (hz), 1.0, 1e-12) << hz;
}

TEST (BiquadPeakEQCoeffs, ShelvesReachTheirGainAndHalfAtTheCorner)
{
    BiquadPeakEQCoeffs band;
    band.setSampleRate (48000.0);

    // Expected decibels well below, at and well above the 1000 Hz corner. A shelf reaches half its
    // decibel gain at the corner, so 6 dB gives 3 there and -9 dB gives -4.5.
    struct Case { int type; double gainDb; double lowEnd, corner, highEnd; };
    const Case cases[] = {
        { 1, 6.0, 6.0, 3.0, 0.0 },
        { 2, 6.0, 0.0, 3.0, 6.0 },
        { 1, -9.0, -9.0, -4.5, 0.0 },
        { 2, -9.0, 0.0, -4.5, -9.0 },
    };

    for (auto& c : cases)
    {
        setUp (band, c.type, 1000.0, c.gainDb, 1.0);
        const std::pair<double, double> points[] = { { 10.0, c.lowEnd }, { 1000.0, c.corner }, { 20000.0, c.highEnd } };

        for (auto& [hz, expected] : points)
        {
            EXPECT_NEAR (gainToDecibels (band.getMagnitudeAt (hz)), expected, 0.05) << c.type << " " << c.gainDb << " at " << hz;
            EXPECT_NEAR (measuredDb (band, hz), expected, 0.05) << c.type << " " << c.gainDb << " at " << hz;
        }
    }
}

TEST (BiquadPeakEQCoeffs, PassBandAndNotchShapes)
{
    BiquadPeakEQCoeffs band;
    band.setSampleRate (48000.0);

    for (int t : { 4, 5 })
    {
        // With Q at 0.7071 the gain at the corner equals Q, which is -3.01 dB.
        setUp (band, t, 2000.0, 0.0, 0.7071);
        EXPECT_NEAR (gainToDecibels (band.getMagnitudeAt (2000.0)), -3.01, 0.01) << t;
        EXPECT_NEAR (measuredDb (band, 2000.0), -3.01, 0.01) << t;
    }

    // The band pass has unity gain at its centre whatever the gain parameter says.
    for (double g : { -15.0, 0.0, 15.0 })
    {
        setUp (band, 3, 2000.0, g, 4.0);
        EXPECT_NEAR (band.getMagnitudeAt (2000.0), 1.0, 1e-12) << g;
        EXPECT_NEAR (measured (band, 2000.0).left, 1.0, 1e-6) << g;
    }

    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        band.setSampleRate (fs);

        for (double hz : { 50.0, 1000.0, 1234.5, 15000.0 })
        {
            setUp (band, 6, hz, 0.0, 1.0);
            // The terms cancel almost completely at the notch's centre and leave mostly rounding
            // error. The result is therefore tested for NaN and against a ceiling of -80 dB, a
            // gain of 0.0001, instead of an exact zero.
            const double centre = band.getMagnitudeAt (hz);
            EXPECT_FALSE (std::isnan (centre));
            EXPECT_LE (gainToDecibels (centre), -80.0) << fs << " " << hz;
            EXPECT_LE (measuredDb (band, hz), -80.0) << fs << " " << hz;
        }
    }
}

// 15 dB is a factor of about 5.62341. With every coefficient but b0 at zero, the output is just
// the input times b0, hence the same gain at each frequency.
TEST (BiquadPeakEQCoeffs, GainTypeIsFlat)
{
    BiquadPeakEQCoeffs band;
    band.setSampleRate (48000.0);
    setUp (band, 7, 1000.0, 15.0, 1.0);

    const auto& c = band.getCoefficients();
    EXPECT_NEAR (c.b0, 5.62341, 1e-5);
    EXPECT_EQ (c.a1, 0.0);
    EXPECT_EQ (c.a2, 0.0);
    EXPECT_EQ (c.b1, 0.0);
    EXPECT_EQ (c.b2, 0.0);

    for (double hz : { 20.0, 1000.0, 20000.0 })
        EXPECT_NEAR (band.getMagnitudeAt (hz), 5.62341, 1e-5);

    EXPECT_NEAR (measured (band, 1000.0).left, 5.62341, 1e-5);
}

TEST (BiquadPeakEQCoeffs, ShelfSlopeAndFactor)
{
    // Pairs of Q and expected slope. Up to 1 the slope is Q itself; above that it is squeezed, so
    // 2 gives about 1.0141 and 100 only about 1.1.
    const std::pair<double, double> slopes[] = { { 0.5, 0.5 }, { 1.0, 1.0 }, { 2.0, 1.0141 }, { 100.0, 1.1 } };

    for (auto& [q, s] : slopes)
        EXPECT_NEAR (BiquadPeakEQCoeffs::shelfSlope (q), s, 1e-4) << q;

    // At S = 1 the factor is sqrt (2A); where the radicand would go negative it is
    // held at its floor instead of turning into NaN.
    EXPECT_NEAR (BiquadPeakEQCoeffs::shelfFactor (4.0, 1.0), std::sqrt (8.0), 1e-12);
    // A large boost and its matching cut both reach the floor once the slope passes 1. The
    // comparison is exact because the floor itself must be used.
    EXPECT_EQ (BiquadPeakEQCoeffs::shelfFactor (30.0, 1.1), std::sqrt (BiquadPeakEQCoeffs::minimumShelfRadicand));
    EXPECT_EQ (BiquadPeakEQCoeffs::shelfFactor (1.0 / 30.0, 1.5), std::sqrt (BiquadPeakEQCoeffs::minimumShelfRadicand));
}

TEST (BiquadPeakEQCoeffs, ShelfStaysANumberWhenQIsWidened)
{
    // 40 dB on a 48 dB scale with "scaleQ" at its end and the narrowest width: the
    // unguarded radicand is negative here.
    SceneLikeBand band;
    // Both are set before setUp, which divides by the maximum gain. Q 100 is then widened to 1000.
    band.scale = 48.0;
    band.scaleQ = -1.0;
    band.setSampleRate (48000.0);

    for (int t : { 1, 2 })
        for (double g : { -48.0, -36.6, 40.0, 48.0 })
        {
            setUp (band, t, 1000.0, g, 100.0);
            EXPECT_TRUE (finite (band.getCoefficients())) << t << " " << g;
            // A largest pole radius below 1 means the section is stable; finite coefficients alone
            // would not show that.
            EXPECT_LT (measure::maxPoleRadius (band.getCoefficients()), 1.0) << t << " " << g;
            EXPECT_FALSE (std::isnan (band.getMagnitudeAt (500.0)));
        }
}

TEST (BiquadPeakEQCoeffs, NoNaNAndStableOverTheWholeParameterSpace)
{
    SceneLikeBand band;
    int checked = 0;

    for (double fs : { 22050.0, 32000.0, 44100.0, 192000.0 })
    {
        band.setSampleRate (fs);

        for (double scale : { 15.0, 48.0 })
            for (double scaleQ : { -1.0, 0.0, 1.0 })
            {
                band.scale = scale;
                band.scaleQ = scaleQ;

                for (int t = 0; t <= 7; ++t)
                    for (double v = 0.0; v <= 1.0 + 1e-9; v += 1.0 / 24.0)
                        for (double g : { -1.0, -0.5, 0.0, 0.5, 1.0 })
                            for (double w : { -2.0, 0.0, 2.0 })
                            {
                                band.type.setValue (nullptr, {}, true, t);
                                band.frequency.setValue (nullptr, {}, true, v);
                                band.gain.setValue (nullptr, {}, true, g);
                                band.width.setValue (nullptr, {}, true, w);

                                const auto& c = band.getCoefficients();
                                // ASSERT ends the test at the first bad setting, instead of
                                // reporting up to 72000 of them.
                                ASSERT_TRUE (finite (c)) << fs << " type " << t << " v " << v << " g " << g << " w " << w;
                                ASSERT_LT (measure::maxPoleRadius (c), 1.0) << fs << " type " << t << " v " << v << " g " << g;

                                for (double hz : { 10.0, 1000.0, band.frequency.getFrequency(), 0.5 * fs })
                                    ASSERT_FALSE (std::isnan (band.getMagnitudeAt (hz))) << fs << " type " << t << " at " << hz;

                                ++checked;
                            }
            }
    }

    EXPECT_EQ (checked, 4 * 2 * 3 * 8 * 25 * 5 * 3);
}

// At a rate of 32000 the section is designed at 0.49 of the rate, 15680 Hz, and the full 12 dB
// appears there. The parameter itself still reports 22000 Hz.
TEST (BiquadPeakEQCoeffs, FrequenciesAboveNyquistAreDesignedAtTheLimit)
{
    SceneLikeBand band;
    band.setSampleRate (32000.0);
    setUp (band, 0, 22000.0, 12.0, 4.0);

    EXPECT_NEAR (band.frequency.getFrequency(), 22000.0, 1e-6);
    EXPECT_LT (measure::maxPoleRadius (band.getCoefficients()), 1.0);
    EXPECT_NEAR (gainToDecibels (band.getMagnitudeAt (0.49 * 32000.0)), 12.0, 1e-6);
    EXPECT_NEAR (measuredDb (band, 0.49 * 32000.0), 12.0, 0.01);
}

// The type parameter accepts 8, but no section is designed for it: coefficients, amplitude and
// icons stay those of the peak, even when the gain changes afterwards.
TEST (BiquadPeakEQCoeffs, TypesAboveSevenKeepThePreviousSection)
{
    BiquadPeakEQCoeffs band;
    band.setSampleRate (48000.0);
    setUp (band, 0, 1000.0, 6.0, 1.0);
    // A copy, so it holds the coefficients as they were before the type changes.
    const auto before = band.getCoefficients();
    const double a = band.getAmplitude();

    band.type.setValue (nullptr, {}, true, 8);
    EXPECT_EQ (band.getCachedType(), 8);
    band.gain.setValue (nullptr, {}, true, -1.0);

    const auto& after = band.getCoefficients();
    EXPECT_EQ (after.b0, before.b0);
    EXPECT_EQ (after.a1, before.a1);
    EXPECT_EQ (band.getAmplitude(), a);
    EXPECT_EQ (band.frequency.getIconName(), "pk-freq");
    EXPECT_EQ (band.gain.getIconName(), "pk-gain");
}

TEST (BiquadPeakEQCoeffs, IconsFollowTheType)
{
    BiquadPeakEQCoeffs band;
    struct Case { int type; const char* frequency; const char* gain; const char* width; };
    const Case cases[] = {
        { 1, "ls-freq", "ls-gain", "q" }, { 3, "bp-freq", "q", "empty" },
        { 6, "nt-freq", "q", "empty" },   { 7, "empty", "volume", "empty" },
    };

    for (auto& c : cases)
    {
        // Only the type is set, so the icons must follow from that change alone.
        band.type.setValue (nullptr, {}, true, c.type);
        EXPECT_EQ (band.frequency.getIconName(), c.frequency) << c.type;
        EXPECT_EQ (band.gain.getIconName(), c.gain) << c.type;
        EXPECT_EQ (band.width.getIconName(), c.width) << c.type;
    }
}

TEST (BiquadPeakEQCoeffs, SetTypeRecordsOnlyRealChanges)
{
    // Declared before the band, so it is destroyed after it and the band never holds a dangling
    // listener.
    struct Counter : ParameterListener
    {
        void parameterChanged (Parameter*, VexoHistory*) override { ++changes; }
        int changes = 0;
    } counter;

    BiquadPeakEQCoeffs band;
    band.type.addListener (&counter);
    VexoHistory history;

    history.beginNewTransaction ("same");
    // A new band already has type 0, so this must neither notify the listener nor leave anything
    // to undo.
    band.setType (0, &history);
    EXPECT_EQ (counter.changes, 0);
    EXPECT_FALSE (history.canUndo());

    history.beginNewTransaction ("notch");
    band.setType (6, &history);
    EXPECT_EQ (counter.changes, 1);
    EXPECT_EQ (band.getCachedType(), 6);
    EXPECT_TRUE (history.canUndo());

    band.setType (42, nullptr); // clamped by the parameter
    EXPECT_EQ (band.getCachedType(), 10);
}

TEST (BiquadPeakEQCoeffs, RecalculatesOnEveryChangeAndRate)
{
    BiquadPeakEQCoeffs band;
    band.setSampleRate (48000.0);
    setUp (band, 0, 1000.0, 6.0, 1.0);
    EXPECT_NEAR (gainToDecibels (band.getMagnitudeAt (1000.0)), 6.0, 1e-9);

    band.frequency.setValue (nullptr, {}, true, band.frequency.frequencyToValue (4000.0));
    EXPECT_NEAR (gainToDecibels (band.getMagnitudeAt (4000.0)), 6.0, 1e-9);
    // The old centre must have fallen back too, which shows that the peak moved.
    EXPECT_LT (gainToDecibels (band.getMagnitudeAt (1000.0)), 1.0);

    // Only the rate changes here. Coefficients kept from 48000 would put the peak at 8000 Hz
    // instead of 4000.
    band.setSampleRate (96000.0);
    EXPECT_NEAR (gainToDecibels (band.getMagnitudeAt (4000.0)), 6.0, 1e-9);
    EXPECT_NEAR (measuredDb (band, 4000.0), 6.0, 0.01);

    band.setSampleRate (0.0); // refused: keeps the rate
    EXPECT_EQ (band.getSampleRate(), 96000.0);
}

TEST (BiquadPeakEQCoeffs, ADesignKeptForTheBlocksFollowsEveryInput)
{
    // The blocks design from the values before each block, keeping the last design while
    // nothing it is made from moved: after every kind of change, it is a fresh design's,
    // and the section it gives is heard.
    SceneLikeBand band;
    band.setSampleRate (48000.0);
    setUp (band, BandTypeParameter::peak, 1000.0, 6.0, 1.0);
    // One memo serves all the changes below, so each design starts from what the previous one left
    // in it.
    BiquadPeakEQCoeffs::DesignMemo memo;

    struct Change
    {
        const char* what;
        std::function<void()> apply;
        double hz, expectedDb; // where the section is measured, and what it gives there
    };

    const auto toHz = [&] (double hz) { band.frequency.setValue (nullptr, {}, true, band.frequency.frequencyToValue (hz)); };
    // The changes add up, so their order matters. -9 dB on the 15 dB scale stores -0.6, and that
    // same value gives -6 dB once the scale is 10. The shelf is measured at 30 Hz, far below its
    // 3000 Hz corner, so changing the width alters the section but not the level there.
    const std::vector<Change> changes {
        { "nothing", [] {}, 1000.0, 6.0 },
        { "gain", [&] { band.gain.setValue (nullptr, {}, true, -9.0 / band.getMaxGain()); }, 1000.0, -9.0 },
        { "frequency", [&] { toHz (3000.0); }, 3000.0, -9.0 },
        { "gain scale", [&] { band.scale = 10.0; }, 3000.0, -6.0 },
        { "rate", [&] { band.setSampleRate (96000.0); }, 3000.0, -6.0 },
        { "type", [&] { band.type.setValue (nullptr, {}, true, BandTypeParameter::lowShelf); }, 30.0, -6.0 },
        { "width", [&] { band.scaleQ = 0.5; }, 30.0, -6.0 },
        { "gain type", [&] { band.type.setValue (nullptr, {}, true, BandTypeParameter::gain); }, 1000.0, -6.0 },
    };

    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.what);
        // Fills the memo with the state before the change, so the next call with it has an old
        // design it could wrongly keep.
        const auto before = band.computeDesign (memo);
        change.apply();
        const auto kept = band.computeDesign (memo), fresh = band.computeDesign();

        EXPECT_EQ (kept.type, fresh.type);
        EXPECT_EQ (kept.amplitude, fresh.amplitude);
        EXPECT_EQ (kept.q, fresh.q);
        // Compared bit for bit, since a kept design must be identical to a fresh one, not merely
        // close.
        EXPECT_EQ (std::memcmp (&kept.section, &fresh.section, sizeof (BiquadCoefficients)), 0);

        // Each real change must alter the section; otherwise a stale memo would pass the
        // comparison above unnoticed.
        if (std::string (change.what) != "nothing")
        {
            EXPECT_NE (std::memcmp (&kept.section, &before.section, sizeof (BiquadCoefficients)), 0);
        }

        // Heard: a sine through the kept section.
        StereoBiquadState state;
        const auto c = kept.section;
        const auto filter = [&] (StereoFrame* frames, int n) { processStereoBiquad (frames, n, c, state); };
        const auto gains = measure::sineGains (filter, change.hz / band.getSampleRate(), measure::settleFrames (measure::maxPoleRadius (c)));
        EXPECT_NEAR (measure::toDb (gains.left), change.expectedDb, 0.05);
    }
}

} // namespace biquad_peak_eq_coeffs_test
