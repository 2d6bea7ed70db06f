#include "core/ColumnGraphRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
/** The share of a pixel of a column that lies below (at larger y than) the line that
    crosses the column from y0 at its left edge to y1 at its right: the pixel of the
    given row, the unit square from row to row + 1. */
float shareBelow (float y0, float y1, int row) noexcept
{
    // Across the column the pixel's height below the line runs linearly from g0 to g1;
    // the share is the mean of that height clamped to the pixel, through its integral.
    const float g0 = (float) row + 1.0f - y0, g1 = (float) row + 1.0f - y1, d = g1 - g0;

    if (std::abs (d) < 1.0e-3f)
        return juce::jlimit (0.0f, 1.0f, 0.5f * (g0 + g1));

    const auto integral = [] (float g) { return g <= 0.0f ? 0.0f : (g >= 1.0f ? g - 0.5f : 0.5f * g * g); };
    return (integral (g1) - integral (g0)) / d;
}

/** A mask's level for a share of a pixel, as an edge table's: 255 is a whole pixel. */
juce::uint8 levelOf (float share) noexcept { return (juce::uint8) juce::jlimit (0, 255, (int) (share * 256.0f)); }
} // namespace

/** The area between a graph's lines and a row below them; the lines of column i run
    from ys[i] to ys[i + 1]. */
struct ColumnGraphRenderer::AreaBelow
{
    float y (int i) const noexcept { return std::isfinite (ys[i]) ? juce::jlimit (-1.0e6f, bottom, ys[i]) : bottom; }

    ColumnRows rowsOf (int i) const noexcept
    {
        const float y0 = y (i), y1 = y (i + 1), lo = std::min (y0, y1), hi = std::max (y0, y1);
        ColumnRows rows { (int) std::floor (lo), (int) std::ceil (hi), (int) std::floor (bottom), (int) std::ceil (bottom) };
        rows.wholeTo = std::max (rows.wholeTo, rows.wholeFrom);
        return rows;
    }

    float share (int i, int row) const noexcept
    {
        return juce::jlimit (0.0f, 1.0f, shareBelow (y (i), y (i + 1), row) - shareBelow (bottom, bottom, row));
    }

    const float* ys;
    float bottom;
};

/** A graph's lines as a thin pen draws them: each pixel takes the thickness times the
    length of line within it, spread across the thickness upright: the band of that
    height around the line, weighted by the line's length per column. */
struct ColumnGraphRenderer::LineThrough
{
    bool isDrawn (int i) const noexcept
    {
        return std::isfinite (ys[i]) && std::isfinite (ys[i + 1]) && std::abs (ys[i]) < 1.0e6f && std::abs (ys[i + 1]) < 1.0e6f;
    }

    ColumnRows rowsOf (int i) const noexcept
    {
        if (! isDrawn (i))
            return {};

        const float lo = std::min (ys[i], ys[i + 1]), hi = std::max (ys[i], ys[i + 1]);
        const int end = (int) std::ceil (hi + 0.5f * thickness);
        return { (int) std::floor (lo - 0.5f * thickness), end, end, end };
    }

    float share (int i, int row) const noexcept
    {
        const float y0 = ys[i], y1 = ys[i + 1], half = 0.5f * thickness;
        const float length = std::sqrt (1.0f + (y1 - y0) * (y1 - y0));
        return std::min (1.0f, length * (shareBelow (y0 - half, y1 - half, row) - shareBelow (y0 + half, y1 + half, row)));
    }

    const float* ys;
    float thickness;
};

/** The display's columns a graph's points span within the clip, at the context's scale:
    the first column's left edge and the number of columns. */
struct ColumnGraphRenderer::DisplayColumns
{
    DisplayColumns (juce::Graphics& g, int firstColumn, int numPoints)
        : scale (g.getInternalContext().getPhysicalPixelScaleFactor())
    {
        const auto clip = g.getClipBounds();
        const int from = std::max (firstColumn, clip.getX()), to = std::min (firstColumn + numPoints - 1, clip.getRight());
        first = (int) std::floor ((float) from * scale);
        count = std::max (0, (int) std::ceil ((float) to * scale) - first);
        clipRows = { (int) std::floor ((float) clip.getY() * scale), (int) std::ceil ((float) clip.getBottom() * scale) };
    }

    float scale;
    int first = 0, count = 0;
    juce::Range<int> clipRows;
};

void ColumnGraphRenderer::fillBelow (juce::Graphics& g, const float* ys, int firstColumn, int numPoints, float bottom)
{
    const DisplayColumns columns (g, firstColumn, numPoints);
    draw (g, columns, ys, firstColumn, numPoints, bottom, [&] (const float* scaledYs)
    {
        return AreaBelow { scaledYs, bottom * columns.scale };
    });
}

void ColumnGraphRenderer::stroke (juce::Graphics& g, const float* ys, int firstColumn, int numPoints, float thickness)
{
    const DisplayColumns columns (g, firstColumn, numPoints);
    draw (g, columns, ys, firstColumn, numPoints, std::numeric_limits<float>::infinity(), [&] (const float* scaledYs)
    {
        return LineThrough { scaledYs, juce::jlimit (0.0f, 1.0f, thickness) * columns.scale };
    });
}

template <typename MakeGraph>
void ColumnGraphRenderer::draw (juce::Graphics& g, const DisplayColumns& columns, const float* ys, int firstColumn, int numPoints,
                                float lowest, MakeGraph&& makeGraph)
{
    if (numPoints < 2 || columns.count <= 0)
        return;

    // The graph's lines at the display's scale: the edges of its columns, each on the
    // line of the column of the graph it falls in (at a whole scale, on that line's
    // own points; between them otherwise), its points no lower than the lowest row.
    const float s = columns.scale;
    scaled.resize ((size_t) columns.count + 1);

    for (int c = 0; c <= columns.count; ++c)
    {
        const float x = juce::jlimit (0.0f, (float) (numPoints - 1), (float) (columns.first + c) / s - (float) firstColumn);
        const int i = std::min ((int) x, numPoints - 2);
        const float t = x - (float) i, y0 = std::min (ys[i], lowest), y1 = std::min (ys[i + 1], lowest);
        scaled[(size_t) c] = s * (t == 0.0f ? y0 : (t == 1.0f ? y1 : y0 + t * (y1 - y0)));
    }

    const auto graph = makeGraph (scaled.data());
    rows.resize ((size_t) columns.count);

    for (int c = 0; c < columns.count; ++c)
        rows[(size_t) c] = graph.rowsOf (c);

    // Drawn in tiles of the display's columns, on a grid of the display's own (the same
    // tiles whatever the clip, so that a graph painted in pieces is the graph painted
    // whole): the rows that every column of a tile draws whole are filled as one
    // rectangle, and only the rows above and below them through a mask of each pixel's
    // share, which keeps the mask to the band the lines cross.
    constexpr int tileWidth = 64;
    const auto clipRows = columns.clipRows;

    for (int from = 0; from < columns.count;)
    {
        const int x = columns.first + from;
        const int to = std::min (columns.count, from + tileWidth - juce::negativeAwareModulo (x, tileWidth));
        int top = std::numeric_limits<int>::max(), end = std::numeric_limits<int>::min();
        int wholeFrom = std::numeric_limits<int>::min(), wholeTo = std::numeric_limits<int>::max();

        for (int c = from; c < to; ++c)
        {
            const auto& r = rows[(size_t) c];

            if (r.top < r.end)
            {
                top = std::min (top, r.top);
                end = std::max (end, r.end);
            }

            wholeFrom = std::max (wholeFrom, r.wholeFrom);
            wholeTo = r.top < r.end ? std::min (wholeTo, r.wholeTo) : wholeFrom; // a column that draws nothing has none whole
        }

        top = std::max (top, clipRows.getStart());
        end = std::min (end, clipRows.getEnd());

        if (top < end)
        {
            wholeFrom = juce::jlimit (top, end, wholeFrom);
            wholeTo = juce::jlimit (wholeFrom, end, wholeTo);

            fillThroughMask (g, graph, columns, from, to, top, wholeFrom);

            if (wholeFrom < wholeTo)
                g.fillRect (juce::Rectangle<float> ((float) x, (float) wholeFrom, (float) (to - from), (float) (wholeTo - wholeFrom)) / columns.scale);

            fillThroughMask (g, graph, columns, from, to, wholeTo, end);
        }

        from = to;
    }
}

template <typename Graph>
void ColumnGraphRenderer::fillThroughMask (juce::Graphics& g, const Graph& graph, const DisplayColumns& columns, int from, int to,
                                           int top, int end)
{
    if (top >= end)
        return;

    const int width = to - from, height = end - top;

    if (mask.getWidth() < width || mask.getHeight() < height)
        mask = juce::Image (juce::Image::SingleChannel, std::max (width, mask.getWidth()), std::max (height, mask.getHeight()), false);

    {
        const juce::Image::BitmapData pixels (mask, 0, 0, width, height, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < height; ++y)
            std::memset (pixels.getLinePointer (y), 0, (size_t) width * (size_t) pixels.pixelStride);

        for (int c = from; c < to; ++c)
        {
            const auto& r = rows[(size_t) c];

            for (int row = std::max (r.top, top), last = std::min (r.end, end); row < last; ++row)
                *pixels.getPixelPointer (c - from, row - top) = row >= r.wholeFrom && row < r.wholeTo ? (juce::uint8) 255
                                                                                                    : levelOf (graph.share (c, row));
        }
    }

    // The context fills through the mask, placed on the display's pixels.
    const juce::Graphics::ScopedSaveState saved (g);
    const float s = columns.scale;
    const auto area = juce::Rectangle<float> ((float) (columns.first + from), (float) top, (float) width, (float) height) / s;
    g.reduceClipRegion (area.getSmallestIntegerContainer());
    g.reduceClipRegion (mask.getClippedImage ({ 0, 0, width, height }),
                        juce::AffineTransform::scale (1.0f / s).translated (area.getX(), area.getY()));
    g.fillAll();
}
