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

    float getOpacity() const noexcept { return opacity; }

private:
    float opacity;
};
