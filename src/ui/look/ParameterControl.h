#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Marks the components that edit a parameter by dragging (the parameter slider).
    Rows, drags and scroll navigators leave presses that land on one to the control. */
class ParameterControl
{
public:
    virtual ~ParameterControl() = default;

    /** Whether the event's original component, or one of its parents up to (not
        including) the given container, is a parameter control. */
    static bool isPressOnControl (const juce::MouseEvent& e, const juce::Component* container)
    {
        for (auto* c = e.originalComponent; c != nullptr && c != container; c = c->getParentComponent())
            if (dynamic_cast<const ParameterControl*> (c) != nullptr)
                return true;

        return false;
    }
};
