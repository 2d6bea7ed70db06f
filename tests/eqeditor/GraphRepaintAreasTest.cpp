// What a layer that repaints its changes asks for and how the editing layer draws it:
// the columns around a change each once, and rectangles that cover the asked area with
// fewer of them where drawing them apart costs more than the pixels a union adds.

#include "eqeditor/GraphSubscriptions.h"

#include <gtest/gtest.h>

namespace graph_repaint_areas_test
{

TEST (GraphRepaintAreas, ColumnsAroundChangesComeOnceEachInOrder)
{
    const std::vector<bool> changed { false, true, true, false, false, false, true, false, false, true };
    std::vector<int> included;
    graph::forColumnsAroundChanges ((int) changed.size(), [&] (int x) { return (bool) changed[(size_t) x]; },
                                    [&] (int k) { included.push_back (k); });

    EXPECT_EQ (included, (std::vector<int> { 0, 1, 2, 3, 5, 6, 7, 8, 9, 10 }));
}

TEST (GraphRepaintAreas, NearRectanglesAreDrawnAsOneAndEveryPixelAskedForStaysCovered)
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
        const auto drawn = graph::paintRectangles (c.asked, 64 * 64);
        EXPECT_EQ (drawn.size(), c.expected) << c.name;

        juce::RectangleList<int> covered;

        for (auto r : drawn)
            covered.add (r);

        for (auto r : c.asked)
            EXPECT_TRUE (covered.containsRectangle (r)) << c.name << ": " << r.toString();
    }
}

} // namespace graph_repaint_areas_test
