#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** Draws a graph given as one point per pixel column faster than a path through its
    points is filled: the points (firstColumn + i, ys[i]) for i below numPoints, joined
    by straight lines, each line within one column. The coverage of every pixel of the
    display is computed from the lines of its own column alone, at the context's pixel
    scale (a line of a column is a line of each of the display's columns it spans), into
    a mask the context then fills through with its fill, whatever that is: so a graph
    painted in pieces (the repainted areas of a window) is the graph painted whole,
    pixel for pixel, at any scale. It keeps its mask from one graph to the next. */
class ColumnGraphRenderer
{
public:
    /** Fills, with the context's fill, the area between the lines and the row bottom,
        closed by vertical edges at both ends: the area a path of that outline fills,
        each pixel's share of it exact (a path's edge table is a few levels off beside
        steep lines). Points below bottom count as on it. */
    void fillBelow (juce::Graphics&, const float* ys, int firstColumn, int numPoints, float bottom);

    /** Draws the lines with the context's fill as a pen of the thickness (a pixel at
        most): each pixel takes the thickness times the length of line inside it,
        spread upright over the thickness around the line. A level line gets a stroked
        path's pixels; a steep one the same ink, kept in its own column, where a stroke
        spreads it into the next column near the line's ends and mitres its joints. */
    void stroke (juce::Graphics&, const float* ys, int firstColumn, int numPoints, float thickness);

private:
    /** The rows of a column of a graph with some share of the drawing: [top, end), of
        which [wholeFrom, wholeTo) are drawn whole. */
    struct ColumnRows
    {
        int top = 0, wholeFrom = 0, wholeTo = 0, end = 0;
    };

    struct DisplayColumns;
    struct AreaBelow;
    struct LineThrough;

    /** Draws the graph makeGraph makes of the points at the display's scale, each no
        lower than the row lowest. */
    template <typename MakeGraph>
    void draw (juce::Graphics&, const DisplayColumns&, const float* ys, int firstColumn, int numPoints, float lowest, MakeGraph&&);

    /** Fills the display's columns [from, to) of the graph between rows top and end
        through a mask of each pixel's share. */
    template <typename Graph>
    void fillThroughMask (juce::Graphics&, const Graph&, const DisplayColumns&, int from, int to, int top, int end);

    juce::Image mask; // grows only
    std::vector<float> scaled;
    std::vector<ColumnRows> rows;
};
