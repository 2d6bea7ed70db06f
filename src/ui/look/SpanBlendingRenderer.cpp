#include "ui/look/SpanBlendingRenderer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>
#include <emmintrin.h>
#include <type_traits>

namespace
{
using Pixel = juce::PixelARGB;

/** dest[i].blend (src[i], extraAlpha) for n pixels (an extraAlpha of 256 is the plain
    blend (src[i])): per channel, s = (extraAlpha x s) >> 8, then d = min (255, s + (d x
    (256 - s.alpha)) >> 8), four pixels at a time in 16-bit lanes, which hold every
    product exactly. With a constant source, src points at the one pixel. */
template <bool constantSource>
void blendRow (Pixel* dest, const Pixel* src, int n, juce::uint32 extraAlpha) noexcept
{
    const auto zero = _mm_setzero_si128();
    const auto extra = _mm_set1_epi16 ((short) extraAlpha);
    const auto full = _mm_set1_epi16 (256);
    const auto constant = _mm_set1_epi32 ((int) src->getNativeARGB());
    int i = 0;

    const auto half = [&] (__m128i s8, __m128i d8, bool high)
    {
        auto s = high ? _mm_unpackhi_epi8 (s8, zero) : _mm_unpacklo_epi8 (s8, zero);
        auto d = high ? _mm_unpackhi_epi8 (d8, zero) : _mm_unpacklo_epi8 (d8, zero);
        s = _mm_srli_epi16 (_mm_mullo_epi16 (s, extra), 8);
        auto a = _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (s, _MM_SHUFFLE (3, 3, 3, 3)), _MM_SHUFFLE (3, 3, 3, 3));
        d = _mm_srli_epi16 (_mm_mullo_epi16 (d, _mm_sub_epi16 (full, a)), 8);
        return _mm_add_epi16 (s, d);
    };

    for (; i + 4 <= n; i += 4)
    {
        const auto s8 = constantSource ? constant : _mm_loadu_si128 (reinterpret_cast<const __m128i*> (src + i));
        const auto d8 = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (dest + i));
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (dest + i), _mm_packus_epi16 (half (s8, d8, false), half (s8, d8, true)));
    }

    for (; i < n; ++i)
        dest[i].blend (src[constantSource ? 0 : i], extraAlpha);
}

/** Spans of a colour, as the stock renderer's solid colour filler blends them. */
struct ColourSpans
{
    ColourSpans (const juce::Image::BitmapData& d, Pixel c) : dest (d), colour (c) {}

    void setEdgeTableYPos (int y) noexcept { line = reinterpret_cast<Pixel*> (dest.getLinePointer (y)); }
    void handleEdgeTablePixel (int x, int alphaLevel) const noexcept { line[x].blend (colour, (juce::uint32) alphaLevel); }
    void handleEdgeTablePixelFull (int x) const noexcept { line[x].blend (colour); }

    void handleEdgeTableLine (int x, int width, int alphaLevel) const noexcept
    {
        auto p = colour;
        p.multiplyAlpha (alphaLevel);
        blendLine (x, width, p);
    }

    void handleEdgeTableLineFull (int x, int width) const noexcept { blendLine (x, width, colour); }

    void blendLine (int x, int width, Pixel p) const noexcept
    {
        if (p.getAlpha() >= 0xff)
            std::fill (line + x, line + x + width, p);
        else
            blendRow<true> (line + x, &p, width, 256);
    }

    const juce::Image::BitmapData& dest;
    const Pixel colour;
    Pixel* line = nullptr;
};

/** Spans of an image tiled from (x, y), as the stock renderer's tiled image filler
    blends them: each tile row is laid out once over the columns the spans reach, so a
    span reads its source pixels in a run. */
struct TileSpans
{
    TileSpans (const juce::Image::BitmapData& d, const juce::Image::BitmapData& tile, int alpha, int x, int y,
               juce::Range<int> columns)
        : dest (d), tileHeight (tile.height), extraAlpha ((juce::uint32) alpha + 1),
          yOffset (juce::negativeAwareModulo (y, tile.height) - tile.height), left (columns.getStart()),
          rowLength (columns.getLength())
    {
        rows.malloc ((size_t) (rowLength * tileHeight)); // every pixel is written below
        const int first = juce::negativeAwareModulo (left - x, tile.width);

        for (int ty = 0; ty < tileHeight; ++ty)
        {
            const auto* from = reinterpret_cast<const Pixel*> (tile.getLinePointer (ty));
            auto* to = rows.get() + ty * rowLength;

            for (int i = 0, k = first; i < rowLength; ++i, k = k + 1 < tile.width ? k + 1 : 0)
                to[i] = from[k];
        }
    }

    void setEdgeTableYPos (int y) noexcept
    {
        line = reinterpret_cast<Pixel*> (dest.getLinePointer (y));
        source = rows.get() + ((y - yOffset) % tileHeight) * rowLength - left;
    }

    void handleEdgeTablePixel (int x, int alphaLevel) const noexcept
    {
        line[x].blend (source[x], (juce::uint32) ((alphaLevel * (int) extraAlpha) >> 8));
    }

    void handleEdgeTablePixelFull (int x) const noexcept { line[x].blend (source[x], extraAlpha); }

    void handleEdgeTableLine (int x, int width, int alphaLevel) const noexcept
    {
        const auto level = (juce::uint32) ((alphaLevel * (int) extraAlpha) >> 8);
        blendRow<false> (line + x, source + x, width, level < 0xfe ? level : 256);
    }

    void handleEdgeTableLineFull (int x, int width) const noexcept
    {
        blendRow<false> (line + x, source + x, width, extraAlpha < 0xfe ? extraAlpha : 256);
    }

    const juce::Image::BitmapData& dest;
    const int tileHeight;
    const juce::uint32 extraAlpha;
    const int yOffset, left, rowLength;
    juce::HeapBlock<Pixel> rows;
    Pixel* line = nullptr;
    const Pixel* source = nullptr;
};

/** Passes on the spans of an edge table that lie inside a list of rectangles, cut at
    their edges: a window's repainted areas clip a fill without the renderer
    intersecting every row of the table with the list. */
template <typename Spans>
struct ClippedSpans
{
    ClippedSpans (Spans& s, const juce::RectangleList<int>& c) : spans (s), clip (c) {}

    void setEdgeTableYPos (int y)
    {
        row.clearQuick();
        next = 0;

        for (const auto& r : clip)
            if (y >= r.getY() && y < r.getBottom())
                row.add ({ r.getX(), r.getRight() });

        if (row.isEmpty())
            return;

        std::sort (row.begin(), row.end(), [] (auto a, auto b) { return a.getStart() < b.getStart(); });
        spans.setEdgeTableYPos (y);
    }

    /** The parts of a span inside the row's ranges; the spans of a row come from left to
        right, so the ranges wholly left of one are passed for good. */
    template <typename Span>
    void forEachPart (int x, int width, Span&& span)
    {
        while (next < row.size() && row.getReference (next).getEnd() <= x)
            ++next;

        for (int i = next; i < row.size() && row.getReference (i).getStart() < x + width; ++i)
            if (const auto part = row.getReference (i).getIntersectionWith ({ x, x + width }); ! part.isEmpty())
                span (part.getStart(), part.getLength());
    }

    void handleEdgeTablePixel (int x, int alphaLevel)
    {
        forEachPart (x, 1, [&] (int, int) { spans.handleEdgeTablePixel (x, alphaLevel); });
    }

    void handleEdgeTablePixelFull (int x)
    {
        forEachPart (x, 1, [&] (int, int) { spans.handleEdgeTablePixelFull (x); });
    }

    void handleEdgeTableLine (int x, int width, int alphaLevel)
    {
        forEachPart (x, width, [&] (int from, int n) { spans.handleEdgeTableLine (from, n, alphaLevel); });
    }

    void handleEdgeTableLineFull (int x, int width)
    {
        forEachPart (x, width, [&] (int from, int n) { spans.handleEdgeTableLineFull (from, n); });
    }

    Spans& spans;
    const juce::RectangleList<int>& clip;
    juce::Array<juce::Range<int>> row;
    int next = 0;
};

using State = juce::RenderingHelpers::SoftwareRendererSavedState;

/** The state's fill as the spans above blend it onto the state's image: a colour, or
    an ARGB image tiled at a whole-pixel offset, onto an ARGB image of plain pixels. */
class FillSpans
{
public:
    explicit FillSpans (State& state)
    {
        const auto& fill = state.fillType;
        const auto tileTransform = state.transform.getTransformWith (fill.transform);
        const auto tx = (int) (tileTransform.getTranslationX() * 256.0f), ty = (int) (tileTransform.getTranslationY() * 256.0f);
        tile = fill.isTiledImage() && fill.image.getFormat() == juce::Image::ARGB && tileTransform.isOnlyTranslation()
               && ((tx | ty) & 224) == 0;

        if (state.image.getFormat() != juce::Image::ARGB || ! (fill.isColour() || tile))
            return;

        dest.emplace (state.image, juce::Image::BitmapData::readWrite);
        source.emplace (tile ? fill.image : state.image, juce::Image::BitmapData::readOnly);
        supported = dest->pixelStride == (int) sizeof (Pixel) && source->pixelStride == (int) sizeof (Pixel);
        colour = fill.colour.getPixelARGB();
        alpha = fill.colour.getAlpha();
        tileOrigin = { (tx + 128) >> 8, (ty + 128) >> 8 };
    }

    bool isSupported() const noexcept { return supported; }

    /** Calls paint with the spans, which blend within the columns. */
    template <typename Paint>
    void paint (juce::Range<int> columns, Paint&& paint) const
    {
        if (tile)
        {
            TileSpans spans (*dest, *source, alpha, tileOrigin.x, tileOrigin.y, columns);
            paint (spans);
        }
        else
        {
            ColourSpans spans (*dest, colour);
            paint (spans);
        }
    }

private:
    std::optional<juce::Image::BitmapData> dest, source;
    bool tile = false, supported = false;
    Pixel colour;
    int alpha = 0;
    juce::Point<int> tileOrigin;
};

//==============================================================================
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

/** An edge table's level for a share of a pixel: 255 and over is a whole pixel. */
int levelOf (float share) noexcept { return juce::jlimit (0, 255, (int) (share * 256.0f)); }

/** The rows of a column of a graph with some share of the drawing: [top, end), of
    which [wholeFrom, wholeTo) are drawn whole. */
struct ColumnRows
{
    int top = 0, wholeFrom = 0, wholeTo = 0, end = 0;
};

/** The area between a graph's lines and a row below them. */
struct AreaBelow
{
    static constexpr bool hasWholeRows = true;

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
    int first, count;
    float bottom;
};

/** A graph's lines as a thin pen draws them: each pixel takes the thickness times the
    length of line within it, spread across the thickness upright: the band of that
    height around the line, weighted by the line's length per column. */
struct LineThrough
{
    static constexpr bool hasWholeRows = false;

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
    int first, count;
    float thickness;
};
} // namespace

SpanBlendingRenderer::SpanBlendingRenderer (const juce::Image& image)
    : juce::LowLevelGraphicsSoftwareRenderer (image)
{
}

SpanBlendingRenderer::SpanBlendingRenderer (const juce::Image& image, juce::Point<int> origin, const juce::RectangleList<int>& clip)
    : juce::LowLevelGraphicsSoftwareRenderer (image, origin, clip)
{
}

void SpanBlendingRenderer::fillPath (const juce::Path& path, const juce::AffineTransform& t)
{
    auto& state = *stack;
    const FillSpans fill (state);

    // What the stock renderer would fill through another filler goes to it.
    if (state.clip == nullptr || ! fill.isSupported())
    {
        juce::LowLevelGraphicsSoftwareRenderer::fillPath (path, t);
        return;
    }

    const auto transform = state.transform.getTransformWith (t);
    const auto pathBounds = path.getBoundsTransformed (transform).getSmallestIntegerContainer();

    if (! pathBounds.intersects (state.clip->getClipBounds()))
        return;

    // A clip of rectangles (a window's repainted areas) cuts the spans of the path's
    // edge table within its bounds; any other clip clips the table first, as the stock
    // renderer does. Where a rectangle cuts an antialiased run, the stock renderer's row
    // intersection finds the cut pixel's level its own way: a few levels apart there.
    const auto* rectangles = dynamic_cast<const State::RectangleListRegionType*> (state.clip.get());
    // The table covers only the rows and columns the path reaches within the clip: the
    // stock renderer's table spans the whole clip, whose rows the path leaves empty.
    State::BaseRegionType::Ptr shape (new State::EdgeTableRegionType (state.clip->getClipBounds().getIntersection (pathBounds), path, transform));

    if (rectangles == nullptr && (shape = state.clip->applyClipTo (shape)) == nullptr)
        return;

    const auto& edges = static_cast<State::EdgeTableRegionType&> (*shape).edgeTable;
    const auto bounds = edges.getMaximumBounds().getIntersection (pathBounds);

    fill.paint ({ bounds.getX(), bounds.getRight() }, [&] (auto& spans)
    {
        if (rectangles != nullptr && rectangles->clip.getNumRectangles() > 1)
        {
            ClippedSpans<std::decay_t<decltype (spans)>> clipped (spans, rectangles->clip);
            edges.iterate (clipped);
        }
        else
        {
            edges.iterate (spans);
        }
    });
}

void SpanBlendingRenderer::drawImage (const juce::Image& image, const juce::AffineTransform& t)
{
    auto& state = *stack;
    const auto* rectangles = dynamic_cast<const State::RectangleListRegionType*> (state.clip.get());
    const auto transform = state.transform.getTransformWith (t);
    const auto tx = (int) (transform.getTranslationX() * 256.0f), ty = (int) (transform.getTranslationY() * 256.0f);

    // The stock renderer's test for a plain blit: a translation, within a quarter of a
    // pixel of a whole one unless the quality asks for no resampling anyway.
    const bool blit = State::isOnlyTranslationAllowingError (transform, 0.002f)
                      && (state.interpolationQuality == juce::Graphics::lowResamplingQuality || ((tx | ty) & 224) == 0);

    // At an opacity below 1 the stock filler blends the first pixel of each run of its
    // edge table at another level than the rest: left to it.
    if (rectangles == nullptr || ! blit || state.fillType.colour.getAlpha() != 0xff || image.getFormat() != juce::Image::ARGB
        || state.image.getFormat() != juce::Image::ARGB)
    {
        juce::LowLevelGraphicsSoftwareRenderer::drawImage (image, t);
        return;
    }

    const juce::Point<int> offset ((tx + 128) >> 8, (ty + 128) >> 8);
    const auto area = image.getBounds().translated (offset.x, offset.y).getIntersection (state.image.getBounds());

    if (area.isEmpty())
        return;

    const juce::Image::BitmapData dest (state.image, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData source (image, juce::Image::BitmapData::readOnly);

    if (dest.pixelStride != (int) sizeof (Pixel) || source.pixelStride != (int) sizeof (Pixel))
    {
        juce::LowLevelGraphicsSoftwareRenderer::drawImage (image, t);
        return;
    }

    // Opaque: the stock image filler's plain blend. The list's rectangles do not
    // overlap: each pixel is blended once.
    for (const auto& r : rectangles->clip)
    {
        const auto part = r.getIntersection (area);

        for (int y = part.getY(); y < part.getBottom(); ++y)
            blendRow<false> (reinterpret_cast<Pixel*> (dest.getPixelPointer (part.getX(), y)),
                             reinterpret_cast<const Pixel*> (source.getPixelPointer (part.getX() - offset.x, y - offset.y)),
                             part.getWidth(), 256);
    }
}

bool SpanBlendingRenderer::fillBelowColumnGraph (const float* ys, int firstColumn, int numPoints, float bottom)
{
    return drawColumnGraph (AreaBelow { ys, firstColumn, numPoints, bottom });
}

bool SpanBlendingRenderer::strokeColumnGraph (const float* ys, int firstColumn, int numPoints, float thickness)
{
    return drawColumnGraph (LineThrough { ys, firstColumn, numPoints, juce::jlimit (0.0f, 1.0f, thickness) });
}

template <typename Graph>
bool SpanBlendingRenderer::drawColumnGraph (const Graph& graph)
{
    auto& state = *stack;

    if (state.clip == nullptr)
        return true; // clipped away whole

    const auto* rectangles = dynamic_cast<const State::RectangleListRegionType*> (state.clip.get());
    const FillSpans fill (state);

    if (rectangles == nullptr || ! state.transform.isOnlyTranslated || ! fill.isSupported())
        return false;

    const int numColumns = graph.count - 1;

    if (numColumns <= 0)
        return true;

    std::vector<ColumnRows> columns ((size_t) numColumns);
    int top = std::numeric_limits<int>::max(), end = std::numeric_limits<int>::min();

    for (int i = 0; i < numColumns; ++i)
    {
        const auto& c = columns[(size_t) i] = graph.rowsOf (i);

        if (c.top < c.end)
        {
            top = std::min (top, c.top);
            end = std::max (end, c.end);
        }
    }

    if (top >= end)
        return true; // no column has a row to draw

    const auto offset = state.transform.offset;
    const auto area = juce::Rectangle<int> (graph.first, top, numColumns, end - top).translated (offset.x, offset.y);
    const auto reached = rectangles->clip.getBounds().getIntersection (area);

    if (reached.isEmpty())
        return true;

    fill.paint ({ reached.getX(), reached.getRight() }, [&] (auto& spans)
    {
        // The list's rectangles do not overlap, and each pixel is either partly covered
        // (blended on its own, column by column) or whole (in runs along its row): each
        // pixel is blended once.
        for (const auto& r : rectangles->clip)
        {
            const auto part = r.getIntersection (area);

            for (int x = part.getX(); x < part.getRight(); ++x)
            {
                const int i = x - offset.x - graph.first;
                const auto& c = columns[(size_t) i];

                for (auto [from, to] : { std::pair (c.top, c.wholeFrom), std::pair (c.wholeTo, c.end) })
                    for (int y = std::max (from + offset.y, part.getY()), last = std::min (to + offset.y, part.getBottom()); y < last; ++y)
                        if (const int level = levelOf (graph.share (i, y - offset.y)); level > 0)
                        {
                            spans.setEdgeTableYPos (y);

                            if (level >= 255)
                                spans.handleEdgeTablePixelFull (x);
                            else
                                spans.handleEdgeTablePixel (x, level);
                        }
            }

            if constexpr (Graph::hasWholeRows)
            {
                for (int y = part.getY(); y < part.getBottom(); ++y)
                {
                    const int row = y - offset.y;
                    const auto whole = [&] (int x)
                    {
                        const auto& c = columns[(size_t) (x - offset.x - graph.first)];
                        return row >= c.wholeFrom && row < c.wholeTo;
                    };
                    bool rowSet = false;

                    for (int x = part.getX(); x < part.getRight();)
                    {
                        if (! whole (x))
                        {
                            ++x;
                            continue;
                        }

                        int runEnd = x + 1;

                        while (runEnd < part.getRight() && whole (runEnd))
                            ++runEnd;

                        if (! std::exchange (rowSet, true))
                            spans.setEdgeTableYPos (y);

                        spans.handleEdgeTableLineFull (x, runEnd - x);
                        x = runEnd;
                    }
                }
            }
        }
    });

    return true;
}
