#pragma once

#include "core/ColumnGraphRenderer.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The software renderer with faster path fills. A path filled with a colour, or with
    an ARGB image tiled at a whole-pixel offset (the graph's tints and hatches, the
    analyser's patterns), onto an ARGB image blends its spans four pixels at a time, with
    the stock renderer's arithmetic: it draws the same pixels. An ARGB image drawn opaque
    at a whole-pixel offset under a list of rectangles (the buffered layers a window
    blits into its repainted areas) is blended rectangle by rectangle, without the edge
    table of the whole image the stock renderer cuts to the list: the same pixels too.
    It draws graphs of one point per column (the analysers' curves) without a path, with
    the same spans. Every other drawing is the stock renderer's. The program's look
    makes its windows paint through it. */
class SpanBlendingRenderer : public juce::LowLevelGraphicsSoftwareRenderer,
                             public ColumnGraphRenderer
{
public:
    explicit SpanBlendingRenderer (const juce::Image& image);
    SpanBlendingRenderer (const juce::Image& image, juce::Point<int> origin, const juce::RectangleList<int>& clip);

    void fillPath (const juce::Path&, const juce::AffineTransform&) override;
    void drawImage (const juce::Image&, const juce::AffineTransform&) override;

    bool fillBelowColumnGraph (const float* ys, int firstColumn, int numPoints, float bottom) override;
    bool strokeColumnGraph (const float* ys, int firstColumn, int numPoints, float thickness) override;

private:
    template <typename Graph>
    bool drawColumnGraph (const Graph&);
};
