#include "ui/look/FaintResizableBorder.h"

FaintResizableBorder::FaintResizableBorder (juce::Component* componentToResize, juce::ComponentBoundsConstrainer* bounds,
                                            float frameOpacity)
    : juce::ResizableBorderComponent (componentToResize, bounds), opacity (frameOpacity)
{
}

void FaintResizableBorder::paint (juce::Graphics& g)
{
    // The look's frame drawn into an image of its own, then blended at the opacity:
    // the image is as small as the frame's strips, not the area repainted.
    const auto border = getBorderThickness();

    if (border.isEmpty() || getWidth() <= 0 || getHeight() <= 0)
        return;

    // The four strips around the centre, the corners in the top and bottom ones (a
    // pixel blended twice would be darker).
    const auto bounds = getLocalBounds();
    const auto centre = border.subtractedFrom (bounds);
    const auto middle = bounds.withTop (centre.getY()).withBottom (centre.getBottom());

    for (auto strip : { bounds.withBottom (centre.getY()), bounds.withTop (centre.getBottom()),
                        middle.withRight (centre.getX()), middle.withLeft (centre.getRight()) })
    {
        if (strip.isEmpty() || ! g.clipRegionIntersects (strip))
            continue;

        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (strip);
        g.beginTransparencyLayer (opacity);
        getLookAndFeel().drawResizableFrame (g, getWidth(), getHeight(), border);
        g.endTransparencyLayer();
    }
}

bool FaintResizableBorder::hitTest (int x, int y)
{
    auto* parent = getParentComponent();

    if (! juce::ResizableBorderComponent::hitTest (x, y) || parent == nullptr)
        return juce::ResizableBorderComponent::hitTest (x, y);

    const auto p = getPosition() + juce::Point<int> (x, y);

    for (int i = parent->getNumChildComponents(); --i >= 0;)
    {
        auto* sibling = parent->getChildComponent (i);

        if (sibling == this || ! sibling->isVisible() || ! sibling->getBounds().contains (p))
            continue;

        for (auto* c = sibling->getComponentAt (p - sibling->getPosition()); c != nullptr && c != parent; c = c->getParentComponent())
            if (c->getProperties().contains (clicksThroughProperty))
                return false;

        return true;
    }

    return true;
}
