// The span-blending renderer draws the stock renderer's pixels: the same fills (a
// colour, a hatch tiled at an offset, a stroke) drawn through both, over a background
// that is not flat, under a rectangle clip and under a window's list of rectangles.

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
