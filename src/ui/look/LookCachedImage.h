#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** A component's buffered image that redraws its invalid areas through its look's
    graphics context, one rectangle at a time, each under a plain rectangular clip of its
    own, where the stock buffer draws them under a clip cut from the whole valid area.
    The renderer clips every drawing to a list of rectangles by cutting the drawing's
    edge table by each gap between them, which costs more than the drawing itself when
    many small areas changed (the columns of curves a host moves every frame); a
    rectangle alone costs only the pixels it covers. Rectangles close to each other are
    redrawn as one where that costs less than redrawing them apart (joinedRectangles).
    The image is ARGB. The outermost buffer blits it into the window a rectangle at a
    time too: one drawing for each area asked for since the last paint, listed as the
    window lists them (each one of the window's clip's rectangles), so that no drawing of
    the image is cut by the gaps between them; a buffer inside another is drawn whole,
    under the plain clip of the other's redraw. The pixels are the ones the stock buffer
    shows.

    A component inside the outermost buffer that keeps buffers of its own (the graph: its
    spectrum and editing layers) can be drawn straight into the window instead
    (drawIntoWindow): where nothing over it draws, its areas are neither redrawn into
    this image nor copied out of it, but painted into the window one asked-for rectangle
    at a time, each under a plain clip, so the pixels of its own buffers are copied once,
    into the window. Where something over it draws (a popup, the border's frame, the
    owner's overlay, see setOverlaid), it goes through the image as before.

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

    /** How many rectangles the last paint redrew the image in, each under a clip of its
        own. */
    int getLastRedrawPasses() const noexcept { return lastRedrawPasses; }

    /** What drawing a layer once more costs, in pixels: about what a 64 x 64 area does
        (the set-up of the drawings of a graph's layers). */
    static constexpr int drawingCost = 64 * 64;

    /** Rectangles covering area, for a drawing redrawn one rectangle at a time: where the
        union of two costs at most cost pixels more than painting them apart, they are
        drawn as one. The rectangles a repaint list splits into around each
        other's overlaps come back whole. */
    static std::vector<juce::Rectangle<int>> joinedRectangles (const juce::RectangleList<int>& area, int cost);

    /** Paints an opaque component straight into the window from the outermost buffer
        around it (see the class's note). The component keeps its place in the order of
        painting: only the parts of it that nothing drawn later covers are painted so. */
    static void drawIntoWindow (juce::Component& component);

    /** Whether the owner draws over its children now (its paintOverChildren): while it
        does, every area of the owner goes through the image. */
    void setOverlaid (std::function<bool()> drawsOverChildren) { overlaid = std::move (drawsOverChildren); }

    /** Test hook: told of every copy of a buffer's pixels into another drawing (the
        buffer's owner and the area copied, in the owner's coordinates). */
    using CopyListener = std::function<void (const juce::Component& owner, juce::Rectangle<int> area)>;
    static CopyListener& copyListener();

private:
    /** A component drawn straight into the window, and its areas that nothing drawn
        after it covers, in the owner's coordinates. */
    struct Direct
    {
        juce::Component* component;
        juce::RectangleList<int> area;
    };

    /** Redraws an area of the image (in image pixels) as a drawing of the whole image
        gives it. */
    void redraw (juce::Rectangle<int> area, float scale);
    void blit (juce::Graphics&, juce::Rectangle<int> bounds, const std::vector<Direct>& direct) const;
    void paintDirect (juce::Graphics&, const Direct&, const juce::RectangleList<int>& area) const;
    bool insideAnotherBuffer() const;
    std::vector<Direct> findDirect (float scale) const;

    juce::Component& owner;
    juce::Image image;
    juce::RectangleList<int> validArea, lastRedrawn;
    juce::RectangleList<int> asked; // as the window lists them, since the last paint
    int lastRedrawPasses = 0;
    std::function<bool()> overlaid;

    JUCE_DECLARE_NON_COPYABLE (LookCachedImage)
};
