#include "AnalyserTestSupport.h"
#include "analysis/AnalyzerClient.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

namespace analyzer_client_test
{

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

    // A rise shows at once.
    c.apply (2.0f, 0.1);
    EXPECT_FLOAT_EQ (c.client.getReleasedSpectrum()[10], 2.0f);
}

TEST (AnalyzerClient, ThePeakLineFallsAtAQuarterOfTheReleaseAndHoldsAtTheLongest)
{
    // 10 s of silence after a level of 2.0 (200 frames at 20 Hz): the curve falls by
    // r per frame, the held line by a quarter of that in dB; at release 1 it holds.
    for (const double release : { 0.5, 0.9, 1.0 })
    {
        Curve c;
        c.settings.release.setValue (nullptr, {}, true, release);
        c.settings.refreshRate.setValue (nullptr, {}, true, 20.0);
        const double perFrameDb = 20.0 * std::log10 (c.settings.getRelease());

        c.apply (2.0f, 0.0);
        c.client.updateCurve (100, 100);
        EXPECT_NEAR (c.client.getPeakCurve()[50], toDb (2.0), 1.0e-3);

        c.apply (0.0f, 10.0);
        c.client.updateCurve (100, 100);
        const double expected = juce::jmax (toDb (2.0) + 200.0 * perFrameDb * StereoAnalyzerClientChannel::peakFallRatio,
                                            (double) c.client.getCurve()[50]);
        EXPECT_NEAR (c.client.getPeakCurve()[50], expected, 0.01) << "release " << release;
        EXPECT_GE (c.client.getPeakCurve()[50], c.client.getCurve()[50]);

        if (release < 1.0)
        {
            EXPECT_LT (c.client.getCurve()[50], c.client.getPeakCurve()[50]) << "the curve falls faster";
        }

        // A click on the graph (the settings marked changed) restarts the line from the
        // curve.
        c.settings.markChanged();
        c.client.changeListenerCallback (&c.settings);
        c.client.updateCurve (100, 100);
        EXPECT_FLOAT_EQ (c.client.getPeakCurve()[50], c.client.getCurve()[50]);
    }
}

TEST (AnalyzerClient, SilenceOrNoAudioYetDrawsNothingAndNoRowIsInfinite)
{
    // An editor opened before any audio: the settings have no sample rate yet and the
    // analyser no frame. Then digital silence at a known rate. Nothing is in view, so
    // nothing is drawn, and every row the curves hold is a finite number.
    for (const bool prepared : { false, true })
    {
        AnalyserSettings settings;

        if (prepared)
            configure (settings, 44100.0, 12);

        StereoAnalyzer analyser { &settings };
        StereoAnalyzerRenderer renderer { &analyser, &settings };
        StereoAnalyzerClientChannel client { 2, &renderer, "post" };
        client.getEnabledParameter().setValue (nullptr, {}, true, 1.0);

        if (prepared)
        {
            auto frames = constantFrames (4096, 0.0, 0.0);
            analyser.pushSamples (frames.data(), (int) frames.size());
        }

        juce::Image image (juce::Image::ARGB, 200, 100, true);

        for (int paints = 0; paints < 3; ++paints)
        {
            juce::Graphics g (image);
            client.paint (g, 200, 100, juce::Colours::red);
        }

        ASSERT_FALSE (client.getReleasedSpectrum().empty());
        ASSERT_EQ (client.getCurvePixels().size(), 200u);

        for (const auto* rows : { &client.getCurvePixels(), &client.getPeakPixels() })
            for (auto y : *rows)
                ASSERT_TRUE (std::isfinite (y)) << (prepared ? "silence" : "no audio yet");

        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x)
                ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << x << ", " << y << (prepared ? " silence" : " no audio yet");
    }
}

TEST (AnalyzerClient, TheCurvesOfOneRendererShareOneAxisPerSizeAndWidth)
{
    // Four curves of one renderer, many frames: the axis (bins per point, tilt per
    // bin) is built once, and again only when the width or the tilt changes.
    Curve c;
    juce::OwnedArray<StereoAnalyzerClientChannel> more;

    for (int channel = 1; channel < 4; ++channel)
        more.add (new StereoAnalyzerClientChannel (channel, &c.renderer, "post"));

    const auto frameOfAll = [&] (int width)
    {
        c.apply (0.5f, 0.0);
        c.client.updateCurve (width, 100);

        for (auto* curve : more)
        {
            std::vector<float> spectrum ((size_t) c.bins(), 0.5f);
            curve->applyRelease (spectrum.data(), c.bins(), 0.0);
            curve->updateCurve (width, 100);
        }
    };

    for (int frame = 0; frame < 5; ++frame)
        frameOfAll (300);

    EXPECT_EQ (c.renderer.getCurveAxis().getNumBuilds(), 1);
    EXPECT_EQ (more[2]->getCurve(), c.client.getCurve()) << "the same spectrum, the same curve";

    frameOfAll (400);
    EXPECT_EQ (c.renderer.getCurveAxis().getNumBuilds(), 2);

    c.settings.slope.setValue (nullptr, {}, true, 3.0);
    frameOfAll (400);
    frameOfAll (400);
    EXPECT_EQ (c.renderer.getCurveAxis().getNumBuilds(), 3);
}

TEST (AnalyzerClient, EachChannelsFillPatternRunsItsOwnWay)
{
    // The 10 x 10 tile a channel's fill repeats: a translucent ground with opaque
    // stripes whose direction tells the channel (left and right falling and rising
    // diagonals, mid vertical, side horizontal); any other channel a plain ground.
    // A stripe's direction is the step along which the tile does not change, while a
    // step across it does.
    struct Case
    {
        int channel;
        juce::Point<int> along, across;
    };

    const Case cases[] = {
        { 0, { 1, 1 }, { 1, 0 } },
        { 1, { 1, -1 }, { 1, 0 } },
        { 2, { 0, 1 }, { 1, 0 } },
        { 3, { 1, 0 }, { 0, 1 } },
    };

    const auto alphaAt = [] (const juce::Image& tile, juce::Point<int> p) { return (int) tile.getPixelAt (p.x, p.y).getAlpha(); };
    const juce::Rectangle<int> inside (0, 0, 10, 10);

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("channel " + juce::String (c.channel));
        const auto tile = StereoAnalyzerClientChannel::createIcon (c.channel, juce::Colours::white);
        ASSERT_EQ (tile.getBounds(), inside);

        int changingAcross = 0, opaque = 0, ground = 0;

        for (int y = 0; y < 10; ++y)
        {
            for (int x = 0; x < 10; ++x)
            {
                const juce::Point<int> p (x, y);
                const int alpha = alphaAt (tile, p);
                opaque += alpha == 255 ? 1 : 0;
                ground += std::abs (alpha - 204) <= 2 ? 1 : 0;

                if (inside.contains (p + c.along))
                {
                    EXPECT_LE (std::abs (alphaAt (tile, p + c.along) - alpha), 2) << "along the stripes from " << x << ", " << y;
                }

                if (inside.contains (p + c.across))
                    changingAcross += std::abs (alphaAt (tile, p + c.across) - alpha) > 20 ? 1 : 0;
            }
        }

        EXPECT_GT (changingAcross, 0) << "the tile varies across its stripes";
        EXPECT_GT (opaque, 0) << "stripes";
        EXPECT_GT (ground, 0) << "the ground shows between them";
    }

    for (int channel : { 4, 7, -1 })
    {
        const auto tile = StereoAnalyzerClientChannel::createIcon (channel, juce::Colours::white);

        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                EXPECT_NEAR (alphaAt (tile, { x, y }), 204, 2) << "channel " << channel << " is a plain ground at " << x << ", " << y;
    }
}

// A channel of the analyser with a signal, painted as a window paints it at display
// scales 1 and 2, whole and clipped, and its curves' paths (the line through the peak
// points, the area below the curve) filled by the stock renderer: the curves lay down
// the same ink, within the clip.
TEST (AnalyzerClient, TheCurvesLayDownTheirPathsInkAtEachDisplayScale)
{
    AnalyserSettings settings;
    configure (settings, 44100.0, 12);
    settings.release.setValue (nullptr, {}, true, 0.0);
    StereoAnalyzer analyser { &settings };
    StereoAnalyzerRenderer renderer { &analyser, &settings };
    StereoAnalyzerClientChannel client { 0, &renderer, "post" };
    client.getEnabledParameter().setValue (nullptr, {}, true, 1.0);

    auto frames = sineFrames (8192, 0.3, 0.031, 0.0);

    for (int i = 0; i < 8192; ++i)
        frames[(size_t) i] = frame::make (frame::left (frames[(size_t) i]) + 0.01 * std::sin (i * 0.77), frame::right (frames[(size_t) i]));

    analyser.pushSamples (frames.data(), (int) frames.size());
    constexpr int width = 300, height = 200;
    client.prepareFrame (width, height);

    const auto paths = [&]
    {
        juce::Path peak, area;
        const auto h = (float) height;

        for (int x = 0; x < width; ++x)
        {
            const auto peakRow = juce::jlimit (0.0f, h, client.getPeakPixels()[(size_t) x]);
            const auto curveRow = juce::jlimit (0.0f, h, client.getCurvePixels()[(size_t) x]);
            x == 0 ? peak.startNewSubPath (0.0f, peakRow) : peak.lineTo ((float) x, peakRow);
            x == 0 ? area.startNewSubPath (0.0f, curveRow) : area.lineTo ((float) x, curveRow);
        }

        area.lineTo ((float) width, h);
        area.lineTo (0.0f, h);
        area.closeSubPath();
        return std::pair (peak, area);
    }();

    for (const int scale : { 1, 2 })
        for (const auto clip : { juce::Rectangle<int> (0, 0, width, height), juce::Rectangle<int> (40, 0, 120, height) })
        {
            SCOPED_TRACE ("scale " + std::to_string (scale) + ", clipped to " + clip.toString().toStdString());
            const auto paintedBy = [&] (bool byPaths)
            {
                juce::Image image (juce::Image::ARGB, width * scale, height * scale, true);
                juce::Graphics g (image);
                g.addTransform (juce::AffineTransform::scale ((float) scale));
                g.reduceClipRegion (clip);

                if (byPaths)
                {
                    g.setColour (juce::Colours::white.withAlpha (0.6f));
                    g.strokePath (paths.first, juce::PathStrokeType (0.5f));
                    g.setTiledImageFill (StereoAnalyzerClientChannel::createIcon (0, client.getColour()), 0, 0, 0.5f);
                    g.fillPath (paths.second);
                }
                else
                {
                    client.paint (g, width, height, juce::Colours::white);
                }

                return image;
            };

            const std::array<juce::Image, 2> images { paintedBy (true), paintedBy (false) };
            double ink[2] = {};
            int outside = 0;

            for (int i = 0; i < 2; ++i)
                for (int y = 0; y < height * scale; ++y)
                    for (int x = 0; x < width * scale; ++x)
                    {
                        const int alpha = images[(size_t) i].getPixelAt (x, y).getAlpha();
                        ink[i] += alpha;
                        outside += ! (clip * scale).contains (x, y) && alpha > 0 ? 1 : 0;
                    }

            EXPECT_GT (ink[0], 1000.0 * scale * scale) << "the curves drew";
            EXPECT_NEAR (ink[1] / ink[0], 1.0, 0.02);
            EXPECT_EQ (outside, 0);
        }
}

} // namespace analyzer_client_test
