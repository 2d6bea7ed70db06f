#include "ui/look/LookCachedImage.h"

#include "core/ModelReadForViews.h"

LookCachedImage::LookCachedImage (juce::Component& c) : owner (c)
{
}

void LookCachedImage::paint (juce::Graphics& g)
{
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto bounds = owner.getLocalBounds();
    const auto imageBounds = bounds * scale;
    lastRedrawn.clear();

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
            blit (g, bounds);

        return;
    }

    if (image.isNull() || image.getBounds() != imageBounds)
    {
        image = juce::Image (juce::Image::ARGB, juce::jmax (1, imageBounds.getWidth()), juce::jmax (1, imageBounds.getHeight()), true);
        validArea.clear();
    }

    if (! validArea.containsRectangle (bounds))
    {
        juce::RectangleList<int> invalid (bounds);
        invalid.subtract (validArea);
        lastRedrawn = invalid;

        // In image pixels, grown to whole pixels where the scale cuts one.
        juce::RectangleList<int> clip;

        for (const auto& r : invalid)
            clip.addWithoutMerging ((r.toFloat() * scale).getSmallestIntegerContainer().getIntersection (image.getBounds()));

        if (! owner.isOpaque())
            for (const auto& r : clip)
                image.clear (r);

        auto context = owner.getLookAndFeel().createGraphicsContext (image, {}, clip);
        context->addTransform (juce::AffineTransform::scale (scale));
        juce::Graphics imageGraphics (*context);
        owner.paintEntireComponent (imageGraphics, true);
    }

    validArea = bounds;
    blit (g, bounds);
}

void LookCachedImage::blit (juce::Graphics& g, juce::Rectangle<int> bounds) const
{
    g.setColour (juce::Colours::black.withAlpha (owner.getAlpha()));
    g.drawImageTransformed (image, juce::AffineTransform::scale ((float) bounds.getWidth() / (float) image.getWidth(),
                                                                 (float) bounds.getHeight() / (float) image.getHeight()),
                            false);
}

bool LookCachedImage::invalidateAll()
{
    validArea.clear();
    return true;
}

bool LookCachedImage::invalidate (const juce::Rectangle<int>& area)
{
    validArea.subtract (area);
    return true;
}

void LookCachedImage::releaseResources()
{
    image = {};
}
