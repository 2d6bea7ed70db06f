// Graphs of a point per column cover what their paths cover, through the stock renderer,
// at the display scales a window paints at, under a rectangle, a window's list of
// rectangles or any other clip, with any fill; painted in pieces they are the graph
// painted whole.

#include "core/ColumnGraphRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

namespace column_graph_renderer_test
{

namespace columngraphtest
{
constexpr int graphStart = 10;
constexpr float graphBottom = 190.0f;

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

/** A background that is not flat, of 300 x 200 at the scale. */
juce::Image gradient (int scale)
{
    juce::Image background (juce::Image::ARGB, 300 * scale, 200 * scale, true);
    juce::Graphics g (background);
    g.setGradientFill (juce::ColourGradient (juce::Colours::blue.withAlpha (0.3f), 0, 0, juce::Colours::red,
                                             300.0f * (float) scale, 200.0f * (float) scale, false));
    g.fillAll();
    return background;
}

/** A window's list of repainted rectangles, or one rectangle (at the scale). */
juce::RectangleList<int> clipOf (bool list, int scale)
{
    juce::RectangleList<int> window;

    if (! list)
        window.add ({ 13, 7, 250, 180 });
    else
        for (int i = 0; i < 8; ++i)
            window.add (juce::Rectangle<int> (i * 37, (i * 23) % 90, 25, 100));

    window.scaleAll (scale);
    return window;
}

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

/** What draw paints over a copy of the background, under the clip (in the image's
    pixels), at the scale: a window of 300 x 200 shown at that scale. */
juce::Image paintOver (const juce::Image& background, const juce::RectangleList<int>& clip, int scale,
                       const std::function<void (juce::Graphics&)>& draw)
{
    auto image = background.createCopy();
    juce::LowLevelGraphicsSoftwareRenderer renderer (image, {}, clip);
    juce::Graphics g (renderer);
    g.addTransform (juce::AffineTransform::scale ((float) scale));
    draw (g);
    return image;
}

/** Over a transparent ground in white: each pixel's alpha is its coverage. */
juce::Image coverage (int scale, const std::function<void (juce::Graphics&)>& draw)
{
    juce::Image image (juce::Image::ARGB, 300 * scale, 200 * scale, true);
    return paintOver (image, image.getBounds(), scale, [&] (juce::Graphics& g)
    {
        g.setColour (juce::Colours::white);
        draw (g);
    });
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

/** The largest difference of a channel between two colours. */
int largestDifference (juce::Colour p, juce::Colour q)
{
    return std::max ({ std::abs ((int) p.getAlpha() - (int) q.getAlpha()), std::abs ((int) p.getRed() - (int) q.getRed()),
                       std::abs ((int) p.getGreen() - (int) q.getGreen()), std::abs ((int) p.getBlue() - (int) q.getBlue()) });
}

int alphaAt (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).getAlpha(); }

/** The share of the display pixel (x, y) at the scale that lies below a graph's lines
    (its points below the bottom row taken as on it) and above the bottom row, by sums
    over thin slices of its column. */
double exactShareBelow (const std::vector<float>& ys, int scale, int x, int y)
{
    constexpr int slices = 64;
    double sum = 0.0;

    for (int k = 0; k < slices; ++k)
    {
        const double at = ((double) x + (k + 0.5) / slices) / scale - graphStart;

        if (at < 0.0 || at > (double) ys.size() - 1.0)
            continue;

        const int i = std::min ((int) at, (int) ys.size() - 2);
        const double t = at - i;
        const double y0 = std::min (ys[(size_t) i], graphBottom), y1 = std::min (ys[(size_t) i + 1], graphBottom);
        const double line = scale * (y0 + t * (y1 - y0));
        const double top = std::max ((double) y, line), bottom = std::min ((double) y + 1.0, (double) graphBottom * scale);
        sum += std::max (0.0, bottom - top);
    }

    return sum / slices;
}
} // namespace columngraphtest

using namespace columngraphtest;

TEST (ColumnGraphRenderer, AGraphsAreaGivesThePathsPixels)
{
    // The area below a graph, drawn by columns and as the stock renderer's fill of its
    // outline, with the fills the analysers use (at a display scale of 2, below).
    const auto ys = spikyGraph();
    const auto outline = areaBelow (ys);
    const auto tile = hatch();

    struct Case
    {
        const char* what;
        juce::FillType fill;
    };

    const auto tiled = [&] (float x, float y, float opacity)
    {
        juce::FillType fill (tile, juce::AffineTransform::translation (x, y));
        fill.setOpacity (opacity);
        return fill;
    };

    const Case cases[] = {
        { "a faint colour", juce::Colours::orange.withAlpha (0.15f) },
        { "an opaque colour", juce::Colours::green },
        { "a hatch at half opacity", tiled (0, 0, 0.5f) },
        { "a hatch at an offset", tiled (3, -4, 1.0f) },
        { "a hatch at a fraction of a pixel", tiled (0.3f, 0, 0.8f) },
        { "a gradient", juce::ColourGradient (juce::Colours::red, 0, 0, juce::Colours::blue, 300, 0, false) },
    };

    {
        constexpr int scale = 1;
        const auto background = gradient (scale);

        for (const auto& c : cases)
            for (const bool list : { false, true })
            {
                SCOPED_TRACE (std::string (c.what) + (list ? ", a list of rectangles" : ", a rectangle"));
                ColumnGraphRenderer columns;
                const auto path = paintOver (background, clipOf (list, scale), scale, [&] (juce::Graphics& g)
                {
                    g.setFillType (c.fill);
                    g.fillPath (outline);
                });
                const auto drawn = paintOver (background, clipOf (list, scale), scale, [&] (juce::Graphics& g)
                {
                    columns.fillBelow (g, c.fill, ys.data(), graphStart, (int) ys.size(), graphBottom);
                });

                // A pixel's share of the area is exact here, to a level of rounding; the
                // stock edge table takes a steep line's crossing of a row at one place
                // along it, a few levels off beside the spikes. Half a pixel of misplaced
                // edge would be tens off.
                EXPECT_LE (largestDifference (path, drawn), 6);
                EXPECT_GT (largestDifference (background, drawn), 10) << "the area drew";
            }
    }

    {
        // At a scale of 2 the path's edge table is up to a tenth of a pixel off beside a
        // sloping line, so the two coverages differ there (see below): each pixel may
        // differ by as much as its coverage does, and no more, so the fill's own pixels
        // (a hatch resampled to the display, for one) are the path fill's.
        constexpr int scale = 2;
        const auto background = gradient (scale);
        ColumnGraphRenderer columns;
        const auto pathCoverage = coverage (scale, [&] (juce::Graphics& g) { g.fillPath (outline); });
        const auto drawnCoverage = coverage (scale, [&] (juce::Graphics& g)
        {
            columns.fillBelow (g, juce::Colours::white, ys.data(), graphStart, (int) ys.size(), graphBottom);
        });

        for (const auto& c : cases)
            for (const bool list : { false, true })
            {
                SCOPED_TRACE (std::string (c.what) + (list ? ", a list of rectangles" : ", a rectangle") + ", scale 2");
                const auto path = paintOver (background, clipOf (list, scale), scale, [&] (juce::Graphics& g)
                {
                    g.setFillType (c.fill);
                    g.fillPath (outline);
                });
                const auto drawn = paintOver (background, clipOf (list, scale), scale, [&] (juce::Graphics& g)
                {
                    columns.fillBelow (g, c.fill, ys.data(), graphStart, (int) ys.size(), graphBottom);
                });
                int beyondCoverage = 0, largestWhole = 0, whole = 0;

                for (int y = 0; y < path.getHeight(); ++y)
                    for (int x = 0; x < path.getWidth(); ++x)
                    {
                        const int difference = largestDifference (path.getPixelAt (x, y), drawn.getPixelAt (x, y));
                        const int pathShare = alphaAt (pathCoverage, x, y), drawnShare = alphaAt (drawnCoverage, x, y);
                        beyondCoverage = std::max (beyondCoverage, difference - std::abs (pathShare - drawnShare));

                        if (pathShare == 255 && drawnShare == 255)
                        {
                            largestWhole = std::max (largestWhole, difference);
                            ++whole;
                        }
                    }

                // A hatch resampled once and then weighed by its opacity rounds twice.
                EXPECT_LE (beyondCoverage, 6) << "levels beyond the coverages' difference";
                EXPECT_LE (largestWhole, 3) << "levels off the path fill's pixels where both cover the pixel whole";
                EXPECT_GT (whole, 40000);
                EXPECT_GT (largestDifference (background, drawn), 10) << "the area drew";
            }
    }
}

TEST (ColumnGraphRenderer, AGraphsLineLaysAPensInkWhereThePathsStrokeLaysIt)
{
    constexpr float pen = 0.5f;
    ColumnGraphRenderer columns;

    {
        constexpr int scale = 1;

        // Level lines at rows that put the pen inside one row, or across two: the
        // stroke's own pixels.
        for (const float row : { 100.25f, 100.5f, 100.9f })
        {
            SCOPED_TRACE ("a level line at row " + juce::String (row));
            const std::vector<float> ys (280, row);
            const auto path = coverage (scale, [&] (juce::Graphics& g) { g.strokePath (pathThrough (ys), juce::PathStrokeType (pen)); });
            const auto drawn = coverage (scale, [&] (juce::Graphics& g) { columns.stroke (g, juce::Colours::white, ys.data(), graphStart, (int) ys.size(), pen); });
            EXPECT_LE (largestDifference (path, drawn), 2);
        }

        // A spiky graph: the stroke spreads a steep line over the columns beside it and
        // rounds its joints its own way, so the pixels differ; the ink is the same, and
        // lies where the stroke's does.
        const auto ys = spikyGraph();
        const auto path = coverage (scale, [&] (juce::Graphics& g) { g.strokePath (pathThrough (ys), juce::PathStrokeType (pen)); });
        const auto drawn = coverage (scale, [&] (juce::Graphics& g) { columns.stroke (g, juce::Colours::white, ys.data(), graphStart, (int) ys.size(), pen); });
        double pathInk = 0.0, drawnInk = 0.0;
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

        for (int y = 0; y < path.getHeight(); ++y)
            for (int x = 0; x < path.getWidth(); ++x)
            {
                pathInk += alphaAt (path, x, y);
                drawnInk += alphaAt (drawn, x, y);
                strayPixels += alphaAt (drawn, x, y) > 16 && inkNear (path, x, y) == 0 ? 1 : 0;
                missedPixels += alphaAt (path, x, y) > 16 && inkNear (drawn, x, y) == 0 ? 1 : 0;
            }

        EXPECT_NEAR (drawnInk / pathInk, 1.0, 0.08) << "the pen's ink, where the stroke's joints overlap a little";
        EXPECT_EQ (strayPixels, 0) << "ink more than a pixel from the stroke's";
        EXPECT_EQ (missedPixels, 0) << "the stroke's ink with none within a pixel";
    }
}

TEST (ColumnGraphRenderer, AtADisplayScaleOfTwoEachPixelTakesItsShareAndTheLineItsInk)
{
    // At a scale of 2 a column of the graph is two of the display's: each display pixel
    // takes its exact share of the area below the graph (the stock renderer's path
    // fill there is up to a tenth of a pixel off beside a sloping line), and the line
    // lays down the ink of the path's stroke, beside it.
    const auto ys = spikyGraph();
    ColumnGraphRenderer columns;
    const auto area = coverage (2, [&] (juce::Graphics& g) { columns.fillBelow (g, juce::Colours::white, ys.data(), graphStart, (int) ys.size(), graphBottom); });
    int largest = 0;
    double ink = 0.0;

    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
        {
            const int expected = juce::jlimit (0, 255, (int) std::lround (exactShareBelow (ys, 2, x, y) * 255.0));
            largest = std::max (largest, std::abs (alphaAt (area, x, y) - expected));
            ink += alphaAt (area, x, y);
        }

    EXPECT_LE (largest, 3) << "levels off a pixel's share";
    EXPECT_GT (ink, 255.0 * 20000.0);

    const auto path = coverage (2, [&] (juce::Graphics& g) { g.strokePath (pathThrough (ys), juce::PathStrokeType (0.5f)); });
    const auto line = coverage (2, [&] (juce::Graphics& g) { columns.stroke (g, juce::Colours::white, ys.data(), graphStart, (int) ys.size(), 0.5f); });
    double pathInk = 0.0, lineInk = 0.0;
    int far = 0;

    for (int y = 0; y < path.getHeight(); ++y)
        for (int x = 0; x < path.getWidth(); ++x)
        {
            pathInk += alphaAt (path, x, y);
            lineInk += alphaAt (line, x, y);
            int nearest = 0;

            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx)
                    if (path.getBounds().contains (x + dx, y + dy))
                        nearest = std::max (nearest, alphaAt (path, x + dx, y + dy));

            far += alphaAt (line, x, y) > 16 && nearest == 0 ? 1 : 0;
        }

    EXPECT_NEAR (lineInk / pathInk, 1.0, 0.08);
    EXPECT_EQ (far, 0) << "the line's ink more than two display pixels from the stroke's";
}

TEST (ColumnGraphRenderer, AGraphPaintedInPiecesIsTheGraphPaintedWhole)
{
    // A window's repainted areas, painted each under the list and the whole under one
    // rectangle: the same pixels inside the list, nothing outside it; at each scale.
    const auto ys = spikyGraph();
    ColumnGraphRenderer columns;

    for (const int scale : { 1, 2 })
    {
        SCOPED_TRACE ("scale " + std::to_string (scale));
        const auto background = gradient (scale);
        const auto list = clipOf (true, scale);

        const auto paint = [&] (const juce::RectangleList<int>& clip)
        {
            return paintOver (background, clip, scale, [&] (juce::Graphics& g)
            {
                juce::FillType hatched (hatch(), {});
                hatched.setOpacity (0.5f);
                columns.fillBelow (g, hatched, ys.data(), graphStart, (int) ys.size(), graphBottom);
                columns.stroke (g, juce::Colours::white.withAlpha (0.6f), ys.data(), graphStart, (int) ys.size(), 0.5f);
            });
        };

        const auto pieces = paint (list), whole = paint (background.getBounds());
        int inside = 0, outside = 0, drawn = 0, atLeftEdges = 0;

        // The stock renderer blends an image fill below full opacity at its own level in
        // the first pixel of each run of its edge table, a level or two off the run's
        // others: a rectangle's left edge starts a run.
        const auto startsARectangle = [&] (int x, int y)
        {
            for (const auto& r : list)
                if (r.getX() == x && y >= r.getY() && y < r.getBottom())
                    return true;

            return false;
        };

        for (int y = 0; y < background.getHeight(); ++y)
            for (int x = 0; x < background.getWidth(); ++x)
            {
                const bool listed = list.containsPoint ({ x, y });
                const auto expected = listed ? whole.getPixelAt (x, y) : background.getPixelAt (x, y);
                const auto got = pieces.getPixelAt (x, y);

                if (listed && startsARectangle (x, y))
                    atLeftEdges = std::max (atLeftEdges, largestDifference (got, expected));
                else
                    (listed ? inside : outside) += got.getARGB() == expected.getARGB() ? 0 : 1;

                drawn += whole.getPixelAt (x, y) != background.getPixelAt (x, y) ? 1 : 0;
            }

        EXPECT_LE (atLeftEdges, 3) << "levels off where a rectangle starts a run";
        EXPECT_EQ (inside, 0) << "pixels of the list that differ from the whole graph's";
        EXPECT_EQ (outside, 0) << "pixels drawn outside the list";
        EXPECT_GT (drawn, 10000 * scale * scale);
    }
}

TEST (ColumnGraphRenderer, AGraphUnderAnyClipOrTransformCoversWhatItsPathCovers)
{
    // A clip of a path's shape, a translation by whole pixels and by a fraction, a scale
    // between whole ones: the same ink as the path, within the clip; a graph clipped
    // away or of one point draws nothing.
    const auto ys = spikyGraph();
    const auto outline = areaBelow (ys);

    struct Case
    {
        const char* what;
        std::function<void (juce::Graphics&)> setUp;
        double inkTolerance;
    };

    juce::Path ellipse;
    ellipse.addEllipse (20.0f, 20.0f, 200.0f, 150.0f);

    const Case cases[] = {
        { "clipped to an ellipse", [&] (juce::Graphics& g) { g.reduceClipRegion (ellipse); }, 0.002 },
        { "translated by whole pixels", [] (juce::Graphics& g) { g.setOrigin (7, -3); }, 0.002 },
        { "translated by a fraction", [] (juce::Graphics& g) { g.addTransform (juce::AffineTransform::translation (0.3f, 0.6f)); }, 0.01 },
        { "scaled by 1.5", [] (juce::Graphics& g) { g.addTransform (juce::AffineTransform::scale (1.5f)); }, 0.01 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ColumnGraphRenderer columns;
        const auto path = coverage (1, [&] (juce::Graphics& g) { c.setUp (g); g.fillPath (outline); });
        const auto drawn = coverage (1, [&] (juce::Graphics& g)
        {
            c.setUp (g);
            columns.fillBelow (g, juce::Colours::white, ys.data(), graphStart, (int) ys.size(), graphBottom);
        });
        double pathInk = 0.0, drawnInk = 0.0;

        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 300; ++x)
            {
                pathInk += alphaAt (path, x, y);
                drawnInk += alphaAt (drawn, x, y);
            }

        EXPECT_GT (pathInk, 255.0 * 5000.0);
        EXPECT_NEAR (drawnInk / pathInk, 1.0, c.inkTolerance);
    }

    for (const bool line : { false, true })
    {
        SCOPED_TRACE (line ? "a line" : "an area");
        ColumnGraphRenderer columns;
        const auto draw = [&] (juce::Graphics& g, int numPoints)
        {
            if (line)
                columns.stroke (g, juce::Colours::white, ys.data(), graphStart, numPoints, 0.5f);
            else
                columns.fillBelow (g, juce::Colours::white, ys.data(), graphStart, numPoints, graphBottom);
        };

        const auto clippedAway = coverage (1, [&] (juce::Graphics& g) { g.reduceClipRegion (0, 0, 5, 5); draw (g, (int) ys.size()); });
        const auto onePoint = coverage (1, [&] (juce::Graphics& g) { draw (g, 1); });
        EXPECT_TRUE (clippedAway.isValid() && largestDifference (clippedAway, juce::Image (juce::Image::ARGB, 300, 200, true)) == 0);
        EXPECT_EQ (largestDifference (onePoint, juce::Image (juce::Image::ARGB, 300, 200, true)), 0);
    }
}

} // namespace column_graph_renderer_test
