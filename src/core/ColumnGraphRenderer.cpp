#include "core/ColumnGraphRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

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

/** The level of a share of a pixel, as an edge table's: 255 is a whole pixel. */
juce::uint8 levelOf (float share) noexcept { return (juce::uint8) juce::jlimit (0, 255, (int) (share * 256.0f)); }

/** Where a tiled fill lies on the display's pixels whole (an image of the display's
    resolution, moved by whole pixels): the pixel of the tile at the display's pixel
    (x, y), or nothing for any other fill. */
std::optional<juce::Point<int>> tileOnPixels (const juce::FillType& fill, float scale, int x, int y)
{
    const auto& t = fill.transform;

    if (! fill.isTiledImage() || fill.image.getFormat() != juce::Image::ARGB || t.mat01 != 0.0f || t.mat10 != 0.0f
        || std::abs (t.mat00 * scale - 1.0f) > 1.0e-4f || std::abs (t.mat11 * scale - 1.0f) > 1.0e-4f)
        return {};

    // As the stock renderer blits an image: moved by whole pixels within an eighth.
    const float dx = t.getTranslationX() * scale, dy = t.getTranslationY() * scale;

    if (std::abs (dx - std::round (dx)) > 0.125f || std::abs (dy - std::round (dy)) > 0.125f)
        return {};

    return juce::Point<int> (x - (int) std::round (dx), y - (int) std::round (dy));
}
} // namespace

const juce::FillType& DisplayScaledFill::of (const juce::FillType& fill, float scale)
{
    // A tile of the image is resampled once, where its period and its place are whole
    // pixels of the display (every tile then lies on the display's pixels as the first
    // does) and the fill is not already blitted: an image fill scaled and moved, no
    // more.
    const auto& t = fill.transform;
    const float sx = t.mat00 * scale, sy = t.mat11 * scale;
    const float width = sx * (float) fill.image.getWidth(), height = sy * (float) fill.image.getHeight();
    const auto whole = [] (float v) { return std::abs (v - std::round (v)) < 1.0e-3f; };

    if (! fill.isTiledImage() || t.mat01 != 0.0f || t.mat10 != 0.0f || (sx == 1.0f && sy == 1.0f) || ! whole (width) || ! whole (height)
        || width < 1.0f || height < 1.0f || width > 4096.0f || height > 4096.0f
        || ! whole (t.getTranslationX() * scale) || ! whole (t.getTranslationY() * scale))
        return fill;

    if (! (source.image == fill.image && source.transform.mat00 == t.mat00 && source.transform.mat11 == t.mat11 && scaledFor == scale))
    {
        juce::Image tile (juce::Image::ARGB, (int) std::round (width), (int) std::round (height), true);
        juce::Graphics g (tile);
        g.setFillType (juce::FillType (fill.image, juce::AffineTransform::scale (sx, sy)));
        g.fillAll();
        source = fill;
        scaledFor = scale;
        scaled = juce::FillType (tile, {});
    }

    scaled.transform = juce::AffineTransform::scale (1.0f / scale).translated (t.getTranslationX(), t.getTranslationY());
    scaled.setOpacity (fill.getOpacity());
    return scaled;
}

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

void ColumnGraphRenderer::fillBelow (juce::Graphics& g, const juce::FillType& fill, const float* ys, int firstColumn, int numPoints,
                                     float bottom)
{
    const DisplayColumns columns (g, firstColumn, numPoints);
    draw (g, fill, columns, ys, firstColumn, numPoints, bottom, [&] (const float* scaledYs)
    {
        return AreaBelow { scaledYs, bottom * columns.scale };
    });
}

void ColumnGraphRenderer::stroke (juce::Graphics& g, const juce::FillType& fill, const float* ys, int firstColumn, int numPoints,
                                  float thickness)
{
    const DisplayColumns columns (g, firstColumn, numPoints);
    draw (g, fill, columns, ys, firstColumn, numPoints, std::numeric_limits<float>::infinity(), [&] (const float* scaledYs)
    {
        return LineThrough { scaledYs, juce::jlimit (0.0f, 1.0f, thickness) * columns.scale };
    });
}

template <typename MakeGraph>
void ColumnGraphRenderer::draw (juce::Graphics& g, const juce::FillType& givenFill, const DisplayColumns& columns, const float* ys, int firstColumn, int numPoints,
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
    // rectangle, and only the rows above and below them pixel by pixel, which keeps
    // those to the band the lines cross.
    const auto& fill = displayFill.of (givenFill, s);
    const juce::Graphics::ScopedSaveState saved (g);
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

            paintShares (g, fill, graph, columns, from, to, top, wholeFrom);

            if (wholeFrom < wholeTo)
            {
                g.setFillType (fill);
                g.fillRect (juce::Rectangle<float> ((float) x, (float) wholeFrom, (float) (to - from), (float) (wholeTo - wholeFrom)) / s);
            }

            paintShares (g, fill, graph, columns, from, to, wholeTo, end);
        }

        from = to;
    }
}

template <typename Graph>
void ColumnGraphRenderer::paintShares (juce::Graphics& g, const juce::FillType& fill, const Graph& graph, const DisplayColumns& columns,
                                      int from, int to, int top, int end)
{
    if (top >= end)
        return;

    const int width = to - from, height = end - top;
    const float s = columns.scale;
    const auto area = juce::Rectangle<float> ((float) (columns.first + from), (float) top, (float) width, (float) height) / s;

    if (pixels.getWidth() < width || pixels.getHeight() < height)
        pixels = juce::Image (juce::Image::ARGB, std::max (width, pixels.getWidth()), std::max (height, pixels.getHeight()), false);

    // The fill's own pixels over the area, as the context would paint them there, and
    // what the context would weigh them by (256ths): a tile's opacity is applied with
    // each pixel's share, as the stock renderer applies it, once.
    int weight = 256;

    if (fill.isColour())
    {
        const juce::Image::BitmapData data (pixels, 0, 0, width, height, juce::Image::BitmapData::writeOnly);
        const auto colour = fill.colour.getPixelARGB();

        for (int y = 0; y < height; ++y)
            std::fill_n (reinterpret_cast<juce::PixelARGB*> (data.getLinePointer (y)), width, colour);
    }
    else if (const auto tile = tileOnPixels (fill, s, columns.first + from, top))
    {
        // A tile on the display's pixels: its rows copied in turn.
        const juce::Image::BitmapData source (fill.image, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData data (pixels, 0, 0, width, height, juce::Image::BitmapData::writeOnly);
        weight = fill.colour.getAlpha() + 1;

        for (int y = 0; y < height; ++y)
        {
            auto* line = reinterpret_cast<juce::PixelARGB*> (data.getLinePointer (y));
            const auto* tileLine = reinterpret_cast<const juce::PixelARGB*> (source.getLinePointer (juce::negativeAwareModulo (y + tile->y, source.height)));

            for (int x = 0, at = juce::negativeAwareModulo (tile->x, source.width); x < width;)
            {
                const int run = std::min (width - x, source.width - at);
                std::copy_n (tileLine + at, run, line + x);
                x += run;
                at = 0;
            }
        }
    }
    else
    {
        {
            const juce::Image::BitmapData data (pixels, 0, 0, width, height, juce::Image::BitmapData::writeOnly);

            for (int y = 0; y < height; ++y)
                std::memset (data.getLinePointer (y), 0, (size_t) width * (size_t) data.pixelStride);
        }

        juce::Graphics painted (pixels);
        painted.reduceClipRegion (0, 0, width, height);
        painted.addTransform (juce::AffineTransform::translation (-area.getX(), -area.getY()).scaled (s));
        painted.setFillType (fill);
        painted.fillAll();
    }

    // Each pixel taken by its share of the graph, rounded as an edge table's level is
    // when the stock renderer blends a fill through it (multiplyAlpha (n) weighs by
    // n + 1 256ths).
    {
        const juce::Image::BitmapData data (pixels, 0, 0, width, height, juce::Image::BitmapData::readWrite);

        for (int c = from; c < to; ++c)
        {
            const auto& r = rows[(size_t) c];
            const int drawnFrom = std::max (r.top, top), drawnTo = std::max (drawnFrom, std::min (r.end, end));

            for (int row = top; row < end; ++row)
            {
                auto* pixel = reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (c - from, row - top));

                const int level = row < drawnFrom || row >= drawnTo ? 0
                                : row >= r.wholeFrom && row < r.wholeTo ? 256
                                                                        : (int) levelOf (graph.share (c, row));
                const int weighed = level == 256 ? weight : (level * weight) >> 8;

                if (weighed == 0)
                    pixel->setARGB (0, 0, 0, 0);
                else if (weighed < 256)
                    pixel->multiplyAlpha (weighed - 1);
            }
        }
    }

    // Blitted onto the display's pixels (the fill's opacity is in them already), only
    // where some column of a few has some share: a steep line's band is mostly empty.
    constexpr int groupWidth = 8;
    drawnAreas.clear();

    for (int c = from; c < to; c += groupWidth)
    {
        int lo = end, hi = top;

        for (int i = c; i < std::min (to, c + groupWidth); ++i)
        {
            const auto& r = rows[(size_t) i];
            lo = std::min (lo, std::max (r.top, top));
            hi = std::max (hi, std::min (r.end, end));
        }

        if (lo < hi)
            drawnAreas.add ((juce::Rectangle<float> ((float) (columns.first + c), (float) lo, (float) std::min (groupWidth, to - c), (float) (hi - lo)) / s)
                                .getSmallestIntegerContainer());
    }

    const juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (drawnAreas);
    g.setOpacity (1.0f);
    g.drawImageTransformed (pixels.getClippedImage ({ 0, 0, width, height }),
                            juce::AffineTransform::scale (1.0f / s).translated (area.getX(), area.getY()));
}
