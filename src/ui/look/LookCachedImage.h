#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A component's buffered image that redraws its invalid areas through its look's
    graphics context under a clip of those areas alone, where the stock buffer draws
    them under a clip cut from the whole valid area. The image is ARGB, and it is
    blitted into the window as the stock buffer blits. The pixels are the ones the
    stock buffer shows.

    The views read the model as they paint, so nothing is redrawn while another thread
    holds the model's wiring lock (a host restoring on its own thread, ModelReadForViews):
    the image is shown as it was, and the areas left invalid are asked for again. */
class LookCachedImage : public juce::CachedComponentImage
{
public:
    explicit LookCachedImage (juce::Component& owner);

    void paint (juce::Graphics&) override;
    bool invalidateAll() override;
    bool invalidate (const juce::Rectangle<int>& area) override;
    void releaseResources() override;

    /** The areas the last paint redrew into the image (in the owner's coordinates). */
    const juce::RectangleList<int>& getLastRedrawn() const noexcept { return lastRedrawn; }

private:
    void blit (juce::Graphics&, juce::Rectangle<int> bounds) const;

    juce::Component& owner;
    juce::Image image;
    juce::RectangleList<int> validArea, lastRedrawn;

    JUCE_DECLARE_NON_COPYABLE (LookCachedImage)
};
