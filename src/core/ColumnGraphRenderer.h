#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** A fill as a context at a display scale paints it, with a tiled image resampled to
    the display's pixels once rather than at every pixel painted: where a tile spans a
    whole number of the display's pixels and starts on one (the context's own origin
    taken as on one), the fill's pixels are those of the image resampled as the stock
    renderer resamples it (at its default quality), and the renderer blits them. Any
    other fill is kept as it is. It keeps the last image it made, for as long as the
    fill's image (its pixel data, unchanged), its size and the scale stay the same. */
class DisplayScaledFill
{
public:
    /** The fill to give a context whose pixels are scale times its units. */
    const juce::FillType& of (const juce::FillType&, float scale);

private:
    juce::FillType source, scaled;
    float scaledFor = 0.0f;
};

/** Draws a graph given as one point per pixel column faster than a path through its
    points is filled: the points (firstColumn + i, ys[i]) for i below numPoints, joined
    by straight lines, each line within one column. The coverage of every pixel of the
    display is computed from the lines of its own column alone, at the context's pixel
    scale (a line of a column is a line of each of the display's columns it spans), and
    the pixels are painted with the fill given, over a band of rows a tile of columns
    at a time: so a graph painted in pieces (the repainted areas of a window) is the
    graph painted whole, pixel for pixel, at any scale. It keeps its images from one
    graph to the next. */
class ColumnGraphRenderer
{
public:
    /** Fills, with the fill, the area between the lines and the row bottom,
        closed by vertical edges at both ends: the area a path of that outline fills,
        each pixel's share of it exact (a path's edge table is a few levels off beside
        steep lines). Points below bottom count as on it. */
    void fillBelow (juce::Graphics&, const juce::FillType&, const float* ys, int firstColumn, int numPoints, float bottom);

    /** Draws the lines with the fill as a pen of the thickness (a pixel at
        most): each pixel takes the thickness times the length of line inside it,
        spread upright over the thickness around the line. A level line gets a stroked
        path's pixels; a steep one the same ink, kept in its own column, where a stroke
        spreads it into the next column near the line's ends and mitres its joints. */
    void stroke (juce::Graphics&, const juce::FillType&, const float* ys, int firstColumn, int numPoints, float thickness);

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
    void draw (juce::Graphics&, const juce::FillType&, const DisplayColumns&, const float* ys, int firstColumn, int numPoints, float lowest, MakeGraph&&);

    /** Paints the display's columns [from, to) of the graph between rows top and end:
        the fill's pixels, each taken by its share, blitted onto the context. */
    template <typename Graph>
    void paintShares (juce::Graphics&, const juce::FillType&, const Graph&, const DisplayColumns&, int from, int to, int top, int end);

    DisplayScaledFill displayFill;
    juce::Image pixels; // grows only
    juce::RectangleList<int> drawnAreas;
    std::vector<float> scaled;
    std::vector<ColumnRows> rows;
};
