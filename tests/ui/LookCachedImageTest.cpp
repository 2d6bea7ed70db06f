// A window's buffered editor redrawn through the look: after a child's partial
// repaints the window shows the pixels the stock buffer shows, only the invalid areas
// are drawn again, and the faint resizable border over the whole editor draws the
// frame an alpha of its own drew, without a layer of the area repainted.

#include "ui/look/FaintResizableBorder.h"
#include "ui/look/LookCachedImage.h"
#include "UITestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace look_cached_image_test
{

namespace
{
/** A curve filled with a hatch and stroked, like an analyser's, over a band of colour;
    phase moves it. */
struct CurveChild : juce::Component
{
    float phase = 0.0f;
    juce::Image tile;

    CurveChild()
    {
        tile = juce::Image (juce::Image::ARGB, 10, 10, true);
        juce::Graphics g (tile);
        g.setColour (juce::Colours::cyan.withAlpha (0.8f));
        g.fillAll();
        g.setColour (juce::Colours::cyan);
        g.drawLine (-10.0f, -10.0f, 20.0f, 20.0f, 2.0f);
    }

    void paint (juce::Graphics& g) override
    {
        const auto h = (float) getHeight();
        juce::Path fill;
        fill.startNewSubPath ((float) getWidth(), h);
        fill.lineTo (0.0f, h);

        for (int x = 0; x < getWidth(); ++x)
            fill.lineTo ((float) x, h * (0.5f + 0.35f * std::sin ((float) x * 0.05f + phase)));

        fill.closeSubPath();
        g.setTiledImageFill (tile, 0, 0, 0.5f);
        g.fillPath (fill);
        g.setColour (juce::Colours::white.withAlpha (0.6f));
        g.strokePath (fill, juce::PathStrokeType (0.5f));
    }
};

/** An opaque editor: a gradient, a half-transparent panel, the curve and the border. */
struct Editor : juce::Component
{
    CurveChild curve;
    juce::Label label { {}, "level" };
    juce::ResizableBorderComponent stockBorder { this, nullptr };
    FaintResizableBorder faintBorder { this, nullptr, 0.2f };

    explicit Editor (bool faint)
    {
        setOpaque (true);
        addAndMakeVisible (curve);
        addAndMakeVisible (label);
        label.setAlpha (0.5f);

        if (faint)
        {
            addAndMakeVisible (faintBorder);
        }
        else
        {
            addAndMakeVisible (stockBorder);
            stockBorder.setAlpha (0.2f);
        }

        setSize (320, 200);
    }

    void paint (juce::Graphics& g) override
    {
        g.setGradientFill (juce::ColourGradient (juce::Colours::darkblue, 0, 0, juce::Colours::darkred, 320, 200, false));
        g.fillAll();
    }

    void resized() override
    {
        curve.setBounds (getLocalBounds().reduced (10, 30));
        label.setBounds (20, 5, 120, 20);
        stockBorder.setBounds (getLocalBounds());
        faintBorder.setBounds (getLocalBounds());
    }
};

/** A window as the peer paints one: its content (the buffered editor) painted under
    the list of areas asked for, through the look's graphics context, into the window's
    own ARGB image. */
struct Window
{
    juce::Component content;
    Editor editor;
    juce::Image image { juce::Image::ARGB, 320, 200, true };

    explicit Window (bool look) : editor (look)
    {
        if (look)
            editor.setCachedComponentImage (new LookCachedImage (editor));
        else
            editor.setBufferedToImage (true);

        content.setSize (320, 200);
        content.addAndMakeVisible (editor);
        content.setVisible (true);
        paint (editor.getLocalBounds());
    }

    void paint (const juce::RectangleList<int>& area)
    {
        auto context = content.getLookAndFeel().createGraphicsContext (image, {}, area);
        juce::Graphics g (*context);
        content.paintEntireComponent (g, true);
    }
};

int largestDifference (const juce::Image& a, const juce::Image& b)
{
    int largest = 0;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);

            for (auto [u, v] : { std::pair (p.getRed(), q.getRed()), std::pair (p.getGreen(), q.getGreen()),
                                 std::pair (p.getBlue(), q.getBlue()) })
                largest = std::max (largest, std::abs ((int) u - (int) v));
        }

    return largest;
}
} // namespace

using LookCachedImageTest = uitest::LookFixture;

TEST_F (LookCachedImageTest, PartialRepaintsShowTheStockBuffersPixelsAndRedrawOnlyTheInvalidAreas)
{
    Window stock (false), cached (true);
    auto* cache = dynamic_cast<LookCachedImage*> (cached.editor.getCachedComponentImage());
    ASSERT_NE (cache, nullptr);

    // The first paint: the whole editor, the same pixels. (The look's renderer may set a
    // cut antialiased pixel a few levels from the stock one's; a stale area is tens off.)
    EXPECT_LE (largestDifference (stock.image, cached.image), 3);
    EXPECT_GT (largestDifference (juce::Image (juce::Image::ARGB, 320, 200, true), cached.image), 50) << "something was drawn";

    struct Step
    {
        const char* what;
        juce::RectangleList<int> area; // in the curve's coordinates
    };

    juce::RectangleList<int> strips;

    for (int x = 0; x < 300; x += 64)
        strips.add ({ x, (x / 64) * 20, 40, 60 });

    const Step steps[] = {
        { "one rectangle", juce::Rectangle<int> (30, 20, 120, 90) },
        { "strips of columns", strips },
        { "the whole curve", juce::Rectangle<int> (0, 0, 300, 140) },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        const auto before = cached.image.createCopy();

        for (auto* window : { &stock, &cached })
        {
            window->editor.curve.phase += 0.7f;

            for (const auto& r : step.area)
                window->editor.curve.repaint (r);
        }

        // The window repaints what was asked for, in the editor's coordinates.
        const auto area = [&] { auto a = step.area; a.offsetAll (cached.editor.curve.getPosition()); return a; }();
        stock.paint (area);
        cached.paint (area);

        EXPECT_LE (largestDifference (stock.image, cached.image), 3);
        EXPECT_GT (largestDifference (before, cached.image), 20) << "the moved curve was drawn";

        // Only the invalid areas were drawn again, not the whole editor.
        EXPECT_EQ (cache->getLastRedrawn().getBounds(), area.getBounds());
    }

    // A paint with nothing invalid (an expose) blits the image and redraws nothing.
    cached.paint (cached.editor.getLocalBounds());
    EXPECT_TRUE (cache->getLastRedrawn().isEmpty());
    stock.paint (stock.editor.getLocalBounds());
    EXPECT_LE (largestDifference (stock.image, cached.image), 3);
}

// The renderer covers the last column of a clip a level short for each translucent edge
// there: a graph's faint fills redrawn in an area alone changed that area's last column,
// though nothing had changed, and where the window had shown it before it went on
// showing the old column.
TEST_F (LookCachedImageTest, AnAreaRedrawnWithNothingChangedLooksAsItDid)
{
    /** Twenty faint fills stacked, their edges crossing every column. */
    struct Fills : juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            const auto w = (float) getWidth(), mid = (float) getHeight() * 0.9f;

            for (int k = 0; k < 20; ++k)
            {
                juce::Path fill;
                fill.startNewSubPath (w, mid);
                fill.lineTo (0.0f, mid);

                for (int x = 0; x < getWidth(); ++x)
                    fill.lineTo ((float) x, 20.0f + 3.3f * (float) k + 0.031f * (float) x);

                fill.closeSubPath();
                g.setColour (juce::Colours::white.withAlpha (0.04f));
                g.fillPath (fill);
            }
        }
    };

    struct Background : juce::Component
    {
        Background() { setOpaque (true); }
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff303030)); }
    };

    Background window;
    Fills fills;
    window.setSize (320, 200);
    window.addAndMakeVisible (fills);
    fills.setBounds (window.getLocalBounds());
    fills.setCachedComponentImage (new LookCachedImage (fills));

    juce::Image shown (juce::Image::ARGB, 320, 200, true);
    const auto paint = [&] (juce::Rectangle<int> area)
    {
        auto context = window.getLookAndFeel().createGraphicsContext (shown, {}, area);
        juce::Graphics g (*context);
        window.paintEntireComponent (g, true);
    };

    paint (window.getLocalBounds());
    const auto before = shown.createCopy();

    for (const auto& area : { juce::Rectangle<int> (40, 10, 97, 150), juce::Rectangle<int> (200, 0, 64, 200), juce::Rectangle<int> (0, 30, 319, 40) })
    {
        fills.repaint (area);
        paint (area);

        int changed = 0;

        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x)
                changed += shown.getPixelAt (x, y) != before.getPixelAt (x, y) ? 1 : 0;

        EXPECT_EQ (changed, 0) << "repainting " << area.toString() << " with nothing changed changed " << changed
                               << " pixels of the window (the area's last column, a level darker)";
    }
}

TEST_F (LookCachedImageTest, ManySmallAreasAreRedrawnAFewRectanglesAtATimeEachUnderAClipOfItsOwn)
{
    // A layer that records, for each paint, its clip's bounds and whether the clip is
    // all of them: a clip cut into pieces makes every drawing pay for each gap.
    struct ClipProbe : juce::Component
    {
        std::vector<juce::Rectangle<int>> painted;
        int cutClips = 0;

        void paint (juce::Graphics& g) override
        {
            const auto b = g.getClipBounds();
            bool whole = true;

            for (int y = b.getY(); y < b.getBottom() && whole; ++y)
                for (int x = b.getX(); x < b.getRight() && whole; ++x)
                    whole = g.clipRegionIntersects ({ x, y, 1, 1 });

            painted.push_back (b);
            cutClips += whole ? 0 : 1;
            g.fillAll (juce::Colours::darkgreen);
            g.setColour (juce::Colours::white);
            g.drawLine (0.0f, 0.0f, (float) getWidth(), (float) getHeight(), 1.5f);
        }
    };

    Window window (true);
    ClipProbe probe;
    window.editor.addAndMakeVisible (probe);
    probe.setBounds (window.editor.getLocalBounds());
    auto* cache = dynamic_cast<LookCachedImage*> (window.editor.getCachedComponentImage());
    ASSERT_NE (cache, nullptr);
    window.paint (window.editor.getLocalBounds());

    // The columns of curves a host moved in one frame: sixty small areas, their rows
    // wandering along the width, as the window asks for them.
    juce::RectangleList<int> asked;

    for (int i = 0; i < 60; ++i)
    {
        const juce::Rectangle<int> r (i * 5, 80 + (int) (40.0 * std::sin (i * 0.3)), 4, 7);
        probe.repaint (r);
        asked.add (r);
    }

    probe.painted.clear();
    probe.cutClips = 0;
    window.paint (asked);

    EXPECT_EQ (probe.cutClips, 0) << "the layer was drawn under a clip cut into " << asked.getNumRectangles()
                                  << " pieces: every fill and curve paid for each gap, and the window stuttered";
    EXPECT_LE (cache->getLastRedrawPasses(), 4) << "sixty small areas were drawn apart, each paying for the set-up of every layer";
    EXPECT_EQ (cache->getLastRedrawPasses(), (int) probe.painted.size());

    juce::RectangleList<int> covered;

    for (auto r : probe.painted)
        covered.add (r);

    for (auto r : asked)
        EXPECT_TRUE (covered.containsRectangle (r)) << "the area " << r.toString() << " was asked for and not drawn again";
}

TEST (LookCachedImageRectangles, NearRectanglesAreDrawnAsOneAndEveryPixelAskedForStaysCovered)
{
    using R = juce::Rectangle<int>;

    const auto list = [] (std::initializer_list<R> rectangles)
    {
        juce::RectangleList<int> l;

        for (auto r : rectangles)
            l.add (r);

        return l;
    };

    struct Case
    {
        const char* name;
        juce::RectangleList<int> asked;
        size_t expected;
    };

    // The runs of a curve that moved a little along the width (each 64 columns grown
    // by 5 either side, overlapping their neighbours), a hill of runs of falling height,
    // two areas far apart, and the pieces a list cuts a rectangle into around another.
    juce::RectangleList<int> strip;

    for (int x = 0; x < 900; x += 64)
        strip.add (R (x - 5, 194 + (x / 64) % 2, 74, 13));

    // A layer whose every column moved (a band's response redrawn from end to end): runs
    // of two columns each, their rows wandering, far more than a list holds otherwise.
    juce::RectangleList<int> everyColumn;

    for (int x = 0; x < 900; x += 2)
        everyColumn.add (R (x, 100 + (x * 37) % 180, 2, 10 + (x * 13) % 60));

    const Case cases[] {
        { "a thin strip along the width", strip, 1 },
        { "every column of a layer", everyColumn, 1 },
        { "far apart", list ({ R (0, 0, 40, 40), R (600, 300, 40, 40) }), 2 },
        { "a rectangle cut around another", list ({ R (100, 100, 200, 100), R (150, 80, 50, 50) }), 1 },
        { "a tall and a wide one side by side", list ({ R (0, 0, 64, 400), R (64, 190, 800, 20) }), 2 },
    };

    for (const auto& c : cases)
    {
        const auto drawn = LookCachedImage::joinedRectangles (c.asked, LookCachedImage::drawingCost);
        EXPECT_EQ (drawn.size(), c.expected) << c.name;

        juce::RectangleList<int> covered;

        for (auto r : drawn)
            covered.add (r);

        for (auto r : c.asked)
            EXPECT_TRUE (covered.containsRectangle (r)) << c.name << ": " << r.toString();
    }
}

TEST_F (LookCachedImageTest, FaintBorderDrawsTheFrameOfAnAlphaWithoutALayerOfTheRepaintedArea)
{
    // The stock border at an alpha against the faint one, both through the stock
    // renderer, so only the borders differ.
    Editor alpha (false), faint (true);

    for (auto* editor : { &alpha, &faint })
        editor->setVisible (true);

    const auto paint = [] (Editor& editor, const juce::RectangleList<int>& area)
    {
        juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
        juce::LowLevelGraphicsSoftwareRenderer renderer (image, {}, area);
        juce::Graphics g (renderer);
        editor.paintEntireComponent (g, true);
        return image;
    };

    for (const auto& area : { juce::RectangleList<int> (alpha.getLocalBounds()), juce::RectangleList<int> ({ 40, 40, 100, 60 }),
                              juce::RectangleList<int> ({ 0, 0, 320, 3 }) })
    {
        alpha.repaint();
        faint.repaint();
        // A layer blended over a strip rounds a pixel on the strip's edge a level apart
        // from one blended over the whole area; a frame blended twice is ten levels off.
        EXPECT_LE (largestDifference (paint (alpha, area), paint (faint, area)), 1) << area.getBounds().toString();
    }

    // The frame is there: the editor without a border differs along its edges only.
    Editor none (false);
    none.stockBorder.setVisible (false);
    none.setVisible (true);
    const auto bare = paint (none, none.getLocalBounds()), framed = paint (faint, faint.getLocalBounds());
    EXPECT_GT (largestDifference (bare.getClippedImage ({ 0, 0, 320, 1 }), framed.getClippedImage ({ 0, 0, 320, 1 })), 0);
    EXPECT_EQ (largestDifference (bare.getClippedImage ({ 8, 8, 304, 184 }), framed.getClippedImage ({ 8, 8, 304, 184 })), 0);
    EXPECT_EQ (faint.faintBorder.getAlpha(), 1.0f) << "the border itself draws opaque";
}

} // namespace look_cached_image_test
