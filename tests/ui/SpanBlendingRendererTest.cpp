// The span-blending renderer draws the stock renderer's pixels: the same fills (a
// colour, a hatch tiled at an offset, a stroke) drawn through both, over a background
// that is not flat, under a rectangle clip and under a window's list of rectangles.

#include "ui/look/SpanBlendingRenderer.h"
#include "ui/look/ShottyLook.h"

#include <gtest/gtest.h>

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
    juce::Image background (juce::Image::ARGB, 300, 200, true);
    {
        juce::Graphics g (background);
        g.setGradientFill (juce::ColourGradient (juce::Colours::blue.withAlpha (0.3f), 0, 0, juce::Colours::red, 300, 200, false));
        g.fillAll();
    }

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

    juce::RectangleList<int> window;

    for (int i = 0; i < 8; ++i)
        window.add (juce::Rectangle<int> (i * 37, (i * 23) % 90, 25, 100));

    for (const auto& c : cases)
        for (const bool list : { false, true })
        {
            SCOPED_TRACE (std::string (c.what) + (list ? ", a list of rectangles" : ", a rectangle"));
            auto stock = background.createCopy(), spans = background.createCopy();
            const auto clip = list ? window : juce::RectangleList<int> (juce::Rectangle<int> (13, 7, 250, 180));

            {
                juce::LowLevelGraphicsSoftwareRenderer renderer (stock, {}, clip);
                juce::Graphics g (renderer);
                c.draw (g);
            }

            {
                SpanBlendingRenderer renderer (spans, {}, clip);
                juce::Graphics g (renderer);
                c.draw (g);
            }

            // Where a rectangle of a list cuts an antialiased run, the stock renderer's
            // intersection of the row with the list finds the cut pixel's level its own
            // way: a few levels apart there. A stale or missing fill is tens off.
            EXPECT_LE (largestDifference (stock, spans), list ? 3 : 0);
            EXPECT_GT (largestDifference (background, spans), 10) << "the fill drew";
        }
}

TEST (SpanBlendingRenderer, TheProgramsLookPaintsThroughIt)
{
    juce::Image image (juce::Image::ARGB, 20, 20, true);
    const auto context = ShottyLook::getInstance()->createGraphicsContext (image, {}, juce::Rectangle<int> (0, 0, 20, 20));
    EXPECT_NE (dynamic_cast<SpanBlendingRenderer*> (context.get()), nullptr);
}
