#pragma once

// Stands in for the window a component is painted into: collects the areas the
// component and its children ask to have repainted, without painting anything.

#include <juce_gui_basics/juce_gui_basics.h>

struct RepaintCatcher : public juce::CachedComponentImage
{
    explicit RepaintCatcher (juce::Component& c) : component (c) {}

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { area = component.getLocalBounds(); return false; }
    bool invalidate (const juce::Rectangle<int>& r) override { area = area.getUnion (r); return false; }
    void releaseResources() override {}

    juce::Component& component;
    juce::Rectangle<int> area;
};
