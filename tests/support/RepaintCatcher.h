#pragma once

// Stands in for the window a component is painted into: collects the areas the
// component and its children ask to have repainted, without painting anything. The
// window keeps the list of rectangles and paints through it, with the graphics context
// of the component's look; area is their bounds.

#include <juce_gui_basics/juce_gui_basics.h>

struct RepaintCatcher : public juce::CachedComponentImage
{
    explicit RepaintCatcher (juce::Component& c) : component (c) {}

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { return invalidate (component.getLocalBounds()); }

    bool invalidate (const juce::Rectangle<int>& r) override
    {
        area = area.getUnion (r);
        areas.add (r.getIntersection (component.getLocalBounds()));
        return false;
    }

    void releaseResources() override {}

    /** Paints the component into image over the areas asked for, as the window would
        (nothing when none was asked for), and forgets them. */
    void paintAskedAreas (juce::Image& image)
    {
        if (! areas.isEmpty())
        {
            const auto context = component.getLookAndFeel().createGraphicsContext (image, {}, areas);
            juce::Graphics g (*context);
            component.paintEntireComponent (g, true);
        }

        clear();
    }

    void clear()
    {
        area = {};
        areas.clear();
    }

    juce::Component& component;
    juce::Rectangle<int> area;
    juce::RectangleList<int> areas;
};
