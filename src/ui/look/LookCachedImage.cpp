#include "ui/look/LookCachedImage.h"

#include "core/ModelReadForViews.h"

#include <algorithm>
#include <cstring>
#include <limits>

LookCachedImage::LookCachedImage (juce::Component& c) : owner (c)
{
}

void LookCachedImage::paint (juce::Graphics& g)
{
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto bounds = owner.getLocalBounds();
    const auto imageBounds = bounds * scale;
    lastRedrawn.clear();
    lastRedrawPasses = 0;

    // The views read the model as they paint: while another thread rewrites it (a host's
    // restore), the window shows the picture it had and asks for the rest again.
    const ModelReadForViews read;

    if (! read.isAllowed())
    {
        juce::RectangleList<int> invalid (bounds);
        invalid.subtract (validArea);

        if (! invalid.isEmpty() || image.isNull())
            owner.repaint (invalid.isEmpty() ? bounds : invalid.getBounds());

        if (image.isValid())
            blit (g, bounds, {});

        asked.clear();
        return;
    }

    const bool fresh = image.isNull() || image.getBounds() != imageBounds;

    if (fresh)
    {
        image = juce::Image (juce::Image::ARGB, juce::jmax (1, imageBounds.getWidth()), juce::jmax (1, imageBounds.getHeight()), true);
        validArea.clear();
    }

    // A new image is drawn whole: it is what the window shows of the components drawn
    // straight into it while the model cannot be read.
    const auto direct = fresh ? std::vector<Direct>() : findDirect (scale);
    juce::RectangleList<int> directArea;

    for (const auto& d : direct)
        directArea.add (d.area);

    if (! validArea.containsRectangle (bounds))
    {
        juce::RectangleList<int> invalid (bounds);
        invalid.subtract (validArea);
        invalid.subtract (directArea);
        lastRedrawn = invalid;

        // The areas as they were asked for (the image made anew: all of it), so that
        // the rectangles drawn are the same whatever the valid area was cut into.
        juce::RectangleList<int> toRedraw (asked);
        toRedraw.clipTo (bounds);
        toRedraw.subtract (directArea);
        invalid.subtract (toRedraw);
        toRedraw.add (invalid);

        for (const auto& r : joinedRectangles (toRedraw, drawingCost))
        {
            // In image pixels, grown to whole pixels where the scale cuts one.
            const auto area = (r.toFloat() * scale).getSmallestIntegerContainer().getIntersection (image.getBounds());

            if (area.isEmpty())
                continue;

            redraw (area, scale);
            ++lastRedrawPasses;
        }
    }

    // What is drawn straight into the window is not kept up to date in the image.
    validArea = bounds;
    validArea.subtract (directArea);
    blit (g, bounds, direct);
    asked.clear();
}

void LookCachedImage::redraw (juce::Rectangle<int> area, float scale)
{
    // The renderer covers the last column of its clip a level short (for each translucent
    // edge drawn there) of what it gives those pixels where the clip goes on: an area
    // redrawn alone would change its last column from the drawing around it, where nothing
    // changed, and the window, never asked to show that column again, would keep the
    // old one. So the drawing runs one column further where the image goes on, and that
    // column gets back the pixels it held.
    const auto drawn = area.withRight (juce::jmin (image.getWidth(), area.getRight() + 1));
    const auto beyond = drawn.withLeft (area.getRight());
    juce::Image kept;

    if (! beyond.isEmpty())
        kept = image.getClippedImage (beyond).createCopy();

    if (! owner.isOpaque())
        image.clear (drawn);

    {
        auto context = owner.getLookAndFeel().createGraphicsContext (image, {}, drawn);
        context->addTransform (juce::AffineTransform::scale (scale));
        juce::Graphics imageGraphics (*context);
        owner.paintEntireComponent (imageGraphics, true);
    }

    if (kept.isNull())
        return;

    const juce::Image::BitmapData from (kept, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData to (image, beyond.getX(), beyond.getY(), beyond.getWidth(), beyond.getHeight(), juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < beyond.getHeight(); ++y)
        std::memcpy (to.getLinePointer (y), from.getLinePointer (y), (size_t) (beyond.getWidth() * from.pixelStride));
}

void LookCachedImage::blit (juce::Graphics& g, juce::Rectangle<int> bounds, const std::vector<Direct>& direct) const
{
    const bool pixelForPixel = image.getBounds() == bounds.withZeroOrigin()
                               && g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f;
    const auto& told = copyListener();

    if (! pixelForPixel)
    {
        if (told)
            told (owner, g.getClipBounds().getIntersection (bounds));

        g.setColour (juce::Colours::black.withAlpha (owner.getAlpha()));
        g.drawImageTransformed (image, juce::AffineTransform::scale ((float) bounds.getWidth() / (float) image.getWidth(),
                                                                     (float) bounds.getHeight() / (float) image.getHeight()),
                                false);
        return;
    }

    // Inside another buffer, or painted straight into the window, the clip is plain: the
    // part of the image within it is drawn (the renderer clips a drawing of the whole
    // image line by line of the whole image).
    if (insideAnotherBuffer())
    {
        const auto r = g.getClipBounds().getIntersection (bounds);

        if (r.isEmpty())
            return;

        if (told)
            told (owner, r);

        g.setColour (juce::Colours::black.withAlpha (owner.getAlpha()));
        g.drawImage (image, r.getX(), r.getY(), r.getWidth(), r.getHeight(), r.getX(), r.getY(), r.getWidth(), r.getHeight());
        return;
    }

    // The window's clip is the list of areas it repaints: the image drawn under it whole
    // would be cut by every gap of the list. It is drawn a rectangle at a time instead:
    // the areas asked for since the last paint, listed as the window lists them (so that
    // each is one of the clip's rectangles), then whatever else of the clip an expose
    // asks for. Each drawing is of its own rectangle of the image alone, and the pieces do
    // not overlap: each pixel is blended once. A piece is drawn as that part of the image
    // under the window's clip as it is: the renderer then clips the piece's few lines,
    // where a clip reduced to the piece would cost a copy of the window's clip and a
    // drawing of the whole image cut down to the piece, line by line of the image.
    const auto clip = g.getClipBounds().getIntersection (bounds);
    juce::RectangleList<int> pieces (asked);
    pieces.clipTo (clip);

    juce::RectangleList<int> rest (clip);
    rest.subtract (pieces);

    for (const auto& r : rest)
        if (g.clipRegionIntersects (r))
            pieces.add (r);

    // The parts of the components drawn straight into the window are painted there, a
    // few joined rectangles at a time, each under a clip of its own.
    std::vector<juce::RectangleList<int>> straight (direct.size());
    g.setColour (juce::Colours::black.withAlpha (owner.getAlpha()));

    for (const auto& piece : pieces)
    {
        juce::RectangleList<int> fromImage (piece);

        for (size_t i = 0; i < direct.size(); ++i)
        {
            if (! direct[i].area.intersectsRectangle (piece))
                continue;

            juce::RectangleList<int> part (direct[i].area);
            part.clipTo (piece);
            fromImage.subtract (part);
            straight[i].add (part);
        }

        for (const auto& r : fromImage)
        {
            if (told)
                told (owner, r);

            g.drawImage (image, r.getX(), r.getY(), r.getWidth(), r.getHeight(), r.getX(), r.getY(), r.getWidth(), r.getHeight());
        }
    }

    for (size_t i = 0; i < direct.size(); ++i)
    {
        // Joined rectangles may overlap: each pixel is painted once.
        juce::RectangleList<int> done;

        for (const auto& r : joinedRectangles (straight[i], drawingCost))
        {
            juce::RectangleList<int> area (direct[i].area);
            area.clipTo (r);
            area.subtract (done);
            done.add (r);
            paintDirect (g, direct[i], area);
        }
    }
}

void LookCachedImage::paintDirect (juce::Graphics& g, const Direct& d, const juce::RectangleList<int>& area) const
{
    const juce::Graphics::ScopedSaveState state (g);

    if (area.isEmpty() || ! g.reduceClipRegion (area))
        return;

    g.setOrigin (owner.getLocalPoint (d.component, juce::Point<int>()));
    d.component->paintEntireComponent (g, false);
}

namespace
{
std::vector<juce::Component::SafePointer<juce::Component>>& directComponents()
{
    static std::vector<juce::Component::SafePointer<juce::Component>> components;
    return components;
}
} // namespace

void LookCachedImage::drawIntoWindow (juce::Component& component)
{
    auto& all = directComponents();
    all.erase (std::remove_if (all.begin(), all.end(), [] (const auto& c) { return c == nullptr; }), all.end());
    all.emplace_back (&component);
}

LookCachedImage::CopyListener& LookCachedImage::copyListener()
{
    static CopyListener listener;
    return listener;
}

std::vector<LookCachedImage::Direct> LookCachedImage::findDirect (float scale) const
{
    std::vector<Direct> found;

    if (scale != 1.0f || (overlaid && overlaid()) || insideAnotherBuffer())
        return found;

    for (const auto& pointer : directComponents())
    {
        auto* c = pointer.getComponent();

        if (c == nullptr || ! owner.isParentOf (c) || ! c->isOpaque() || c->getAlpha() < 1.0f)
            continue;

        // Its area in the owner, cut by each parent's bounds, and what each parent paints
        // after it over that area (a resizable border: its frame alone). Nothing on the
        // way transformed, translucent or buffered.
        auto area = c->getLocalBounds();
        juce::RectangleList<int> covered;
        bool shown = true;

        for (auto* n = c; n != &owner; n = n->getParentComponent())
        {
            auto* parent = n->getParentComponent();

            if (! n->isVisible() || n->isTransformed() || n->getAlpha() < 1.0f || (n != c && n->getCachedComponentImage() != nullptr))
            {
                shown = false;
                break;
            }

            area = (area + n->getPosition()).getIntersection (parent->getLocalBounds());
            covered.offsetAll (n->getPosition());

            for (int i = parent->getIndexOfChildComponent (n) + 1; i < parent->getNumChildComponents(); ++i)
            {
                auto* above = parent->getChildComponent (i);

                if (! above->isVisible())
                    continue;

                const auto over = above->getBoundsInParent();

                if (! over.intersects (area))
                    continue;

                if (auto* border = dynamic_cast<juce::ResizableBorderComponent*> (above); border != nullptr && ! above->isTransformed())
                {
                    juce::RectangleList<int> frame (over);
                    frame.subtract (border->getBorderThickness().subtractedFrom (over));
                    covered.add (frame);
                }
                else
                {
                    covered.add (over);
                }
            }
        }

        if (! shown || area.isEmpty())
            continue;

        juce::RectangleList<int> visible (area);
        visible.subtract (covered);

        if (! visible.isEmpty())
            found.push_back ({ c, std::move (visible) });
    }

    return found;
}

bool LookCachedImage::insideAnotherBuffer() const
{
    for (auto* c = owner.getParentComponent(); c != nullptr; c = c->getParentComponent())
        if (c->getCachedComponentImage() != nullptr)
            return true;

    return false;
}

bool LookCachedImage::invalidateAll()
{
    validArea.clear();
    asked = owner.getLocalBounds();
    return true;
}

bool LookCachedImage::invalidate (const juce::Rectangle<int>& area)
{
    validArea.subtract (area);

    // A component off screen is asked for ever more areas and never painted: past a few
    // hundred they count as their bounds.
    if (asked.getNumRectangles() < 256)
        asked.add (area);
    else
        asked = asked.getBounds().getUnion (area);

    return true;
}

void LookCachedImage::releaseResources()
{
    image = {};
}

std::vector<juce::Rectangle<int>> LookCachedImage::joinedRectangles (const juce::RectangleList<int>& area, int cost)
{
    using R = juce::Rectangle<int>;
    std::vector<R> rects (area.begin(), area.end());
    const auto n = rects.size();
    const auto pixels = [] (R r) { return (juce::int64) r.getWidth() * r.getHeight(); };
    const auto added = [&] (size_t i, size_t j)
    {
        const auto a = rects[i], b = rects[j];
        return pixels (a.getUnion (b)) - pixels (a) - pixels (b) + pixels (a.getIntersection (b));
    };

    // Joins the pair whose union adds the fewest pixels to what the two cover, while that
    // stays within the cost. A repaint list of a layer whose every column
    // moved holds hundreds of rectangles: each keeps its best partner, and a join looks
    // again only at the pairs it changed, not at every pair.
    constexpr size_t none = std::numeric_limits<size_t>::max();
    std::vector<bool> alive (n, true);
    std::vector<juce::int64> bestCost (n);
    std::vector<size_t> bestPartner (n, none);

    const auto findBest = [&] (size_t i)
    {
        bestCost[i] = std::numeric_limits<juce::int64>::max();
        bestPartner[i] = none;

        for (size_t j = 0; j < n; ++j)
            if (j != i && alive[j])
                if (const auto c = added (i, j); c < bestCost[i])
                {
                    bestCost[i] = c;
                    bestPartner[i] = j;
                }
    };

    for (size_t i = 0; i < n; ++i)
        findBest (i);

    for (;;)
    {
        size_t first = none;

        for (size_t i = 0; i < n; ++i)
            if (alive[i] && bestPartner[i] != none && (first == none || bestCost[i] < bestCost[first]))
                first = i;

        if (first == none || bestCost[first] > cost)
            break;

        const auto second = bestPartner[first];
        rects[first] = rects[first].getUnion (rects[second]);
        alive[second] = false;
        findBest (first);

        for (size_t k = 0; k < n; ++k)
        {
            if (! alive[k] || k == first)
                continue;

            if (bestPartner[k] == first || bestPartner[k] == second)
                findBest (k);
            else if (const auto c = added (k, first); c < bestCost[k])
            {
                bestCost[k] = c;
                bestPartner[k] = first;
            }
        }
    }

    std::vector<R> result;

    for (size_t i = 0; i < n; ++i)
        if (alive[i])
            result.push_back (rects[i]);

    return result;
}
