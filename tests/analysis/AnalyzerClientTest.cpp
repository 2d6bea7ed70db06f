#include "AnalyserTestSupport.h"
#include "analysis/AnalyzerClient.h"

#include <gtest/gtest.h>

using namespace analysertest;

namespace
{
/** A client on a renderer whose spectra the test writes straight into the release. */
struct Curve
{
    Curve (double rate = 44100.0, int order = 12, double slope = 0.0)
    {
        configure (settings, rate, order, slope);
        client.setClock ([this] { return clock; });
    }

    int bins() { return (1 << settings.getOrder()) / 2 + 1; }

    void apply (float value, double at)
    {
        std::vector<float> spectrum ((size_t) bins(), value);
        client.applyRelease (spectrum.data(), bins(), at);
    }

    AnalyserSettings settings;
    StereoAnalyzer analyser { &settings };
    StereoAnalyzerRenderer renderer { &analyser, &settings };
    StereoAnalyzerClientChannel client { 0, &renderer, "post" };
    double clock = 0.0;
};

int pointNearest (double hz, int n, double ratio)
{
    int best = 0;

    for (int j = 1; j < n; ++j)
        if (std::abs (std::log (StereoAnalyzerClientChannel::getPointFrequency (j, n, ratio) / hz))
            < std::abs (std::log (StereoAnalyzerClientChannel::getPointFrequency (best, n, ratio) / hz)))
            best = j;

    return best;
}
} // namespace

TEST (AnalyzerClient, DisplayPointsSpanTenHertzToTwentyTwoKilohertzOnALogAxis)
{
    EXPECT_NEAR (StereoAnalyzerClientChannel::getPointFrequency (0, 2, 2205.0), 22000.0 / 2205.0, 1.0e-9);
    EXPECT_NEAR (StereoAnalyzerClientChannel::getPointFrequency (1, 2, 2205.0), 22000.0, 1.0e-9);
    // Even steps in log frequency: the middle of three is the geometric mean.
    EXPECT_NEAR (StereoAnalyzerClientChannel::getPointFrequency (1, 3, 2205.0), std::sqrt (22000.0 * 22000.0 / 2205.0), 1.0e-6);

    Curve c;
    EXPECT_EQ (c.client.getChannelIndex(), 0);
    EXPECT_EQ (c.client.getEnabledParameter().getName(), "enabledleftpost");
}

// A flat spectrum of 1.0 reads 0 dB, tilted by slope x log2 (f / Nyquist): the
// Nyquist frequency keeps its level, an octave below it loses one slope.
TEST (AnalyzerClient, TiltIsZeroAtNyquistAndOneSlopePerOctaveBelow)
{
    for (double slope : { 0.0, 3.0, -4.5 })
    {
        Curve c (48000.0, 14, slope);
        c.apply (1.0f, 0.0);
        const int n = 800;
        c.client.updateCurve (n, 100);
        const auto& curve = c.client.getCurve();
        const double ratio = c.settings.getFrequencyAxisRatio();

        for (double hz : { 12000.0, 6000.0, 1500.0 })
        {
            const int j = pointNearest (hz, n, ratio);
            const double f = StereoAnalyzerClientChannel::getPointFrequency (j, n, ratio);
            // A point shows the highest of its bins: with a rising tilt its top bin.
            EXPECT_NEAR (curve[(size_t) j], slope * std::log2 (f / 24000.0), std::abs (slope) * 0.02 + 1.0e-4)
                << "slope " << slope << " at " << hz;
        }
    }
}

TEST (AnalyzerClient, PointsAboveNyquistShowNothingAndTinyViewsStayInside)
{
    Curve c (32000.0, 10);
    c.apply (1.0f, 0.0);
    c.client.updateCurve (300, 100);
    const auto& curve = c.client.getCurve();
    const double ratio = c.settings.getFrequencyAxisRatio();

    for (int j = 0; j < 300; ++j)
    {
        const bool above = StereoAnalyzerClientChannel::getPointFrequency (j, 300, ratio) > 16000.0;
        EXPECT_EQ (curve[(size_t) j] <= StereoAnalyzerClientChannel::floorDb, above) << j;
    }

    // The level maps to rows: above Nyquist at or below the bottom edge.
    EXPECT_GE (c.client.getCurvePixels().back(), 100.0f);

    for (int width : { 1, 2 })
    {
        c.client.updateCurve (width, 50);
        EXPECT_EQ ((int) c.client.getCurve().size(), width);
    }
}

TEST (AnalyzerClient, ReleaseFollowsElapsedTimeNotPaints)
{
    Curve c;
    c.settings.release.setValue (nullptr, {}, true, 0.5);
    c.settings.refreshRate.setValue (nullptr, {}, true, 20.0);
    const auto r = (float) c.settings.getRelease();

    c.apply (1.0f, 0.0);
    c.apply (0.0f, 0.0);
    c.apply (0.0f, 0.0); // painted again in the same instant: no decay
    EXPECT_FLOAT_EQ (c.client.getReleasedSpectrum()[10], 1.0f);

    c.apply (0.0f, 0.05); // one frame at 20 Hz
    EXPECT_NEAR (c.client.getReleasedSpectrum()[10], r, 1.0e-5);

    // Two paints in one frame's time decay as much as one.
    Curve twice;
    twice.settings.release.setValue (nullptr, {}, true, 0.5);
    twice.apply (1.0f, 0.0);
    twice.apply (0.0f, 0.025);
    twice.apply (0.0f, 0.05);
    EXPECT_NEAR (twice.client.getReleasedSpectrum()[10], r, 1.0e-5);

    // A rise shows at once; the peak line holds while the curve falls.
    c.apply (2.0f, 0.1);
    EXPECT_FLOAT_EQ (c.client.getReleasedSpectrum()[10], 2.0f);
    c.client.updateCurve (100, 100);
    c.apply (0.0f, 10.0);
    c.client.updateCurve (100, 100);
    EXPECT_NEAR (c.client.getPeakCurve()[50], toDb (2.0), 1.0e-3);
    EXPECT_LT (c.client.getCurve()[50], -20.0f);
}

TEST (AnalyzerClient, PaintDrawsOnlyWhileEnabledAndOnlyThenAdvancesTheRelease)
{
    Curve c;
    c.settings.center.setValue (nullptr, {}, true, 0.0);
    c.settings.range.setValue (nullptr, {}, true, 120.0);
    auto frames = sineFrames (4096, 0.5, 100.0 / 4096, 0.0);
    c.analyser.pushSamples (frames.data(), (int) frames.size());

    juce::Image image (juce::Image::ARGB, 200, 100, true);

    {
        juce::Graphics g (image);
        c.client.paint (g, 200, 100, juce::Colours::red);
    }

    EXPECT_TRUE (c.client.getReleasedSpectrum().empty());
    EXPECT_EQ (image.getPixelAt (100, 99).getAlpha(), 0);

    c.client.getEnabledParameter().setValue (nullptr, {}, true, 1.0);

    {
        juce::Graphics g (image);
        c.client.paint (g, 200, 100, juce::Colours::red);
    }

    EXPECT_FALSE (c.client.getReleasedSpectrum().empty());
    // The sine's column is filled down to the bottom; the top row above the quiet end is not.
    const int column = pointNearest (100.0 * 44100.0 / 4096, 200, c.settings.getFrequencyAxisRatio());
    EXPECT_GT (image.getPixelAt (column, 90).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (195, 2).getAlpha(), 0);
}

TEST (AnalyzerClient, FillPatternsHatchByChannel)
{
    const auto mid = StereoAnalyzerClientChannel::createIcon (2, juce::Colours::white);
    EXPECT_EQ (mid.getPixelAt (5, 3).getAlpha(), 255);      // a vertical stripe
    EXPECT_NEAR (mid.getPixelAt (2, 3).getAlpha(), 204, 2); // the ground at 0.8

    const auto side = StereoAnalyzerClientChannel::createIcon (3, juce::Colours::white);
    EXPECT_EQ (side.getPixelAt (3, 5).getAlpha(), 255);
    EXPECT_NEAR (side.getPixelAt (3, 2).getAlpha(), 204, 2);

    const auto plain = StereoAnalyzerClientChannel::createIcon (7, juce::Colours::white);
    EXPECT_NEAR (plain.getPixelAt (5, 5).getAlpha(), 204, 2);
}
