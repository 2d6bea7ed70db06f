#pragma once

/** A graphics context that draws a graph given as one point per pixel column faster
    than a path through its points can be filled: the points (firstColumn + i, ys[i])
    for i below numPoints, joined by straight lines, each line within one column.
    The coverage of every pixel is computed from the lines of its own column alone, so
    a graph painted in pieces (the repainted areas of a window) is the graph painted
    whole, pixel for pixel.
    Where a context cannot draw it its way (a transform other than a whole-pixel
    translation, a clip other than rectangles, a fill other than a colour or a tiled
    image), a call draws nothing and returns false: the caller then draws the path. */
class ColumnGraphRenderer
{
public:
    virtual ~ColumnGraphRenderer() = default;

    /** Fills, with the context's fill, the area between the lines and the row bottom,
        closed by vertical edges at both ends: the area a path of that outline fills,
        each pixel's share of it exact (a path's edge table is a few levels off beside
        steep lines). Points below bottom count as on it. */
    virtual bool fillBelowColumnGraph (const float* ys, int firstColumn, int numPoints, float bottom) = 0;

    /** Draws the lines with the context's fill as a pen of the thickness (a pixel at
        most): each pixel takes the thickness times the length of line inside it,
        spread upright over the thickness around the line. A level line gets a stroked
        path's pixels; a steep one the same ink, kept in its own column, where a stroke
        spreads it into the next column near the line's ends and mitres its joints. */
    virtual bool strokeColumnGraph (const float* ys, int firstColumn, int numPoints, float thickness) = 0;
};
