// The span-blending renderer draws the stock renderer's pixels: the same fills (a
// colour, a hatch tiled at an offset, a stroke) drawn through both, over a background
// that is not flat, under a rectangle clip and under a window's list of rectangles.
// Its graphs of a point per column cover what their paths cover.

#include "../analysis/AnalyserTestSupport.h"
#include "analysis/AnalyzerClient.h"
#include "ui/look/SpanBlendingRenderer.h"
#include "ui/look/ShottyLook.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace
{
juce::Image hatch()
{
    juce::Image tile (juce::Image::ARGB, 10, 10, true);
    juce::Graphics g (tile);
    g.setColour (juce::Colours::orange.withAlpha (0.8f));
    g.fillAll();
    g.setColour (juce::Colours::orange);
    g.drawLine (-10.0f, -10.0f, 20.0f, 20.0f, 2.0f);
    g.drawLine (0.0f, -10.0f, 20.0f, 10.0f, 2.0f);
    return tile;
}

/** A background that is not flat. */
juce::Image gradient()
{
    juce::Image background (juce::Image::ARGB, 300, 200, true);
    juce::Graphics g (background);
    g.setGradientFill (juce::ColourGradient (juce::Colours::blue.withAlpha (0.3f), 0, 0, juce::Colours::red, 300, 200, false));
    g.fillAll();
    return background;
}

/** A window's list of repainted rectangles, or one rectangle. */
juce::RectangleList<int> clipOf (bool list)
{
    if (! list)
        return juce::Rectangle<int> (13, 7, 250, 180);

    juce::RectangleList<int> window;

    for (int i = 0; i < 8; ++i)
        window.add (juce::Rectangle<int> (i * 37, (i * 23) % 90, 25, 100));

    return window;
}

/** What draw paints over the background under the clip through the stock renderer
    (first) and through this one (second). */
std::pair<juce::Image, juce::Image> paintedByBoth (const juce::Image& background, bool list,
                                                   const std::function<void (juce::Graphics&)>& draw)
{
    auto stock = background.createCopy(), spans = background.createCopy();

    {
        juce::LowLevelGraphicsSoftwareRenderer renderer (stock, {}, clipOf (list));
        juce::Graphics g (renderer);
        draw (g);
    }

    {
        SpanBlendingRenderer renderer (spans, {}, clipOf (list));
        juce::Graphics g (renderer);
        draw (g);
    }

    return { stock, spans };
}

/** The largest difference of a channel between two images. */
int largestDifference (const juce::Image& a, const juce::Image& b)
{
    int largest = 0;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);

            for (auto [u, v] : { std::pair (p.getAlpha(), q.getAlpha()), std::pair (p.getRed(), q.getRed()),
                                 std::pair (p.getGreen(), q.getGreen()), std::pair (p.getBlue(), q.getBlue()) })
                largest = std::max (largest, std::abs ((int) u - (int) v));
        }

    return largest;
}
} // namespace

TEST (SpanBlendingRenderer, FillsAndStrokesGiveTheStockRenderersPixels)
{
    const auto background = gradient();
    juce::Path curve;
    curve.startNewSubPath (300.0f, 100.0f);
    curve.lineTo (0.0f, 100.0f);

    for (int x = 0; x < 300; ++x)
        curve.lineTo ((float) x, 100.0f + 80.0f * std::sin ((float) x * 0.03f) + 2.0f * std::sin ((float) x * 0.7f));

    curve.closeSubPath();
    const auto tile = hatch();

    struct Case
    {
        const char* what;
        std::function<void (juce::Graphics&)> draw;
    };

    const Case cases[] = {
        { "a faint colour", [&] (juce::Graphics& g) { g.setColour (juce::Colours::orange.withAlpha (0.15f)); g.fillPath (curve); } },
        { "an opaque colour", [&] (juce::Graphics& g) { g.setColour (juce::Colours::green); g.fillPath (curve); } },
        { "a hatch at an offset", [&] (juce::Graphics& g)
          {
              juce::FillType fill (tile, juce::AffineTransform::translation (3.0f, -4.0f));
              fill.setOpacity (0.15f);
              g.setFillType (fill);
              g.fillPath (curve);
          } },
        { "an opaque hatch", [&] (juce::Graphics& g) { g.setTiledImageFill (tile, 0, 0, 1.0f); g.fillPath (curve); } },
        { "a stroke", [&] (juce::Graphics& g) { g.setColour (juce::Colours::white.withAlpha (0.6f)); g.strokePath (curve, juce::PathStrokeType (1.5f)); } },
    };

    for (const auto& c : cases)
        for (const bool list : { false, true })
        {
            SCOPED_TRACE (std::string (c.what) + (list ? ", a list of rectangles" : ", a rectangle"));
            const auto [stock, spans] = paintedByBoth (background, list, c.draw);

            // Where a rectangle of a list cuts an antialiased run, the stock renderer's
            // intersection of the row with the list finds the cut pixel's level its own
            // way: a few levels apart there. A stale or missing fill is tens off.
            EXPECT_LE (largestDifference (stock, spans), list ? 3 : 0);
            EXPECT_GT (largestDifference (background, spans), 10) << "the fill drew";
        }
}

// A buffered layer blitted into a window's repainted areas: the same pixels as the
// stock renderer, at a whole-pixel offset or near one, partly off the target, under
// one rectangle or a list; at a lower opacity too (left to the stock renderer).
TEST (SpanBlendingRenderer, ImagesBlittedGiveTheStockRenderersPixels)
{
    const auto background = gradient();

    // A layer with transparent, faint and opaque parts.
    juce::Image layer (juce::Image::ARGB, 240, 150, true);
    {
        juce::Graphics g (layer);
        g.setColour (juce::Colours::orange.withAlpha (0.2f));
        g.fillEllipse (10.0f, 10.0f, 200.0f, 120.0f);
        g.setColour (juce::Colours::white);
        g.drawLine (0.0f, 75.0f, 240.0f, 75.0f, 3.0f);
        g.setTiledImageFill (hatch(), 0, 0, 0.7f);
        g.fillRect (150, 20, 60, 100);
    }

    struct Case
    {
        const char* what;
        float opacity;
        juce::Point<float> at;
    };

    const Case cases[] = {
        { "opaque", 1.0f, { 30.0f, 20.0f } },
        { "at 40 %", 0.4f, { 12.0f, 33.0f } },
        { "a tenth of a pixel off", 1.0f, { 30.1f, 19.9f } },
        { "partly off the target", 1.0f, { 120.0f, -40.0f } },
    };

    for (const auto& c : cases)
        for (const bool list : { false, true })
        {
            SCOPED_TRACE (std::string (c.what) + (list ? ", a list of rectangles" : ", a rectangle"));
            const auto [stock, spans] = paintedByBoth (background, list, [&] (juce::Graphics& g)
            {
                g.setOpacity (c.opacity);
                g.drawImageTransformed (layer, juce::AffineTransform::translation (c.at.x, c.at.y));
            });

            EXPECT_EQ (largestDifference (stock, spans), 0);
            EXPECT_GT (largestDifference (background, spans), 10) << "the layer drew";
        }
}

TEST (SpanBlendingRenderer, TheProgramsLookPaintsThroughIt)
{
    juce::Image image (juce::Image::ARGB, 20, 20, true);
    const auto context = ShottyLook::getInstance()->createGraphicsContext (image, {}, juce::Rectangle<int> (0, 0, 20, 20));
    EXPECT_NE (dynamic_cast<SpanBlendingRenderer*> (context.get()), nullptr);
}

//==============================================================================
namespace
{
/** A spectrum-like graph over columns 10 to 289: a slow swell, fractional rows, spikes
    every ninth column, and at its ends a point above the top and one below bottom. */
std::vector<float> spikyGraph()
{
    std::vector<float> ys;

    for (int x = 0; x < 280; ++x)
        ys.push_back (120.0f + 50.0f * std::sin ((float) x * 0.03f) + 0.37f * (float) (x % 5) - (x % 9 == 0 ? 100.0f : 0.0f));

    ys[3] = -20.0f;
    ys.back() = 250.0f;
    return ys;
}

constexpr int graphStart = 10;
constexpr float graphBottom = 190.0f;

juce::Path pathThrough (const std::vector<float>& ys)
{
    juce::Path p;
    p.startNewSubPath ((float) graphStart, ys[0]);

    for (size_t i = 1; i < ys.size(); ++i)
        p.lineTo ((float) graphStart + (float) i, ys[i]);

    return p;
}

/** The outline of the area between the graph and the bottom row. */
juce::Path areaBelow (std::vector<float> ys)
{
    for (auto& y : ys)
        y = std::min (y, graphBottom);

    auto p = pathThrough (ys);
    p.lineTo ((float) graphStart + (float) ys.size() - 1.0f, graphBottom);
    p.lineTo ((float) graphStart, graphBottom);
    p.closeSubPath();
    return p;
}

ColumnGraphRenderer& columnsOf (juce::Graphics& g)
{
    auto* columns = dynamic_cast<ColumnGraphRenderer*> (&g.getInternalContext());
    EXPECT_NE (columns, nullptr);
    return *columns;
}

/** Over a transparent ground in white: each pixel's alpha is its coverage. */
juce::Image coverage (const std::function<void (juce::Graphics&)>& draw, bool columns)
{
    juce::Image image (juce::Image::ARGB, 300, 200, true);
    std::unique_ptr<juce::LowLevelGraphicsContext> renderer;

    if (columns)
        renderer = std::make_unique<SpanBlendingRenderer> (image);
    else
        renderer = std::make_unique<juce::LowLevelGraphicsSoftwareRenderer> (image);

    juce::Graphics g (*renderer);
    g.setColour (juce::Colours::white);
    draw (g);
    return image;
}

int alphaAt (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).getAlpha(); }
} // namespace

TEST (SpanBlendingRenderer, AGraphsAreaGivesThePathsPixels)
{
    // The area below a graph, drawn through the columns and through the stock
    // renderer's fill of its outline, with the fills the analysers use.
    const auto background = gradient();
    const auto ys = spikyGraph();
    const auto outline = areaBelow (ys);
    const auto tile = hatch();

    struct Case
    {
        const char* what;
        std::function<void (juce::Graphics&)> setFill;
    };

    const Case cases[] = {
        { "a faint colour", [] (juce::Graphics& g) { g.setColour (juce::Colours::orange.withAlpha (0.15f)); } },
        { "an opaque colour", [] (juce::Graphics& g) { g.setColour (juce::Colours::green); } },
        { "a hatch at half opacity", [&] (juce::Graphics& g) { g.setTiledImageFill (tile, 0, 0, 0.5f); } },
        { "a hatch at an offset", [&] (juce::Graphics& g) { g.setTiledImageFill (tile, 3, -4, 1.0f); } },
    };

    for (const auto& c : cases)
        for (const bool list : { false, true })
        {
            SCOPED_TRACE (std::string (c.what) + (list ? ", a list of rectangles" : ", a rectangle"));
            const auto [path, columns] = paintedByBoth (background, list, [&] (juce::Graphics& g)
            {
                c.setFill (g);

                if (auto* renderer = dynamic_cast<ColumnGraphRenderer*> (&g.getInternalContext()))
                    EXPECT_TRUE (renderer->fillBelowColumnGraph (ys.data(), graphStart, (int) ys.size(), graphBottom));
                else
                    g.fillPath (outline);
            });

            // A pixel's share of the area is exact here, to a level of rounding; the
            // stock edge table takes a steep line's crossing of a row at one place
            // along it, a few levels off beside the spikes. Half a pixel of misplaced
            // edge would be tens off.
            EXPECT_LE (largestDifference (path, columns), 6);
            EXPECT_GT (largestDifference (background, columns), 10) << "the area drew";
        }
}

TEST (SpanBlendingRenderer, AGraphsLineLaysAPensInkWhereThePathsStrokeLaysIt)
{
    constexpr float pen = 0.5f;

    // Level lines at rows that put the pen inside one row, or across two: the stroke's
    // own pixels.
    for (const float row : { 100.25f, 100.5f, 100.9f })
    {
        SCOPED_TRACE ("a level line at row " + juce::String (row));
        const std::vector<float> ys (280, row);
        const auto path = coverage ([&] (juce::Graphics& g) { g.strokePath (pathThrough (ys), juce::PathStrokeType (pen)); }, false);
        const auto columns = coverage ([&] (juce::Graphics& g) { columnsOf (g).strokeColumnGraph (ys.data(), graphStart, (int) ys.size(), pen); }, true);
        EXPECT_LE (largestDifference (path, columns), 2);
    }

    // A spiky graph: the stroke spreads a steep line over the columns beside it and
    // rounds its joints its own way, so the pixels differ; the ink is the same, and
    // lies where the stroke's does.
    const auto ys = spikyGraph();
    const auto path = coverage ([&] (juce::Graphics& g) { g.strokePath (pathThrough (ys), juce::PathStrokeType (pen)); }, false);
    const auto columns = coverage ([&] (juce::Graphics& g) { columnsOf (g).strokeColumnGraph (ys.data(), graphStart, (int) ys.size(), pen); }, true);
    double pathInk = 0.0, columnsInk = 0.0;
    int strayPixels = 0, missedPixels = 0;

    const auto inkNear = [] (const juce::Image& image, int x, int y)
    {
        int most = 0;

        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (image.getBounds().contains (x + dx, y + dy))
                    most = std::max (most, alphaAt (image, x + dx, y + dy));

        return most;
    };

    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
        {
            pathInk += alphaAt (path, x, y);
            columnsInk += alphaAt (columns, x, y);
            strayPixels += alphaAt (columns, x, y) > 16 && inkNear (path, x, y) == 0 ? 1 : 0;
            missedPixels += alphaAt (path, x, y) > 16 && inkNear (columns, x, y) == 0 ? 1 : 0;
        }

    EXPECT_NEAR (columnsInk / pathInk, 1.0, 0.08) << "the pen's ink, where the stroke's joints overlap a little";
    EXPECT_EQ (strayPixels, 0) << "ink more than a pixel from the stroke's";
    EXPECT_EQ (missedPixels, 0) << "the stroke's ink with none within a pixel";
}

TEST (SpanBlendingRenderer, AGraphPaintedInPiecesIsTheGraphPaintedWhole)
{
    // A window's repainted areas, painted each under the list and the whole under one
    // rectangle: the same pixels inside the list, nothing outside it.
    const auto background = gradient();
    const auto ys = spikyGraph();
    const auto list = clipOf (true);

    const auto paint = [&] (const juce::RectangleList<int>& clip)
    {
        auto image = background.createCopy();
        SpanBlendingRenderer renderer (image, {}, clip);
        juce::Graphics g (renderer);
        g.setTiledImageFill (hatch(), 0, 0, 0.5f);
        EXPECT_TRUE (columnsOf (g).fillBelowColumnGraph (ys.data(), graphStart, (int) ys.size(), graphBottom));
        g.setColour (juce::Colours::white.withAlpha (0.6f));
        EXPECT_TRUE (columnsOf (g).strokeColumnGraph (ys.data(), graphStart, (int) ys.size(), 0.5f));
        return image;
    };

    const auto pieces = paint (list), whole = paint (juce::RectangleList<int> (background.getBounds()));
    int inside = 0, outside = 0, drawn = 0;

    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
        {
            const auto expected = list.containsPoint ({ x, y }) ? whole.getPixelAt (x, y) : background.getPixelAt (x, y);
            const bool same = pieces.getPixelAt (x, y).getARGB() == expected.getARGB();
            (list.containsPoint ({ x, y }) ? inside : outside) += same ? 0 : 1;
            drawn += whole.getPixelAt (x, y) != background.getPixelAt (x, y) ? 1 : 0;
        }

    EXPECT_EQ (inside, 0) << "pixels of the list that differ from the whole graph's";
    EXPECT_EQ (outside, 0) << "pixels drawn outside the list";
    EXPECT_GT (drawn, 10000);
}

TEST (SpanBlendingRenderer, AGraphItCannotDrawItsWayIsLeftToThePath)
{
    // A scaled context, a clip of a path's shape, a gradient: nothing is drawn and the
    // caller is told to draw the path. A graph wholly outside the clip, or of one point,
    // is drawn (as nothing).
    const auto ys = spikyGraph();

    struct Case
    {
        const char* what;
        std::function<void (juce::Graphics&)> setUp;
        bool drawn;
    };

    const Case cases[] = {
        { "scaled", [] (juce::Graphics& g) { g.addTransform (juce::AffineTransform::scale (1.5f)); }, false },
        { "clipped to an ellipse", [] (juce::Graphics& g)
          {
              juce::Path ellipse;
              ellipse.addEllipse (20.0f, 20.0f, 200.0f, 150.0f);
              g.reduceClipRegion (ellipse);
          }, false },
        { "a gradient", [] (juce::Graphics& g)
          { g.setGradientFill (juce::ColourGradient (juce::Colours::red, 0, 0, juce::Colours::blue, 300, 0, false)); }, false },
        { "translated by whole pixels", [] (juce::Graphics& g) { g.setOrigin (7, -3); }, true },
        { "clipped away", [] (juce::Graphics& g) { g.reduceClipRegion (0, 0, 5, 5); }, true },
    };

    for (const auto& c : cases)
        for (const bool line : { false, true })
        {
            SCOPED_TRACE (std::string (c.what) + (line ? ", its line" : ", its area"));
            juce::Image image (juce::Image::ARGB, 300, 200, true);
            SpanBlendingRenderer renderer (image);
            juce::Graphics g (renderer);
            g.setColour (juce::Colours::white);
            c.setUp (g);
            auto& columns = columnsOf (g);
            const bool drawn = line ? columns.strokeColumnGraph (ys.data(), graphStart, (int) ys.size(), 0.5f)
                                    : columns.fillBelowColumnGraph (ys.data(), graphStart, (int) ys.size(), graphBottom);
            EXPECT_EQ (drawn, c.drawn);

            int painted = 0;

            for (int y = 0; y < 200; ++y)
                for (int x = 0; x < 300; ++x)
                    painted += alphaAt (image, x, y) > 0 ? 1 : 0;

            EXPECT_EQ (painted > 0, c.drawn && std::string (c.what) != "clipped away");

            if (c.drawn)
            {
                EXPECT_TRUE (line ? columns.strokeColumnGraph (ys.data(), graphStart, 1, 0.5f)
                                  : columns.fillBelowColumnGraph (ys.data(), graphStart, 1, graphBottom))
                    << "a graph of one point";
            }
        }
}

TEST (SpanBlendingRenderer, AnAnalysersCurvesPaintAsTheirPaths)
{
    // A channel of the analyser with a signal, painted through the program's renderer
    // (its curves drawn by columns) and through the stock one (their paths), whole and
    // clipped: the curves lay down the same ink, within the clip.
    AnalyserSettings settings;
    analysertest::configure (settings, 44100.0, 12);
    settings.release.setValue (nullptr, {}, true, 0.0);
    StereoAnalyzer analyser { &settings };
    StereoAnalyzerRenderer renderer { &analyser, &settings };
    StereoAnalyzerClientChannel client { 0, &renderer, "post" };
    client.getEnabledParameter().setValue (nullptr, {}, true, 1.0);

    auto frames = analysertest::sineFrames (8192, 0.3, 0.031, 0.0);

    for (int i = 0; i < 8192; ++i)
        frames[(size_t) i] = frame::make (frame::left (frames[(size_t) i]) + 0.01 * std::sin (i * 0.77), frame::right (frames[(size_t) i]));

    analyser.pushSamples (frames.data(), (int) frames.size());

    for (const auto clip : { juce::Rectangle<int> (0, 0, 300, 200), juce::Rectangle<int> (40, 0, 120, 200) })
    {
        SCOPED_TRACE ("clipped to " + clip.toString().toStdString());
        const auto paintedBy = [&] (bool columns)
        {
            return coverage ([&] (juce::Graphics& g)
            {
                g.reduceClipRegion (clip);
                client.paint (g, 300, 200, juce::Colours::white);
            }, columns);
        };
        const std::array<juce::Image, 2> images { paintedBy (false), paintedBy (true) };

        double ink[2] = {};
        int outside = 0;

        for (int i = 0; i < 2; ++i)
            for (int y = 0; y < 200; ++y)
                for (int x = 0; x < 300; ++x)
                {
                    ink[i] += alphaAt (images[(size_t) i], x, y);
                    outside += ! clip.contains (x, y) && alphaAt (images[(size_t) i], x, y) > 0 ? 1 : 0;
                }

        EXPECT_GT (ink[0], 1000.0) << "the curves drew";
        EXPECT_NEAR (ink[1] / ink[0], 1.0, 0.02);
        EXPECT_EQ (outside, 0);
    }
}
