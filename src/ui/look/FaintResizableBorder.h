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

    /** A double-click on the border where the component under it (or one of that
        component's parents below the border's own) carries clicksThroughProperty goes to
        that component (the graph, where a double-click adds a band at the window's edge);
        a drag there still resizes the window. */
    void mouseDoubleClick (const juce::MouseEvent&) override;

    static constexpr const char* clicksThroughProperty = "clicksThroughWindowBorder";

    float getOpacity() const noexcept { return opacity; }

private:
    /** The component under the border at p (in the parent's space) that takes the
        border's double-clicks, or nullptr. */
    juce::Component* clickTakerAt (juce::Point<int> p) const;

    float opacity;
};
