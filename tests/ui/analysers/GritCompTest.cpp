// The frequency and level grid and its info bar.

#include "AnalyserViewTestSupport.h"

#include "ui/analysers/GritComp.h"

namespace grit_comp_test
{

using namespace anviewtest;
using namespace uitest;

namespace
{
struct Grid : LookFixture
{
    /** The grid of the pane rendered at w x h with full opacity. */
    juce::Image render (FreqPane& pane, int w, int h, double opacity = 1.0)
    {
        // A new grid for each picture, so no opacity or size carries over from an earlier call.
        GritComp grid (&pane);
        grid.setGridOpacity (opacity);
        grid.setBounds (0, 0, w, h);
        return snapshot (grid);
    }

    static bool inked (juce::Colour c) { return c.getAlpha() > 0; }

    /** The columns whose rows between y0 and y1 are all inked (full-height lines). */
    static juce::Array<int> lineColumns (const juce::Image& image, int y0, int y1)
    {
        // A column counts when every row from y0 up to but not including y1 is inked. Text and
        // level lines cover just part of the range and drop out. An empty range would let every
        // column through.
        juce::Array<int> columns;

        for (int x = 0; x < image.getWidth(); ++x)
        {
            bool all = true;

            for (int y = y0; y < y1 && all; ++y)
                all = inked (image.getPixelAt (x, y));

            if (all)
                columns.add (x);
        }

        return columns;
    }
};
} // namespace

TEST_F (Grid, FrequencyLinesStandAtTheirLogarithmicColumns)
{
    // Nyquist 22050 and ratio 2205: 10 Hz is the left edge, each decade
    // ln (10) / ln (2205) of the width to the right.
    const GridList list { 10.0f, 100.0f, 1000.0f, 10000.0f };
    TestPane pane;
    const int w = 700, h = 300;
    const auto image = render (pane, w, h);

    // Level lines are at multiples of 50; the labels along the lines end well above 260.
    const auto columns = lineColumns (image, 262, 298);
    juce::Array<int> expected;

    for (double hz : { 10.0, 100.0, 1000.0, 10000.0 })
        expected.add ((int) (w * std::log (hz / 10.0) / std::log (2205.0)));

    EXPECT_EQ (columns, expected);
}

TEST_F (Grid, WithoutFrequenciesOnlyTheSixLevelLinesAreDrawn)
{
    const GridList list {};
    TestPane pane;
    const auto image = render (pane, 300, 300);

    EXPECT_TRUE (lineColumns (image, 0, 300).isEmpty());

    juce::Array<int> rows;

    // A row must be inked at three distant columns to count as a line. The text of a label at the
    // left does not reach all of them, so it can't pass for one.
    for (int y = 0; y < 300; ++y)
        if (inked (image.getPixelAt (150, y)) && inked (image.getPixelAt (299, y)) && inked (image.getPixelAt (100, y)))
            rows.add (y);

    EXPECT_EQ (rows, juce::Array<int> ({ 0, 50, 100, 150, 200, 250 })) << "no line at the bottom edge";
}

TEST_F (Grid, EachLevelLabelNamesTheLineItTouchesAndTheMiddleLineHasNone)
{
    struct Case
    {
        double range;
        juce::StringArray texts;
    };

    // The seven levels are sixths of the span from +range to -range. For 24 they are 24, 16, 8, 0,
    // -8, -16 and -24, and the 0 has no label, which leaves six.
    const Case cases[] = {
        { 24.0, { "24.0dB", "16.0dB", "8.0dB", "-8.0dB", "-16.0dB", "-24.0dB" } },
        { 0.0, { "0.0dB", "0.0dB", "0.0dB", "0.0dB", "0.0dB", "0.0dB" } },
        { 18.0, { "18.0dB", "12.0dB", "6.0dB", "-6.0dB", "-12.0dB", "-18.0dB" } },
    };

    const int h = 300;

    for (const auto& c : cases)
    {
        const auto labels = GritComp::levelLabels (400, h, c.range);
        ASSERT_EQ (labels.size(), 6);

        for (int i = 0; i < 6; ++i)
        {
            EXPECT_EQ (labels[i].text, c.texts[i]) << c.range << " label " << i;
            EXPECT_EQ (labels[i].box.getX(), 5);
            EXPECT_EQ (labels[i].box.getHeight(), 15);

            // The row is found by dividing by the range, so a range of zero has none to check. Its
            // texts and box sizes have been checked by now.
            if (c.range == 0.0)
                continue;

            // The level's row on a scale of +range at the top to -range at the bottom.
            const double level = labels[i].text.dropLastCharacters (2).getDoubleValue();
            // For a range of 24 in 300 pixels, 16 dB lies at 150 - 16 / 48 * 300 = 50, and -24 dB
            // at 300, the bottom edge.
            const int row = juce::roundToInt (h * 0.5 - level / (2.0 * c.range) * h);
            const auto& box = labels[i].box;
            // A label either hangs from its line or stands on it, so one of its two edges has to
            // meet the row.
            EXPECT_TRUE (box.getY() == row || box.getBottom() == row) << c.range << " label " << i << " row " << row;
            EXPECT_NE (box.getY(), h / 2) << "nothing hangs below the 0 dB line";
        }
    }

    // The labels are drawn where they are laid out.
    const GridList list {};
    TestPane pane;
    const auto image = render (pane, 400, h);

    for (const auto& label : GritComp::levelLabels (400, h, pane.range))
    {
        // One pixel is cut from the top and the bottom, so that the line the label touches doesn't
        // count as text. The list of frequencies is empty, so no vertical line adds ink either.
        const auto inside = image.getClippedImage (label.box.withTrimmedTop (1).withTrimmedBottom (1).withWidth (60));
        EXPECT_GT (countPixels (inside, inked), 20) << label.text;
    }

    // Begins two pixels below the middle line, where a label hanging from it would have its text.
    const auto belowMiddle = image.getClippedImage ({ 5, h / 2 + 2, 60, 13 });
    EXPECT_EQ (countPixels (belowMiddle, inked), 0);
}

TEST_F (Grid, OpacityAndOpaqueBackground)
{
    const GridList list { 1000.0f };
    TestPane pane;

    EXPECT_EQ (countPixels (render (pane, 200, 120, 0.0), inked), 0);

    GritComp grid (&pane);
    grid.setOpaque (true);
    grid.setGridOpacity (0.0);
    grid.setBounds (0, 0, 200, 120);
    const auto image = snapshot (grid);
    // An opaque grid has to fill its whole area even when its lines are fully transparent, so
    // every pixel must be the look's light colour.
    EXPECT_EQ (countPixels (image, [&] (juce::Colour c) { return c != look.lightColour; }), 0);

    grid.setGridOpacity (0.5);
    const auto half = snapshot (grid);
    EXPECT_NE (half.getPixelAt (100, 0), look.lightColour) << "level line at the top";
}

TEST_F (Grid, ThePaneAtTheEdgesAndAGoneOrUnknownPane)
{
    // The first frequency is 10 Hz, the bottom of the axis, at column 0. The second is the Nyquist
    // frequency, which falls on column 300 of an image that ends at 299, and the third lies above
    // the axis.
    const GridList list { 22050.0f / 2205.0f, 22050.0f, 30000.0f };
    TestPane pane;
    const auto image = render (pane, 300, 120);
    // With a height of 120 the level lines are 20 pixels apart, so rows 102 to 117 lie between the
    // last one at 100 and the bottom edge.
    EXPECT_EQ (lineColumns (image, 102, 118), juce::Array<int> ({ 0 })) << "the top frequency lies at x = W, off the image";

    pane.nyquist = -1.0;
    EXPECT_TRUE (lineColumns (render (pane, 300, 120), 102, 118).isEmpty()) << "no axis yet: no frequency lines";

    auto gone = std::make_unique<TestPane>();
    GritComp grid (gone.get());
    grid.setBounds (0, 0, 100, 60);
    // The grid is still there when its pane is deleted. It must then paint nothing and answer 0 Hz
    // instead of reading the pane.
    gone.reset();
    EXPECT_EQ (countPixels (snapshot (grid), inked), 0);
    EXPECT_EQ (grid.frequencyAtColumn (10.0f), 0.0);
}

TEST_F (Grid, InfoBarShowsTheFrequencyUnderThePointerAcrossTheGridsWidth)
{
    const GridList list { 1000.0f };
    TestPane pane;
    const double top = pane.nyquist;
    juce::Component parent;
    GritComp grid (&pane);
    parent.addAndMakeVisible (grid);
    // A width of 401 puts the last column at 400, so column 200 is exactly the middle of the axis.
    grid.setBounds (0, 0, 401, 100);

    juce::Label child;
    grid.addAndMakeVisible (child);
    child.setBounds (200, 50, 50, 20);

    // The caller owns the help component, which is why it can also outlive the grid.
    std::unique_ptr<juce::Component> help (grid.createHelpComponent());
    auto* bar = dynamic_cast<GritComp::InfoBar*> (help.get());
    ASSERT_NE (bar, nullptr);
    bar->setSize (0, 0); // the bar's own size plays no part

    struct Case
    {
        juce::Component* over;
        float x;
        double expected;
    };

    // The frequency is the bottom of the axis times 2205 to the power of x / 400. Column 0 gives
    // 10 Hz, column 400 gives 22050 Hz, and the middle gives 22050 / sqrt (2205), about 469.574
    // Hz. The child starts at column 200, so its own x of 0 means the middle as well.
    const Case cases[] = {
        { &grid, 0.0f, top / 2205.0 },
        { &grid, 200.0f, top / std::sqrt (2205.0) },
        { &grid, 400.0f, top },
        { &child, 0.0f, top / std::sqrt (2205.0) }, // a child's events count at the grid's position
    };

    for (const auto& c : cases)
    {
        bar->mouseMove (mouseEvent (*c.over, { c.x, 10.0f }, {}));
        const auto text = bar->getText();
        EXPECT_TRUE (text.endsWith ("Hz")) << text;
        // The tolerance grows with the frequency because the text is cut to six digits, whatever
        // its size.
        EXPECT_NEAR (text.dropLastCharacters (2).getDoubleValue(), c.expected, c.expected * 1.0e-5) << text;
        EXPECT_LE (text.retainCharacters ("0123456789").length(), 6) << text;
    }

    bar->mouseMove (mouseEvent (grid, { 200.0f, 10.0f }, {}));
    EXPECT_EQ (bar->getText(), "469.574Hz");

    // A grid one pixel wide shows the bottom of the axis rather than dividing by zero.
    grid.setSize (1, 100);
    // The axis spans the width less one pixel, which is zero here.
    bar->mouseMove (mouseEvent (grid, { 0.0f, 10.0f }, {}));
    EXPECT_NEAR (bar->getText().dropLastCharacters (2).getDoubleValue(), top / 2205.0, 1.0e-3);
}

TEST_F (Grid, InfoBarOutlivingItsGridDoesNothing)
{
    const GridList list {};
    TestPane pane;
    auto grid = std::make_unique<GritComp> (&pane);
    std::unique_ptr<juce::Component> bar (grid->createHelpComponent());
    // The event has to be made while the grid lives, since it takes the grid as its component.
    const auto event = mouseEvent (*grid, { 5.0f, 5.0f }, {});
    grid.reset();
    // The copied event still names the deleted grid, so the bar has to recognise the loss before
    // it turns to the event's component.
    bar->mouseMove (event.withNewPosition (juce::Point<float> (5.0f, 5.0f)));
    EXPECT_TRUE (static_cast<juce::Label*> (bar.get())->getText().isEmpty());
}

} // namespace grit_comp_test
