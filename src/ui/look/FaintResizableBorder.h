#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A resizable border whose frame is drawn at a fraction of the look's opacity. The
    component itself stays opaque to its parent's paints (a component with an alpha
    below one is drawn through a transparency layer as large as the whole area
    repainted under it, which for a border over a whole window is every paint of the
    window): the frame's colours carry the fraction instead. */
class FaintResizableBorder : public juce::ResizableBorderComponent
{
public:
    FaintResizableBorder (juce::Component* componentToResize, juce::ComponentBoundsConstrainer* constrainer, float opacity);

    void paint (juce::Graphics&) override;

    /** Takes the mouse in its border but where the component under it there (or one of
        that component's parents below the border's own) carries clicksThroughProperty:
        such a component (the graph, where a double-click adds a band) gets its edges'
        clicks itself. */
    bool hitTest (int x, int y) override;

    static constexpr const char* clicksThroughProperty = "clicksThroughWindowBorder";

    float getOpacity() const noexcept { return opacity; }

private:
    float opacity;
};
