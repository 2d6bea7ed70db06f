#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Tells its owner whenever a component may have come into view or gone out of it: when
    the component or any of its parents is shown or hidden, and when the component or one
    of its parents is put into another parent or onto or off the desktop.

    A component is in view (isInView) when painting its top-level component draws it:
    the component and every parent under the top-level one are visible, and the
    top-level one is either a visible window that is not minimised or lies off the
    desktop (a view its holder paints into images). No component hears of a window
    being minimised or restored: an owner with a timer checks isInView at its ticks. */
class ViewWatcher : private juce::ComponentListener
{
public:
    /** Watches the component and calls onChange on the message thread at each event
        above. Once the component is deleted the watcher does nothing. */
    ViewWatcher (juce::Component& component, std::function<void()> onChange);
    ~ViewWatcher() override;

    /** Whether painting the component's top-level component draws the component, a
        minimised window counting as drawn. */
    static bool isShownInTree (const juce::Component& component);

    /** The same, a minimised window not counting. */
    static bool isInView (const juce::Component& component);

private:
    void componentVisibilityChanged (juce::Component&) override;
    void componentParentHierarchyChanged (juce::Component&) override;
    void componentBeingDeleted (juce::Component&) override;

    void watchParents();
    void forgetParents();

    juce::Component::SafePointer<juce::Component> component;
    juce::Array<juce::Component*> parents; // each removed here when it is deleted
    std::function<void()> onChange;

    JUCE_DECLARE_NON_COPYABLE (ViewWatcher)
};
