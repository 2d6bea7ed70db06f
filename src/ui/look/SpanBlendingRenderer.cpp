#include "ui/look/SpanBlendingRenderer.h"

#include <algorithm>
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
    using State = juce::RenderingHelpers::SoftwareRendererSavedState;
    auto& state = *stack;
    const auto& fill = state.fillType;

    // What the stock renderer would fill through another filler goes to it.
    const auto tileTransform = state.transform.getTransformWith (fill.transform);
    const auto tx = (int) (tileTransform.getTranslationX() * 256.0f), ty = (int) (tileTransform.getTranslationY() * 256.0f);
    const bool colour = fill.isColour();
    const bool tile = fill.isTiledImage() && fill.image.getFormat() == juce::Image::ARGB && tileTransform.isOnlyTranslation()
                      && ((tx | ty) & 224) == 0;

    if (state.clip == nullptr || state.image.getFormat() != juce::Image::ARGB || ! (colour || tile))
    {
        juce::LowLevelGraphicsSoftwareRenderer::fillPath (path, t);
        return;
    }

    const auto transform = state.transform.getTransformWith (t);
    const auto pathBounds = path.getBoundsTransformed (transform).getSmallestIntegerContainer();

    if (! pathBounds.intersects (state.clip->getClipBounds()))
        return;

    const juce::Image::BitmapData dest (state.image, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData source (tile ? fill.image : state.image, juce::Image::BitmapData::readOnly);

    if (dest.pixelStride != (int) sizeof (Pixel) || source.pixelStride != (int) sizeof (Pixel))
    {
        juce::LowLevelGraphicsSoftwareRenderer::fillPath (path, t);
        return;
    }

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

    const auto fillWith = [&] (auto& spans)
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
    };

    if (colour)
    {
        ColourSpans spans (dest, fill.colour.getPixelARGB());
        fillWith (spans);
    }
    else
    {
        const auto bounds = edges.getMaximumBounds().getIntersection (pathBounds);
        TileSpans spans (dest, source, fill.colour.getAlpha(), (tx + 128) >> 8, (ty + 128) >> 8,
                         { bounds.getX(), bounds.getRight() });
        fillWith (spans);
    }
}

void SpanBlendingRenderer::drawImage (const juce::Image& image, const juce::AffineTransform& t)
{
    using State = juce::RenderingHelpers::SoftwareRendererSavedState;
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
